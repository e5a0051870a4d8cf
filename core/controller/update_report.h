#pragma once

// What an update or rebuild ended with, as the window shows it: per failed step the data set,
// the source in Chinese and a one-line reason, with the failure's own text kept for the curious.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "controller/update_steps.h"
#include "json/json.h"

namespace tavrix {

//! The app-state key of the last run's report (UpdateReport::to_json as text).
inline constexpr std::string_view APP_STATE_LAST_UPDATE_REPORT = "app_state_last_update_report";

//! One failed step of a run.
struct StepFailure {
  std::string step;    //!< the step's data set (UpdateStep::title)
  std::string source;  //!< whom it fetches from (UpdateStep::source)
  std::string index;   //!< the index a per-index step was fetching; empty otherwise
  std::string reason;  //!< one line, told by the failure's kind (failure_reason)
  std::string detail;  //!< the failure text, as the log and the run's failure give it
};

//! One line saying why a step failed, told by the kind of the failure and never by its text
//! but for our own one-line messages (an empty fetch, a stop): an HTTP status, a transport
//! failure, a table of unexpected layout, the database.
std::string failure_reason(const std::exception& e);

//! The report of one run.
struct UpdateReport {
  UpdateSequence sequence;
  bool ok = false;
  //! The run's result, or its whole failure text.
  std::string text;
  //! When it ended, ISO 8601 China time.
  std::string finished;
  std::vector<StepFailure> failures;

  //! {"类型": "更新"|"重建", "成功", "结果", "结束时间", "失败步骤": [{"步骤", "数据源", "指数",
  //! "原因", "详情"}…]}.
  Json to_json() const;
};

}  // namespace tavrix
