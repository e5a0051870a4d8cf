// A source that refuses the program — legulegu's 403 page, an Eastmoney ban, China Securities
// Index answering its own error — fails the step that asked it, with a text that says so (not
// the step's "…为空"), and costs no stored row, forced steps included.
#include <gmock/gmock.h>
#include <httplib.h>

#include <atomic>
#include <functional>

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

class RefusedSourceTest : public ::testing::Test {
 protected:
  RefusedSourceTest() : repo_(dir_ / "data.db") {
    env_.source_base = server_.base_url();
    server_.intercept([this](const Req& req, Res& res) { return fault_ && fault_(req, res); });
    repo_.connect();
    repo_.create_tables();
    setup_logging(dir_ / "app.log", false);
    sources_.watch_indexes(repo_);
  }
  ~RefusedSourceTest() override {
    controller_.reset();
    shutdown_logging();
  }

  //! Answers requests to `path` whose `param` is `value` (any when empty) with `status` and
  //! `body`, from the `nth` such request (from 1) on.
  static std::function<bool(const Req&, Res&)> refuse(std::string path, std::string param,
                                                      std::string value, int nth, int status,
                                                      std::string body) {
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
  }

  std::map<std::string, Frame> stored() {
    return {{"industry_constituent", repo_.read_table<IndustryConstituent>("*", "ORDER BY ALL")},
            {"realtime_exchange_rate", repo_.read_table<RealtimeExchangeRate>("*", "ORDER BY ALL")},
            {"index_list", repo_.read_table<IndexList>("*", "ORDER BY ALL")},
            {"index_trade", repo_.read_table<IndexTrade>("*", "ORDER BY ALL")}};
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

TEST_F(RefusedSourceTest, ARefusingSourceFailsItsStepAndCostsNoStoredRow) {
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
    fault_ = c.fault;
    std::string failure;
    try {
      c.step();
    } catch (const Error& e) {
      failure = e.what();
    }
    fault_ = nullptr;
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
