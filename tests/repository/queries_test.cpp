// The repository's reads for the bridge and the update steps, where they decide more than the
// bridge tests show: the ETF-name rule, which constituents are the latest, the candidates'
// order, and the checks made before any query.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/error.h"
#include "repository/repository.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const Value N = Null{};

Date d(int y, int m, int day) {
  return Date::from_ymd(y, m, day);
}

// Gives each test an empty database with its tables made. dir stands before repo because members
// are built in that order and repo's path comes from it; it is also destroyed after repo.
class QueriesTest : public ::testing::Test {
 protected:
  QueriesTest() : repo(dir / "data.db") {
    repo.connect();
    repo.create_tables();
  }

  // Values must follow the order of the columns in M's table.
  template <class M>
  void save(std::vector<std::vector<Value>> rows) {
    repo.save_table<M>(Frame::from_rows(M::table().column_names(), std::move(rows)));
  }

  test::TempDir dir;
  Repository repo;
};

TEST_F(QueriesTest, AnEtfIsAFundOfTheIndexWhoseWholeNameEndsInTheEtfTitle) {
  const std::string etf = "交易型开放式指数证券投资基金";
  // The rule looks at the end of the name: the bare title counts, while a trailing space or 联接基金
  // after it rules the fund out. 510500 has a fitting name and fails on its index.
  struct Case {
    std::string code, name, index;
    bool counts;
  } cases[] = {
      {"510300", "华泰柏瑞沪深300" + etf, "000300", true},
      {"159919", "嘉实沪深300" + etf, "000300", true},
      {"510001", etf, "000300", true},
      {"000051", "华夏沪深300" + etf + "联接基金", "000300", false},
      {"510002", "沪深300" + etf + " ", "000300", false},
      {"510003", "沪深300交易型开放式指数基金", "000300", false},
      {"160706", "嘉实沪深300指数增强A", "000300", false},
      {"510500", "南方中证500" + etf, "000905", false},  // another index
  };
  std::vector<std::vector<Value>> rows;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    rows.push_back({c.code, c.name, "简称"s, "cn"s, "a"s, "sh"s, c.index});
    if (c.counts) expected.push_back(c.code);
  }
  save<TrackingFund>(rows);

  std::vector<std::string> found;
  for (const auto& fund : repo.index_etfs("000300")) found.push_back(*fund.stock_code);
  // Compared before the sort below, so the two methods must agree on an order, but the test
  // doesn't fix which.
  EXPECT_EQ(repo.index_etf_codes("000300"), found) << "the same funds in the same order";
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  EXPECT_THAT(repo.index_etf_codes("399006"), IsEmpty());
}

TEST_F(QueriesTest, LatestConstituentsAreTakenPerIndexWithTheirIndustries) {
  // 600519 has two dates, so its weight must be the 5.0 of February and not the 6.0 of January.
  // Codes are saved out of order to show that the result is sorted by code.
  save<IndexConstituent>({
      {d(2024, 1, 2), "000300"s, "沪深300"s, "600519"s, "贵州茅台"s, 6.0},
      {d(2024, 2, 1), "000300"s, "沪深300"s, "600519"s, "贵州茅台"s, 5.0},
      {d(2024, 2, 1), "000300"s, "沪深300"s, "601318"s, "中国平安"s, N},
      {d(2024, 2, 1), "000300"s, "沪深300"s, "000001"s, "平安银行"s, 7.0},
      // 000905's latest date is older than 000300's: it still counts.
      {d(2023, 12, 1), "000905"s, "中证500"s, "002027"s, "分众传媒"s, 0.8},
      {d(2023, 11, 1), "000905"s, "中证500"s, "002028"s, "思源电气"s, 0.9},
      {d(2024, 3, 1), "399006"s, "创业板指"s, "300750"s, "宁德时代"s, 9.0},  // not asked
  });
  // Just one constituent has industries; the others must still come back, with empty ones.
  save<IndustryConstituent>(
      {{"600519.SH"s, "600519"s, "贵州茅台"s, "食品饮料"s, "白酒Ⅱ"s, "白酒Ⅲ"s, "2021-07-30"s}});

  auto latest = repo.latest_constituents({"000300", "000905", "931000"});
  auto summary = [&](const std::string& index) {
    std::vector<std::string> out;
    for (const auto& c : latest[index]) {
      out.push_back(c.code + " " + c.name + " " + (c.weight ? std::to_string(*c.weight) : "null") +
                    " " + c.sw1.value_or("-") + "/" + c.sw2.value_or("-") + "/" +
                    c.sw3.value_or("-"));
    }
    return out;
  };
  EXPECT_EQ(latest.size(), 2u) << "an index without constituents has no entry";
  EXPECT_THAT(summary("000300"), ElementsAre("000001 平安银行 7.000000 -/-/-",
                                             "600519 贵州茅台 5.000000 食品饮料/白酒Ⅱ/白酒Ⅲ",
                                             "601318 中国平安 null -/-/-"));
  // 002028 is gone: it was listed in November but not on the index's latest date, December 1.
  EXPECT_THAT(summary("000905"), ElementsAre("002027 分众传媒 0.800000 -/-/-"));
  EXPECT_THAT(repo.latest_constituents({}), IsEmpty());
}

TEST_F(QueriesTest, CandidatesAreWatchedIndexesThenHoldingIndexesEachOnceAsListed) {
  save<IndexList>({{"000300"s, "沪深300"s, "中证指数有限公司"s},
                   {"399001"s, "深证成指"s, "深圳证券信息有限公司"s},
                   {"000905"s, "中证500"s, "中证指数有限公司"s},
                   {"600000"s, "浦发银行"s, N}});
  auto watch = [&](const std::string& code, const std::string& asset_class) {
    WatchList w;
    w.code = code;
    // Differs from the name in index_list, so the names expected below show which table they come
    // from.
    w.name = code;
    w.asset_class = asset_class;
    repo.save_entity(w);
  };
  auto hold = [&](std::optional<std::string> index_code) {
    HoldingList h;
    h.name = "持仓";
    h.asset_class = "场内交易基金";
    h.index_code = std::move(index_code);
    repo.save_entity(h);
  };
  // index_list is filled by now, yet being listed there alone makes no candidate.
  EXPECT_THAT(repo.candidate_indexes(), IsEmpty());
  watch("399001", "指数");
  watch("600000", "股票");  // a stock is no candidate, even when index_list has its code
  watch("H99999", "指数");  // not in index_list: left out
  hold("000905");
  hold(std::nullopt);
  hold("");
  hold("399001");  // watched already
  hold("000905");

  std::vector<std::string> codes;
  for (const auto& index : repo.candidate_indexes()) {
    codes.push_back(*index.code + " " + *index.name + " " + index.company.value_or("-"));
  }
  // 399001 comes first because watched indexes go before held ones, whatever their codes, and
  // 000905 comes once though held twice. 000300 is listed but neither watched nor held.
  EXPECT_THAT(codes, ElementsAre("399001 深证成指 深圳证券信息有限公司",
                                 "000905 中证500 中证指数有限公司"));
}

TEST_F(QueriesTest, ForeignColumnNamesAndRepeatedCodesFailBeforeAnyQuery) {
  // An unconnected repository fails at its first query, with DatabaseError.
  Repository unconnected(dir / "other.db");
  DateRange range{d(2024, 1, 1), std::nullopt};
  struct Case {
    std::function<void()> read;
    std::string message;
  } cases[] = {
      {[&] {
         // Names are compared as they stand, so quoting a known column or joining two in one
         // string makes it foreign.
         unconnected.index_trade("000300", range, {"收盘价", "\"日期\""});
       },
       "不支持的列名: \"日期\""},
      {[&] { unconnected.index_trade("000300", range, {"收盘价, 日期"}); },
       "不支持的列名: 收盘价, 日期"},
      {[&] { unconnected.indexes_trade({"000300"}, "日期", range); }, "不支持的列名: 日期"},
      {[&] { unconnected.indexes_trade({"000300"}, "*", range); }, "不支持的列名: *"},
      {[&] {
         // A repeat is found even when another code stands between.
         unconnected.indexes_trade({"000300", "000905", "000300"}, "收盘价", range);
       },
       "指数代码重复: 000300"},
      {[&] {
         unconnected.indexes_etf_shares({"000300", "000300"}, range);
       },
       "指数代码重复: 000300"},
  };
  // A query on the unconnected repository would throw DatabaseError, which the catch below lets
  // through, so a ValueError shows that the check came first.
  for (const auto& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const ValueError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The same repository with valid arguments gets as far as the query, which shows that the
  // failures above were due to the arguments.
  EXPECT_THROW(unconnected.index_trade("000300", range), DatabaseError) << "this one queries";
}

}  // namespace
}  // namespace tavrix
