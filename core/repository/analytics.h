#pragma once

// What the analytics ask of the stored data: the risk and return of indexes, computed in the
// database (see analytics_queries.cpp). Every figure that is a rate is in percent. A figure
// that the stored rows cannot give is nullopt, never 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"
#include "time/date.h"

namespace tavrix {

//! Return and volatility of an index over one look-back period ending at its last date.
struct PeriodStatistics {
  //! "近1年", "近3年", "近5年", "近10年" or "成立以来".
  std::string label;
  //! The close the period is measured from: the last stored close on or before the period's
  //! first day (the index's first row for 成立以来). nullopt when the history starts later:
  //! the period is not covered and every figure below is nullopt.
  std::optional<Date> base_date;
  //! close(last) / close(base) − 1.
  std::optional<double> total_return;
  //! (close(last) / close(base))^(365.25 / days) − 1, for a span of at least 365 days.
  std::optional<double> annualised_return;
  //! Sample standard deviation of the daily returns after the base date, × √252; nullopt with
  //! fewer than two daily returns.
  std::optional<double> annualised_volatility;
};

//! A fall from a running peak of the close.
struct Drawdown {
  //! close / highest close so far − 1: 0 or negative.
  double depth = 0.0;
  //! The last day the close stood at that peak; the day of the lowest close (the largest
  //! drawdown only); the first later day the close regained the peak (nullopt while it has
  //! not). All nullopt when depth is 0.
  std::optional<Date> peak, trough, recovery;
};

//! Which days the daily series of IndexStatistics keeps.
enum class SeriesPoints {
  daily,
  //! The last stored day of each week (Monday to Sunday).
  weekly,
  //! None: the series is left empty.
  none,
};

//! Risk and return of one index from its stored closes up to a date.
struct IndexStatistics {
  std::string code;
  std::string name;
  Date first_date, last_date;
  double last_close = 0.0;
  //! 近1年, 近3年, 近5年, 近10年, 成立以来, in this order.
  std::vector<PeriodStatistics> periods;
  Drawdown max_drawdown;
  //! At the last date (trough and recovery unset).
  Drawdown current_drawdown;
  //! 日期, 回撤 (the drawdown of every day) and 滚动一年收益率 (the close against the last close
  //! on or before the same day a year earlier; null during the first year), oldest first, on the
  //! days SeriesPoints keeps.
  Frame series;
};

//! Pairwise correlation of the daily returns of several indexes.
struct IndexCorrelation {
  //! The indexes asked for, in that order; a name is empty for an index without rows.
  std::vector<std::string> codes, names;
  //! [i][j]: Pearson correlation of the daily returns of i and j over the days both have a
  //! return; nullopt with fewer than two such days or a series that never moves.
  std::vector<std::vector<std::optional<double>>> correlation;
  //! [i][j]: the number of those common days.
  std::vector<std::vector<int64_t>> common_days;
};

//! How one curve of the portfolio comparison did between its first and last point.
struct CurveStatistics {
  Date first_date, last_date;
  //! last / first − 1.
  double total_return = 0.0;
  //! As PeriodStatistics: for a span of at least 365 days.
  std::optional<double> annualised_return;
  //! Sample standard deviation of the returns between consecutive points × √(365.25 / the mean
  //! days between points): an estimate, since the points are irregular. nullopt below two returns.
  std::optional<double> annualised_volatility;
  Drawdown max_drawdown;
};

//! The portfolio (from its asset snapshots) against a benchmark index.
struct PortfolioPerformance {
  //! Snapshot days used: the last snapshot of each China day with a positive 市值总和.
  int64_t snapshots = 0;
  std::string benchmark_name;
  //! nullopt without snapshots; the benchmark's without a close on or before a snapshot day.
  std::optional<CurveStatistics> portfolio, benchmark;
  //! 日期 (the snapshot days), 组合 and 基准 (rebased to 100 on the first snapshot day; the
  //! benchmark's close on or before each day), 组合区间收益率 and 基准区间收益率 (since the
  //! previous snapshot), 基准日期 (the day of the close taken).
  Frame series;
  //! 月份 (YYYY-MM), 组合, 基准: the return of each month with a snapshot, from the last point
  //! before the month (the first point for the first month) to the month's last point.
  Frame months;
};

//! The estimated money flowing into the ETFs of an index, period by period.
struct EtfFlows {
  //! The ETFs the ETF rule selects for the index, in storage order.
  std::vector<std::string> fund_codes;
  //! 日期 (the period's first day: the day itself, the Monday of the week, the first of the
  //! month), 净申购 (the sum of the included funds' flows; null when no fund could be included),
  //! 计入基金数, 缺数据基金数, 缺数据基金 (the left-out fund codes, "、"-joined) and 收盘价 (the
  //! index's close on or before the period's last day with fund data), oldest first.
  //! A fund's flow on a day is (基金份额 − its previous 基金份额) × 基金规模 / 基金份额; a fund
  //! lacking either figure that day, or its previous 基金份额, is left out of that day, never
  //! counted as 0. A fund's first day in the range has no previous day and no flow.
  Frame flows;
};

//! The user's exposure to each underlying stock across all holdings. A holding that follows an
//! index contributes 市值 × 权重 / 100 of each constituent of the index's latest stored date; a
//! holding of 资产类别 "股票" without an index is its own stock (its 代码).
struct StockExposure {
  //! How many holdings the list has.
  int64_t holdings = 0;
  //! The sum of every holding's 市值 (null as 0): what 占比 is a share of.
  double total_value = 0.0;
  //! One row per stock: 股票代码, 股票名称, 申万1级 (null when the stock is not in
  //! industry_constituent), 金额, 占比 (percent of total_value), 持仓数 (the holdings behind
  //! it). The heaviest stock first.
  Frame stocks;
  //! One row per stock and holding contributing to it: 股票代码, ID (the holding's) and 金额
  //! (its part of the stock's 金额); the stocks in the order of `stocks`, each stock's heaviest
  //! part first.
  Frame sources;
  //! ID, 名称: the holdings that reach stocks (those the IDs of `sources` name), by ID.
  Frame looked_through;
  //! ID, 名称, 市值, 原因: holdings that contribute to no stock, and why.
  Frame unresolved;
};

//! How much two holdings hold of the same stocks.
struct HoldingOverlap {
  //! Σ min(weight in A, weight in B) over the common stocks, in percent.
  double shared_weight = 0.0;
  //! Stocks each holding holds (with a weight), and those both hold.
  int64_t stocks_a = 0, stocks_b = 0, common = 0;
  //! 股票代码, 股票名称, 权重A, 权重B, 共同权重 (the smaller): the common stocks, heaviest
  //! shared first.
  Frame stocks;
};

//! How the Shenwan industries' weights changed between two constituent dates.
struct IndustryDrift {
  //! 行业 ("未知" for stocks without an industry), 权重A, 权重B (percent; 0 where the industry
  //! has no constituent that day), 变化 (B − A): the largest change first.
  Frame industries;
};

//! How the look-through portfolio's industry weights changed between two of its dates.
struct PortfolioIndustryDrift {
  //! The sum of every holding's 市值 (null as 0): what the weights are a share of.
  double total_value = 0.0;
  //! 行业, 权重A, 权重B, 变化, as IndustryDrift; "未穿透" holds the value no stock accounts for
  //! that day. Empty when total_value is 0.
  Frame industries;
};

//! The statements behind Repository::index_statistics and index_correlation, for the
//! benchmarks that run them raw: the codes are bound as $code0, $code1, …, the dates as
//! $start_date and (when `bounded`) $end_date.
namespace analytics_sql {
std::string index_statistics(size_t codes, bool bounded);
std::string index_series(size_t codes, bool bounded, bool weekly);
std::string index_correlation(size_t codes, bool bounded);
//! The two statements of portfolio_performance (the series; each curve's figures with the
//! benchmark's name and the months' returns): $benchmark, $start_date and (when `bounded`)
//! $end_date.
std::vector<std::string> portfolio_performance(bool bounded);
//! The statement of index_etf_flows: $code, $etf_name, $start_date, $end_date when `bounded`.
std::string index_etf_flows(std::string_view period, bool bounded);
//! The two statements of holding_stock_exposure (the stocks with their parts; every holding
//! with the reason it reaches no stock, the holdings' count and value beside it).
std::vector<std::string> holding_stock_exposure();
//! The two statements of holding_overlap (stocks, sums): $a and $b, the holdings' IDs.
std::vector<std::string> holding_overlap();
//! The statement of index_industry_drift: $code, $a and $b. ValueError for a level not 1–3.
std::string index_industry_drift(int level);
//! The statement of portfolio_industry_drift: $date_a and $date_b. ValueError as above.
std::string portfolio_industry_drift(int level);
}  // namespace analytics_sql

}  // namespace tavrix
