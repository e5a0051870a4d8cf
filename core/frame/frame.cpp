/*
 * Stores a table as parallel vectors, one of names and one of columns, with the row count kept
 * beside them. Methods that change the shape check lengths or look up names before they touch the
 * data, so those errors leave the frame as it was. Lookups by name go through a linear search that
 * settles on the first match, which matters when names repeat. Cells are plain variants, and two
 * free functions turn them into text or numbers.
 */
#include "frame/frame.h"

#include <algorithm>
#include <charconv>

#include "base/error.h"
#include "json/json.h"

namespace tavrix {

std::string to_text(const Value& v) {
  struct Visitor {
    std::string operator()(Null) const { return ""; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return format_double(d); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(Date d) const { return date_to_lstr(d); }
    std::string operator()(const Timestamp& t) const { return to_iso(t); }
    // Items are quoted and joined, so the texts a and b give ['a', 'b'], and an empty list gives
    // [].
    std::string operator()(const TextList& l) const {
      std::string out = "[";
      for (size_t i = 0; i < l.size(); ++i) out += (i ? ", '" : "'") + l[i] + "'";
      return out + "]";
    }
  };
  return std::visit(Visitor{}, v);
}

std::optional<double> to_number(const Value& v) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v)) {
    // from_chars accepts neither leading blanks nor a plus sign, so these are stripped first: "
    // +1.5 " gives 1.5.
    std::string_view text = *s;
    while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    double out;
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // The parse must consume the whole text, so "12abc" gives nullopt instead of 12.
    if (!text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size()) return out;
  }
  return std::nullopt;
}

// Using names_ to size columns_ relies on names_ being declared first in the class, since members
// are initialised in declaration order.
Frame::Frame(std::vector<std::string> columns)
    : names_(std::move(columns)), columns_(names_.size()) {}

Frame Frame::from_rows(std::vector<std::string> columns, std::vector<std::vector<Value>> rows) {
  Frame f(std::move(columns));
  f.reserve(rows.size());
  for (auto& r : rows) f.add_row(std::move(r));
  return f;
}

Frame Frame::from_columns(std::vector<std::string> names, std::vector<Column> columns) {
  if (names.size() != columns.size()) {
    throw ValueError(std::to_string(names.size()) + " names for " + std::to_string(columns.size()) +
                     " columns");
  }
  Frame f;
  // The first column sets the row count that the others are held to.
  f.rows_ = columns.empty() ? 0 : columns[0].size();
  for (const auto& c : columns) {
    if (c.size() != f.rows_) throw ValueError("columns of unequal length");
  }
  f.names_ = std::move(names);
  f.columns_ = std::move(columns);
  return f;
}

bool Frame::has_column(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

size_t Frame::column_index(std::string_view name) const {
  auto it = std::find(names_.begin(), names_.end(), name);
  if (it == names_.end()) throw MissingColumnError(std::string(name));
  return static_cast<size_t>(it - names_.begin());
}

// Copies the cells across the columns; r is not checked and must be below row_count().
std::vector<Value> Frame::row(size_t r) const {
  std::vector<Value> out;
  out.reserve(columns_.size());
  for (const auto& c : columns_) out.push_back(c[r]);
  return out;
}

void Frame::set_column(std::string name, Column values) {
  // A frame without columns takes its row count from the first column it is given.
  if (names_.empty()) {
    rows_ = values.size();
  } else if (values.size() != rows_) {
    throw ValueError("Length of values (" + std::to_string(values.size()) +
                     ") does not match length of index (" + std::to_string(rows_) + ")");
  }
  auto it = std::find(names_.begin(), names_.end(), name);
  if (it != names_.end()) {
    columns_[it - names_.begin()] = std::move(values);
    return;
  }
  names_.push_back(std::move(name));
  columns_.push_back(std::move(values));
}

void Frame::set_column(std::string name, const Value& fill) {
  // The new column is built before the old one is replaced, so `fill` may refer to a cell of the
  // column being overwritten.
  set_column(std::move(name), Column(rows_, fill));
}

void Frame::add_row(std::vector<Value> row) {
  // Checked before a cell is moved, because a partly added row would leave columns of different
  // lengths.
  if (row.size() != names_.size()) {
    throw ValueError("row has " + std::to_string(row.size()) + " cells, the frame " +
                     std::to_string(names_.size()) + " columns");
  }
  for (size_t i = 0; i < row.size(); ++i) columns_[i].push_back(std::move(row[i]));
  ++rows_;
}

// Throws MissingColumnError when `from` is absent; whether `to` is already in use is not checked.
void Frame::rename(std::string_view from, std::string to) { names_[column_index(from)] = std::move(to); }

void Frame::set_column_names(std::vector<std::string> names) {
  if (names.size() != names_.size()) {
    throw LayoutMismatchError("Length mismatch: Expected axis has " +
                              std::to_string(names_.size()) + " elements, new values have " +
                              std::to_string(names.size()) + " elements");
  }
  names_ = std::move(names);
}

Frame Frame::select(const std::vector<std::string>& names) const {
  Frame out;
  // set_column replaces a column of the same name, so a name listed twice appears once in the
  // result.
  for (const auto& n : names) out.set_column(n, columns_[column_index(n)]);
  // Needed when no names are given: set_column then does not run, and the row count would stay 0.
  out.rows_ = rows_;
  return out;
}

void Frame::append(const Frame& other) {
  // Lets a caller collect rows into a default Frame: the first append brings the columns too.
  if (names_.empty()) {
    *this = other;
    return;
  }
  // All source positions are found before a column grows, so a missing name throws with this frame
  // unchanged. Columns found just in `other` are ignored.
  std::vector<size_t> source;
  for (const auto& n : names_) source.push_back(other.column_index(n));
  for (size_t i = 0; i < names_.size(); ++i) {
    const auto& from = other.columns_[source[i]];
    columns_[i].insert(columns_[i].end(), from.begin(), from.end());
  }
  rows_ += other.rows_;
}

// Compacts each column in place: r reads ahead while w marks the next slot to fill. With keep =
// true, false, true, the cell of row 2 moves to slot 1 and the column shrinks to 2. REQUIRES: keep
// has at least row_count() entries.
void Frame::filter(const std::vector<bool>& keep) {
  for (auto& c : columns_) {
    size_t w = 0;
    for (size_t r = 0; r < c.size(); ++r) {
      if (!keep[r]) continue;
      if (w != r) c[w] = std::move(c[r]);  // a self-move would empty a text cell
      ++w;
    }
    c.resize(w);
  }
  rows_ = static_cast<size_t>(std::count(keep.begin(), keep.begin() + rows_, true));
}

void Frame::reserve(size_t rows) {
  for (auto& c : columns_) c.reserve(rows);
}

}  // namespace tavrix
