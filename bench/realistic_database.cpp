/*
 * Generates a database of plausible market data and user records and saves it through Repository,
 * for benchmarks that need a file of realistic size. write_realistic_database() refuses an
 * existing path, opens the repository, creates the tables and lets Writer fill them one after
 * another before closing. Market tables are built as a Frame and saved in bulk, while user records
 * are saved one entity at a time. The position in kIndexes ties the tables together: the same k
 * gives an index its code, prices, sheets, valuations and watch-list entry. Fixed seeds and
 * formulas, with one date read at construction, make the market data repeatable on a given day.
 */
#include "realistic_database.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "api/schema.h"
#include "model/model.h"
#include "repository/repository.h"
#include "time/china_time.h"

namespace tavrix::bench {
namespace {

struct NamedIndex {
  const char* code;
  const char* name;
  const char* company;
};

// Codes the views open by default (000300, 000905, 399001, 399006) come first.
constexpr NamedIndex kIndexes[] = {
    {"000300", "沪深300", "中证指数有限公司"},      {"000905", "中证500", "中证指数有限公司"},
    {"399001", "深证成指", "深圳证券信息有限公司"}, {"399006", "创业板指", "深圳证券信息有限公司"},
    {"000852", "中证1000", "中证指数有限公司"},     {"000016", "上证50", "中证指数有限公司"},
    {"000688", "科创50", "中证指数有限公司"},       {"000922", "中证红利", "中证指数有限公司"},
    {"000015", "红利指数", "中证指数有限公司"},     {"399673", "创业板50", "深圳证券信息有限公司"},
    {"000827", "中证环保", "中证指数有限公司"},     {"000932", "中证消费", "中证指数有限公司"},
    {"000933", "中证医药", "中证指数有限公司"},     {"399986", "中证银行", "中证指数有限公司"},
    {"399975", "证券公司", "中证指数有限公司"},     {"000991", "全指医药", "中证指数有限公司"},
    {"399812", "养老产业", "中证指数有限公司"},     {"000993", "全指信息", "中证指数有限公司"},
    {"931079", "5G通信", "中证指数有限公司"},       {"000903", "中证100", "中证指数有限公司"},
};
// This is also the upper limit for DatabaseVolume::indexes, since Writer uses the followed index
// number directly as a position in the array.
constexpr int kNamedIndexes = sizeof(kIndexes) / sizeof(kIndexes[0]);

constexpr const char* kSw1[] = {
    "农林牧渔", "基础化工", "钢铁",     "有色金属", "电子",     "汽车",     "家用电器", "食品饮料",
    "纺织服饰", "轻工制造", "医药生物", "公用事业", "交通运输", "房地产",   "商贸零售", "社会服务",
    "银行",     "非银金融", "综合",     "建筑材料", "建筑装饰", "电力设备", "机械设备", "国防军工",
    "计算机",   "传媒",     "通信",     "煤炭",     "石油石化", "环保",     "美容护理"};
constexpr int kSw1Count = sizeof(kSw1) / sizeof(kSw1[0]);
constexpr const char* kFundCompanies[] = {"华夏",     "易方达",   "南方",   "嘉实", "广发",
                                          "华泰柏瑞", "国泰",     "富国",   "招商", "博时",
                                          "天弘",     "工银瑞信", "汇添富", "银华", "鹏华"};
constexpr int kFundCompanyCount = sizeof(kFundCompanies) / sizeof(kFundCompanies[0]);

//! A text cell (a bare literal must not pick another alternative of Value).
Value s(const char* text) {
  return std::string(text);
}

// Only weekends are excluded; public holidays count as trading days. The second remainder keeps
// days before 1970 in 0 to 6: day -1 gives 6, a Wednesday.
bool weekday(Date d) {
  int w = ((d.days % 7) + 7) % 7;  // 1970-01-01 was a Thursday: 2 and 3 are Saturday and Sunday
  return w != 2 && w != 3;
}

//! Weekdays from `first` to `last`, oldest first.
std::vector<Date> weekdays(Date first, Date last) {
  // Both ends are included, and a `first` later than `last` gives an empty list.
  std::vector<Date> out;
  for (Date d = first; d <= last; d.days++) {
    if (weekday(d)) out.push_back(d);
  }
  return out;
}

// Capping the day at 28 gives a date that exists in every month and year: five years before
// 2024-03-31 is 2019-03-28. The result is at most three days earlier than years_before_today()
// gives, so stored history covers a range that starts there.
Date years_before(Date d, int years) {
  return Date::from_ymd(d.year() - years, d.month(), std::min(d.day(), 28));
}

// Pads with zeros to six digits, 42 becoming 000042. Longer numbers pass unchanged: without the
// min() the unsigned subtraction would wrap around and ask for a huge string.
std::string pad6(int n) {
  std::string s = std::to_string(n);
  return std::string(6 - std::min<size_t>(6, s.size()), '0') + s;
}

// The first 2,500 stocks get codes from 600000, the others from 000001: stock 2500 is 000001 and
// stock 5199 is 002700. industries() chooses the .SH or .SZ suffix at the same boundary, so the
// two must change together.
std::string stock_code(int s) {
  return s < 2'500 ? std::to_string(600'000 + s) : pad6(1 + s - 2'500);
}

//! A random walk of daily closes starting near `start`, with its open, high and low.
struct Candle {
  double open, close, high, low;
};
// Each day draws open, close, high and low in that order from the caller's generator, so adding or
// moving a draw changes every later value. The standard does not fix the distributions'
// algorithms, so another standard library may give other prices from the same seed.
std::vector<Candle> price_walk(std::mt19937& rng, size_t days, double start) {
  std::normal_distribution<double> step(0.0003, 0.014);
  std::uniform_real_distribution<double> wick(0.0, 0.008);
  std::vector<Candle> out;
  out.reserve(days);
  double close = start;
  for (size_t i = 0; i < days; ++i) {
    // The open strays from the previous close by a quarter of a daily step.
    double open = close * (1.0 + step(rng) / 4.0);
    // The exponential keeps the price positive and the floor of 1.0 stops a long fall from
    // reaching values that round to zero.
    close = std::max(1.0, close * std::exp(step(rng)));
    // The wicks are never negative, so high is at or above both open and close, and low at or
    // below both.
    double high = std::max(open, close) * (1.0 + wick(rng));
    double low = std::min(open, close) * (1.0 - wick(rng));
    out.push_back({open, close, high, low});
  }
  return out;
}

// Halves round away from zero; with two digits, 1234.567 becomes 1234.57.
double round_to(double v, int digits) {
  double f = std::pow(10.0, digits);
  return std::round(v * f) / f;
}

// Keeps references to the repository and the volume, so both must outlive it. The repository must
// be connected, with its tables created, before all() runs.
class Writer {
 public:
  Writer(Repository& repo, const DatabaseVolume& v)
      : repo_(repo), v_(v), today_(cst_today(system_clock())) {
    if (v.indexes > kNamedIndexes) throw std::invalid_argument("at most 20 followed indexes");
  }

  void all() {
    index_list();
    index_trade();
    industries();
    constituents();
    funds();
    bonds();
    reverse_repo();
    exchange_rates();
    user_records();
    valuations();
    // The update times are set after the tables, so an exception in an earlier step means they are
    // not written.
    repo_.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, to_iso(local_now(system_clock())));
    repo_.set_app_state(APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME, to_iso(local_now(system_clock())));
    repo_.set_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME,
                        to_iso(local_now(system_clock())));
  }

 private:
  void index_list() {
    Frame f(IndexList::table().column_names());
    // The whole named list is written even when fewer indexes are followed, so the table holds at
    // least these 20 rows.
    for (int i = 0; i < kNamedIndexes; ++i) {
      f.add_row({s(kIndexes[i].code), s(kIndexes[i].name), s(kIndexes[i].company)});
    }
    for (int i = kNamedIndexes; i < v_.listed_indexes; ++i) {
      bool cni = i % 3 == 0;
      // Every third filler is styled as a CNI index: number 21 gets 98000021, while number 20 gets
      // H00020 and the name 中证建筑装饰20. The running number keeps codes and names distinct.
      f.add_row({cni ? "98" + pad6(i) : "H" + pad6(i).substr(1),
                 (cni ? "国证" : "中证") + std::string(kSw1[i % kSw1Count]) + std::to_string(i),
                 s(cni ? "深圳证券信息有限公司" : "中证指数有限公司")});
    }
    repo_.save_table<IndexList>(f);
  }

  void index_trade() {
    std::vector<Date> days = weekdays(years_before(today_, v_.history_years), today_);
    std::uniform_real_distribution<double> volume(0.6e8, 2.4e8);
    for (int k = 0; k < v_.indexes; ++k) {
      // A seed per index keeps one index's prices independent of how many others are generated.
      // The walks start from 800 for the first index up to 3650 for the twentieth.
      std::mt19937 rng(1000 + k);
      auto walk = price_walk(rng, days.size(), 800.0 + 150.0 * k);
      Frame f(IndexTrade::table().column_names());
      f.reserve(days.size());
      // The first day has no previous close, so its change is measured against its own open. This
      // needs at least one day in the history.
      double previous = walk.front().open;
      for (size_t d = 0; d < days.size(); ++d) {
        const Candle& c = walk[d];
        double vol = volume(rng);
        // The percentage change comes from the unrounded closes: 800 followed by 812 gives 1.5.
        // Turnover is derived from the same volume and close, so the columns agree with each
        // other.
        f.add_row({days[d], s(kIndexes[k].code), s(kIndexes[k].name), round_to(c.open, 2),
                   round_to(c.close, 2), round_to(c.high, 2), round_to(c.low, 2),
                   round_to((c.close / previous - 1.0) * 100.0, 2), std::round(vol),
                   round_to(vol * c.close / 1.0e4, 2)});
        previous = c.close;
      }
      repo_.save_table<IndexTrade>(f);
    }
  }

  void industries() {
    Frame f(IndustryConstituent::table().column_names());
    f.reserve(v_.stocks);
    for (int i = 0; i < v_.stocks; ++i) {
      // Each level is computed from the one below, so a third-level industry has exactly one
      // parent: stock 450 gets l3 = 150, l2 = 26 and l1 = 26, which is 通信.
      int l3 = i % 300, l2 = l3 % 124, l1 = l2 % kSw1Count;
      std::string code = stock_code(i);
      f.add_row({code + (i < 2'500 ? ".SH" : ".SZ"), code, "股票" + std::to_string(i), s(kSw1[l1]),
                 std::string(kSw1[l1]) + "Ⅱ" + std::to_string(l2),
                 std::string(kSw1[l1]) + "Ⅲ" + std::to_string(l3), s("2021-07-30")});
    }
    repo_.save_table<IndustryConstituent>(f);
  }

  //! Monthly weight sheets of the followed indexes: heaviest first, about 100 % in all.
  void constituents() {
    Frame f(IndexConstituent::table().column_names());
    for (int k = 0; k < v_.indexes; ++k) {
      for (int m = 0; m < v_.constituent_dates; ++m) {
        // The newest sheet is dated the last day of the previous month. Older ones step back by 30
        // days each, so their dates are distinct but need not be month ends.
        Date month_end = Date::from_ymd(today_.year(), today_.month(), 1);
        month_end.days -= 1 + 30 * m;
        double total = 0.0;
        // The weights follow 1 / (c + 8), and this sum scales them to 100. With 300 constituents
        // it is about 3.71, so the heaviest gets about 3.37 and the lightest about 0.088.
        for (int c = 0; c < v_.constituents; ++c) total += 1.0 / (c + 8.0);
        for (int c = 0; c < v_.constituents; ++c) {
          // Some constituents are missing from the Shenwan list: they count as 未知.
          int st = (k * 211 + c * 17 + m) % (v_.stocks + 200);
          f.add_row({month_end, s(kIndexes[k].code), s(kIndexes[k].name), stock_code(st),
                     "股票" + std::to_string(st), round_to(100.0 / (c + 8.0) / total, 4)});
        }
      }
    }
    repo_.save_table<IndexConstituent>(f);
  }

  //! ETFs spread over the followed indexes with their daily shares, plus feeder funds (not
  //! ETFs by name) that the share sums leave out.
  void funds() {
    Frame list(TrackingFund::table().column_names());
    Frame shares(FundShares::table().column_names());
    std::vector<Date> days = weekdays(years_before(today_, v_.etf_share_years), today_);
    shares.reserve(days.size() * v_.etfs);
    for (int e = 0; e < v_.etfs; ++e) {
      // The fund number runs through the indexes first and moves to the next company after each
      // round. With 20 indexes and 15 companies, 300 funds give each pair once; beyond that names
      // repeat while codes stay distinct.
      const NamedIndex& index = kIndexes[e % v_.indexes];
      std::string company = kFundCompanies[(e / v_.indexes) % kFundCompanyCount];
      bool sh = e % 2 == 0;
      std::string code = std::to_string((sh ? 510'000 : 159'000) + e);
      std::string name = company + index.name + "交易型开放式指数证券投资基金";
      list.add_row({code, name, std::string(index.name) + "ETF" + company, s("cn"), s("a"),
                    s(sh ? "sh" : "sz"), s(index.code)});
      // The feeder fund goes into the list but gets no rows in `shares`.
      list.add_row({pad6(20'000 + e), company + index.name + "交易型开放式指数证券投资基金联接基金",
                    std::string(index.name) + "ETF联接" + company, s("cn"), s("a"), s("jj"),
                    s(index.code)});
      std::mt19937 rng(5000 + e);
      std::normal_distribution<double> flow(0.0, 0.01);
      double units = 2.0e9 + 1.0e8 * (e % 37);
      double nav = 1.0 + 0.01 * (e % 50);
      for (Date d : days) {
        // Units drift by about 1 % a day with a floor of ten million. The net value per unit stays
        // constant, so amounts move with the units alone.
        units = std::max(1.0e7, units * (1.0 + flow(rng)));
        double et = std::round(units * 0.93);
        shares.add_row({d, code, name, std::round(units), round_to(units * nav, 2), et,
                        round_to(et * nav, 2)});
      }
    }
    repo_.save_table<TrackingFund>(list);
    repo_.save_table<FundShares>(shares);
  }

  void bonds() {
    Frame f(NationalBond::table().column_names());
    std::mt19937 rng(77);
    std::normal_distribution<double> step(0.0, 0.02);
    double cn = 3.5, us = 8.0;
    Date china_from = Date::from_ymd(2002, 1, 4);
    // The Chinese walk also runs through the years before 2002, where its cells are stored as
    // null, so the first visible yield need not be the starting 3.5.
    for (Date d : weekdays(Date::from_ymd(1990, 12, 19), today_)) {
      cn = std::clamp(cn + step(rng), 1.2, 5.0);
      us = std::clamp(us + step(rng), 0.5, 9.0);
      bool china = d >= china_from;
      auto c = [&](double v) { return china ? Value(round_to(v, 4)) : Value(Null{}); };
      // True on weekdays among the first three days of January, April, July and October, which
      // gives one to three rows a quarter.
      bool gdp = d.day() <= 3 && d.month() % 3 == 1;
      // All maturities of a country are offsets from a single walk, so the fixed 0.6 and 0.4 match
      // the gap between its third and first yield, apart from rounding.
      f.add_row({d, c(cn - 0.6), c(cn - 0.3), c(cn), c(cn + 0.35), c(0.6),
                 gdp && china ? Value(5.2) : Value(Null{}), round_to(us - 0.4, 4),
                 round_to(us - 0.2, 4), round_to(us, 4), round_to(us + 0.2, 4), 0.4,
                 gdp ? Value(2.1) : Value(Null{})});
    }
    repo_.save_table<NationalBond>(f);
  }

  void reverse_repo() {
    Frame f(ReverseRepoRate::table().column_names());
    std::vector<Date> days = weekdays(years_before(today_, 5), today_);
    for (size_t i = 0; i < days.size(); i += 2) {
      // Integer division turns the position into steps 0 to 7, so the rate falls in plateaus from
      // 2.2 to 1.5; halfway through it is 1.8.
      double rate = 2.2 - 0.1 * static_cast<double>(i * 8 / days.size());
      f.add_row({days[i], s("7天"), round_to(rate, 2), std::to_string(100 + i % 900) + "亿元",
                 std::to_string(100 + i % 900) + "亿元"});
    }
    repo_.save_table<ReverseRepoRate>(f);
  }

  void exchange_rates() {
    static const char* kCurrencies[] = {"USD", "EUR", "JPY", "GBP", "HKD", "AUD", "CAD",
                                        "CHF", "SGD", "NZD", "KRW", "THB", "MYR", "RUB",
                                        "ZAR", "SEK", "NOK", "DKK", "MXN", "BRL"};
    Frame f(RealtimeExchangeRate::table().column_names());
    f.add_row({int64_t{1}, s("USDCNH"), s("美元兑离岸人民币"), 7.1234, 0.0021, 0.03, 7.1213, 7.1302,
               7.1188, 7.1213});
    int n = 2;
    for (const char* a : kCurrencies) {
      for (const char* b : kCurrencies) {
        // Ids run from 2 to 190 after the fixed first row, giving 190 rows in all. Once the limit
        // is passed, the remaining pairs are skipped.
        if (a == b || n > 190) continue;
        double price = 0.5 + n * 0.037;
        f.add_row({int64_t{n++}, std::string(a) + b, std::string(a) + "/" + b, price, 0.001, 0.02,
                   price, price * 1.01, price * 0.99, price});
      }
    }
    repo_.save_table<RealtimeExchangeRate>(f);
  }

  // Eight series per followed index, one save per index as the valuation run does.
  void valuations() {
    struct Series {
      const char *source, *metric, *basis;
      double base;
    };
    const Series all[] = {{"中证指数", "PE", "滚动", 12},       {"中证指数", "PE", "总股本", 12.5},
                          {"中证指数", "PE", "计算用股本", 13}, {"中证指数", "股息率", "总股本", 2.5},
                          {"国证指数", "PE", "滚动", 12.2},     {"国证指数", "PB", "静态", 1.4},
                          {"乐咕乐股", "PE", "滚动", 12.1},     {"乐咕乐股", "PB", "静态", 1.5}};
    for (int k = 0; k < v_.indexes; ++k) {
      Frame f(IndexValuation::table().column_names());
      // Counting down to 0 writes the oldest day first and ends today. Fifteen years are 5,475
      // calendar days, leaving about 3,910 weekdays and 31,000 rows per index.
      for (int d = v_.valuation_years * 365; d >= 0; --d) {
        Date day{today_.days - d};
        if (!weekday(day)) continue;
        // The loop variable hides the helper s(), which is why the cells below are built with
        // std::string.
        for (const auto& s : all) {
          // Values swing between 0.7 and 1.3 times the base, with a phase shift per index. The
          // wave depends on the distance from today, so a given calendar date gets another value
          // when the file is generated on another day.
          double v = s.base * (1 + 0.3 * std::sin(d / 150.0 + static_cast<double>(k)));
          f.add_row({day, std::string(kIndexes[k].code), std::string(s.source),
                     std::string(s.metric), std::string(s.basis), v});
        }
      }
      repo_.save_index_valuation(f);
    }
  }

  void user_records() {
    for (int k = 0; k < v_.indexes; ++k) {
      WatchList w;
      w.code = kIndexes[k].code;
      w.name = kIndexes[k].name;
      w.asset_class = std::string(text(WatchListAssetClass::INDEX));
      w.group = TextList{k % 2 ? "宽基" : "行业"};
      w.valuation_metrics = TextList{"PE", "PB"};
      repo_.save_entity(w);
    }
    for (int h = 0; h < v_.holdings; ++h) {
      const NamedIndex& index = kIndexes[h % v_.indexes];
      HoldingList item;
      item.name = std::string(index.name) + "ETF";
      item.code = std::to_string(510'000 + 2 * (h % v_.indexes));
      item.asset_class = std::string(text(AssetClass::ETF));
      item.index_code = index.code;
      item.index_name = index.name;
      item.market = "上海";
      item.market_value = 50'000.0 + 7'500.0 * h;
      // Cycles through a loss of 2,000, break-even and a gain of 2,000.
      item.profit_loss = (h % 3 - 1) * 2'000.0;
      item.shares = 10'000 + 100 * h;
      repo_.save_entity(item);
    }
    Timestamp now = local_now(system_clock());
    constexpr int64_t kDay = 86'400'000'000LL;
    for (int e = 0; e < v_.events; ++e) {
      Event ev;
      // Events lie three days apart, the newest three days ago; with 200 events the oldest is 600
      // days back. The last five are left unread below.
      ev.time = Timestamp{now.micros - (v_.events - e) * 3 * kDay, std::nullopt};
      ev.category = std::string(e % 3 ? EVENT_CATEGORY_OPPORTUNITY : EVENT_CATEGORY_RISK);
      ev.description = "30年期国债收益率 2.05% 高于安全线 1.90%（第" + std::to_string(e) + "次）";
      ev.is_read = e < v_.events - 5;
      repo_.save_entity(ev);
    }
    for (int i = 0; i < v_.snapshots; ++i) {
      double value = 500'000.0 + 4'000.0 * i;
      double pl = 20'000.0 + 1'000.0 * (i % 7 - 3);
      AssetTrend t;
      t.total_market_value = value;
      t.total_profit_loss = pl;
      // Cost is derived so that value, profit and return agree: the first snapshot has 500,000 -
      // 17,000 = 483,000 and a return of 3.52.
      t.total_cost = value - pl;
      t.return_rate = round_to(pl / (value - pl) * 100.0, 2);
      t.remark = "月末";
      t.created_time = Timestamp{now.micros - (v_.snapshots - i) * 30 * kDay, std::nullopt};
      t.updated_time = t.created_time;
      repo_.save_entity(t);
    }
    std::string body = "# 要点\n\n";
    for (int line = 0; line < 40; ++line) {
      body += "- 第" + std::to_string(line) + "条：**估值**与*仓位*的记录\n";
    }
    for (auto title :
         {BUILTIN_NOTE_INVESTMENT_IDEA, BUILTIN_NOTE_RISK_AND_RETURN, BUILTIN_NOTE_IMPORTANT_NEWS,
          BUILTIN_NOTE_MACRO_DATA, BUILTIN_NOTE_FAMILY_FINANCE, BUILTIN_NOTE_MARKET_EMOTION}) {
      Note n;
      n.title = std::string(title);
      n.content = body;
      repo_.save_entity(n);
    }
    for (int i = 0; i < v_.notes; ++i) {
      Note n;
      n.title = "投资笔记 " + std::to_string(i);
      n.content = body;
      repo_.save_entity(n);
    }
  }

  Repository& repo_;
  const DatabaseVolume& v_;
  Date today_;
};

}  // namespace

// A count above 20 is cut to the whole list and one of zero or less gives an empty list, whereas
// Writer throws for more than 20.
std::vector<std::string> followed_index_codes(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < std::min(count, kNamedIndexes); ++i) out.emplace_back(kIndexes[i].code);
  return out;
}

Date years_before_today(int years) {
  Date today = cst_today(system_clock());
  // Only 29 February can be missing in the target year, so other days, the 31st included, are
  // kept.
  int day = today.month() == 2 && today.day() == 29 ? 28 : today.day();
  return Date::from_ymd(today.year() - years, today.month(), day);
}

void write_realistic_database(const std::filesystem::path& path, const DatabaseVolume& volume) {
  // Checked before the repository opens the path, so an existing database is not filled with
  // generated rows.
  if (std::filesystem::exists(path)) {
    throw std::invalid_argument("file exists already: " + path.string());
  }
  Repository repo(path);
  repo.connect();
  repo.create_tables();
  Writer(repo, volume).all();
  repo.close();
}

}  // namespace tavrix::bench
