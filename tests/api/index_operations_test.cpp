// Index data through the bridge: histories with their gap fill and joins, ETF share sums, the
// history download against the loopback market-data sources, constituents, the index list.
#include <gtest/gtest.h>

#include <set>

#include "api/bridge_fixture.h"
#include "support/public_sources.h"
#include "util/china_time.h"

namespace tavrix {
namespace {

using namespace std::string_literals;
using test::day;
using test::failed;
using test::ok;
using test::rows;

// Stands for a null cell. Being a Value already, it can sit beside numbers and strings in the row
// lists below.
const Value N = Null{};

// Takes the column names from the table itself, so a row must give a value for all ten columns in
// table order: date, code, name, open, close, high, low, change, volume, amount.
Frame trade_rows(std::vector<std::vector<Value>> rows) {
  return Frame::from_rows(IndexTrade::table().column_names(), std::move(rows));
}

// GoogleTest builds a new fixture object for each test, so the rows below are stored again each
// time. The row counts asserted later (10 in all, 5 without 000300) depend on this set.
class IndexQueries : public test::BridgeTest {
 protected:
  IndexQueries() {
    // 000300: 成交量 missing on the first, a middle and the last date.
    repo.save_table<IndexTrade>(trade_rows({
        {day(2024, 1, 2), "000300"s, "沪深300"s, 9.5, 10.0, 10.5, 9.0, 0.1, N, 1e9},
        {day(2024, 1, 3), "000300"s, "沪深300"s, 9.5, 11.0, 10.5, 9.0, 0.1, 200.0, 1e9},
        {day(2024, 1, 4), "000300"s, "沪深300"s, 9.5, 12.0, 10.5, 9.0, 0.1, N, 1e9},
        {day(2024, 1, 5), "000300"s, "沪深300"s, 9.5, 13.0, 10.5, 9.0, 0.1, 400.0, 1e9},
        {day(2024, 1, 8), "000300"s, "沪深300"s, 9.5, 14.0, 10.5, 9.0, 0.1, N, 1e9},
        // 000905 lacks 2024-01-04 and 2024-01-08 and has a date 000300 lacks.
        {day(2024, 1, 2), "000905"s, "中证500"s, N, 50.0, N, N, N, N, N},
        {day(2024, 1, 3), "000905"s, "中证500"s, N, 51.0, N, N, N, N, N},
        {day(2024, 1, 5), "000905"s, "中证500"s, N, 53.0, N, N, N, N, N},
        {day(2024, 1, 6), "000905"s, "中证500"s, N, 99.0, N, N, N, N, N},
        // H11025 only before every other date.
        {day(2023, 6, 1), "H11025"s, "货币基金"s, N, 7.0, N, N, N, N, N},
    }));
  }
};

// The answer is a table in array form: the column names first, then one array per date, oldest
// first. Columns come in the order they were asked for, as the case with 成交量 before 日期 shows.
TEST_F(IndexQueries, IndexTradeSelectsFillsAndKeepsTheFieldOrder) {
  // The answer has these columns, in this order, when the column list is left out or is an empty
  // array.
  Json all = Json::array({"日期", "指数代码", "指数名称", "开盘价", "收盘价", "最高价", "最低价",
                          "涨跌幅", "成交量", "成交金额"});
  // A null or "" end date leaves the range open. When the range holds no volume at all, the fill
  // ends at 0.0: 2024-01-02 alone gives 0.0, though 200.0 is stored for the next day. A range
  // without rows, or an unknown index, is still "ok" and answers the column names only.
  struct Case {
    Json args;
    Json data;
  } cases[] = {
      // A missing volume takes the next later one, at the end the last earlier one.
      {{"000300", "20240101", nullptr, {"收盘价", "成交量"}},
       {{"收盘价", "成交量"},
        {10.0, 200.0},
        {11.0, 200.0},
        {12.0, 400.0},
        {13.0, 400.0},
        {14.0, 400.0}}},
      // The fill works inside the range only.
      {{"000300", "20240103", "20240104", {"成交量", "日期"}},
       {{"成交量", "日期"}, {200.0, "20240103"}, {200.0, "20240104"}}},
      {{"000300", "20240105", ""},
       {all,
        {"20240105", "000300", "沪深300", 9.5, 13.0, 10.5, 9.0, 0.1, 400.0, 1e9},
        {"20240108", "000300", "沪深300", 9.5, 14.0, 10.5, 9.0, 0.1, 400.0, 1e9}}},
      {{"000300", "20250101"}, {all}},
      {{"000300", "20240101", "20240102", Json::array()},
       {all, {"20240102", "000300", "沪深300", 9.5, 10.0, 10.5, 9.0, 0.1, 0.0, 1e9}}},
      {{"399006", "19901201", nullptr, {"收盘价"}}, {{"收盘价"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("get_index_trade", c.args), ok(c.data)) << c.args;
  }
}

// A requested column must equal a known name as a whole. "收盘价,成交量" is therefore one unknown name
// and not two known ones. Dates must have eight digits and exist in the calendar, which rules out
// 20240231.
TEST_F(IndexQueries, IndexTradeRejectsForeignColumnNamesAndBadDates) {
  struct Case {
    Json args;
    std::string text;
  } cases[] = {
      {{"000300", "20240101", nullptr, {"收盘价", "1; DROP TABLE index_trade"}},
       "获取指数数据失败：不支持的列名: 1; DROP TABLE index_trade"},
      {{"000300", "20240101", nullptr, {"收盘价,成交量"}},
       "获取指数数据失败：不支持的列名: 收盘价,成交量"},
      {{"000300", "20240101", nullptr, {"rowid"}}, "获取指数数据失败：不支持的列名: rowid"},
      {{"000300", "2024-01-01"},
       "获取指数数据失败：日期格式错误: '2024-01-01'，应为 YYYYMMDD 格式的有效日期"},
      {{"000300", "20240101", "20240231"},
       "获取指数数据失败：日期格式错误: '20240231'，应为 YYYYMMDD 格式的有效日期"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("get_index_trade", c.args), failed(c.text)) << c.args;
  // All ten fixture rows are still there, so the name with DROP TABLE in it was not run as a
  // statement.
  EXPECT_EQ(repo.read_table<IndexTrade>().row_count(), 10u);
  // The text given to the caller is also logged at ERROR level. The newline in the search string
  // ties the match to the end of the log line.
  EXPECT_NE(log().find("ERROR - 获取指数数据失败：不支持的列名: rowid\n"), std::string::npos);
}

// The first code that has rows in the range sets the dates, and later codes are joined to them.
// Gaps are filled after the join: 000905 gets 53.0 on 2024-01-08 from 2024-01-05, not 99.0 from
// 2024-01-06, because that date has already dropped out.
TEST_F(IndexQueries, IndexesTradeJoinsOnTheFirstDatesAndFillsTheGaps) {
  // An index with no rows in the range gets no column, while one with rows that share no date gets
  // a column of 0.0. H11025 shows both: from 20240101 it is left out, from 20230101 its row of
  // 2023-06-01 is in range but meets no joined date.
  struct Case {
    Json args;
    // Holds the complete answer, since failures are compared here too. 日期 is refused as the value
    // column, although get_index_trade accepts it, and a repeated code is refused instead of being
    // merged.
    Json answer;
  } cases[] = {
      // 2024-01-04 and 2024-01-08 of 000905 are filled; its 2024-01-06 does not enter.
      {{{"000300", "000905"}, "收盘价", "20240101"},
       ok(rows({{"日期", "000300", "000905"},
                {"20240102", 10.0, 50.0},
                {"20240103", 11.0, 51.0},
                {"20240104", 12.0, 53.0},
                {"20240105", 13.0, 53.0},
                {"20240108", 14.0, 53.0}}))},
      // The first code has no rows: the second's dates lead; an index that never meets is 0.0.
      {{{"399006", "000905", "H11025"}, "收盘价", "20240101", "20240103"},
       ok(rows({{"日期", "000905"}, {"20240102", 50.0}, {"20240103", 51.0}}))},
      {{{"000905", "H11025"}, "收盘价", "20240105"},
       ok(rows({{"日期", "000905"}, {"20240105", 53.0}, {"20240106", 99.0}}))},
      {{{"000905", "H11025"}, "收盘价", "20230101", "20240103"},
       ok(rows({{"日期", "000905", "H11025"}, {"20240102", 50.0, 0.0}, {"20240103", 51.0, 0.0}}))},
      {{{"399006", "000001"}, "收盘价", "20240101"}, failed("未获取到任何数据")},
      {{Json::array(), "收盘价", "20240101"}, failed("未获取到任何数据")},
      {{{"000300"}, "日期", "20240101"}, failed("获取指数数据失败：不支持的列名: 日期")},
      {{{"000300"}, "收盘价 FROM note --", "20240101"},
       failed("获取指数数据失败：不支持的列名: 收盘价 FROM note --")},
      {{{"000300", "000300"}, "收盘价", "20240101"},
       failed("获取指数数据失败：指数代码重复: 000300")},
  };
  for (const auto& c : cases) EXPECT_EQ(call("get_indexes_trade", c.args), c.answer) << c.args;
}

// The steps build on each other: refused calls first, then two equal downloads, then a delete. The
// request count and the stored rows are checked in between.
TEST_F(IndexQueries, HistoryDownloadStoresNewRowsOnceAndNeedsAListedIndex) {
  test::PublicSources sources(env);
  // The download looks the code up in the index list first, so 000300 has to be stored there
  // before it can succeed.
  repo.save_table<IndexList>(Frame::from_rows(IndexList::table().column_names(),
                                              {{"000300"s, "沪深300"s, "中证指数有限公司"s}}));
  // 000001 is not in the list saved above, and the name passed with it does not help.
  EXPECT_EQ(call("download_index_trade", {"000001", "上证指数", "20241227", "20241231"}),
            failed("未找到该指数"));
  EXPECT_EQ(
      call("download_index_trade", {"000300", "沪深300", "2024/12/27", "20241231"}),
      failed("获取指数交易数据失败：日期格式错误: '2024/12/27'，应为 YYYYMMDD 格式的有效日期"));
  // Both refusals come before any network access. The request count further down relies on this
  // starting point of zero.
  EXPECT_TRUE(sources.server().requests().empty()) << "nothing was fetched";

  // The second round repeats the same range. It must succeed without storing the three dates a
  // second time.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(call("download_index_trade", {"000300", "沪深300", "20241227", "20241231"}),
              ok(nullptr, "下载指数交易数据成功"));
  }
  // Each round sends one request, so rows already stored do not spare the second fetch.
  EXPECT_EQ(sources.server().requests().size(), 2u);
  // The range starts in December 2024, which keeps the January 2024 rows of the fixture out. Three
  // rows after two downloads show that repeated dates were not doubled.
  EXPECT_EQ(call("get_index_trade", {"000300", "20241201", "", {"日期", "收盘价"}}),
            ok(rows({{"日期", "收盘价"},
                     {"20241227", 3981.69},
                     {"20241230", 3981.36},
                     {"20241231", 3934.91}})));

  // Deleting is repeatable: the second call finds no rows of 000300 and gives the same success
  // answer.
  EXPECT_EQ(call("delete_index_trade", {"000300"}), ok(nullptr, "删除指数交易数据成功"));
  EXPECT_EQ(call("delete_index_trade", {"000300"}), ok(nullptr, "删除指数交易数据成功"));
  EXPECT_EQ(call("get_index_trade", {"000300", "19901201", "", {"日期"}}), ok(rows({{"日期"}})));
  // Of the ten fixture rows, the four of 000905 and the one of H11025 remain.
  EXPECT_EQ(repo.read_table<IndexTrade>().row_count(), 5u) << "other indexes keep their rows";
}

// An empty string and a null both count as a date not given, so one call covers both forms.
TEST_F(IndexQueries, DownloadWithoutDatesAsksFromTheFirstDateUntilToday) {
  test::PublicSources sources(env);
  repo.save_table<IndexList>(Frame::from_rows(IndexList::table().column_names(),
                                              {{"000300"s, "沪深300"s, "中证指数有限公司"s}}));
  // The answer is left unchecked because this test is about the range sent to the source.
  call("download_index_trade", {"000300", "沪深300", "", nullptr});
  auto requests = sources.server().requests();
  // An assertion that stops the test, since the next lines read the first element.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].param("startDate"), "19901201");
  // The end date is today in China by the environment's clock, the same clock the expectation
  // reads.
  EXPECT_EQ(requests[0].param("endDate"), cst_today_str(env.clock()));
}

// Funds and their share counts for the sums. The funds cover an index with two ETFs and a feeder
// fund, one with no ETF, one whose ETF has no share rows, and one whose ETF has a single date.
class EtfShares : public test::BridgeTest {
 protected:
  EtfShares() {
    // Part of the full names of the ETFs. The feeder fund 000051 has it too, followed by 联接基金, and
    // must still stay out of the sums.
    const std::string etf = "交易型开放式指数证券投资基金";
    repo.save_table<TrackingFund>(Frame::from_rows(
        TrackingFund::table().column_names(),
        {{"159919"s, "嘉实沪深300" + etf, "300ETF嘉实"s, "cn"s, "a"s, "sz"s, "000300"s},
         {"510300"s, "沪深300" + etf, "300ETF"s, "cn"s, "a"s, "sh"s, "000300"s},
         {"000051"s, "沪深300" + etf + "联接基金", "300联接"s, "cn"s, "a"s, "sh"s, "000300"s},
         {"160119"s, "中证500指数基金"s, "500LOF"s, "cn"s, "a"s, "sz"s, "000905"s},
         {"159915"s, "创业板" + etf, "创业板ETF"s, "cn"s, "a"s, "sz"s, "399006"s},
         {"512100"s, "中证1000" + etf, "1000ETF"s, "cn"s, "a"s, "sh"s, "000852"s}}));
    // For 000300 this gives 100 + 10 = 110 on the first date, 101 on the second and 102 on the
    // third, where only 510300 has a row. Counting the feeder fund would make the first date 5110.
    repo.save_table<FundShares>(Frame::from_rows(
        FundShares::table().column_names(),
        {{day(2024, 1, 2), "510300"s, "a"s, N, N, 100.0, N},
         {day(2024, 1, 2), "159919"s, "b"s, N, N, 10.0, N},
         {day(2024, 1, 3), "510300"s, "a"s, N, N, 101.0, N},
         {day(2024, 1, 3), "159919"s, "b"s, N, N, N, N},  // a null share count adds nothing
         {day(2024, 1, 4), "510300"s, "a"s, N, N, 102.0, N},
         {day(2024, 1, 2), "000051"s, "c"s, N, N, 5000.0, N},  // no ETF: never summed
         {day(2024, 1, 3), "512100"s, "d"s, N, N, 7.0, N}}));
  }
};

// The number in the text is that of the ETFs tracking the index, not of those with shares in the
// range: on 2024-01-03 alone it is still 2, though only 510300 adds to the sum.
TEST_F(EtfShares, OneIndexSumsItsEtfsPerDate) {
  // Two failures are told apart: 000905 has no ETF at all, while 399006 has one without share
  // rows. A range after the last stored date gives the second failure as well.
  struct Case {
    Json args;
    Json answer;
  } cases[] = {
      {{"000300", "20240101"},
       ok(rows({{"日期", "场内基金份额"},
                {"20240102", 110.0},
                {"20240103", 101.0},
                {"20240104", 102.0}}),
          "成功获取指数 000300 的 2 个ETF的份额数据")},
      {{"000300", "20240103", "20240103"},
       ok(rows({{"日期", "场内基金份额"}, {"20240103", 101.0}}),
          "成功获取指数 000300 的 2 个ETF的份额数据")},
      {{"000905", "20240101"}, failed("未找到指数 000905 的跟踪ETF产品")},
      {{"399006", "20240101"}, failed("未找到指数 399006 的ETF份额数据")},
      {{"000300", "20250101", ""}, failed("未找到指数 000300 的ETF份额数据")},
      {{"000300", "bad"},
       failed("获取指数ETF份额数据失败：日期格式错误: 'bad'，应为 YYYYMMDD 格式的有效日期")},
  };
  for (const auto& c : cases) EXPECT_EQ(call("get_index_etf_shares", c.args), c.answer) << c.args;
  EXPECT_NE(log().find("INFO - 找到 2 个跟踪指数 000300 的ETF: ['159919', '510300']\n"),
            std::string::npos);
}

// Dates where one index has no sum stay null, unlike the filled gaps in prices. The text counts 4
// codes asked for and 2 + 0 + 1 + 1 = 4 ETFs, including that of 399006, which gets no column.
TEST_F(EtfShares, SeveralIndexesCountEveryCodeAndEveryEtfFound) {
  // 000905 has no ETF, 399006 an ETF without shares; both are counted as the text says.
  EXPECT_EQ(call("get_indexes_etf_shares", {{"000300", "000905", "399006", "000852"}, "20240101"}),
            ok(rows({{"日期", "000300_场内基金份额", "000852_场内基金份额"},
                     {"20240102", 110.0, nullptr},
                     {"20240103", 101.0, 7.0},
                     {"20240104", 102.0, nullptr}}),
               "成功获取 4 个指数的共 4 个ETF的份额数据"));
  // With no index left to show, the call fails as a whole instead of answering an empty table.
  EXPECT_EQ(call("get_indexes_etf_shares", {{"000905", "399006"}, "20240101"}),
            failed("未找到任何指数的ETF份额数据"));
  EXPECT_EQ(call("get_indexes_etf_shares", {{"000300", "000300"}, "20240101"}),
            failed("获取指数ETF份额数据失败：指数代码重复: 000300"));
  // Inside a call for several indexes, one without data is only a warning and the others are still
  // answered.
  std::string text = log();
  EXPECT_NE(text.find("WARNING - 未找到指数 000905 的跟踪ETF产品\n"), std::string::npos);
  EXPECT_NE(text.find("WARNING - 未找到指数 399006 的ETF份额数据\n"), std::string::npos);
}

// Within a date a null weight sorts like zero: 600519 comes after the weight 1.0 and before -0.5.
TEST_F(IndexQueries, ConstituentsOldestDateFirstThenHeaviest) {
  EXPECT_EQ(call("get_index_constituent", {"000300"}), failed("未找到该指数的成分股数据"));
  repo.save_table<IndexConstituent>(
      Frame::from_rows(IndexConstituent::table().column_names(),
                       {{day(2024, 2, 1), "000300"s, "沪深300"s, "600000"s, "浦发银行"s, 1.0},
                        {day(2024, 2, 1), "000300"s, "沪深300"s, "600519"s, "贵州茅台"s, N},
                        {day(2024, 2, 1), "000300"s, "沪深300"s, "000001"s, "平安银行"s, 3.0},
                        {day(2024, 1, 2), "000300"s, "沪深300"s, "600000"s, "浦发银行"s, 2.0},
                        {day(2024, 2, 1), "000300"s, "沪深300"s, "300750"s, "宁德时代"s, -0.5},
                        {day(2024, 2, 1), "000905"s, "中证500"s, "600001"s, "x"s, 9.0}}));
  Json answer = call("get_index_constituent", {"000300"});
  ASSERT_EQ(answer["status"], "ok") << answer;
  // Date and code are joined because 600000 appears on both dates, so the code alone would not
  // show which row came first.
  std::vector<std::string> order;
  for (const auto& row : answer["data"]) {
    order.push_back(row["日期"].get<std::string>() + " " + row["成分股代码"].get<std::string>());
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"2024-01-02 600000", "2024-02-01 000001", "2024-02-01 600000",
                                      "2024-02-01 600519", "2024-02-01 300750"}));
  // For sorting the null counts as zero, but the answer keeps it null. Rows are objects here and
  // dates have dashes, unlike the YYYYMMDD of the histories.
  EXPECT_EQ(answer["data"][3], (Json{{"日期", "2024-02-01"},
                                     {"指数代码", "000300"},
                                     {"指数名称", "沪深300"},
                                     {"成分股代码", "600519"},
                                     {"成分股名称", "贵州茅台"},
                                     {"权重", nullptr}}));
  EXPECT_NE(log().find("INFO - 获取指数成分股：code=000300\n"), std::string::npos);
}

// The filter matches part of the text, so "300" finds 000300 and 399300. A null or empty code
// counts as not given, and then the name is used.
TEST_F(IndexQueries, IndexListMatchesCodeOrElseName) {
  repo.save_table<IndexList>(Frame::from_rows(IndexList::table().column_names(),
                                              {{"000300"s, "沪深300"s, "中证指数有限公司"s},
                                               {"H11025"s, "货币基金"s, "中证指数有限公司"s},
                                               {"399300"s, "沪深300"s, N}}));
  // Collects the codes in a set, so the order of the answer plays no part in the comparison.
  auto codes = [](const Json& answer) {
    std::set<std::string> out;
    for (const auto& row : answer["data"]) out.insert(row["代码"].get<std::string>());
    return out;
  };
  using Set = std::set<std::string>;
  struct Case {
    Json args;
    Set codes;
  } cases[] = {
      {Json::array(), {"000300", "H11025", "399300"}},
      {{nullptr, nullptr}, {"000300", "H11025", "399300"}},
      {{""}, {"000300", "H11025", "399300"}},
      {{"300"}, {"000300", "399300"}},
      {{"300", "货币"}, {"000300", "399300"}},  // the name is ignored beside a code
      {{nullptr, "货币"}, {"H11025"}},
      {{"h11"}, {}},         // case-sensitive
      {{"_1"}, {"H11025"}},  // _ and % are wildcards
      {{"'; DROP TABLE index_list; --"}, {}},
  };
  for (const auto& c : cases) {
    Json answer = call("get_index_list", c.args);
    EXPECT_EQ(answer["status"], "ok") << c.args;
    // Finding nothing is not an error here: the status is "ok" with an empty list and an empty
    // text.
    EXPECT_EQ(answer["text"], "");
    EXPECT_EQ(codes(answer), c.codes) << c.args;
  }
  EXPECT_EQ(call("get_index_list", {"399300"}),
            ok({{{"代码", "399300"}, {"名称", "沪深300"}, {"指数公司", nullptr}}}));
  std::string text = log();
  EXPECT_NE(text.find("INFO - 获取指数列表，code: null, name: 货币\n"), std::string::npos);
  EXPECT_NE(text.find("INFO - 找到 2 个指数\n"), std::string::npos);
  // A number is refused and not converted to text.
  EXPECT_EQ(call("get_index_list", {5}), failed("获取指数列表失败: 参数 code 必须为文本"));
}

// The stored row has both 600519.SH and 600519, but only the short form finds it. The full code
// gives the not-found answer.
TEST_F(IndexQueries, IndustryOfOneStockByItsShortCode) {
  repo.save_table<IndustryConstituent>(Frame::from_rows(
      IndustryConstituent::table().column_names(),
      {{"600519.SH"s, "600519"s, "贵州茅台"s, "食品饮料"s, "白酒Ⅱ"s, "白酒Ⅲ"s, "2021-07-30"s}}));
  EXPECT_EQ(call("get_industry_constituent", {"600519"}), ok({{{"股票代码", "600519.SH"},
                                                               {"代码简称", "600519"},
                                                               {"股票简称", "贵州茅台"},
                                                               {"申万1级", "食品饮料"},
                                                               {"申万2级", "白酒Ⅱ"},
                                                               {"申万3级", "白酒Ⅲ"},
                                                               {"纳入时间", "2021-07-30"}}}));
  EXPECT_EQ(call("get_industry_constituent", {"600519.SH"}), failed("未找到该行业的成分股数据"));
  std::string text = log();
  EXPECT_NE(text.find("INFO - 获取申万行业成分股：code=600519.SH\n"), std::string::npos);
  EXPECT_EQ(text.find("ERROR"), std::string::npos) << "not-found answers are not logged";
}

}  // namespace
}  // namespace tavrix
