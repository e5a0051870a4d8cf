// The watch list, the holdings and the look-through statistics through the bridge.
#include <gtest/gtest.h>

#include "api/bridge_fixture.h"

namespace tavrix {
namespace {

using namespace std::string_literals;
using test::day;
using test::failed;
using test::ok;

const Value N = Null{};

using Lists = test::BridgeTest;

// The look-through's stores: the Shenwan industries of two stocks, and six holdings — two on
// 000300, one on 000905 without 市值, one on an index without stored constituents, two on no
// index (cash, and gold with an empty index code).
struct LookThroughs : test::BridgeTest {
  // Only these two stocks have industries. The other stocks and the holdings without an index
  // appear as 未知 in the statistics.
  void store_industries() {
    repo.save_table<IndustryConstituent>(Frame::from_rows(
        IndustryConstituent::table().column_names(),
        {{"600519.SH"s, "600519"s, "贵州茅台"s, "食品饮料"s, "白酒Ⅱ"s, "白酒Ⅲ"s, "2021-07-30"s},
         {"002027.SZ"s, "002027"s, "分众传媒"s, "传媒"s, "广告营销"s, "营销代理"s,
          "2021-07-30"s}}));
  }
  // ASSERT_EQ returns from the function it stands in, which must be void. A failure here therefore
  // ends this helper, not the calling test.
  void add(const Json& args) { ASSERT_EQ(call("add_holding_item", args)["status"], "ok") << args; }
  // The arguments are code, name, category, index code, index name, market and 市值. The order of
  // the calls matters, because the tests expect results in this order and pick holdings by
  // position.
  void add_holdings() {
    add({"510300", "沪深300ETF", "场内交易基金", "000300", "沪深300", nullptr, 200.0});
    add({"cash", "现金", "现金", nullptr, nullptr, nullptr, nullptr});
    add({"159999", "没抓过的指数", "场内交易基金", "931000", nullptr, nullptr, 50.0});
    add({"510500", "中证500ETF", "场内交易基金", "000905", nullptr, nullptr, nullptr});
    add({nullptr, "黄金", "大宗商品", "", nullptr, nullptr, 30.0});
    add({"000051", "沪深300联接", "场外交易基金", "000300", nullptr, nullptr, 100.0});
  }
};

// The steps share one watch list and run in sequence: each expects what the earlier ones left
// behind.
TEST_F(Lists, WatchListAddUpdateDelete) {
  // An empty list is answered as a failure with its own text, not as "ok" with an empty array.
  EXPECT_EQ(call("get_watch_list"), failed("关注列表为空"));
  Json item = {{"代码", "000300"},
               {"名称", "沪深300"},
               {"资产类型", "指数"},
               {"分组", {"宽基"}},
               {"估值指标", {"PE", "PB"}}};
  // The order of the cases matters. The refused second add tries another name and type, and the
  // update after it, which gives only the code, answers the unchanged item. Arguments left out and
  // nulls both keep the stored values.
  struct Case {
    const char* name;
    Json args;
    Json answer;
  } cases[] = {
      {"add_watch_item",
       {"000300", "沪深300", "指数", {"宽基"}, {"PE", "PB"}},
       ok(item, "添加成功")},
      {"add_watch_item", {"000300", "别的", "股票"}, failed("代码 000300 已在关注列表中")},
      {"update_watch_item", {"000300"}, ok(item, "更新成功")},
      {"update_watch_item", {"000300", nullptr, nullptr, nullptr, nullptr}, ok(item, "更新成功")},
      {"get_watch_list", Json::array(), ok(Json::array({item}))},
      {"update_watch_item", {"600519"}, failed("代码 600519 不在关注列表中")},
      {"delete_watch_item", {"600519"}, failed("代码 600519 不在关注列表中")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << c.args;

  // An empty list replaces; a null leaves the value.
  Json changed = item;
  changed["名称"] = "沪深300指数";
  changed["分组"] = Json::array();
  // The name and the groups change. The type is given as null and the valuation metrics are not
  // given, so both stay as they were.
  EXPECT_EQ(call("update_watch_item", {"000300", "沪深300指数", nullptr, Json::array()}),
            ok(changed, "更新成功"));

  // The asset type is left out, and the database's NOT NULL rule refuses the row. Only the prefix
  // and these words are compared, since the rest of the text is the database's own.
  Json refused = call("add_watch_item", {"600519", "贵州茅台"});
  EXPECT_EQ(refused["status"], "error");
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(refused["text"].get<std::string>().rfind("添加失败: ", 0), 0u) << refused;
  EXPECT_NE(refused["text"].get<std::string>().find("NOT NULL"), std::string::npos) << refused;

  // Deleting twice gives success and then a failure, unlike holdings, where deleting an unknown ID
  // succeeds.
  EXPECT_EQ(call("delete_watch_item", {"000300"}), ok(nullptr, "删除成功"));
  EXPECT_EQ(call("delete_watch_item", {"000300"}), failed("代码 000300 不在关注列表中"));
  EXPECT_EQ(call("get_watch_list"), failed("关注列表为空"));
  // The log covers the whole test: the duplicate code is an expected answer and leaves no entry,
  // while the constraint error does.
  std::string text = log();
  EXPECT_EQ(text.find("已在关注列表中"), std::string::npos) << "fixed answers are not logged";
  EXPECT_NE(text.find("ERROR - 添加失败: "), std::string::npos);
}

TEST_F(Lists, HoldingsGetDefaultsAndKeepWhatIsNotGiven) {
  EXPECT_EQ(call("get_holding_list"), failed("持仓列表为空"));
  // What a new holding looks like with only code, name and category given: the amounts start at
  // zero, and the index, market and label stay null.
  Json added = {{"ID", 1},
                {"名称", "沪深300ETF"},
                {"代码", "510300"},
                {"资产类别", "场内交易基金"},
                {"指数代码", nullptr},
                {"指数名称", nullptr},
                {"市场", nullptr},
                {"市值", 0.0},
                {"盈亏", 0.0},
                {"份额", 0},
                {"标签", nullptr}};
  EXPECT_EQ(call("add_holding_item", {"510300", "沪深300ETF", "场内交易基金"}),
            ok(added, "添加成功"));

  // The label is set to an empty string, which is a value of its own and replaces the null. Only a
  // null argument means "leave as it is".
  Json updated = added;
  updated["指数代码"] = "000300";
  updated["市值"] = 1200.5;
  updated["份额"] = 300;
  updated["标签"] = "";
  // The ID is given as text here and as a number in the next call. Both reach the same row.
  EXPECT_EQ(call("update_holding_item", {"1", nullptr, nullptr, nullptr, "000300", nullptr, nullptr,
                                         1200.5, nullptr, 300, ""}),
            ok(updated, "更新成功"));
  // With nothing but nulls beside the ID, the update succeeds and answers the holding unchanged.
  EXPECT_EQ(call("update_holding_item", {1, nullptr, nullptr, nullptr}), ok(updated, "更新成功"));
  EXPECT_EQ(call("get_holding_list"), ok(Json::array({updated})));

  // An unknown ID fails on update but succeeds on delete, and so does a null one. A fractional ID
  // is refused instead of being cut to 1, which would have hit the existing holding.
  struct Case {
    const char* name;
    Json args;
    Json answer;
  } cases[] = {
      {"update_holding_item", {99, "x", "y", "z"}, failed("ID为99的资产不存在")},
      {"update_holding_item", {"99", "x", "y", "z"}, failed("ID为99的资产不存在")},
      {"update_holding_item", {nullptr, "x", "y", "z"}, failed("ID为null的资产不存在")},
      {"update_holding_item", {1.5, "x", "y", "z"}, failed("更新失败: 参数 id 必须为整数")},
      {"update_holding_item",
       {1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "多"},
       failed("更新失败: 参数 market_value 必须为数字")},
      {"delete_holding_item", {99}, ok(nullptr, "删除成功")},
      {"delete_holding_item", {nullptr}, ok(nullptr, "删除成功")},
      {"add_holding_item", {"600519", nullptr, "股票"}, Json()},  // constraint error, below
  };
  for (const auto& c : cases) {
    Json answer = call(c.name, c.args);
    // A null answer in the table marks the case whose text comes partly from the database. There
    // only the status and the prefix are checked.
    if (c.answer.is_null()) {
      EXPECT_EQ(answer["text"].get<std::string>().rfind("添加失败: ", 0), 0u) << answer;
      EXPECT_EQ(answer["status"], "error");
    } else {
      EXPECT_EQ(answer, c.answer) << c.name << c.args;
    }
  }
  // The text is handled as one value to be turned into a number, which fails. It does not become
  // part of the condition, so no row is deleted.
  Json bad = call("delete_holding_item", {"1 OR 1=1"});
  EXPECT_EQ(bad["status"], "error");
  EXPECT_NE(bad["text"].get<std::string>().find("删除失败: Conversion Error"), std::string::npos)
      << bad;
  // None of the refused updates, the deletes of absent IDs or the refused add has changed the one
  // holding.
  EXPECT_EQ(call("get_holding_list"), ok(Json::array({updated})));

  EXPECT_EQ(call("delete_holding_item", {"1"}), ok(nullptr, "删除成功"));
  EXPECT_EQ(call("get_holding_list"), failed("持仓列表为空"));
  // Asks only for a number above 1, not for a particular one, though the table was empty again
  // before this add.
  EXPECT_GT(call("add_holding_item", {"510300", "沪深300ETF", "场内交易基金"})["data"]["ID"], 1)
      << "IDs are not reused";
}

// Each holding with stored constituents is replaced by them, and its 市值 is multiplied by the
// weight in percent. The results stay apart per holding, so 贵州茅台 appears twice.
TEST_F(LookThroughs, SplitHoldingsIntoTheLatestConstituents) {
  EXPECT_EQ(call("get_holding_industry_statistics"), failed("未找到持仓列表数据"));
  // Only the newest date of each index counts. With the older weight of 6.0 the first holding
  // would give 12 for 贵州茅台 instead of 200 × 5 / 100 = 10.
  repo.save_table<IndexConstituent>(
      Frame::from_rows(IndexConstituent::table().column_names(),
                       {// An older date of 000300: not counted.
                        {day(2024, 1, 2), "000300"s, "沪深300"s, "600519"s, "贵州茅台"s, 6.0},
                        {day(2024, 1, 2), "000300"s, "沪深300"s, "601318"s, "中国平安"s, 3.0},
                        {day(2024, 2, 1), "000300"s, "沪深300"s, "600519"s, "贵州茅台"s, 5.0},
                        {day(2024, 2, 1), "000300"s, "沪深300"s, "688981"s, "中芯国际"s, N},
                        {day(2024, 2, 1), "000905"s, "中证500"s, "002027"s, "分众传媒"s, 0.8}}));
  store_industries();
  add_holdings();

  // The code is a Json and not a string because the gold holding has none and must compare as
  // null.
  auto item = [](Json code, const char* name, const char* sw1, const char* sw2, const char* sw3,
                 double value) {
    return Json{{"code", code}, {"name", name}, {"sw1", sw1},
                {"sw2", sw2},   {"sw3", sw3},   {"market_value", value}};
  };
  // Results follow the order of the holdings. 000051 adds 100 × 5 / 100 = 5, and a null weight or
  // 市值 gives 0. The holding on 931000 yields no entry, as that index has no constituents, while
  // cash and gold stand for themselves.
  EXPECT_EQ(call("get_holding_industry_statistics"),
            ok(Json::array({item("600519", "贵州茅台", "食品饮料", "白酒Ⅱ", "白酒Ⅲ", 10.0),
                            item("688981", "中芯国际", "未知", "未知", "未知", 0.0),
                            item("cash", "现金", "未知", "未知", "未知", 0.0),
                            item("002027", "分众传媒", "传媒", "广告营销", "营销代理", 0.0),
                            item(nullptr, "黄金", "未知", "未知", "未知", 30.0),
                            item("600519", "贵州茅台", "食品饮料", "白酒Ⅱ", "白酒Ⅲ", 5.0),
                            item("688981", "中芯国际", "未知", "未知", "未知", 0.0)})));
}

// The look-through as the view shows it: the parts of the portfolio, each level's industries and
// the largest stocks, summed over the holdings that follow the same index and over the stocks
// held through several holdings.
TEST_F(LookThroughs, SumPartsIndustriesAndStocksOfTheWholePortfolio) {
  EXPECT_EQ(call("get_holding_look_through"), failed("未找到持仓列表数据"));
  repo.save_table<IndexConstituent>(
      Frame::from_rows(IndexConstituent::table().column_names(),
                       {// An older date of 000300: not counted.
                        {day(2024, 1, 2), "000300"s, "沪深300"s, "600519"s, "贵州茅台"s, 6.0},
                        {day(2024, 1, 2), "000300"s, "沪深300"s, "000001"s, "平安银行"s, 4.0},
                        {day(2024, 2, 1), "000300"s, "沪深300"s, "600519"s, "贵州茅台"s, 5.0},
                        {day(2024, 2, 1), "000300"s, "沪深300"s, "688981"s, "中芯国际"s, N},
                        {day(2024, 2, 1), "000300"s, "沪深300"s, "601318"s, "中国平安"s, 3.0},
                        {day(2024, 2, 1), "000905"s, "中证500"s, "002027"s, "分众传媒"s, 0.8}}));
  store_industries();
  // 400 in all: 300 looked through (200 + 100 on 000300, a null 市值 on 000905), 30 following
  // no index, 70 on an index without stored constituents.
  add_holdings();
  // A second holding on the same index without constituents: both appear under "unlooked" with 50
  // + 20 = 70, but the index is named once.
  add({"159998", "同一个没抓过的指数", "场内交易基金", "931000", nullptr, nullptr, 20.0});
  // The holdings are read back through the bridge, so the expected parts contain them whole, with
  // their IDs and defaults.
  Json list = call("get_holding_list")["data"];

  // Shares are fractions of the whole portfolio of 400, not of the 300 that is looked through.
  auto share = [](double value) { return value / 400; };
  auto industry = [&](const char* name, double value) {
    return Json{{"industry", name}, {"value", value}, {"share", share(value)}};
  };
  auto stock = [&](const char* code, const char* name, const char* sw1, double value) {
    return Json{
        {"code", code}, {"name", name}, {"sw1", sw1}, {"value", value}, {"share", share(value)}};
  };
  // 贵州茅台 10 + 5, 中国平安 (no industry stored) 6 + 3; a null weight or 市值 puts in 0.
  Json expected = {
      {"whole", 400.0},
      {"direct", {{"holdings", {list[1], list[4]}}, {"value", 30.0}, {"share", share(30)}}},
      {"unlooked",
       {{"holdings", {list[2], list[6]}},
        {"value", 70.0},
        {"share", share(70)},
        {"indexes", {"931000"}}}},
      {"uncovered", 276.0},
      {"industries",
       {{industry("食品饮料", 15), industry("未知", 9), industry("传媒", 0)},
        {industry("白酒Ⅱ", 15), industry("未知", 9), industry("广告营销", 0)},
        {industry("白酒Ⅲ", 15), industry("未知", 9), industry("营销代理", 0)}}},
      {"stocks",
       {stock("600519", "贵州茅台", "食品饮料", 15), stock("601318", "中国平安", "未知", 9),
        stock("688981", "中芯国际", "未知", 0), stock("002027", "分众传媒", "传媒", 0)}}};
  // The stored constituents explain 15 + 9 of the 300 looked through, which leaves 276 as
  // "uncovered". At each level 未知 gathers 中国平安 with 9 and 中芯国际 with 0, and entries come largest
  // first.
  EXPECT_EQ(call("get_holding_look_through"), ok(expected));

  // The stocks are the largest only, however many the holdings have.
  Frame top = repo.holding_look_through(2).stocks;
  // Calls the repository directly to pass a limit of 2, which cuts the list after the two largest
  // values, 15 and 9.
  EXPECT_EQ(top.column("代码"), (Column{"600519"s, "601318"s}));
  // Three levels with three industries each make nine rows, so the limit applies to the stocks
  // alone.
  EXPECT_EQ(repo.holding_look_through(2).industries.row_count(), 9u) << "every industry stays";
}

}  // namespace
}  // namespace tavrix
