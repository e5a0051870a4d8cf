/*
 * Checks how a clock's instant becomes China dates, months and ISO texts, and how such texts are
 * parsed and written back. The China time tests set a ManualClock to a chosen UTC instant, some of
 * them where China, eight hours ahead, is already in the next month; the date tests need no clock.
 */
#include "util/china_time.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/manual_clock.h"

namespace tavrix {
namespace {

using namespace std::chrono;

SystemTime utc(int y, int m, int d, int hh, int mm, int ss = 0) {
  return time_point_cast<microseconds>(
      sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}} +
      hours{hh} + minutes{mm} + seconds{ss});
}

// The tests run with TZ=America/New_York: China time must not follow the machine's zone.
TEST(ChinaTime, HalfAnHourBeforeMidnightUtcOnAMonthsLastDayIsTheNextMonthInChina) {
  // 23:30 UTC plus eight hours is 07:30 on the next day, 1 February.
  test::ManualClock clock(utc(2024, 1, 31, 23, 30));
  EXPECT_EQ(cst_today(clock), Date::from_ymd(2024, 2, 1));
  EXPECT_EQ(cst_today_str(clock), "20240201");
  EXPECT_EQ(cst_today_lstr(clock), "2024-02-01");
  EXPECT_EQ(to_iso(cst_now(clock)), "2024-02-01T07:30:00+08:00");
}

TEST(ChinaTime, StampFromHalfPastElevenOnTheLastDayIsNotCurrentAnHourLater) {
  test::ManualClock clock(utc(2024, 3, 31, 15, 30));  // 23:30 in China
  std::string stamp = to_iso(cst_now(clock));
  EXPECT_EQ(stamp, "2024-03-31T23:30:00+08:00");
  EXPECT_TRUE(in_current_month(stamp, clock));
  // 16:30 UTC is 00:30 on 1 April in China, so the March stamp has expired.
  clock.advance(hours{1});  // still 31 March in UTC
  EXPECT_FALSE(in_current_month(stamp, clock));
}

TEST(ChinaTime, CstNowWritesMicrosecondsOnlyWhenNotZero) {
  test::ManualClock clock(utc(2025, 7, 10, 0, 30) + microseconds{120});
  EXPECT_EQ(to_iso(cst_now(clock)), "2025-07-10T08:30:00.000120+08:00");
}

TEST(ChinaTime, LastMonth) {
  struct Case {
    SystemTime at;
    const char* expected;
  } cases[] = {
      {utc(2025, 1, 1, 0, 0), "2024-12"},    // first of January, China time
      {utc(2025, 1, 31, 12, 0), "2024-12"},  // last of January
      {utc(2025, 3, 31, 12, 0), "2025-02"},  // last of March
      {utc(2025, 1, 15, 4, 0), "2024-12"},
  };
  // On the 31st, going back by keeping the day would give a date such as 31 February; January must
  // also step back a year.
  for (const auto& c : cases) {
    test::ManualClock clock(c.at);
    EXPECT_EQ(last_month(clock), c.expected);
  }
}

TEST(ChinaTime, InCurrentMonthReadsTheWrittenFieldsOfEveryIsoForm) {
  test::ManualClock clock(utc(2025, 7, 10, 4, 0));
  EXPECT_TRUE(in_current_month("2025-07-01", clock));
  EXPECT_TRUE(in_current_month("2025-07-31T23:59:59.999999+08:00", clock));
  EXPECT_TRUE(in_current_month("2025-07-01T00:00:00Z", clock));
  EXPECT_FALSE(in_current_month("2024-07-10T08:00:00", clock));  // same month, another year
  // As an instant this is noon on 1 July in China, yet the written month is June, and that
  // decides.
  EXPECT_FALSE(in_current_month("2025-06-30T23:00:00-05:00", clock));
  EXPECT_THROW(in_current_month("", clock), ValueError);
  EXPECT_THROW(in_current_month("20250710", clock), ValueError);
}

TEST(Dates, StrToDateAcceptsOnlyRealEightDigitDates) {
  EXPECT_EQ(str_to_date("19901201"), Date::from_ymd(1990, 12, 1));
  EXPECT_EQ(date_to_str(str_to_date("19901201")), "19901201");
  // 19900231 has the right shape but names no real day; two others have seven and nine digits. The
  // message must quote the rejected text.
  for (const char* bad : {"", "1990-12-01", "19900231", "1990120", "199012011", "abcdefgh"}) {
    try {
      str_to_date(bad);
      ADD_FAILURE() << bad;
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("YYYYMMDD"), std::string::npos);
    }
  }
}

TEST(Dates, IsoTextsRoundTrip) {
  for (const char* text : {"2024-01-02T15:00:00", "2024-01-02T15:00:00.000001",
                           "2024-01-02T15:00:00+08:00", "1990-12-01T09:30:00.250000-03:30"}) {
    EXPECT_EQ(to_iso(parse_iso(text)), text);
  }
  EXPECT_EQ(date_to_lstr(parse_iso("2024-01-02 15:00:00")), "2024-01-02");
  EXPECT_EQ(parse_iso_date_prefix("2026-03-19T00:00:00+08:00"), Date::from_ymd(2026, 3, 19));
  // Unlike str_to_date, a text of the wrong form gives an empty result, not an exception.
  EXPECT_FALSE(parse_iso_date_prefix("20260319").has_value());
  // One microsecond before the epoch belongs to the previous day, so the split into date and time
  // must round down, not towards zero.
  EXPECT_EQ(to_iso(Timestamp{-1, std::nullopt}), "1969-12-31T23:59:59.999999");
}

}  // namespace
}  // namespace tavrix
