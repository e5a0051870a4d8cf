#pragma once

// What a benchmark that weighs an operation against its statements run raw needs on both sides:
// the operation called through the dispatcher to its JSON text, and a connection of DuckDB's C
// API on the same file.

#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/api.h"
#include "time/date.h"

namespace tavrix::bench {

//! Calls operation `name` every iteration as the page does; an error envelope fails the
//! benchmark. The reply's size goes to the counter reply_bytes.
inline void dispatch_each_iteration(benchmark::State& state, Api& api, const char* name,
                                    const Json& args) {
  size_t bytes = 0;
  for (auto _ : state) {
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

//! Runs one statement with text parameters and dates bound by name, reading every chunk.
inline size_t run_raw(duckdb_connection con, const std::string& sql,
                      const std::vector<std::pair<std::string, std::string>>& texts,
                      const std::vector<std::pair<std::string, Date>>& dates = {}) {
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
  for (const auto& [name, text] : texts) bind(name, duckdb_create_varchar(text.c_str()));
  for (const auto& [name, d] : dates) bind(name, duckdb_create_date(duckdb_date{d.days}));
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
