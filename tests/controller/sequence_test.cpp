// The update and rebuild sequences: first run, start date, combined failures, the monthly
// Shenwan gate, the strategy evaluation, forced refreshes, serialized runs and the
// tracking-fund refresh that follows in the background.
#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <future>
#include <thread>

#include "api/api.h"
#include "base/error.h"
#include "controller_fixture.h"

namespace tavrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// The local wall-clock time of the instant, ISO 8601 without offset.
std::string local_iso(SystemTime t) {
  // Whole seconds are kept here, so a caller that expects a fraction has to append it, as the
  // evaluation test does with ".123456".
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
  std::tm tm{};
  // The conversion follows the time zone of the process, so the expected text moves with the
  // machine's zone just as a stored local wall-clock time does.
  localtime_r(&seconds, &tm);
  char buffer[32];
  // The format yields 19 characters for a four-digit year, which with the terminator fit well
  // within the buffer.
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
  return buffer;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The log lines counted with it do not overlap themselves.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

//! Two candidates and a channel that answers every data set; the yields call for an
//! opportunity event (rate 1.5, 30-year yield 2.25 yesterday).
class SequenceTest : public ControllerTest {
 protected:
  // The two candidates come in by different routes, 000300 as a watched index and 399001 as a
  // holding, so a run over both exercises both sources. Tests replace single channel handlers
  // afterwards and keep the rest of this healthy set.
  SequenceTest() {
    list_indexes({index_row("000300", "沪深300", CSI), index_row("399001", "深证成指", CNI)});
    watch("000300");
    hold("399001");
    // 000905 is offered by the index list but is neither watched nor held. It lands in the list
    // table without becoming a candidate, which lets tests tell the two apart.
    channel.index_list = [] {
      return frame_of(std::vector{index_row("000300", "沪深300", CSI),
                                  index_row("399001", "深证成指", CNI),
                                  index_row("000905", "中证500", CSI)});
    };
    // Two trading days per index mean that a full run over both candidates stores four history
    // rows.
    channel.index_trade = [](const std::string& code, const std::string&, const std::string&) {
      return trade_frame(code, {ymd(2025, 7, 11), ymd(2025, 7, 14)});
    };
    channel.index_constituent = [](const std::string& code) {
      return constituent_frame(code, {"600000", "000001"});
    };
    // The requested start date is ignored, so the same bond row comes back for an update and for a
    // rebuild. Tests check the start date through the recorded call instead.
    channel.national_bond = [](const std::string&) { return bond_frame(ymd(2025, 7, 14), 2.25); };
    channel.reverse_repo_rate = [] { return std::optional(repo_frame(ymd(2025, 7, 10), 1.5)); };
    channel.realtime_exchange_rate = [] { return fx_frame("USDCNH"); };
    channel.sw_industry_constituent = [] { return sw_frame("600000"); };
  }

  // An empty optional means that no successful run has been recorded, which is the state that
  // turns an update into a rebuild.
  std::optional<std::string> last_update() {
    return repo.get_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME);
  }
};

//! The same through the bridge.
class BridgeSequenceTest : public SequenceTest {
 protected:
  // The bridge was built on the base fixture's repository, channel and controller, so it has to be
  // gone before they are destroyed.
  ~BridgeSequenceTest() override { api.reset(); }
  // The bridge is built at the first call and reused by later ones. The reply is taken before the
  // wait, so it is what the window would get at once; the wait then settles background work, so
  // that the log, the recorded calls and the tables no longer change while a test inspects them.
  Json call(const std::string& name) {
    if (!api) api = std::make_unique<Api>(repo, channel, ctl(), env);
    Json reply = Json::parse(api->call(name, Json::array()));
    api->wait_for_background_work();
    return reply;
  }
  std::unique_ptr<Api> api;
};

// With no stored time, update_database takes the rebuild path and answers with the rebuild's text.
// The second half shows how a failure inside that rebuild is wrapped by the update's own prefix.
TEST_F(BridgeSequenceTest, FirstUpdateRebuildsAndReportsTheRebuildsFailures) {
  Json reply = call("update_database");
  EXPECT_EQ(reply["text"], "数据库重建成功");
  EXPECT_EQ(reply["status"], "ok");
  EXPECT_THAT(log(), HasSubstr("INFO - 首次运行，执行数据库重建"));
  // The start date 19901201 proves that the rebuild path ran; an incremental update would ask from
  // a week before the last one.
  EXPECT_THAT(channel.calls_of("get_national_bond"), ElementsAre("get_national_bond(19901201)"));
  EXPECT_TRUE(last_update());

  // Clearing the time makes the next call a first run again. Without this it would be an
  // incremental update and its text would lack the rebuild heading.
  repo.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, std::nullopt);
  channel.index_list = [] { return Frame(); };
  reply = call("update_database");
  EXPECT_EQ(reply["text"],
            "数据库更新失败：数据库重建包含以下错误:\n重建指数列表数据失败: 获取指数列表数据为空");
  EXPECT_EQ(reply["status"], "error");
  // A failed rebuild records no time, so the next update is again treated as a first run.
  EXPECT_EQ(last_update(), std::nullopt);
}

// A failing step does not end the run. The failures are collected in step order, one line each,
// under a single heading, and the run is reported as failed at the end.
TEST_F(BridgeSequenceTest, FailedStepsAreCombinedAndKeepTheLastUpdateTime) {
  repo.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, "2025-07-10T08:30:00");
  channel.index_trade = [](const std::string& code, const std::string&, const std::string&) {
    return code == "000300" ? Frame() : trade_frame(code, {ymd(2025, 7, 14)});
  };
  channel.reverse_repo_rate = []() -> std::optional<Frame> {
    throw HttpError(503, "http://127.0.0.1/pbc");
  };
  // The expected text is taken from an equal exception, so the test does not depend on how
  // HttpError words its message.
  std::string e5 = HttpError(503, "http://127.0.0.1/pbc").what();

  Json reply = call("update_database");
  EXPECT_EQ(reply["text"],
            "数据库更新失败：数据库更新包含以下错误:\n"
            "更新指数历史交易数据失败: 获取指数000300历史成交数据为空\n"
            "更新逆回购利率数据失败: " +
                e5);
  // Steps 1, 3, 4, 6 and 7 still ran; nothing was evaluated and the time stays.
  for (auto call : {"get_index_list()", "get_index_constituent(", "get_national_bond(20250703)",
                    "get_realtime_exchange_rate()", "get_sw_industry_constituent()"}) {
    // The arguments are matched from the start of the recorded call, so a name with an open
    // bracket covers any index. The bond date 20250703 is the stored 10 July less seven days.
    EXPECT_THAT(channel.calls_of(call), Not(IsEmpty())) << call;
  }
  EXPECT_THAT(log(), HasSubstr("ERROR - 更新逆回购利率数据失败: " + e5));
  // The bond step succeeded, yet no event exists: the strategy is not evaluated after a run with
  // failures.
  EXPECT_THAT(repo.find<Event>(), IsEmpty());
  // Keeping the old time makes the next update start from the same date, so the span that failed
  // is requested again.
  EXPECT_EQ(last_update(), "2025-07-10T08:30:00");
}

// The window shows each failed step by its data set, its source and a reason told by the kind
// of the failure; the failure text itself is kept beside them.
TEST_F(BridgeSequenceTest, TheLastRunsReportNamesEachFailedStepsSourceAndReason) {
  // Before any run the report is still a successful answer, with null as its data, so a caller has
  // to handle null.
  EXPECT_EQ(call("get_update_report"), Json({{"text", ""}, {"data", nullptr}, {"status", "ok"}}));
  repo.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, "2025-07-10T08:30:00");
  channel.index_trade = [](const std::string& code, const std::string&,
                           const std::string&) -> Frame {
    // The index code belongs to the failure of a per-index step. 000300 answers normally, so the
    // report must name 399001 and not just the step.
    if (code == "399001") throw HttpError(429, "http://127.0.0.1/history");
    return trade_frame(code, {ymd(2025, 7, 14)});
  };
  channel.index_constituent = [](const std::string&) -> Frame { throw MissingColumnError("权重"); };
  channel.national_bond = [](const std::string&) -> Frame {
    throw NetworkError("请求 http://127.0.0.1/bond 失败: Couldn't connect to server");
  };
  channel.reverse_repo_rate = []() -> std::optional<Frame> {
    throw HttpError(503, "http://127.0.0.1/pbc");
  };
  // An empty frame raises no exception in the channel; the step itself refuses it. Its reason is
  // therefore the step's own text and not one chosen by the kind of exception.
  channel.realtime_exchange_rate = [] { return Frame(); };
  Json reply = call("update_database");
  ASSERT_EQ(reply["status"], "error");

  Json report = call("get_update_report")["data"];
  EXPECT_EQ(report["类型"], "更新");
  EXPECT_EQ(report["成功"], false);
  // The report holds the result without the bridge's prefix, so prefix and result together must
  // give the reply.
  EXPECT_EQ("数据库更新失败：" + report["结果"].get<std::string>(), reply["text"]);
  struct Case {
    const char *step, *source, *index, *reason, *detail;
  } cases[] = {
      {"指数历史行情", "中证指数公司、国证指数公司", "399001",
       "请求过于频繁，数据源暂时拒绝（HTTP 429）", "更新指数历史交易数据失败: HTTP 429"},
      {"指数成分股", "中证指数公司、国证指数公司", "000300", "数据源返回的表格格式与预期不符",
       "更新指数成分股数据失败: 缺少列: 权重"},
      {"国债收益率", "东方财富", "", "无法连接数据源，或连接超时、回复异常",
       "更新国债数据失败: 请求 http://127.0.0.1/bond 失败"},
      {"逆回购利率", "中国人民银行", "", "数据源服务器出错（HTTP 503）",
       "更新逆回购利率数据失败: HTTP 503"},
      {"实时汇率", "东方财富", "", "获取实时汇率数据为空",
       "更新实时汇率数据失败: 获取实时汇率数据为空"},
  };
  const Json& failed = report["失败步骤"];
  // This has to be an assertion that ends the test, because the loop below uses the same index for
  // both lists.
  ASSERT_EQ(failed.size(), std::size(cases)) << failed.dump();
  for (size_t i = 0; i < failed.size(); ++i) {
    const Case& c = cases[i];
    const Json& f = failed[i];
    EXPECT_EQ(f["步骤"], c.step);
    EXPECT_EQ(f["数据源"], c.source) << c.step;
    // The constituent step fails on whichever candidate comes first.
    if (i != 1) EXPECT_EQ(f["指数"], c.index) << c.step;
    EXPECT_EQ(f["原因"], c.reason) << c.step;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix check.
    // Whatever follows, such as an address or a trace, is left open.
    EXPECT_EQ(f["详情"].get<std::string>().rfind(c.detail, 0), 0u) << f["详情"];
  }

  // Every handler broken above is repaired, because one remaining failure would make the rebuild
  // fail and hide whether the old failures were dropped.
  channel.index_trade = [](const std::string& code, const std::string&, const std::string&) {
    return trade_frame(code, {ymd(2025, 7, 14)});
  };
  channel.index_constituent = [](const std::string& code) {
    return constituent_frame(code, {"600000"});
  };
  channel.national_bond = [](const std::string&) { return bond_frame(ymd(2025, 7, 14), 2.25); };
  channel.reverse_repo_rate = [] { return std::optional(repo_frame(ymd(2025, 7, 10), 1.5)); };
  channel.realtime_exchange_rate = [] { return fx_frame("USDCNH"); };
  ASSERT_EQ(call("rebuild_database")["status"], "ok");
  report = call("get_update_report")["data"];
  EXPECT_EQ(report["类型"], "重建");
  EXPECT_EQ(report["成功"], true);
  EXPECT_EQ(report["结果"], "数据库重建成功");
  // A successful run replaces the earlier report and gives an empty array, not null, for the
  // failed steps.
  EXPECT_EQ(report["失败步骤"], Json::array());
}

TEST_F(BridgeSequenceTest, AStoppedRunEndsInTheStepItWasInAndKeepsWhatThatStepWouldReplace) {
  // 000905 is no candidate, so a rebuild that completed its history step would remove this row.
  // Its survival shows that the forced replacement was not carried out.
  repo.save_table<IndexTrade>(trade_frame("000905", {ymd(2020, 1, 2)}));
  channel.index_trade = [](const std::string& code, const std::string&,
                           const std::string&) -> Frame {
    // Unlike an ordinary failure, which lets the following steps run, a StoppedError ends the
    // whole run in the current step.
    if (code == "399001") throw StoppedError("程序正在退出，更新已停止");
    return trade_frame(code, {ymd(2025, 7, 14)});
  };
  struct Case {
    const char* operation;
    const char* answer;
  } cases[] = {
      {"rebuild_database",
       "数据库重建失败：数据库重建包含以下错误:\n重建指数历史交易数据失败: "
       "程序正在退出，更新已停止"},
      {"update_database",
       "数据库更新失败：数据库更新包含以下错误:\n更新指数历史交易数据失败: "
       "程序正在退出，更新已停止"},
  };
  // With a time stored, the second case is a true incremental update; without it, update_database
  // would rebuild and give the other text.
  repo.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, "2025-07-10T08:30:00");
  for (const auto& c : cases) {
    // The recorded calls are dropped before each case, so the check for later steps covers that
    // case's run alone.
    channel.clear_calls();
    Json reply = call(c.operation);
    EXPECT_EQ(reply["text"], c.answer);
    EXPECT_EQ(reply["status"], "error");
    // No later step starts; the forced history keeps its rows (the update appends 000300's).
    EXPECT_THAT(channel.calls_of("get_index_constituent"), IsEmpty()) << c.operation;
    EXPECT_EQ(last_update(), "2025-07-10T08:30:00") << c.operation;
  }
  // The 000300 row comes from the update, which saves an index as soon as it is fetched. The
  // rebuild before it had fetched the same index but stored nothing.
  EXPECT_THAT(column<IndexTrade>("指数代码"), ElementsAre("000300", "000905"));
  // The tracking-fund refresh is not started after a stopped run.
  EXPECT_THAT(log(), Not(HasSubstr("开始在后台更新指数跟踪基金数据")));
}

//! Writes down what a run tells it, a line per call; cancels the run when the per-index step
//! it is in begins `cancel_at` (its "n/total").
struct RecordingObserver : UpdateObserver {
  // The run is kept by address because cancelling needs it later. This relies on run_started
  // coming before the first item_started.
  void run_started(UpdateRun& r) override {
    run = &r;
    seen.push_back("run");
  }
  void step_started(const UpdateStep& step) override {
    seen.push_back("step " + std::to_string(step.number()));
  }
  // The item is recorded before the cancellation, so the cancelled item still shows up in the
  // record. The code goes to a separate list because the order of the candidates is not fixed,
  // while the numbering is.
  void item_started(size_t n, size_t total, const std::string& code) override {
    std::string item = std::to_string(n) + "/" + std::to_string(total);
    seen.push_back("  " + item);
    codes.push_back(code);
    // An item text holds at least the slash, so the default empty cancel_at matches nothing and
    // the run goes through.
    if (item == cancel_at) run->cancel();
  }
  void step_finished(const UpdateStep& step, const std::optional<std::string>& failure) override {
    seen.push_back("done " + std::to_string(step.number()) + (failure ? " " + *failure : ""));
  }
  void step_skipped(const UpdateStep& step) override {
    seen.push_back("skipped " + std::to_string(step.number()));
  }
  void run_finished(bool ok, const std::string& text) override {
    seen.push_back((ok ? "ok " : "failed ") + text);
  }

  UpdateRun* run = nullptr;
  std::string cancel_at;
  std::vector<std::string> seen;
  std::vector<std::string> codes;
};

TEST_F(SequenceTest, AnObserverFollowsTheStepsAndTheCandidatesOfARun) {
  repo.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, "2025-07-10T08:30:00");
  // 1 July lies in the same month as the test clock's 15 July, so step 7 is due to be skipped and
  // not run.
  repo.set_app_state(APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME, "2025-07-01T09:00:00+08:00");
  channel.realtime_exchange_rate = [] { return Frame(); };
  RecordingObserver observer;
  EXPECT_THROW(ctl().update_database(&observer), Error);
  std::string failure = "更新实时汇率数据失败: 获取实时汇率数据为空";
  // Items appear in steps 2 and 3 alone, the two that go index by index. Step 6 fails and the run
  // still reaches step 7, which is told as skipped with no start or finish; the failure of the run
  // comes last.
  EXPECT_THAT(
      observer.seen,
      ElementsAre("run", "step 1", "done 1", "step 2", "  1/2", "  2/2", "done 2", "step 3",
                  "  1/2", "  2/2", "done 3", "step 4", "done 4", "step 5", "done 5", "step 6",
                  "done 6 " + failure, "skipped 7", "failed 数据库更新包含以下错误:\n" + failure));
  // Two candidates in two per-index steps give each code twice.
  EXPECT_THAT(observer.codes, UnorderedElementsAre("000300", "399001", "000300", "399001"));
}

TEST_F(SequenceTest, CancellingARunEndsItInItsStepAndLeavesTheNextRunAlone) {
  repo.save_table<IndexTrade>(trade_frame("000905", {ymd(2020, 1, 2)}));
  RecordingObserver observer;
  // The first item numbered "1/2" belongs to step 2, the history step, so the cancellation strikes
  // there.
  observer.cancel_at = "1/2";
  std::string failure = "重建指数历史交易数据失败: 已取消";
  // The exception is caught by hand because its text is checked as well as its type; reaching the
  // line after the call means nothing was thrown.
  try {
    ctl().rebuild_database(&observer);
    ADD_FAILURE();
  } catch (const StoppedError& e) {
    EXPECT_EQ(e.what(), "数据库重建包含以下错误:\n" + failure);
  }
  // There is no "2/2", and steps 3 to 7 appear neither as started nor as skipped. A cancelled run
  // still reports the end of its step and of itself.
  EXPECT_THAT(observer.seen,
              ElementsAre("run", "step 1", "done 1", "step 2", "  1/2", "done 2 " + failure,
                          "failed 数据库重建包含以下错误:\n" + failure));
  EXPECT_THAT(column<IndexTrade>("指数代码"), ElementsAre("000905"));
  EXPECT_THAT(channel.calls_of("get_index_constituent"), IsEmpty());
  // A cancellation is logged as a warning, whereas a failed step is logged as an error.
  EXPECT_THAT(log(), HasSubstr("WARNING - " + failure));

  // The cancellation belongs to the one run. The next run on the same controller starts fresh and
  // completes.
  EXPECT_EQ(ctl().rebuild_database(), "数据库重建成功");
}

TEST_F(SequenceTest, UpdateStartsAWeekBeforeTheLastUpdate) {
  repo.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, "2025-07-10T08:30:00");
  EXPECT_EQ(ctl().update_database(), "数据库更新成功");
  EXPECT_THAT(log(), HasSubstr("INFO - 开始增量更新，起始日期: 20250703"));
  EXPECT_THAT(log(), HasSubstr("INFO - 开始更新国债数据，起始日期: 20250703"));
  EXPECT_THAT(channel.calls_of("get_national_bond"), ElementsAre("get_national_bond(20250703)"));
  // The request ends on the clock's own day, 15 July, and carries the name and company found in
  // the index list.
  EXPECT_THAT(
      channel.calls_of("get_index_trade(000300"),
      ElementsAre("get_index_trade(000300,沪深300," + std::string(CSI) + ",20250703,20250715)"));
  // Written as the local wall clock, without offset or a zero fraction.
  EXPECT_EQ(last_update(), local_iso(utc_time(2025, 7, 15, 2, 0, 0)));
  EXPECT_EQ(repo.find<Event>().size(), 1u);

  // An unreadable stored time is no first run: the update fails before any step.
  repo.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, "");
  // The successful update left a fund refresh in the background. Its requests must be over before
  // the calls are cleared, or they could be recorded afterwards and break the check for no calls.
  ctl().wait_for_background_work();
  channel.clear_calls();
  EXPECT_THROW(ctl().update_database(), ValueError);
  EXPECT_THAT(channel.calls(), IsEmpty());
}

TEST_F(SequenceTest, ShenwanIsRefreshedByTheUpdateOnceAMonthAndByEveryRebuild) {
  repo.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, "2025-07-10T08:30:00");
  repo.set_app_state(APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME, "2025-07-01T09:00:00+08:00");
  ctl().update_database();
  EXPECT_THAT(log(), HasSubstr("INFO - 申万行业数据本月已更新，无需再次更新"));
  EXPECT_THAT(channel.calls_of("get_sw_industry_constituent"), IsEmpty());
  // A skipped refresh leaves the stored time alone, so the gate stays tied to the last real
  // refresh.
  EXPECT_EQ(repo.get_app_state(APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME),
            "2025-07-01T09:00:00+08:00");

  // The small step gives the clock a fraction, which must appear in the recorded time as six
  // digits: 250 microseconds become ".000250".
  clock.advance(std::chrono::microseconds(250));
  ctl().rebuild_database();
  // The calls were not cleared since the update, so the count of one covers both runs and belongs
  // to the rebuild, which ignores the monthly gate.
  EXPECT_EQ(channel.calls_of("get_sw_industry_constituent").size(), 1u);
  EXPECT_EQ(repo.get_app_state(APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME),
            "2025-07-15T10:00:00.000250+08:00");
}

TEST_F(SequenceTest, AShenwanRefreshCountsEvenWhenTheRunFails) {
  repo.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, "2025-07-10T08:30:00");
  // The gate compares calendar months and not elapsed days: 30 June is only about two weeks back,
  // yet the refresh is due.
  repo.set_app_state(APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME, "2025-06-30T23:00:00+08:00");
  channel.index_list = [] { return Frame(); };
  EXPECT_THROW(ctl().update_database(), Error);
  // The Shenwan step records its own time as soon as it succeeds, independent of the index list
  // failing in the same run.
  EXPECT_EQ(repo.get_app_state(APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME),
            "2025-07-15T10:00:00+08:00");

  channel.clear_calls();
  EXPECT_THROW(ctl().update_database(), Error);
  // The run still fails, but the gate is already closed for July, so Shenwan is not asked again.
  EXPECT_THAT(channel.calls_of("get_sw_industry_constituent"), IsEmpty());
}

TEST_F(SequenceTest, AFailingEvaluationDoesNotFailTheUpdate) {
  repo.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, "2025-07-10T08:30:00");
  // The step accepts the bond row because it is not empty, but a date of 1 June is too old for the
  // evaluation on 15 July.
  channel.national_bond = [](const std::string&) { return bond_frame(ymd(2025, 6, 1), 2.25); };
  clock.advance(std::chrono::microseconds(123456));
  EXPECT_EQ(ctl().update_database(), "数据库更新成功");
  EXPECT_THAT(log(), HasSubstr("ERROR - 无法找到最新的国债数据"));
  // The update counts as successful, so its time moves forward. The clock's fraction is kept here,
  // while a whole second is stored without one.
  EXPECT_EQ(last_update(), local_iso(utc_time(2025, 7, 15, 2, 0, 0)) + ".123456");
  EXPECT_THAT(repo.find<Event>(), IsEmpty());
}

TEST_F(SequenceTest, RebuildLeavesOnlyTheCandidatesHistoryAndConstituents) {
  repo.save_table<IndexTrade>(trade_frame("000905", {ymd(2020, 1, 2), ymd(2020, 1, 3)}));
  repo.save_table<IndexConstituent>(constituent_frame("000905", {"600000"}));
  EXPECT_EQ(ctl().rebuild_database(), "数据库重建成功");
  // Two candidates with two days each give four rows, and both old rows of 000905 are gone. The
  // index list below keeps all three indexes because it is not limited to candidates.
  EXPECT_THAT(column<IndexTrade>("指数代码"), ElementsAre("000300", "000300", "399001", "399001"));
  EXPECT_THAT(column<IndexConstituent>("指数代码"),
              ElementsAre("000300", "000300", "399001", "399001"));
  EXPECT_THAT(column<IndexList>("代码"), ElementsAre("000300", "000905", "399001"));
}

TEST_F(SequenceTest, RunsNeverOverlapAndEachCallerGetsItsOwnResult) {
  // active goes up in the index list step and down in the Shenwan step, so it is raised for nearly
  // the whole length of a run. Two overlapping runs would push it, and with it most, to 2.
  std::atomic<int> active{0}, most{0}, lists{0};
  channel.index_list = [&] {
    int now = ++active;
    most = std::max(most.load(), now);
    // The first run is held in its first step long enough for the second caller to arrive and find
    // it busy.
    if (++lists == 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return frame_of(std::vector{index_row("000300", "沪深300", CSI)});
  };
  channel.sw_industry_constituent = [&] {
    // The failing exchange rate of the second run does not skip this step, so the counter comes
    // back down after both runs.
    --active;
    return sw_frame("600000");
  };
  std::atomic<int> quotes{0};
  channel.realtime_exchange_rate = [&] {  // only the second run fails
    return ++quotes == 1 ? fx_frame("USDCNH") : Frame();
  };
  // Called once on this thread before two tasks call it from their own, so that anything it sets
  // up on first use is done by then.
  ctl();
  auto first = std::async(std::launch::async, [&] { return ctl().rebuild_database(); });
  while (lists == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The second task starts after the first run has entered its list step, which fixes which run
  // gets the failing quote. The failure is returned as text so that both results can be compared
  // as strings.
  auto second = std::async(std::launch::async, [&] {
    try {
      return ctl().rebuild_database();
    } catch (const Error& e) {
      return std::string(e.what());
    }
  });
  EXPECT_EQ(first.get(), "数据库重建成功");
  EXPECT_EQ(second.get(), "数据库重建包含以下错误:\n更新实时汇率数据失败: 获取实时汇率数据为空");
  EXPECT_EQ(most, 1);
  EXPECT_THAT(log(), HasSubstr("INFO - 另一次数据库更新正在进行，等它结束后再开始"));
}

TEST_F(SequenceTest, TrackingFundsFollowInTheBackgroundOneRunAtATime) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> asked{0};
  channel.tracking_fund = [&](const std::string& code) -> std::optional<Frame> {
    // The very first fund request blocks until the test lets it go, which keeps the first refresh
    // running across the three rebuilds.
    if (++asked == 1) released.wait();
    // The fund code is built from the index code: 000300 loses its first two digits and becomes
    // 510300, and 399001 becomes 519001. The long name marks the fund as an ETF, without which no
    // shares would be requested.
    return frame_of(std::vector{
        fund_row("51" + code.substr(2), "基金" + code + "交易型开放式指数证券投资基金", code)});
  };
  channel.fund_shares = [](const std::string& code) -> std::optional<Frame> {
    return shares_frame(code, {ymd(2025, 7, 14)});
  };

  EXPECT_EQ(ctl().rebuild_database(), "数据库重建成功");  // answers without waiting for funds
  EXPECT_EQ(ctl().rebuild_database(), "数据库重建成功");
  EXPECT_EQ(ctl().rebuild_database(), "数据库重建成功");
  // The release has to come before the wait. In the other order the refresh would wait for the
  // promise and the test for the refresh, and neither would end.
  release.set_value();
  ctl().wait_for_background_work();

  // The two requests made while the first refresh ran became one more refresh.
  EXPECT_EQ(count(log(), "INFO - 开始在后台更新指数跟踪基金数据"), 2u);
  EXPECT_EQ(count(log(), "INFO - 指数跟踪基金数据后台更新完成"), 2u);
  EXPECT_THAT(log(), HasSubstr("INFO - 指数跟踪基金数据正在后台更新，结束后将再更新一次"));
  // The second refresh fetched the same funds again and left no duplicate rows.
  EXPECT_THAT(column<TrackingFund>("股票代码"), ElementsAre("510300", "519001"));
  EXPECT_THAT(column<FundShares>("基金代码"), ElementsAre("510300", "519001"));
}

//! Records what the controller tells its listeners.
struct Heard final : ControllerListener {
  // The callbacks may arrive on the caller's thread or on a background one, hence the lock. The
  // test reads the lists without it, after the background work has ended.
  void event_stored(const Event& e) override {
    std::lock_guard lock(mutex);
    events.push_back(e.description.value_or(""));
  }
  void scheduled_update_failed(const std::string& failure) override {
    std::lock_guard lock(mutex);
    failures.push_back(failure);
  }
  void tracking_fund_progress(const Json& p) override {
    std::lock_guard lock(mutex);
    progress.push_back(p);
  }
  std::mutex mutex;
  std::vector<std::string> events, failures;
  std::vector<Json> progress;
};

TEST_F(SequenceTest, ListenersHearANewEventOnceAFailedScheduledUpdateAndTheFundRefresh) {
  channel.tracking_fund = [](const std::string& code) -> std::optional<Frame> {
    return frame_of(std::vector{
        fund_row("51" + code.substr(2), "基金" + code + "交易型开放式指数证券投资基金", code)});
  };
  channel.fund_shares = [](const std::string& code) -> std::optional<Frame> {
    return shares_frame(code, {ymd(2025, 7, 14)});
  };
  Heard heard;
  // The controller is given the address of a local object and outlives it, so the listener has to
  // be removed before this test returns.
  ctl().add_listener(&heard);

  EXPECT_EQ(ctl().rebuild_database(), "数据库重建成功");
  ctl().wait_for_background_work();
  // The same event the same day is not stored again, so not told again.
  EXPECT_EQ(ctl().update_database(), "数据库更新成功");
  ctl().wait_for_background_work();
  ASSERT_EQ(heard.events.size(), 1u);
  EXPECT_EQ(heard.events[0], repo.find<Event>().at(0).description.value_or(""));

  // The refresh after the rebuild: the fund lists, then the shares, each request told. The
  // valuation run that follows too tells its progress on the same channel.
  std::vector<std::string> seen;
  Json last;
  for (const Json& p : heard.progress) {
    if (p["类型"] != "跟踪基金") continue;
    last = p;
    // Reports whose item number is 0 are left out, so what is collected are the ones for a single
    // request, with the stage and the fund or index it asked for.
    if (p["项目"] > 0)
      seen.push_back(p["阶段"].get<std::string>() + " " + p["基金"].get<std::string>());
  }
  // A superset is enough, since a second refresh followed the update and may repeat entries. The
  // order is not checked.
  EXPECT_THAT(seen, ::testing::IsSupersetOf({"基金列表 000300", "基金列表 399001",
                                             "基金份额 510300", "基金份额 519001"}));
  EXPECT_EQ(last["状态"], "完成");

  channel.index_list = []() -> Frame { throw Error("连接超时"); };
  // The scheduled entry point is called directly. It does not throw as update_database does; the
  // failure reaches the listeners instead.
  ctl()._scheduled_update_database();
  ASSERT_EQ(heard.failures.size(), 1u);
  EXPECT_THAT(heard.failures[0], HasSubstr("连接超时"));
  ctl().remove_listener(&heard);
}

}  // namespace
}  // namespace tavrix::test
