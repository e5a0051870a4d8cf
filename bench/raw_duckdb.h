#pragma once

// What a benchmark that weighs an operation against its statements run raw needs on both sides:
// the operation called through the dispatcher to its JSON text, and a connection of DuckDB's C
// API on the same file.

#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "api/api.h"
#include "db/duckdb.h"
#include "time/date.h"

namespace tavrix::bench {

//! Calls operation `name` every iteration as the page does, after `before` (untimed) when
//! given; an error envelope fails the benchmark. The reply's size goes to the counter
//! reply_bytes.
inline void dispatch_each_iteration(benchmark::State& state, Api& api, const char* name,
                                    const Json& args,
                                    const std::function<void()>& before = nullptr) {
  size_t bytes = 0;
  for (auto _ : state) {
    if (before) {
      state.PauseTiming();
      before();
      state.ResumeTiming();
    }
    std::string text = api.call(name, args);
    if (!text.ends_with(",\"status\":\"ok\"}")) state.SkipWithError(text.c_str());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

//! A database and connection of the C API on `file`, closed with the object.
struct RawDuckDb {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  explicit RawDuckDb(const std::filesystem::path& file) {
    if (duckdb_open(file.c_str(), &db) == DuckDBError) throw std::runtime_error("open");
    if (duckdb_connect(db, &con) == DuckDBError) throw std::runtime_error("connect");
  }
  ~RawDuckDb() {
    duckdb_disconnect(&con);
    duckdb_close(&db);
  }
  RawDuckDb(const RawDuckDb&) = delete;
  RawDuckDb& operator=(const RawDuckDb&) = delete;
};

//! `v` as a value of the C API: text, whole number, number, truth or date (what the statements
//! here take); throws for another kind.
inline duckdb_value raw_value(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return duckdb_create_varchar(s->c_str());
  if (const auto* i = std::get_if<int64_t>(&v)) return duckdb_create_int64(*i);
  if (const auto* x = std::get_if<double>(&v)) return duckdb_create_double(*x);
  if (const auto* b = std::get_if<bool>(&v)) return duckdb_create_bool(*b);
  if (const auto* d = std::get_if<Date>(&v)) return duckdb_create_date(duckdb_date{d->days});
  if (std::holds_alternative<Null>(v)) return duckdb_create_null_value();
  throw std::runtime_error("no raw binding for this kind of value");
}

//! Runs one statement with `params` bound by name as the repository binds them (a name the
//! statement does not use is passed over) and reads every chunk of its answer: the cells stay in
//! DuckDB's vectors, as code written straight on the C API would read them. Gives the row count.
inline size_t run_raw(duckdb_connection con, const std::string& sql, const db::Params& params) {
  duckdb_prepared_statement st;
  if (duckdb_prepare(con, sql.c_str(), &st) == DuckDBError) {
    std::string error = duckdb_prepare_error(st);
    duckdb_destroy_prepare(&st);
    throw std::runtime_error(error);
  }
  for (const auto& [name, value] : params) {
    idx_t i;
    if (duckdb_bind_parameter_index(st, &i, name.c_str()) != DuckDBSuccess) continue;
    duckdb_value v = raw_value(value);
    duckdb_bind_value(st, i, v);
    duckdb_destroy_value(&v);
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

}  // namespace tavrix::bench
