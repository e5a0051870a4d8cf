#pragma once

// What the valuation run (Controller::update_index_valuation) leaves for the window besides the
// rows: the report of its last run.

#include <string_view>

namespace tavrix {

//! The app-state key of the last valuation run's report, a JSON object:
//! {"结束时间": ISO 8601 China time, "成功": bool, "结果": text, "失败": [{"数据源", "指数",
//!  "原因", "详情"}…]}.
inline constexpr std::string_view APP_STATE_LAST_VALUATION_REPORT =
    "app_state_last_valuation_report";

//! The stage texts of the run's progress, in the order the stages run.
inline constexpr std::string_view VALUATION_STAGE_CSI_HISTORY = "估值更新：中证指数历史";
inline constexpr std::string_view VALUATION_STAGE_CSI_INDICATOR = "估值更新：中证指数指标文件";
inline constexpr std::string_view VALUATION_STAGE_CNI = "估值更新：国证指数";
inline constexpr std::string_view VALUATION_STAGE_LEGULEGU = "估值更新：乐咕乐股";

}  // namespace tavrix
