#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/duckdb.h"
#include "util/clock.h"
#include "util/frame.h"

namespace tavrix {

//! What save_entity puts into a column that is null or unset when the row is inserted.
//! These are not DDL DEFAULT clauses: the database applies none of them by itself.
enum class InsertDefault {
  None,
  ChinaNow,   //!< China time now (cst_now() of the clock given)
  False,      //!< false
  ZeroReal,   //!< 0.0
  ZeroWhole,  //!< 0
};

//! The value an insert default stands for now. Null for InsertDefault::None.
Value insert_default_value(InsertDefault d, const Clock& clock);

//! One column of a table.
struct ColumnDef {
  std::string name;      //!< the column name: Chinese, or "ID"; the key of record dictionaries
  std::string field;     //!< the record's English field name
  std::string sql_type;  //!< as in the DDL: "VARCHAR(50)", "TEXT", "DOUBLE", "VARCHAR[]" …
  db::SqlType type;      //!< the type cells are converted to
  bool not_null = false;
  std::string comment;  //!< stored with COMMENT ON COLUMN
  InsertDefault insert_default = InsertDefault::None;
  bool update_now = false;  //!< set to China time now by an update that changes the row but not it

  //! The n of a VARCHAR(n) column: the most characters it is declared to hold. DuckDB does not
  //! enforce it, so writers that take text from outside check it themselves. nullopt for others.
  std::optional<size_t> max_length() const;
};

//! A column; the SqlType follows from `sql_type`. Key columns are NOT NULL by the table's key.
ColumnDef column(std::string name, std::string field, std::string sql_type, bool not_null,
                 std::string comment, InsertDefault insert_default = InsertDefault::None,
                 bool update_now = false);

//! Everything the repository needs to know about a table: its name, its ordered columns,
//! its primary key and the sequence that numbers its "ID", if any.
struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<std::string> primary_key;  //!< column names, in key order
  std::string sequence;                  //!< empty when no sequence numbers "ID"

  //! The position of the column, nullopt when the table has none of that name.
  std::optional<size_t> find_column(std::string_view name) const;
  //! The position of the column. Throws ValueError naming the table and the column.
  size_t column_index(std::string_view name) const;
  //! Positions of the primary-key columns, in key order.
  std::vector<size_t> key_indexes() const;
  std::vector<std::string> column_names() const;
  //! CREATE TABLE IF NOT EXISTS with every column, NOT NULL and the PRIMARY KEY.
  std::string create_sql() const;
  //! One COMMENT ON COLUMN statement per column.
  std::vector<std::string> comment_sql() const;
};

}  // namespace tavrix
