/*
 * Turns SIGINT and SIGTERM into ordinary function calls by sending a byte through a pipe to a
 * waiting thread.
 */
#include "process/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tavrix {
namespace {

int interrupt_pipe[2] = {-1, -1};

void on_signal(int) {
  char c = 1;
  [[maybe_unused]] auto n = ::write(interrupt_pipe[1], &c, 1);
}

}  // namespace

void on_interrupt(std::function<void()> handler) {
  if (::pipe(interrupt_pipe) != 0) return;
  std::thread([handler = std::move(handler)] {
    for (;;) {
      char c;
      ssize_t n = ::read(interrupt_pipe[0], &c, 1);
      if (n == 1) {
        handler();
      } else if (n == 0 || errno != EINTR) {
        return;
      }
    }
  }).detach();
  // Installed last, so that the pipe is already open when the first signal is handled.
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Lets many interrupted system calls resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace tavrix
