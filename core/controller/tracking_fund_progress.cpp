/*
 * Turns the calls of a background refresh into JSON progress messages: each call overwrites the
 * fields describing the present stage and request, then hands a fresh snapshot to the publish
 * callback. The estimate rests on start times kept by earlier calls, so the calls must come in the
 * order stage, request, pause. No lock guards these fields.
 */
#include "controller/tracking_fund_progress.h"

#include <algorithm>

namespace tavrix {
namespace {

constexpr const char* SHARE_STAGE = "基金份额";

double seconds(SystemTime::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

TrackingFundProgress::TrackingFundProgress(const Clock& clock, Publish publish)
    : clock_(clock), publish_(std::move(publish)), started_(clock.now()) {
  publish_(message());
}

void TrackingFundProgress::stage(std::string name, std::size_t total) {
  shares_ = name == SHARE_STAGE;
  stage_ = std::move(name);
  items_ = total;
  item_ = 0;
  code_.clear();
  next_request_.reset();
  stage_started_ = clock_.now();
  publish_(message());
}

void TrackingFundProgress::request(std::size_t n, const std::string& code) {
  item_ = n;
  code_ = code;
  next_request_.reset();
  request_started_ = clock_.now();
  // Restarts the pace measurement, so time spent between stage() and the first request doesn't
  // lengthen the estimate.
  if (n == 1) stage_started_ = request_started_;
  publish_(message());
}

void TrackingFundProgress::pausing(std::chrono::milliseconds pause) {
  // After the last share request no request follows: no countdown to show.
  if (pause.count() <= 0 || (shares_ && item_ >= items_)) return;
  next_request_ = clock_.now() + pause;
  publish_(message());
}

void TrackingFundProgress::finished(bool ok, const std::string& text) {
  state_ = ok ? "完成" : "失败";
  result_ = text;
  next_request_.reset();
  publish_(message());
}

Json TrackingFundProgress::message() const {
  SystemTime now = clock_.now();
  Json estimate;
  // With item_ at 1 no request is done yet, and the division below would be by zero.
  if (state_ == "进行中" && shares_ && items_ > 0 && item_ > 1) {
    double per_request =
        seconds(request_started_ - stage_started_) / static_cast<double>(item_ - 1);
    // With 12 requests, the third begun 20 s after the first and running for 5 s: 20 / 2 = 10 s
    // each, 10 * (12 - 3 + 1) - 5 = 95 s.
    double left =
        per_request * static_cast<double>(items_ - item_ + 1) - seconds(now - request_started_);
    // Rounds to the nearest second; a request that outlasts the pace would otherwise push the
    // value below zero.
    estimate = std::max<long long>(0, static_cast<long long>(left + 0.5));
  }
  Json next;
  if (next_request_) {
    next = std::chrono::duration_cast<std::chrono::milliseconds>(next_request_->time_since_epoch())
               .count();
  }
  return {{"类型", "跟踪基金"},
          {"状态", state_},
          {"阶段", stage_},
          {"项目", item_},
          {"项目数", items_},
          {"基金", code_},
          {"已用秒数", static_cast<long long>(seconds(now - started_))},
          {"预计剩余秒数", estimate},
          {"下一次请求时间", next},
          {"结果", result_}};
}

}  // namespace tavrix
