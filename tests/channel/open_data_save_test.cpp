/*
 * Runs the frames of an OpenDataChannel through a real database: fetch from the fake sources,
 * compare the column order with the table definition, save, then count and read rows back. The
 * environment and the repository share one manual clock. The tables must exist before the first
 * save, and the rows are counted only after the last one, because two of the tables receive more
 * than one frame.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "channel/open_data/open_data_channel.h"
#include "repository/repository.h"
#include "support/manual_clock.h"
#include "support/public_sources.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

// Every frame the adapter delivers for a table has that table's columns in its order and is
// stored by the repository as it is, in a real database file.
TEST(OpenDataSave, EveryFrameIsSavedIntoItsTable) {
  using namespace std::chrono;
  test::ManualClock clock(SystemTime(sys_days(2025y / January / 15)));
  test::TestEnvironment env(clock);
  test::PublicSources sources(env);
  test::TempDir dir;
  Repository repo(dir / "data.db", clock);
  repo.connect();
  repo.create_tables();
  OpenDataChannel channel(env);

  struct Case {
    // Held by reference, so table() has to hand out a definition that outlives the list of cases.
    const TableDef& table;
    Frame frame;
    size_t stored;  // rows kept: a repeated key is skipped
  };
  std::vector<Case> cases;
  cases.push_back({IndustryConstituent::table(), channel.get_sw_industry_constituent(), 7});
  cases.push_back({RealtimeExchangeRate::table(), channel.get_realtime_exchange_rate(), 5});
  cases.push_back({NationalBond::table(), channel.get_national_bond("20241227"), 3});
  cases.push_back({IndexList::table(), channel.get_index_list(), 10});
  cases.push_back({IndexConstituent::table(),
                   channel.get_index_constituent("000300", "沪深300", "中证指数有限公司"), 60});
  cases.push_back({IndexConstituent::table(),
                   channel.get_index_constituent("399001", "深证成指", "国证指数有限公司"), 3});
  cases.push_back(
      {IndexTrade::table(),
       channel.get_index_trade("000300", "", "中证指数有限公司", "20241227", "20241231"), 3});
  cases.push_back(
      {IndexTrade::table(),
       channel.get_index_trade("H11025", "", "中证指数有限公司", "20201113", "20201115"), 2});
  cases.push_back(
      {IndexTrade::table(),
       channel.get_index_trade("399001", "深证成指", "国证指数有限公司", "20241227", "20241231"),
       3});

  // Sums per table, since several cases share one: index_constituent expects 60 + 3 = 63 rows and
  // index_trade 3 + 2 + 3 = 8.
  std::map<std::string, size_t> expected;
  for (const auto& c : cases) {
    EXPECT_EQ(c.frame.columns(), c.table.column_names()) << c.table.name;
    repo.save_table(c.table, c.frame);
    expected[c.table.name] += c.stored;
  }
  for (const auto& [name, rows] : expected) {
    Frame count = repo.read_sql_query("SELECT count(*) FROM " + name);
    EXPECT_EQ(std::get<int64_t>(count.at(0, 0)), static_cast<int64_t>(rows)) << name;
  }

  // Values arrive typed: dates as DATE, nulls as NULL, codes with their zeros.
  Frame trade = repo.read_sql_query(
      "SELECT 日期, 收盘价, 成交量 FROM index_trade WHERE 指数代码 = 'H11025' ORDER BY 日期");
  // Row 1 is the later of the two days. Its volume must come back as Null, not as 0.
  EXPECT_EQ(trade.row(1), (std::vector<Value>{Date::from_ymd(2020, 11, 15), 1578.28, Null{}}));
  Frame weight = repo.read_sql_query(
      "SELECT 权重 FROM index_constituent WHERE 指数代码 = '399001' AND 成分股代码 = '002594'");
  EXPECT_EQ(weight.at(0, 0), Value(Null{}));
  Frame fx =
      repo.read_sql_query("SELECT 序号, 代码 FROM realtime_exchange_rate ORDER BY 序号 LIMIT 1");
  // The number has to come back as an integer: a Value also compares by the type it holds, so 1.0
  // would not equal it.
  EXPECT_EQ(fx.row(0), (std::vector<Value>{int64_t{1}, std::string("EURUSD")}));
}

}  // namespace
}  // namespace tavrix
