// Analytics through the bridge on a real database file: returns, volatility and drawdowns of
// indexes with figures worked out by hand, and the correlation of their daily returns.
#include <gtest/gtest.h>

#include <cmath>

#include "api/bridge_fixture.h"

namespace tavrix {
namespace {

using namespace std::string_literals;
using test::day;
using test::failed;
using test::ok;

//! index_trade rows of one index: only the date and the close matter here.
std::vector<std::vector<Value>> closes(const std::string& code,
                                       std::vector<std::pair<Date, Value>> days) {
  std::vector<std::vector<Value>> out;
  for (auto& [d, c] : days) {
    out.push_back({d, code, "指数" + code, Value(Null{}), c, Value(Null{}), Value(Null{}),
                   Value(Null{}), Value(Null{}), Value(Null{})});
  }
  return out;
}

class Analytics : public test::BridgeTest {
 protected:
  void store(const std::string& code, std::vector<std::pair<Date, Value>> days) {
    repo.save_table<IndexTrade>(
        Frame::from_rows(IndexTrade::table().column_names(), closes(code, std::move(days))));
  }

  Analytics() {
    // Peak 120 on 01-03, trough 90 on 01-06 (−25%), regained on 01-08 (125), 100 at the end
    // (−20% from 125). A null close is left out, not taken as 0.
    store("DRAW", {{day(2020, 1, 2), 100.0},
                   {day(2020, 1, 3), 120.0},
                   {day(2020, 1, 6), 90.0},
                   {day(2020, 1, 7), 110.0},
                   {day(2020, 1, 8), 125.0},
                   {day(2020, 1, 9), 100.0},
                   {day(2020, 1, 10), Null{}}});
    store("FLAT", {{day(2020, 6, 1), 10.0},
                   {day(2021, 6, 1), 10.0},
                   {day(2021, 6, 2), 10.0},
                   {day(2021, 6, 3), 10.0}});
    // Ten years less two days: 近10年 is not covered. 2023-06-30 is after the day a year before
    // the end (2023-06-28), so 近1年 starts from 2022-06-30.
    store("GROW", {{day(2014, 6, 30), 100.0},
                   {day(2019, 6, 28), 200.0},
                   {day(2022, 6, 30), 250.0},
                   {day(2023, 6, 30), 300.0},
                   {day(2024, 6, 28), 330.0}});
  }

  //! The statistics of one index as answered.
  Json statistics(const std::string& code, Json end = nullptr) {
    Json reply = call("get_index_statistics", {{code}, end});
    EXPECT_EQ(reply["status"], "ok") << reply;
    return reply["data"][0];
  }
};

//! [区间, 起点日期, 收益率, 年化收益率, 年化波动率] of each period.
Json periods(const Json& s) {
  Json out = Json::array();
  for (const auto& p : s["区间统计"]) {
    out.push_back({p["区间"], p["起点日期"], p["收益率"], p["年化收益率"], p["年化波动率"]});
  }
  return out;
}

void expect_near(const Json& actual, const Json& expected, const std::string& what) {
  if (expected.is_object()) {
    ASSERT_TRUE(actual.is_object()) << what << ": " << actual;
    EXPECT_EQ(actual.size(), expected.size()) << what << ": " << actual;
    for (const auto& [key, value] : expected.items()) {
      expect_near(actual.value(key, Json()), value, what + "." + key);
    }
  } else if (expected.is_number()) {
    ASSERT_TRUE(actual.is_number()) << what << ": " << actual;
    EXPECT_NEAR(actual.get<double>(), expected.get<double>(), 1e-9) << what;
  } else if (expected.is_array()) {
    ASSERT_EQ(actual.size(), expected.size()) << what << ": " << actual;
    for (size_t i = 0; i < expected.size(); ++i) {
      expect_near(actual[i], expected[i], what + "[" + std::to_string(i) + "]");
    }
  } else {
    EXPECT_EQ(actual, expected) << what;
  }
}

TEST_F(Analytics, StatisticsOfAKnownDrawdownAFlatIndexAndALongHistory) {
  const Json N = nullptr;
  struct Case {
    std::string code;
    Json end;
    Json periods, max_drawdown, current_drawdown;
  } cases[] = {
      {"DRAW",
       N,
       {{"近1年", N, N, N, N},
        {"近3年", N, N, N, N},
        {"近5年", N, N, N, N},
        {"近10年", N, N, N, N},
        // Daily returns 20%, −25%, 22.2…%, 13.6…%, −20%: sample deviation × √252.
        {"成立以来", "2020-01-02", 0.0, N, 362.09851583495987}},
       {{"回撤", -25.0},
        {"峰值日期", "2020-01-03"},
        {"谷底日期", "2020-01-06"},
        {"修复日期", "2020-01-08"}},
       {{"回撤", -20.0}, {"峰值日期", "2020-01-08"}}},
      // Up to the trough: not regained yet.
      {"DRAW",
       "20200106",
       {{"近1年", N, N, N, N},
        {"近3年", N, N, N, N},
        {"近5年", N, N, N, N},
        {"近10年", N, N, N, N},
        {"成立以来", "2020-01-02", -10.0, N,
         std::sqrt(2 * std::pow(0.225, 2)) * std::sqrt(252) * 100}},
       {{"回撤", -25.0}, {"峰值日期", "2020-01-03"}, {"谷底日期", "2020-01-06"}, {"修复日期", N}},
       {{"回撤", -25.0}, {"峰值日期", "2020-01-03"}}},
      // Flat: no movement is zero volatility and no drawdown, with no dates.
      {"FLAT",
       N,
       {{"近1年", "2020-06-01", 0.0, 0.0, 0.0},
        {"近3年", N, N, N, N},
        {"近5年", N, N, N, N},
        {"近10年", N, N, N, N},
        {"成立以来", "2020-06-01", 0.0, 0.0, 0.0}},
       {{"回撤", 0.0}, {"峰值日期", N}, {"谷底日期", N}, {"修复日期", N}},
       {{"回撤", 0.0}, {"峰值日期", N}}},
      {"GROW",
       N,
       {{"近1年", "2022-06-30", 32.0, (std::pow(1.32, 365.25 / 729) - 1) * 100, N},
        {"近3年", "2019-06-28", 65.0, (std::pow(1.65, 365.25 / 1827) - 1) * 100, N},
        {"近5年", "2019-06-28", 65.0, (std::pow(1.65, 365.25 / 1827) - 1) * 100, N},
        {"近10年", N, N, N, N},
        {"成立以来", "2014-06-30", 230.0, (std::pow(3.3, 365.25 / 3651) - 1) * 100, N}},
       {{"回撤", 0.0}, {"峰值日期", N}, {"谷底日期", N}, {"修复日期", N}},
       {{"回撤", 0.0}, {"峰值日期", N}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " " + c.end.dump());
    Json s = statistics(c.code, c.end);
    Json got = periods(s);
    // Volatility over one or two returns is checked where it is given; GROW's is computed too,
    // but its returns span years and say nothing a reader could check by hand.
    if (c.code == "GROW") {
      for (auto& p : got) p[4] = nullptr;
    }
    expect_near(got, c.periods, "periods");
    expect_near(s["最大回撤"], c.max_drawdown, "max drawdown");
    expect_near(s["当前回撤"], c.current_drawdown, "current drawdown");
  }
}

// Two days at the peak, then two troughs of the same depth (−25%) from different peaks: the
// first trough counts, with the last day at its own peak before it; regained on the day the
// close is back exactly at that peak.
TEST_F(Analytics, StatisticsDrawdownTiesTakeTheFirstTroughAndTheLastDayAtItsPeak) {
  store("TIES", {{day(2020, 1, 2), 100.0},
                 {day(2020, 1, 3), 120.0},
                 {day(2020, 1, 6), 120.0},
                 {day(2020, 1, 7), 90.0},
                 {day(2020, 1, 8), 120.0},
                 {day(2020, 1, 9), 150.0},
                 {day(2020, 1, 10), 112.5}});
  Json s = statistics("TIES");
  expect_near(s["最大回撤"],
              {{"回撤", -25.0},
               {"峰值日期", "2020-01-06"},
               {"谷底日期", "2020-01-07"},
               {"修复日期", "2020-01-08"}},
              "max drawdown");
  expect_near(s["当前回撤"], {{"回撤", -25.0}, {"峰值日期", "2020-01-09"}}, "current drawdown");
}

// The closes stored out of day order, in two saves: every figure is read in day order all the
// same, and one index's days never run into another's.
TEST_F(Analytics, StatisticsReadTheClosesInDayOrderWhateverTheStoredOrder) {
  store("SHUF", {{day(2020, 1, 9), 100.0}, {day(2020, 1, 3), 120.0}, {day(2020, 1, 7), 110.0}});
  store("SHUF", {{day(2020, 1, 8), 125.0}, {day(2020, 1, 2), 100.0}, {day(2020, 1, 6), 90.0}});
  Json reply = call("get_index_statistics", {{"DRAW", "SHUF", "FLAT"}});
  ASSERT_EQ(reply["status"], "ok") << reply;
  Json draw = reply["data"][0], shuffled = reply["data"][1];
  for (auto* s : {&draw, &shuffled}) {
    for (const char* key : {"代码", "名称"}) s->erase(key);
  }
  EXPECT_EQ(shuffled, draw);
  EXPECT_EQ(reply["data"][2]["最大回撤"]["回撤"], 0.0) << "FLAT takes nothing of the others";
}

TEST_F(Analytics, StatisticsSeriesHoldTheDailyDrawdownAndTheRollingYear) {
  Json s = statistics("GROW");
  EXPECT_EQ(s["起始日期"], "2014-06-30");
  EXPECT_EQ(s["截止日期"], "2024-06-28");
  EXPECT_EQ(s["最新收盘"], 330.0);
  EXPECT_EQ(s["名称"], "指数GROW");
  // 2023-06-30 against 2022-06-30 (250); 2024-06-28 against the same day, the last on or before
  // 2023-06-28; the first years have no close a year back.
  expect_near(s["序列"],
              {{"日期", "回撤", "滚动一年收益率"},
               {"20140630", 0.0, nullptr},
               {"20190628", 0.0, 100.0},
               {"20220630", 0.0, 25.0},
               {"20230630", 0.0, 20.0},
               {"20240628", 0.0, 32.0}},
              "series");
  Json d = statistics("DRAW");
  EXPECT_EQ(d["序列"].size(), 7u) << "six closes and the column names";
  expect_near(d["序列"][3], {"20200106", -25.0, nullptr}, "trough");
  // Each week's last stored day (a Friday, then the Thursday before the null close); or none,
  // with the same figures.
  Json weekly = call("get_index_statistics", {{"DRAW"}, nullptr, "week"})["data"][0];
  expect_near(weekly["序列"],
              {{"日期", "回撤", "滚动一年收益率"},
               {"20200103", 0.0, nullptr},
               {"20200109", -20.0, nullptr}},
              "weekly");
  Json none = call("get_index_statistics", {{"DRAW"}, nullptr, "none"})["data"][0];
  EXPECT_EQ(none["序列"], Json::array({Json::array()})) << "an empty dataset";
  none.erase("序列");
  d.erase("序列");
  EXPECT_EQ(none, d);
}

TEST_F(Analytics, StatisticsOfSeveralKeepTheOrderAndNameWhatIsMissing) {
  Json reply = call("get_index_statistics", {{"GROW", "NONE", "DRAW"}});
  EXPECT_EQ(reply["text"], "以下指数没有行情数据：NONE");
  ASSERT_EQ(reply["data"].size(), 2u);
  EXPECT_EQ(reply["data"][0]["代码"], "GROW");
  EXPECT_EQ(reply["data"][1]["代码"], "DRAW");

  // More codes than a byte numbers.
  std::vector<std::string> many{"FLAT"};
  for (int i = 0; i < 300; ++i) many.push_back("N" + std::to_string(i));
  many.push_back("GROW");
  reply = call("get_index_statistics", {many, nullptr, "none"});
  ASSERT_EQ(reply["data"].size(), 2u) << reply["text"];
  EXPECT_EQ(reply["data"][0]["代码"], "FLAT");
  EXPECT_EQ(reply["data"][1]["区间统计"][4]["收益率"], statistics("GROW")["区间统计"][4]["收益率"]);
}

// Each index's figures are kept apart from the others': a write to one index's closes, of any
// kind, changes its figures at once and leaves the others' as they were, whether an index was
// asked alone, with others, or not before.
TEST_F(Analytics, StatisticsFollowEveryKindOfWriteToEachIndexsCloses) {
  auto since_first = [&](std::vector<std::string> codes) {
    Json reply = call("get_index_statistics", {codes, nullptr, "none"});
    Json out = Json::object();
    for (const auto& s : reply["data"]) out[s["代码"]] = s["区间统计"][4]["收益率"];
    return out;
  };
  expect_near(since_first({"DRAW"}), {{"DRAW", 0.0}}, "alone");
  expect_near(since_first({"GROW", "DRAW"}), {{"GROW", 230.0}, {"DRAW", 0.0}}, "together");

  store("DRAW", {{day(2020, 1, 13), 150.0}});
  EXPECT_EQ(repo.refresh_reads(), 1u);  // DRAW's figures, read again ahead of the call
  expect_near(since_first({"GROW", "DRAW", "FLAT"}),
              {{"GROW", 230.0}, {"DRAW", 50.0}, {"FLAT", 0.0}}, "a table saved");

  const TableDef& table = IndexTrade::table();
  auto last_grow = closes("GROW", {{day(2024, 6, 28), 400.0}}).front();
  repo.save_row(table, last_grow);
  expect_near(since_first({"GROW", "DRAW"}), {{"GROW", 300.0}, {"DRAW", 50.0}}, "a row saved");
  repo.delete_row(table, last_grow);
  expect_near(since_first({"GROW", "DRAW"}), {{"GROW", 200.0}, {"DRAW", 50.0}}, "a row deleted");

  // GROW keeps 2014 and 2019 only.
  repo.delete_rows(table, {ge("日期", day(2020, 1, 13))});
  expect_near(since_first({"GROW", "DRAW"}), {{"GROW", 100.0}, {"DRAW", 0.0}}, "rows deleted");

  repo.save_table<IndexTrade>(
      Frame::from_rows(table.column_names(), closes("DRAW", {{day(2021, 1, 4), 80.0},
                                                             {day(2021, 1, 5), 120.0}})),
      true);
  expect_near(since_first({"GROW", "DRAW"}), {{"DRAW", 50.0}}, "the table replaced");
}

TEST_F(Analytics, CorrelationOfDailyReturns) {
  // Returns of A: +10%, −10%, +10%; B doubles them (ρ = 1), C mirrors them (ρ = −1); FLAT
  // never moves (no correlation); ONE has a single return day in common with A.
  store("A", {{day(2023, 1, 2), 100.0},
              {day(2023, 1, 3), 110.0},
              {day(2023, 1, 4), 99.0},
              {day(2023, 1, 5), 108.9}});
  store("B", {{day(2023, 1, 2), 100.0},
              {day(2023, 1, 3), 120.0},
              {day(2023, 1, 4), 96.0},
              {day(2023, 1, 5), 115.2}});
  store("C", {{day(2023, 1, 2), 100.0},
              {day(2023, 1, 3), 90.0},
              {day(2023, 1, 4), 99.0},
              {day(2023, 1, 5), 89.1}});
  store("F", {{day(2023, 1, 2), 5.0}, {day(2023, 1, 3), 5.0}, {day(2023, 1, 4), 5.0}});
  store("ONE", {{day(2023, 1, 4), 7.0}, {day(2023, 1, 5), 8.0}});
  Json reply = call("get_index_correlation", {{"A", "B", "C", "F", "ONE", "NONE"}, "20230101"});
  ASSERT_EQ(reply["status"], "ok") << reply;
  const Json N = nullptr;
  EXPECT_EQ(reply["data"]["代码"], Json({"A", "B", "C", "F", "ONE", "NONE"}));
  EXPECT_EQ(reply["data"]["名称"], Json({"指数A", "指数B", "指数C", "指数F", "指数ONE", ""}));
  expect_near(reply["data"]["相关系数"],
              {{1.0, 1.0, -1.0, N, N, N},
               {1.0, 1.0, -1.0, N, N, N},
               {-1.0, -1.0, 1.0, N, N, N},
               {N, N, N, N, N, N},
               {N, N, N, N, N, N},
               {N, N, N, N, N, N}},
              "correlation");
  EXPECT_EQ(reply["data"]["共同天数"], Json({{3, 3, 3, 2, 1, 0},
                                             {3, 3, 3, 2, 1, 0},
                                             {3, 3, 3, 2, 1, 0},
                                             {2, 2, 2, 2, 0, 0},
                                             {1, 1, 1, 0, 1, 0},
                                             {0, 0, 0, 0, 0, 0}}));
  // The range: from 01-04 on only two returns of A are left (the first day has none).
  Json later = call("get_index_correlation", {{"A", "C"}, "20230103", "20230105"});
  EXPECT_EQ(later["data"]["共同天数"], Json({{2, 2}, {2, 2}}));
  expect_near(later["data"]["相关系数"], {{1.0, -1.0}, {-1.0, 1.0}}, "range");
}

TEST_F(Analytics, BadInputIsAnsweredWithAnErrorEnvelope) {
  struct Case {
    std::string op;
    Json args;
    std::string text;
  } cases[] = {
      {"get_index_statistics", Json::array(), "获取指数风险收益统计失败：缺少参数 codes"},
      {"get_index_statistics", Json::array({"DRAW"}),
       "获取指数风险收益统计失败：参数 codes 必须为文本列表"},
      {"get_index_statistics", Json::array({Json::array()}), "请至少选择一个指数"},
      {"get_index_statistics", Json::array({Json::array({"NONE"})}), "所选指数没有行情数据"},
      {"get_index_statistics", Json::array({Json::array({"DRAW", "DRAW"})}),
       "获取指数风险收益统计失败：指数代码重复: DRAW"},
      {"get_index_statistics",
       {{"DRAW"}, "2020-01-06"},
       "获取指数风险收益统计失败：日期格式错误: '2020-01-06'，应为 YYYYMMDD 格式的有效日期"},
      {"get_index_statistics",
       {{"DRAW"}, nullptr, "month"},
       "获取指数风险收益统计失败：不支持的序列取样: month"},
      {"get_index_correlation", Json::array({Json::array({"DRAW"})}),
       "获取指数相关性失败：缺少参数 start_date"},
      {"get_index_correlation", {Json::array(), "20200101"}, "请至少选择一个指数"},
      {"get_index_correlation",
       {{"DRAW", "DRAW"}, "20200101"},
       "获取指数相关性失败：指数代码重复: DRAW"},
      {"get_index_correlation",
       {{"DRAW"}, "20200101", "2020"},
       "获取指数相关性失败：日期格式错误: '2020'，应为 YYYYMMDD 格式的有效日期"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.op, c.args), failed(c.text)) << c.op << " " << c.args;
  }
}

//! A snapshot taken at China wall-clock time `day` `hour`:00.
AssetTrend snapshot(Date day, int hour, std::optional<double> value, std::optional<double> profit) {
  AssetTrend t;
  t.total_market_value = value;
  t.total_profit_loss = profit;
  t.created_time = Timestamp{int64_t{day.days} * 86'400'000'000 + hour * 3'600'000'000LL, {}};
  return t;
}

class Portfolio : public Analytics {
 protected:
  Portfolio() {
    store("BM", {{day(2024, 1, 2), 1000.0},
                 {day(2024, 1, 31), 1100.0},
                 {day(2024, 2, 29), 990.0},
                 {day(2024, 3, 29), 1089.0}});
    // The morning's snapshot of 01-02 gives way to the afternoon's. 10,000 put in by 02-01 is
    // no return: 盈亏 rose by 10,000 on 100,000 (+10%); then −12,000 on 120,000 (−10%); then
    // +5,400 on 108,000 (+5%); the last snapshot has no 盈亏: 市值 rose by 10%.
    for (const auto& t : {snapshot(day(2024, 1, 2), 10, 50'000.0, -1.0),
                          snapshot(day(2024, 1, 2), 15, 100'000.0, 0.0),
                          snapshot(day(2024, 2, 1), 15, 120'000.0, 10'000.0),
                          snapshot(day(2024, 2, 29), 15, 108'000.0, -2'000.0),
                          snapshot(day(2024, 3, 30), 15, 113'400.0, 3'400.0),
                          snapshot(day(2024, 4, 15), 15, 124'740.0, std::nullopt)}) {
      repo.save_entity(t);
    }
  }
};

TEST_F(Portfolio, AgainstABenchmarkBetweenIrregularSnapshots) {
  const Json N = nullptr;
  Json reply = call("get_portfolio_performance", {"BM", "20240101", "20240331"});
  ASSERT_EQ(reply["status"], "ok") << reply;
  const Json& p = reply["data"];
  EXPECT_EQ(p["快照数"], 4);
  EXPECT_EQ(p["基准名称"], "指数BM");
  // The benchmark's close on or before each snapshot day: 03-30 is a Saturday.
  expect_near(p["序列"],
              {{"日期", "组合", "基准", "组合区间收益率", "基准区间收益率", "基准日期"},
               {"20240102", 100.0, 100.0, N, N, "2024-01-02"},
               {"20240201", 110.0, 110.0, 10.0, 10.0, "2024-01-31"},
               {"20240229", 99.0, 99.0, -10.0, -10.0, "2024-02-29"},
               {"20240330", 103.95, 108.9, 5.0, 10.0, "2024-03-29"}},
              "series");
  // Three returns over 88 days: a point every 88/3 days.
  auto vol = [](std::vector<double> r) {
    double mean = (r[0] + r[1] + r[2]) / 3, ss = 0;
    for (double x : r) ss += (x - mean) * (x - mean);
    return std::sqrt(ss / 2) * std::sqrt(365.25 / (88.0 / 3)) * 100;
  };
  expect_near(p["组合"],
              {{"起始日期", "2024-01-02"},
               {"截止日期", "2024-03-30"},
               {"收益率", 3.95},
               {"年化收益率", N},
               {"年化波动率", vol({0.1, -0.1, 0.05})},
               {"最大回撤",
                {{"回撤", -10.0},
                 {"峰值日期", "2024-02-01"},
                 {"谷底日期", "2024-02-29"},
                 {"修复日期", N}}}},
              "portfolio");
  expect_near(p["基准"]["收益率"], 8.9, "benchmark return");
  expect_near(p["基准"]["年化波动率"], vol({0.1, -0.1, 0.1}), "benchmark volatility");
  expect_near(p["超额收益率"], 3.95 - 8.9, "excess");
  EXPECT_EQ(p["年化超额收益率"], N);
  expect_near(p["月度"],
              {{"月份", "组合", "基准"},
               {"2024-01", 0.0, 0.0},
               {"2024-02", -1.0, -1.0},
               {"2024-03", 5.0, 10.0}},
              "months");
}

TEST_F(Portfolio, FewSnapshotsAMissingProfitAndAMissingBenchmark) {
  // Without 盈亏 on the later snapshot the return is the change of 市值.
  Json last = call("get_portfolio_performance", {"BM", "20240330"});
  expect_near(last["data"]["组合"]["收益率"], 10.0, "by market value");
  expect_near(last["data"]["基准"]["收益率"], 0.0, "the same close on both days");

  Json none = call("get_portfolio_performance", {"NONE", "20240101"});
  EXPECT_EQ(none["text"], "基准指数 NONE 在第一个快照日及之前没有行情数据，只显示组合");
  EXPECT_EQ(none["data"]["基准"], nullptr);
  EXPECT_EQ(none["data"]["超额收益率"], nullptr);
  EXPECT_EQ(none["data"]["序列"][1][2], nullptr);

  struct Case {
    Json args;
    std::string text;
  } cases[] = {
      {{"BM", "20240401", "20240420"}, "所选区间内只有一个资产快照，至少需要两个才能计算收益"},
      {{"BM", "20250101"}, "所选区间内没有资产快照"},
      {Json::array(), "获取组合表现失败：缺少参数 benchmark_code"},
      {{"BM"}, "获取组合表现失败：缺少参数 start_date"},
      {{"BM", "2024-01-01"},
       "获取组合表现失败：日期格式错误: '2024-01-01'，应为 YYYYMMDD 格式的有效日期"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("get_portfolio_performance", c.args), failed(c.text)) << c.args;
  }
}

// The statistics and the portfolio are kept between calls: each write to the closes or the
// snapshots must show in the next call.
TEST_F(Portfolio, FiguresFollowEveryWriteToTheClosesAndTheSnapshots) {
  auto since_first = [&](const std::string& code) {
    return statistics(code)["区间统计"][4]["收益率"];
  };
  auto performance = [&] { return call("get_portfolio_performance", {"BM", "20240101"})["data"]; };
  expect_near(since_first("DRAW"), 0.0, "before");
  EXPECT_EQ(performance()["快照数"], 5);

  store("DRAW", {{day(2020, 1, 13), 150.0}});
  expect_near(since_first("DRAW"), 50.0, "a close added");
  store("BM", {{day(2024, 4, 12), 1200.0}});
  expect_near(performance()["基准"]["收益率"], 20.0, "a close added");

  repo.save_entity(snapshot(day(2024, 5, 6), 15, 150'000.0, std::nullopt));
  EXPECT_EQ(performance()["快照数"], 6);

  repo.delete_index_trade("DRAW");
  EXPECT_EQ(call("get_index_statistics", {{"DRAW"}})["text"], "所选指数没有行情数据");
}

class EtfFlowsTest : public Analytics {
 protected:
  EtfFlowsTest() {
    const Value N = Null{};
    auto fund = [](const std::string& code, const std::string& name) -> std::vector<Value> {
      return {code, name, code, "cn"s, "a"s, "sh"s, "IDX"s};
    };
    repo.save_table<TrackingFund>(
        Frame::from_rows(TrackingFund::table().column_names(),
                         {fund("ETF1", "甲沪深交易型开放式指数证券投资基金"),
                          fund("ETF2", "乙沪深交易型开放式指数证券投资基金"),
                          // Not an ETF by its name: never counted.
                          fund("LINK", "丙沪深交易型开放式指数证券投资基金联接基金")}));
    auto row = [](Date d, const std::string& code, Value shares, Value size) -> std::vector<Value> {
      return {d, code, code, shares, size, Value(Null{}), Value(Null{})};
    };
    repo.save_table<FundShares>(Frame::from_rows(
        FundShares::table().column_names(),
        {// ETF1 at 2.1 a share: +10 and −5 shares; then +15 at 2.0.
         row(day(2024, 1, 2), "ETF1", 100.0, 200.0), row(day(2024, 1, 3), "ETF1", 110.0, 231.0),
         row(day(2024, 1, 4), "ETF1", 105.0, 220.5), row(day(2024, 1, 8), "ETF1", 120.0, 240.0),
         // ETF2 lacks its size on 01-03 and its shares on 01-08: left out of those days.
         row(day(2024, 1, 2), "ETF2", 50.0, 50.0), row(day(2024, 1, 3), "ETF2", 60.0, N),
         row(day(2024, 1, 4), "ETF2", 70.0, 70.0), row(day(2024, 1, 8), "ETF2", N, 80.0),
         row(day(2024, 1, 2), "LINK", 1000.0, 1000.0),
         row(day(2024, 1, 3), "LINK", 9000.0, 9000.0)}));
    store("IDX", {{day(2024, 1, 2), 10.0},
                  {day(2024, 1, 3), 11.0},
                  {day(2024, 1, 5), 12.0},
                  {day(2024, 1, 8), 13.0}});
  }
};

TEST_F(EtfFlowsTest, FlowsPerPeriodLeaveOutFundsWithMissingData) {
  const Json N = nullptr;
  const Json head = {"日期", "净申购", "计入基金数", "缺数据基金数", "缺数据基金", "收盘价"};
  struct Case {
    Json args;
    Json flows;
    int missing;
  } cases[] = {
      {{"IDX", "20240101", nullptr, "day"},
       {head,
        {"20240103", 21.0, 1, 1, "ETF2", 11.0},
        // The index has no close on 01-04: the one before it stands beside the day.
        {"20240104", -0.5, 2, 0, N, 11.0},
        {"20240108", 30.0, 1, 1, "ETF2", 13.0}},
       2},
      {{"IDX", "20240101", "20240131", "week"},
       {head, {"20240101", 20.5, 3, 1, "ETF2", 11.0}, {"20240108", 30.0, 1, 1, "ETF2", 13.0}},
       2},
      {{"IDX", "20240101", nullptr, "month"}, {head, {"20240101", 50.5, 4, 2, "ETF2", 13.0}}, 2},
      // From 01-04 on, 01-04 is each fund's first day: no previous shares, so no flow at all.
      {{"IDX", "20240104", nullptr, "day"}, {head, {"20240108", 30.0, 1, 1, "ETF2", 13.0}}, 1},
  };
  for (const auto& c : cases) {
    Json reply = call("get_index_etf_flows", c.args);
    ASSERT_EQ(reply["status"], "ok") << c.args << reply;
    expect_near(reply["data"]["流量"], c.flows, c.args.dump());
    EXPECT_EQ(reply["data"]["ETF"], Json({"ETF1", "ETF2"}));
    EXPECT_EQ(reply["data"]["缺数据基金日数"], c.missing);
    EXPECT_EQ(reply["text"], "有 " + std::to_string(c.missing) +
                                 " 个基金日缺少份额或规模，未计入当日合计（见“缺数据基金”）");
  }
}

TEST_F(EtfFlowsTest, BadInputAndIndexesWithoutEtfsOrShares) {
  struct Case {
    Json args;
    std::string text;
  } cases[] = {
      {{"IDX", "20240101", nullptr, "year"}, "获取指数ETF资金流向失败：不支持的周期: year"},
      {{"IDX", "20240101", nullptr, "day; DROP TABLE fund_shares"},
       "获取指数ETF资金流向失败：不支持的周期: day; DROP TABLE fund_shares"},
      {{"DRAW", "20240101"}, "未找到指数 DRAW 的跟踪ETF产品"},
      {{"IDX", "20250101"}, "未找到指数 IDX 的ETF份额数据"},
      {{"IDX"}, "获取指数ETF资金流向失败：缺少参数 start_date"},
      {{"IDX", "20240101", "202401"},
       "获取指数ETF资金流向失败：日期格式错误: '202401'，应为 YYYYMMDD 格式的有效日期"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("get_index_etf_flows", c.args), failed(c.text)) << c.args;
  }
  EXPECT_EQ(repo.read_table<FundShares>().row_count(), 10u);
}

class LookThroughTest : public Analytics {
 protected:
  LookThroughTest() {
    auto industry = [](const std::string& code, const std::string& sw1,
                       const std::string& sw2) -> std::vector<Value> {
      return {code + ".SH", code, "股" + code, sw1, sw2, sw2 + "Ⅲ", "2020-01-01"s};
    };
    repo.save_table<IndustryConstituent>(
        Frame::from_rows(IndustryConstituent::table().column_names(),
                         {industry("S1", "银行", "银行Ⅱ"), industry("S2", "电子", "半导体")}));
    auto c = [](Date d, const std::string& index, const std::string& stock,
                double w) -> std::vector<Value> {
      return {d, index, "指数" + index, stock, "股" + stock, w};
    };
    // I1 on two dates (S3 has no industry), I2 on the later one, I3 on one date only.
    repo.save_table<IndexConstituent>(Frame::from_rows(
        IndexConstituent::table().column_names(),
        {c(day(2024, 1, 31), "I1", "S1", 60.0), c(day(2024, 1, 31), "I1", "S2", 40.0),
         c(day(2024, 2, 29), "I1", "S1", 50.0), c(day(2024, 2, 29), "I1", "S2", 30.0),
         c(day(2024, 2, 29), "I1", "S3", 20.0), c(day(2024, 2, 29), "I2", "S2", 70.0),
         c(day(2024, 2, 29), "I2", "S4", 30.0), c(day(2024, 3, 29), "I3", "S1", 100.0)}));
    auto holding = [&](const std::string& name, std::optional<std::string> code,
                       const std::string& asset_class, std::optional<std::string> index,
                       double value) {
      HoldingList h;
      h.name = name;
      h.code = std::move(code);
      h.asset_class = asset_class;
      h.index_code = std::move(index);
      h.market_value = value;
      repo.save_entity(h);
    };
    holding("一号ETF", "510001", "场内交易基金", "I1", 1000.0);      // ID 1
    holding("二号ETF", "510002", "场内交易基金", "I2", 2000.0);      // ID 2
    holding("股票S1", "S1", "股票", std::nullopt, 100.0);            // ID 3
    holding("现金", std::nullopt, "现金", std::nullopt, 500.0);      // ID 4
    holding("无成分ETF", "510005", "场内交易基金", "NOIDX", 300.0);  // ID 5
  }
};

TEST_F(LookThroughTest, ExposureToEachStockWithItsHoldings) {
  Json reply = call("get_holding_stock_exposure");
  ASSERT_EQ(reply["status"], "ok") << reply;
  const Json& d = reply["data"];
  EXPECT_EQ(d["总市值"], 3900.0);
  // I1's latest date only (S1 50%, S2 30%, S3 20% of 1,000); I2 (S2 70%, S4 30% of 2,000); the
  // stock held directly. The heaviest stock first; S1 and S4 tie on 600 and go by code.
  expect_near(d["个股"],
              {{"股票代码", "股票名称", "申万1级", "金额", "占比", "持仓数"},
               {"S2", "股S2", "电子", 1700.0, 1700.0 / 39, 2},
               {"S1", "股S1", "银行", 600.0, 600.0 / 39, 2},
               {"S4", "股S4", nullptr, 600.0, 600.0 / 39, 1},
               {"S3", "股S3", nullptr, 200.0, 200.0 / 39, 1}},
              "stocks");
  // Each stock's parts in the stocks' order, the heaviest first; the holdings named once.
  expect_near(d["来源"],
              {{"股票代码", "ID", "金额"},
               {"S2", 2, 1400.0},
               {"S2", 1, 300.0},
               {"S1", 1, 500.0},
               {"S1", 3, 100.0},
               {"S4", 2, 600.0},
               {"S3", 1, 200.0}},
              "sources");
  EXPECT_EQ(d["持仓"], Json({{"ID", "名称"}, {1, "一号ETF"}, {2, "二号ETF"}, {3, "股票S1"}}));
  EXPECT_EQ(d["未穿透"], Json({{"ID", "名称", "市值", "原因"},
                               {4, "现金", 500.0, "不跟踪指数，也不是股票"},
                               {5, "无成分ETF", 300.0, "指数 NOIDX 没有成分股数据"}}));
}

TEST_F(LookThroughTest, OverlapOfTwoHoldings) {
  struct Case {
    Json args;
    double shared;
    int a, b;
    Json stocks;
    std::string text;
  } cases[] = {
      {{1, 2},
       30.0,
       3,
       2,
       {{"股票代码", "股票名称", "权重A", "权重B", "共同权重"}, {"S2", "股S2", 30.0, 70.0, 30.0}},
       ""},
      {{1, 3},
       50.0,
       3,
       1,
       {{"股票代码", "股票名称", "权重A", "权重B", "共同权重"}, {"S1", "股S1", 50.0, 100.0, 50.0}},
       ""},
      // No overlap at all.
      {{2, 3}, 0.0, 2, 1, {{"股票代码", "股票名称", "权重A", "权重B", "共同权重"}}, ""},
      {{4, 1},
       0.0,
       0,
       3,
       {{"股票代码", "股票名称", "权重A", "权重B", "共同权重"}},
       "ID为4的资产没有可穿透的成分股"},
      {{1, 1}, 100.0, 3, 3, nullptr, ""},
  };
  for (const auto& c : cases) {
    Json reply = call("get_holding_overlap", c.args);
    ASSERT_EQ(reply["status"], "ok") << c.args << reply;
    EXPECT_EQ(reply["text"], c.text) << c.args;
    const Json& d = reply["data"];
    EXPECT_NEAR(d["共同权重"].get<double>(), c.shared, 1e-9) << c.args;
    EXPECT_EQ(d["A成分股数"], c.a) << c.args;
    EXPECT_EQ(d["B成分股数"], c.b) << c.args;
    if (!c.stocks.is_null()) EXPECT_EQ(d["共同成分股"], c.stocks) << c.args;
  }
}

TEST_F(LookThroughTest, IndustryDriftBetweenTwoConstituentDates) {
  const Json head = {"行业", "权重A", "权重B", "变化"};
  struct Case {
    Json args;
    Json industries;
    std::string text;
  } cases[] = {
      // The earliest and the latest stored date by default.
      {{"I1"},
       {head, {"未知", 0.0, 20.0, 20.0}, {"电子", 40.0, 30.0, -10.0}, {"银行", 60.0, 50.0, -10.0}},
       ""},
      {{"I1", "20240131", "20240229", 2},
       {head,
        {"未知", 0.0, 20.0, 20.0},
        {"半导体", 40.0, 30.0, -10.0},
        {"银行Ⅱ", 60.0, 50.0, -10.0}},
       ""},
      {{"I1", "20240229", "20240229", 1},
       {head, {"未知", 20.0, 20.0, 0.0}, {"电子", 30.0, 30.0, 0.0}, {"银行", 50.0, 50.0, 0.0}},
       ""},
      {{"I3"}, {head, {"银行", 100.0, 100.0, 0.0}}, "该指数只存有一个成分股日期，无法比较变化"},
  };
  for (const auto& c : cases) {
    Json reply = call("get_index_industry_drift", c.args);
    ASSERT_EQ(reply["status"], "ok") << c.args << reply;
    EXPECT_EQ(reply["text"], c.text);
    expect_near(reply["data"]["行业"], c.industries, c.args.dump());
  }
  Json i1 = call("get_index_industry_drift", {"I1"})["data"];
  EXPECT_EQ(i1["日期"], Json({"2024-01-31", "2024-02-29"}));
  EXPECT_EQ(i1["日期A"], "2024-01-31");
  EXPECT_EQ(i1["日期B"], "2024-02-29");
}

// The holdings as they are now on each date an index they follow has constituents for: a holding
// on I3 (03-29 only) is not looked through before; on 03-29 I1 and I2 are taken at 02-29.
TEST_F(LookThroughTest, PortfolioIndustryDriftAcrossItsDates) {
  HoldingList i3;
  i3.name = "三号ETF";
  i3.asset_class = "场内交易基金";
  i3.index_code = "I3";
  i3.market_value = 400.0;
  repo.save_entity(i3);  // ID 6; all holdings 4,300.
  const Json head = {"行业", "权重A", "权重B", "变化"};
  auto row = [&](const char* name, double a, double b) {
    return Json{name, a / 43, b / 43, (b - a) / 43};
  };
  struct Case {
    Json args;
    Json industries;
  } cases[] = {
      // 01-31: I1 (银行 600, 电子 400) and S1 held directly (银行 100); I2, I3, 现金 and NOIDX
      // not looked through. 03-29: I1 (500, 300, S3 未知 200), I2 (电子 1,400, 未知 600), I3
      // (银行 400), S1 (100); 现金 and NOIDX left.
      {Json::array(),
       {head, row("未穿透", 3200, 800), row("电子", 400, 1700), row("未知", 0, 800),
        row("银行", 700, 1000)}},
      {{"20240229", "20240329", 2},
       {head, row("未穿透", 1200, 800), row("银行Ⅱ", 600, 1000), row("半导体", 1700, 1700),
        row("未知", 800, 800)}},
  };
  for (const auto& c : cases) {
    Json reply = call("get_portfolio_industry_drift", c.args);
    ASSERT_EQ(reply["status"], "ok") << c.args << reply;
    EXPECT_EQ(reply["text"], "");
    expect_near(reply["data"]["行业"], c.industries, c.args.dump());
  }
  Json d = call("get_portfolio_industry_drift")["data"];
  EXPECT_EQ(d["日期"], Json({"2024-01-31", "2024-02-29", "2024-03-29"}));
  EXPECT_EQ(d["日期A"], "2024-01-31");
  EXPECT_EQ(d["日期B"], "2024-03-29");
  EXPECT_EQ(d["级别"], 1);
  EXPECT_EQ(d["总市值"], 4300.0);
}

TEST_F(LookThroughTest, BadInputAnswersOfTheLookThroughAnalytics) {
  struct Case {
    std::string op;
    Json args;
    std::string text;
  } cases[] = {
      {"get_holding_overlap", {1, 99}, "ID为99的资产不存在"},
      {"get_holding_overlap", {"x", 1}, "统计持仓重叠失败：参数 id_a 必须为整数"},
      {"get_holding_overlap", {1}, "统计持仓重叠失败：缺少参数 id_b"},
      {"get_index_industry_drift", {"NONE"}, "未找到该指数的成分股数据"},
      {"get_index_industry_drift", {"I1", "20240115"}, "指数 I1 没有 2024-01-15 的成分股数据"},
      {"get_index_industry_drift",
       {"I1", nullptr, nullptr, 4},
       "获取指数行业变化失败：不支持的行业级别: 4"},
      {"get_index_industry_drift",
       {"I1", "2024-01-31"},
       "获取指数行业变化失败：日期格式错误: '2024-01-31'，应为 YYYYMMDD 格式的有效日期"},
      // 03-29 is stored for I3, which no holding follows.
      {"get_portfolio_industry_drift", {"20240329"}, "持仓跟踪的指数没有 2024-03-29 的成分股数据"},
      {"get_portfolio_industry_drift",
       {nullptr, nullptr, 0},
       "获取持仓组合行业变化失败：不支持的行业级别: 0"},
      {"get_portfolio_industry_drift",
       {"20240131", "2024-02-29"},
       "获取持仓组合行业变化失败：日期格式错误: '2024-02-29'，应为 YYYYMMDD 格式的有效日期"},
      {"get_portfolio_industry_drift",
       {"20240131", "20240229", "一级"},
       "获取持仓组合行业变化失败：参数 level 必须为整数"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.op, c.args), failed(c.text)) << c.op << c.args;
  repo.delete_where<HoldingList>();
  EXPECT_EQ(call("get_holding_stock_exposure"), failed("持仓列表为空"));
  EXPECT_EQ(call("get_portfolio_industry_drift"), failed("持仓列表为空"));
}

// A portfolio with too little to compare: no followed index with constituents, a single date, no
// value at all.
TEST_F(LookThroughTest, PortfolioIndustryDriftWithLittleData) {
  repo.delete_where<HoldingList>();
  auto hold = [&](std::optional<std::string> index, double value) {
    HoldingList h;
    h.name = "持仓";
    h.asset_class = "场内交易基金";
    h.index_code = std::move(index);
    h.market_value = value;
    repo.save_entity(h);
  };
  hold("NOIDX", 0.0);
  EXPECT_EQ(call("get_portfolio_industry_drift"), failed("持仓跟踪的指数都没有成分股数据"));
  hold("I3", 0.0);
  EXPECT_EQ(call("get_portfolio_industry_drift"), failed("持仓的市值合计为0，无法计算行业权重"));
  hold("I3", 300.0);
  Json reply = call("get_portfolio_industry_drift");
  ASSERT_EQ(reply["status"], "ok") << reply;
  EXPECT_EQ(reply["text"], "持仓跟踪的指数只存有一个成分股日期，无法比较变化");
  expect_near(reply["data"]["行业"],
              {{"行业", "权重A", "权重B", "变化"}, {"银行", 100.0, 100.0, 0.0}}, "one date");
}

}  // namespace
}  // namespace tavrix
