/*
 * Derives current times and dates from the clock passed in. The China-time functions build on
 * cst_now, so the day and month change at midnight in China: at 16:30 UTC on 31 January, cst_today
 * is already 1 February. local_now follows the computer's own zone instead.
 */
#include "util/china_time.h"

#include <date/tz.h>

#include <ctime>

#include "util/clock.h"

namespace tavrix {
namespace {

Timestamp wall_clock(const date::time_zone* zone, SystemTime now) {
  // The zone is asked for its offset at this very instant. Adding it to the UTC count gives
  // wall-clock microseconds: +08:00 is 480 minutes.
  auto info = zone->get_info(date::sys_seconds{std::chrono::floor<std::chrono::seconds>(now)});
  auto offset = std::chrono::duration_cast<std::chrono::minutes>(info.offset);
  auto local =
      now.time_since_epoch() + std::chrono::duration_cast<std::chrono::microseconds>(offset);
  return Timestamp{local.count(), static_cast<int>(offset.count())};
}

}  // namespace

Timestamp cst_now(const Clock& clock) {
  // Looked up on the first call and reused afterwards.
  static const date::time_zone* china = date::locate_zone(std::string(CHINA_TIMEZONE));
  return wall_clock(china, clock.now());
}

Date cst_today(const Clock& clock) {
  return cst_now(clock).date();
}
std::string cst_today_str(const Clock& clock) {
  return date_to_str(cst_today(clock));
}
std::string cst_today_lstr(const Clock& clock) {
  return date_to_lstr(cst_today(clock));
}

Timestamp local_now(const Clock& clock) {
  // localtime_r follows TZ and /etc/localtime the way the rest of the system does.
  auto instant = clock.now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(instant));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  // tm_gmtoff is in seconds east of UTC, hence the factor to microseconds.
  int64_t micros = instant.time_since_epoch().count() + int64_t{tm.tm_gmtoff} * 1'000'000;
  return Timestamp{micros, std::nullopt};
}

std::string last_month(const Clock& clock) {
  Date today = cst_today(clock);
  // The day before the first is in the previous month, whatever its length or the year: from 15
  // March 2024 it is 2024-02-29, cut to "2024-02".
  Date first = Date::from_ymd(today.year(), today.month(), 1);
  return date_to_lstr(Date{first.days - 1}).substr(0, 7);
}

bool in_current_month(std::string_view iso_text, const Clock& clock) {
  Date written = parse_iso(iso_text).date();
  Date today = cst_today(clock);
  return written.year() == today.year() && written.month() == today.month();
}

}  // namespace tavrix
