/*
 * Carries what a run reports on its own thread to the hub's listeners, and renders such messages
 * as terminal lines. Each observer call changes the state under the progress object's mutex,
 * releases it, and then publishes a snapshot, which the hub stores as the latest before calling
 * the listeners. Two mutexes are involved, and where both are held the hub's is taken first.
 */
#include "controller/update_progress.h"

#include <algorithm>
#include <cstdio>

namespace tavrix {
namespace {

long long seconds_between(std::chrono::steady_clock::time_point from,
                          std::chrono::steady_clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

// Minutes aren't carried into hours: 3725 s gives "62:05".
std::string minutes_seconds(long long s) {
  char out[32];
  std::snprintf(out, sizeof out, "%02lld:%02lld", s / 60, s % 60);
  return out;
}

}  // namespace

// Once registered, it is visited by cancel_all() even before its run starts; cancel() then returns
// false and it isn't counted.
UpdateProgress::UpdateProgress(UpdateProgressHub& hub) : hub_(hub) {
  hub_.add(this);
}

UpdateProgress::~UpdateProgress() {
  hub_.remove(this);
}

bool UpdateProgress::cancel() {
  // Held across the call on the run: run_finished() needs the same mutex to clear run_, so the
  // pointer can't be cleared between the check and the call.
  std::lock_guard lock(mutex_);
  if (!run_) return false;
  run_->cancel();
  return true;
}

void UpdateProgress::run_started(UpdateRun& run) {
  {
    std::lock_guard lock(mutex_);
    run_ = &run;
    sequence_ = run.sequence();
    started_ = step_started_ = Clock::now();
  }
  // publish() locks mutex_ itself and the mutex isn't recursive, so the block above must have
  // released it.
  publish();
}

void UpdateProgress::step_started(const UpdateStep& step) {
  {
    std::lock_guard lock(mutex_);
    // The update learns only at its start that it is a rebuild.
    if (run_) sequence_ = run_->sequence();
    step_ = &step;
    // Zero items keep the previous step's count and pace out of the estimate until the first
    // item_started().
    item_ = items_ = 0;
    code_.clear();
    step_started_ = Clock::now();
  }
  publish();
}

void UpdateProgress::item_started(std::size_t n, std::size_t total, const std::string& code) {
  {
    std::lock_guard lock(mutex_);
    // The pace counts from the first item, leaving out whatever the step did before it.
    if (n == 1) step_started_ = Clock::now();
    item_ = n;
    items_ = total;
    code_ = code;
    item_started_ = Clock::now();
  }
  publish();
}

void UpdateProgress::run_finished(bool ok, const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    // Cleared before the final message goes out, so a listener that reacts to it finds cancel()
    // returning false.
    run_ = nullptr;
    state_ = ok ? "完成" : "失败";
    result_ = text;
  }
  publish();
}

void UpdateProgress::publish() {
  Json message;
  {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    // Stays null, meaning unknown, unless the branch below fills it.
    Json estimate;
    // Known once an index of the step is done: the indexes left at the pace so far.
    if (items_ > 0 && item_ > 1) {
      // With 10 items, the fourth begun 30 s after the first and running for 4 s: 30 / 3 = 10 s
      // each, 10 * (10 - 4 + 1) - 4 = 66 s left.
      double per_item = std::chrono::duration<double>(item_started_ - step_started_).count() /
                        static_cast<double>(item_ - 1);
      estimate =
          static_cast<long long>(per_item * static_cast<double>(items_ - item_ + 1) -
                                 std::chrono::duration<double>(now - item_started_).count() + 0.5);
      // An item slower than the pace so far makes the difference negative; it is shown as 0.
      estimate = std::max<long long>(0, estimate.get<long long>());
    }
    message = {{"类型", sequence_ == UpdateSequence::Rebuild ? "重建" : "更新"},
               {"状态", state_},
               {"步骤", step_ ? step_->number() : 0},
               {"步骤数", UPDATE_STEPS.size()},
               {"步骤名称", step_ ? std::string(step_->title) : ""},
               {"项目", item_},
               {"项目数", items_},
               {"指数", code_},
               {"已用秒数", seconds_between(started_, now)},
               {"预计剩余秒数", estimate},
               {"结果", result_}};
  }
  // Called with mutex_ released: cancel_all() takes the hub's mutex and then this one, so taking
  // them the other way round here could deadlock.
  hub_.publish(message);
}

void UpdateProgressHub::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

std::size_t UpdateProgressHub::cancel_all() {
  std::lock_guard lock(mutex_);
  std::size_t cancelled = 0;
  // The hub's lock also holds back remove(), so a progress object being destroyed on another
  // thread can't vanish during the loop.
  for (UpdateProgress* p : running_) cancelled += p->cancel() ? 1 : 0;
  return cancelled;
}

Json UpdateProgressHub::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

void UpdateProgressHub::add(UpdateProgress* progress) {
  std::lock_guard lock(mutex_);
  running_.push_back(progress);
}

void UpdateProgressHub::remove(UpdateProgress* progress) {
  std::lock_guard lock(mutex_);
  std::erase(running_, progress);
}

void UpdateProgressHub::publish(const Json& progress) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    latest_ = progress;
    // The copy lets listeners run without the hub's lock, so one may call latest() or listen()
    // itself; a listener added meanwhile gets its first message from a later publish.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(progress);
}

namespace {

// " · 已用 01:05 · 预计还需 00:20", the estimate only when known.
std::string times_of(const Json& p) {
  std::string times = " · 已用 " + minutes_seconds(p.value("已用秒数", 0LL));
  // The key is present with null while the estimate is unknown, so its presence alone isn't
  // enough.
  if (p.contains("预计剩余秒数") && p["预计剩余秒数"].is_number()) {
    times += " · 预计还需 " + minutes_seconds(p["预计剩余秒数"].get<long long>());
  }
  return times;
}

std::string count_of(const Json& p, const char* name_key) {
  return " " + std::to_string(p.value("项目", 0)) + "/" + std::to_string(p.value("项目数", 0)) +
         " " + p.value(name_key, "");
}

}  // namespace

std::string progress_line(const Json& p) {
  std::string line = p.value("类型", "") + " ";
  // An ended run needs only its state and result, whatever its type, so this comes before the
  // layouts by type.
  if (p.value("状态", "") != "进行中")
    return line + p.value("状态", "") + "：" + p.value("结果", "");
  if (p.value("类型", "") == "跟踪基金") {
    // The background refresh: its stage and fund; the estimate is the whole refresh's.
    if (p.value("项目数", 0) == 0) return line + "开始";
    return line + p.value("阶段", "") + count_of(p, "基金") + times_of(p);
  }
  if (p.value("类型", "") == "估值") {
    // The background valuation run: its stage and index.
    if (p.value("阶段", "").empty()) return line + "开始";
    return line + p.value("阶段", "") + count_of(p, "指数");
  }
  // Step 0 is what publish() sends between the run's start and its first step.
  if (p.value("步骤", 0) == 0) return line + "开始";
  line += "[" + std::to_string(p.value("步骤", 0)) + "/" + std::to_string(p.value("步骤数", 0)) +
          "] " + p.value("步骤名称", "");
  // Steps that fetch a single data set report no items, and their line goes straight from title to
  // times.
  if (p.value("项目数", 0) > 0) line += count_of(p, "指数");
  return line + times_of(p);
}

}  // namespace tavrix
