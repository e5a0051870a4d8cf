// LocalChannel's routing to the Lixinger and central-bank adapters, and their frames stored
// in a real database.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>

#include "base/error.h"
#include "channel/local_channel.h"
#include "channel/pbc/pbc_channel.h"
#include "config/setting.h"
#include "repository/repository.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace tavrix {
namespace {

using test::fixture;
using test::FixtureServer;

// Goes into setting.json before the tests run and is expected back, unchanged, in the body of the
// tracking-fund request.
const std::string SETTING_TOKEN = "token-from-setting-json";
const std::string LIST_PATH = "/zhengcehuobisi/125207/125213/125431/125475/17081/index1.html";

// This executable's process-wide settings come from a data directory of its own, holding a
// token: LocalChannel's Lixinger client reads the token from there at every call.
class DataHome : public ::testing::Environment {
 public:
  // The variable is set with overwrite 1, so a value inherited from the user's shell is replaced
  // and their own settings file stays out of the tests.
  void SetUp() override {
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    Setting{SETTING_TOKEN}.save(dir_ / "tavrix-desk" / "setting.json");
  }

 private:
  // A member rather than a local of SetUp, because the settings file is read long after SetUp has
  // returned.
  test::TempDir dir_;
};
// The initializer runs before main, hence before RUN_ALL_TESTS. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const auto* const data_home = ::testing::AddGlobalTestEnvironment(new DataHome);

// Stand-ins for both services on one loopback server: the Lixinger endpoints answer
// `lixinger_reply` (or `lixinger_status`), the central bank serves `list` and the fixtures.
class SourcesTest : public ::testing::Test {
 protected:
  // The handlers capture `this` and read the reply members at each request, so a test can change a
  // member between two calls without registering the path again.
  SourcesTest() {
    env_.source_base = server_.base_url();
    for (std::string endpoint : {"/api/cn/index/tracking-fund", "/api/cn/fund/shares"}) {
      server_.post(endpoint, [this](const httplib::Request&, httplib::Response& res) {
        res.status = lixinger_status_;
        res.set_content(lixinger_reply_, "application/json");
      });
    }
    server_.get(LIST_PATH, [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(fixture(list_), "text/html");
    });
    // The double slash comes from joining the base address, "/" and an href that itself starts
    // with "/". The announcement 2025010609150001 is linked without that leading slash, so it is
    // served below under `dir.substr(1)`, with a single one.
    const std::string dir = "//zhengcehuobisi/125207/125213/125431/125475/";
    for (std::string id :
         {"2025011016000002", "2025011009150001", "2025010909150001", "2025010809150001",
          "2025010709150001", "2025010309150001", "2024123109150001"}) {
      server_.serve(dir + id + "/index.html", fixture("pbc/" + id + ".html"));
    }
    server_.serve(dir.substr(1) + "2025010609150001/index.html",
                  fixture("pbc/2025010609150001.html"));
  }

  // Runs `call` with the trace lines of the Lixinger client kept off the test's output.
  template <typename F>
  auto quietly(F&& call) {
    // GoogleTest allows one stdout capture at a time, so each must end before the next begins. The
    // destructor of `release` ends it on a normal return and also when `call` throws, which the
    // error tests rely on.
    testing::internal::CaptureStdout();
    struct Release {
      ~Release() { testing::internal::GetCapturedStdout(); }
    } release;
    // The result is built before `release` is destroyed, so the whole call runs under the capture.
    return call();
  }

  FixtureServer server_;
  test::TestEnvironment env_;
  std::string lixinger_reply_;
  int lixinger_status_ = 200;
  std::string list_ = "pbc/list.html";
};

// Each source is asked through LocalChannel, first with a full reply and later with one that holds
// nothing. The second must come back as nullopt, not as an empty frame.
TEST_F(SourcesTest, LocalChannelReturnsAdapterResultsUnchanged) {
  LocalChannel local(env_);
  auto rates = local.get_reverse_repo_rate(false);
  ASSERT_TRUE(rates);
  EXPECT_EQ(*rates, *PbcChannel(env_).get_reverse_repo_rate());
  list_ = "pbc/challenge.html";
  EXPECT_EQ(local.get_reverse_repo_rate(false), std::nullopt);

  lixinger_reply_ = fixture("lixinger/tracking_fund.json");
  auto funds = quietly([&] { return local.get_tracking_fund("000016"); });
  ASSERT_TRUE(funds);
  EXPECT_EQ(funds->row_count(), 3u);
  // Compared as exact text: the key order counts, and the token must be the one DataHome saved,
  // giving {"stockCode":"000016","token":"token-from-setting-json"}.
  EXPECT_EQ(server_.requests().back().body,
            R"({"stockCode":"000016","token":")" + SETTING_TOKEN + R"("})");

  lixinger_reply_ = fixture("lixinger/fund_shares.json");
  auto shares =
      quietly([&] { return local.get_fund_shares("161725", "白酒", "2025-03-20", "2026-03-20"); });
  ASSERT_TRUE(shares);
  EXPECT_EQ(shares->at(0, 2), Value("白酒"));

  // A successful reply with an empty `data` array, which both Lixinger calls must turn into
  // nullopt.
  lixinger_reply_ = R"({"code":1,"message":"success","data":[]})";
  EXPECT_EQ(quietly([&] { return local.get_tracking_fund("000016"); }), std::nullopt);
  EXPECT_EQ(
      quietly([&] { return local.get_fund_shares("161725", "白酒", "2025-03-20", "2026-03-20"); }),
      std::nullopt);
}

TEST_F(SourcesTest, AdapterErrorsReachTheCallerWithKindAndMessage) {
  LocalChannel local(env_);
  lixinger_status_ = 429;
  std::string direct;
  try {
    quietly([&] { return LixingerChannel(env_).get_fund_shares("161725", "白酒", "a", "b"); });
  } catch (const HttpError& e) {
    direct = e.what();
  }
  try {
    quietly([&] { return local.get_fund_shares("161725", "白酒", "a", "b"); });
    FAIL() << "expected an HTTP error";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 429);
    EXPECT_EQ(e.what(), direct);
  }
  lixinger_status_ = 200;
  // The row carries `stockCode` and nothing else. Unlike an empty `data` array, a row lacking its
  // other fields is an error and not "no data".
  lixinger_reply_ = R"({"code":1,"data":[{"stockCode":"510050"}]})";
  EXPECT_THROW(quietly([&] { return local.get_tracking_fund("000016"); }), MissingColumnError);
}

// For each source the frame's columns must match the table's in name and order before it is saved.
// The repository has to be connected and its tables created before the first save.
TEST_F(SourcesTest, FramesAreStoredInTheirTables) {
  // Declared before `repo`, so it is destroyed after it and the directory outlives the repository
  // that has its database there.
  test::TempDir dir;
  Repository repo(dir / "data.db");
  repo.connect();
  repo.create_tables();
  LocalChannel local(env_);

  auto rates = local.get_reverse_repo_rate(false);
  ASSERT_TRUE(rates);
  EXPECT_EQ(rates->columns(), ReverseRepoRate::table().column_names());
  repo.save_table<ReverseRepoRate>(*rates);
  // 日期 is the key: of the two announcements of 2025-01-10 the first is kept.
  Frame stored = repo.read_sql_query(
      "SELECT 日期, 期限, 操作利率, 投标量, 中标量 FROM rate_reverse_repo ORDER BY 日期 DESC");
  // Of the two rows for 2025-01-10, the 28天 one comes first in the frame and stays; the later 7天
  // one is dropped without an error. Three rows are left.
  EXPECT_EQ(stored,
            Frame::from_rows({"日期", "期限", "操作利率", "投标量", "中标量"},
                             {{Date::from_ymd(2025, 1, 10), "28天", 1.7, "50亿元", "50亿元"},
                              {Date::from_ymd(2025, 1, 9), "7天", 1.5, "3000亿元", "3000亿元"},
                              {Date::from_ymd(2024, 12, 31), "7天", 1.5, "3325亿元", "3325亿元"}}));

  lixinger_reply_ = fixture("lixinger/tracking_fund.json");
  auto funds = quietly([&] { return local.get_tracking_fund("000016"); });
  ASSERT_TRUE(funds);
  EXPECT_EQ(funds->columns(), TrackingFund::table().column_names());
  repo.save_table<TrackingFund>(*funds);
  EXPECT_EQ(repo.read_table<TrackingFund>().row_count(), 3u);

  lixinger_reply_ = fixture("lixinger/fund_shares.json");
  auto shares =
      quietly([&] { return local.get_fund_shares("161725", "白酒", "2025-03-20", "2026-03-20"); });
  ASSERT_TRUE(shares);
  EXPECT_EQ(shares->columns(), FundShares::table().column_names());
  repo.save_table<FundShares>(*shares);
  // The service's date texts become dates; whole-number shares become real numbers.
  stored = repo.read_sql_query(
      "SELECT 日期, 基金份额, 基金规模, 场内基金份额 FROM fund_shares ORDER BY 日期 DESC LIMIT 2");
  // Figures absent from the reply must be stored as Null, not as 0: the row of 2026-03-18 has a
  // share count but neither a fund size nor an on-exchange share count.
  EXPECT_EQ(stored,
            Frame::from_rows({"日期", "基金份额", "基金规模", "场内基金份额"},
                             {{Date::from_ymd(2026, 3, 19), 3303387622.0, 2169995328.8918, Null{}},
                              {Date::from_ymd(2026, 3, 18), 3301000000.0, Null{}, Null{}}}));
}

}  // namespace
}  // namespace tavrix
