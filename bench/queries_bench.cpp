// The bridge's index queries and the look-through, through the dispatcher to the JSON text the
// page receives, against the same reads written directly on DuckDB's C API, in the same run.
//
//   build/bin/queries_bench --benchmark_min_time=2
//
// Compare BM_GetIndexTrade with BM_RawIndexTrade (one index, 30 years, every column; target
// ≤ 3× and under 10 ms), BM_GetIndexesTrade with BM_RawIndexesTrade (10 indexes, one column;
// target ≤ 5×); BM_HoldingIndustryStatistics (20 holdings on 300-constituent indexes stored for
// 12 dates, 5,000 stocks with industries) should stay under 50 ms.

#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <iostream>
#include <stdexcept>
#include <streambuf>

#include "api/api.h"
#include "bench_bridge.h"
#include "channel/local_channel.h"
#include "controller/controller.h"
#include "repository/repository.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using namespace tavrix;

// Price rows exist for the first kIndexes codes, while weight sheets and holdings use the first
// kHoldings codes. Codes 10 to 19 therefore have constituents but no prices.
constexpr int kIndexes = 10;
constexpr int kDays = 7'500;  // about 30 years of trading days
constexpr int kHoldings = 20;
constexpr int kConstituents = 300;
constexpr int kConstituentDates = 12;
constexpr int kStocks = 5'000;

std::string index_code(int i) {
  return "H3" + std::to_string(1000 + i);
}
std::string stock_code(int i) {
  return std::to_string(600000 + i);
}

//! One database file for every benchmark, written once and checkpointed (closed).
const std::filesystem::path& data_file() {
  // Both statics are set up on the first call and last until the program exits. The directory is
  // declared first because the file lies in it.
  static test::TempDir dir;
  static const std::filesystem::path file = [] {
    std::filesystem::path path = dir / "data.db";
    Repository repo(path);
    repo.connect();
    repo.create_tables();
    for (int k = 0; k < kIndexes; ++k) {
      Frame f(IndexTrade::table().column_names());
      f.reserve(kDays);
      for (int d = 0; d < kDays; ++d) {
        // Prices cycle through 1000 to 1976: index 3 begins at 1003, reaches 1976 on day 139 and
        // drops back to 1006 on day 140.
        double p = 1000.0 + (d * 7 + k) % 977;
        // One day in fifty has no volume, 150 per index, so both sides of the comparison have
        // nulls to handle.
        Value volume = d % 50 == 0 ? Value(Null{}) : Value(1.0e8 + d);
        // Day 8000 after 1970-01-01 falls in November 1991, so a range starting at 19900101 takes
        // in all 7,500 rows. The days run on without weekend gaps.
        f.add_row({Date{8000 + d}, index_code(k), "指数" + std::to_string(k), p, p + 1.5, p + 3.0,
                   p - 2.0, 0.12, volume, 2.5e9 + d});
      }
      repo.save_table<IndexTrade>(f);
    }
    Frame constituents(IndexConstituent::table().column_names());
    for (int h = 0; h < kHoldings; ++h) {
      for (int m = 0; m < kConstituentDates; ++m) {
        for (int c = 0; c < kConstituents; ++c) {
          // Within one sheet the largest offset is 299 * 17 = 5083, below the modulus of 5200, so
          // no stock appears twice. Results from 5000 up are the ones without an industry: h = 0,
          // m = 0, c = 295 gives 5015.
          int stock = (h * 211 + c * 17 + m) % (kStocks + 200);  // some stocks have no industry
          // Ten neighbouring weights run from 0.1 to 0.55 and add up to 3.25, so a sheet of 300
          // totals 97.5.
          constituents.add_row({Date{19000 + 30 * m}, index_code(h), "指数" + std::to_string(h),
                                stock_code(stock), "股票" + std::to_string(stock),
                                0.1 + (c % 10) * 0.05});
        }
      }
    }
    repo.save_table<IndexConstituent>(constituents);
    Frame industries(IndustryConstituent::table().column_names());
    for (int s = 0; s < kStocks; ++s) {
      // The three levels are taken from the stock number independently and do not nest: stocks 0
      // and 120 share 二级0 but belong to 行业0 and 行业27.
      industries.add_row({stock_code(s) + ".SH", stock_code(s), "股票" + std::to_string(s),
                          "行业" + std::to_string(s % 31), "二级" + std::to_string(s % 120),
                          "三级" + std::to_string(s % 250), "2021-07-30"});
    }
    repo.save_table<IndustryConstituent>(industries);
    for (int h = 0; h < kHoldings; ++h) {
      HoldingList holding;
      holding.name = "持仓" + std::to_string(h);
      holding.asset_class = "场内交易基金";
      holding.index_code = index_code(h);
      holding.market_value = 10000.0 + h;
      repo.save_entity(holding);
    }
    repo.close();
    return path;
  }();
  return file;
}

//! A bridge object on the benchmark file.
struct Bridge : bench::BenchBridge {
  // The first Bridge or RawDb built in the process fills the file through data_file(). That
  // happens ahead of the timed loop, so the cost stays out of the figures.
  Bridge() : BenchBridge(data_file()) {}
};

void call(benchmark::State& state, Bridge& bridge, const char* name, const Json& args) {
  std::string text = bridge.api.call(name, args);
  // Checking the tail of the text avoids a JSON parse inside the timed loop. Any other ending
  // marks the run as failed, with the reply itself as the message.
  if (!text.ends_with(",\"status\":\"ok\"}")) state.SkipWithError(text.c_str());
  benchmark::DoNotOptimize(text);
}

//--- raw C API ------------------------------------------------------------------------------------

struct RawDb {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  RawDb() {
    if (duckdb_open(data_file().c_str(), &db) == DuckDBError) throw std::runtime_error("open");
    if (duckdb_connect(db, &con) == DuckDBError) throw std::runtime_error("connect");
  }
  ~RawDb() {
    // The connection depends on the database, so it is released first.
    duckdb_disconnect(&con);
    duckdb_close(&db);
  }
};

//! The rows of one query as code written straight on the C API would hold them.
struct RawRows {
  std::vector<int32_t> date;
  std::vector<std::string> code, name;
  std::vector<double> numbers;  // row-major, with NaN for null
};

//! Runs a prepared SELECT of 日期, [指数代码, 指数名称,] and real-number columns for one code.
RawRows raw_query(duckdb_connection con, const char* sql, const std::string& code, bool texts) {
  // The statement is prepared and destroyed within the call, so the measured time includes parsing
  // and planning as well as reading.
  duckdb_prepared_statement st;
  if (duckdb_prepare(con, sql, &st) == DuckDBError) throw std::runtime_error(sql);
  duckdb_bind_varchar_length(st, 1, code.data(), code.size());
  // Day 0 is 1970-01-01, earlier than the first stored day: the date filter is evaluated but drops
  // no row.
  duckdb_bind_date(st, 2, duckdb_date{0});
  duckdb_result r;
  if (duckdb_execute_prepared(st, &r) == DuckDBError) throw std::runtime_error(sql);
  RawRows out;
  idx_t columns = duckdb_column_count(&r);
  idx_t first_number = texts ? 3 : 1;
  // A null chunk ends the result. The vectors belong to their chunk, so everything needed is
  // copied into `out` before the chunk is destroyed.
  while (duckdb_data_chunk chunk = duckdb_fetch_chunk(r)) {
    idx_t n = duckdb_data_chunk_get_size(chunk);
    auto* dates =
        static_cast<duckdb_date*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)));
    for (idx_t i = 0; i < n; ++i) out.date.push_back(dates[i].days);
    if (texts) {
      for (idx_t c = 1; c <= 2; ++c) {
        auto* s = static_cast<duckdb_string_t*>(
            duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, c)));
        auto& to = c == 1 ? out.code : out.name;
        for (idx_t i = 0; i < n; ++i) {
          // DuckDB stores short strings inside the duckdb_string_t itself, so the data pointer may
          // point into s[i]. Passing the element's address, not that of a copy, keeps it valid.
          to.emplace_back(duckdb_string_t_data(&s[i]), duckdb_string_t_length(s[i]));
        }
      }
    }
    for (idx_t i = 0; i < n; ++i) {
      for (idx_t c = first_number; c < columns; ++c) {
        duckdb_vector v = duckdb_data_chunk_get_vector(chunk, c);
        uint64_t* valid = duckdb_vector_get_validity(v);
        double x = static_cast<double*>(duckdb_vector_get_data(v))[i];
        // DuckDB may give no validity mask when a vector has no nulls, hence the test for a null
        // pointer first. The slot of a null cell is read above, but its content is discarded for
        // NaN.
        out.numbers.push_back(!valid || duckdb_validity_row_is_valid(valid, i) ? x : NAN);
      }
    }
    duckdb_destroy_data_chunk(&chunk);
  }
  duckdb_destroy_result(&r);
  duckdb_destroy_prepare(&st);
  return out;
}

//--- one index ------------------------------------------------------------------------------------

void BM_GetIndexTrade(benchmark::State& state) {
  Bridge bridge;
  for (auto _ : state) call(state, bridge, "get_index_trade", {index_code(3), "19900101"});
  state.SetItemsProcessed(state.iterations() * kDays);
}
// Wall-clock time is used because DuckDB can spread a query over worker threads, whose work the
// main thread's CPU time would miss.
BENCHMARK(BM_GetIndexTrade)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawIndexTrade(benchmark::State& state) {
  RawDb raw;
  for (auto _ : state) {
    RawRows rows = raw_query(raw.con,
                             "SELECT * FROM index_trade WHERE 指数代码 = $1 AND 日期 >= $2 "
                             "ORDER BY 日期 ASC",
                             index_code(3), true);
    // A short result would look fast, so the count is checked before the timing is allowed to
    // stand.
    if (rows.date.size() != kDays) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kDays);
}
BENCHMARK(BM_RawIndexTrade)->Unit(benchmark::kMillisecond)->UseRealTime();

//--- ten indexes ----------------------------------------------------------------------------------

void BM_GetIndexesTrade(benchmark::State& state) {
  Bridge bridge;
  Json codes = Json::array();
  for (int k = 0; k < kIndexes; ++k) codes.push_back(index_code(k));
  for (auto _ : state) call(state, bridge, "get_indexes_trade", {codes, "收盘价", "19900101"});
  state.SetItemsProcessed(state.iterations() * kDays * kIndexes);
}
BENCHMARK(BM_GetIndexesTrade)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawIndexesTrade(benchmark::State& state) {
  RawDb raw;
  for (auto _ : state) {
    // The raw side runs one statement per index, ten prepares and ten reads for the 75,000 rows
    // counted below.
    for (int k = 0; k < kIndexes; ++k) {
      RawRows rows = raw_query(raw.con,
                               "SELECT 日期, 收盘价 FROM index_trade WHERE 指数代码 = $1 AND "
                               "日期 >= $2 ORDER BY 日期 ASC",
                               index_code(k), false);
      if (rows.date.size() != kDays) state.SkipWithError("wrong row count");
      benchmark::DoNotOptimize(rows);
    }
  }
  state.SetItemsProcessed(state.iterations() * kDays * kIndexes);
}
BENCHMARK(BM_RawIndexesTrade)->Unit(benchmark::kMillisecond)->UseRealTime();

//--- look-through ---------------------------------------------------------------------------------

void BM_HoldingIndustryStatistics(benchmark::State& state) {
  Bridge bridge;
  for (auto _ : state) call(state, bridge, "get_holding_industry_statistics", Json::array());
  // Items count one sheet per holding, 20 * 300 = 6,000, although twelve dates are stored for each
  // index.
  state.SetItemsProcessed(state.iterations() * kHoldings * kConstituents);
}
BENCHMARK(BM_HoldingIndustryStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
