// The valuation operations through the dispatcher to the JSON text the page receives, against the
// same statements run raw on DuckDB's C API in the same run, on the realistic database (20
// watched indexes × 30 years of closes, bond yields, 15 years of daily valuation figures of each
// watched index: PE and PB from three sources on several bases).
//
//   build/bin/valuation_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Targets: each operation under 30 ms and at most 3× its raw statements. The reads are kept until
// a table they read is written: `…_AfterWrite` is the first call after such a write.

#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <array>
#include <cmath>
#include <stdexcept>

#include "api/api.h"
#include "bench_bridge.h"
#include "raw_duckdb.h"
#include "realistic_database.h"
#include "repository/repository.h"
#include "repository/valuation_sql.h"
#include "support/temp_dir.h"
#include "time/china_time.h"
#include "time/date.h"

namespace {

using namespace tavrix;

const std::vector<std::string>& watched() {
  static const std::vector<std::string> codes = bench::followed_index_codes(20);
  return codes;
}

const std::filesystem::path& data_file() {
  static test::TempDir dir;
  static const std::filesystem::path file = [] {
    std::filesystem::path path = dir / "data.db";
    bench::write_realistic_database(path);
    return path;
  }();
  return file;
}

//! YYYY-MM-DD of China today less `years`.
std::string years_ago(int years) {
  return date_to_lstr(bench::years_before_today(years));
}

struct Bridge : bench::BenchBridge {
  Bridge() : BenchBridge(data_file()) {}
};

void dispatch(benchmark::State& state, const char* name, const Json& args) {
  Bridge bridge;
  bench::dispatch_each_iteration(state, bridge.api, name, args);
}

// The same call, each time after a write to a table its reads depend on (the latest stored yield
// written again), so that it runs its statements as the first visit after an update does.
void dispatch_after_write(benchmark::State& state, const char* name, const Json& args) {
  Bridge bridge;
  Frame bond = bridge.repo.read_table<NationalBond>("*", "ORDER BY 日期 DESC LIMIT 1");
  bench::dispatch_each_iteration(state, bridge.api, name, args,
                                 [&] { bridge.repo.save_table<NationalBond>(bond); });
}

//--- raw C API ------------------------------------------------------------------------------------

struct RawDb : bench::RawDuckDb {
  RawDb() : RawDuckDb(data_file()) {}
};

using bench::run_raw;

db::Params key_params(const std::vector<std::array<std::string, 4>>& keys) {
  db::Params out;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string n = std::to_string(i);
    out.emplace_back("c" + n, keys[i][0]);
    out.emplace_back("s" + n, keys[i][1]);
    out.emplace_back("m" + n, keys[i][2]);
    out.emplace_back("b" + n, keys[i][3]);
  }
  return out;
}

//--- the benchmarks -------------------------------------------------------------------------------

// The valuation chart: 000300's rolling PE over the last 10 years with its three windows.
void BM_GetIndexValuation_10y(benchmark::State& state) {
  dispatch(state, "get_index_valuation", {watched()[0], "PE", "", years_ago(10), ""});
}
void BM_GetIndexValuation_10y_AfterWrite(benchmark::State& state) {
  dispatch_after_write(state, "get_index_valuation", {watched()[0], "PE", "", years_ago(10), ""});
}
void BM_RawIndexValuation_10y(benchmark::State& state) {
  RawDb raw;
  std::string code = watched()[0];
  std::string series = valuation_sql::series(1);
  std::string summary = valuation_sql::summaries(1, {5, 10, 0}, false, true);
  std::string values = valuation_sql::values(false, false);
  auto keys = key_params({{code, "中证指数", "PE", "滚动"}});
  Date start = bench::years_before_today(10);
  const std::string name =
      "SELECT (SELECT first(名称) FROM index_list WHERE 代码 = $code), "
      "(SELECT arg_max(指数名称, 日期) FROM index_trade WHERE 指数代码 = $code)";
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_raw(raw.con, series, {{"code0", code}}));
    benchmark::DoNotOptimize(run_raw(raw.con, name, {{"code", code}}));
    benchmark::DoNotOptimize(run_raw(raw.con, summary, keys));
    benchmark::DoNotOptimize(run_raw(raw.con, values,
                                     {{"code", code},
                                      {"source", "中证指数"},
                                      {"metric", "PE"},
                                      {"basis", "滚动"},
                                      {"start_date", start}}));
  }
}

// The watch list's 估值 column: 20 indexes, PE, PB and the premium each, 5 and 10 years.
void BM_GetWatchValuation_20(benchmark::State& state) {
  dispatch(state, "get_watch_valuation", Json::array());
}
void BM_GetWatchValuation_20_AfterWrite(benchmark::State& state) {
  dispatch_after_write(state, "get_watch_valuation", Json::array());
}
void BM_RawWatchValuation_20(benchmark::State& state) {
  RawDb raw;
  db::Params codes;
  std::vector<std::array<std::string, 4>> keys;
  for (size_t i = 0; i < watched().size(); ++i) {
    codes.emplace_back("code" + std::to_string(i), watched()[i]);
    keys.push_back({watched()[i], "中证指数", "PE", "滚动"});
    keys.push_back({watched()[i], "国证指数", "PB", "静态"});
    keys.push_back({watched()[i], "中证指数", "股权风险溢价", "滚动"});
  }
  std::string series = valuation_sql::series(watched().size());
  std::string summary = valuation_sql::summaries(keys.size(), {5, 10}, true, false);
  auto params = key_params(keys);
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_raw(raw.con, "SELECT * FROM watch_list", {}));
    benchmark::DoNotOptimize(run_raw(raw.con, series, codes));
    benchmark::DoNotOptimize(run_raw(raw.con, summary, params));
  }
}

BENCHMARK(BM_GetIndexValuation_10y)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetIndexValuation_10y_AfterWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawIndexValuation_10y)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWatchValuation_20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWatchValuation_20_AfterWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWatchValuation_20)->Unit(benchmark::kMillisecond);

}  // namespace
