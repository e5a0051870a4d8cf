// The valuation operations through the dispatcher to the JSON text the page receives, against the
// same statements run raw on DuckDB's C API in the same run, on the realistic database (20
// watched indexes × 30 years of closes, bond yields) with 15 years of daily valuation figures
// of each watched index: PE and PB from three sources on several bases.
//
//   build/bin/valuation_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Targets: each operation under 30 ms and at most 3× its raw statements.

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

constexpr int VALUATION_YEARS = 15;

const std::vector<std::string>& watched() {
  static const std::vector<std::string> codes = bench::followed_index_codes(20);
  return codes;
}

// Every watched index: CSI's rolling PE, its two indicator bases and dividend yields, CNI's PE
// and PB, legulegu's weighted PE and PB on every weekday of the last VALUATION_YEARS years; the
// watch list ticks PE and PB.
void add_valuations(const std::filesystem::path& path) {
  Repository repo(path);
  repo.connect();
  Date today = cst_today(system_clock());
  struct Series {
    const char *source, *metric, *basis;
    double base;
  };
  const Series all[] = {{"中证指数", "PE", "滚动", 12},       {"中证指数", "PE", "总股本", 12.5},
                        {"中证指数", "PE", "计算用股本", 13}, {"中证指数", "股息率", "总股本", 2.5},
                        {"国证指数", "PE", "滚动", 12.2},     {"国证指数", "PB", "静态", 1.4},
                        {"乐咕乐股", "PE", "滚动", 12.1},     {"乐咕乐股", "PB", "静态", 1.5}};
  for (size_t k = 0; k < watched().size(); ++k) {
    Frame f(IndexValuation::table().column_names());
    for (int d = VALUATION_YEARS * 365; d >= 0; --d) {
      Date day{today.days - d};
      if ((day.days + 3) % 7 >= 5) continue;
      for (const auto& s : all) {
        double v = s.base * (1 + 0.3 * std::sin(d / 150.0 + static_cast<double>(k)));
        f.add_row({day, watched()[k], std::string(s.source), std::string(s.metric),
                   std::string(s.basis), v});
      }
    }
    repo.save_index_valuation(f);
    auto item = repo.find_first<WatchList>({eq("代码", watched()[k])});
    if (!item) throw std::runtime_error("not watched: " + watched()[k]);
    item->valuation_metrics = TextList{"PE", "PB"};
    repo.save_entity(*item);
  }
}

const std::filesystem::path& data_file() {
  static test::TempDir dir;
  static const std::filesystem::path file = [] {
    std::filesystem::path path = dir / "data.db";
    bench::write_realistic_database(path);
    add_valuations(path);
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
BENCHMARK(BM_RawIndexValuation_10y)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWatchValuation_20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWatchValuation_20)->Unit(benchmark::kMillisecond);

}  // namespace
