#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/duckdb.h"
#include "model/model.h"
#include "util/frame.h"

namespace tavrix {

//! Named values for `$name` placeholders of read_table conditions and read_sql_query.
using Params = db::Params;

//! How a condition compares its column with its value.
enum class Op { Eq, Ne, Lt, Le, Gt, Ge, Like, RegexFullMatch };

//! A predicate on one column of a record operation's table. The value is always bound, cast
//! to the column's type by DuckDB (so a text "7" matches an INTEGER 7, and a text that is no
//! number fails with DuckDB's conversion error). Eq/Ne with Null test IS [NOT] NULL.
struct Condition {
  std::string column;
  Op op;
  Value value;
};
using Conditions = std::vector<Condition>;

Condition eq(std::string column, Value value);
Condition ne(std::string column, Value value);
Condition lt(std::string column, Value value);
Condition le(std::string column, Value value);
Condition gt(std::string column, Value value);
Condition ge(std::string column, Value value);
//! LIKE: % and _ are wildcards; case-sensitive.
Condition like(std::string column, Value pattern);
//! The whole text matches the regular expression (RE2 syntax).
Condition regex_full_match(std::string column, Value pattern);

//! All persistent state: one DuckDB file, shared by every thread of the process.
//!
//! Every operation opens its own connection (and transaction) on the shared database, finishes,
//! commits or rolls back, and releases the connection before it returns; the repository holds
//! no connection, transaction or record between calls. Operations may run on any number of
//! threads at once: DuckDB's transactions keep them apart, and a write that conflicts with a
//! concurrent write fails with DuckDB's error.
//!
//! Errors: DuckDB's own errors surface as DatabaseError with its message and roll the
//! operation back; a bad argument of ours (an unknown column) is a ValueError.
class Repository {
 public:
  //! Not connected: every operation fails until connect().
  explicit Repository(std::filesystem::path dbfile);
  ~Repository();
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  const std::filesystem::path& path() const { return path_; }

  //--- lifecycle ---

  //! Makes the repository usable on its file. Called again, it releases the database it held;
  //! the next operation opens the file afresh. The file is opened (created when missing) by the
  //! first operation, which fails with DuckDB's message when another process holds it.
  void connect();
  //! Creates every sequence and then every table that is missing, with its column comments.
  //! An existing table is left as it is.
  void create_tables();
  //! Releases the file: it closes at once, or when an operation still running on another thread
  //! finishes. The next operation opens it again.
  void close();

  //--- bulk operations ---

  //! Stores the frame's rows into the table in one transaction: "INSERT INTO {table} SELECT *
  //! FROM df ON CONFLICT DO NOTHING" with the frame as df. Columns are matched by position and
  //! must be as many as the table's. Cells are converted to the column types (whole number to
  //! DOUBLE, timestamp to DATE, YYYY-MM-DD text, with or without a time and offset, to DATE);
  //! NaN is null. A row whose key is stored already, or appeared earlier in the frame, is
  //! skipped. `force` first deletes every row of the table. On any failure nothing changes.
  void save_table(const TableDef& table, const Frame& frame, bool force = false);
  template <class M>
  void save_table(const Frame& frame, bool force = false) {
    save_table(M::table(), frame, force);
  }

  //! "SELECT {fields} FROM {table} {condition}". `fields` is "*" or a comma-separated list of
  //! the table's column names (anything else throws ValueError); `condition` is the caller's own
  //! fixed text (WHERE and/or ORDER BY) with `$name` placeholders bound from `params`.
  Frame read_table(const TableDef& table, std::string_view fields = "*",
                   std::string_view condition = "", const Params& params = {});
  template <class M>
  Frame read_table(std::string_view fields = "*", std::string_view condition = "",
                   const Params& params = {}) {
    return read_table(M::table(), fields, condition, params);
  }
  //! A complete SELECT composed by the caller, with `$name` placeholders bound from `params`.
  Frame read_sql_query(std::string_view statement, const Params& params = {});

  //--- record operations ---

  //! Rows matching every condition (all rows without one), in storage order.
  template <class M>
  std::vector<M> find(const Conditions& conditions = {}) {
    return to_records<M>(find_rows(M::table(), conditions, Pick::All));
  }
  template <class M>
  std::optional<M> find_first(const Conditions& conditions = {}) {
    return first<M>(find_rows(M::table(), conditions, Pick::First));
  }
  //! The matching row with the greatest 日期. Throws ValueError for a table without 日期.
  template <class M>
  std::optional<M> find_latest(const Conditions& conditions = {}) {
    return first<M>(find_rows(M::table(), conditions, Pick::Latest));
  }
  //! The row whose (single-column) primary key equals `id`; a decimal text works for an ID.
  template <class M>
  std::optional<M> find_by_id(const Value& id) {
    return first<M>(find_rows(M::table(), {key_condition(M::table(), id)}, Pick::First));
  }
  //! Inserts the record, or updates the row with its primary key, and returns the row as
  //! stored. Insert: a null ID takes the next value of the table's sequence, null columns with
  //! an insert default get it. Update: only changed columns are written, and an on-update
  //! column the record leaves unchanged becomes China time now; when nothing differs nothing is
  //! written. A null in a NOT NULL column fails with DuckDB's constraint error.
  template <class M>
  M save_entity(const M& entity) {
    return M::from_values(save_row(M::table(), entity.values()));
  }
  //! Deletes the row with the record's primary key. Throws ValueError when there is none.
  template <class M>
  void delete_entity(const M& entity) {
    delete_row(M::table(), entity.values());
  }
  //! Deletes the row whose primary key is `id`, if there is one.
  template <class M>
  void delete_by_id(const Value& id) {
    delete_rows(M::table(), {key_condition(M::table(), id)});
  }
  //! Deletes every row matching the conditions; every row without one. (`delete` itself is a
  //! C++ keyword.)
  template <class M>
  void delete_where(const Conditions& conditions = {}) {
    delete_rows(M::table(), conditions);
  }

  //--- app state ---

  //! The value stored under the key; nullopt when the key was never written (or holds null).
  std::optional<std::string> get_app_state(std::string_view key);
  //! Inserts the key or replaces its value.
  void set_app_state(std::string_view key, const std::optional<std::string>& value);

  //--- the record operations on plain rows (cells in column order) ---

  enum class Pick { All, First, Latest };
  std::vector<std::vector<Value>> find_rows(const TableDef& table, const Conditions& conditions,
                                            Pick pick);
  std::vector<Value> save_row(const TableDef& table, const std::vector<Value>& row);
  void delete_row(const TableDef& table, const std::vector<Value>& row);
  void delete_rows(const TableDef& table, const Conditions& conditions);
  //! Equality on the single-column primary key. Throws ValueError for a composite key.
  static Condition key_condition(const TableDef& table, const Value& id);

 private:
  //! A connection on the open database, opening the file when needed.
  db::Connection connection();

  template <class M>
  static std::vector<M> to_records(const std::vector<std::vector<Value>>& rows) {
    std::vector<M> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(M::from_values(row));
    return out;
  }
  template <class M>
  static std::optional<M> first(const std::vector<std::vector<Value>>& rows) {
    if (rows.empty()) return std::nullopt;
    return M::from_values(rows.front());
  }

  std::filesystem::path path_;
  std::mutex mutex_;  // guards connected_ and database_ only
  bool connected_ = false;
  std::shared_ptr<db::Database> database_;
};

//! The process's repository, on config().dbpath(). Not connected until connect().
Repository& repository();

}  // namespace tavrix
