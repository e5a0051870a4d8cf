// The repository's bulk save and read against the same work written directly on DuckDB's C API
// (the only place besides core/db that includes duckdb.h), in the same run.
//
//   build/bin/repository_bench --benchmark_min_time=2
//
// Compare BM_SaveTable with BM_RawSave (same 100,000 rows into an empty table; target ≤ 1.5×)
// and BM_PerRowInsert (items per second; target ≥ 10× slower), BM_ReadTable with BM_RawRead
// (8,000 rows; target ≤ 2×).

#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <stdexcept>

#include "repository/repository.h"
#include "support/temp_dir.h"

namespace {

using namespace tavrix;

// Both counts are multiples of 25, so trade_frame ends on a whole day: 100,000 rows make 4,000
// days and 8,000 rows make 320.
constexpr int kSaveRows = 100'000;
constexpr int kReadRows = 8'000;

//! index_trade rows as a channel delivers them: 25 indexes × 4,000 days.
Frame trade_frame(int rows) {
  // Cells are matched to columns by position, so add_row below has to follow the table's column
  // order; raw_rows and the raw INSERTs rely on the same order.
  Frame f(IndexTrade::table().column_names());
  f.reserve(rows);
  for (int i = 0; i < rows; ++i) {
    // Row 26 gets day 8001, code 00031 and p = 1026. The pair of i / 25 and i % 25 differs for
    // every i, so no two rows share both date and code, and ON CONFLICT DO NOTHING has no
    // duplicate to drop within one frame.
    double p = 1000.0 + i % 977;
    f.add_row({Date{8000 + i / 25}, "0003" + std::to_string(i % 25),
               "指数" + std::to_string(i % 25), p, p + 1.5, p + 3.0, p - 2.0, 0.12, 1.0e8 + i,
               2.5e9 + i});
  }
  return f;
}

const Frame& save_frame() {
  // Built once, on the first call, and shared by BM_SaveTable and BM_RawSave. Both call it before
  // their loops, which keeps the building out of the measured time.
  static const Frame f = trade_frame(kSaveRows);
  return f;
}

//--- raw C API ------------------------------------------------------------------------------------

void check(duckdb_state state, duckdb_result* result = nullptr) {
  if (state == DuckDBError) {
    // The text is copied into a string first because duckdb_result_error points into the result,
    // which the next line frees.
    std::string message = result ? duckdb_result_error(result) : "DuckDB call failed";
    if (result) duckdb_destroy_result(result);
    throw std::runtime_error(message);
  }
  // A result passed in is freed on success too, so a caller that still needs its rows must leave
  // the pointer out, as BM_RawRead does.
  if (result) duckdb_destroy_result(result);
}

void run(duckdb_connection con, const std::string& sql) {
  duckdb_result r;
  check(duckdb_query(con, sql.c_str(), &r), &r);
}

//! The same rows as plain arrays, as code written straight on the C API would hold them.
struct RawRows {
  // The vectors run in parallel: index i in each of them belongs to the same row.
  std::vector<int32_t> date;
  std::vector<std::string> code, name;
  std::vector<std::array<double, 7>> numbers;
};

RawRows raw_rows(const Frame& f) {
  RawRows out;
  for (size_t r = 0; r < f.row_count(); ++r) {
    out.date.push_back(std::get<Date>(f.at(r, 0)).days);
    out.code.push_back(std::get<std::string>(f.at(r, 1)));
    out.name.push_back(std::get<std::string>(f.at(r, 2)));
    std::array<double, 7> n{};
    // Cells 3 to 9 must hold doubles; std::get throws on an integer or an empty cell.
    for (int c = 0; c < 7; ++c) n[c] = std::get<double>(f.at(r, 3 + c));
    out.numbers.push_back(n);
  }
  return out;
}

struct RawDb {
  test::TempDir dir;
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  explicit RawDb(const std::filesystem::path& file = {}) {
    // Without a file the database is created in this object's own temporary directory. With one,
    // that directory stays unused and the caller's file must outlive this object.
    check(duckdb_open((file.empty() ? dir / "raw.db" : file).c_str(), &db));
    check(duckdb_connect(db, &con));
  }
  ~RawDb() {
    // The connection goes before its database, and both before the member dir is destroyed.
    duckdb_disconnect(&con);
    duckdb_close(&db);
  }
  void reset_table() {
    run(con, "DROP TABLE IF EXISTS index_trade");
    // Taking the statement from IndexTrade gives the raw runs the same column types and
    // constraints to maintain as the repository's table.
    run(con, IndexTrade::table().create_sql());
  }
};

//--- bulk save ------------------------------------------------------------------------------------

void BM_SaveTable(benchmark::State& state) {
  test::TempDir dir;
  Repository repo(dir / "data.db");
  repo.connect();
  repo.create_tables();
  const Frame& frame = save_frame();
  for (auto _ : state) {
    state.PauseTiming();
    // Every timed save must meet an empty table; otherwise, from the second iteration on, all rows
    // would collide with those already stored.
    repo.read_sql_query("DROP TABLE index_trade");
    repo.create_tables();
    state.ResumeTiming();
    repo.save_table<IndexTrade>(frame);
  }
  state.SetItemsProcessed(state.iterations() * kSaveRows);
}
// Wall-clock time is used because DuckDB may work on threads of its own, which the benchmark
// thread's CPU time would miss.
BENCHMARK(BM_SaveTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawSave(benchmark::State& state) {
  RawDb raw;
  RawRows rows = raw_rows(save_frame());
  for (auto _ : state) {
    state.PauseTiming();
    raw.reset_table();
    state.ResumeTiming();
    run(raw.con, "BEGIN TRANSACTION");
    // The appender cannot skip conflicting rows, so they are staged in a temporary table and moved
    // by one INSERT … SELECT. That SELECT * matches by position, so only the order of these
    // columns matters, not their short names.
    run(raw.con,
        "CREATE TEMP TABLE df (d DATE, code VARCHAR, name VARCHAR, o DOUBLE, c DOUBLE, h DOUBLE, "
        "l DOUBLE, r DOUBLE, v DOUBLE, a DOUBLE)");
    duckdb_appender app;
    check(duckdb_appender_create(raw.con, nullptr, "df", &app));
    for (size_t i = 0; i < rows.date.size(); ++i) {
      duckdb_appender_begin_row(app);
      duckdb_append_date(app, duckdb_date{rows.date[i]});
      duckdb_append_varchar_length(app, rows.code[i].data(), rows.code[i].size());
      duckdb_append_varchar_length(app, rows.name[i].data(), rows.name[i].size());
      for (double n : rows.numbers[i]) duckdb_append_double(app, n);
      duckdb_appender_end_row(app);
    }
    // Closing flushes the rows still buffered, so it has to come before the INSERT reads df.
    // Destroying the appender afterwards frees its memory.
    check(duckdb_appender_close(app));
    duckdb_appender_destroy(&app);
    run(raw.con, "INSERT INTO index_trade SELECT * FROM df ON CONFLICT DO NOTHING");
    // The connection lives through all iterations, so a df left behind would make the next CREATE
    // TEMP TABLE fail.
    run(raw.con, "DROP TABLE df");
    run(raw.con, "COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * kSaveRows);
}
BENCHMARK(BM_RawSave)->Unit(benchmark::kMillisecond)->UseRealTime();

//! One prepared INSERT per row, in one transaction: what the bulk save must beat by 10×.
//! Fewer rows, since it is slow; compare items per second.
void BM_PerRowInsert(benchmark::State& state) {
  constexpr int kRows = 2'000;
  RawDb raw;
  RawRows rows = raw_rows(trade_frame(kRows));
  for (auto _ : state) {
    state.PauseTiming();
    raw.reset_table();
    state.ResumeTiming();
    run(raw.con, "BEGIN TRANSACTION");
    duckdb_prepared_statement st;
    // Prepared once per iteration, inside the timed part, then executed 2,000 times; parsing and
    // planning are therefore not repeated in full for each row.
    check(duckdb_prepare(raw.con,
                         "INSERT INTO index_trade VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                         "ON CONFLICT DO NOTHING",
                         &st));
    for (int i = 0; i < kRows; ++i) {
      duckdb_bind_date(st, 1, duckdb_date{rows.date[i]});
      duckdb_bind_varchar_length(st, 2, rows.code[i].data(), rows.code[i].size());
      duckdb_bind_varchar_length(st, 3, rows.name[i].data(), rows.name[i].size());
      // Parameters count from 1: date, code and name take 1 to 3, and the seven numbers take 4 to
      // 10.
      for (int c = 0; c < 7; ++c) duckdb_bind_double(st, 4 + c, rows.numbers[i][c]);
      duckdb_result r;
      check(duckdb_execute_prepared(st, &r), &r);
    }
    duckdb_destroy_prepare(&st);
    run(raw.con, "COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PerRowInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

//--- read -----------------------------------------------------------------------------------------

void BM_ReadTable(benchmark::State& state) {
  test::TempDir dir;
  Repository repo(dir / "data.db");
  repo.connect();
  repo.create_tables();
  repo.save_table<IndexTrade>(trade_frame(kReadRows));
  repo.close();  // stored as the raw read finds it: checkpointed into the file
  for (auto _ : state) {
    Frame f = repo.read_table<IndexTrade>();
    benchmark::DoNotOptimize(f);
    // A read that returns too few or too many rows is reported as an error instead of as a time.
    if (f.row_count() != kReadRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kReadRows);
}
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMicrosecond)->UseRealTime();

//! The same query, fetched chunk by chunk into plain arrays.
void BM_RawRead(benchmark::State& state) {
  test::TempDir dir;
  {
    // The inner scope ends the Repository before RawDb opens the same file, so that two database
    // instances never hold it at once; dir stays outside so that the file survives.
    Repository repo(dir / "data.db");
    repo.connect();
    repo.create_tables();
    repo.save_table<IndexTrade>(trade_frame(kReadRows));
  }
  RawDb raw(dir / "data.db");
  for (auto _ : state) {
    RawRows out;
    duckdb_result r;
    // The result is not handed to check, which would free it before the chunks are fetched.
    check(duckdb_query(raw.con, "SELECT * FROM index_trade", &r));
    // A null chunk marks the end. DuckDB delivers at most 2,048 rows per chunk by default, so
    // 8,000 rows take at least four rounds.
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(r)) {
      idx_t n = duckdb_data_chunk_get_size(chunk);
      auto* dates =
          static_cast<duckdb_date*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)));
      auto* codes = static_cast<duckdb_string_t*>(
          duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 1)));
      auto* names = static_cast<duckdb_string_t*>(
          duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 2)));
      double* numbers[7];
      uint64_t* validity[7];
      for (int c = 0; c < 7; ++c) {
        duckdb_vector v = duckdb_data_chunk_get_vector(chunk, 3 + c);
        numbers[c] = static_cast<double*>(duckdb_vector_get_data(v));
        validity[c] = duckdb_vector_get_validity(v);
      }
      for (idx_t i = 0; i < n; ++i) {
        out.date.push_back(dates[i].days);
        // The address of the element itself is passed because DuckDB keeps strings of up to 12
        // bytes inside duckdb_string_t: a code such as 00030 has no separate buffer. The text is
        // copied, since it is gone once the chunk is destroyed.
        out.code.emplace_back(duckdb_string_t_data(&codes[i]), duckdb_string_t_length(codes[i]));
        out.name.emplace_back(duckdb_string_t_data(&names[i]), duckdb_string_t_length(names[i]));
        std::array<double, 7> row{};
        for (int c = 0; c < 7; ++c) {
          // A null mask means that the column has no NULL in this chunk, so it is tested before
          // the row's bit. A NULL becomes 0, as its slot in the data array holds no defined value.
          row[c] = !validity[c] || duckdb_validity_row_is_valid(validity[c], i) ? numbers[c][i] : 0;
        }
        out.numbers.push_back(row);
      }
      // This ends the life of dates, codes, names, numbers and validity, which all point into the
      // chunk.
      duckdb_destroy_data_chunk(&chunk);
    }
    duckdb_destroy_result(&r);
    benchmark::DoNotOptimize(out);
    if (out.date.size() != kReadRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kReadRows);
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
