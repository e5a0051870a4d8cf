/*
 * Runs daily jobs from one waiting thread, which starts due jobs on worker threads of their own,
 * joins the finished ones and sleeps until the next run is due. Jobs, run counts and workers are
 * shared under mutex_, and changed_ wakes the waiter when a job is added or removed, a worker ends
 * or the scheduler stops. A scheduler starts once; after shutdown it cannot be started again.
 */
#include "controller/scheduler.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "base/error.h"

namespace tavrix {
namespace {

using std::chrono::microseconds;

std::string local_text(SystemTime t) {
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

}  // namespace

DailyTrigger::DailyTrigger(int hour, int minute) : hour(hour), minute(minute) {
  if (hour < 0 || hour > 23)
    throw ValueError("小时应在 0 到 23 之间，实际为 " + std::to_string(hour));
  if (minute < 0 || minute > 59) {
    throw ValueError("分钟应在 0 到 59 之间，实际为 " + std::to_string(minute));
  }
}

SystemTime DailyTrigger::next_after(SystemTime after) const {
  std::time_t base = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(after));
  std::tm day{};
  // The trigger's hour and minute are meant in the local time zone of the process.
  localtime_r(&base, &day);
  // Today's run, then the following days' until one lies after `after` (mktime normalises the
  // day of the month and, with tm_isdst = -1, finds the zone's offset on that day).
  for (int add = 0; add < 3; ++add) {
    std::tm at = day;
    at.tm_mday += add;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = 0;
    at.tm_isdst = -1;
    std::time_t t = std::mktime(&at);
    auto candidate =
        std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::from_time_t(t));
    // Strictly later: asked at exactly 08:30:00, an 08:30 trigger gives tomorrow, so a run that
    // has just fired is not found again.
    if (candidate > after) return candidate;
  }
  throw std::logic_error("no daily run within three days");
}

Scheduler::Scheduler(const Clock& clock, std::chrono::seconds misfire_grace)
    : clock_(clock), misfire_grace_(misfire_grace) {}

Scheduler::~Scheduler() {
  shutdown();
}

void Scheduler::start() {
  std::lock_guard lock(mutex_);
  if (started_) throw std::logic_error("调度器已经启动过");
  started_ = true;
  waiter_ = std::thread([this] { loop(); });
}

void Scheduler::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  changed_.notify_all();
  // Joined without the lock, since loop() needs mutex_ to see stopping_ and leave.
  if (waiter_.joinable()) waiter_.join();
  // No new worker starts once stopping_ is set; join the ones that run.
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // Also outside the lock: each worker takes mutex_ once more after its action to sign off.
  for (auto& w : workers) w->thread.join();
}

bool Scheduler::running() const {
  std::lock_guard lock(mutex_);
  return started_ && !stopping_;
}

void Scheduler::add_job(Job job, bool replace_existing) {
  {
    std::lock_guard lock(mutex_);
    if (!replace_existing && jobs_.count(job.id)) {
      throw ValueError("已有 ID 为 " + job.id + " 的定时任务");
    }
    // Worked out before the map is touched, so a failure here leaves an existing job of that id in
    // place.
    SystemTime next = job.trigger.next_after(clock_.now());
    std::string id = job.id;
    jobs_.insert_or_assign(id, Entry{std::move(job), next});
  }
  changed_.notify_all();
}

bool Scheduler::remove_job(const std::string& id) {
  bool removed;
  {
    std::lock_guard lock(mutex_);
    removed = jobs_.erase(id) > 0;
  }
  if (removed) changed_.notify_all();
  return removed;
}

size_t Scheduler::remove_jobs(std::string_view prefix) {
  size_t removed;
  {
    std::lock_guard lock(mutex_);
    removed = std::erase_if(jobs_, [&](const auto& job) { return job.first.starts_with(prefix); });
  }
  if (removed) changed_.notify_all();
  return removed;
}

std::vector<JobInfo> Scheduler::get_jobs() const {
  std::lock_guard lock(mutex_);
  std::vector<JobInfo> out;
  for (const auto& [id, entry] : jobs_) {
    // Runs are counted by id, apart from the job entries, so a job replaced during a run still
    // shows that run and is limited by it.
    auto busy = running_.find(id);
    out.push_back({id, entry.job.name, entry.job.trigger, entry.next_run,
                   busy == running_.end() ? 0 : busy->second});
  }
  return out;
}

void Scheduler::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    SystemTime now = clock_.now();
    fire_due(now);
    reap_finished();
    SystemTime due = SystemTime::max();
    for (const auto& [id, entry] : jobs_) due = std::min(due, entry.next_run);
    // Gives up mutex_ while waiting. Waking early does no harm, because each round works out
    // afresh what is due.
    changed_.wait_for(lock, clock_.max_wait(due));
  }
}

void Scheduler::fire_due(SystemTime now) {
  for (auto& [id, entry] : jobs_) {
    if (entry.next_run > now) continue;
    const Job& job = entry.job;
    if (now - entry.next_run > misfire_grace_) {
      logger_.warning("定时任务 {} 错过了运行时间 {}，本次跳过", job.name,
                      local_text(entry.next_run));
    } else if (running_[id] >= job.max_instances) {
      logger_.warning("定时任务 {} 上一次运行尚未结束，本次跳过", job.name);
    } else {
      launch(job);
    }
    // Counted from now, not from the missed time: after three days asleep a job is skipped or run
    // once, not once per day.
    entry.next_run = job.trigger.next_after(now);
  }
}

// REQUIRES: mutex_ is held.
void Scheduler::launch(const Job& job) {
  // Raised before the thread exists, so the next max_instances check already counts this run.
  ++running_[job.id];
  auto worker = std::make_unique<Worker>();
  Worker* w = worker.get();
  // Takes copies of the job's parts, because the entry may be removed or replaced while the action
  // runs; `w` stays valid as the Worker lives on the heap.
  w->thread = std::thread([this, w, id = job.id, name = job.name, action = job.action] {
    try {
      action();
    } catch (const std::exception& e) {
      logger_.exception("定时任务 " + name + " 运行失败: " + e.what(), e);
    }
    {
      std::lock_guard lock(mutex_);
      if (--running_[id] == 0) running_.erase(id);
      w->done = true;
    }
    changed_.notify_all();
  });
  workers_.push_back(std::move(worker));
}

// REQUIRES: mutex_ is held. A finished worker only returns from its thread function after it
// released the lock, so joining it here cannot wait for long.
void Scheduler::reap_finished() {
  // Moves the finished workers to the end, so that they can be joined and erased as one range; a
  // thread must be joined before its object is destroyed.
  auto finished = std::stable_partition(workers_.begin(), workers_.end(),
                                        [](const auto& w) { return !w->done; });
  for (auto it = finished; it != workers_.end(); ++it) (*it)->thread.join();
  workers_.erase(finished, workers_.end());
}

}  // namespace tavrix
