// The national-bond rule: lines, events and their texts, the 30-day window, missing values,
// and the bridge operation that answers the lines.
#include <gmock/gmock.h>

#include "api/api.h"
#include "base/error.h"
#include "config/log.h"
#include "controller/controller.h"
#include "repository/repository.h"
#include "strategy/strategy_evaluator.h"
#include "support/manual_clock.h"
#include "support/scripted_channel.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "time/clock.h"

namespace tavrix {
namespace {

using test::TempDir;

// Gives each test its own database in its own directory, with the tables created and empty. Member
// order matters: repo is built from both dir and clock, so it must be declared after them, and it
// is then destroyed first.
class StrategyTest : public ::testing::Test {
 protected:
  StrategyTest() : repo(dir / "data.db", clock) {
    repo.connect();
    repo.create_tables();
  }
  void rate(Date date, std::optional<double> value) {
    ReverseRepoRate r;
    r.date = date;
    r.term = "7天";
    r.rate = value;
    repo.save_entity(r);
  }
  void bond(Date date, std::optional<double> yield_30y) {
    NationalBond b;
    b.date = date;
    b.china_bond_yield_30y = yield_30y;
    repo.save_entity(b);
  }
  // Flattens the outcome to "category|description", or "none" without an event, so that one string
  // comparison checks both. Both fields are dereferenced, so an event must carry them; a
  // ValueError passes through to the caller.
  std::string evaluated() {
    auto event = evaluate_national_bond_invest_strategy(repo, clock);
    return event ? *event->category + "|" + *event->description : "none";
  }

  // China today is 2025-07-15 (16:30 UTC on the 14th is 00:30 in China).
  test::ManualClock clock{test::utc_time(2025, 7, 14, 16, 30, 0)};
  TempDir dir;
  Repository repo;
};

TEST_F(StrategyTest, LinesAreDrawnInDoublePrecision) {
  auto lines = apply_national_bond_invest_strategy(1.4);
  EXPECT_EQ(lines.reverse_repo_rate, 1.4);
  EXPECT_EQ(lines.safe_level, 1.9);
  // In doubles 1.4 + 0.4 is 1.7999999999999998, so the line is compared with the same sum and not
  // with the literal 1.8.
  EXPECT_EQ(lines.risk_level, 1.4 + 0.4);
  EXPECT_NE(lines.risk_level, 1.8);
}

TEST_F(StrategyTest, YieldAgainstTheLinesGivesAtMostOneEvent) {
  // A rate of 1.5 draws the lines at 2.0 and 1.9. Yields of exactly 2.0 and 1.9 give no event, so
  // both comparisons must stay strict.
  struct Case {
    double rate, yield;
    std::string event;
  } cases[] = {
      {1.5, 2.25, "机会事件|当前30年期国债收益率 2.25% 高于安全线 2.0，建议投资。"},
      {1.5, 1.75, "风险事件|当前30年期国债收益率 1.75% 低于风险线 1.9，建议谨慎投资或处理资产。"},
      {1.5, 2.0, "none"},
      {1.5, 1.9, "none"},
      {1.4, 1.75,
       "风险事件|当前30年期国债收益率 1.75% 低于风险线 "
       "1.7999999999999998，建议谨慎投资或处理资产。"},
  };
  for (const auto& c : cases) {
    repo.delete_where<ReverseRepoRate>();
    repo.delete_where<NationalBond>();
    // Taken by mistake, 9.9 as the rate would lift the risk line to 10.3 and turn each case into a
    // risk event; 9.9 as the yield would make each an opportunity.
    rate(Date::from_ymd(2025, 7, 1), 9.9);  // older rates do not count
    rate(Date::from_ymd(2025, 7, 10), c.rate);
    bond(Date::from_ymd(2025, 7, 11), 9.9);  // nor older yields
    bond(Date::from_ymd(2025, 7, 14), c.yield);
    EXPECT_EQ(evaluated(), c.event) << c.rate << " " << c.yield;
  }
}

TEST_F(StrategyTest, TheNewestYieldMustLieWithinThirtyDays) {
  EXPECT_EQ(evaluated(), "none");  // no rate: the bonds are not even looked at
  rate(Date::from_ymd(2025, 7, 10), 1.5);
  // The window is counted from the date in China, 15 July. Counted from the UTC date, still 14
  // July, this row would be 30 days old and accepted.
  bond(Date::from_ymd(2025, 6, 14), 2.25);  // 31 days before China today
  try {
    evaluated();
    ADD_FAILURE() << "no failure";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "无法找到最新的国债数据");
  }
  bond(Date::from_ymd(2025, 6, 15), 2.25);  // 30 days before
  EXPECT_EQ(evaluated(), "机会事件|当前30年期国债收益率 2.25% 高于安全线 2.0，建议投资。");
}

TEST_F(StrategyTest, AMissingValueIsNeverTakenAsZero) {
  rate(Date::from_ymd(2025, 7, 10), 1.5);
  bond(Date::from_ymd(2025, 7, 10), 2.25);
  // The newest row decides even when its yield is missing: no fallback to the 2.25 of 10 July, and
  // no zero, which would lie below the 1.9 line and report a false risk.
  bond(Date::from_ymd(2025, 7, 14), std::nullopt);
  EXPECT_THROW(evaluated(), ValueError);
  rate(Date::from_ymd(2025, 7, 11), std::nullopt);
  EXPECT_THROW(evaluated(), ValueError);
}

TEST_F(StrategyTest, BridgeAnswersTheLinesOfTheNewestRate) {
  test::ScriptedChannel channel;
  test::TestEnvironment env(clock);
  setup_logging(dir / "app.log", false);
  {
    Controller controller(repo, channel, env, dir / "backups");
    Api api(repo, channel, controller, env);
    auto call = [&] { return api.call("get_national_bond_strategy", Json::array()); };
    EXPECT_EQ(call(), R"({"text":"数据未找到","data":null,"status":"error"})");
    rate(Date::from_ymd(2025, 7, 9), 1.4);
    rate(Date::from_ymd(2025, 7, 10), 1.5);
    EXPECT_EQ(call(),
              R"({"text":"","data":{"操作利率":1.5,"日期":"2025-07-10","30年期国债利率安全线":2.0,)"
              R"("30年期国债利率风险线":1.9},"status":"ok"})");
    // A newer row without a value is reported as missing data, with no fallback to the 1.5 of 10
    // July.
    rate(Date::from_ymd(2025, 7, 11), std::nullopt);
    EXPECT_EQ(call(), R"({"text":"利率数据缺失","data":null,"status":"error"})");
  }
  shutdown_logging();
  // Detected outcomes are not logged.
  EXPECT_EQ(test::read_file(dir / "app.log").find("ERROR"), std::string::npos);
}

}  // namespace
}  // namespace tavrix
