/*
 * Turns raw replies, whether JSON records or spreadsheet rows, into frames with typed cells, and
 * supplies the ways a source adapter reports missing data. Both readers pass their cells through
 * convert_cell, which picks a converter by CellKind; placeholder texts become null there, and a
 * date or number that cannot be read throws an error naming the column. Sheets find their columns
 * by cleaned header labels, JSON records by member name. An absent answer can either become an
 * empty frame with a warning or an exception, as the adapter chooses. The remaining helpers
 * reorder, deduplicate and sort finished frames in place.
 */
#include "channel/open_data/source_reply.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "base/error.h"
#include "format/html.h"

namespace tavrix {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only lengthens: with width 6, "1" becomes "000001", while a longer code is left uncut.
std::string padded(std::string digits, size_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// The bound of 9e15 lies below 2^53, where a double still holds every integer exactly, and it
// keeps the cast in range. 1.5, NaN and infinities give nothing.
std::optional<int64_t> whole(const Value& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) {
    if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9e15) {
      return static_cast<int64_t>(*d);
    }
  }
  return std::nullopt;
}

// The China-time calendar date of an instant given in milliseconds since the epoch, for
// instants before the year 10000 (a larger number is no time stamp).
std::optional<Date> china_date_of_millis(int64_t ms) {
  // Adds the eight-hour offset, then divides rounding down, so instants before 1970 land on the
  // earlier day. 1704038400000 is 16:00 UTC on 2023-12-31; shifted, it is day 19723, which is
  // 2024-01-01. Testing the limit first keeps the addition from overflowing.
  constexpr int64_t DAY = 86400000, OFFSET = 8 * 3600000, YEAR_10000 = 253402300800000;
  if (ms >= YEAR_10000) return std::nullopt;
  int64_t t = ms + OFFSET;
  int64_t days = t / DAY - (t % DAY < 0 ? 1 : 0);
  return Date{static_cast<int32_t>(days)};
}

// Being noreturn, it lets the converters below end on this call without a return value.
[[noreturn]] void unreadable(std::string_view column, std::string_view what, const Value& cell) {
  throw ValueError(std::string(column) + " 列的值不是" + std::string(what) + ": " + to_text(cell));
}

Value to_date(const Value& cell, std::string_view column) {
  if (auto* d = std::get_if<Date>(&cell)) return *d;
  if (auto* t = std::get_if<Timestamp>(&cell)) return t->date();
  if (auto n = whole(cell)) {
    // Numbers are told apart by size: 20240131 is read as YYYYMMDD, while one above 10^11 is taken
    // as milliseconds, which starts in March 1973. Whatever falls between or below the two ranges
    // is unreadable.
    if (*n >= 19000101 && *n <= 29991231) return str_to_date(std::to_string(*n));
    if (*n > 100000000000LL) {
      if (auto d = china_date_of_millis(*n)) return *d;
    }
  }
  if (auto* s = std::get_if<std::string>(&cell)) {
    std::string text = strip_unicode_space(*s);
    if (is_placeholder(text)) return Null{};
    if (text.size() == 8 && all_digits(text)) return str_to_date(text);
    int64_t ms = 0;
    // from_chars reports a digit run too long for 64 bits as an error, so such text goes on to the
    // last attempt instead of yielding a wrong date.
    if (text.size() >= 12 && all_digits(text) &&
        std::from_chars(text.data(), text.data() + text.size(), ms).ec == std::errc()) {
      if (auto d = china_date_of_millis(ms)) return *d;
    }
    // Lets one parser handle both separators: "2024/01/31" becomes "2024-01-31".
    std::replace(text.begin(), text.end(), '/', '-');
    if (auto d = parse_iso_date_prefix(text)) return *d;
  }
  unreadable(column, "日期", cell);
}

Value to_real(const Value& cell, std::string_view column) {
  if (auto* d = std::get_if<double>(&cell)) return std::isnan(*d) ? Value(Null{}) : cell;
  if (auto* i = std::get_if<int64_t>(&cell)) return static_cast<double>(*i);
  if (auto* b = std::get_if<bool>(&cell)) return *b ? 1.0 : 0.0;
  if (auto* s = std::get_if<std::string>(&cell)) {
    std::string text = strip_unicode_space(*s);
    if (is_placeholder(text)) return Null{};
    // Drops thousands separators and one trailing percent sign without rescaling: "1,234.5" gives
    // 1234.5 and "12.5%" gives 12.5, not 0.125.
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    if (!text.empty() && text.back() == '%') text.pop_back();
    if (auto n = to_number(text)) return *n;
  }
  unreadable(column, "数字", cell);
}

Value to_plain_text(const Value& cell) {
  if (auto* s = std::get_if<std::string>(&cell)) {
    std::string text = strip_unicode_space(*s);
    if (is_placeholder(text)) return Null{};
    return text;
  }
  // Whole doubles are written as integers, so a code read from a sheet as 600000.0 becomes
  // "600000".
  if (auto n = whole(cell)) return std::to_string(*n);
  return to_text(cell);
}

// The position of the first character that ends the Chinese label of a bilingual header.
size_t label_end(std::string_view text) {
  // Scans bytes and returns a byte offset, so "日期Date" gives 6. The full-width bracket takes
  // several bytes in UTF-8 and is therefore matched as a string.
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalpha(c) || c == ' ' || c == '(' || text.substr(i).starts_with("（")) return i;
  }
  return text.size();
}

// The failure of reading a reply, naming the address it came from.
std::string reading_failed(const HttpResponse& reply) {
  return "读取 " + reply.url + " 的回复失败";
}

}  // namespace

// `order` lists the old row for each new position and must not repeat one: cells are moved out, so
// a second use would read a moved-from value.
void reorder_rows(Frame& frame, const std::vector<size_t>& order) {
  for (size_t c = 0; c < frame.column_count(); ++c) {
    Column& column = frame.column(c);
    Column sorted;
    sorted.reserve(order.size());
    for (size_t r : order) sorted.push_back(std::move(column[r]));
    column = std::move(sorted);
  }
}

// Matches exactly, so callers strip surrounding space first.
bool is_placeholder(std::string_view text) {
  return text.empty() || text == "-" || text == "--" || text == "—" || text == "——";
}

// Restores leading zeros lost when a sheet or JSON stores a code as a number: with width 6, both 1
// and "1" give "000001". Text containing anything but digits, such as "600000.SH", is only
// stripped.
Value code_cell(const Value& cell, size_t width) {
  if (auto n = whole(cell); n && *n >= 0) return padded(std::to_string(*n), width);
  if (auto* s = std::get_if<std::string>(&cell)) {
    std::string text = strip_unicode_space(*s);
    if (is_placeholder(text)) return Null{};
    return all_digits(text) ? padded(text, width) : text;
  }
  return to_plain_text(cell);
}

Value convert_cell(const Value& cell, CellKind kind, std::string_view column) {
  // Nulls leave before the kind is looked at, because the number and date converters would reject
  // them as unreadable.
  if (std::holds_alternative<Null>(cell)) return cell;
  switch (kind) {
    case CellKind::TEXT:
      return to_plain_text(cell);
    case CellKind::NUMBER:
      return to_real(cell, column);
    case CellKind::DATE:
      return to_date(cell, column);
    case CellKind::CODE:
      return code_cell(cell);
    case CellKind::AS_READ:
      if (std::holds_alternative<std::string>(cell)) return to_plain_text(cell);
      return cell;
  }
  return cell;
}

std::string column_label(std::string_view header) {
  // Cuts at a brace, then keeps the leading Chinese part and unifies the spelling:
  // "成份券代码Constituent Code" becomes "成分券代码". A header that starts with a Latin letter has its
  // label end at 0 and is kept whole.
  header = header.substr(0, header.find('{'));
  std::string text = strip_unicode_space(header);
  size_t end = label_end(text);
  if (end > 0) text = strip_unicode_space(std::string_view(text).substr(0, end));
  for (size_t pos; (pos = text.find("成份")) != std::string::npos;) text.replace(pos, 6, "成分");
  return text;
}

Frame sheet_frame(const SheetRows& rows,
                  const std::vector<std::pair<std::string, CellKind>>& kinds) {
  size_t header = 0;
  auto blank = [](const std::vector<Value>& row) {
    return std::all_of(row.begin(), row.end(), [](const Value& v) {
      auto* s = std::get_if<std::string>(&v);
      return std::holds_alternative<Null>(v) || (s && strip_unicode_space(*s).empty());
    });
  };
  while (header < rows.size() && blank(rows[header])) ++header;
  if (header == rows.size()) return Frame();

  // Columns up to the last one with a header text; repeated labels keep their first column.
  std::vector<std::string> names;
  std::vector<size_t> sources;
  std::vector<CellKind> column_kinds;
  const auto& head = rows[header];
  for (size_t c = 0; c < head.size(); ++c) {
    std::string label = column_label(to_text(head[c]));
    // Skipped columns leave gaps, so `sources` remembers the sheet position: headers A, blank, B
    // give positions 0 and 2.
    if (label.empty() || std::find(names.begin(), names.end(), label) != names.end()) continue;
    CellKind kind = CellKind::AS_READ;
    for (const auto& [name, k] : kinds) {
      if (name == label) kind = k;
    }
    names.push_back(label);
    sources.push_back(c);
    column_kinds.push_back(kind);
  }
  Frame frame(names);
  frame.reserve(rows.size() - header - 1);
  for (size_t r = header + 1; r < rows.size(); ++r) {
    if (blank(rows[r])) continue;
    std::vector<Value> row;
    row.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      // A row may be shorter than the header; its missing cells read as null.
      const Value& cell = sources[i] < rows[r].size() ? rows[r][sources[i]] : Value(Null{});
      row.push_back(convert_cell(cell, column_kinds[i], names[i]));
    }
    frame.add_row(std::move(row));
  }
  return frame;
}

Frame records_frame(const Json& records, const std::vector<Field>& fields) {
  Frame frame(columns_of(fields));
  // Any other JSON shape counts as no records. For an object, the loop below walks its member
  // values.
  if (!records.is_array() && !records.is_object()) return frame;
  std::vector<bool> seen(fields.size(), false);
  frame.reserve(records.size());
  for (const auto& record : records) {
    if (!record.is_object()) continue;
    std::vector<Value> row;
    row.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      auto it = record.find(fields[i].member);
      if (it == record.end()) {
        row.emplace_back(Null{});
        continue;
      }
      // Set even when the member's value is null: a required field must occur in at least one
      // record, not hold a value in each.
      seen[i] = true;
      row.push_back(convert_cell(from_json(*it), fields[i].kind, fields[i].name_in_errors()));
    }
    frame.add_row(std::move(row));
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    // With no rows nothing can have been seen, so an empty list passes instead of reporting
    // missing columns.
    if (fields[i].required && !seen[i] && frame.row_count() > 0) {
      throw MissingColumnError(fields[i].name_in_errors());
    }
  }
  return frame;
}

std::vector<std::string> columns_of(const std::vector<Field>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.column);
  return out;
}

std::vector<std::string> columns_of(const std::vector<TableColumn>& columns) {
  std::vector<std::string> out;
  for (const auto& c : columns) out.push_back(c.column);
  return out;
}

// Builds the columns in the order listed; an empty `from` repeats the fill value for every source
// row.
Frame table_frame(const Frame& source, const std::vector<TableColumn>& columns) {
  Frame out;
  for (const auto& c : columns) {
    out.set_column(c.column,
                   c.from.empty() ? Column(source.row_count(), c.fill) : source.column(c.from));
  }
  return out;
}

std::optional<Json> parse_json(const HttpResponse& reply) {
  std::string_view body = reply.body;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // Runs before the parser and carries the failure text naming the address. Text that is not JSON
  // does not throw below; it gives nullopt.
  check_json_depth(body, reading_failed(reply));
  Json j = Json::parse(body.begin(), body.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

SheetRows read_sheet(const HttpResponse& reply) {
  try {
    return read_first_sheet(reply.body);
  } catch (const ValueError& e) {
    // Adds the reply's address, which the sheet reader cannot know as it receives only the body.
    throw ValueError(reading_failed(reply) + ": " + e.what());
  }
}

// A null member counts as absent at every step. The result points into `root`, so it must not
// outlive it.
const Json* find_path(const Json& root, std::initializer_list<const char*> path) {
  const Json* at = &root;
  for (const char* step : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(step);
    if (it == at->end() || it->is_null()) return nullptr;
    at = &*it;
  }
  return at;
}

// For a reply whose absence may pass as an empty result; refused() below is the counterpart that
// throws when the whole would be incomplete.
Frame no_data(const Logger& logger, std::string_view source, std::string_view url,
              std::string_view reason, std::vector<std::string> columns) {
  logger.warning("{}没有返回数据（{}），按空结果处理: {}", source, reason, url);
  return Frame(std::move(columns));
}

void refused(std::string_view source, std::string_view part, std::string_view url,
             std::string_view reason) {
  throw ValueError(std::string(source) + "的" + std::string(part) + "没有返回数据（" +
                   std::string(reason) + "）: " + std::string(url));
}

SourceRefusedError::SourceRefusedError(std::string_view source, std::string_view reason,
                                       std::string_view url)
    : Error(std::string(source) + "源拒绝访问（" + std::string(reason) + "）: " + std::string(url)),
      source_(source) {}

void source_refused(std::string_view source, std::string_view reason, std::string_view url) {
  throw SourceRefusedError(source, reason, url);
}

void drop_repeated(Frame& frame, std::string_view column) {
  const Column& values = frame.column(column);
  std::vector<bool> keep(values.size(), true);
  std::unordered_set<std::string> known;
  for (size_t r = 0; r < values.size(); ++r) {
    // insert() reports true only for a text not met before, so A, B, A keeps the first two rows.
    // Nulls share one text form and count as repeats of each other.
    keep[r] = known.insert(to_text(values[r])).second;
  }
  frame.filter(keep);
}

void sort_by_date(Frame& frame, std::string_view column) {
  const Column& dates = frame.column(column);
  std::vector<size_t> order(frame.row_count());
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](size_t r) {
    auto* d = std::get_if<Date>(&dates[r]);
    // Cells that are not dates get the largest key and so end up last.
    return d ? d->days : std::numeric_limits<int32_t>::max();
  };
  if (std::is_sorted(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return key(a) < key(b); })) {
    return;
  }
  // Stable, so rows of the same date keep their order. The keys read the frame's own column, so
  // sorting must finish before reorder_rows moves the cells.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  reorder_rows(frame, order);
}

}  // namespace tavrix
