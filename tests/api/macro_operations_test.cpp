// Macro data through the bridge: reverse-repo operations of the last 365 days, bond yields with
// their gap fill, and the spot quote of one currency pair.
#include <gtest/gtest.h>

#include <chrono>

#include "api/bridge_fixture.h"
#include "support/manual_clock.h"

namespace tavrix {
namespace {

using namespace std::chrono;
using namespace std::string_literals;
using test::day;
using test::failed;
using test::ok;
using test::rows;

const Value N = Null{};

using MacroQueries = test::BridgeTest;

TEST_F(MacroQueries, ReverseRepoOfTheLast365DaysInChina) {
  // 17:30 UTC on 2024-06-30 is already 2024-07-01 in China; 365 days before is 2023-07-02.
  test::ManualClock clock(SystemTime(sys_days(2024y / June / 30) + hours(17) + minutes(30)));
  // The query takes today from this clock, so it must be set before the first call.
  env.set_clock(clock);
  Json names = {"日期", "期限", "操作利率", "投标量", "中标量"};
  // An empty table still answers "ok" with the column names.
  EXPECT_EQ(call("get_reverse_repo_rate"), ok(rows({names})));
  // The two rows of 2023 lie on either side of the limit: 07-02 is the first day included and
  // 07-01 is out. Counting from the UTC day, 2024-06-30, would let 07-01 in.
  repo.save_table<ReverseRepoRate>(
      Frame::from_rows(ReverseRepoRate::table().column_names(),
                       {{day(2024, 7, 1), "7天"s, 1.8, "20亿元"s, "20亿元"s},
                        {day(2023, 7, 1), "7天"s, 1.9, "1"s, "1"s},
                        {day(2023, 7, 2), "7天"s, N, "2"s, "2"s}}));
  // Rows come oldest first although they were saved newest first. The null rate stays null, as
  // this query does not fill gaps.
  EXPECT_EQ(call("get_reverse_repo_rate"),
            ok(rows({names,
                     {"20230702", "7天", nullptr, "2", "2"},
                     {"20240701", "7天", 1.8, "20亿元", "20亿元"}})));
}

TEST_F(MacroQueries, NationalBondFillsEveryGapOfTheRange) {
  // Builds a row that is null except for the date, the Chinese 10-year yield at index 3 and the
  // Chinese GDP growth at index 6. The positions follow the table's column order, so a change
  // there needs a change here.
  auto bond = [](Date d, Value y10, Value gdp) {
    std::vector<Value> row(NationalBond::table().columns.size(), N);
    row[0] = d;
    row[3] = y10;
    row[6] = gdp;
    return row;
  };
  // The yield has values on the first and third dates, and GDP only on the second. The last row
  // holds nothing but its date, so it can be filled only from earlier ones.
  repo.save_table<NationalBond>(
      Frame::from_rows(NationalBond::table().column_names(),
                       {bond(day(2024, 1, 2), 2.5, N), bond(day(2024, 1, 3), N, 5.2),
                        bond(day(2024, 1, 4), 2.4, N), bond(day(2024, 1, 5), N, N)}));
  // Finds a column by its name in the first row and collects the values below it. The search has
  // no end check, so the name must be among the columns.
  auto column = [](const Json& answer, const std::string& name) {
    Json out = Json::array();
    const Json& data = answer["data"];
    size_t c = 0;
    while (data[0][c] != name) ++c;
    for (size_t r = 1; r < data.size(); ++r) out.push_back(data[r][c]);
    return out;
  };
  Json all = call("get_national_bond", {"20240101", ""});
  ASSERT_EQ(all["status"], "ok") << all;
  EXPECT_EQ(all["data"][0].size(), 13u);
  EXPECT_EQ(all["data"][0][12], "美国GDP年增率");
  EXPECT_EQ(column(all, "日期"), Json({"20240102", "20240103", "20240104", "20240105"}));
  // The gap on 2024-01-03 takes the next later value, 2.4 and not the earlier 2.5. The last date
  // has nothing after it and takes 2.4 from the day before.
  EXPECT_EQ(column(all, "中国国债收益率10年"), Json({2.5, 2.4, 2.4, 2.4}));
  EXPECT_EQ(column(all, "中国GDP年增率"), Json({5.2, 5.2, 5.2, 5.2}));
  // A column without any value in the range becomes 0.0 throughout.
  EXPECT_EQ(column(all, "美国国债收益率30年"), Json({0.0, 0.0, 0.0, 0.0}));
  for (const auto& row : all["data"]) {
    for (const auto& cell : row) EXPECT_FALSE(cell.is_null()) << row;
  }

  // With a single day in range, the yield cannot borrow the 2.4 of the next day and becomes 0.0.
  // GDP has its own value on that day.
  Json part = call("get_national_bond", {"20240103", "20240103"});
  EXPECT_EQ(column(part, "中国国债收益率10年"), Json({0.0}));
  EXPECT_EQ(column(part, "中国GDP年增率"), Json({5.2}));
  Json late = call("get_national_bond", {"20250101", nullptr});
  EXPECT_EQ(late["data"].size(), 1u) << "only the column names";
  EXPECT_EQ(call("get_national_bond", {"2024-01-01", ""}),
            failed("获取数据失败：日期格式错误: '2024-01-01'，应为 YYYYMMDD 格式的有效日期"));
}

TEST_F(MacroQueries, ExchangeRateOfOnePair) {
  repo.save_table<RealtimeExchangeRate>(Frame::from_rows(
      RealtimeExchangeRate::table().column_names(),
      {{int64_t{1}, "USDCNH"s, "美元兑离岸人民币"s, 7.1, 0.01, 0.14, 7.09, 7.12, 7.08, 7.09}}));
  EXPECT_EQ(call("get_realtime_exchange_rate", {"USDCNH"}), ok({{"序号", 1},
                                                                {"代码", "USDCNH"},
                                                                {"名称", "美元兑离岸人民币"},
                                                                {"最新价", 7.1},
                                                                {"涨跌额", 0.01},
                                                                {"涨跌幅", 0.14},
                                                                {"今开", 7.09},
                                                                {"最高", 7.12},
                                                                {"最低", 7.08},
                                                                {"昨收", 7.09}}));
  // An unknown code is a plain not-found answer, while a null code is refused as an argument error
  // with the longer text.
  EXPECT_EQ(call("get_realtime_exchange_rate", {"EURCNH"}), failed("汇率数据不存在"));
  EXPECT_EQ(call("get_realtime_exchange_rate", {nullptr}),
            failed("获取汇率数据失败：参数 code 必须为文本"));
}

// The page offers the stored pairs by their own codes, whatever the source calls them.
TEST_F(MacroQueries, ExchangeRateListNamesTheStoredPairsByCode) {
  // Without stored pairs the list is an empty array with status "ok", not a failure.
  EXPECT_EQ(call("get_realtime_exchange_rate_list"), ok(Json::array()));
  repo.save_table<RealtimeExchangeRate>(Frame::from_rows(
      RealtimeExchangeRate::table().column_names(),
      {{int64_t{1}, "USDCNYC"s, "美元人民币中间价"s, 7.1, 0.0, 0.0, 7.1, 7.1, 7.1, 7.1},
       {int64_t{2}, "CNYHKDC"s, "人民币港币中间价"s, 1.09, 0.0, 0.0, 1.09, 1.09, 1.09, 1.09},
       {int64_t{3}, "USDCNH"s, "美元兑离岸人民币"s, 7.11, 0.0, 0.0, 7.1, 7.1, 7.1, 7.1}}));
  // The pairs are sorted by code, not by the 序号 they were saved with, and only code and name are
  // passed on.
  EXPECT_EQ(call("get_realtime_exchange_rate_list"),
            ok(Json::array({{{"代码", "CNYHKDC"}, {"名称", "人民币港币中间价"}},
                            {{"代码", "USDCNH"}, {"名称", "美元兑离岸人民币"}},
                            {{"代码", "USDCNYC"}, {"名称", "美元人民币中间价"}}})));
  // A code taken from the list works unchanged as the argument of the single quote.
  EXPECT_EQ(call("get_realtime_exchange_rate", {"USDCNYC"})["data"]["名称"], "美元人民币中间价");
}

}  // namespace
}  // namespace tavrix
