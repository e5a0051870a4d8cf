/*
 * Moves single cells between the generic Value and a record's typed optional fields.
 * Base::from_values checks the row length first, then overload resolution picks a set_field by the
 * field's type; a cell that neither matches nor converts ends in mismatch, which throws. dict_of
 * goes the other way, to JSON.
 */
#include "model/base.h"

#include <cmath>

#include "base/error.h"

namespace tavrix::detail {
namespace {

[[noreturn]] void mismatch(const ColumnDef& column, const Value& v) {
  throw ValueError("列 " + column.name + " 的值 '" + to_text(v) + "' 不是 " + column.sql_type +
                   " 类型");
}

template <class T>
bool take(std::optional<T>& field, const Value& v) {
  if (auto* x = std::get_if<T>(&v)) {
    field = *x;
    return true;
  }
  return false;
}

}  // namespace

void set_field(std::optional<std::string>& field, const Value& v, const ColumnDef& column) {
  // Cleared first, so a null cell leaves nullopt and a rejected cell cannot leave an old value
  // behind.
  field.reset();
  if (std::holds_alternative<Null>(v) || take(field, v)) return;
  mismatch(column, v);
}

void set_field(std::optional<int64_t>& field, const Value& v, const ColumnDef& column) {
  field.reset();
  if (is_missing(v) || take(field, v)) return;
  // Accepts whole reals only: 3.0 gives 3, 3.5 throws. The 9.2e18 bound lies just under 2^63,
  // since casting a larger double to int64_t is undefined; it also stops infinity, which equals
  // its own trunc.
  if (auto* d = std::get_if<double>(&v); d && *d == std::trunc(*d) && std::fabs(*d) < 9.2e18) {
    field = static_cast<int64_t>(*d);
    return;
  }
  mismatch(column, v);
}

void set_field(std::optional<double>& field, const Value& v, const ColumnDef& column) {
  field.reset();
  if (std::holds_alternative<Null>(v) || take(field, v)) return;
  if (auto* i = std::get_if<int64_t>(&v)) {
    field = static_cast<double>(*i);
    return;
  }
  mismatch(column, v);
}

void set_field(std::optional<bool>& field, const Value& v, const ColumnDef& column) {
  field.reset();
  if (std::holds_alternative<Null>(v) || take(field, v)) return;
  mismatch(column, v);
}

void set_field(std::optional<Date>& field, const Value& v, const ColumnDef& column) {
  field.reset();
  if (std::holds_alternative<Null>(v) || take(field, v)) return;
  if (auto* t = std::get_if<Timestamp>(&v)) {
    field = t->date();
    return;
  }
  mismatch(column, v);
}

void set_field(std::optional<Timestamp>& field, const Value& v, const ColumnDef& column) {
  field.reset();
  if (std::holds_alternative<Null>(v) || take(field, v)) return;
  if (auto* d = std::get_if<Date>(&v)) {
    // Days become microseconds at midnight, with no offset. Widening first matters: one day is
    // 86400000000, already beyond 32 bits.
    field = Timestamp{int64_t{d->days} * 86'400'000'000LL, std::nullopt};
    return;
  }
  mismatch(column, v);
}

void set_field(std::optional<TextList>& field, const Value& v, const ColumnDef& column) {
  field.reset();
  if (std::holds_alternative<Null>(v) || take(field, v)) return;
  mismatch(column, v);
}

Json dict_of(const TableDef& table, const std::vector<Value>& values) {
  Json out = Json::object();
  // Indexes values by column without a check, so it needs at least as many values as columns.
  for (size_t i = 0; i < table.columns.size(); ++i) out[table.columns[i].name] = to_json(values[i]);
  return out;
}

void check_row_length(const TableDef& table, size_t cells) {
  if (cells != table.columns.size()) {
    throw ValueError("表 " + table.name + " 有 " + std::to_string(table.columns.size()) +
                     " 列，行有 " + std::to_string(cells) + " 个值");
  }
}

}  // namespace tavrix::detail
