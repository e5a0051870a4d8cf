// The analytics through the dispatcher to the JSON text the page receives, against the same
// statements run raw on DuckDB's C API in the same run, on a database at realistic volume
// (20 indexes × 30 years, 300 ETFs × 5 years of daily shares, 20 holdings on 300-constituent
// indexes, 5,000 stocks).
//
//   build/bin/analytics_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Targets: each operation under 50 ms and at most 3× its raw statements; the correlation of 20
// indexes over 10 years under 100 ms. The portfolio runs over the database's 60 snapshots.

#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <iostream>
#include <stdexcept>
#include <streambuf>

#include "api/api.h"
#include "bench_bridge.h"
#include "channel/local_channel.h"
#include "controller/controller.h"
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
  Date today = cst_today(system_clock());
  int day = today.month() == 2 && today.day() == 29 ? 28 : today.day();
  return date_to_str(Date::from_ymd(today.year() - years, today.month(), day));
}

//! A bridge object on the benchmark file.
struct Bridge : bench::BenchBridge {
  Bridge() : BenchBridge(data_file()) {}
};

void dispatch(benchmark::State& state, const char* name, const Json& args) {
  Bridge bridge;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = bridge.api.call(name, args);
    if (!text.ends_with(",\"status\":\"ok\"}")) state.SkipWithError(text.c_str());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

//--- raw C API ------------------------------------------------------------------------------------

struct RawDb {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  RawDb() {
    data_file();
    if (duckdb_open(data_file().c_str(), &db) == DuckDBError) throw std::runtime_error("open");
    if (duckdb_connect(db, &con) == DuckDBError) throw std::runtime_error("connect");
  }
  ~RawDb() {
    duckdb_disconnect(&con);
    duckdb_close(&db);
  }
};

//! Runs one statement with the codes and dates bound by name and reads every chunk of its answer
//! (the cells stay in DuckDB's vectors, as code written straight on the C API would read them).
size_t run_raw(duckdb_connection con, const std::string& sql, const std::vector<std::string>& codes,
               const std::vector<std::pair<const char*, std::string>>& dates,
               const std::string& benchmark = "", const std::string& code = "",
               const std::vector<std::pair<const char*, int64_t>>& ids = {}) {
  duckdb_prepared_statement st;
  if (duckdb_prepare(con, sql.c_str(), &st) == DuckDBError) {
    std::string error = duckdb_prepare_error(st);
    duckdb_destroy_prepare(&st);
    throw std::runtime_error(error);
  }
  auto bind = [&](const std::string& name, duckdb_value v) {
    idx_t i;
    if (duckdb_bind_parameter_index(st, &i, name.c_str()) == DuckDBSuccess) {
      duckdb_bind_value(st, i, v);
    }
    duckdb_destroy_value(&v);
  };
  for (size_t i = 0; i < codes.size(); ++i) {
    bind("code" + std::to_string(i), duckdb_create_varchar(codes[i].c_str()));
  }
  if (!benchmark.empty()) bind("benchmark", duckdb_create_varchar(benchmark.c_str()));
  if (!code.empty()) {
    bind("code", duckdb_create_varchar(code.c_str()));
    bind("etf_name", duckdb_create_varchar(std::string(query_text::ETF_NAME_PATTERN).c_str()));
  }
  for (const auto& [name, id] : ids) bind(name, duckdb_create_int64(id));
  for (const auto& [name, ymd] : dates) {
    Date d = str_to_date(ymd);
    bind(name, duckdb_create_date(duckdb_date{d.days}));
  }
  duckdb_result result;
  if (duckdb_execute_prepared(st, &result) == DuckDBError) {
    std::string error = duckdb_result_error(&result);
    duckdb_destroy_result(&result);
    duckdb_destroy_prepare(&st);
    throw std::runtime_error(error);
  }
  size_t rows = 0;
  while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
    rows += duckdb_data_chunk_get_size(chunk);
    duckdb_destroy_data_chunk(&chunk);
  }
  duckdb_destroy_result(&result);
  duckdb_destroy_prepare(&st);
  return rows;
}

//--- the benchmarks -------------------------------------------------------------------------------

// The history view's panel: one index, 30 years, with its daily series.
void BM_GetIndexStatistics_One(benchmark::State& state) {
  dispatch(state, "get_index_statistics", {{all_codes()[0]}});
}
void BM_RawIndexStatistics_One(benchmark::State& state) {
  RawDb raw;
  std::vector<std::string> codes{all_codes()[0]};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        run_raw(raw.con, analytics_sql::index_statistics(1, false), codes, {}));
    benchmark::DoNotOptimize(
        run_raw(raw.con, analytics_sql::index_series(1, false, false), codes, {}));
  }
}

// The analytics table: every watched index, 30 years each, without the series it does not show.
void BM_GetIndexStatistics_All(benchmark::State& state) {
  dispatch(state, "get_index_statistics", {all_codes(), nullptr, "none"});
}
void BM_RawIndexStatistics_All(benchmark::State& state) {
  RawDb raw;
  size_t n = all_codes().size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        run_raw(raw.con, analytics_sql::index_statistics(n, false), all_codes(), {}));
  }
}

// Every watched index with the weekly series: the reply a page charting all of them would take.
void BM_GetIndexStatistics_AllWeekly(benchmark::State& state) {
  dispatch(state, "get_index_statistics", {all_codes(), nullptr, "week"});
}
void BM_RawIndexStatistics_AllWeekly(benchmark::State& state) {
  RawDb raw;
  size_t n = all_codes().size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        run_raw(raw.con, analytics_sql::index_statistics(n, false), all_codes(), {}));
    benchmark::DoNotOptimize(
        run_raw(raw.con, analytics_sql::index_series(n, false, true), all_codes(), {}));
  }
}

// The heat map: 20 indexes over 10 years.
void BM_GetIndexCorrelation(benchmark::State& state) {
  dispatch(state, "get_index_correlation", {all_codes(), years_ago(10)});
}
void BM_RawIndexCorrelation(benchmark::State& state) {
  RawDb raw;
  std::string sql = analytics_sql::index_correlation(all_codes().size(), false);
  std::vector<std::pair<const char*, std::string>> dates{{"start_date", years_ago(10)}};
  for (auto _ : state) benchmark::DoNotOptimize(run_raw(raw.con, sql, all_codes(), dates));
}

// The portfolio page: every snapshot against 000300.
void BM_GetPortfolioPerformance(benchmark::State& state) {
  dispatch(state, "get_portfolio_performance", {all_codes()[0], "19901201"});
}
void BM_RawPortfolioPerformance(benchmark::State& state) {
  RawDb raw;
  std::vector<std::pair<const char*, std::string>> bound{{"start_date", "19901201"}};
  auto statements = analytics_sql::portfolio_performance(false);
  for (auto _ : state) {
    for (const auto& sql : statements) {
      // $benchmark is bound like a code.
      benchmark::DoNotOptimize(run_raw(raw.con, sql, {}, bound, all_codes()[0]));
    }
  }
}

// The flows view: 000300's ETFs (15 of the 300), five years, by day.
void BM_GetIndexEtfFlows(benchmark::State& state) {
  dispatch(state, "get_index_etf_flows", {all_codes()[0], years_ago(5), nullptr, "day"});
}
void BM_RawIndexEtfFlows(benchmark::State& state) {
  RawDb raw;
  std::string sql = analytics_sql::index_etf_flows("day", false);
  std::vector<std::pair<const char*, std::string>> bound{{"start_date", years_ago(5)}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_raw(raw.con, sql, {}, bound, "", all_codes()[0]));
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
    for (const auto& sql : statements) benchmark::DoNotOptimize(run_raw(raw.con, sql, {}, {}));
  }
}
void BM_GetHoldingOverlap(benchmark::State& state) {
  dispatch(state, "get_holding_overlap", {1, 2});
}
void BM_RawHoldingOverlap(benchmark::State& state) {
  RawDb raw;
  auto statements = analytics_sql::holding_overlap();
  for (auto _ : state) {
    for (const auto& sql : statements) {
      benchmark::DoNotOptimize(run_raw(raw.con, sql, {}, {}, "", "", {{"a", 1}, {"b", 2}}));
    }
  }
}

//! The earliest and the latest constituent date stored for `code`.
std::pair<std::string, std::string> stored_dates(const std::string& code) {
  Repository repo(data_file());
  repo.connect();
  auto dates = code.empty() ? repo.portfolio_constituent_dates() : repo.constituent_dates(code);
  return {date_to_str(dates.front()), date_to_str(dates.back())};
}

void BM_GetIndexIndustryDrift(benchmark::State& state) {
  dispatch(state, "get_index_industry_drift", {all_codes()[0], nullptr, nullptr, 3});
}
void BM_RawIndexIndustryDrift(benchmark::State& state) {
  auto [a, b] = stored_dates(all_codes()[0]);
  RawDb raw;
  std::string sql = analytics_sql::index_industry_drift(3);
  std::vector<std::pair<const char*, std::string>> bound{{"a", a}, {"b", b}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_raw(raw.con, sql, {}, bound, "", all_codes()[0]));
  }
}

// The whole look-through portfolio between its earliest and latest dates.
void BM_GetPortfolioIndustryDrift(benchmark::State& state) {
  dispatch(state, "get_portfolio_industry_drift", {nullptr, nullptr, 3});
}
void BM_RawPortfolioIndustryDrift(benchmark::State& state) {
  auto [a, b] = stored_dates("");
  RawDb raw;
  std::string sql = analytics_sql::portfolio_industry_drift(3);
  std::vector<std::pair<const char*, std::string>> bound{{"date_a", a}, {"date_b", b}};
  for (auto _ : state) benchmark::DoNotOptimize(run_raw(raw.con, sql, {}, bound));
}

BENCHMARK(BM_GetIndexStatistics_One)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawIndexStatistics_One)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIndexStatistics_All)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawIndexStatistics_All)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIndexStatistics_AllWeekly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawIndexStatistics_AllWeekly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIndexCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawIndexCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetPortfolioPerformance)->Unit(benchmark::kMillisecond)->UseRealTime();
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
