#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "frame/cell_json.h"
#include "frame/frame.h"
#include "json/json.h"
#include "model/table.h"

namespace tavrix {

//! Declares a record's fields in column order: `fields()` gives references to all of them, for
//! the generic conversions of Base. Use once in every record type.
#define TAVRIX_FIELDS(...)        \
  auto fields() {                 \
    return std::tie(__VA_ARGS__); \
  }                               \
  auto fields() const {           \
    return std::tie(__VA_ARGS__); \
  }

namespace detail {

template <class T>
Value field_value(const std::optional<T>& field) {
  return field ? Value(*field) : Value(Null{});
}

// Reading a cell into a field converts between the kinds a column may arrive in (a whole number
// into a real field, a timestamp into a date field …). Throws ValueError naming the column when
// the cell does not fit.
void set_field(std::optional<std::string>& field, const Value& v, const ColumnDef& column);
void set_field(std::optional<int64_t>& field, const Value& v, const ColumnDef& column);
void set_field(std::optional<double>& field, const Value& v, const ColumnDef& column);
void set_field(std::optional<bool>& field, const Value& v, const ColumnDef& column);
void set_field(std::optional<Date>& field, const Value& v, const ColumnDef& column);
void set_field(std::optional<Timestamp>& field, const Value& v, const ColumnDef& column);
void set_field(std::optional<TextList>& field, const Value& v, const ColumnDef& column);

//! Column name → to_json(value), in column order.
Json dict_of(const TableDef& table, const std::vector<Value>& values);
//! Throws ValueError when a record of `table` is built from a row of another length.
void check_row_length(const TableDef& table, size_t cells);

}  // namespace detail

//! The base of every table record (the "BaseMixin" behaviour). A record `M` derives
//! Base<M>, has one std::optional field per column in column order (nullopt is null or unset),
//! declares them with TAVRIX_FIELDS and gives `static const TableDef& table()`.
//! Records are plain values: changing one changes nothing in the database.
template <class M>
class Base {
 public:
  //! The field values in column order (nullopt as Null).
  std::vector<Value> values() const {
    std::vector<Value> out;
    std::apply([&](const auto&... f) { (out.push_back(detail::field_value(f)), ...); },
               self().fields());
    return out;
  }

  //! A record from cells in column order. Throws ValueError when a cell does not fit its field.
  static M from_values(const std::vector<Value>& row) {
    const TableDef& table = M::table();
    detail::check_row_length(table, row.size());
    M m;
    size_t i = 0;
    std::apply([&](auto&... f) { ((detail::set_field(f, row[i], table.columns[i]), ++i), ...); },
               m.fields());
    return m;
  }

  //! Column name → value, in column order. Json has no date type: dates are given as
  //! YYYY-MM-DD and timestamps as ISO 8601 text, as model_dump does; the typed values are
  //! values(). Used for the records without date columns, where both forms agree anyway.
  Json to_dict() const { return detail::dict_of(M::table(), values()); }

  //! Column name → JSON-ready value: null as null, a date YYYY-MM-DD, a timestamp
  //! YYYY-MM-DDTHH:MM:SS with .ffffff only when its microseconds are not zero and its offset
  //! (+08:00) only when it carries one; NaN as null; everything else unchanged.
  Json model_dump() const { return detail::dict_of(M::table(), values()); }

  //! Field by field; a timestamp's offset counts.
  friend bool operator==(const M& a, const M& b) { return a.fields() == b.fields(); }
  //! The model_dump text, for messages and test output.
  friend std::ostream& operator<<(std::ostream& out, const M& m) {
    return out << dump(m.model_dump());
  }

 private:
  const M& self() const { return static_cast<const M&>(*this); }
};

}  // namespace tavrix
