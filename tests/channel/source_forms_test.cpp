// China Securities Index, Eastmoney's quote lists and legulegu in each form they have answered
// in, older and newer side by side on loopback: every form reads into the same rows, a source's
// own error or refusal is a failure that says so, never an empty answer.
#include "channel/source_forms.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "base/cancellation.h"
#include "base/error.h"
#include "channel/local_channel.h"
#include "channel/open_data/cnindex_source.h"
#include "channel/open_data/source_reply.h"
#include "channel/source_status.h"
#include "config/log.h"
#include "support/current_source_forms.h"
#include "support/public_sources.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using test::FixtureServer;
using test::PublicSources;
using Routes = std::function<void(FixtureServer&)>;

constexpr const char* CSI = "中证指数有限公司";

Date day(int y, int m, int d) {
  return Date::from_ymd(y, m, d);
}

std::vector<std::string> column_text(const Frame& f, const std::string& column) {
  std::vector<std::string> out;
  for (const auto& v : f.column(column)) out.push_back(to_text(v));
  return out;
}

// The message of the failure `call` ends with ("" when it does not fail).
template <typename Failure, typename F>
std::string failure_of(F&& call) {
  try {
    call();
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

class SourceFormsTest : public ::testing::Test {
 protected:
  void TearDown() override { shutdown_logging(); }
  std::string log_text() { return test::read_file(dir / "app.log"); }

  // The form the status shows for `source`.
  std::string status_form(const std::string& source) {
    for (const auto& s : status.list()) {
      if (s.source == source) return s.form;
    }
    return "";
  }

  test::TempDir dir;
  test::TestEnvironment env;
  SourceStatusStore status{dir / "source-status.json", env.clock()};
  LocalChannel channel{env, &status};
};

// A source whose data sets each answer in a form of their own shows them all, by data set; each
// form is logged at the source's next success, once, and again only when it changes.
TEST_F(SourceFormsTest, EveryDataSetsFormIsShownAndLoggedOncePerChange) {
  setup_logging(dir / "app.log", false);
  SourceForms forms(&status);
  forms.succeeded(LEGULEGU_SOURCE);
  EXPECT_EQ(status_form(LEGULEGU_SOURCE), DEFAULT_SOURCE_FORM);
  forms.answered(LEGULEGU_SOURCE, "行业项以标题标明代码", "申万行业概览");
  forms.answered(LEGULEGU_SOURCE, "代码,名称", "成分股表头");
  forms.succeeded(LEGULEGU_SOURCE);
  forms.succeeded(LEGULEGU_SOURCE);
  forms.answered(LEGULEGU_SOURCE, "股票代码,股票名称", "成分股表头");
  forms.succeeded(LEGULEGU_SOURCE);
  forms.succeeded(LEGULEGU_SOURCE);
  EXPECT_EQ(status_form(LEGULEGU_SOURCE),
            "成分股表头: 股票代码,股票名称; 申万行业概览: 行业项以标题标明代码");
  std::string log = log_text();
  for (const char* line :
       {"乐咕乐股的回复形式: 默认", "乐咕乐股的申万行业概览以此形式回复: 行业项以标题标明代码",
        "乐咕乐股的成分股表头以此形式回复: 代码,名称",
        "乐咕乐股的成分股表头以此形式回复: 股票代码,股票名称"}) {
    SCOPED_TRACE(line);
    size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  }

  // A path of the source as a whole leads the text and is the one tried first.
  forms.answered(CNI_SOURCE, "七列", "样本表");
  forms.answered(CNI_SOURCE, CNI_HISTORY_NEW_FORM);
  EXPECT_EQ(forms.form(CNI_SOURCE), "getIndexDailyData; 样本表: 七列");
  EXPECT_EQ(forms.order(CNI_SOURCE, {CNI_HISTORY_OLD_FORM, CNI_HISTORY_NEW_FORM}),
            (std::vector<std::string>{CNI_HISTORY_NEW_FORM, CNI_HISTORY_OLD_FORM}));
}

TEST_F(SourceFormsTest, CsiWeightSheetsOfEveryFormReadTheSame) {
  Frame older_fixture;
  {
    PublicSources sources(env);
    older_fixture = channel.get_index_constituent("000300", "", CSI);
  }
  ASSERT_EQ(older_fixture.row_count(), 60u);
  setup_logging(dir / "app.log", false);
  struct Case {
    std::string form;
    std::string logged;
  } cases[] = {
      {"2025", "中证指数的权重表以此形式回复: 表头成份券，日期为文本"},
      {"older", "中证指数的权重表以此形式回复: 表头成分券，日期为数字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    PublicSources sources(env, [&](FixtureServer& s) { test::serve_csindex_forms(s, c.form); });
    Frame f = channel.get_index_constituent("000300", "", CSI);
    EXPECT_EQ(f, older_fixture);
    EXPECT_EQ(f.row(0), (std::vector<Value>{day(2024, 12, 31), "000300"s, "沪深300"s, "000001"s,
                                            "平安银行"s, 0.52}));
    EXPECT_NE(log_text().find(c.logged), std::string::npos) << log_text();
    EXPECT_EQ(status_form(CSI_SOURCE), "权重表: " + c.logged.substr(c.logged.find(": ") + 2));
  }
}

TEST_F(SourceFormsTest, CsiHistoryInTheNewerFormsDropsTheClosedStartDayAndNamesErrors) {
  Frame older_fixture;
  {
    PublicSources sources(env);
    older_fixture = channel.get_index_trade("000300", "", CSI, "20241227", "20241231");
  }
  PublicSources sources(env, [](FixtureServer& s) { test::serve_csindex_forms(s); });
  struct Case {
    const char* name;
    std::string code, start;
    std::vector<std::string> dates;  // of the rows read
  } cases[] = {
      // a Sunday start: its row repeats Friday's close; the rest as the older form, no peg
      {"closed on a weekend", "000300", "20241229", {"2024-12-30", "2024-12-31"}},
      // New Year's Day: nothing traded, the index did not move
      {"closed on a weekday holiday", "000922", "20250101", {"2025-01-02"}},
      // the same row inside the range is the source's and stays
      {"a closed day not asked for", "000922", "20241231", {"2025-01-01", "2025-01-02"}},
      // some indexes answer an empty data: an empty result, which the step turns into its
      // failure "获取指数…历史成交数据为空"
      {"empty data", "H30533", "20241227", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f = channel.get_index_trade(c.code, "", CSI, c.start, "20250102");
    EXPECT_EQ(f.columns(), older_fixture.columns());
    EXPECT_EQ(column_text(f, "日期"), c.dates);
  }
  Frame newer = channel.get_index_trade("000300", "", CSI, "20241229", "20241231");
  older_fixture.filter({false, true, true});
  EXPECT_EQ(newer, older_fixture);

  // A request the site cannot read: its own message, not an empty history.
  EXPECT_EQ(failure_of<ValueError>([&] { channel.get_index_trade("000300", "", CSI, "", ""); }),
            "中证指数回复错误（400 Parameter Errors）: " + sources.server().base_url() +
                "/csindex-home/perf/index-perf?indexCode=000300&startDate=&endDate=");
}

TEST_F(SourceFormsTest, EastmoneyReadsTheFxListInPagesUnderTheCap) {
  PublicSources sources(env, test::serve_eastmoney_capped);
  Frame f = channel.get_realtime_exchange_rate();
  ASSERT_EQ(f.row_count(), 190u);
  std::vector<std::string> codes = column_text(f, "代码");
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 190u);
  EXPECT_EQ(to_text(f.column("序号").back()), "190");
  // Plain decimals: the list was asked with fltt=2 (else the server scales them).
  for (size_t r = 0; r < f.row_count(); ++r) {
    if (to_text(f.column("代码")[r]) == "USDCNH") EXPECT_EQ(f.column("最新价")[r], Value(1.0));
  }
  std::vector<std::string> pages;
  for (const auto& r : sources.server().requests()) {
    pages.push_back(r.param("pn"));
    EXPECT_LE(std::stoi(r.param("pz")), 100);
    EXPECT_EQ(r.param("fltt"), "2");
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(status_form(EASTMONEY_SOURCE), "外汇行情: diff 为数组");
}

// Each quote list is a data set of its own: the status shows the form of every one that
// answered, whichever operation asked it.
TEST_F(SourceFormsTest, EastmoneyShowsTheFormOfEveryQuoteList) {
  PublicSources sources(env);
  channel.get_index_list();
  channel.get_realtime_exchange_rate();
  EXPECT_EQ(status_form(EASTMONEY_SOURCE),
            "上证系列指数行情: diff 为数组; 外汇行情: diff 为数组; "
            "深证系列指数行情: diff 为数组");
}

// The push2 host refuses (`times` requests answer `status` and `body`), then answers.
Routes refusing(int times, int status, std::string body) {
  auto left = std::make_shared<std::atomic<int>>(times);
  return [=](FixtureServer& s) {
    s.intercept([=](const httplib::Request& req, httplib::Response& res) {
      if (req.path != "/api/qt/clist/get" || --*left < 0) return false;
      res.status = status;
      res.set_content(body, body.starts_with("{") ? "application/json" : "text/html");
      return true;
    });
    test::serve_eastmoney_capped(s);
  };
}

TEST_F(SourceFormsTest, EastmoneyRetriesARefusalOnceAndReportsABan) {
  const std::string ban = test::fixture("eastmoney/2025/ban.html");
  const std::string rc102 = test::fixture("eastmoney/refused.json");
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string reason;
  } cases[] = {
      {"403", 403, "Forbidden", "HTTP 403"},
      {"429", 429, "Too Many Requests", "HTTP 429"},
      {"503", 503, "Service Unavailable", "HTTP 503"},
      {"a ban page", 200, ban, "回复不是 JSON，可能是封禁页面"},
      {"rc 102", 200, rc102, "rc=102, data 为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Refused once: asked again, and read whole.
      PublicSources sources(env, refusing(1, c.status, c.body));
      EXPECT_EQ(channel.get_realtime_exchange_rate().row_count(), 190u);
      EXPECT_EQ(sources.server().requests().size(), 3u);
    }
    {
      // Refused again: the source refused the program.
      PublicSources sources(env, refusing(2, c.status, c.body));
      std::string failure =
          failure_of<SourceRefusedError>([&] { channel.get_realtime_exchange_rate(); });
      EXPECT_EQ(failure,
                "东方财富源拒绝访问（" + c.reason + "）: " + sources.server().base_url() +
                    "/api/qt/clist/get?pn=1&pz=100&po=1&np=1&ut=" +
                    "bd1d9ddb04089700cf9c27f6f7426281&fltt=2&invt=2&fid=f3&fs=m%3A119%2Cm%" +
                    "3A120%2Cm%3A133&fields=f12%2Cf13%2Cf14%2Cf1%2Cf2%2Cf4%2Cf3%2Cf152%2C" +
                    "f17%2Cf18%2Cf15%2Cf16");
      EXPECT_EQ(sources.server().requests().size(), 2u);
    }
  }
  // The index series, a part of the index list, are refused the same way.
  PublicSources sources(env, refusing(100, 403, "Forbidden"));
  EXPECT_TRUE(failure_of<SourceRefusedError>([&] {
                channel.get_index_list();
              }).starts_with("东方财富源拒绝访问（HTTP 403）: "));
}

TEST_F(SourceFormsTest, EastmoneySpacesItsRequestsAndAStopEndsThePause) {
  env.pacing = {150ms, 250ms};
  {
    PublicSources sources(env, refusing(1, 429, "Too Many Requests"));
    auto start = std::chrono::steady_clock::now();
    channel.get_realtime_exchange_rate();  // refused, retried, then page 2
    auto took = std::chrono::steady_clock::now() - start;
    // the retry waits its pause, page 2 its interval
    EXPECT_GE(took, 250ms + 150ms);
  }
  env.pacing = {0ms, 60s};
  PublicSources sources(env, refusing(100, 403, "Forbidden"));
  Cancellation run(process_stop(), "更新已取消");
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    run.cancel();
  });
  CancellationScope scope(run);
  EXPECT_EQ(failure_of<StoppedError>([&] { channel.get_realtime_exchange_rate(); }), "更新已取消");
  stopper.join();
}

TEST_F(SourceFormsTest, LeguleguSessionFormReadsTheSameRowsWithTheTokenAndCookie) {
  Frame older_fixture;
  {
    PublicSources sources(env);
    older_fixture = channel.get_sw_industry_constituent();
  }
  ASSERT_EQ(older_fixture.row_count(), 7u);
  setup_logging(dir / "app.log", false);
  PublicSources sources(env, test::serve_legulegu_session);
  EXPECT_EQ(channel.get_sw_industry_constituent(), older_fixture);
  int compositions = 0;
  for (const auto& r : sources.server().requests()) {
    if (r.path != "/stockdata/index-composition") continue;
    ++compositions;
    EXPECT_EQ(r.header("X-CSRF-TOKEN"), test::LEGULEGU_CSRF_TOKEN);
    EXPECT_NE(r.header("Cookie").find(test::LEGULEGU_SESSION_COOKIE), std::string::npos);
  }
  EXPECT_EQ(compositions, 4);
  EXPECT_NE(
      log_text().find("乐咕乐股的申万行业概览以此形式回复: 行业项以 id 标明代码，带 CSRF 令牌"),
      std::string::npos)
      << log_text();
  EXPECT_NE(log_text().find("乐咕乐股的成分股表头以此形式回复: 序号,股票名称,代码,纳入日期"),
            std::string::npos);
  EXPECT_EQ(status_form(LEGULEGU_SOURCE),
            "成分股表头: 序号,股票名称,代码,纳入日期,所属行业,最新价,市盈率,市净率; "
            "申万行业概览: 行业项以 id 标明代码，带 CSRF 令牌");
}

TEST_F(SourceFormsTest, LeguleguRefusalsAreFailuresNotEmptyLists) {
  const std::string forbidden = test::fixture("legulegu/2026/forbidden.html");
  ASSERT_EQ(forbidden.size(), 153u);
  auto forbid = [&](std::string path) -> Routes {
    return [=](FixtureServer& s) {
      s.get(path, [=](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_content(forbidden, "text/html");
      });
    };
  };
  struct Case {
    const char* name;
    Routes routes;
    std::string path;  // of the refused request
  } cases[] = {
      {"the overview page", forbid("/stockdata/sw-industry-overview"),
       "/stockdata/sw-industry-overview"},
      {"a composition page", forbid("/stockdata/index-composition"),
       "/stockdata/index-composition?industryCode=850111.SI"},
      // The older overview page sets no session and gives no token: the newer composition
      // pages refuse requests without them.
      {"no session",
       [](FixtureServer& s) {
         test::serve_legulegu_session(s);
         s.intercept([](const httplib::Request& req, httplib::Response& res) {
           if (req.path != "/stockdata/sw-industry-overview") return false;
           res.set_content(test::fixture("legulegu/sw-industry-overview.html"), "text/html");
           return true;
         });
       },
       "/stockdata/index-composition?industryCode=850111.SI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PublicSources sources(env, c.routes);
    EXPECT_EQ(failure_of<SourceRefusedError>([&] { channel.get_sw_industry_constituent(); }),
              "乐咕乐股源拒绝访问（HTTP 403）: " + sources.server().base_url() + c.path);
  }
}

}  // namespace
}  // namespace tavrix
