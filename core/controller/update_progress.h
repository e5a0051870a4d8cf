#pragma once

// The progress of update and rebuild runs, as the window and the command line show it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controller/update_run.h"
#include "json/json.h"

namespace tavrix {

class UpdateProgressHub;

//! Follows one run and tells the hub's listeners what it does at every change: which of the
//! seven steps runs, which index of how many, how long the run has taken and, once an index
//! or more of a per-index step is done, an estimate of that step's time left.
//! The message (progress_json):
//!   {"类型": "更新"|"重建", "状态": "进行中"|"完成"|"失败", "步骤": i, "步骤数": 7,
//!    "步骤名称": title, "项目": n, "项目数": m, "指数": code, "已用秒数": s,
//!    "预计剩余秒数": s|null, "结果": text}
//! Threading: the observer members run on the run's thread; cancel() on any.
class UpdateProgress final : public UpdateObserver {
 public:
  //! Registers with `hub` (which must outlive it) for its life.
  explicit UpdateProgress(UpdateProgressHub& hub);
  ~UpdateProgress() override;
  UpdateProgress(const UpdateProgress&) = delete;
  UpdateProgress& operator=(const UpdateProgress&) = delete;

  //! Stops the run at its next safe point; false when it has not started or has ended.
  bool cancel();

  void run_started(UpdateRun& run) override;
  void step_started(const UpdateStep& step) override;
  void item_started(std::size_t n, std::size_t total, const std::string& code) override;
  void run_finished(bool ok, const std::string& text) override;

 private:
  using Clock = std::chrono::steady_clock;
  void publish();

  UpdateProgressHub& hub_;
  std::mutex mutex_;
  UpdateRun* run_ = nullptr;  //!< REQUIRES: mutex_; null outside the run
  UpdateSequence sequence_ = UpdateSequence::Update;
  const UpdateStep* step_ = nullptr;
  std::size_t item_ = 0, items_ = 0;
  std::string code_;
  std::string state_ = "进行中";
  std::string result_;
  Clock::time_point started_{}, step_started_{}, item_started_{};
};

//! The runs in progress and who listens to them. Listeners are called on the runs' threads and
//! must not throw or block long.
//! Threading: every member may be called from any thread.
class UpdateProgressHub {
 public:
  using Listener = std::function<void(const Json& progress)>;
  //! Adds a listener for the life of the hub.
  void listen(Listener listener);
  //! Cancels every run in progress; gives how many there were.
  std::size_t cancel_all();
  //! The latest message of a run, null when none has run.
  Json latest() const;
  //! Tells the listeners of work that is not a run of its own: the background tracking-fund
  //! refresh (TrackingFundProgress), whose messages have "类型" "跟踪基金".
  void publish(const Json& progress);

 private:
  friend class UpdateProgress;
  void add(UpdateProgress* progress);
  void remove(UpdateProgress* progress);

  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::vector<UpdateProgress*> running_;
  Json latest_;
};

//! The message as one line for a terminal: "[2/7] 指数历史行情 3/10 000300 · 已用 00:41 · 预计还需
//! 00:20"; for the background refresh "跟踪基金 基金份额 3/12 510300 · 已用 01:35 · 预计还需
//! 05:01".
std::string progress_line(const Json& progress);

}  // namespace tavrix
