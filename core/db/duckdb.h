#pragma once

// The program's only door to DuckDB: thin owners of the C API's handles. This header does not
// include DuckDB's own; no other file of the program does either.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/frame.h"

namespace tavrix::db {

//! The column types the program stores, and how a Frame cell is converted into each.
enum class SqlType {
  Varchar,      //!< VARCHAR(n), TEXT
  Integer,      //!< INTEGER (whole numbers travel as BIGINT and DuckDB narrows them)
  Double,       //!< DOUBLE
  Date,         //!< DATE
  Timestamp,    //!< TIMESTAMP without zone
  Boolean,      //!< BOOLEAN
  VarcharList,  //!< VARCHAR[]
};

//! DuckDB's name of the type as used in DDL ("DOUBLE", "VARCHAR[]", …; Integer is "BIGINT").
std::string_view sql_name(SqlType type);

//! Whether `cell` converts to `type` without asking DuckDB: null and NaN (as NULL), a value of
//! the type itself, a whole number for DOUBLE, a whole-valued real number for INTEGER, a
//! timestamp for DATE (its date), a date for TIMESTAMP (its midnight), and for DATE and
//! TIMESTAMP a text YYYY-MM-DD, also with a time of day and an offset after it (the date and
//! time as written). Text is accepted as is for VARCHAR only.
bool converts(const Value& cell, SqlType type);

//! The cell as stored in a column of `type`: Null, or the variant alternative of the type
//! (std::string, int64_t, double, Date, Timestamp without zone, bool, TextList).
//! Timestamps keep their wall-clock time; their offset is dropped.
//! REQUIRES: converts(cell, type).
Value coerce(const Value& cell, SqlType type);

//! Text that DuckDB casts back to the cell's value (dates YYYY-MM-DD, booleans true/false, lists
//! as [a, b]). Used for cells that only DuckDB may convert, so that it reports what fails.
std::string cast_text(const Value& cell);

//! Named values bound to `$name` placeholders, in order. A name the statement does not hold
//! is ignored; a placeholder without a value makes DuckDB fail.
using Params = std::vector<std::pair<std::string, Value>>;

//! One open database file. A second open of the same file inside one process would succeed
//! silently and corrupt it, so the process shares one instance per file through open_shared.
//! Extension auto-install and auto-load are off: DuckDB never reaches the network.
//! Thread-safe: connections to it may live on any thread.
class Database {
 public:
  //! The process's open instance of the file, opened (and the file created) when no instance
  //! is alive. Throws DatabaseError with DuckDB's message, e.g. when another process holds
  //! the file. The file is closed when the last reference (database or connection) goes.
  static std::shared_ptr<Database> open_shared(const std::filesystem::path& path);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit Database(std::filesystem::path path);
  friend class Connection;
  struct Impl;
  std::filesystem::path path_;
  std::unique_ptr<Impl> impl_;
};

class QueryResult;
class PreparedStatement;

//! One connection, used by one thread at a time. Keeps its database open while it lives.
//! Every failing call throws DatabaseError with DuckDB's own message.
class Connection {
 public:
  explicit Connection(std::shared_ptr<Database> database);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  //! Runs one or more statements and discards their results.
  void execute(std::string_view sql);
  QueryResult query(std::string_view sql);
  PreparedStatement prepare(std::string_view sql);

  //! Prepares `sql`, binds `params` by name, runs it and reads the whole result.
  Frame read(std::string_view sql, const Params& params = {});

 private:
  friend class Appender;
  friend class PreparedStatement;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

//! A statement with `$name` (or `?`, `$1`) placeholders, bound with values and run.
class PreparedStatement {
 public:
  ~PreparedStatement();
  PreparedStatement(PreparedStatement&&) noexcept;
  PreparedStatement& operator=(PreparedStatement&&) noexcept;

  size_t parameter_count() const;
  //! Binds by 1-based position.
  void bind(size_t index, const Value& value);
  //! Binds `$name`. Returns false when the statement has no such placeholder.
  bool bind(std::string_view name, const Value& value);
  void bind(const Params& params);
  QueryResult execute();

 private:
  friend class Connection;
  struct Impl;
  explicit PreparedStatement(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

//! The result of one statement, read chunk by chunk.
//! Cells become Values: DATE a Date, TIMESTAMP a Timestamp without zone (TIMESTAMPTZ: UTC with
//! offset 0), whole numbers (HUGEINT too, when it fits) int64_t, DOUBLE/FLOAT/DECIMAL double,
//! VARCHAR text, BOOLEAN bool, VARCHAR[] a TextList, NULL Null. Other types throw DatabaseError.
class QueryResult {
 public:
  ~QueryResult();
  QueryResult(QueryResult&&) noexcept;
  QueryResult& operator=(QueryResult&&) noexcept;

  const std::vector<std::string>& column_names() const;
  //! Rows inserted, updated or deleted by the statement.
  size_t rows_changed();
  //! Reads the remaining rows into columns.
  std::vector<Column> fetch_columns();
  //! Reads the remaining rows into a frame named by the result's columns.
  Frame fetch_frame();
  //! Reads the remaining rows, row by row.
  std::vector<std::vector<Value>> fetch_rows();

 private:
  friend class Connection;
  friend class PreparedStatement;
  struct Impl;
  explicit QueryResult(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

//! Appends columns to a table of the connection in bulk through data chunks.
class Appender {
 public:
  //! A table of the connection's search path (temporary tables included).
  Appender(Connection& connection, const std::string& table);
  ~Appender();
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  //! Appends the cells columns[c][row] for each row of `rows`, in that order, column c as
  //! types[c]. A cell must convert to its type (converts()), except for Varchar, where cells
  //! that are not text are written as cast_text().
  void append(const std::vector<const Column*>& columns, const std::vector<SqlType>& types,
              const std::vector<uint32_t>& rows);
  //! Flushes what is left; errors (a constraint of the table) throw here.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

//! Begins a transaction; rolls it back on destruction unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

//! The identifier in double quotes, inner quotes doubled.
std::string quote_identifier(std::string_view name);

}  // namespace tavrix::db
