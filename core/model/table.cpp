/*
 * Describes tables as data and derives from that the SQL and the positions other code needs.
 * column() builds a ColumnDef and takes its cell type from the DDL text, so an unknown type fails
 * there, before any statement is written. A TableDef then finds columns by exact name, and the
 * order of its columns vector sets both the positions it gives out and the column order of CREATE
 * TABLE.
 */
#include "model/table.h"

#include <algorithm>

#include "base/error.h"
#include "util/china_time.h"

namespace tavrix {
namespace {

db::SqlType type_of(std::string_view sql_type) {
  // This test has to come before the prefix test below, since "VARCHAR[]" also starts with
  // "VARCHAR" and would become plain text.
  if (sql_type == "VARCHAR[]") return db::SqlType::VarcharList;
  if (sql_type.starts_with("VARCHAR") || sql_type == "TEXT") return db::SqlType::Varchar;
  if (sql_type == "INTEGER") return db::SqlType::Integer;
  if (sql_type == "DOUBLE") return db::SqlType::Double;
  if (sql_type == "DATE") return db::SqlType::Date;
  if (sql_type == "TIMESTAMP") return db::SqlType::Timestamp;
  if (sql_type == "BOOLEAN") return db::SqlType::Boolean;
  throw ValueError("unknown column type " + std::string(sql_type));
}

// Makes an SQL string literal, doubling each single quote so that it cannot end the literal early:
// it's becomes 'it''s'.
std::string quote_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

}  // namespace

Value insert_default_value(InsertDefault d, const Clock& clock) {
  switch (d) {
    case InsertDefault::None:
      return Null{};
    case InsertDefault::ChinaNow:
      return cst_now(clock);
    case InsertDefault::False:
      return false;
    case InsertDefault::ZeroReal:
      return 0.0;
    case InsertDefault::ZeroWhole:
      return int64_t{0};
  }
  return Null{};
}

ColumnDef column(std::string name, std::string field, std::string sql_type, bool not_null,
                 std::string comment, InsertDefault insert_default, bool update_now) {
  // Read before the return, where sql_type is moved away.
  db::SqlType type = type_of(sql_type);
  return ColumnDef{std::move(name), std::move(field),   std::move(sql_type), type,
                   not_null,        std::move(comment), insert_default,      update_now};
}

std::optional<size_t> ColumnDef::max_length() const {
  constexpr std::string_view prefix = "VARCHAR(";
  if (sql_type.rfind(prefix, 0) != 0 || sql_type.back() != ')') return std::nullopt;
  // stoul stops at the first character that is no digit, so the ")" may stay: "VARCHAR(50)" leaves
  // "50)", which gives 50.
  return static_cast<size_t>(std::stoul(sql_type.substr(prefix.size())));
}

std::optional<size_t> TableDef::find_column(std::string_view column) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == column) return i;
  }
  return std::nullopt;
}

size_t TableDef::column_index(std::string_view column) const {
  if (auto i = find_column(column)) return *i;
  throw ValueError("表 " + name + " 没有列 " + std::string(column));
}

std::vector<size_t> TableDef::key_indexes() const {
  std::vector<size_t> out;
  // A key name that matches no column makes column_index throw, so the result has one position for
  // each key name.
  for (const auto& k : primary_key) out.push_back(column_index(k));
  return out;
}

std::vector<std::string> TableDef::column_names() const {
  std::vector<std::string> out;
  for (const auto& c : columns) out.push_back(c.name);
  return out;
}

std::string TableDef::create_sql() const {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + db::quote_identifier(name) + " (";
  for (const auto& c : columns) {
    bool key = std::find(primary_key.begin(), primary_key.end(), c.name) != primary_key.end();
    sql += db::quote_identifier(c.name) + " " + c.sql_type;
    if (c.not_null || key) sql += " NOT NULL";
    // The last column gets its comma too, because the PRIMARY KEY clause follows it.
    sql += ", ";
  }
  sql += "PRIMARY KEY (";
  for (size_t i = 0; i < primary_key.size(); ++i) {
    if (i) sql += ", ";
    sql += db::quote_identifier(primary_key[i]);
  }
  return sql + "))";
}

std::vector<std::string> TableDef::comment_sql() const {
  std::vector<std::string> out;
  for (const auto& c : columns) {
    out.push_back("COMMENT ON COLUMN " + db::quote_identifier(name) + "." +
                  db::quote_identifier(c.name) + " IS " + quote_text(c.comment));
  }
  return out;
}

}  // namespace tavrix
