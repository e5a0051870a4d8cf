/*
 * Keeps the runs living on a thread as a chain: each one remembers the run that was current before
 * it and puts it back when destroyed. That is how report_item() reaches the innermost run's
 * observer without being handed the run.
 */
#include "controller/update_run.h"

namespace tavrix {
namespace {

thread_local UpdateRun* current_run = nullptr;

// The observer of a run that was given none.
UpdateObserver& silent() {
  // A shared do-nothing object spares every caller of observer() a null check.
  static UpdateObserver none;
  return none;
}

}  // namespace

UpdateRun::UpdateRun(UpdateSequence sequence, const Cancellation& parent, UpdateObserver* observer)
    : sequence_(sequence),
      token_(parent, "已取消"),
      scope_(token_),
      observer_(observer ? observer : &silent()),
      previous_(current_run) {
  current_run = this;
}

UpdateRun::~UpdateRun() {
  current_run = previous_;
}

const std::string& UpdateRun::add_failure(std::string text) {
  failures_.push_back(std::move(text));
  // The reference holds only until the next add_failure(), which may reallocate the vector.
  return failures_.back();
}

std::string UpdateRun::failure_text() const {
  std::string out(sequence_texts(sequence_).failure_heading);
  for (size_t i = 0; i < failures_.size(); ++i) {
    // The heading already ends in a line feed, so only later texts get one in front.
    if (i) out += '\n';
    out += failures_[i];
  }
  return out;
}

UpdateRun* UpdateRun::current() {
  return current_run;
}

void report_item(std::size_t n, std::size_t total, const std::string& code) {
  if (UpdateRun* run = UpdateRun::current()) run->observer().item_started(n, total, code);
}

}  // namespace tavrix
