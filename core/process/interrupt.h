#pragma once

#include <functional>

namespace tavrix {

//! Calls `handler` on a thread of its own each time the process receives SIGINT or SIGTERM.
//! The signal handler itself only writes a byte to a pipe, so `handler` may lock, log and
//! cancel (process_stop().cancel()) as any code may. Call once per process; the thread is never
//! joined and does not keep the process alive.
void on_interrupt(std::function<void()> handler);

}  // namespace tavrix
