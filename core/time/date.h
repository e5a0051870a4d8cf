#pragma once

// The time area: Date and Timestamp with the date forms of the program (YYYYMMDD, YYYY-MM-DD,
// YYYY-MM, ISO 8601); Clock (clock.h), and China time over a clock (china_time.h).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix {

//! A calendar date without zone: days since 1970-01-01.
struct Date {
  int32_t days = 0;

  static Date from_ymd(int year, int month, int day);  //!< REQUIRES: a real date
  int year() const;
  int month() const;
  int day() const;
  auto operator<=>(const Date&) const = default;
};

//! A date and time of day to the microsecond. `micros` counts from 1970-01-01T00:00:00
//! of the wall clock the value was read in; `offset_minutes` is set when the value
//! carries its zone (China time now is +08:00), and absent for naive values such as
//! the TIMESTAMP columns of the database.
struct Timestamp {
  int64_t micros = 0;
  std::optional<int> offset_minutes;

  Date date() const;
  int64_t micros_of_day() const;
  bool operator==(const Timestamp&) const = default;
};

//! YYYYMMDD.
std::string date_to_str(Date d);
std::string date_to_str(const Timestamp& t);
//! YYYY-MM-DD.
std::string date_to_lstr(Date d);
std::string date_to_lstr(const Timestamp& t);

//! YYYY-MM-DDTHH:MM:SS, then .ffffff when the microseconds are not zero,
//! then the offset (+08:00) when the value carries its zone.
std::string to_iso(const Timestamp& t);

//! Parses YYYYMMDD. Throws ValueError naming the text and the expected form.
Date str_to_date(std::string_view text);

//! Parses an ISO 8601 date (YYYY-MM-DD) or date and time (YYYY-MM-DDTHH:MM:SS, an optional
//! fraction, an optional offset "Z" or "+HH:MM"; a blank may stand for the "T").
//! The wall-clock fields are kept as written. Throws ValueError when the text does not parse.
Timestamp parse_iso(std::string_view text);

//! Parses the date part of YYYY-MM-DD text, with or without a time and offset after it
//! (as sources send "2024-01-02T00:00:00+08:00"). nullopt when it is no such text.
std::optional<Date> parse_iso_date_prefix(std::string_view text);

}  // namespace tavrix
