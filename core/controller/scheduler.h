#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/log.h"
#include "util/clock.h"

namespace tavrix {

//! Every day at hour:minute:00 of the computer's local time.
struct DailyTrigger {
  int hour = 0;
  int minute = 0;

  //! Throws ValueError when the hour is not 0–23 or the minute not 0–59.
  DailyTrigger(int hour, int minute);
  //! The first instant strictly after `after` at which the local wall clock reads
  //! hour:minute:00. On a day where that time does not exist (the clock is set forward over it)
  //! the run comes at the end of the gap; where it exists twice, at the first.
  SystemTime next_after(SystemTime after) const;
};

//! A job of the scheduler.
struct Job {
  std::string id;
  std::string name;
  DailyTrigger trigger;
  //! Runs on a worker thread of the scheduler. An exception is logged and dropped.
  std::function<void()> action;
  //! At most this many runs of the job (by id) at once; a run that comes while they are all
  //! busy is skipped.
  int max_instances = 1;
};

//! What get_jobs() tells of a job.
struct JobInfo {
  std::string id;
  std::string name;
  DailyTrigger trigger;
  SystemTime next_run_time;
  //! Runs of the job (by id) going on now.
  int running = 0;
};

//! A small background job scheduler with daily time triggers: one waiting thread that starts
//! each due run on a worker thread of its own.
//!
//! Threading: every member may be called from any thread, also while jobs run; changes take
//! effect at once (the waiting thread is woken). Actions run outside the scheduler's lock, so
//! an action may change the jobs.
//!
//! Late runs: a run found due less than `misfire_grace` after its time (the computer slept, the
//! clock jumped) starts at once; a later one is skipped with a warning. Several missed runs of
//! one job make at most one run. Nothing is remembered across processes.
//!
//! Lifetime: shutdown() (or the destructor) stops the waiting thread and then waits for the
//! runs that are still going; an owner whose actions may take long makes them stoppable first.
//! No thread of the scheduler outlives it.
class Scheduler {
 public:
  //! `clock` (the environment's) must outlive the scheduler.
  explicit Scheduler(const Clock& clock,
                     std::chrono::seconds misfire_grace = std::chrono::hours(1));
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  //! Starts the waiting thread. Throws std::logic_error when it was started before.
  void start();
  //! Stops the waiting thread and waits for running actions to end. Jobs that were due are not
  //! started any more. Idempotent.
  void shutdown();
  bool running() const;

  //! Adds the job. A job with the same id is replaced when `replace_existing` (a run of the old
  //! one that is going on still counts for max_instances), otherwise ValueError.
  void add_job(Job job, bool replace_existing = true);
  //! Removes the job with this id; false when there is none. A run that is going on ends
  //! normally.
  bool remove_job(const std::string& id);
  //! Removes every job whose id begins with `prefix`; gives how many there were.
  size_t remove_jobs(std::string_view prefix);
  //! Every job, ordered by id.
  std::vector<JobInfo> get_jobs() const;

 private:
  struct Entry {
    Job job;
    SystemTime next_run;
  };
  struct Worker {
    std::thread thread;
    bool done = false;
  };

  void loop();
  // REQUIRES: mutex_ is held.
  void fire_due(SystemTime now);
  void launch(const Job& job);
  void reap_finished();

  const Clock& clock_;
  std::chrono::seconds misfire_grace_;
  Logger logger_{"Scheduler"};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Entry> jobs_;
  std::map<std::string, int> running_;  // runs going on, by job id
  std::vector<std::unique_ptr<Worker>> workers_;
  bool started_ = false;
  bool stopping_ = false;
  std::thread waiter_;
};

}  // namespace tavrix
