// A part of a source that is refused — a challenge page in place of one central-bank
// announcement, the Lixinger service refusing a fund request — fails the step that needed it,
// against every source on loopback: the stored rows and the month gate of the fund lists stay
// as they were. An honest empty answer is no refusal. So does a source that refuses the
// program as a whole (a 403 page, a ban).
#include <gmock/gmock.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <regex>

#include "base/error.h"
#include "channel/local_channel.h"
#include "config/log.h"
#include "controller/controller.h"
#include "model/model.h"
#include "repository/repository.h"
#include "support/fixture_server.h"
#include "support/source_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace tavrix::test {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

const std::regex ANNOUNCEMENT(R"(/+zhengcehuobisi/125207/125213/125431/125475/\d+/index\.html)");

class RefusedPartTest : public ::testing::Test {
 protected:
  RefusedPartTest() : repo_(dir_ / "data.db") {
    env_.source_base = server_.base_url();
    // The fault of the running case answers in place of the sources, or lets a request through.
    server_.intercept([this](const Req& req, Res& res) { return fault_ && fault_(req, res); });
    repo_.connect();
    repo_.create_tables();
    setup_logging(dir_ / "app.log", false);
    sources_.watch_indexes(repo_);
  }
  ~RefusedPartTest() override {
    controller_.reset();
    shutdown_logging();
  }

  //! Answers the `nth` request (from 1) whose path matches `path` with `status` and `body`.
  std::function<bool(const Req&, Res&)> nth(std::regex path, int nth, int status,
                                            std::string body) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    return [=](const Req& req, Res& res) {
      if (!std::regex_match(req.path, path) || ++*seen != nth) return false;
      res.status = status;
      res.set_content(body, req.path.starts_with("/api/") ? "application/json" : "text/html");
      return true;
    };
  }

  std::map<std::string, Frame> stored() {
    return {{"tracking_fund", repo_.read_table<TrackingFund>("*", "ORDER BY ALL")},
            {"fund_shares", repo_.read_table<FundShares>("*", "ORDER BY ALL")},
            {"rate_reverse_repo", repo_.read_table<ReverseRepoRate>("*", "ORDER BY ALL")}};
  }
  std::optional<std::string> gate() {
    return repo_.get_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME);
  }

  //! The failure text of `step` run while `fault` answers ("" when it succeeds).
  std::string failure_under(std::function<bool(const Req&, Res&)> fault,
                            const std::function<void()>& step) {
    fault_ = std::move(fault);
    std::string failure;
    try {
      step();
    } catch (const Error& e) {
      failure = e.what();
    }
    fault_ = nullptr;
    return failure;
  }

  std::function<bool(const Req&, Res&)> fault_;
  TempDir dir_;
  FixtureServer server_;
  SourceFixtures sources_{server_};
  TestEnvironment env_;
  Repository repo_;
  LocalChannel channel_{env_};
  std::unique_ptr<Controller> controller_ =
      std::make_unique<Controller>(repo_, channel_, env_, dir_ / "backups");
};

TEST_F(RefusedPartTest, ARefusedPartFailsItsStepAndLeavesTheStoredRowsAndTheGate) {
  Controller& ctl = *controller_;
  ctl.update_index_list(true);
  ctl.update_reverse_repo_rate(true);
  ctl.update_tracking_fund(true);
  const auto before = stored();
  ASSERT_GT(before.at("rate_reverse_repo").row_count(), 1u);
  ASSERT_GT(before.at("tracking_fund").row_count(), 2u);
  ASSERT_GT(before.at("fund_shares").row_count(), 0u);

  const std::regex tracking_fund("/api/cn/index/tracking-fund");
  const std::regex fund_shares("/api/cn/fund/shares");
  const std::string refusal = R"({"code":0,"message":"Too Many Requests"})";
  const std::string challenge = fixture("pbc/challenge.html");
  struct Case {
    const char* name;
    std::function<bool(const Req&, Res&)> fault;
    std::function<void()> step;
    std::string failure;  // a part of the step's failure text; empty: the step completes
  } cases[] = {
      {"an announcement is a challenge page", nth(ANNOUNCEMENT, 2, 200, challenge),
       [&] { ctl.update_reverse_repo_rate(true); },
       "公告页不是公开市场业务交易公告（可能是验证页面或错误页面）: " + server_.base_url() + "/"},
      {"an announcement is an empty page", nth(ANNOUNCEMENT, 3, 200, ""),
       [&] { ctl.update_reverse_repo_rate(true); }, "公告页不是公开市场业务交易公告"},
      {"an announcement answers 500", nth(ANNOUNCEMENT, 1, 500, "busy"),
       [&] { ctl.update_reverse_repo_rate(true); }, "HTTP 500 error for url: "},
      {"a fund list is refused after another was read", nth(tracking_fund, 2, 200, refusal),
       [&] { ctl.update_tracking_fund(true); },
       "理杏仁接口拒绝了请求 cn/index/tracking-fund (code 0)"},
      {"a fund list is refused with records",
       nth(tracking_fund, 1, 200, R"({"code":-1,"data":[{"stockCode":"1"}]})"),
       [&] { ctl.update_tracking_fund(true); },
       "理杏仁接口拒绝了请求 cn/index/tracking-fund (code -1)"},
      // Not refusals: an index without funds keeps its stored funds; a fund whose shares are
      // refused is logged and keeps its stored shares. The lists were read: the month counts.
      {"a fund list is honestly empty",
       nth(tracking_fund, 1, 200, R"({"code":1,"message":"success","data":[]})"),
       [&] { ctl.update_tracking_fund(true); }, ""},
      {"a fund's shares are refused", nth(fund_shares, 1, 200, refusal),
       [&] { ctl.update_tracking_fund(true); }, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    repo_.set_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME, std::nullopt);
    std::string failure = failure_under(c.fault, c.step);
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "");
      EXPECT_TRUE(gate().has_value());
    } else {
      EXPECT_THAT(failure, ::testing::HasSubstr(c.failure));
      EXPECT_EQ(gate(), std::nullopt);
    }
    auto now = stored();
    for (const auto& [table, rows] : before) {
      EXPECT_TRUE(now.at(table) == rows) << table << ": " << now.at(table).row_count() << " rows, "
                                         << rows.row_count() << " before";
    }
  }
}

// A source that refuses the program — legulegu's 403 page, an Eastmoney ban, China Securities
// Index answering its own error — fails the step that asked it with a text that says so (not
// the step's "…为空"), and costs no stored row, forced steps included.
TEST_F(RefusedPartTest, ARefusingSourceFailsItsStepAndCostsNoStoredRow) {
  // Answers requests to `path` whose `param` is `value` (any when empty) with `status` and
  // `body`, from the `nth` such request (from 1) on.
  auto refuse = [](std::string path, std::string param, std::string value, int nth, int status,
                   std::string body) -> std::function<bool(const Req&, Res&)> {
    auto seen = std::make_shared<std::atomic<int>>(0);
    return [=](const Req& req, Res& res) {
      if (req.path != path || (!value.empty() && req.get_param_value(param.c_str()) != value) ||
          ++*seen < nth) {
        return false;
      }
      res.status = status;
      res.set_content(body, body.starts_with("{") ? "application/json" : "text/html");
      return true;
    };
  };
  auto stored = [&]() -> std::map<std::string, Frame> {
    return {{"industry_constituent", repo_.read_table<IndustryConstituent>("*", "ORDER BY ALL")},
            {"realtime_exchange_rate", repo_.read_table<RealtimeExchangeRate>("*", "ORDER BY ALL")},
            {"index_list", repo_.read_table<IndexList>("*", "ORDER BY ALL")},
            {"index_trade", repo_.read_table<IndexTrade>("*", "ORDER BY ALL")}};
  };
  Controller& ctl = *controller_;
  ctl.update_index_list(true);
  ctl.update_sw_industry_constituent();
  ctl.update_realtime_exchange_rate();
  ctl.update_index_trade("20000101", true);
  const auto before = stored();
  for (const auto& [table, rows] : before) ASSERT_GT(rows.row_count(), 0u) << table;

  const std::string forbidden = fixture("legulegu/2026/forbidden.html");
  const std::string ban = fixture("eastmoney/2025/ban.html");
  const std::string url = server_.base_url();
  struct Case {
    const char* name;
    std::function<bool(const Req&, Res&)> fault;
    std::function<void()> step;
    std::string failure;
  } cases[] = {
      {"legulegu refuses the third composition page",
       refuse("/stockdata/index-composition", "", "", 3, 403, forbidden),
       [&] { ctl.update_sw_industry_constituent(); },
       "乐咕乐股源拒绝访问（HTTP 403）: " + url + "/stockdata/index-composition?industryCode="},
      {"legulegu refuses the overview",
       refuse("/stockdata/sw-industry-overview", "", "", 1, 403, forbidden),
       [&] { ctl.update_sw_industry_constituent(); }, "乐咕乐股源拒绝访问（HTTP 403）: "},
      {"Eastmoney bans the FX list",
       refuse("/api/qt/clist/get", "fs", "m:119,m:120,m:133", 1, 200, ban),
       [&] { ctl.update_realtime_exchange_rate(); },
       "东方财富源拒绝访问（回复不是 JSON，可能是封禁页面）: " + url + "/api/qt/clist/get?pn=1"},
      {"Eastmoney bans the Shenzhen series",
       refuse("/api/qt/clist/get", "fs", "m:0+t:5", 1, 403, "Forbidden"),
       [&] { ctl.update_index_list(true); }, "东方财富源拒绝访问（HTTP 403）: "},
      {"China Securities Index answers its own error",
       refuse("/csindex-home/perf/index-perf", "", "", 1, 200,
              R"({"code":"400","msg":"Parameter Errors","data":null,"success":false})"),
       [&] { ctl.update_index_trade("20000101", true); },
       "中证指数回复错误（400 Parameter Errors）: "},
      // Not a refusal: an index the site has no history for answers an empty data, an empty
      // result that fails the step all the same.
      {"China Securities Index answers an empty data",
       refuse("/csindex-home/perf/index-perf", "", "", 1, 200,
              R"({"code":"200","msg":"Success","data":[],"success":true})"),
       [&] { ctl.update_index_trade("20000101", true); }, "获取指数000300历史成交数据为空"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string failure = failure_under(c.fault, c.step);
    EXPECT_THAT(failure, ::testing::HasSubstr(c.failure));
    auto now = stored();
    for (const auto& [table, rows] : before) {
      EXPECT_TRUE(now.at(table) == rows) << table << ": " << now.at(table).row_count() << " rows, "
                                         << rows.row_count() << " before";
    }
  }
}

}  // namespace
}  // namespace tavrix::test
