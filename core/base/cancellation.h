#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace tavrix {

//! A request that long work stop at its next safe point: before a request, inside a transfer
//! (HttpSession aborts it), between two pages or candidates, or in a pause. Work stopped so
//! fails with StoppedError carrying the message of the token that was cancelled; what it would
//! have replaced stays as it was.
//!
//! Tokens form chains: a token counts as cancelled when it or a token above it was cancelled.
//! The root of every chain is the process-wide stop, process_stop(), set when the program is
//! closing (its window closed, SIGTERM). An owner makes a token of its own under it and one
//! token per run under that, so it can stop one run (a user's cancel) or all of its work.
//!
//! Work finds the token that governs it through its thread: a CancellationScope makes a token
//! current while it lives, so the channel's operations need no parameter for it. A thread
//! without a scope is governed by the process-wide stop alone.
//!
//! Threading: every member may be called from any thread. Nothing here is async-signal-safe: a
//! signal handler hands the stop to a thread that calls process_stop().cancel().
class Cancellation {
 public:
  //! A token under `parent`, which must outlive it. `message` is the text of the StoppedError
  //! of work stopped because this token was cancelled.
  Cancellation(const Cancellation& parent, std::string message);
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  //! Cancels this token, and so every token under it, and wakes their sleep_for(). Idempotent.
  void cancel();
  //! True when this token or one above it was cancelled.
  bool cancelled() const;
  //! Throws StoppedError when cancelled(), with the message of the nearest cancelled token.
  void check() const;
  //! Waits `duration`, less when the token is cancelled meanwhile; then check()s.
  void sleep_for(std::chrono::milliseconds duration) const;

 private:
  friend Cancellation& process_stop();
  explicit Cancellation(std::string message);  // the root

  const Cancellation* parent_ = nullptr;
  std::string message_;
  std::atomic<bool> cancelled_{false};
};

//! The process-wide stop, root of every token; its message is "程序正在退出，更新已停止".
Cancellation& process_stop();

//! The token that governs this thread: that of the innermost live CancellationScope, else
//! process_stop().
const Cancellation& current_cancellation();

//! Makes a token current on this thread while it lives. Scopes nest; each must end on the
//! thread that made it, in reverse order.
class CancellationScope {
 public:
  explicit CancellationScope(const Cancellation& token);
  ~CancellationScope();
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;

 private:
  const Cancellation* previous_;
};

}  // namespace tavrix
