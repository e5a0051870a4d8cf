// Cost of reading the public sources' replies, against the network time it stands beside.
//
// Each pair of benchmarks serves the same generated replies from a loopback server: "Fetch"
// only downloads them over one connection, "Channel" runs the real operation (download, parse,
// assemble). Their difference is the parsing and assembly cost; a real run adds the network
// time of every request on top of the fetch (typically 50–300 ms per request to these hosts).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include "channel/open_data/open_data_channel.h"
#include "net/http_client.h"
#include "support/public_sources.h"
#include "util/json.h"

namespace {

using tavrix::HttpSession;
using tavrix::OpenDataChannel;
using tavrix::source_url;

// LEVEL3 is also the number of composition pages served and requested: 300 pages of 18 stocks make
// 5,400 rows. The codes are built by adding the position to a base, so at most 90 level 1 entries,
// or 900 of level 2 or 3, keep them at six digits.
constexpr int LEVEL1 = 31, LEVEL2 = 131, LEVEL3 = 300, STOCKS_PER_INDUSTRY = 18;
constexpr int HISTORY_DAYS = 30 * 250;

// The site's navigation, scripts and footer around the data: real pages carry about this much.
std::string page_chrome() {
  std::string out = "<div class=\"lg-nav\">";
  for (int i = 0; i < 400; ++i) {
    out += "<a class=\"nav-link\" href=\"/stockdata/page" + std::to_string(i) + "\">数据栏目" +
           std::to_string(i) + "</a>";
  }
  out += "</div><script>var cfg={";
  for (int i = 0; i < 600; ++i) out += "k" + std::to_string(i) + ":\"v" + std::to_string(i) + "\",";
  return out + "};</script>";
}

// The only link from a child to its parent is the parent's name in brackets, so it must equal the
// name given to an item one level up. Level 1 passes an empty parent and gets no such span.
std::string industry_item(const std::string& code, const std::string& name,
                          const std::string& parent) {
  std::string out =
      "<div class=\"lg-industries-item\"><a href=\"/stockdata/index-composition?industryCode=" +
      code + "\"><div class=\"lg-industries-item-chinese-title\">" + code +
      "</div><div class=\"lg-industries-item-number\">" + name + "(12)";
  if (!parent.empty()) out += "<span class=\"parent-industry-name\">[" + parent + "]</span>";
  return out + "</div></a></div>\n";
}

std::string overview_page() {
  std::string out =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + page_chrome();
  out += "<div id=\"level1Items\">";
  // Codes run from 801010 to 801040, below the level 2 codes, which start at 801100.
  for (int i = 0; i < LEVEL1; ++i)
    out += industry_item("8010" + std::to_string(10 + i) + ".SI", "一级" + std::to_string(i), "");
  out += "</div><div id=\"level2Items\">";
  for (int i = 0; i < LEVEL2; ++i) {
    // The remainder spreads children over the parents in turn and keeps the parent's name among
    // those that exist: item 130 goes under 一级6, since 130 % 31 is 6.
    out += industry_item("801" + std::to_string(100 + i) + ".SI", "二级" + std::to_string(i),
                         "一级" + std::to_string(i % LEVEL1));
  }
  out += "</div><div id=\"level3Items\">";
  for (int i = 0; i < LEVEL3; ++i) {
    // The same rule one level down: item 299 has code 850399 and parent 二级37, whose own parent is
    // 一级6.
    out += industry_item("850" + std::to_string(100 + i) + ".SI", "三级" + std::to_string(i),
                         "二级" + std::to_string(i % LEVEL2));
  }
  return out + "</div></body></html>";
}

std::string composition_page(int industry) {
  std::string out =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + page_chrome();
  // The stock code heading has a script element inside it, so a reader of the headings meets more
  // than plain text there.
  out +=
      "<table id=\"tableID\"><thead><tr><th>序号</th><th>股票代码<script "
      "type=\"application/ld+json\">"
      "{\"@context\":\"https://schema.org\"}</script></th><th>股票简称</th><th>纳入时间</th>";
  // These eight headings pair by position with the eight number cells written for each stock
  // below; the two counts must change together.
  for (const char* h :
       {"最新价", "涨跌幅", "市盈率TTM", "市净率", "股息率", "总市值", "流通市值", "换手率"}) {
    out += std::string("<th>") + h + "</th>";
  }
  out += "</tr></thead><tbody>";
  for (int s = 0; s < STOCKS_PER_INDUSTRY; ++s) {
    // Each industry takes its own block of 18 codes, so no stock appears on two pages: industry 0
    // starts at 600000 and industry 299 ends at 605399.
    std::string code = std::to_string(600000 + industry * STOCKS_PER_INDUSTRY + s) + ".SH";
    out += "<tr class=\"index-basic-composition-item\" data-stock-code=\"" + code + "\"><td>" +
           std::to_string(s + 1) + "</td><td><a href=\"/s/" + code + "\">" + code +
           "</a></td><td>股票" + std::to_string(s) + "</td><td>2021-07-30</td>";
    for (int c = 0; c < 8; ++c) out += "<td>" + std::to_string(10.5 + c) + "</td>";
    out += "</tr>";
  }
  return out + "</tbody></table></body></html>";
}

// Trading days from 1995 on, oldest first.
std::vector<tavrix::Date> trading_days() {
  std::vector<tavrix::Date> out;
  // The loop steps through calendar days but counts only the weekdays kept; public holidays are
  // not left out. 7,500 weekdays from Monday 1995-01-02 end on 2023-09-29, inside the range the
  // channel benchmark asks for.
  for (tavrix::Date d = tavrix::Date::from_ymd(1995, 1, 2); out.size() < HISTORY_DAYS; d.days++) {
    int weekday = (d.days + 4) % 7;  // 1970-01-01 was a Thursday; 0 is Sunday
    if (weekday != 0 && weekday != 6) out.push_back(d);
  }
  return out;
}

std::string csi_history() {
  tavrix::Json rows = tavrix::Json::array();
  for (auto d : trading_days()) {
    // Only the date differs between rows; the prices are constant, as the cost of reading them is
    // what matters here.
    rows.push_back({{"tradeDate", tavrix::date_to_str(d)},
                    {"indexCode", "000300"},
                    {"indexNameCnAll", "沪深300指数"},
                    {"indexNameCn", "沪深300"},
                    {"indexNameEnAll", "CSI 300 Index"},
                    {"indexNameEn", "CSI 300"},
                    {"open", 3975.01},
                    {"high", 3996.44},
                    {"low", 3954.1},
                    {"close", 3981.69},
                    {"change", 7.44},
                    {"changePct", 0.19},
                    {"tradingVol", 1512.33},
                    {"tradingValue", 2465.25},
                    {"consNumber", 300},
                    {"peg", nullptr}});
  }
  // The status code is a string in this reply and a number in the other source's.
  return tavrix::dump(
      tavrix::Json{{"code", "200"}, {"msg", "Success"}, {"data", rows}, {"success", true}});
}

std::string cni_history() {
  tavrix::Json rows = tavrix::Json::array();
  auto days = trading_days();
  for (auto it = days.rbegin(); it != days.rend(); ++it) {  // newest first, as the source sends
    // Cells have no names of their own: their order must follow the "item" list below, so the
    // second is "current" and the last, null, is "avg".
    rows.push_back({tavrix::date_to_lstr(*it), 10414.61, 10649.03, 10603.81, 10414.61, 10414.61,
                    -178.09, "-1.68%", 4251.22, 3712.3, nullptr});
  }
  tavrix::Json data = {{"indexCode", "399001"},
                       {"indexName", "深证成指"},
                       {"item",
                        {"timestamp", "current", "high", "open", "low", "close", "chg", "percent",
                         "amount", "volume", "avg"}},
                       {"data", rows}};
  return tavrix::dump(tavrix::Json{{"code", 200}, {"message", "success"}, {"data", data}});
}

// The environment of the run: its sessions go to the loopback server of sources().
tavrix::test::TestEnvironment& environment() {
  static tavrix::test::TestEnvironment instance;
  return instance;
}

// One loopback server for the whole run, with the environment's source base pointing at it.
tavrix::test::PublicSources& sources() {
  // The replies are generated once and declared ahead of the server object, so they exist before
  // it starts and, as statics are destroyed in reverse order, outlive it while its handler reads
  // them.
  static std::string overview = overview_page();
  static std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    for (int i = 0; i < LEVEL3; ++i) out.push_back(composition_page(i));
    return out;
  }();
  static std::string csi = csi_history(), cni = cni_history();
  static tavrix::test::PublicSources instance(
      environment(), [](tavrix::test::FixtureServer& server) {
        server.serve("/stockdata/sw-industry-overview", overview);
        server.get("/stockdata/index-composition",
                   [](const httplib::Request& req, httplib::Response& res) {
                     // The three digits after "850" give the page: "850100.SI" is page 0 and
                     // "850399.SI" page 299. This undoes the 100 + i used when the codes were
                     // written.
                     int i = std::stoi(req.get_param_value("industryCode").substr(3, 3)) - 100;
                     res.set_content(pages.at(i), "text/html");
                   });
        server.serve("/csindex-home/perf/index-perf", csi, "application/json");
        server.serve("/market/market/getIndexDailyDataWithDataFormat", cni, "application/json");
      });
  return instance;
}

void BM_ShenwanAssembly_Fetch(benchmark::State& state) {
  // Called before the loop so that generating the pages and starting the server stay untimed, and
  // so that the environment points at the loopback server before a session is made.
  sources();
  for (auto _ : state) {
    auto session_ptr = environment().http_session({});
    HttpSession& session = *session_ptr;
    size_t bytes = 0;
    // The overview is fetched twice, which with the 300 composition pages makes 302 requests per
    // iteration, all on one session.
    for (int i = 0; i < 2; ++i)
      bytes +=
          session.get(session.source_url("https://legulegu.com/stockdata/sw-industry-overview"))
              .body.size();
    for (int i = 0; i < LEVEL3; ++i) {
      bytes += session
                   .get(session.source_url(
                       "https://legulegu.com/stockdata/index-composition?industryCode=850" +
                       std::to_string(100 + i) + ".SI"))
                   .body.size();
    }
    // The counter is assigned, not added to, so it shows the size of one iteration's download.
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  }
}
BENCHMARK(BM_ShenwanAssembly_Fetch)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ShenwanAssembly_Channel(benchmark::State& state) {
  sources();
  for (auto _ : state) {
    // A new channel is made in each iteration, so its construction is part of the time.
    auto frame = OpenDataChannel(environment()).get_sw_industry_constituent();
    state.counters["rows"] = static_cast<double>(frame.row_count());
  }
}
BENCHMARK(BM_ShenwanAssembly_Channel)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_History30Years_Fetch(benchmark::State& state) {
  sources();
  // Argument 0 picks the first source and 1 the second, the same choice as in the channel
  // benchmark, so runs with equal arguments form a pair.
  std::string url = state.range(0) == 0
                        ? "https://www.csindex.com.cn/csindex-home/perf/index-perf"
                        : "http://hq.cnindex.com.cn/market/market/getIndexDailyDataWithDataFormat";
  for (auto _ : state) {
    auto session_ptr = environment().http_session({});
    HttpSession& session = *session_ptr;
    state.counters["MB"] =
        static_cast<double>(session.get(session.source_url(url)).body.size()) / 1e6;
  }
}
BENCHMARK(BM_History30Years_Fetch)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"cni"})
    ->Unit(benchmark::kMillisecond);

void BM_History30Years_Channel(benchmark::State& state) {
  sources();
  // The company name is the only argument that differs between the two runs.
  const char* company = state.range(0) == 0 ? "中证指数有限公司" : "国证指数有限公司";
  for (auto _ : state) {
    auto frame = OpenDataChannel(environment())
                     .get_index_trade("000300", "沪深300", company, "19950101", "20241231");
    state.counters["rows"] = static_cast<double>(frame.row_count());
  }
}
// The argument's name appears in the report, as cni:0 and cni:1.
BENCHMARK(BM_History30Years_Channel)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"cni"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
