#pragma once

// What the valuation views and the valuation run ask of index_valuation: the stored series of
// an index, their values beside the close, and where the latest value stands in its own
// history (see valuation_queries.cpp, where DuckDB does the counting).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "time/date.h"

namespace tavrix {

//! The metrics a valuation query takes. 股权风险溢价 is no stored metric: it is computed from a
//! stored PE series and the stored 10-year government bond yield.
inline constexpr std::string_view VALUATION_METRIC_PE = "PE";
inline constexpr std::string_view VALUATION_METRIC_PB = "PB";
inline constexpr std::string_view VALUATION_METRIC_DIVIDEND = "股息率";
inline constexpr std::string_view VALUATION_METRIC_ERP = "股权风险溢价";

//! One series: an index's figures of one metric on one basis from one source. With the metric
//! 股权风险溢价 it stands for 100 ÷ PE − the 10-year yield (percent points) of the PE series of
//! that basis and source, on the days with PE > 0 and a yield on or before the day.
struct ValuationSeriesKey {
  std::string code;
  std::string source;
  std::string metric;
  std::string basis;
};

//! What is stored of one series.
struct ValuationSeriesInfo {
  std::string code;
  std::string metric;
  std::string basis;
  std::string source;
  int64_t days = 0;
  Date first, last;
};

//! Where the latest value of a series stands within one window of its history.
//! The window ends at the series' last date and spans the last `years` years (all of it for
//! 全部). Only its days with a usable value count (a positive value; for 股权风险溢价 a
//! positive PE and a yield): N of them, the first on `first`.
//! state: "正常" — percentile = (count below + ½ count equal) ÷ N × 100, quantiles set;
//!        "历史太短" — the usable days span under three years, or are under 80 % of the window's
//!        trading days (the index's stored trading dates in the window; the series' own dates
//!        when the index has no stored history): percentile and quantiles unset;
//!        "亏损" — the latest value is not usable (PE ≤ 0): percentile and quantiles unset;
//!        "无数据" — no usable day at all.
struct ValuationWindow {
  std::string label;  //!< "近5年" | "近10年" | "全部"
  std::string state;
  std::optional<double> percentile;
  int64_t days = 0;
  int64_t trading_days = 0;
  std::optional<Date> first;
  std::optional<double> p20, p50, p80;
};

//! The latest value of a series and its windows, in the order asked for.
struct ValuationSummary {
  ValuationSeriesKey key;
  std::optional<Date> date;
  std::optional<double> value;
  //! "正常", "亏损" (PE ≤ 0 on the last date) or "无数据" (no row, or no yield for the premium).
  std::string state;
  std::vector<ValuationWindow> windows;
};

//! A window of ValuationSummary: its label and length in years (0: the whole series).
struct ValuationWindowSpan {
  std::string label;
  int years = 0;
};

}  // namespace tavrix
