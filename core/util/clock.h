#pragma once

#include <chrono>
#include <functional>

namespace tavrix {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

//! The current instant. Every "now" of the program comes from here, so tests can set it.
SystemTime now();

//! Replaces the source of now() until the returned guard is destroyed. Tests only.
class ScopedClock {
 public:
  explicit ScopedClock(std::function<SystemTime()> source);
  explicit ScopedClock(SystemTime fixed);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

  //! Moves a fixed clock forward.
  void advance(std::chrono::microseconds by);

 private:
  std::function<SystemTime()> previous_;
  SystemTime fixed_{};
};

}  // namespace tavrix
