// The analytics through the dispatcher to the JSON text the page receives, against the same
// statements run raw on DuckDB's C API in the same run, on a database at realistic volume
// (20 indexes × 30 years, 300 ETFs × 5 years of daily shares, 20 holdings on 300-constituent
// indexes, 5,000 stocks).
//
//   build/bin/analytics_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Targets: each operation under 50 ms and at most 3× its raw statements; the correlation of 20
// indexes over 10 years under 100 ms. The portfolio runs over the database's 60 snapshots. The
// statistics and the portfolio are kept until a table they read is written: `…_AfterWrite` is the
// first call after such a write; `…_AfterUpdate` the first call after an update, which reads
// its out-of-date answers again once it has run. Those two run 20 times each: their untimed
// writes would otherwise take minutes.

#include <benchmark/benchmark.h>

#include "api/api.h"
#include "bench_bridge.h"
#include "channel/local_channel.h"
#include "controller/controller.h"
#include "raw_duckdb.h"
#include "realistic_database.h"
#include "repository/query_text.h"
#include "repository/repository.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "time/china_time.h"
#include "time/date.h"

namespace {

using namespace tavrix;

const std::filesystem::path& data_file() {
  static test::TempDir dir;
  static const std::filesystem::path file = [] {
    std::filesystem::path path = dir / "data.db";
    bench::write_realistic_database(path);
    return path;
  }();
  return file;
}

const std::vector<std::string>& all_codes() {
  static const std::vector<std::string> codes = bench::followed_index_codes(20);
  return codes;
}

//! YYYYMMDD of China today less `years`.
std::string years_ago(int years) {
  return date_to_str(bench::years_before_today(years));
}

//! A bridge object on the benchmark file.
struct Bridge : bench::BenchBridge {
  Bridge() : BenchBridge(data_file()) {}
};

void dispatch(benchmark::State& state, const char* name, const Json& args) {
  Bridge bridge;
  bench::dispatch_each_iteration(state, bridge.api, name, args);
}

// The same call, each time after a write to the closes (the first index's latest close written
// again): the statistics and the portfolio are kept until then, the statistics index by
// index, so this is the first visit after one index's history was fetched.
void dispatch_after_write(benchmark::State& state, const char* name, const Json& args) {
  Bridge bridge;
  Frame close = bridge.repo.read_table<IndexTrade>("*", "WHERE 指数代码 = $code ORDER BY 日期 DESC LIMIT 1",
                                                  {{"code", all_codes()[0]}});
  bench::dispatch_each_iteration(state, bridge.api, name, args,
                                 [&] { bridge.repo.save_table<IndexTrade>(close); });
}

// The same, each time after every index's latest close is written again: every index's
// statistics are read again, as on the first call after start.
void dispatch_after_writing_all(benchmark::State& state, const char* name, const Json& args) {
  Bridge bridge;
  Frame closes = bridge.repo.read_sql_query(
      "SELECT * FROM index_trade QUALIFY row_number() OVER (PARTITION BY 指数代码 ORDER BY 日期 "
      "DESC) = 1");
  bench::dispatch_each_iteration(state, bridge.api, name, args,
                                 [&] { bridge.repo.save_table<IndexTrade>(closes); });
}

// The same, the update's way: after the write the repository reads its out-of-date answers
// again (as the program does once an update has run), untimed; the call is the visit after it.
void dispatch_after_update(benchmark::State& state, const char* name, const Json& args) {
  Bridge bridge;
  Frame close = bridge.repo.read_table<IndexTrade>("*", "ORDER BY 日期 DESC LIMIT 1");
  bridge.api.call(name, args);
  bench::dispatch_each_iteration(state, bridge.api, name, args, [&] {
    bridge.repo.save_table<IndexTrade>(close);
    bridge.repo.refresh_reads();
  });
}

//--- raw C API ------------------------------------------------------------------------------------

struct RawDb : bench::RawDuckDb {
  RawDb() : RawDuckDb(data_file()) {}
};

using bench::run_raw;

//! The codes bound as the repository binds them: $code0, $code1, …
db::Params code_params(const std::vector<std::string>& codes) {
  db::Params out;
  for (size_t i = 0; i < codes.size(); ++i) out.emplace_back("code" + std::to_string(i), codes[i]);
  return out;
}

//! `params` with `more` after them.
db::Params with(db::Params params, const db::Params& more) {
  params.insert(params.end(), more.begin(), more.end());
  return params;
}

//--- the benchmarks -------------------------------------------------------------------------------

// Each raw benchmark runs every statement its operation runs, with the same parameters; the
// operation's reads through the repository's models are written out as the statements they make.

// The history view's panel: one index, 30 years, with its daily series.
void BM_GetIndexStatistics_One(benchmark::State& state) {
  dispatch(state, "get_index_statistics", {{all_codes()[0]}});
}
void BM_GetIndexStatistics_One_AfterWrite(benchmark::State& state) {
  dispatch_after_write(state, "get_index_statistics", {{all_codes()[0]}});
}
void BM_RawIndexStatistics_One(benchmark::State& state) {
  RawDb raw;
  db::Params codes = code_params({all_codes()[0]});
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_raw(raw.con, analytics_sql::index_statistics(1, false), codes));
    benchmark::DoNotOptimize(run_raw(raw.con, analytics_sql::index_series(1, false, false), codes));
  }
}

// The analytics table: every watched index, 30 years each, without the series it does not show.
void BM_GetIndexStatistics_All(benchmark::State& state) {
  dispatch(state, "get_index_statistics", {all_codes(), nullptr, "none"});
}
void BM_GetIndexStatistics_All_AfterWrite(benchmark::State& state) {
  dispatch_after_write(state, "get_index_statistics", {all_codes(), nullptr, "none"});
}
void BM_GetIndexStatistics_All_AfterWritingAll(benchmark::State& state) {
  dispatch_after_writing_all(state, "get_index_statistics", {all_codes(), nullptr, "none"});
}
void BM_GetIndexStatistics_All_AfterUpdate(benchmark::State& state) {
  dispatch_after_update(state, "get_index_statistics", {all_codes(), nullptr, "none"});
}
void BM_RawIndexStatistics_All(benchmark::State& state) {
  RawDb raw;
  size_t n = all_codes().size();
  db::Params codes = code_params(all_codes());
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_raw(raw.con, analytics_sql::index_statistics(n, false), codes));
  }
}

// Every watched index with the weekly series: the reply a page charting all of them would take,
// with its statements run each time (after a write), as the raw figure runs them.
void BM_GetIndexStatistics_AllWeekly(benchmark::State& state) {
  dispatch_after_write(state, "get_index_statistics", {all_codes(), nullptr, "week"});
}
void BM_RawIndexStatistics_AllWeekly(benchmark::State& state) {
  RawDb raw;
  size_t n = all_codes().size();
  db::Params codes = code_params(all_codes());
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_raw(raw.con, analytics_sql::index_statistics(n, false), codes));
    benchmark::DoNotOptimize(run_raw(raw.con, analytics_sql::index_series(n, false, true), codes));
  }
}

// The heat map: 20 indexes over 10 years.
void BM_GetIndexCorrelation(benchmark::State& state) {
  dispatch(state, "get_index_correlation", {all_codes(), years_ago(10)});
}
void BM_RawIndexCorrelation(benchmark::State& state) {
  RawDb raw;
  std::string sql = analytics_sql::index_correlation(all_codes().size(), false);
  db::Params params = with(code_params(all_codes()), {{"start_date", str_to_date(years_ago(10))}});
  for (auto _ : state) benchmark::DoNotOptimize(run_raw(raw.con, sql, params));
}

// The portfolio page: every snapshot against 000300.
void BM_GetPortfolioPerformance(benchmark::State& state) {
  dispatch(state, "get_portfolio_performance", {all_codes()[0], "19901201"});
}
void BM_GetPortfolioPerformance_AfterWrite(benchmark::State& state) {
  dispatch_after_write(state, "get_portfolio_performance", {all_codes()[0], "19901201"});
}
void BM_GetPortfolioPerformance_AfterUpdate(benchmark::State& state) {
  dispatch_after_update(state, "get_portfolio_performance", {all_codes()[0], "19901201"});
}
void BM_RawPortfolioPerformance(benchmark::State& state) {
  RawDb raw;
  db::Params params{{"benchmark", all_codes()[0]}, {"start_date", str_to_date("19901201")}};
  auto statements = analytics_sql::portfolio_performance(false);
  for (auto _ : state) {
    for (const auto& sql : statements) benchmark::DoNotOptimize(run_raw(raw.con, sql, params));
  }
}

// The flows view: 000300's ETFs (15 of the 300), five years, by day.
void BM_GetIndexEtfFlows(benchmark::State& state) {
  dispatch(state, "get_index_etf_flows", {all_codes()[0], years_ago(5), nullptr, "day"});
}
void BM_RawIndexEtfFlows(benchmark::State& state) {
  RawDb raw;
  const std::string funds =
      "SELECT * FROM tracking_fund WHERE 跟踪指数 = $code AND regexp_full_match(基金名称, "
      "$etf_name)";
  std::string sql = analytics_sql::index_etf_flows("day", false);
  db::Params params{{"code", all_codes()[0]},
                    {"etf_name", std::string(query_text::ETF_NAME_PATTERN)},
                    {"start_date", str_to_date(years_ago(5))}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_raw(raw.con, funds, params));
    benchmark::DoNotOptimize(run_raw(raw.con, sql, params));
  }
}

// The look-through analytics: 20 holdings on 300-constituent indexes, 5,000 stocks.
void BM_GetHoldingStockExposure(benchmark::State& state) {
  dispatch(state, "get_holding_stock_exposure", Json::array());
}
void BM_RawHoldingStockExposure(benchmark::State& state) {
  RawDb raw;
  auto statements = analytics_sql::holding_stock_exposure();
  for (auto _ : state) {
    for (const auto& sql : statements) benchmark::DoNotOptimize(run_raw(raw.con, sql, {}));
  }
}
void BM_GetHoldingOverlap(benchmark::State& state) {
  dispatch(state, "get_holding_overlap", {1, 2});
}
void BM_RawHoldingOverlap(benchmark::State& state) {
  RawDb raw;
  auto statements = analytics_sql::holding_overlap();
  const std::string holding = "SELECT * FROM holding_list WHERE ID = $id";
  db::Params ids{{"a", int64_t{1}}, {"b", int64_t{2}}};
  for (auto _ : state) {
    for (int64_t id : {1, 2}) {
      benchmark::DoNotOptimize(run_raw(raw.con, holding, {{"id", id}}));
    }
    for (const auto& sql : statements) benchmark::DoNotOptimize(run_raw(raw.con, sql, ids));
  }
}

//! The earliest and the latest constituent date stored for `code`.
std::pair<Date, Date> stored_dates(const std::string& code) {
  Repository repo(data_file());
  repo.connect();
  auto dates = code.empty() ? repo.portfolio_constituent_dates() : repo.constituent_dates(code);
  return {dates.front(), dates.back()};
}

void BM_GetIndexIndustryDrift(benchmark::State& state) {
  dispatch(state, "get_index_industry_drift", {all_codes()[0], nullptr, nullptr, 3});
}
void BM_RawIndexIndustryDrift(benchmark::State& state) {
  auto [a, b] = stored_dates(all_codes()[0]);
  RawDb raw;
  const std::string dates =
      "SELECT DISTINCT 日期 FROM index_constituent WHERE 指数代码 = $code ORDER BY 日期";
  std::string sql = analytics_sql::index_industry_drift(3);
  db::Params params{{"code", all_codes()[0]}, {"a", a}, {"b", b}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_raw(raw.con, dates, params));
    benchmark::DoNotOptimize(run_raw(raw.con, sql, params));
  }
}

// The whole look-through portfolio between its earliest and latest dates.
void BM_GetPortfolioIndustryDrift(benchmark::State& state) {
  dispatch(state, "get_portfolio_industry_drift", {nullptr, nullptr, 3});
}
void BM_RawPortfolioIndustryDrift(benchmark::State& state) {
  auto [a, b] = stored_dates("");
  RawDb raw;
  const std::string statements[] = {
      "SELECT * FROM holding_list",
      "SELECT DISTINCT 日期 FROM index_constituent "
      "WHERE 指数代码 IN (SELECT 指数代码 FROM holding_list) ORDER BY 日期",
      analytics_sql::portfolio_industry_drift(3),
      "SELECT coalesce(sum(coalesce(市值, 0)), 0) FROM holding_list"};
  db::Params params{{"date_a", a}, {"date_b", b}};
  for (auto _ : state) {
    for (const auto& sql : statements) benchmark::DoNotOptimize(run_raw(raw.con, sql, params));
  }
}

BENCHMARK(BM_GetIndexStatistics_One)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIndexStatistics_One_AfterWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_RawIndexStatistics_One)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIndexStatistics_All)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIndexStatistics_All_AfterWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_GetIndexStatistics_All_AfterWritingAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_GetIndexStatistics_All_AfterUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_RawIndexStatistics_All)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIndexStatistics_AllWeekly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RawIndexStatistics_AllWeekly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIndexCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawIndexCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetPortfolioPerformance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetPortfolioPerformance_AfterWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_GetPortfolioPerformance_AfterUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_RawPortfolioPerformance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIndexEtfFlows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawIndexEtfFlows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetHoldingStockExposure)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawHoldingStockExposure)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetHoldingOverlap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawHoldingOverlap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIndexIndustryDrift)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawIndexIndustryDrift)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetPortfolioIndustryDrift)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPortfolioIndustryDrift)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
