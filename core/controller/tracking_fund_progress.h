#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "json/json.h"
#include "time/clock.h"

namespace tavrix {

//! The progress of one background tracking-fund refresh, told at every change. The refresh
//! pauses after each request to spare the source, so it takes many minutes: the message says
//! when the next request goes out (the page counts down to it) and, once the whole run's
//! length can be known, an estimate of the time left.
//! The message:
//!   {"类型": "跟踪基金", "状态": "进行中"|"完成"|"失败", "阶段": "基金列表"|"基金份额"|"",
//!    "项目": n, "项目数": m, "基金": code, "已用秒数": s, "预计剩余秒数": s|null,
//!    "下一次请求时间": milliseconds since 1970 (the clock's) | null, "结果": text}
//! The estimate is known in the share stage once a request of it is done (the fund lists come
//! first, and how many funds follow is known only after them): the requests left at the pace
//! of the stage so far, pauses included.
//! Threading: one thread at a time.
class TrackingFundProgress {
 public:
  using Publish = std::function<void(const Json& progress)>;
  //! `clock` must outlive it. Publishes the start at once.
  TrackingFundProgress(const Clock& clock, Publish publish);

  //! A stage of `total` requests begins: "基金列表" (once a month) or "基金份额".
  void stage(std::string name, std::size_t total);
  //! Request `n` (from 1) of the stage begins, for `code`.
  void request(std::size_t n, const std::string& code);
  //! The refresh pauses `pause` before its next request (none after the last share request).
  void pausing(std::chrono::milliseconds pause);
  //! The refresh has ended.
  void finished(bool ok, const std::string& text);

  //! The message now.
  Json message() const;

 private:
  const Clock& clock_;
  Publish publish_;
  SystemTime started_, stage_started_{}, request_started_{};
  std::string state_ = "进行中";
  std::string stage_, code_, result_;
  std::size_t item_ = 0, items_ = 0;
  bool shares_ = false;
  std::optional<SystemTime> next_request_;
};

}  // namespace tavrix
