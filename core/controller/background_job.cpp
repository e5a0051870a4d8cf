/*
 * Runs one piece of work on a background thread and folds the requests that arrive meanwhile into
 * a single further run. request() sets flags under mutex_ and starts a thread only when none is
 * running. loop() takes the flags, works without the lock, then looks again and leaves when
 * nothing is pending.
 */
#include "controller/background_job.h"

namespace tavrix {

BackgroundJob::BackgroundJob(const Cancellation& parent, Logger logger, Texts texts,
                             std::function<void(bool force)> work)
    : logger_(std::move(logger)),
      texts_(std::move(texts)),
      work_(std::move(work)),
      stop_(parent, "程序正在退出，更新已停止") {}

BackgroundJob::~BackgroundJob() {
  stop_.cancel();
  std::thread thread;
  {
    // Moved out here and joined without the lock, since loop() needs mutex_ to see the stop and
    // leave.
    std::lock_guard lock(mutex_);
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

void BackgroundJob::request(bool force) {
  std::lock_guard lock(mutex_);
  if (stop_.cancelled()) return;
  pending_ = true;
  // While a run goes on, request(false), request(true) and request(false) leave one queued run
  // with force true.
  force_ = force_ || force;
  if (running_) {
    logger_.info(texts_.queued);
    return;
  }
  // A thread that is not running any more has passed its last use of the lock.
  if (thread_.joinable()) thread_.join();
  running_ = true;
  thread_ = std::thread([this] { loop(); });
}

void BackgroundJob::loop() {
  for (;;) {
    bool force;
    {
      std::lock_guard lock(mutex_);
      // Checked and cleared under one lock: a request either is seen here or finds running_ false
      // and starts a thread.
      if (!pending_ || stop_.cancelled()) {
        running_ = false;
        pending_ = false;
        idle_.notify_all();
        return;
      }
      force = force_;
      pending_ = false;
      force_ = false;
    }
    logger_.info(texts_.started);
    try {
      Cancellation run(stop_, "已取消");
      CancellationScope scope(run);
      work_(force);
      logger_.info(texts_.finished);
    } catch (const std::exception& e) {
      logger_.exception(texts_.failure_prefix + e.what(), e);
    }
  }
}

void BackgroundJob::wait_until_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_; });
}

}  // namespace tavrix
