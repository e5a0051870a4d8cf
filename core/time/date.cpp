/*
 * Converts between calendar text and plain counts: days since 1970-01-01 for a date, microseconds
 * for a timestamp. Parsing checks digits and separators by position, then lets the calendar
 * library decide whether the day exists. A timestamp holds the clock time as written with its
 * offset kept beside it, so parse_iso and to_iso both leave the offset out of the count.
 */
#include "time/date.h"

#include <date/date.h>

#include <charconv>
#include <cstdio>

#include "base/error.h"

namespace tavrix {
namespace {

constexpr int64_t kMicrosPerDay = 86'400'000'000LL;

date::year_month_day ymd_of(Date d) { return date::year_month_day{date::sys_days{date::days{d.days}}}; }

// Rounds down where C++ division rounds toward zero. One microsecond before the epoch must fall on
// day -1; plain division would put it on day 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Checks the digits itself because from_chars would accept a minus sign and stop quietly at the
// first other character. `out` is left unset when the check fails.
bool read_int(std::string_view text, size_t pos, size_t len, int& out) {
  if (pos + len > text.size()) return false;
  for (size_t i = pos; i < pos + len; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  auto r = std::from_chars(text.data() + pos, text.data() + pos + len, out);
  return r.ec == std::errc();
}

// Rejects days that the calendar lacks, such as 2023-02-29, before converting to a day count.
std::optional<Date> make_date(int y, int m, int d) {
  date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
                           date::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  return Date{static_cast<int32_t>(date::sys_days{ymd}.time_since_epoch().count())};
}

}  // namespace

Date Date::from_ymd(int year, int month, int day) {
  auto d = make_date(year, month, day);
  if (!d) throw ValueError("invalid date " + std::to_string(year) + "-" + std::to_string(month) +
                           "-" + std::to_string(day));
  return *d;
}
int Date::year() const { return static_cast<int>(ymd_of(*this).year()); }
int Date::month() const { return static_cast<int>(static_cast<unsigned>(ymd_of(*this).month())); }
int Date::day() const { return static_cast<int>(static_cast<unsigned>(ymd_of(*this).day())); }

Date Timestamp::date() const { return Date{static_cast<int32_t>(floor_div(micros, kMicrosPerDay))}; }
// Since date() rounds down, the result lies between 0 and 86,399,999,999 even before 1970.
int64_t Timestamp::micros_of_day() const { return micros - int64_t{date().days} * kMicrosPerDay; }

namespace {

//! YYYY{sep}MM{sep}DD, written by hand: replies write thousands of dates.
std::string format_date(Date d, std::string_view sep) {
  auto ymd = ymd_of(d);
  int y = static_cast<int>(ymd.year());
  unsigned m = static_cast<unsigned>(ymd.month()), day = static_cast<unsigned>(ymd.day());
  // The digit arithmetic below holds for four-digit years alone; other years take the slower
  // route.
  if (y < 0 || y > 9999) {
    char buf[32];
    std::string f = "%04d" + std::string(sep) + "%02u" + std::string(sep) + "%02u";
    std::snprintf(buf, sizeof buf, f.c_str(), y, m, day);
    return buf;
  }
  std::string out;
  out.reserve(10);
  // Each digit is cut out by division: for 2024 the four steps give 2, 0, 2 and 4.
  out += static_cast<char>('0' + y / 1000);
  out += static_cast<char>('0' + y / 100 % 10);
  out += static_cast<char>('0' + y / 10 % 10);
  out += static_cast<char>('0' + y % 10);
  out += sep;
  out += static_cast<char>('0' + m / 10);
  out += static_cast<char>('0' + m % 10);
  out += sep;
  out += static_cast<char>('0' + day / 10);
  out += static_cast<char>('0' + day % 10);
  return out;
}

}  // namespace

std::string date_to_str(Date d) { return format_date(d, ""); }
std::string date_to_str(const Timestamp& t) { return date_to_str(t.date()); }

std::string date_to_lstr(Date d) { return format_date(d, "-"); }
std::string date_to_lstr(const Timestamp& t) { return date_to_lstr(t.date()); }

std::string to_iso(const Timestamp& t) {
  int64_t of_day = t.micros_of_day();
  int64_t seconds = of_day / 1'000'000;
  int micro = static_cast<int>(of_day % 1'000'000);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d", date_to_lstr(t.date()).c_str(),
                        static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                        static_cast<int>(seconds % 60));
  std::string out(buf, n);
  // Whole seconds are written without a fraction; otherwise six digits appear, so 500 microseconds
  // become .000500.
  if (micro != 0) {
    std::snprintf(buf, sizeof buf, ".%06d", micro);
    out += buf;
  }
  if (t.offset_minutes) {
    int off = *t.offset_minutes;
    // The sign is taken off first so that it is written once: -330 minutes becomes -05:30.
    char sign = off < 0 ? '-' : '+';
    off = off < 0 ? -off : off;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 60, off % 60);
    out += buf;
  }
  return out;
}

Date str_to_date(std::string_view text) {
  int y, m, d;
  // The length test allows no trailing text; wrong digits and impossible dates end in the same
  // error.
  if (text.size() == 8 && read_int(text, 0, 4, y) && read_int(text, 4, 2, m) &&
      read_int(text, 6, 2, d)) {
    if (auto date = make_date(y, m, d)) return *date;
  }
  throw ValueError("日期格式错误: '" + std::string(text) + "'，应为 YYYYMMDD 格式的有效日期");
}

std::optional<Date> parse_iso_date_prefix(std::string_view text) {
  int y, m, d;
  // The length is tested first, which makes reading positions 4 and 7 valid.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !read_int(text, 0, 4, y) ||
      !read_int(text, 5, 2, m) || !read_int(text, 8, 2, d)) {
    return std::nullopt;
  }
  // Text after the day must start with a time separator; what follows it is left to the caller.
  if (text.size() > 10 && text[10] != 'T' && text[10] != ' ') return std::nullopt;
  return make_date(y, m, d);
}

Timestamp parse_iso(std::string_view text) {
  // Declared to return a Timestamp although it throws, so that `return fail()` fits every exit.
  auto fail = [&]() -> Timestamp {
    throw ValueError("时间格式错误: '" + std::string(text) +
                     "'，应为 ISO 8601 格式 (YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS[.ffffff][+HH:MM])");
  };
  auto date = parse_iso_date_prefix(text);
  if (!date) return fail();
  Timestamp t{int64_t{date->days} * kMicrosPerDay, std::nullopt};
  if (text.size() == 10) return t;
  int hh, mm, ss = 0;
  size_t pos = 11;
  if (!read_int(text, pos, 2, hh) || text.size() < pos + 5 || text[pos + 2] != ':' ||
      !read_int(text, pos + 3, 2, mm)) {
    return fail();
  }
  pos += 5;
  // Seconds are optional and stay 0 when the text stops at the minutes.
  if (pos < text.size() && text[pos] == ':') {
    if (!read_int(text, pos + 1, 2, ss)) return fail();
    pos += 3;
  }
  if (hh > 23 || mm > 59 || ss > 59) return fail();
  int64_t micro = 0;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return fail();
    // Digits past the sixth are cut, not rounded, and shorter fractions are padded on the right:
    // ".5" becomes 500000 microseconds.
    std::string digits(text.substr(start, std::min<size_t>(pos - start, 6)));
    digits.resize(6, '0');
    micro = std::stoll(digits);
  }
  t.micros += ((hh * 60LL + mm) * 60 + ss) * 1'000'000 + micro;
  if (pos == text.size()) return t;
  if (text[pos] == 'Z' && pos + 1 == text.size()) {
    t.offset_minutes = 0;
    return t;
  }
  int oh, om;
  // The exact length rules out trailing text.
  if ((text[pos] == '+' || text[pos] == '-') && text.size() == pos + 6 && text[pos + 3] == ':' &&
      read_int(text, pos + 1, 2, oh) && read_int(text, pos + 4, 2, om)) {
    // The sign covers hours and minutes together: +08:00 gives 480 and -05:30 gives -330.
    t.offset_minutes = (text[pos] == '-' ? -1 : 1) * (oh * 60 + om);
    return t;
  }
  return fail();
}

}  // namespace tavrix
