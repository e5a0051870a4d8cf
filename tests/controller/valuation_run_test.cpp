// The valuation run against every source on loopback and a real database file: the first run's
// yearly backfill and the later runs' requests for new days only, CNI's undated list values
// dated by an equal stored close, each source writing only its own series, and a refusing
// source keeping what is stored while the others go on.
#include "controller/valuation_run.h"

#include <gmock/gmock.h>
#include <httplib.h>

#include <atomic>
#include <functional>

#include "base/error.h"
#include "channel/local_channel.h"
#include "channel/source_status.h"
#include "config/log.h"
#include "controller/controller.h"
#include "repository/repository.h"
#include "support/fixture_server.h"
#include "support/source_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "time/china_time.h"

namespace tavrix::test {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;
using ::testing::HasSubstr;

const std::string HISTORY = "/csindex-home/perf/index-perf";

class ValuationRunTest : public ::testing::Test {
 protected:
  explicit ValuationRunTest(SourceVolume volume = {})
      : sources_(server_, volume), repo_(dir_ / "data.db") {
    env_.source_base = server_.base_url();
    server_.intercept([this](const Req& req, Res& res) { return fault_ && fault_(req, res); });
    repo_.connect();
    repo_.create_tables();
    setup_logging(dir_ / "app.log", false);
    sources_.watch_indexes(repo_);
    controller_->update_index_list(true);
    controller_->update_index_trade("20000101", true);
    server_.clear_requests();
  }
  ~ValuationRunTest() override {
    controller_.reset();
    shutdown_logging();
  }

  //! The run's text, or its failure's.
  std::string run(bool legulegu = true) {
    try {
      return controller_->update_index_valuation(legulegu);
    } catch (const Error& e) {
      return e.what();
    }
  }

  std::vector<ReceivedRequest> requests_to(const std::string& path) {
    std::vector<ReceivedRequest> out;
    for (auto& r : server_.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  //! Rows of index_valuation per "代码/来源/指标/口径".
  std::map<std::string, int64_t> series() {
    std::map<std::string, int64_t> out;
    for (const auto& s : repo_.valuation_series(sources_.index_codes())) {
      out[s.code + "/" + s.source + "/" + s.metric + "/" + s.basis] = s.days;
    }
    return out;
  }

  Frame stored() { return repo_.read_table<IndexValuation>("*", "ORDER BY ALL"); }

  std::function<bool(const Req&, Res&)> fault_;
  TempDir dir_;
  FixtureServer server_;
  SourceFixtures sources_;
  TestEnvironment env_;
  SourceStatusStore status_{dir_ / "source-status.json", env_.clock()};
  Repository repo_;
  LocalChannel channel_{env_, &status_};
  std::unique_ptr<Controller> controller_ =
      std::make_unique<Controller>(repo_, channel_, env_, dir_ / "backups");
};

// About three and a half years of history at the source (900 weekdays): the backfill asks for
// four years that have data and a fifth that has none.
class BackfillTest : public ValuationRunTest {
 protected:
  static SourceVolume volume() {
    SourceVolume v;
    v.trading_days = 900;
    return v;
  }
  BackfillTest() : ValuationRunTest(volume()) {}
};

TEST_F(BackfillTest, FirstRunGoesBackYearByYearAndLaterRunsAskOnlyForNewDays) {
  std::string text = run();
  EXPECT_THAT(text, HasSubstr("估值更新完成：新增")) << text;

  // 000300, the one CSI index: a year a request back from today, until a year without data.
  auto asked = requests_to(HISTORY);
  ASSERT_EQ(asked.size(), 5u);
  Date today = cst_today(env_.clock());
  EXPECT_EQ(asked[0].param("endDate"), date_to_str(today));
  for (size_t i = 1; i < asked.size(); ++i) {
    Date start = str_to_date(asked[i - 1].param("startDate"));
    EXPECT_EQ(asked[i].param("endDate"), date_to_str(Date{start.days - 1}));
    EXPECT_EQ(asked[i].param("indexCode"), "000300");
  }
  auto stored_series = series();
  EXPECT_EQ(stored_series["000300/中证指数/PE/滚动"], 900);

  // Three days lost: the next run asks once, from the day after the last stored one.
  Frame last = repo_.read_sql_query(
      "SELECT 日期 FROM index_valuation WHERE 来源 = '中证指数' AND 口径 = '滚动' "
      "ORDER BY 日期 DESC LIMIT 4");
  repo_.delete_where<IndexValuation>({eq("来源", std::string("中证指数")),
                                      eq("口径", std::string("滚动")), gt("日期", last.at(3, 0))});
  server_.clear_requests();
  EXPECT_THAT(run(), HasSubstr("新增3行"));
  asked = requests_to(HISTORY);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("startDate"), date_to_str(Date{std::get<Date>(last.at(3, 0)).days + 1}));
  EXPECT_EQ(asked[0].param("endDate"), date_to_str(today));

  // Nothing new: no history request at all.
  server_.clear_requests();
  run();
  EXPECT_TRUE(requests_to(HISTORY).empty());
}

TEST_F(ValuationRunTest, EachSourceFillsItsOwnSeriesAndCniValuesAreDatedByAnEqualClose) {
  std::string text = run();
  EXPECT_THAT(text, HasSubstr("估值更新完成")) << text;
  auto s = series();
  EXPECT_EQ(s["000300/中证指数/PE/滚动"], 250);
  EXPECT_EQ(s["000300/中证指数/PE/总股本"], 20);  // the indicator file, bilingual header
  EXPECT_EQ(s["000300/中证指数/股息率/计算用股本"], 20);
  // legulegu's long series, back before the index history
  EXPECT_EQ(s["000300/乐咕乐股/PE/中位数"], SourceVolume{}.valuation_history_days);
  EXPECT_EQ(s["000300/乐咕乐股/PB/静态"], SourceVolume{}.valuation_history_days);
  EXPECT_EQ(s.count("000300/国证指数/PE/滚动"), 0u);  // CNI's list has no 000300
  // CNI: 399001's values come as texts, the others' as numbers; both dated on the last stored
  // day, whose close they quote.
  Frame cni = repo_.read_sql_query(
      "SELECT 指数代码, 指标, 口径, 日期 = (SELECT max(日期) FROM index_trade t "
      "WHERE t.指数代码 = v.指数代码) AS last FROM index_valuation v WHERE 来源 = '国证指数' "
      "ORDER BY ALL");
  ASSERT_EQ(cni.row_count(), 9u);  // three indexes × PE 静态, PE 滚动, PB 静态
  for (size_t r = 0; r < cni.row_count(); ++r) EXPECT_EQ(cni.at(r, 3), Value(true)) << r;

  // A close that does not match (the list's day is not stored yet), or no stored close at all:
  // no CNI value is stored.
  repo_.delete_where<IndexValuation>({eq("来源", std::string("国证指数"))});
  repo_.read_sql_query(
      "UPDATE index_trade SET 收盘价 = 收盘价 + 1 WHERE 指数代码 = '399001' AND 日期 = "
      "(SELECT max(日期) FROM index_trade) RETURNING 1");
  repo_.delete_where<IndexTrade>({eq("指数代码", std::string("399006"))});
  run();
  Frame dated = repo_.read_sql_query(
      "SELECT DISTINCT 指数代码 FROM index_valuation WHERE 来源 = '国证指数' ORDER BY 1");
  ASSERT_EQ(dated.row_count(), 1u);
  EXPECT_EQ(dated.at(0, 0), Value(std::string("980001")));

  // Without legulegu's long series no legulegu request goes out.
  server_.clear_requests();
  run(false);
  EXPECT_TRUE(requests_to("/api/stockdata/index-basic-pe").empty());
}

TEST_F(ValuationRunTest, ARefusingSourceKeepsItsStoredSeriesAndTheOthersGoOn) {
  ASSERT_THAT(run(), HasSubstr("估值更新完成"));
  const Frame before = stored();
  ASSERT_GT(before.row_count(), 500u);

  // Each case first loses the last day of CSI's rolling PE, which the history asks for again.
  struct Case {
    const char* name;
    std::function<bool(const Req&, Res&)> fault;
    std::string source, failure;
    bool history_answers;  // the lost day comes back
  } cases[] = {
      {"legulegu answers its 403 page",
       [](const Req& req, Res& res) {
         if (!req.path.starts_with("/api/stockdata/index-basic-")) return false;
         res.status = 403;
         res.set_content(fixture("legulegu/2026/forbidden.html"), "text/html");
         return true;
       },
       "乐咕乐股", "乐咕乐股（000300）：数据源拒绝访问", true},
      {"China Securities Index answers its own error",
       [](const Req& req, Res& res) {
         if (req.path != HISTORY) return false;
         res.set_content(R"({"code":"500","msg":"System Error","data":null,"success":false})",
                         "application/json");
         return true;
       },
       "中证指数", "中证指数（000300）：中证指数回复错误（500 System Error）", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    repo_.read_sql_query(
        "DELETE FROM index_valuation WHERE 来源 = '中证指数' AND 口径 = '滚动' AND 日期 = "
        "(SELECT max(日期) FROM index_valuation) RETURNING 1");
    Frame kept = stored();
    fault_ = c.fault;
    std::string text = run();
    fault_ = nullptr;
    EXPECT_THAT(text, HasSubstr("估值更新部分失败"));
    EXPECT_THAT(text, HasSubstr(c.failure));
    const Frame& expected = c.history_answers ? before : kept;
    EXPECT_TRUE(stored() == expected) << stored().row_count() << " rows, " << expected.row_count();
    bool recorded = false;
    for (const auto& s : status_.list()) {
      if (s.source == c.source) recorded = !s.last_failure.empty();
    }
    EXPECT_TRUE(recorded);
    auto report = Json::parse(*repo_.get_app_state(APP_STATE_LAST_VALUATION_REPORT));
    EXPECT_EQ(report["成功"], false);
    EXPECT_EQ(report["失败"].at(0)["数据源"], c.source);
  }
}

}  // namespace
}  // namespace tavrix::test
