#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellation.h"
#include "controller/update_steps.h"

namespace tavrix {

class UpdateRun;

//! Told what a run of a sequence does while it does it, for instance to show its progress.
//! Every member is called on the run's thread, between the start of the run and its end, and
//! must not throw. The defaults do nothing.
class UpdateObserver {
 public:
  virtual ~UpdateObserver() = default;
  //! `run` begins. Until run_finished it may be cancelled from any thread (UpdateRun::cancel).
  virtual void run_started(UpdateRun& run) {}
  //! `step` begins: step.number() of UPDATE_STEPS.size().
  virtual void step_started(const UpdateStep& step) {}
  //! The per-index step that runs begins item `n` (from 1) of `total`: the index `code`.
  virtual void item_started(std::size_t n, std::size_t total, const std::string& code) {}
  //! `step` has ended: `failure` holds its failure text, nullopt when it ended well.
  virtual void step_finished(const UpdateStep& step, const std::optional<std::string>& failure) {}
  //! The update's monthly gate left `step` out.
  virtual void step_skipped(const UpdateStep& step) {}
  //! The run has ended: `ok` with its result text, otherwise with its failure's message.
  virtual void run_finished(bool ok, const std::string& text) {}
};

//! One run of a sequence: which sequence it is, the Cancellation that governs it, its observer
//! and the failure texts of its steps so far. While it lives its token is current on the
//! thread that made it (CancellationScope), and so is the run itself (report_item).
//!
//! Threading: cancel() may be called from any thread; every other member only on the run's
//! thread. A run must end on the thread that made it, and runs on one thread nest.
class UpdateRun {
 public:
  //! A run under `parent`, which must outlive it. `observer` (may be null) must outlive it.
  UpdateRun(UpdateSequence sequence, const Cancellation& parent, UpdateObserver* observer);
  ~UpdateRun();
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  UpdateSequence sequence() const { return sequence_; }
  //! The update found that the database was never updated: it goes on as a rebuild.
  void become_rebuild() { sequence_ = UpdateSequence::Rebuild; }

  //! Stops this run, and no other, at its next safe point; the step it is in fails with
  //! "已取消". Idempotent.
  void cancel() { token_.cancel(); }
  const Cancellation& cancellation() const { return token_; }

  UpdateObserver& observer() { return *observer_; }

  //! Adds the failure text of a step; gives it back.
  const std::string& add_failure(std::string text);
  bool failed() const { return !failures_.empty(); }
  //! The sequence's failure heading followed by the failure texts, one per line, without a
  //! line feed after the last.
  std::string failure_text() const;

  //! The innermost run living on this thread; nullptr when there is none.
  static UpdateRun* current();

 private:
  UpdateSequence sequence_;
  Cancellation token_;
  CancellationScope scope_;
  UpdateObserver* observer_;
  std::vector<std::string> failures_;
  UpdateRun* previous_;
};

//! Tells the observer of the run current on this thread, if any, that the per-index step it
//! is in begins item `n` (from 1) of `total`, the index `code`.
void report_item(std::size_t n, std::size_t total, const std::string& code);

}  // namespace tavrix
