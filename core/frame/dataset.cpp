/*
 * Turns a Frame into the reply's list of rows, column names first, and prepares frames for that
 * form. Date cells are rewritten as text on the way into a Dataset, so the two JSON writers need
 * no rule for dates. Both writers walk the frame in the same order, one building a Json tree and
 * the other adding straight to a string.
 */
#include "frame/dataset.h"

#include <iomanip>
#include <iostream>
#include <sstream>

#include "frame/cell_json.h"

namespace tavrix {

Json Dataset::to_json() const {
  Json rows = Json::array();
  rows.push_back(frame_.columns());
  for (size_t r = 0; r < frame_.row_count(); ++r) {
    Json row = Json::array();
    for (size_t c = 0; c < frame_.column_count(); ++c)
      row.push_back(tavrix::to_json(frame_.at(r, c)));
    rows.push_back(std::move(row));
  }
  return rows;
}

void Dataset::append_json(std::string& out) const {
  out.reserve(out.size() + frame_.row_count() * frame_.column_count() * 12 + 64);
  out += '[';
  // The names row opens together with the outer list, so a data row can start with a comma
  // unconditionally. Columns a and b with one row 1, 2 give [["a","b"],[1,2]]; without rows the
  // result is [["a","b"]].
  out += '[';
  for (size_t c = 0; c < frame_.column_count(); ++c) {
    if (c) out += ',';
    append_json_string(out, frame_.columns()[c]);
  }
  out += ']';
  for (size_t r = 0; r < frame_.row_count(); ++r) {
    out += ",[";
    for (size_t c = 0; c < frame_.column_count(); ++c) {
      if (c) out += ',';
      // Qualified because the member of the same name hides the free function.
      tavrix::append_json(out, frame_.at(r, c));
    }
    out += ']';
  }
  out += ']';
}

Dataset df_to_dataset(Frame frame) {
  if (frame.has_column("日期")) {
    for (auto& cell : frame.column("日期")) {
      if (auto* d = std::get_if<Date>(&cell)) {
        cell = date_to_str(*d);
      } else if (auto* t = std::get_if<Timestamp>(&cell)) {
        cell = date_to_str(*t);
      } else if (auto* s = std::get_if<std::string>(&cell)) {
        // Text that does not parse as a date stays as it was.
        if (auto parsed = parse_iso_date_prefix(*s)) cell = date_to_str(*parsed);
      }
    }
  }
  return Dataset(std::move(frame));
}

Frame fill_gaps(Frame frame) {
  for (size_t c = 0; c < frame.column_count(); ++c) {
    Column& col = frame.column(c);
    // Points into the column itself, which holds because both passes overwrite cells without
    // resizing.
    const Value* next = nullptr;  // nearest value below
    for (size_t r = col.size(); r-- > 0;) {
      if (!is_missing(col[r])) {
        next = &col[r];
      } else if (next) {
        col[r] = *next;
      }
    }
    const Value* previous = nullptr;  // nearest value above
    for (auto& cell : col) {
      if (!is_missing(cell)) {
        previous = &cell;
      } else {
        // After the upward pass, a gap remains just below the last value or in a column without
        // one: null, 1, null, 3, null has become 1, 1, 3, 3, null, and the final 3 is repeated
        // here.
        cell = previous ? *previous : Value(0.0);
      }
    }
  }
  return frame;
}

void print_df(const Frame& frame) {
  print_df(frame, std::cout);
}

void print_df(const Frame& frame, std::ostream& out) {
  size_t shown = std::min<size_t>(frame.row_count(), 10);
  std::ostringstream text;
  for (size_t c = 0; c < frame.column_count(); ++c) text << (c ? "  " : "") << frame.columns()[c];
  text << '\n';
  for (size_t r = 0; r < shown; ++r) {
    text << r;
    for (size_t c = 0; c < frame.column_count(); ++c) {
      const Value& v = frame.at(r, c);
      text << "  " << (std::holds_alternative<Null>(v) ? "None" : to_text(v));
    }
    text << '\n';
  }
  text << "[" << frame.row_count() << " rows x " << frame.column_count() << " columns]\n";
  out << text.str() << std::flush;
}

}  // namespace tavrix
