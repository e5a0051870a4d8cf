#pragma once

#include <chrono>
#include <ctime>
#include <mutex>

#include "util/clock.h"

namespace tavrix::test {

//! A clock that stands still until the test moves it. The scheduler looks at it every few
//! milliseconds, so a move is seen at once without waiting real minutes.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(SystemTime start) : now_(start) {}
  SystemTime now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::chrono::milliseconds max_wait(SystemTime) const override {
    return std::chrono::milliseconds(2);
  }
  void set(SystemTime t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }
  void advance(std::chrono::microseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }

 private:
  mutable std::mutex mutex_;
  SystemTime now_;
};

//! The instant at which the computer's local wall clock reads the given date and time.
inline SystemTime local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

//! The instant of a UTC date and time.
inline SystemTime utc_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::from_time_t(timegm(&tm)));
}

}  // namespace tavrix::test
