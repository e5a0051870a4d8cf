/*
 * Reads the system clock in microseconds and limits how long a waiter sleeps.
 */
#include "util/clock.h"

#include <algorithm>

namespace tavrix {

using std::chrono::milliseconds;

SystemTime SystemClock::now() const {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

milliseconds SystemClock::max_wait(SystemTime due) const {
  constexpr milliseconds LONGEST_SLEEP{30'000};
  // The cast drops part milliseconds; adding one prevents waking early: 1.4 ms left gives 2.
  auto left = std::chrono::duration_cast<milliseconds>(due - now()) + milliseconds(1);
  return std::clamp(left, milliseconds(0), LONGEST_SLEEP);
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace tavrix
