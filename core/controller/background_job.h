#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/cancellation.h"
#include "config/log.h"

namespace tavrix {

//! Work of the controller that follows a run in the background, so the caller who asked for it
//! need not wait: the tracking-fund refresh after each successful update or rebuild.
//!
//! One run at a time, on a thread of the job's own. A request made while a run goes on queues
//! one more run after it, however many requests come meanwhile; the `force` of the queued run is
//! true when any of them asked for it. Each run works under a Cancellation of its own under the
//! job's, which is under `parent`. A run's failure is logged with its trace, never passed on.
//!
//! Threading: every member may be called from any thread.
//!
//! Lifetime: `parent` must outlive the job. The destructor stops the run that goes on, drops a
//! queued one and waits for the thread; a request after `parent` was cancelled starts nothing.
class BackgroundJob {
 public:
  //! What the job logs, with the logger it was given.
  struct Texts {
    std::string started;         //!< info, when a run starts
    std::string finished;        //!< info, when a run has ended well
    std::string failure_prefix;  //!< error, followed by the failure's message
    std::string queued;          //!< info, when a request waits for the running run
  };

  BackgroundJob(const Cancellation& parent, Logger logger, Texts texts,
                std::function<void(bool force)> work);
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  //! Starts a run, or queues one behind the running one.
  void request(bool force);
  //! Blocks until no run goes on and none is queued.
  void wait_until_idle();

 private:
  void loop();

  Logger logger_;
  Texts texts_;
  std::function<void(bool)> work_;
  // Cancelled by the destructor; every run's token is under it.
  Cancellation stop_;

  std::mutex mutex_;
  std::condition_variable idle_;  // notified when running_ turns false
  bool running_ = false;          // guarded by mutex_: thread_ is inside loop()
  bool pending_ = false;          // guarded by mutex_: a run is queued
  bool force_ = false;            // guarded by mutex_: the queued run's force
  std::thread thread_;            // guarded by mutex_
};

}  // namespace tavrix
