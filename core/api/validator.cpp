/*
 * Turns loosely typed JSON arguments into the plain values that operations work with. A check
 * either returns a usable value or leaves by ValueError, so callers need no second test. The ID
 * checks try the JSON kinds in turn and guard the conversions to int64, while the title check
 * measures characters rather than bytes.
 */
#include "api/validator.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/error.h"
#include "time/date.h"

namespace tavrix {
namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Being [[noreturn]], it lets validate_note_id end in this call without a return value.
[[noreturn]] void not_whole(const Json& note_id) {
  throw ValueError("参数 note_id 必须为整数，当前值: " + argument_text(note_id));
}

}  // namespace

std::string argument_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : dump(value);
}

std::int64_t validate_note_id(const Json& note_id) {
  if (note_id.is_null() || (note_id.is_string() && note_id.get<std::string>().empty())) {
    throw ValueError("参数 note_id 不能为空");
  }
  // Tested before the signed case because an unsigned number also counts as an integer; above
  // INT64_MAX it would turn negative in the conversion.
  if (note_id.is_number_unsigned()) {
    if (note_id.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) not_whole(note_id);
    return note_id.get<std::int64_t>();
  }
  if (note_id.is_number_integer()) return note_id.get<std::int64_t>();
  if (note_id.is_number_float()) {
    double d = std::trunc(note_id.get<double>());
    // Converting a double outside the int64 range is undefined, so the bound sits a little below
    // 2^63 (about 9.22e18). 12.9 gives 12 and -12.9 gives -12.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) not_whole(note_id);
    return static_cast<std::int64_t>(d);
  }
  if (note_id.is_string()) {
    // A view into note_id's own string: trimming moves its ends and copies nothing.
    std::string_view s = note_id.get_ref<const std::string&>();
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    // from_chars takes a minus sign but no plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t out = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // Parsing stops at the first character that does not fit, so "12a" leaves r.ptr short of the
    // end and is refused; a number too large sets r.ec.
    if (!s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size()) return out;
  }
  not_whole(note_id);
}

std::string validate_note_title(const Json& title) {
  if (title.is_null() || (title.is_string() && title.get<std::string>().empty())) {
    throw ValueError("参数 title 不能为空");
  }
  if (!title.is_string()) throw ValueError("参数 title 必须为文本");
  std::string text = title.get<std::string>();
  // The column's declared length is not enforced by the database: a longer title would be stored.
  static const size_t limit =
      *Note::table().columns[Note::table().column_index("标题")].max_length();
  if (size_t n = character_count(text); n > limit) {
    throw ValueError("参数 title 不能超过 " + std::to_string(limit) + " 个字符，当前为 " +
                     std::to_string(n) + " 个字符");
  }
  return text;
}

// "估值A" has 3 + 3 + 1 = 7 bytes and counts as 3.
std::size_t character_count(std::string_view utf8) {
  // Every byte but a continuation byte (10xxxxxx) begins a character.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

Value record_id(const Json& id, std::string_view name) {
  if (id.is_null()) return Null{};
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer() &&
      !(id.is_number_unsigned() &&
        id.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
    return id.get<std::int64_t>();
  }
  if (id.is_number_float()) {
    double d = id.get<double>();
    // Below 9.0e15, just under 2^53, a double holds whole numbers exactly. 3.0 becomes 3, while
    // 3.5 is refused, not cut.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) {
      return static_cast<std::int64_t>(d);
    }
  }
  throw ValueError("参数 " + std::string(name) + " 必须为整数");
}

DateRange date_range(const Args& args, std::size_t start_at) {
  DateRange range{str_to_date(args.text(start_at, "start_date")), std::nullopt};
  auto end = args.optional_text(start_at + 1, "end_date");
  // Without an end date, range.end stays nullopt.
  if (end && !end->empty()) range.end = str_to_date(*end);
  return range;
}

}  // namespace tavrix
