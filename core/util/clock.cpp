#include "util/clock.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tavrix {
namespace {

std::mutex clock_mutex;
std::function<SystemTime()>& clock_source() {
  static std::function<SystemTime()> source;
  return source;
}

}  // namespace

SystemTime now() {
  {
    std::lock_guard lock(clock_mutex);
    if (clock_source()) return clock_source()();
  }
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

ScopedClock::ScopedClock(std::function<SystemTime()> source) {
  std::lock_guard lock(clock_mutex);
  previous_ = std::move(clock_source());
  clock_source() = std::move(source);
}

ScopedClock::ScopedClock(SystemTime fixed) : fixed_(fixed) {
  std::lock_guard lock(clock_mutex);
  previous_ = std::move(clock_source());
  clock_source() = [this] { return fixed_; };
}

ScopedClock::~ScopedClock() {
  std::lock_guard lock(clock_mutex);
  clock_source() = std::move(previous_);
}

void ScopedClock::advance(std::chrono::microseconds by) {
  std::lock_guard lock(clock_mutex);
  fixed_ += by;
}

}  // namespace tavrix
