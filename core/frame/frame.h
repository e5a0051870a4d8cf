#pragma once

// The frame area: Frame, the in-memory table that channels return and the repository saves and
// reads, and its cells; Dataset, the tabular reply form (dataset.h); cells as JSON (cell_json.h).
// Needs time/ (dates) and json/ (number text) only.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "time/date.h"

namespace tavrix {

using Null = std::monostate;
using TextList = std::vector<std::string>;

//! One cell of a Frame: null, text, whole number, real number, boolean, date,
//! timestamp (with or without zone) or list of texts.
using Value = std::variant<Null, std::string, int64_t, double, bool, Date, Timestamp, TextList>;

//! Null, or a real number that is not a number.
inline bool is_missing(const Value& v) {
  if (std::holds_alternative<Null>(v)) return true;
  if (auto* d = std::get_if<double>(&v)) return std::isnan(*d);
  return false;
}

//! The value as text, for messages and for codes read from sources: text as is,
//! whole numbers in decimal, real numbers in their shortest form, dates as YYYY-MM-DD.
std::string to_text(const Value& v);

//! The value as a real number: whole and real numbers, and text holding a decimal number.
//! nullopt for anything else.
std::optional<double> to_number(const Value& v);

using Column = std::vector<Value>;

//! An in-memory table: ordered named columns of equal length, stored column by column.
class Frame {
 public:
  Frame() = default;
  //! A frame with these columns and no rows.
  explicit Frame(std::vector<std::string> columns);
  static Frame from_rows(std::vector<std::string> columns, std::vector<std::vector<Value>> rows);
  //! A frame of whole columns; names may repeat. Throws ValueError when the counts differ or
  //! the columns are of unequal length.
  static Frame from_columns(std::vector<std::string> names, std::vector<Column> columns);

  size_t row_count() const { return rows_; }
  size_t column_count() const { return names_.size(); }
  //! True when the frame has no rows or no columns.
  bool empty() const { return rows_ == 0 || names_.empty(); }

  const std::vector<std::string>& columns() const { return names_; }
  bool has_column(std::string_view name) const;
  //! Throws MissingColumnError when there is no such column.
  size_t column_index(std::string_view name) const;

  Column& column(size_t i) { return columns_[i]; }
  const Column& column(size_t i) const { return columns_[i]; }
  Column& column(std::string_view name) { return columns_[column_index(name)]; }
  const Column& column(std::string_view name) const { return columns_[column_index(name)]; }

  Value& at(size_t row, size_t col) { return columns_[col][row]; }
  const Value& at(size_t row, size_t col) const { return columns_[col][row]; }
  std::vector<Value> row(size_t r) const;

  //! Adds a column at the end, or replaces the column of that name in place.
  //! Throws ValueError when its length differs from the row count of a frame with columns.
  void set_column(std::string name, Column values);
  //! The same value on every row.
  void set_column(std::string name, const Value& fill);
  //! Throws ValueError when the row has another length than the frame's columns.
  void add_row(std::vector<Value> row);
  void rename(std::string_view from, std::string to);
  //! Renames every column by position. Throws LayoutMismatchError ("Length mismatch: …") when the
  //! number of names differs from the number of columns.
  void set_column_names(std::vector<std::string> names);
  //! These columns in this order. Throws MissingColumnError naming the first one missing.
  Frame select(const std::vector<std::string>& names) const;
  //! Appends the rows of a frame with the same column names (matched by name).
  void append(const Frame& other);
  //! Keeps the rows for which keep[row] is true.
  void filter(const std::vector<bool>& keep);
  void reserve(size_t rows);

  bool operator==(const Frame&) const = default;

 private:
  std::vector<std::string> names_;
  std::vector<Column> columns_;
  size_t rows_ = 0;
};

}  // namespace tavrix
