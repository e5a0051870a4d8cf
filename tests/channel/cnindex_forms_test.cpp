// The forms the CNI source was reported to move to, read beside the old ones (daily history at
// its replacement path, the index list with texts for numbers and codes of other shapes, the
// seven-column sample sheet), and how each source last answered, kept in the source status.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/error.h"
#include "channel/local_channel.h"
#include "channel/open_data/cnindex_source.h"
#include "channel/open_data/source_reply.h"
#include "channel/source_status.h"
#include "config/log.h"
#include "support/manual_clock.h"
#include "support/public_sources.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using namespace std::string_literals;
using test::FixtureServer;
using test::PublicSources;
using Req = httplib::Request;
using Res = httplib::Response;

const std::string OLD_PATH = "/market/market/getIndexDailyDataWithDataFormat";
const std::string NEW_PATH = "/market/market/getIndexDailyData";

// How the old history path answers in a case.
enum class Old { ANSWERS, NOT_FOUND, NOT_JSON, EMPTY, SERVER_ERROR, TIME_OUT, CUT_OFF };

std::function<void(FixtureServer&)> old_path(const std::atomic<Old>& how) {
  return [&how](FixtureServer& server) {
    server.get(OLD_PATH, [&how](const Req& req, Res& res) {
      switch (how.load()) {
        case Old::ANSWERS:
          return res.set_content(
              test::fixture("cnindex/daily-" + req.get_param_value("indexCode") + ".json"),
              "application/json");
        case Old::NOT_FOUND:
          res.status = 404;
          return;
        case Old::NOT_JSON:
          return res.set_content(test::fixture("legulegu/challenge.html"), "text/html");
        case Old::EMPTY:
          return res.set_content(R"({"code":200,"message":"success","data":null})",
                                 "application/json");
        case Old::SERVER_ERROR:
          res.status = 500;
          return;
        case Old::TIME_OUT:
          std::this_thread::sleep_for(std::chrono::milliseconds(2500));
          return res.set_content("{}", "application/json");
        case Old::CUT_OFF:
          // Headers, then the connection closes before the body: a transport failure.
          res.set_chunked_content_provider("application/json",
                                           [](size_t, httplib::DataSink&) { return false; });
          return;
      }
    });
  };
}

class CnIndexFormsTest : public ::testing::Test {
 protected:
  void TearDown() override { shutdown_logging(); }

  std::vector<std::string> paths(const FixtureServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }

  test::TestEnvironment env;
  test::TempDir dir;
};

// The same rows from either path; the replacement is asked only after the old one answered 404,
// no JSON or no data, never after a failure to reach it.
TEST_F(CnIndexFormsTest, CniHistoryFromEitherPathGivesTheSameRows) {
  std::atomic<Old> how{Old::ANSWERS};
  PublicSources sources(env, old_path(how));
  env.time_out = std::chrono::seconds(1);
  struct Case {
    Old old;
    std::vector<std::string> asked;
    std::optional<std::string> failure;  // the kind of failure, none for the rows
  } cases[] = {
      {Old::ANSWERS, {OLD_PATH}, {}},
      {Old::NOT_FOUND, {OLD_PATH, NEW_PATH}, {}},
      {Old::NOT_JSON, {OLD_PATH, NEW_PATH}, {}},
      {Old::EMPTY, {OLD_PATH, NEW_PATH}, {}},
      {Old::SERVER_ERROR, {OLD_PATH}, "HTTP"},
      {Old::TIME_OUT, {OLD_PATH}, "network"},
      {Old::CUT_OFF, {OLD_PATH}, "network"},
  };
  std::optional<Frame> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.old));
    how = c.old;
    sources.server().clear_requests();
    CnIndexSource source(env);
    auto call = [&] {
      return source.get_index_trade("399001", "深证成指", "20241227", "20241231");
    };
    if (!c.failure) {
      Frame f = call();
      ASSERT_EQ(f.row_count(), 3u);
      if (!first) first = f;
      EXPECT_EQ(f, *first);
    } else if (*c.failure == "HTTP") {
      EXPECT_THROW(call(), HttpError);
    } else {
      EXPECT_THROW(call(), NetworkError);
    }
    EXPECT_EQ(paths(sources.server()), c.asked);
  }
  EXPECT_EQ(first->row(0),
            (std::vector<Value>{Date::from_ymd(2024, 12, 27), "399001"s, "深证成指"s, 10555.71,
                                10594.04, 10625.16, 10528.84, 0.2, 3961.24, 4567.81}));

  // The replacement asked as it expects: no frequency, the site as Origin and Referer.
  how = Old::NOT_FOUND;
  sources.server().clear_requests();
  CnIndexSource(env).get_index_trade("399001", "深证成指", "20241227", "20241231");
  auto asked = sources.server().requests().at(1);
  EXPECT_EQ(asked.param("startDate"), "2024-12-27");
  EXPECT_EQ(asked.param("frequency"), "");
  EXPECT_EQ(asked.header("Origin"), "https://www.cnindex.com.cn");
  EXPECT_EQ(asked.header("Referer"), "https://www.cnindex.com.cn");

  // Neither path has the index: no data, not a failure.
  how = Old::EMPTY;
  EXPECT_EQ(CnIndexSource(env).get_index_trade("399999", "无", "20241227", "20241231").row_count(),
            0u);

  // The replacement's percent as a fraction text or a number: the same 涨跌幅 in percent.
  std::string fractions = test::fixture("cnindex/daily-new-399001.json");
  const std::pair<std::string, std::string> swaps[] = {
      {"\"-1.68%\"", "\"-0.0168\""}, {"\"-0.01%\"", "-0.0001"}, {"\"0.20%\"", "\"0.002\""}};
  for (const auto& [from, to] : swaps) {
    fractions.replace(fractions.find(from), from.size(), to);
  }
  {
    PublicSources replaced(env, [&](FixtureServer& server) {
      server.serve(OLD_PATH, "", "text/html");
      server.serve(NEW_PATH, fractions, "application/json");
    });
    EXPECT_EQ(CnIndexSource(env).get_index_trade("399001", "深证成指", "20241227", "20241231"),
              *first);
  }
}

// One channel keeps the path that answered: after the old path's 404, the replacement is asked
// first, and the log names the form once.
TEST_F(CnIndexFormsTest, AChannelKeepsThePathThatAnsweredAndLogsItOnce) {
  setup_logging(dir / "app.log", false);
  std::atomic<Old> how{Old::NOT_FOUND};
  PublicSources sources(env, old_path(how));
  SourceStatusStore status(dir / "source-status.json", env.clock());
  LocalChannel channel(env, &status);
  for (int i = 0; i < 3; ++i) {
    channel.get_index_trade("399001", "深证成指", "国证指数有限公司", "20241227", "20241231");
  }
  EXPECT_EQ(paths(sources.server()),
            (std::vector<std::string>{OLD_PATH, NEW_PATH, NEW_PATH, NEW_PATH}));
  std::string log = test::read_file(dir / "app.log");
  std::string line = "国证指数的回复形式: getIndexDailyData";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
  EXPECT_EQ(status.list().at(1).form, "getIndexDailyData");
}

// Every source of the channel reports to the store, a success with its form ("默认" for those
// that name none), a failure with its reason on one line; the file is the user's alone and reads
// back the same; a file that is no JSON is started afresh.
TEST_F(CnIndexFormsTest, TheStoreKeepsEachSourcesLastSuccessFailureAndForm) {
  using namespace std::chrono;
  test::ManualClock clock(test::utc_time(2025, 1, 15, 1, 30, 0));
  env.set_clock(clock);
  std::filesystem::path file = dir / "source-status.json";
  {
    PublicSources sources(env, [](FixtureServer& server) {
      server.get("/api/qt/clist/get", [](const Req&, Res& res) {
        res.status = 502;
        res.set_content("bad\ngateway", "text/plain");
      });
    });
    SourceStatusStore status(file, env.clock());
    LocalChannel channel(env, &status);
    channel.get_index_trade("399001", "深证成指", "国证指数有限公司", "20241227", "20241231");
    clock.advance(minutes(5));
    EXPECT_THROW(channel.get_realtime_exchange_rate(), SourceRefusedError);
  }
  SourceStatusStore reread(file, env.clock());
  auto list = reread.list();
  ASSERT_EQ(list.size(), std::size(PUBLIC_SOURCES));
  EXPECT_EQ(list[1], (SourceStatus{"国证指数", "2025-01-15T09:30:00+08:00", "", "",
                                   "getIndexDailyDataWithDataFormat"}));
  EXPECT_EQ(list[2].source, "东方财富");
  EXPECT_EQ(list[2].last_success, "");
  EXPECT_EQ(list[2].last_failure, "2025-01-15T09:35:00+08:00");
  EXPECT_NE(list[2].failure_reason.find("502"), std::string::npos) << list[2].failure_reason;
  EXPECT_EQ(list[2].failure_reason.find('\n'), std::string::npos);
  EXPECT_EQ(list[0], SourceStatus{"中证指数"});  // never asked
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A success of a source that failed keeps the failure beside it; a source that names no form
  // is "默认".
  reread.record_success("东方财富");
  EXPECT_EQ(reread.list()[2].form, DEFAULT_SOURCE_FORM);
  EXPECT_EQ(reread.list()[2].last_failure, "2025-01-15T09:35:00+08:00");

  std::ofstream(file) << "{not json";
  SourceStatusStore fresh(file, env.clock());
  EXPECT_EQ(fresh.list()[1], SourceStatus{"国证指数"});
  fresh.record_failure("国证指数", std::string(400, 'x') + "\n尾");
  EXPECT_EQ(SourceStatusStore(file, env.clock()).list()[1].failure_reason, std::string(300, 'x'));
}

// The index list as the site sends it now: texts for numbers and the total, a percent as a
// fraction text, PE/PB and other new members, codes of eight characters or letters. The rows of
// the indexes in both lists are the same.
TEST_F(CnIndexFormsTest, CniIndexListOfEitherFormGivesTheSameRows) {
  Frame old_list;
  {
    PublicSources sources(env);
    old_list = CnIndexSource(env).index_list();
  }
  PublicSources sources(env, [](FixtureServer& server) {
    server.serve("/index/indexList", test::fixture("cnindex/index-list-2026.json"),
                 "application/json");
  });
  Frame new_list = CnIndexSource(env).index_list();
  ASSERT_EQ(old_list.row_count(), 3u);
  ASSERT_EQ(new_list.row_count(), 5u);
  for (size_t r = 0; r < old_list.row_count(); ++r) EXPECT_EQ(new_list.row(r), old_list.row(r));
  EXPECT_EQ(new_list.row(3),
            (std::vector<Value>{"98000600"s, "国证港股通科技"s, "国证指数有限公司"s}));
  EXPECT_EQ(new_list.row(4), (std::vector<Value>{"CESAIT"s, "中华人工智能"s, "国证指数有限公司"s}));
}

// The sample sheet with 自由流通市值 as a seventh column gives the rows the six-column one does.
TEST_F(CnIndexFormsTest, CniSevenColumnSampleSheetGivesTheSameRows) {
  using namespace std::chrono;
  test::ManualClock clock(SystemTime(sys_days(2025y / January / 15) + hours(2)));
  env.set_clock(clock);
  PublicSources sources(env);
  Frame six = CnIndexSource(env).get_index_constituent("399001", "深证成指");
  Frame seven = CnIndexSource(env).get_index_constituent("399330", "深证成指");
  ASSERT_EQ(seven.row_count(), 3u);
  seven.set_column("指数代码", Value("399001"s));
  EXPECT_EQ(seven, six);
}

}  // namespace
}  // namespace tavrix
