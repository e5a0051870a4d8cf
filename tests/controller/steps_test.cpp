// The update steps one by one: their empty-result texts, save modes, candidates and the rules
// of the per-index steps.
#include <gmock/gmock.h>

#include "base/error.h"
#include "controller/fund_share_failures.h"
#include "controller_fixture.h"
#include "db/duckdb.h"
#include "time/china_time.h"

namespace tavrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Turns a step's refusal into text for comparison. Another type of exception passes through and
// fails the test, and a step that succeeds gives a marker that equals none of the expected texts.
std::string failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const ValueError& e) {
    return e.what();
  }
  return "(no ValueError)";
}

TEST_F(ControllerTest, SingleTableStepsRefuseAnEmptyResultWithTheirOwnText) {
  // A frame with the right columns but no rows must count as empty just like a frame without
  // columns. The other handlers stay as the fixture sets them.
  channel.reverse_repo_rate = [] {
    return std::optional<Frame>(Frame(ReverseRepoRate::table().column_names()));
  };
  struct Case {
    std::function<void()> step;
    std::string text;
  } cases[] = {
      {[&] { ctl().update_index_list(); }, "获取指数列表数据为空"},
      {[&] { ctl().update_national_bond("19901201"); }, "获取自19901201的国债数据为空"},
      {[&] { ctl().update_reverse_repo_rate(); }, "获取逆回购利率数据为空"},
      {[&] { ctl().update_realtime_exchange_rate(); }, "获取实时汇率数据为空"},
      {[&] { ctl().update_sw_industry_constituent(); }, "获取申万行业成分股数据为空"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.step), c.text);
  // A channel may also answer with no frame at all, which must lead to the same text as a frame
  // without rows.
  channel.reverse_repo_rate = [] { return std::nullopt; };
  EXPECT_EQ(failure_of([&] { ctl().update_reverse_repo_rate(); }), "获取逆回购利率数据为空");
}

TEST_F(ControllerTest, SaveModesAppendOrReplace) {
  std::string fx = "USDCNH";
  std::string stock = "600000";
  Date bond_date = ymd(2025, 7, 1);
  // The handlers capture the variables by reference, so changing a variable below changes the next
  // answer without installing a new handler.
  channel.realtime_exchange_rate = [&] { return fx_frame(fx); };
  channel.sw_industry_constituent = [&] { return sw_frame(stock); };
  channel.national_bond = [&](const std::string&) { return bond_frame(bond_date, 2.0); };

  ctl().update_realtime_exchange_rate();
  ctl().update_sw_industry_constituent();
  ctl().update_national_bond("20250701");
  // Each second answer has a different key from the first. That is what makes the save mode
  // visible: appending would leave two rows and replacing leaves one.
  fx = "EURUSD";
  stock = "600036";
  bond_date = ymd(2025, 7, 2);
  ctl().update_realtime_exchange_rate();
  ctl().update_sw_industry_constituent();
  ctl().update_national_bond("20250701");
  // Exchange rates and industries are replaced on every call; bonds are appended…
  EXPECT_THAT(column<RealtimeExchangeRate>("代码"), ElementsAre("EURUSD"));
  EXPECT_THAT(column<IndustryConstituent>("代码简称"), ElementsAre("600036"));
  EXPECT_THAT(column<NationalBond>("日期"), ElementsAre("2025-07-01", "2025-07-02"));
  // … unless forced.
  bond_date = ymd(2025, 7, 3);
  // The flag turns the appending step into a replacing one, so the rows of 1 and 2 July go
  // although the answer holds just 3 July.
  ctl().update_national_bond("20250701", true);
  EXPECT_THAT(column<NationalBond>("日期"), ElementsAre("2025-07-03"));
}

TEST_F(ControllerTest, CandidatesAreTheWatchedIndexesAndHoldingIndexesEachOnce) {
  list_indexes({index_row("000300", "沪深300", CSI), index_row("399001", "深证成指", CNI),
                index_row("000905", "中证500", CSI), index_row("600000", "浦发银行", CSI)});
  watch("000300");
  watch("600000", "股票");  // a stock is no candidate, even when index_list has its code
  watch("H99999");          // unknown to index_list: dropped silently
  hold("000300");           // also watched: fetched once
  hold("399001");
  hold("399001");
  // Holdings without an index code, whether null or blank, add no candidate and raise no error.
  hold(std::nullopt);
  hold("");

  std::vector<std::string> codes;
  // Both optionals are dereferenced, which relies on candidates being matched with the index list,
  // where code and company come from.
  for (const auto& c : ctl()._find_candidate_indexes()) codes.push_back(*c.code + "/" + *c.company);
  // The comparison ignores order, because the order of the candidates is not part of what callers
  // may rely on.
  EXPECT_THAT(codes,
              UnorderedElementsAre("000300/" + std::string(CSI), "399001/" + std::string(CNI)));

  channel.index_trade = [](const std::string& code, const std::string&, const std::string&) {
    return trade_frame(code, {ymd(2025, 7, 14)});
  };
  ctl().update_index_trade("20250701");
  // 000300 is both watched and held, and 399001 is held twice, yet one request goes out for each.
  // The end date is the clock's day, 15 July.
  EXPECT_THAT(channel.calls_of("get_index_trade"),
              UnorderedElementsAre(
                  "get_index_trade(000300,沪深300," + std::string(CSI) + ",20250701,20250715)",
                  "get_index_trade(399001,深证成指," + std::string(CNI) + ",20250701,20250715)"));
}

// The plain fixture watches and holds nothing, so the list of candidates is empty. The stored rows
// stand for data left from earlier candidates.
TEST_F(ControllerTest, WithoutCandidatesThePerIndexStepsAskNothingAndKeepTheirTables) {
  repo.save_table<IndexTrade>(trade_frame("000300", {ymd(2025, 7, 1)}));
  repo.save_table<IndexConstituent>(constituent_frame("000300", {"600000"}));
  repo.save_table<TrackingFund>(frame_of(std::vector{fund_row("510300", "x", "000300")}));
  repo.save_table<FundShares>(shares_frame("510300", {ymd(2025, 7, 1)}));

  // Even when forced, a step with no candidates must not go on to replace its table, since there
  // is nothing to put in place of the old rows. The fund step covers two tables, so both are
  // checked.
  ctl().update_index_trade("19901201", true);
  ctl().update_index_constituent(true);
  ctl().update_tracking_fund(true);
  EXPECT_THAT(channel.calls(), IsEmpty());
  EXPECT_EQ(rows<IndexTrade>(), 1u);
  EXPECT_EQ(rows<IndexConstituent>(), 1u);
  EXPECT_EQ(rows<TrackingFund>(), 1u);
  EXPECT_EQ(rows<FundShares>(), 1u);
}

TEST_F(ControllerTest, IndexTradeStopsAtTheFirstEmptyHistory) {
  list_indexes({index_row("000001", "一", CSI), index_row("000002", "二", CSI),
                index_row("000003", "三", CSI)});
  for (auto code : {"000001", "000002", "000003"}) watch(code);
  int asked = 0;
  channel.index_trade = [&](const std::string& code, const std::string&, const std::string&) {
    // The fault is tied to the second request and not to a code, because the order in which the
    // candidates are asked is open.
    return ++asked == 2 ? Frame() : trade_frame(code, {ymd(2025, 7, 14)});
  };
  auto calls = [&] { return channel.calls_of("get_index_trade"); };
  std::string text = failure_of([&] { ctl().update_index_trade("20250701"); });

  ASSERT_EQ(calls().size(), 2u);  // the third is never asked
  // "get_index_trade(" is 16 characters long, so the six characters from position 16 are the index
  // code. The codes actually asked first and second are read back this way.
  std::string second = calls()[1].substr(16, 6);
  EXPECT_EQ(text, "获取指数" + second + "历史成交数据为空");
  std::string first = calls()[0].substr(16, 6);
  // An unforced step saves each index as it arrives, so the first one's row stays although the
  // step failed on the second.
  EXPECT_THAT(column<IndexTrade>("指数代码"), ElementsAre(first));
}

TEST_F(ControllerTest, ConstituentsSkipBondIndexesAndAForcedRefreshKeepsOnlyTheCandidates) {
  list_indexes({index_row("000300", "沪深300", CSI), index_row("H11001", "中证全债", CSI),
                index_row("399001", "深证成指", CNI)});
  for (auto code : {"000300", "H11001", "399001"}) watch(code);
  // These rows belong to no candidate. A forced refresh that only deleted the rows of the indexes
  // it fetched would leave them behind.
  repo.save_table<IndexConstituent>(constituent_frame("000905", {"600000", "600036"}));
  channel.index_constituent = [](const std::string& code) -> Frame {
    // A layout mismatch is taken as the sign of a bond index, whose answer has another shape. The
    // step logs a warning, skips that index and goes on with the others.
    if (code == "H11001")
      throw LayoutMismatchError("Length mismatch: Expected axis has 8 elements");
    return constituent_frame(code, {"000001", "600519"});
  };

  ctl().update_index_constituent(true);
  EXPECT_THAT(log(),
              HasSubstr("WARNING - 获取指数 H11001 成分股数据时发生长度不匹配错误, "
                        "可能这是个债券指数: Length mismatch: Expected axis has 8 elements"));
  // Two constituents for each of the two remaining candidates; H11001 has none and 000905 was
  // cleared out.
  EXPECT_THAT(column<IndexConstituent>("指数代码"),
              ElementsAre("000300", "000300", "399001", "399001"));

  // The same text in a failure of another kind, or another ValueError, ends the step.
  for (auto fail : std::vector<std::function<void()>>{
           [] { throw Error("Length mismatch"); },
           [] { throw ValueError("Length mismatch: Expected axis has 8 elements"); }}) {
    // The handler calls whichever fault the loop supplies, and both of them throw. The step must
    // decide by the type of the exception, since one of the messages is word for word that of the
    // skipped case.
    channel.index_constituent = [&](const std::string& code) -> Frame {
      if (code == "H11001") fail();
      return constituent_frame(code, {"000001"});
    };
    // The ValueError is also caught as Error, its base, so one expectation covers both faults.
    EXPECT_THROW(ctl().update_index_constituent(), Error);
  }
  channel.index_constituent = [](const std::string& code) -> Frame {
    // An empty answer is not treated as a bond index. It ends the step with the index named in the
    // text, even for the code that was skipped before.
    if (code == "H11001") return Frame();
    return constituent_frame(code, {"000001"});
  };
  EXPECT_EQ(failure_of([&] { ctl().update_index_constituent(); }), "获取指数H11001成分股数据为空");
}

TEST_F(ControllerTest, AForcedStepThatFailsOrIsStoppedLeavesItsTableAsItWas) {
  list_indexes({index_row("000001", "一", CSI), index_row("000002", "二", CSI),
                index_row("000003", "三", CSI)});
  for (auto code : {"000001", "000002", "000003"}) watch(code);
  // The old rows belong to an index that is no candidate, so a refresh that deleted first and
  // fetched afterwards would lose them for good.
  repo.save_table<IndexTrade>(trade_frame("000905", {ymd(2020, 1, 2), ymd(2020, 1, 3)}));
  repo.save_table<IndexConstituent>(constituent_frame("000905", {"600000"}));
  // What the second candidate answers, after the first was fetched.
  struct Case {
    const char* fault;
    std::function<Frame()> second;
  } cases[] = {
      {"empty", [] { return Frame(); }},
      {"HTTP 500", []() -> Frame { throw HttpError(500, "http://127.0.0.1/perf"); }},
      {"stopped", []() -> Frame { throw StoppedError("程序正在退出，更新已停止"); }},
  };
  for (const auto& c : cases) {
    // Both handlers share this counter. It starts at 0 for each fault and is set back between the
    // two steps, so that in both the fault hits the second candidate.
    int asked = 0;
    channel.index_trade = [&](const std::string& code, const std::string&, const std::string&) {
      return ++asked == 2 ? c.second() : trade_frame(code, {ymd(2025, 7, 14)});
    };
    channel.index_constituent = [&](const std::string& code) {
      return ++asked == 2 ? c.second() : constituent_frame(code, {"600519"});
    };
    // The three faults have different types; they share the base Error, which is what the
    // expectation names.
    EXPECT_THROW(ctl().update_index_trade("19901201", true), Error) << c.fault;
    // The third candidate is not asked, whichever fault the second one gave.
    EXPECT_EQ(asked, 2) << c.fault;
    asked = 0;
    EXPECT_THROW(ctl().update_index_constituent(true), Error) << c.fault;
    // The first candidate had already been fetched, yet its row is not in the table. A forced step
    // collects all answers before it replaces anything, unlike an unforced one, which keeps what
    // it got before the failure.
    EXPECT_THAT(column<IndexTrade>("指数代码"), ElementsAre("000905", "000905")) << c.fault;
    EXPECT_THAT(column<IndexConstituent>("指数代码"), ElementsAre("000905")) << c.fault;
  }
}

TEST_F(ControllerTest, AForcedRefreshHoldsWhileAnotherTransactionIsOpen) {
  // DuckDB keeps a deleted key in the table's index while an older transaction is open; rows
  // that one transaction deletes and a later one inserts again would then collide.
  list_indexes({index_row("000300", "沪深300", CSI), index_row("399001", "深证成指", CNI)});
  watch("000300");
  watch("399001");
  channel.index_trade = [](const std::string& code, const std::string&, const std::string&) {
    return trade_frame(code, {ymd(2025, 7, 11), ymd(2025, 7, 14)});
  };
  channel.index_constituent = [](const std::string& code) {
    return constituent_frame(code, {"600000"});
  };
  // The first, unforced pass stores the very keys that the forced pass below will delete and
  // insert again.
  ctl().update_index_trade("20250701");
  ctl().update_index_constituent();

  // A second connection to the same database is needed, since the transaction has to be
  // independent of the one the controller writes through.
  db::Connection reader(db::Database::open_shared(repo.path()));
  db::Transaction open(reader);
  // The query puts the transaction to use on the table before the refreshes start, so it is the
  // older one of the two.
  reader.execute("SELECT count(*) FROM index_trade");
  ctl().update_index_trade("20250701", true);
  ctl().update_index_constituent(true);
  // The commit comes after both refreshes; ending the transaction earlier would remove the
  // situation under test.
  open.commit();
  // Two indexes with two days each give four rows, and one constituent each gives two. Other
  // counts would mean that rows were doubled or lost.
  EXPECT_EQ(rows<IndexTrade>(), 4u);
  EXPECT_EQ(rows<IndexConstituent>(), 2u);
}

class TrackingFundTest : public ControllerTest {
 protected:
  // 000300 has three ETFs and one enhanced fund, and 000905 has no list at all. Of the ETFs,
  // 510330 fails to give its shares, so a plain refresh meets a missing list and a failing
  // download in one pass.
  TrackingFundTest() {
    list_indexes({index_row("000300", "沪深300", CSI), index_row("000905", "中证500", CSI)});
    watch("000300");
    watch("000905");
    channel.tracking_fund = [](const std::string& code) -> std::optional<Frame> {
      if (code == "000300") {
        return frame_of(
            std::vector{fund_row("510300", "华泰柏瑞沪深300交易型开放式指数证券投资基金", "000300"),
                        fund_row("510330", "华夏沪深300交易型开放式指数证券投资基金", "000300"),
                        fund_row("159919", "嘉实沪深300交易型开放式指数证券投资基金", "000300"),
                        fund_row("160706", "嘉实沪深300指数增强A", "000300")});
      }
      return std::nullopt;
    };
    channel.fund_shares = [](const std::string& code) -> std::optional<Frame> {
      if (code == "510330") throw HttpError(500, "http://127.0.0.1/api/cn/fund/shares");
      return shares_frame(code, {ymd(2025, 7, 14)});
    };
  }
};

TEST_F(TrackingFundTest, RefreshesTheListsOnceAMonthAndTheSharesOfEveryEtf) {
  // An ETF of another index that a candidate's list does not name stays out.
  repo.save_table<TrackingFund>(frame_of(
      std::vector{fund_row("510500", "南方中证500交易型开放式指数证券投资基金", "399905")}));

  ctl().update_tracking_fund();
  EXPECT_THAT(channel.calls_of("get_tracking_fund"),
              UnorderedElementsAre("get_tracking_fund(000300)", "get_tracking_fund(000905)"));
  EXPECT_THAT(log(), HasSubstr("WARNING - 获取指数 000905 的跟踪基金数据为空"));
  // Only ETFs of the candidate: not the enhanced fund, not 510500. 1800 days back from today.
  EXPECT_THAT(channel.calls_of("get_fund_shares"),
              UnorderedElementsAre(
                  "get_fund_shares(510300,华泰柏瑞沪深300交易型开放式指数证券投资基金,2020-08-"
                  "10,2025-07-15)",
                  "get_fund_shares(510330,华夏沪深300交易型开放式指数证券投资基金,2020-08-10,"
                  "2025-07-15)",
                  "get_fund_shares(159919,嘉实沪深300交易型开放式指数证券投资基金,2020-08-10,"
                  "2025-07-15)"));
  // The failing fund is logged with its trace and skipped.
  EXPECT_THAT(log(), HasSubstr("ERROR - 获取基金 510330 份额数据时发生错误: "));
  EXPECT_THAT(column<FundShares>("基金代码"), ElementsAre("159919", "510300"));
  // The monthly time is recorded although one list was empty and one download failed; neither of
  // them counts as a failure of the list refresh.
  EXPECT_EQ(repo.get_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME),
            "2025-07-15T10:00:00+08:00");

  // Later in the month: no list request, the key stays, the shares are fetched again.
  channel.clear_calls();
  // Ten days on is 25 July, still the month of the recorded refresh.
  clock.advance(std::chrono::hours(24 * 10));
  ctl().update_tracking_fund();
  EXPECT_THAT(log(), HasSubstr("INFO - 指数跟踪的基金数据本月已更新，无需再次更新"));
  EXPECT_THAT(channel.calls_of("get_tracking_fund"), IsEmpty());
  // The three include 510330, so a fund that failed before is tried again at the next refresh.
  EXPECT_EQ(channel.calls_of("get_fund_shares").size(), 3u);
  EXPECT_EQ(repo.get_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME),
            "2025-07-15T10:00:00+08:00");
}

// The window tells a fund whose download failed from one never fetched: each fund's last failure
// is kept until a download gives its shares.
TEST_F(TrackingFundTest, EachFundsLastFailureIsKeptUntilADownloadGivesShares) {
  channel.fund_shares = [](const std::string& code) -> std::optional<Frame> {
    if (code == "510330") throw HttpError(429, "http://127.0.0.1/api/cn/fund/shares");
    // An answer without a frame counts as a failure too, although nothing is thrown, and it gets a
    // reason of its own.
    if (code == "159919") return std::nullopt;
    return shares_frame(code, {ymd(2025, 7, 14)});
  };
  ctl().update_tracking_fund();
  // The failures are read back from the repository, so they outlast the refresh that recorded
  // them.
  FundShareFailures failures = load_fund_share_failures(repo);
  ASSERT_EQ(failures.size(), 2u);
  // The reason is worded by the kind of failure for display, while the detail keeps the logged
  // text with the original message.
  EXPECT_EQ(failures["510330"].reason, "请求过于频繁，数据源暂时拒绝（HTTP 429）");
  EXPECT_THAT(failures["510330"].detail, HasSubstr("获取基金 510330 份额数据时发生错误: HTTP 429"));
  EXPECT_EQ(failures["510330"].time, "2025-07-15T10:00:00+08:00");
  EXPECT_EQ(failures["159919"].reason, "数据源没有返回份额数据");

  // The lists are already recorded for this month, so the second refresh works from the stored
  // funds. Each download that now gives shares removes that fund's entry.
  channel.fund_shares = [](const std::string& code) -> std::optional<Frame> {
    return shares_frame(code, {ymd(2025, 7, 15)});
  };
  ctl().update_tracking_fund();
  EXPECT_TRUE(load_fund_share_failures(repo).empty());
}

// A failing list request is stricter than an empty list: the exception leaves the step at once,
// and the other index is not asked.
TEST_F(TrackingFundTest, AFailingListRequestEndsTheStepWithoutTheRecord) {
  channel.tracking_fund = [](const std::string&) -> std::optional<Frame> {
    throw HttpError(500, "http://127.0.0.1/api/cn/index/tracking-fund");
  };
  EXPECT_THROW(ctl().update_tracking_fund(), HttpError);
  EXPECT_EQ(channel.calls_of("get_tracking_fund").size(), 1u);
  // With no time recorded, the next refresh asks for the lists again instead of waiting for the
  // next month.
  EXPECT_EQ(repo.get_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME), std::nullopt);
}

TEST_F(TrackingFundTest, AForcedRefreshKeepsTheStoredRowsOfWhatItHadToSkip) {
  // 000905's fund list comes back empty and 510330's shares fail: their rows stay. What the
  // refresh fetched replaces the rest, the funds of a former candidate included.
  repo.save_table<TrackingFund>(frame_of(
      std::vector{fund_row("510500", "南方中证500交易型开放式指数证券投资基金", "000905"),
                  fund_row("510580", "易方达中证500交易型开放式指数证券投资基金", "399905")}));
  // 510330 gets two old rows so that keeping them can be told from fetching one new row. The rows
  // of 510300 and 510580 must go, the first because new shares arrive and the second because its
  // fund does.
  repo.save_table<FundShares>(shares_frame("510330", {ymd(2025, 7, 1), ymd(2025, 7, 2)}));
  repo.save_table<FundShares>(shares_frame("510300", {ymd(2025, 7, 1)}));
  repo.save_table<FundShares>(shares_frame("510580", {ymd(2025, 7, 1)}));

  ctl().update_tracking_fund(true);
  // The four funds of 000300 are new, and 510500 stays because the list of its index came back
  // empty. 510580 belonged to 399905 and is dropped.
  EXPECT_THAT(column<TrackingFund>("股票代码"),
              ElementsAre("159919", "160706", "510300", "510330", "510500"));
  // 510500 was kept in the fund table, so its shares are requested as well. 510330 shows its two
  // old rows.
  EXPECT_THAT(column<FundShares>("基金代码"),
              ElementsAre("159919", "510300", "510330", "510330", "510500"));
  // The two July 1 and 2 rows are those of 510330. The 1 July row of 510300 gave way to the one of
  // 14 July, as did the lack of rows for 159919 and 510500.
  EXPECT_THAT(column<FundShares>("日期"),
              ElementsAre("2025-07-01", "2025-07-02", "2025-07-14", "2025-07-14", "2025-07-14"));

  // Stopped while downloading the shares: fund_shares stays as it was.
  Frame before = repo.read_table<FundShares>("*", "ORDER BY ALL");
  int downloads = 0;
  channel.fund_shares = [&](const std::string& code) -> std::optional<Frame> {
    // Being stopped is not skipped like the HTTP failure of a single fund; it leaves the step, and
    // the shares fetched before it are discarded.
    if (++downloads == 2) throw StoppedError("程序正在退出，更新已停止");
    return shares_frame(code, {ymd(2025, 7, 15)});
  };
  EXPECT_THROW(ctl().update_tracking_fund(true), StoppedError);
  EXPECT_EQ(repo.read_table<FundShares>("*", "ORDER BY ALL"), before);
}

TEST_F(ControllerTest, EvaluateStrategyLogsAndStoresTheEvent) {
  // The evaluation reads the stored tables and not the channel, so the rows are saved directly.
  repo.save_table<ReverseRepoRate>(repo_frame(ymd(2025, 7, 10), 1.5));
  repo.save_table<NationalBond>(bond_frame(ymd(2025, 7, 14), 2.25));
  ctl().evaluate_strategy();
  auto events = repo.find<Event>();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].category, "机会事件");
  EXPECT_EQ(events[0].is_read, false);
  EXPECT_THAT(log(), HasSubstr("INFO - 评估国债投资策略，有新的事件：{"));
  // A repeated evaluation finds the same event already stored for the day and logs that instead of
  // adding a row.
  ctl().evaluate_strategy();  // unchanged data, same day: not stored again
  EXPECT_EQ(repo.find<Event>().size(), 1u);
  EXPECT_THAT(log(), HasSubstr("INFO - 今天已记录过相同的事件，不再重复记录"));

  // The newer bond row decides: with 1.95 on 15 July and the rate still at 1.5 there is no event,
  // although the row with 2.25 is still in the table.
  repo.save_table<NationalBond>(bond_frame(ymd(2025, 7, 15), 1.95));
  ctl().evaluate_strategy();
  EXPECT_THAT(log(), HasSubstr("INFO - 评估国债投资策略，没有新的事件"));
  EXPECT_EQ(repo.find<Event>().size(), 1u);
}

}  // namespace
}  // namespace tavrix::test
