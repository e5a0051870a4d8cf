#pragma once

#include <chrono>

namespace tavrix {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

//! The program's view of time: the current instant, and how long a thread waiting for an
//! instant may sleep before it reads the time again. Every "now" of the program comes from the
//! clock of its Environment, so tests drive time with a clock of their own.
//! Implementations are safe to call from any thread.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime now() const = 0;
  //! The longest real time a thread waiting until `due` sleeps before it looks at now() again
  //! (the scheduler's waiting thread). Changes of what it waits for and shutdown wake it earlier.
  virtual std::chrono::milliseconds max_wait(SystemTime due) const = 0;
};

//! The computer's clock. Waits until the due instant, but at most 30 s at a time, so a wall
//! clock that jumps (a suspended computer, a changed system time) is noticed within half a
//! minute.
class SystemClock final : public Clock {
 public:
  SystemTime now() const override;
  std::chrono::milliseconds max_wait(SystemTime due) const override;
};

//! The one SystemClock of the process (it holds no state).
const Clock& system_clock();

}  // namespace tavrix
