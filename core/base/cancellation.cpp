#include "base/cancellation.h"

#include <condition_variable>
#include <mutex>

#include "base/error.h"

namespace tavrix {
namespace {

// One wake-up for every sleeping token: cancels are rare, and a token's sleepers must also
// wake when a token above it is cancelled. Never destroyed, so that a thread still sleeping at
// exit finds it.
struct Wakeup {
  std::mutex mutex;
  std::condition_variable cv;
};
Wakeup& wakeup() {
  static Wakeup* w = new Wakeup;
  return *w;
}

thread_local const Cancellation* current = nullptr;

}  // namespace

Cancellation::Cancellation(std::string message) : message_(std::move(message)) {}

Cancellation::Cancellation(const Cancellation& parent, std::string message)
    : parent_(&parent), message_(std::move(message)) {}

void Cancellation::cancel() {
  Wakeup& w = wakeup();
  {
    // Set under the lock: a sleeper that has just found the token not cancelled is waiting
    // before the notification comes.
    std::lock_guard lock(w.mutex);
    cancelled_ = true;
  }
  w.cv.notify_all();
}

bool Cancellation::cancelled() const {
  for (const Cancellation* t = this; t; t = t->parent_) {
    if (t->cancelled_) return true;
  }
  return false;
}

void Cancellation::check() const {
  for (const Cancellation* t = this; t; t = t->parent_) {
    if (t->cancelled_) throw StoppedError(t->message_);
  }
}

void Cancellation::sleep_for(std::chrono::milliseconds duration) const {
  if (duration.count() > 0) {
    Wakeup& w = wakeup();
    std::unique_lock lock(w.mutex);
    w.cv.wait_for(lock, duration, [this] { return cancelled(); });
  }
  check();
}

Cancellation& process_stop() {
  static Cancellation* root = new Cancellation(std::string("程序正在退出，更新已停止"));
  return *root;
}

const Cancellation& current_cancellation() {
  return current ? *current : process_stop();
}

CancellationScope::CancellationScope(const Cancellation& token) : previous_(current) {
  current = &token;
}

CancellationScope::~CancellationScope() {
  current = previous_;
}

}  // namespace tavrix
