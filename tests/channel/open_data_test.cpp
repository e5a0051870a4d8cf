/*
 * Drives a LocalChannel against a fake HTTP server and checks the resulting frames, requests,
 * errors and log lines. A test sets up a PublicSources on the shared environment, with replacement
 * handlers ahead of the stored fixtures where a fault is needed, then calls the channel. The
 * channel is made before any server, so later changes to the environment have to reach it. Three
 * outcomes are kept apart: a first reply without data gives an empty frame, a missing part of a
 * larger result throws, and a failed or malformed reply throws.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>

#include "base/error.h"
#include "channel/local_channel.h"
#include "config/log.h"
#include "support/manual_clock.h"
#include "support/public_sources.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using namespace std::string_literals;
using test::FixtureServer;
using test::PublicSources;

// Compared with columns() as vectors, so this list fixes the order of the columns as well as their
// names.
const std::vector<std::string> SW_COLUMNS = {"股票代码", "代码简称", "股票简称", "申万1级",
                                             "申万2级",  "申万3级",  "纳入时间"};
const std::vector<std::string> CONSTITUENT_COLUMNS = {"日期",       "指数代码",   "指数名称",
                                                      "成分股代码", "成分股名称", "权重"};
// The close stands right after the open, ahead of the high and the low; the rows expected below
// list their prices in that order.
const std::vector<std::string> TRADE_COLUMNS = {"日期",   "指数代码", "指数名称", "开盘价",
                                                "收盘价", "最高价",   "最低价",   "涨跌幅",
                                                "成交量", "成交金额"};
// A date and twelve values. Position 4, counted from zero, is the Chinese 30-year yield, which the
// bond test picks by index.
const std::vector<std::string> BOND_COLUMNS = {"日期",
                                               "中国国债收益率2年",
                                               "中国国债收益率5年",
                                               "中国国债收益率10年",
                                               "中国国债收益率30年",
                                               "中国国债收益率10年-2年",
                                               "中国GDP年增率",
                                               "美国国债收益率2年",
                                               "美国国债收益率5年",
                                               "美国国债收益率10年",
                                               "美国国债收益率30年",
                                               "美国国债收益率10年-2年",
                                               "美国GDP年增率"};

// A quote list that answers without data (not a refusal).
const std::string NO_QUOTES = R"({"rc":0,"rt":6,"svr":181669437,"lt":1,"full":1,"data":null})";

Date day(int y, int m, int d) {
  return Date::from_ymd(y, m, d);
}

// The frame as text, for failure messages.
std::string dump(const Frame& f) {
  std::string out;
  for (const auto& c : f.columns()) out += c + " | ";
  for (size_t r = 0; r < f.row_count(); ++r) {
    out += "\n";
    for (const auto& v : f.row(r)) out += to_text(v) + " | ";
  }
  return out;
}

std::vector<Value> head(const Frame& f, size_t row) {
  return f.row(row);
}

// Serves `body` for GET `path` ahead of the fixtures.
std::function<void(FixtureServer&)> replace(std::string path, std::string body, int status = 200,
                                            std::string type = "application/json") {
  // Copies the path, body, status and type into the handler, because the server calls it after
  // this function has returned.
  return [=](FixtureServer& server) {
    server.get(path, [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    });
  };
}

// Members are built in the order of declaration, so env has to stand before channel, and dir
// before log_path, which is made from it. A test that sets a clock or starts a server changes env
// when the channel already exists.
class OpenDataTest : public ::testing::Test {
 protected:
  // TearDown runs before the members are destroyed, so logging stops while dir, which holds the
  // log file, still exists. It also runs after tests that did not call capture_log.
  void TearDown() override { shutdown_logging(); }
  //! Sends warnings to a file that the test can read.
  std::string log_text() { return test::read_file(log_path); }
  void capture_log() { setup_logging(log_path, false); }

  test::TestEnvironment env;
  LocalChannel channel{env};
  test::TempDir dir;
  std::filesystem::path log_path = dir / "app.log";
};

TEST_F(OpenDataTest, ShenwanAssemblyJoinsTheThreeLevelsOverOneConnection) {
  PublicSources sources(env);
  Frame f = channel.get_sw_industry_constituent();
  // Seven rows come from four pages, as the page of 850812.SI has a table without rows. 代码简称 is
  // the code up to its first dot: 603568.SH.OLD gives 603568, and 430047, which has no suffix,
  // stays as it is. The date in 纳入时间 stays text here.
  Frame expected = Frame::from_rows(
      SW_COLUMNS,
      {{"000998.SZ"s, "000998"s, "隆平高科"s, "农林牧渔"s, "种植业"s, "种子"s, "2014-02-21"s},
       {"600313.SH"s, "600313"s, "农发种业"s, "农林牧渔"s, "种植业"s, "种子"s, "2014-02-21"s},
       {"300087.SZ"s, "300087"s, "荃银高科"s, "农林牧渔"s, "种植业"s, "种子"s, "2021-07-30"s},
       {"600519.SH"s, "600519"s, "贵州茅台"s, "食品饮料"s, "白酒Ⅱ"s, "白酒Ⅲ"s, "2014-02-21"s},
       {"000858.SZ"s, "000858"s, "五 粮 液"s, "食品饮料"s, "白酒Ⅱ"s, "白酒Ⅲ"s, "2014-02-21"s},
       // the second-level parent is missing from the second-level list: no first level
       {"603568.SH.OLD"s, "603568"s, "伟明环保"s, ""s, "环保设备Ⅱ"s, "环保设备Ⅲ"s, "2021-07-30"s},
       {"430047"s, "430047"s, "诺思兰德"s, ""s, "环保设备Ⅱ"s, "环保设备Ⅲ"s, "2021-11-15"s}});
  EXPECT_EQ(f, expected) << dump(f);

  auto requests = sources.server().requests();
  std::vector<std::string> codes;
  // The client's port tells TCP connections apart: one distinct port over all the requests means
  // that the connection was kept open and reused.
  std::set<int> ports;
  for (const auto& r : requests) {
    ports.insert(r.remote_port);
    if (r.path == "/stockdata/index-composition") codes.push_back(r.param("industryCode"));
    EXPECT_EQ(r.header("Referer"), "https://legulegu.com/");
    EXPECT_TRUE(r.header("User-Agent").starts_with("Mozilla/5.0"));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"850111.SI", "851251.SI", "850812.SI", "857611.SI"}));
  // The four composition pages plus two requests to other paths.
  EXPECT_EQ(requests.size(), 6u);
  EXPECT_EQ(ports.size(), 1u);
}

TEST_F(OpenDataTest, ShenwanConstituentPageWithoutItsTableFailsTheAssembly) {
  // A page without the table is not the same as a table without rows. Here the constituents are
  // unknown, so the assembly throws; in the next test they are known to be none.
  PublicSources sources(env, replace("/stockdata/index-composition",
                                     test::fixture("legulegu/challenge.html"), 200, "text/html"));
  EXPECT_THROW(channel.get_sw_industry_constituent(), ValueError);
}

TEST_F(OpenDataTest, ShenwanAssemblyWithoutConstituentsIsEmptyWithTheSevenColumns) {
  // This stored page has the table but no rows in it. Served for each industry code, it leaves
  // nothing to join, and the columns must still be there.
  std::string empty_table = test::fixture("legulegu/index-composition-850812.SI.html");
  PublicSources sources(env,
                        replace("/stockdata/index-composition", empty_table, 200, "text/html"));
  Frame f = channel.get_sw_industry_constituent();
  EXPECT_EQ(f.columns(), SW_COLUMNS);
  EXPECT_EQ(f.row_count(), 0u);
}

TEST_F(OpenDataTest, ExchangeRatesReadEveryPageAndAreNumberedByChange) {
  PublicSources sources(env);
  Frame f = channel.get_realtime_exchange_rate();
  // 序号 is given after sorting by 涨跌幅 from high to low: 0.35, 0.11, 0.02, -0.41. A quote without a
  // change goes last and keeps what it does have, here the 昨收 of 25420.0.
  Frame expected = Frame::from_rows(
      {"序号", "代码", "名称", "最新价", "涨跌额", "涨跌幅", "今开", "最高", "最低", "昨收"},
      {{int64_t{1}, "EURUSD"s, "欧元兑美元"s, 1.0412, 0.0036, 0.35, 1.0376, 1.0431, 1.0369, 1.0376},
       {int64_t{2}, "GBPUSD"s, "英镑兑美元"s, 1.2544, 0.0014, 0.11, 1.253, 1.2561, 1.2518, 1.253},
       {int64_t{3}, "USDCNH"s, "美元兑离岸人民币"s, 6.7234, 0.0013, 0.02, 6.7221, 6.7301, 6.7188,
        6.7221},
       {int64_t{4}, "USDJPY"s, "美元兑日元"s, 157.32, -0.65, -0.41, 157.9, 157.98, 157.1, 157.97},
       {int64_t{5}, "USDVND"s, "美元兑越南盾"s, Null{}, Null{}, Null{}, Null{}, Null{}, Null{},
        25420.0}});
  EXPECT_EQ(f, expected) << dump(f);
  std::vector<std::string> pages;
  for (const auto& r : sources.server().requests()) {
    pages.push_back(r.param("pn"));
    EXPECT_EQ(r.param("pz"), "100");
  }
  // Comparing the whole vector also catches a page that is asked twice or out of order.
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(OpenDataTest, CsiConstituentsComeFromTheWeightSheet) {
  PublicSources sources(env);
  // The name passed is ignored, since the rows carry 沪深300 from the sheet. The Shanghai exchange
  // as company still leads to the CSI weight sheet, as the path checked at the end shows.
  Frame f = channel.get_index_constituent("000300", "不用的名称", "上海证券交易所");
  EXPECT_EQ(f.columns(), CONSTITUENT_COLUMNS);
  ASSERT_EQ(f.row_count(), 60u);
  // The index code and the first constituents lost their leading zeros in the sheet.
  EXPECT_EQ(head(f, 0), (std::vector<Value>{day(2024, 12, 31), "000300"s, "沪深300"s, "000001"s,
                                            "平安银行"s, 0.52}));
  EXPECT_EQ(head(f, 1), (std::vector<Value>{day(2024, 12, 31), "000300"s, "沪深300"s, "600519"s,
                                            "贵州茅台"s, 6.01}));
  EXPECT_EQ(head(f, 2), (std::vector<Value>{day(2024, 12, 31), "000300"s, "沪深300"s, "002594"s,
                                            "比亚迪"s, 1.23}));
  EXPECT_EQ(sources.server().requests().at(0).path,
            "/static/html/csindex/public/uploads/file/autofile/closeweight/000300closeweight.xls");
}

TEST_F(OpenDataTest, CniConstituentsAreLastMonthsSamplesWithTheCodeAndNamePassed) {
  using namespace std::chrono;
  // January is the case that crosses a year: the month before 2025-01 is 2024-12, so both the
  // month and the year have to step back.
  test::ManualClock clock(SystemTime(sys_days(2025y / January / 15) + hours(2)));
  env.set_clock(clock);
  PublicSources sources(env);
  Frame f = channel.get_index_constituent("399001", "深证成指", "深圳证券交易所");
  // The missing weight of 002594 stays Null; a 0 would read as a sample that weighs nothing.
  Frame expected =
      Frame::from_rows(CONSTITUENT_COLUMNS,
                       {{day(2024, 12, 31), "399001"s, "深证成指"s, "000001"s, "平安银行"s, 0.67},
                        {day(2024, 12, 31), "399001"s, "深证成指"s, "000333"s, "美的集团"s, 2.11},
                        {day(2024, 12, 31), "399001"s, "深证成指"s, "002594"s, "比亚迪"s, Null{}}});
  EXPECT_EQ(f, expected) << dump(f);
  auto request = sources.server().requests().at(0);
  EXPECT_EQ(request.param("dateStr"), "2024-12");
  EXPECT_EQ(request.header("Referer"), "https://www.cnindex.com.cn/");

  // The five-column .xls variant, without 总市值.
  f = channel.get_index_constituent("399006", "创业板指", "国证指数有限公司");
  ASSERT_EQ(f.row_count(), 100u);
  EXPECT_EQ(head(f, 0), (std::vector<Value>{day(2024, 12, 31), "399006"s, "创业板指"s, "300750"s,
                                            "宁德时代"s, 18.37}));

  // An unknown index: "暂无数据" instead of a sheet.
  f = channel.get_index_constituent("399999", "无", "国证指数有限公司");
  // An answer without a sheet counts as no data, so the caller gets the six columns and no rows
  // instead of an exception.
  EXPECT_EQ(f, Frame(CONSTITUENT_COLUMNS));
}

TEST_F(OpenDataTest, ConstituentFailuresKeepTheirKinds) {
  using namespace std::chrono;
  test::ManualClock clock(SystemTime(sys_days(2025y / January / 15)));
  env.set_clock(clock);
  PublicSources sources(env);
  // Bond indexes publish sheets of another layout.
  for (auto [code, company] :
       {std::pair{"H11001", "中证指数有限公司"}, std::pair{"399481", "国证指数有限公司"}}) {
    // The company, not the code, decides which adapter reads the sheet. One loop covers both, as
    // both must report a wrong number of columns with the same type and wording.
    try {
      channel.get_index_constituent(code, "债券指数", company);
      ADD_FAILURE() << code;
    } catch (const LayoutMismatchError& e) {
      EXPECT_NE(std::string(e.what()).find("Length mismatch"), std::string::npos) << e.what();
    }
  }
  // The right number of columns, but the weight column is missing: not a value error.
  try {
    channel.get_index_constituent("000905", "中证500", "中证指数有限公司");
    ADD_FAILURE();
  } catch (const MissingColumnError& e) {
    EXPECT_EQ(e.column(), "权重");
  }
  // Counted before the calls and compared after them: an unsupported company has to be refused
  // before any request goes out. The full name must match, so 中证指数 is refused although 中证指数有限公司 is
  // supported.
  size_t before = sources.server().requests().size();
  for (std::string company : {""s, "中证指数"s}) {
    try {
      channel.get_index_constituent("000300", "沪深300", company);
      ADD_FAILURE();
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "不支持的指数公司: " + company);
    }
  }
  EXPECT_EQ(sources.server().requests().size(), before);
}

TEST_F(OpenDataTest, MarginStatisticsReadEveryPageOldestFirst) {
  PublicSources sources(env);
  // The rows of the pages end up in ascending order of date, so index 0 in the checks below is
  // 2024-12-27 and index 2 is 2024-12-31.
  Frame f = channel.get_margin_info();
  ASSERT_EQ(f.row_count(), 3u);
  EXPECT_EQ(f.column_count(), 13u);
  EXPECT_EQ(f.column("日期"), (Column{day(2024, 12, 27), day(2024, 12, 30), day(2024, 12, 31)}));
  EXPECT_EQ(f.column("融资余额")[2], Value(18469.05));
  EXPECT_EQ(f.column("担保物总价值")[0], Value(Null{}));
}

TEST_F(OpenDataTest, NationalBondFromAStartDate) {
  {
    PublicSources sources(env);
    Frame f = channel.get_national_bond("20241227");
    EXPECT_EQ(f.columns(), BOND_COLUMNS);
    ASSERT_EQ(f.row_count(), 3u);
    // The spreads are taken as delivered, not calculated: the 10-year yield of 1.7011 and the
    // 2-year yield of 1.1025 are both there, yet 中国国债收益率10年-2年 is expected as Null.
    EXPECT_EQ(head(f, 0),
              (std::vector<Value>{day(2024, 12, 27), 1.1025, 1.4472, 1.7011, Null{}, Null{}, 5.3,
                                  4.31, Null{}, 4.62, Null{}, Null{}, Null{}}));
    EXPECT_EQ(head(f, 2)[4], Value(1.9094));
    auto first = sources.server().requests().at(0);
    // The caller's compact date is rewritten with dashes for the filter: 20241227 becomes
    // 2024-12-27.
    EXPECT_EQ(first.param("filter"), "(SOLAR_DATE>='2024-12-27')");
    EXPECT_EQ(first.param("reportName"), "RPTA_WEB_TREASURYYIELD");
    // The caller may not pass the dashed form, even though that is what the request carries.
    EXPECT_THROW(channel.get_national_bond("2024-12-27"), ValueError);
  }
  // An empty report in reply to the first page means that there are no rows to give, so the
  // columns come back alone. The same reply to a later page is an error, as
  // APartWithoutDataFailsTheWhole checks.
  PublicSources empty(env,
                      replace("/api/data/v1/get", test::fixture("eastmoney/report-empty.json")));
  EXPECT_EQ(channel.get_national_bond("20990101"), Frame(BOND_COLUMNS));
}

TEST_F(OpenDataTest, IndexListKeepsTheFirstRowOfEveryCode) {
  PublicSources sources(env);
  Frame f = channel.get_index_list();
  const std::string csi = "中证指数有限公司", cni = "国证指数有限公司", sse = "上海证券交易所",
                    szse = "深圳证券交易所";
  // The lists are joined in the order CSI, CNI, Shanghai, Shenzhen, and the code is the key:
  // 000016 stays with CSI because that list comes first. The name is no key: 000300 and 399300 are
  // both called 沪深300 and both stay.
  Frame expected = Frame::from_rows({"代码", "名称", "指数公司"},
                                    {{"000300"s, "沪深300"s, csi},
                                     {"000016"s, "上证50"s, csi},  // also in the Shanghai series
                                     {"H30533"s, "中国互联网50"s, csi},
                                     {"931151"s, "光伏产业"s, csi},
                                     {"399001"s, "深证成指"s, cni},  // also in the Shenzhen series
                                     {"980017"s, "国证芯片"s, cni},
                                     {"399006"s, "创业板指"s, cni},
                                     {"000001"s, "上证指数"s, sse},
                                     {"000010"s, "上证180"s, sse},
                                     {"399300"s, "沪深300"s, szse}});
  EXPECT_EQ(f, expected) << dump(f);
  auto requests = sources.server().requests();
  // An ASSERT, because the lines below index into requests, which would be undefined on an empty
  // list. Four publishers take five requests.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_NE(requests[0].body.find(R"("indexSeries":["1"])"), std::string::npos);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json;charset=UTF-8");
}

TEST_F(OpenDataTest, CsiHistoryIsRenamedInPlace) {
  PublicSources sources(env);
  Frame f =
      channel.get_index_trade("000300", "不用的名称", "中证指数有限公司", "20241227", "20241231");
  // The name comes from the reply, not from the caller. In the first row the close of 3981.69
  // stands before the high of 3996.44 and the low of 3954.1.
  Frame expected =
      Frame::from_rows(TRADE_COLUMNS, {{day(2024, 12, 27), "000300"s, "沪深300"s, 3975.01, 3981.69,
                                        3996.44, 3954.1, 0.19, 1512.33, 2465.25},
                                       {day(2024, 12, 30), "000300"s, "沪深300"s, 3975.16, 3981.36,
                                        3996.5, 3960.27, -0.01, 1388.9, 2211.4},
                                       {day(2024, 12, 31), "000300"s, "沪深300"s, 3982.62, 3934.91,
                                        3984.32, 3934.16, -1.17, 1451.7, 2326.81}});
  EXPECT_EQ(f, expected) << dump(f);
  auto request = sources.server().requests().at(0);
  // This source is asked with the dates just as the caller wrote them; the CNI history below needs
  // them with dashes.
  EXPECT_EQ(request.param("startDate"), "20241227");
  EXPECT_EQ(request.param("endDate"), "20241231");
  EXPECT_EQ(request.header("Referer"), "https://www.csindex.com.cn/");

  f = channel.get_index_trade("H11025", "", "中证指数有限公司", "20201113", "20201115");
  // This index has a close and a change but no other prices and no volumes. Those stay Null, so
  // that they cannot be taken for zeros.
  EXPECT_EQ(head(f, 1), (std::vector<Value>{day(2020, 11, 15), "H11025"s, "货币基金"s, Null{},
                                            1578.28, Null{}, Null{}, 0.02, Null{}, Null{}}));
}

TEST_F(OpenDataTest, CniHistoryCarriesTheCallersCodeAndNameAndPutsTheCloseFifth) {
  PublicSources sources(env);
  Frame f =
      channel.get_index_trade("399001", "深证成份指数", "国证指数有限公司", "20241227", "20241231");
  // The fifth place counts from one: date, code, name, open, close. The name is the one passed in,
  // 深证成份指数, where other tests pass 深证成指 for the same code and get that back.
  Frame expected =
      Frame::from_rows(TRADE_COLUMNS, {{day(2024, 12, 27), "399001"s, "深证成份指数"s, 10555.71,
                                        10594.04, 10625.16, 10528.84, 0.2, 3961.24, 4567.81},
                                       {day(2024, 12, 30), "399001"s, "深证成份指数"s, 10571.86,
                                        10592.7, 10611.05, 10520.33, -0.01, 3590.07, 4102.5},
                                       {day(2024, 12, 31), "399001"s, "深证成份指数"s, 10603.81,
                                        10414.61, 10649.03, 10414.61, -1.68, 3712.3, 4251.22}});
  EXPECT_EQ(f, expected) << dump(f);
  auto request = sources.server().requests().at(0);
  EXPECT_EQ(request.param("startDate"), "2024-12-27");
  EXPECT_EQ(request.param("endDate"), "2024-12-31");

  // Dates given as epoch milliseconds are China-time dates.
  f = channel.get_index_trade("399006", "创业板指", "深圳证券交易所", "20241230", "20241231");
  // Midnight of 2024-12-30 in China is 16:00 UTC on the 29th, so reading such a timestamp as a UTC
  // date would move the row back by one day.
  EXPECT_EQ(f.column("日期"), (Column{day(2024, 12, 30), day(2024, 12, 31)}));
  EXPECT_THROW(channel.get_index_trade("399006", "创业板指", "", "20241230", "20241231"),
               ValueError);
}

TEST_F(OpenDataTest, SourceFailuresReachTheCaller) {
  const std::string perf = "/csindex-home/perf/index-perf";
  {
    // The braces end one fake server before the next block sets up its own on the same env.
    PublicSources sources(
        env, replace(perf, "<html><body>Internal Server Error</body></html>", 500, "text/html"));
    try {
      channel.get_index_trade("000300", "", "中证指数有限公司", "20241227", "20241231");
      ADD_FAILURE();
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status(), 500);
      EXPECT_NE(std::string(e.what()).find("500"), std::string::npos);
      // The address in the message includes the query, so it tells which index failed. This check
      // also fixes indexCode as the first parameter.
      EXPECT_NE(std::string(e.what()).find(perf + "?indexCode=000300"), std::string::npos)
          << e.what();
    }
  }
  {
    // The row lacks the index's Chinese short name. The error names 指数中文简称, not the 指数名称 of the
    // finished frame, so the lack has to be noticed under the earlier name.
    PublicSources sources(
        env, replace(perf, R"({"code":"200","msg":"Success","data":[{"tradeDate":"20241231",)"
                           R"("indexCode":"000300","open":1,"high":1,"low":1,"close":1,)"
                           R"("changePct":0,"tradingVol":1,"tradingValue":1}],"success":true})"));
    try {
      channel.get_index_trade("000300", "", "中证指数有限公司", "20241227", "20241231");
      ADD_FAILURE();
    } catch (const MissingColumnError& e) {
      EXPECT_EQ(e.column(), "指数中文简称");
    }
  }
  {
    // The item list names the positions in a data row. Seven names match seven values here, but
    // the close is not among them, so the reply is well formed and the gap is reported as a
    // missing column.
    PublicSources sources(
        env,
        replace("/market/market/getIndexDailyDataWithDataFormat",
                R"({"data":{"item":["timestamp","open","high","low","percent","volume","amount"],)"
                R"("data":[["2024-12-31",1,1,1,"1%",1,1]]}})"));
    try {
      channel.get_index_trade("399001", "深证成指", "国证指数有限公司", "20241227", "20241231");
      ADD_FAILURE();
    } catch (const MissingColumnError& e) {
      EXPECT_EQ(e.column(), "收盘价");
    }
  }
  {
    // A report with success false and code 9501 is a failure and throws, even on the first page,
    // where the empty report with code 9201 would give an empty frame.
    PublicSources sources(
        env,
        replace(
            "/api/data/v1/get",
            R"({"version":null,"result":null,"success":false,"message":"报表不存在","code":9501})"));
    EXPECT_THROW(channel.get_margin_info(), ValueError);
  }
}

TEST_F(OpenDataTest, ChallengePagesAndRefusalsAreEmptyResultsWithAWarning) {
  // Has to come before the calls, as the warnings are read back from this file. log_text returns
  // the whole file, so the second check searches for wording of its own.
  capture_log();
  {
    PublicSources sources(env, replace("/csindex-home/perf/index-perf",
                                       test::fixture("legulegu/challenge.html"), 200, "text/html"));
    // A reply with status 200 that is not JSON counts as no data, while the HTML page with status
    // 500 in the test above throws HttpError: the status makes the difference.
    EXPECT_EQ(channel.get_index_trade("000300", "", "中证指数有限公司", "20241227", "20241231"),
              Frame(TRADE_COLUMNS));
  }
  EXPECT_NE(log_text().find(
                "CsIndexSource - WARNING - 中证指数没有返回数据（回复不是 JSON），按空结果处理: "),
            std::string::npos)
      << log_text();
  {
    // The first page of a paged data set without data: an empty result too. (A refusal, rc
    // 102, is a failure: source_forms_test.)
    PublicSources sources(env, replace("/api/qt/clist/get", NO_QUOTES));
    EXPECT_EQ(channel.get_realtime_exchange_rate().row_count(), 0u);
  }
  EXPECT_NE(log_text().find("东方财富没有返回数据（rc=0, data 为空）"), std::string::npos)
      << log_text();
}

// A whole assembled from several replies (the index list of four publishers, the Shenwan
// levels and pages, the pages of a list) fails when one part comes without data, instead of
// coming out short; the error names the source and what it answered.
TEST_F(OpenDataTest, APartWithoutDataFailsTheWhole) {
  const std::string challenge = test::fixture("legulegu/challenge.html");
  const std::string refusal = NO_QUOTES;
  // Page `refused_page` of a paged route answers `body`; the others come from the fixtures.
  auto page_refused = [](std::string path, std::string page_param, std::string refused_page,
                         std::string fixture_prefix, std::string body) {
    // With page "2" refused, page 1 of the exchange rates is served from eastmoney/fx-page1.json
    // and page 2 gets the body, so the failure comes after good rows have already been read.
    return [=](FixtureServer& server) {
      server.get(path, [=](const httplib::Request& req, httplib::Response& res) {
        std::string page = req.get_param_value(page_param.c_str());
        res.set_content(
            page == refused_page ? body : test::fixture(fixture_prefix + page + ".json"),
            "application/json");
      });
    };
  };
  struct Case {
    std::function<void(FixtureServer&)> fault;
    // Takes a member function such as &Channel::get_index_list directly, with the channel as its
    // first argument; a method that needs arguments of its own is wrapped in a lambda.
    std::function<Frame(const Channel&)> call;
    std::string error;  // the start of the message; the address follows
  } cases[] = {
      {[&](FixtureServer& server) {
         // The handlers hold challenge and refusal by reference, which works because both strings
         // outlive the cases and the servers made in the loop.
         server.post("/csindex-home/exportExcel/indexAll/CH",
                     [&](const httplib::Request&, httplib::Response& res) {
                       res.set_content(challenge, "text/html");
                     });
       },
       &Channel::get_index_list, "中证指数的指数列表没有返回数据（回复不是 Excel 表格）: "},
      {replace("/index/indexList", R"({"code":0,"data":null})"), &Channel::get_index_list,
       "国证指数的指数列表没有返回数据（data 为空）: "},
      {[&](FixtureServer& server) {
         server.get("/api/qt/clist/get", [&](const httplib::Request& req, httplib::Response& res) {
           // Both exchange series use this route and differ in fs. Shanghai gets data and other
           // values do not, so the error must name the Shenzhen list, which comes after three good
           // ones.
           bool shanghai = req.get_param_value("fs") == "m:1+t:1";
           res.set_content(shanghai ? test::fixture("eastmoney/sh-series-page1.json") : refusal,
                           "application/json");
         });
       },
       &Channel::get_index_list, "东方财富的深证系列指数行情没有返回数据（rc=0, data 为空）: "},
      {page_refused("/api/qt/clist/get", "pn", "2", "eastmoney/fx-page", refusal),
       &Channel::get_realtime_exchange_rate,
       "东方财富的外汇行情第 2 页没有返回数据（rc=0, data 为空）: "},
      {page_refused("/api/data/v1/get", "pageNumber", "2", "eastmoney/treasury-page",
                    test::fixture("eastmoney/report-empty.json")),
       [](const Channel& c) { return c.get_national_bond("20241227"); },
       "东方财富的报表 RPTA_WEB_TREASURYYIELD 第 2 页没有返回数据（返回数据为空 9201）: "},
      {replace("/stockdata/sw-industry-overview", challenge, 200, "text/html"),
       &Channel::get_sw_industry_constituent,
       "乐咕乐股的申万2级行业列表没有返回数据（页面没有 div#level2Items）: "},
  };
  for (const auto& c : cases) {
    // The server changes with each case while the channel stays, so the channel must find the
    // current address through env.
    PublicSources sources(env, c.fault);
    try {
      Frame f = c.call(channel);
      ADD_FAILURE() << c.error << " gave " << f.row_count() << " rows";
    } catch (const ValueError& e) {
      // Just the start is compared, as the address after it belongs to the server of this case;
      // the next check looks for that address.
      EXPECT_TRUE(std::string(e.what()).starts_with(c.error)) << e.what();
      EXPECT_NE(std::string(e.what()).find(sources.server().base_url()), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tavrix
