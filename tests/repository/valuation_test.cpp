// index_valuation: what a write replaces, and where the latest value of a series stands in its
// history — the percentile rule and its states over a table of histories, and the equity-risk
// premium against the bond yield.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "repository/repository.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

const std::string CODE = "000300";
const std::string CSI = "中证指数";
const std::vector<ValuationWindowSpan> WINDOWS = {{"近5年", 5}, {"近10年", 10}, {"全部", 0}};

// `count` weekdays ending on Friday 2026-12-11, oldest first.
std::vector<Date> weekdays(int count) {
  std::vector<Date> out;
  for (Date d = Date::from_ymd(2026, 12, 11); static_cast<int>(out.size()) < count; d.days--) {
    if ((d.days + 3) % 7 < 5) out.insert(out.begin(), d);
  }
  return out;
}

Frame valuation_rows(
    const std::vector<std::tuple<Date, std::string, std::string, std::string, std::string, double>>&
        rows) {
  Frame f(IndexValuation::table().column_names());
  for (const auto& [date, code, source, metric, basis, value] : rows) {
    f.add_row({date, code, source, metric, basis, value});
  }
  return f;
}

class ValuationQueriesTest : public ::testing::Test {
 protected:
  ValuationQueriesTest() : repo(dir / "data.db") {
    repo.connect();
    repo.create_tables();
  }

  // Closes of the index on the last `count` weekdays.
  void trading(int count) {
    Frame f(IndexTrade::table().column_names());
    for (Date d : weekdays(count)) {
      f.add_row({d, CODE, std::string("沪深300"), Null{}, 3000.0 + d.days % 50, Null{}, Null{},
                 Null{}, Null{}, Null{}});
    }
    repo.save_table<IndexTrade>(f);
  }

  // PE/滚动 from China Securities Index on the last `count` weekdays, day i (from 0, oldest)
  // holding value(i) or nothing.
  void series(int count, const std::function<std::optional<double>(int i, int last)>& value,
              const std::string& metric = "PE") {
    Frame f(IndexValuation::table().column_names());
    auto days = weekdays(count);
    for (int i = 0; i < count; ++i) {
      if (auto v = value(i, count - 1)) {
        f.add_row({days[static_cast<size_t>(i)], CODE, CSI, metric, std::string("滚动"), *v});
      }
    }
    repo.save_index_valuation(f);
  }

  ValuationSummary summary(const std::string& metric = "PE") {
    return repo.valuation_summaries({{CODE, CSI, metric, "滚动"}}, WINDOWS, true).at(0);
  }

  test::TempDir dir;
  Repository repo;
};

// Four years of weekdays; a year has about 261.
constexpr int FOUR_YEARS = 1044;

// (count below + ½ count equal) ÷ N × 100 over the positive values, as a plain loop.
double reference_percentile(int count,
                            const std::function<std::optional<double>(int, int)>& value) {
  double current = *value(count - 1, count - 1), below = 0, equal = 0, n = 0;
  for (int i = 0; i < count; ++i) {
    auto v = value(i, count - 1);
    if (!v || *v <= 0) continue;
    ++n;
    below += *v < current;
    equal += *v == current;
  }
  return (below + 0.5 * equal) / n * 100;
}

TEST_F(ValuationQueriesTest, PercentileRuleAndStatesOverATableOfHistories) {
  using ValueOf = std::function<std::optional<double>(int, int)>;
  struct Case {
    const char* name;
    int trading_days;  // stored closes of the index
    int series_days;
    ValueOf value;
    std::string state_5y, state_all;
    std::string current = "正常";
  };
  ValueOf cycle = [](int i, int last) -> std::optional<double> {
    if (i == last) return 12.0;
    static const double v[] = {10, 12, 12, 14};
    return v[i % 4];
  };
  std::vector<Case> cases = {
      {"ties count half", FOUR_YEARS, FOUR_YEARS, cycle, "正常", "正常"},
      {"two years of a four-year history", FOUR_YEARS, 522, cycle, "历史太短", "历史太短"},
      {"loss today", FOUR_YEARS, FOUR_YEARS,
       [](int i, int last) -> std::optional<double> { return i == last ? -3.0 : 10.0 + i % 7; },
       "亏损", "亏损", "亏损"},
      // Negative days are no values: 10 % of the days missing still leaves 90 %.
      {"losses in the past are left out", FOUR_YEARS, FOUR_YEARS,
       [](int i, int last) -> std::optional<double> {
         if (i == last) return 15.0;
         return i % 10 == 0 ? -5.0 : 10.0 + i % 11;
       },
       "正常", "正常"},
      {"gaps: 70 % of the trading days", FOUR_YEARS, FOUR_YEARS,
       [](int i, int last) -> std::optional<double> {
         if (i != last && i % 10 >= 7) return std::nullopt;
         return 10.0 + i % 5;
       },
       "历史太短", "历史太短"},
      {"gaps: 85 % of the trading days", FOUR_YEARS, FOUR_YEARS,
       [](int i, int last) -> std::optional<double> {
         if (i != last && i % 20 >= 17) return std::nullopt;
         return i == last ? 100.0 : 10.0;
       },
       "正常", "正常"},
      {"just under three years", FOUR_YEARS, 780, [](int, int) { return 10.0; }, "历史太短",
       "历史太短"},
      {"just over three years", FOUR_YEARS, 790, [](int, int) { return 10.0; }, "历史太短", "正常"},
      {"no stored closes: the series' own days", 0, FOUR_YEARS, cycle, "正常", "正常"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repo.delete_where<IndexTrade>();
    repo.delete_where<IndexValuation>();
    trading(c.trading_days);
    series(c.series_days, c.value);
    ValuationSummary s = summary();
    EXPECT_EQ(s.state, c.current);
    EXPECT_EQ(s.date, Date::from_ymd(2026, 12, 11));
    const ValuationWindow& five = s.windows.at(0);
    const ValuationWindow& all = s.windows.at(2);
    EXPECT_EQ(five.label, "近5年");
    EXPECT_EQ(five.state, c.state_5y);
    EXPECT_EQ(all.state, c.state_all);
    EXPECT_GT(all.days, 0);
    int first = 0;  // the first day with a positive value
    while (!(c.value(first, c.series_days - 1).value_or(0) > 0)) ++first;
    EXPECT_EQ(all.first, weekdays(c.series_days).at(static_cast<size_t>(first)));
    if (all.state == "正常") {
      ASSERT_TRUE(all.percentile.has_value());
      EXPECT_NEAR(*all.percentile, reference_percentile(c.series_days, c.value), 1e-9);
      ASSERT_TRUE(all.p20 && all.p50 && all.p80);
      EXPECT_LE(*all.p20, *all.p50);
      EXPECT_LE(*all.p50, *all.p80);
    } else {
      EXPECT_FALSE(all.percentile.has_value());
      EXPECT_FALSE(all.p50.has_value());
    }
  }
  // The ties case by hand: 261 tens, 523 twelves (the last day's too), 260 fourteens.
  repo.delete_where<IndexValuation>();
  series(FOUR_YEARS, cycle);
  EXPECT_NEAR(*summary().windows.at(2).percentile, (261 + 0.5 * 523) / 1044 * 100, 1e-9);
}

TEST_F(ValuationQueriesTest, EquityRiskPremiumTakesTheYieldOnOrBeforeEachDay) {
  trading(FOUR_YEARS);
  series(FOUR_YEARS, [](int i, int) -> std::optional<double> { return i == 5 ? -2.0 : 10.0; });
  // Yields on every weekday but every seventh; the premium of such a day uses the day before's.
  Frame bonds(NationalBond::table().column_names());
  auto days = weekdays(FOUR_YEARS);
  for (int i = 0; i < FOUR_YEARS; ++i) {
    if (i % 7 == 3) continue;
    std::vector<Value> row(bonds.column_count(), Null{});
    row[0] = days[static_cast<size_t>(i)];
    row[NationalBond::table().column_index("中国国债收益率10年")] = 2.0 + (i % 7) * 0.1;
    bonds.add_row(row);
  }
  repo.save_table<NationalBond>(bonds);

  ValuationSeriesKey key{CODE, CSI, "股权风险溢价", "滚动"};
  Frame values = repo.valuation_values(key, {days[0], days[9]});
  // Day 5 (PE −2) has no premium; day 3 takes day 2's yield of 2.2.
  ASSERT_EQ(values.row_count(), 9u);
  EXPECT_EQ(values.columns(), (std::vector<std::string>{"日期", "值", "收盘"}));
  EXPECT_EQ(values.at(3, 0), Value(days[3]));
  EXPECT_NEAR(std::get<double>(values.at(3, 1)), 10 - 2.2, 1e-9);
  EXPECT_EQ(values.at(5, 0), Value(days[6]));
  EXPECT_TRUE(std::holds_alternative<double>(values.at(0, 2)));

  ValuationSummary s = repo.valuation_summaries({key}, WINDOWS, true).at(0);
  EXPECT_EQ(s.state, "正常");
  ASSERT_TRUE(s.value.has_value());
  EXPECT_NEAR(*s.value, 10 - (2.0 + ((FOUR_YEARS - 1) % 7) * 0.1), 1e-9);
  EXPECT_EQ(s.windows.at(2).state, "正常");
  EXPECT_EQ(s.windows.at(2).days, FOUR_YEARS - 1);
}

TEST_F(ValuationQueriesTest, AWriteReplacesOnlyItsOwnSeriesOnItsOwnDates) {
  Date a = Date::from_ymd(2026, 12, 10), b = Date::from_ymd(2026, 12, 11);
  repo.save_index_valuation(valuation_rows({{a, CODE, CSI, "PE", "滚动", 12.0},
                                            {b, CODE, CSI, "PE", "滚动", 12.5},
                                            {b, CODE, "国证指数", "PE", "滚动", 13.0},
                                            {b, CODE, CSI, "PE", "总股本", 14.0}}));
  // A later write of one series on one date: that value changes, nothing else does.
  repo.save_index_valuation(valuation_rows({{b, CODE, CSI, "PE", "滚动", 12.7}}));
  Frame all = repo.read_sql_query(
      "SELECT 来源, 口径, strftime(日期, '%d'), printf('%g', 值) FROM index_valuation ORDER BY "
      "ALL");
  ASSERT_EQ(all.row_count(), 4u);
  auto row = [&](size_t r) {
    return to_text(all.at(r, 0)) + "/" + to_text(all.at(r, 1)) + "/" + to_text(all.at(r, 2)) + "=" +
           to_text(all.at(r, 3));
  };
  EXPECT_EQ(row(0), "中证指数/总股本/11=14");
  EXPECT_EQ(row(1), "中证指数/滚动/10=12");
  EXPECT_EQ(row(2), "中证指数/滚动/11=12.7");
  EXPECT_EQ(row(3), "国证指数/滚动/11=13");

  auto stored = repo.valuation_series({CODE});
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].basis, "滚动");  // most days first
  EXPECT_EQ(stored[0].days, 2);
  EXPECT_EQ(repo.valuation_last_date({CODE, CSI, "PE", "滚动"}), b);
}

// The summaries and the series list are kept between reads: each write to a table they read
// must show in the next read.
TEST_F(ValuationQueriesTest, ReadsFollowEveryWriteToTheTablesTheyRead) {
  ValuationSeriesKey pe{CODE, CSI, "PE", "滚动"}, premium{CODE, CSI, "股权风险溢价", "滚动"};
  auto read = [&] { return repo.valuation_summaries({pe, premium}, WINDOWS, true); };
  trading(FOUR_YEARS);
  // Every other weekday only: under 80 % of the trading days.
  series(FOUR_YEARS, [](int i, int) -> std::optional<double> {
    return i % 2 ? std::nullopt : std::optional<double>(10.0 + i % 3);
  });
  auto days = weekdays(FOUR_YEARS);
  EXPECT_EQ(read()[0].windows[0].state, "历史太短");
  EXPECT_EQ(read()[1].state, "无数据");
  EXPECT_EQ(repo.valuation_series({CODE}).at(0).days, FOUR_YEARS / 2);

  // The latest value replaced, and a day added.
  repo.save_index_valuation(valuation_rows({{days.back(), CODE, CSI, "PE", "滚动", 20.0}}));
  EXPECT_EQ(read()[0].value, 20.0);
  EXPECT_EQ(repo.valuation_series({CODE}).at(0).days, FOUR_YEARS / 2 + 1);

  // A yield: the premium has its day.
  std::vector<Value> bond(NationalBond::table().columns.size(), Null{});
  bond[0] = days.front();
  bond[NationalBond::table().column_index("中国国债收益率10年")] = 2.0;
  repo.save_table<NationalBond>(Frame::from_rows(NationalBond::table().column_names(), {bond}));
  ASSERT_TRUE(read()[1].value.has_value());
  EXPECT_NEAR(*read()[1].value, 100 / 20.0 - 2.0, 1e-9);

  // Without the index's closes, the series' own days are its trading days.
  repo.delete_index_trade(CODE);
  EXPECT_EQ(read()[0].windows[0].state, "正常");

  // Another file in its place.
  test::TempDir other;
  {
    Repository fresh(other / "data.db");
    fresh.connect();
    fresh.create_tables();
    fresh.close();
  }
  std::filesystem::copy_file(other / "data.db", dir / "fresh.db");
  repo.replace_file(dir / "fresh.db");
  EXPECT_EQ(read()[0].state, "无数据");
  EXPECT_TRUE(repo.valuation_series({CODE}).empty());
}

}  // namespace
}  // namespace tavrix
