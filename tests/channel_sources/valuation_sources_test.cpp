// The valuation figures each source gives through LocalChannel, read from the loopback sources
// in their own formats: both headers of China Securities Index's indicator file, CNI's list
// with numbers and texts, legulegu's CSRF round trip with its dated token and UTC instants.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>

#include "base/error.h"
#include "channel/local_channel.h"
#include "channel/open_data/source_reply.h"
#include "model/model.h"
#include "support/fixture_server.h"
#include "support/source_fixtures.h"
#include "support/test_environment.h"
#include "time/china_time.h"

namespace tavrix {
namespace {

class ValuationSourcesTest : public ::testing::Test {
 protected:
  ValuationSourcesTest() { env_.source_base = server_.base_url(); }

  //! "日期 指标/口径=值" of a row.
  static std::string row(const Frame& f, size_t r) {
    return date_to_str(std::get<Date>(f.at(r, 0))) + " " + to_text(f.at(r, 3)) + "/" +
           to_text(f.at(r, 4)) + "=" + to_text(f.at(r, 5));
  }

  test::FixtureServer server_;
  test::SourceFixtures sources_{server_};
  test::TestEnvironment env_;
  LocalChannel channel_{env_};
};

TEST_F(ValuationSourcesTest, IndicatorFileReadsByNameInEitherHeader) {
  // 000300's file has the bilingual header, 000905's the plain one; both newest first.
  for (const char* code : {"000300", "000905"}) {
    SCOPED_TRACE(code);
    Frame f = channel_.get_csi_valuation_indicator(code);
    ASSERT_EQ(f.row_count(), 80u);
    EXPECT_EQ(f.columns(), IndexValuation::table().column_names());
    EXPECT_EQ(to_text(f.at(0, 1)), code);
    EXPECT_EQ(to_text(f.at(0, 2)), "中证指数");
  }
  Frame f = channel_.get_csi_valuation_indicator("000300");
  EXPECT_EQ(row(f, 0), "20261113 PE/总股本=12.53");
  EXPECT_EQ(row(f, 20), "20261113 PE/计算用股本=13.03");
  EXPECT_EQ(row(f, 40), "20261113 股息率/总股本=2.59");
  EXPECT_EQ(row(f, 79), "20261019 股息率/计算用股本=2.5");
  // An index without a file: nothing, no failure.
  EXPECT_TRUE(channel_.get_csi_valuation_indicator("H11001").empty());
}

TEST_F(ValuationSourcesTest, CniListGivesTodaysFiguresBesideItsCloseFromNumbersAndTexts) {
  Frame f = channel_.get_cni_valuation_list();
  EXPECT_EQ(f.columns(), (std::vector<std::string>{"指数代码", "收盘", "指标", "口径", "值"}));
  std::map<std::string, std::vector<std::string>> by_code;
  for (size_t r = 0; r < f.row_count(); ++r) {
    ASSERT_TRUE(std::holds_alternative<double>(f.at(r, 1))) << r;
    ASSERT_TRUE(std::holds_alternative<double>(f.at(r, 4))) << r;
    by_code[to_text(f.at(r, 0))].push_back(to_text(f.at(r, 2)) + "/" + to_text(f.at(r, 3)));
  }
  // 399001 sends its figures as texts, 399006 as numbers.
  for (const char* code : {"399001", "399006"}) {
    EXPECT_EQ(by_code[code], (std::vector<std::string>{"PE/静态", "PE/滚动", "PB/静态"})) << code;
  }
}

TEST_F(ValuationSourcesTest, LeguleguAnswersAfterItsCsrfRoundTripWithBeijingDates) {
  Frame f = channel_.get_legulegu_valuation("000300");
  // Its long history's days × (PE and PB) × (滚动, 等权, 中位数, 静态).
  ASSERT_EQ(f.row_count(), static_cast<size_t>(test::SourceVolume{}.valuation_history_days) * 8);
  // Instants of 16:00 UTC the day before are the Beijing day: the last is the last weekday.
  Date last{};
  for (size_t r = 0; r < f.row_count(); ++r) last = std::max(last, std::get<Date>(f.at(r, 0)));
  Date today = cst_today(system_clock());
  while ((today.days + 3) % 7 >= 5) today.days--;
  EXPECT_EQ(last, today);
  // addLyrPe wins over lyrPe for 静态.
  std::map<std::string, double> first_day;
  for (size_t r = 0; r < 4; ++r) {  // the first day's PEs
    first_day[to_text(f.at(r, 3)) + "/" + to_text(f.at(r, 4))] = std::get<double>(f.at(r, 5));
  }
  EXPECT_NEAR(first_day["PE/静态"], first_day["PE/滚动"] + 0.5, 0.011);
  // Not covered: no request, nothing.
  server_.clear_requests();
  EXPECT_TRUE(channel_.get_legulegu_valuation("399999").empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ValuationSourcesTest, ARefusedLeguleguRequestIsARefusalNotAnEmptyAnswer) {
  server_.intercept([](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/api/stockdata/index-basic-pb") return false;
    res.status = 403;
    res.set_content(test::fixture("legulegu/2026/forbidden.html"), "text/html");
    return true;
  });
  try {
    channel_.get_legulegu_valuation("000300");
    FAIL() << "no refusal";
  } catch (const SourceRefusedError& e) {
    EXPECT_EQ(e.source(), "乐咕乐股");
    EXPECT_NE(std::string(e.what()).find("乐咕乐股源拒绝访问（HTTP 403）"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrix
