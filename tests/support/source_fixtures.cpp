/*
 * Answers HTTP requests for Chinese market data on a FixtureServer, partly with generated replies
 * and partly with recorded files from tests/fixtures. The SourceFixtures constructor fills one
 * shared Data object (today, indexes, trading days, bond dates, stocks) and then registers routes
 * whose handlers capture it and build their replies on demand. Index values come from formulas
 * over the index code and a day position, so the history, valuation and list replies agree about
 * the same index and day. After construction the handlers only read Data, except for the cache of
 * sample workbooks, which has a mutex because requests may run at the same time.
 */
#include "support/source_fixtures.h"

#include <httplib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>

#include "format/digest.h"
#include "json/json.h"
#include "model/model.h"
#include "repository/repository.h"
#include "support/temp_dir.h"
#include "time/china_time.h"
#include "time/date.h"

namespace tavrix::test {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

constexpr const char* JSON_TYPE = "application/json;charset=UTF-8";
constexpr const char* HTML_TYPE = "text/html;charset=utf-8";
constexpr const char* PBC_LIST = "/zhengcehuobisi/125207/125213/125431/125475/17081/index1.html";
constexpr const char* PBC_NEW_LIST =
    "/zhengcehuobisi/125207/125213/125431/125475/17081/17081-1.html";
constexpr const char* PBC_DIR = "/zhengcehuobisi/125207/125213/125431/125475/";
constexpr int PBC_ANNOUNCEMENTS = 5;
// Both values are handed out by the valuation page and checked by the pe and pb API handlers, so
// the two sides must use these same constants.
constexpr const char* LEGULEGU_CSRF = "b6f1c2d0-csrf";
constexpr const char* LEGULEGU_COOKIE = "SESSION=legulegu-session-1";

// Holds 31 names, and level1() is capped at 31 for that reason; change both together, or name1()
// reads past the end.
const char* const SW_LEVEL1[] = {
    "农林牧渔", "基础化工", "钢铁",     "有色金属", "电子",     "汽车",     "家用电器", "食品饮料",
    "纺织服饰", "轻工制造", "医药生物", "公用事业", "交通运输", "房地产",   "商贸零售", "社会服务",
    "银行",     "非银金融", "综合",     "建筑材料", "建筑装饰", "电力设备", "机械设备", "国防军工",
    "计算机",   "传媒",     "通信",     "煤炭",     "石油石化", "环保",     "美容护理"};

// `company` decides what is served: cni_list() and cni_samples() take only 国证指数有限公司, while the two
// history replies and the valuation series take any known index.
struct GenIndex {
  std::string code, name, company;
};

// The shift by 3 makes Monday 0: day 0 gives 3, a Thursday, and day 2 gives 5, a Saturday, which
// is refused. Public holidays are not known here, so they count as trading days.
bool weekday(Date d) {
  return (d.days + 3) % 7 < 5;
}  // 1970-01-01 was a Thursday

// `count` weekdays ending with the last weekday on or before `last`, oldest first.
std::vector<Date> weekdays_until(Date last, int count) {
  // Filled from the back while walking down the calendar, so the result is ascending without a
  // reversal. For a Sunday and count 2, the last slot gets Friday and the one before it Thursday.
  // A negative count becomes an empty list.
  std::vector<Date> out(static_cast<size_t>(std::max(count, 0)));
  Date d = last;
  for (size_t i = out.size(); i > 0;) {
    if (weekday(d)) out[--i] = d;
    d.days -= 1;
  }
  return out;
}

// Only fills up and does not cut: pad(7, 3) is "007" while pad(1234, 3) stays "1234"; the max()
// keeps the fill length from going negative.
std::string pad(int value, int width) {
  std::string s = std::to_string(value);
  return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
}

double round2(double v) {
  return std::round(v * 100) / 100;
}
double round4(double v) {
  return std::round(v * 10000) / 10000;
}
// Two decimals as text: "1234.50".
std::string format2(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

// A smooth deterministic wander around 1, different for each seed.
double wander(int seed, int i) {
  // The two sines add at most 0.35 either way, so the result stays between 0.65 and 1.35, and a
  // price built from it is not zero when csi_history() and cni_history() divide by it. The seed
  // only shifts the phases. `i` counts days and may be negative.
  return 1 + 0.25 * std::sin(i / 97.0 + seed) + 0.1 * std::sin(i / 13.0 + 2.0 * seed);
}

std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string cell_ref(size_t col, size_t row) {
  std::string letters;
  // Column letters have no zero digit, hence the c - 1 in both steps: column 25 gives Z, and
  // column 26 starts with c = 27, yields A, goes on with c = 1 and yields A again, so AA. Both
  // arguments count from 0, the rows of the sheet from 1.
  for (size_t c = col + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), 'A' + (c - 1) % 26);
  return letters + std::to_string(row + 1);
}

// A one-sheet .xlsx workbook: texts as inline strings, numbers as numbers.
std::string xlsx(const std::vector<std::vector<Json>>& rows) {
  std::string sheet =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  for (size_t r = 0; r < rows.size(); ++r) {
    sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (size_t c = 0; c < rows[r].size(); ++c) {
      // A value that is neither text nor number, such as null, writes no cell; its neighbours keep
      // their places because each cell carries its own reference.
      const Json& v = rows[r][c];
      if (v.is_string()) {
        sheet += "<c r=\"" + cell_ref(c, r) + "\" t=\"inlineStr\"><is><t>" +
                 xml_escape(v.get<std::string>()) + "</t></is></c>";
      } else if (v.is_number()) {
        sheet += "<c r=\"" + cell_ref(c, r) + "\"><v>" + v.dump() + "</v></c>";
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  // The parts lead from the package to the sheet: the root relationship names the workbook, and
  // the workbook's rId1 names sheet1.xml. Renaming a part means changing the references to it in
  // the others as well.
  const std::pair<std::string, std::string> parts[] = {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  return zip_archive({std::begin(parts), std::end(parts)});
}

std::filesystem::path fixture_path(const std::string& relative) {
  return std::filesystem::path(TAVRIX_SOURCE_DIR) / "tests" / "fixtures" / relative;
}

void not_found(Res& res) {
  res.status = 404;
  res.set_content("<html><body>404 Not Found</body></html>", "text/html");
}

void send_fixture(Res& res, const std::string& relative, const std::string& type) {
  if (!std::filesystem::exists(fixture_path(relative))) return not_found(res);
  res.set_content(fixture(relative), type);
}

// A request body as JSON; null when it is none.
Json body_json(const Req& req) {
  return Json::parse(req.body, nullptr, false);
}

std::string member(const Json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

SourceVolume SourceVolume::realistic() {
  // Fields not set here, such as moved_paths, latest_yield_30y and reverse_repo_rate, keep their
  // defaults.
  SourceVolume v;
  v.extra_cni_indexes = 17;
  v.trading_days = 8000;
  v.stocks = 5000;
  v.industries = 300;
  v.bond_days = 9000;
  v.samples_per_index = 100;
  return v;
}

struct SourceFixtures::Data {
  SourceVolume volume;
  Date today;
  std::vector<GenIndex> indexes;  // served in full
  std::vector<Date> days;         // trading days, oldest first
  std::vector<Date> bond_dates;   // oldest first
  std::vector<std::string> stocks;
  // Guards `samples` alone; the other fields are complete before the first route is registered and
  // are not changed afterwards.
  std::mutex mutex;
  std::map<std::string, std::string> samples;  // CNI sample workbooks by index code

  // The pointer leads into `indexes`, and tracking_funds() even derives a position from it, so the
  // vector must not change once requests are served. Null means an unknown code.
  const GenIndex* index(const std::string& code) const {
    for (const auto& i : indexes) {
      if (i.code == code) return &i;
    }
    return nullptr;
  }
  int seed(const std::string& code) const {
    // A base-31 hash of the characters, cut down by the remainder: "000300" comes to 1420008771
    // and gives 771. Codes of six digits stay within int, at 1686256992 or less before the
    // remainder.
    int s = 0;
    for (char c : code) s = s * 31 + c;
    return s % 1000;
  }
  std::string stock_name(size_t i) const { return "样本" + stocks[i]; }

  //--- Shenwan (legulegu) ---
  int level3() const { return std::max(1, volume.industries); }
  // Each level is a third of the one below and at least 1, as the names are spread over it with %:
  // 300 industries give 100 on level 2 and 31 on level 1, where 33 is cut to the number of names
  // in SW_LEVEL1.
  int level2() const { return std::max(1, level3() / 3); }
  int level1() const { return std::min(31, std::max(1, level2() / 3)); }
  std::string name1(int k) const {
    // The suffix goes on the first industry only, but reaches the names of its descendants too,
    // because name2() and name3() build on name1().
    return SW_LEVEL1[k] + (k == 0 ? volume.industry_name_suffix : std::string());
  }
  std::string name2(int j) const { return name1(j % level1()) + pad(j, 2) + "Ⅱ"; }
  // Takes the level-1 name through the level-2 parent, so the whole chain agrees. With 300
  // industries, i = 250 has parent 250 % 100 = 50 and ancestor 50 % 31 = 19, giving 建筑材料250Ⅲ under
  // 建筑材料50Ⅱ.
  std::string name3(int i) const { return name1((i % level2()) % level1()) + pad(i, 3) + "Ⅲ"; }
  std::string code3(int i) const { return "85" + pad(i, 4) + ".SI"; }

  std::string overview() const {
    auto item = [](const std::string& code, const std::string& name, int count,
                   const std::string& parent) {
      return "<div class=\"lg-industries-item\"><a href=\"/stockdata/index-composition?"
             "industryCode=" +
             code + "\"><div class=\"lg-industries-item-chinese-title\">" + code +
             "</div><div class=\"lg-industries-item-number\">" + xml_escape(name) + "(" +
             std::to_string(count) + ")" +
             (parent.empty()
                  ? ""
                  : "<span class=\"parent-industry-name\">[" + xml_escape(parent) + "]</span>") +
             "</div></a></div>\n";
    };
    std::string html =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>申万行业分类概览"
        "</title></head><body>\n<div id=\"level1Items\" class=\"lg-industries\">\n";
    for (int k = 0; k < level1(); ++k) html += item("801" + pad(k, 3) + ".SI", name1(k), 0, "");
    html += "</div>\n<div id=\"level2Items\" class=\"lg-industries\">\n";
    for (int j = 0; j < level2(); ++j) {
      html += item("802" + pad(j, 3) + ".SI", name2(j), 0, name1(j % level1()));
    }
    html += "</div>\n<div id=\"level3Items\" class=\"lg-industries\">\n";
    for (int i = 0; i < level3(); ++i) html += item(code3(i), name3(i), 0, name2(i % level2()));
    return html + "</div>\n</body></html>\n";
  }

  std::string composition(const std::string& industry_code) const {
    int industry = -1;
    for (int i = 0; i < level3(); ++i) {
      // The code is compared with each generated one rather than parsed, so malformed input simply
      // matches nothing and ends in an empty page, which the route turns into a 404.
      if (code3(i) == industry_code) industry = i;
    }
    if (industry < 0) return "";
    std::string html =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"></head><body>\n"
        "<table id=\"tableID\"><thead><tr><th>序号</th><th>股票代码</th><th>股票简称</th>"
        "<th>纳入时间</th><th>最新价</th></tr></thead><tbody>\n";
    int n = 0;
    // Stock s belongs to industry s % level3(), so stepping by level3() puts each stock in exactly
    // one industry. With 5000 stocks and 300 industries, industry 250 lists positions 250, 550 and
    // so on to 4750, which is 16 stocks.
    for (size_t s = static_cast<size_t>(industry); s < stocks.size();
         s += static_cast<size_t>(level3())) {
      std::string full = stocks[s] + (stocks[s][0] == '6' ? ".SH" : ".SZ");
      html += "<tr class=\"index-basic-composition-item\" data-stock-code=\"" + full + "\"><td>" +
              std::to_string(++n) + "</td><td><a href=\"/s/" + stocks[s] + "\">" + full +
              "</a></td><td>" + stock_name(s) + "</td><td>2014-02-21</td><td>9.99</td></tr>\n";
    }
    return html + "</tbody></table></body></html>\n";
  }

  //--- Eastmoney ---
  static Json quote_page(const Json& rows, const Req& req) {
    // atoi gives 0 for a missing or non-numeric parameter, and max() lifts that to 1, so a request
    // without paging gets one row of page 1.
    size_t size = std::max(1, std::atoi(req.get_param_value("pz").c_str()));
    size_t page = std::max(1, std::atoi(req.get_param_value("pn").c_str()));
    Json diff = Json::array();
    // Page 2 at size 100 covers positions 100 to 199. A page past the end gives an empty `diff`,
    // while `total` still counts all rows, so a client can work out how many pages to ask for.
    for (size_t i = (page - 1) * size; i < rows.size() && i < page * size; ++i)
      diff.push_back(rows[i]);
    return Json{{"rc", 0}, {"rt", 6}, {"data", {{"total", rows.size()}, {"diff", diff}}}};
  }

  Json fx_quotes() const {
    // The source's own codes: central-parity pairs end in C (USDCNYC, CNYHKDC), none is USDCNY.
    const char* pairs[][2] = {{"USDCNH", "美元兑离岸人民币"},  {"EURUSD", "欧元兑美元"},
                              {"USDJPY", "美元兑日元"},        {"GBPUSD", "英镑兑美元"},
                              {"USDCNYC", "美元人民币中间价"}, {"EURCNYC", "欧元人民币中间价"},
                              {"CNYHKDC", "人民币港币中间价"}};
    Json rows = Json::array();
    int i = 0;
    for (auto& [code, name] : pairs) {
      // Depends on the pair's position and on today, so a price holds for the life of the
      // fixtures. The factor puts even positions between 4.9 and 9.1 and odd ones between 1.78 and
      // 2.62.
      double price = round4(1 + 6 * wander(i, today.days) * (i % 2 ? 0.2 : 1));
      rows.push_back({{"f1", 4},
                      {"f2", price},
                      {"f3", round2(0.1 * (i - 2))},
                      {"f4", 0.0012},
                      {"f12", code},
                      {"f13", 133},
                      {"f14", name},
                      {"f15", price},
                      {"f16", price},
                      {"f17", price},
                      {"f18", price},
                      {"f152", 2}});
      ++i;
    }
    return rows;
  }

  static Json series(bool shanghai) {
    Json rows = Json::array();
    if (shanghai) {
      rows.push_back({{"f2", 3351.76}, {"f3", 1.37}, {"f12", "000001"}, {"f14", "上证指数"}});
      rows.push_back({{"f2", 2724.08}, {"f3", 1.16}, {"f12", "000016"}, {"f14", "上证50"}});
    } else {
      rows.push_back({{"f2", 10414.61}, {"f3", -1.68}, {"f12", "399001"}, {"f14", "深证成指"}});
      rows.push_back({{"f2", 1523.3}, {"f3", 0.4}, {"f12", "399106"}, {"f14", "深证综指"}});
    }
    return rows;
  }

  Json treasury(const Req& req) const {
    size_t size = std::max(1, std::atoi(req.get_param_value("pageSize").c_str()));
    size_t page = std::max(1, std::atoi(req.get_param_value("pageNumber").c_str()));
    std::smatch m;
    // Kept in a named variable because the match `m` holds iterators into it; a temporary would be
    // gone by the time m[1] is read.
    std::string filter = req.get_param_value("filter");
    // Without a date in the filter the lowest possible date stays, so each bond date passes.
    Date from{INT32_MIN};
    if (std::regex_search(filter, m, std::regex(R"(>='(\d{4}-\d{2}-\d{2})')"))) {
      from = *parse_iso_date_prefix(m[1].str());
    }
    std::vector<size_t> chosen;  // newest first
    for (size_t i = bond_dates.size(); i > 0; --i) {
      if (bond_dates[i - 1] >= from) chosen.push_back(i - 1);
    }
    if (chosen.empty()) {
      // Having no row for the dates is reported as a failure with a null result, not as success
      // with an empty list.
      return {{"result", nullptr}, {"success", false}, {"message", "返回数据为空"}, {"code", 9201}};
    }
    Json rows = Json::array();
    size_t n = bond_dates.size();
    for (size_t k = (page - 1) * size; k < chosen.size() && k < page * size; ++k) {
      // i + 1 == n is the newest bond date and gets latest_yield_30y exactly as configured,
      // whatever the filter; the oldest of 9000 days lies about 2.5 above it (2.5 * 8999 / 9000).
      // The sine adds a ripple of up to 0.05.
      size_t i = chosen[k];
      // The 30-year yield drifts down to the chosen newest value.
      double y30 =
          i + 1 == n
              ? volume.latest_yield_30y
              : round4(volume.latest_yield_30y + 2.5 * (n - 1 - i) / n + 0.05 * std::sin(i / 7.0));
      double y10 = round4(y30 - 0.3), y2 = round4(y30 - 0.8), y5 = round4(y30 - 0.55);
      Json row = {{"SOLAR_DATE", date_to_lstr(bond_dates[i]) + " 00:00:00"},
                  {"EMM00588704", y2},
                  {"EMM00166462", y5},
                  {"EMM00166466", y10},
                  {"EMM00166469", y30},
                  {"EMM01276014", round4(y10 - y2)},
                  {"EMM00000024", nullptr},
                  {"EMG00001306", 4.24},
                  {"EMG00001308", 4.3},
                  {"EMG00001310", 4.4},
                  {"EMG00001312", 4.6},
                  {"EMG01339436", 0.16},
                  {"EMG00159635", nullptr}};
      rows.push_back(row);
    }
    // Rounds up: 501 rows at size 500 give (501 + 499) / 500 = 2 pages.
    size_t pages = (chosen.size() + size - 1) / size;
    return {{"version", "fixture"},
            {"result", {{"pages", pages}, {"data", rows}, {"count", chosen.size()}}},
            {"success", true},
            {"message", "ok"},
            {"code", 0}};
  }

  //--- index history ---
  double close(const std::string& code, long day) const {
    // `day` is a position in `days`, not a date. As `days` ends at the current day, the figure for
    // a given date depends on trading_days and on the day of the run, so a test cannot fix it as a
    // constant.
    return round2(1000 * wander(seed(code), static_cast<int>(day)));
  }
  // The rolling PE of the index on its trading day `day` (negative: that many weekdays before
  // the index history): CSI's `peg` and legulegu's addTtmPe.
  double pe(const std::string& code, long day) const {
    return round2(12 * wander(seed(code) + 7, static_cast<int>(day)));
  }
  // The trading days within [from, to], oldest first.
  std::vector<size_t> days_between(Date from, Date to) const {
    std::vector<size_t> out;
    for (size_t i = 0; i < days.size(); ++i) {
      if (days[i] >= from && days[i] <= to) out.push_back(i);
    }
    return out;
  }

  Json csi_history(const Req& req) const {
    std::string code = req.get_param_value("indexCode");
    const GenIndex* index = this->index(code);
    Json rows = Json::array();
    if (index) {
      Date from = str_to_date(req.get_param_value("startDate"));
      Date to = str_to_date(req.get_param_value("endDate"));
      for (size_t i : days_between(from, to)) {
        // The open is the previous close, and high and low are the larger and smaller of the two.
        // The first stored day has no predecessor and uses its own close, so its change is 0.
        double c = close(code, i), prev = i ? close(code, i - 1) : c;
        rows.push_back({{"tradeDate", date_to_str(days[i])},
                        {"indexCode", code},
                        {"indexNameCnAll", index->name + "指数"},
                        {"indexNameCn", index->name},
                        {"open", prev},
                        {"high", std::max(c, prev)},
                        {"low", std::min(c, prev)},
                        {"close", c},
                        {"change", round2(c - prev)},
                        {"changePct", round2(100 * (c - prev) / prev)},
                        {"tradingVol", 1500.5},
                        {"tradingValue", 2400.25},
                        {"consNumber", 300},
                        {"peg", pe(code, static_cast<long>(i))}});
      }
    }
    return {{"code", "200"}, {"msg", "Success"}, {"data", rows}, {"success", true}};
  }

  // `new_form`: the replacement path's reply, timestamps in epoch milliseconds (China
  // midnight) and the prices as texts.
  Json cni_history(const Req& req, bool new_form = false) const {
    std::string code = req.get_param_value("indexCode");
    const GenIndex* index = this->index(code);
    Json rows = Json::array();
    if (index) {
      auto from = parse_iso_date_prefix(req.get_param_value("startDate"));
      auto to = parse_iso_date_prefix(req.get_param_value("endDate"));
      // A missing or unreadable date opens that end of the range, so a request with neither gets
      // the full history.
      auto chosen = days_between(from.value_or(Date{INT32_MIN}), to.value_or(Date{INT32_MAX}));
      for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {  // newest first
        size_t i = *it;
        double c = close(code, i), prev = i ? close(code, i - 1) : c;
        // The order must follow the `item` list in the reply: timestamp, current, high, open, low,
        // close, chg, percent, amount, volume, avg. `c` appears twice, as current and as close.
        Json row =
            Json::array({date_to_lstr(days[i]), c, std::max(c, prev), prev, std::min(c, prev), c,
                         round2(c - prev), std::to_string(round2(100 * (c - prev) / prev)) + "%",
                         4251.22, 3712.3, nullptr});
        if (new_form) {
          // China midnight is 8 hours before UTC midnight: day 1 gives (86400 - 28800) * 1000 =
          // 57600000. The cast comes first because present-day milliseconds do not fit in an int.
          row[0] = (static_cast<int64_t>(days[i].days) * 86400 - 8 * 3600) * 1000;
          for (size_t k = 1; k <= 5; ++k) row[k] = format_double(row[k].get<double>());
        }
        rows.push_back(std::move(row));
      }
    }
    return {{"code", 200},
            {"message", "success"},
            {"data",
             {{"indexCode", code},
              {"indexName", index ? index->name : ""},
              {"item",
               {"timestamp", "current", "high", "open", "low", "close", "chg", "percent", "amount",
                "volume", "avg"}},
              {"data", rows}}}};
  }

  // legulegu's long series of an index it covers, its `date` a UTC instant (16:00 of the day
  // before: Beijing midnight); the PB reply has the PB members.
  // legulegu's series reach back before the index history (to 2005 at the site): the weekdays
  // of volume.valuation_history_days ending with the last trading day.
  Json legulegu_valuation(const std::string& code, bool pb) const {
    Json rows = Json::array();
    // days.back() below needs at least one day.
    if (days.empty()) return {{"data", rows}};
    auto all = weekdays_until(
        days.back(), std::max(volume.valuation_history_days, static_cast<int>(days.size())));
    // The max() above keeps this from going negative. With 3 index days and 5 valuation days it is
    // 2, and i runs from -2 to 2, so i = 0 is days[0] and the series meets the other histories on
    // the same dates.
    long before = static_cast<long>(all.size() - days.size());
    for (size_t k = 0; k < all.size(); ++k) {
      long i = static_cast<long>(k) - before;
      double v = pb ? round2(pe(code, i) / 8) : pe(code, i);
      std::string day = date_to_lstr(Date{all[k].days - 1}) + "T16:00:00.000+0000";
      Json row = {{"date", day}, {"close", close(code, i)}};
      std::string x = pb ? "Pb" : "Pe";
      row["addTtm" + x] = v;
      row["ttm" + x] = round2(v * 1.1);
      row["middleTtm" + x] = round2(v * 0.9);
      row["addLyr" + x] = round2(v + 0.5);
      row["lyr" + x] = round2(v + 0.7);
      rows.push_back(std::move(row));
    }
    return {{"data", rows}};
  }

  Json cni_list() const {
    Json rows = Json::array();
    for (const auto& i : indexes) {
      if (i.company != "国证指数有限公司") continue;
      rows.push_back({{"indexcode", i.code},
                      {"indexname", i.name},
                      {"indexfullcname", i.name + "指数"},
                      {"samplesize", std::to_string(volume.samples_per_index)},
                      {"closeingPoint", "1000.00"}});
      // Today's figures, beside the close of the last stored day; 399001's as texts, the way
      // the list has sent numbers at times.
      if (days.empty()) continue;
      Json& row = rows.back();
      size_t last = days.size() - 1;
      // The same position and formula as the last row of the histories, so the list and the
      // history agree on the newest day.
      double pe_now = pe(i.code, static_cast<long>(last));
      row["closeingPoint"] =
          i.code == "399001" ? Json(format2(close(i.code, last))) : Json(close(i.code, last));
      row["peDynamic"] = i.code == "399001" ? Json(format2(pe_now)) : Json(pe_now);
      row["peStatic"] = i.code == "399001" ? Json(format2(pe_now + 1)) : Json(round2(pe_now + 1));
      row["pb"] = i.code == "399001" ? Json("2.35") : Json(2.35);
    }
    return {{"code", 0},
            {"message", "success"},
            {"data", {{"total", rows.size()}, {"status", 0}, {"rows", rows}}}};
  }

  // The monthly samples of a CNI index as the publisher's .xlsx; empty for unknown codes.
  std::string cni_samples(const std::string& code, const std::string& month) {
    const GenIndex* index = this->index(code);
    if (!index || index->company != "国证指数有限公司") return "";
    std::lock_guard lock(mutex);
    // operator[] adds an empty book on first use, and empty then means not built yet. The
    // reference stays good because a std::map does not move its entries. The copy returned is made
    // while the lock is still held.
    auto& book = samples[code + "/" + month];
    if (book.empty()) {
      std::vector<std::vector<Json>> rows = {
          {"日期", "样本代码", "样本简称", "所属行业", "总市值(亿元)", "权重（%）"}};
      // Takes no more samples than there are stocks; with no stocks the loop does not run, so its
      // % stocks.size() does not divide by zero.
      int n = std::min<int>(volume.samples_per_index, static_cast<int>(stocks.size()));
      double weight = round4(100.0 / std::max(n, 1));
      for (int j = 0; j < n; ++j) {
        // Starts at a place set by the code and steps by 101. For 399001 the seed is 150, so with
        // 5000 stocks it takes 5550 % 5000 = 550, then 651 and 752. As 101 is prime, no stock
        // repeats unless the number of stocks is a multiple of 101.
        size_t s =
            (static_cast<size_t>(seed(code)) * 37 + static_cast<size_t>(j) * 101) % stocks.size();
        rows.push_back({month + "-28", stocks[s], stock_name(s), "工业", 100.5 + j, weight});
      }
      book = xlsx(rows);
    }
    return book;
  }

  //--- Lixinger ---
  // Two funds per index: an ETF and an enhanced index fund (not an ETF).
  Json tracking_funds(const std::string& code) const {
    const GenIndex* index = this->index(code);
    if (!index) return {{"code", 1}, {"message", "success"}, {"data", Json::array()}};
    // The index's position makes the fund codes distinct: 000300 at position 0 gets 510000 and
    // 160000, 399001 gets 510001 and 160001. Reordering the indexes changes these codes.
    size_t k = static_cast<size_t>(index - indexes.data());
    std::string etf = "51" + pad(static_cast<int>(k), 4);
    std::string enhanced = "16" + pad(static_cast<int>(k), 4);
    Json data = Json::array({{{"stockCode", etf},
                              {"areaCode", "cn"},
                              {"exchange", "sh"},
                              {"market", "a"},
                              {"name", "样本" + index->name + "交易型开放式指数证券投资基金"},
                              {"shortName", index->name + "ETF"}},
                             {{"stockCode", enhanced},
                              {"areaCode", "cn"},
                              {"exchange", "jj"},
                              {"market", "a"},
                              {"name", "样本" + index->name + "指数增强型证券投资基金"},
                              {"shortName", index->name + "增强A"}}});
    return {{"code", 1}, {"message", "success"}, {"data", data}};
  }

  Json fund_shares(const Json& body) const {
    // The fund's own code is not read, so each fund gets the same shares. If either date is
    // missing or unreadable, the list is empty.
    auto from = parse_iso_date_prefix(member(body, "startDate"));
    auto to = parse_iso_date_prefix(member(body, "endDate"));
    Json data = Json::array();
    if (from && to) {
      // Weekdays are served over the whole range asked for, also outside the stored trading days
      // and after today.
      for (Date d = *to; d >= *from; d.days -= 1) {  // newest first
        if (!weekday(d)) continue;
        double shares = 3.3e9 + 1e6 * (d.days % 97);
        data.push_back({{"date", date_to_lstr(d) + "T00:00:00+08:00"},
                        {"s", shares},
                        {"as", round2(shares * 1.1)},
                        {"et_shares", shares},
                        {"et_as", round2(shares * 1.1)}});
      }
    }
    return {{"code", 1}, {"message", "success"}, {"data", data}};
  }

  //--- central bank ---
  std::vector<Date> announcement_dates() const { return weekdays_until(today, PBC_ANNOUNCEMENTS); }
  // Derived from the date alone, so pbc_announcement() can find the date again by building the ids
  // once more. The announcement route accepts digits only, so the id must consist of digits.
  std::string announcement_id(Date d) const { return date_to_str(d) + "09150001"; }

  // `new_form`: the page as 17081-1.html, with the page count, a creation date in the head
  // and link texts cut short.
  std::string pbc_list(bool new_form = false) const {
    std::string html =
        "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=utf-8\" />" +
        std::string(new_form ? "<meta name=\"createDate\" content=\"2019-01-02 08:00:00\">" : "") +
        "<title>公开市场业务交易公告</title></head><body><div "
        "id=\"r_con\"><table>\n";
    auto dates = announcement_dates();
    int number = 100 + PBC_ANNOUNCEMENTS;
    for (auto it = dates.rbegin(); it != dates.rend(); ++it, --number) {
      std::string title = "公开市场业务交易公告 [" + std::to_string(it->year()) + "]第" +
                          std::to_string(number) + "号";
      // The title attribute has the full text in both forms; in the new form it is the one place
      // with the announcement's number.
      html += "<tr><td><font class=\"newslist_style\"><a href=\"" + std::string(PBC_DIR) +
              announcement_id(*it) + "/index.html\" target=\"_blank\" title=\"" + title + "\">" +
              (new_form ? "公开市场业务交易..." : title) + "</a></font><span class=\"hui12\">" +
              date_to_lstr(*it) + "</span></td></tr>\n";
    }
    if (new_form) {
      html +=
          "</table><input type=\"hidden\" id=\"article_paging_list_hidden\" "
          "moduleid=\"17081\" totalpage=\"1\"><table>";
    }
    return html + "</table></div></body></html>\n";
  }

  std::string pbc_announcement(const std::string& id) const {
    for (Date d : announcement_dates()) {
      if (announcement_id(d) != id) continue;
      char rate[32];
      std::snprintf(rate, sizeof rate, "%.2f%%", volume.reverse_repo_rate);
      return "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
             "charset=utf-8\" /></head><body><div class=\"zw_infor\"><span "
             "id=\"shijian\">发布时间："
             "" +
             date_to_lstr(d) +
             " 09:15:00</span></div><div id=\"zoom\"><p>人民银行开展了逆回购操作。</p>"
             "<table><tbody><tr><td>期限</td><td>操作利率</td><td>投标量</td><td>中标量</td></tr>"
             "<tr><td>7天</td><td>" +
             rate +
             "</td><td>1000亿元</td><td>1000亿元</td></tr></tbody></table></div></body></html>\n";
    }
    return "";
  }
};

SourceFixtures::SourceFixtures(FixtureServer& server, SourceVolume volume)
    : data_(std::make_shared<Data>()) {
  Data& d = *data_;
  d.volume = volume;
  // Taken once from the system clock, so a test running past midnight keeps one day for dates,
  // announcements and the token check.
  d.today = cst_today(system_clock());
  d.indexes.push_back({"000300", "沪深300", "中证指数有限公司"});
  d.indexes.push_back({"399001", "深证成指", "国证指数有限公司"});
  d.indexes.push_back({"399006", "创业板指", "国证指数有限公司"});
  for (int i = 1; i <= volume.extra_cni_indexes; ++i) {
    d.indexes.push_back({"9800" + pad(i, 2), "国证样本" + std::to_string(i), "国证指数有限公司"});
  }
  d.days = weekdays_until(d.today, volume.trading_days);
  d.bond_dates = weekdays_until(d.today, volume.bond_days);
  // Codes that the CSI weight sheets name too (600519 and 600600 on), so that a look-through
  // finds industries for most of an index's weight and 未知 for the rest.
  for (int i = 0; i < volume.stocks; ++i) {
    // Alternates two series of codes: 600600, 000001, 600601, 000002 and so on.
    d.stocks.push_back(i % 2 ? pad(1 + i / 2, 6) : std::to_string(600600 + i / 2));
  }
  // Replaces the last code; 600519 lies below the generated series that starts at 600600, so it
  // does not occur twice.
  if (!d.stocks.empty()) d.stocks.back() = "600519";

  auto data = data_;  // the handlers keep the data alive
  server.get("/stockdata/sw-industry-overview",
             [data](const Req&, Res& res) { res.set_content(data->overview(), HTML_TYPE); });
  server.get("/stockdata/index-composition", [data](const Req& req, Res& res) {
    std::string page = data->composition(req.get_param_value("industryCode"));
    if (page.empty()) res.status = 404;
    res.set_content(page, HTML_TYPE);
  });

  // The valuation page gives the CSRF token and the session cookie; the API answers only with
  // both and the day's token (md5 of China today), else the site's 403.
  server.get("/stockdata/sz50-ttm-lyr", [](const Req&, Res& res) {
    res.set_header("Set-Cookie", std::string(LEGULEGU_COOKIE) + "; Path=/");
    res.set_content(std::string("<html><head><meta name=\"_csrf\" content=\"") + LEGULEGU_CSRF +
                        "\"></head><body>市盈率</body></html>",
                    HTML_TYPE);
  });
  // The lambda copies `metric` as a pointer; it stays valid after the loop because it points to a
  // string literal.
  for (const char* metric : {"pe", "pb"}) {
    server.get(std::string("/api/stockdata/index-basic-") + metric, [data, metric](const Req& req,
                                                                                   Res& res) {
      std::string code = req.get_param_value("indexCode");
      // All three must match: the token from the page, the session cookie among whatever others
      // are sent, and the digest of the day fixed at construction.
      bool allowed = req.get_header_value("X-CSRF-Token") == LEGULEGU_CSRF &&
                     req.get_header_value("Cookie").find(LEGULEGU_COOKIE) != std::string::npos &&
                     req.get_param_value("token") == md5_hex(date_to_lstr(data->today));
      if (!allowed) {
        res.status = 403;
        return res.set_content(fixture("legulegu/2026/forbidden.html"), "text/html");
      }
      // Drops a market suffix, so 000300.SH is looked up as 000300; without a dot find() gives
      // npos and the whole text stays.
      std::string plain = code.substr(0, code.find('.'));
      if (!data->index(plain)) return res.set_content(R"({"data":[]})", JSON_TYPE);
      res.set_content(data->legulegu_valuation(plain, std::string(metric) == "pb").dump(),
                      JSON_TYPE);
    });
  }

  server.get("/api/qt/clist/get", [data](const Req& req, Res& res) {
    std::string fs = req.get_param_value("fs");
    // Compared literally, so the same markets in another order count as unknown and get an empty
    // list with total 0.
    Json rows = fs == "m:119,m:120,m:133" ? data->fx_quotes()
                : fs == "m:1+t:1"         ? Data::series(true)
                : fs == "m:0+t:5"         ? Data::series(false)
                                          : Json::array();
    res.set_content(Data::quote_page(rows, req).dump(), JSON_TYPE);
  });
  server.get("/api/data/v1/get", [data](const Req& req, Res& res) {
    std::string report = req.get_param_value("reportName");
    if (report == "RPTA_WEB_TREASURYYIELD") {
      res.set_content(data->treasury(req).dump(), JSON_TYPE);
    } else {
      send_fixture(res, "eastmoney/margin-page" + req.get_param_value("pageNumber") + ".json",
                   JSON_TYPE);
    }
  });

  // Registered on the underlying httplib server as a pattern, because the index code is part of
  // the file name; matches[1] is that code.
  server.server().Get(
      R"(/static/html/csindex/public/uploads/file/autofile/closeweight/(.+)closeweight\.xls)",
      [](const Req& req, Res& res) {
        send_fixture(res, "csindex/" + std::string(req.matches[1]) + "closeweight.xls",
                     "application/vnd.ms-excel");
      });
  server.server().Get(
      R"(/static/html/csindex/public/uploads/file/autofile/indicator/(.+)indicator\.xls)",
      [](const Req& req, Res& res) {
        send_fixture(res, "csindex/indicator/" + std::string(req.matches[1]) + "indicator.xls",
                     "application/vnd.ms-excel");
      });
  server.post("/csindex-home/exportExcel/indexAll/CH", [](const Req&, Res& res) {
    send_fixture(res, "csindex/index-all.xlsx",
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  });
  server.get("/csindex-home/perf/index-perf", [data](const Req& req, Res& res) {
    res.set_content(data->csi_history(req).dump(), JSON_TYPE);
  });

  server.get("/sample-detail/download", [data](const Req& req, Res& res) {
    std::string book =
        data->cni_samples(req.get_param_value("indexcode"), req.get_param_value("dateStr"));
    if (book.empty()) return res.set_content("暂无数据", HTML_TYPE);
    res.set_content(book, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  });
  server.get("/index/indexList",
             [data](const Req&, Res& res) { res.set_content(data->cni_list().dump(), JSON_TYPE); });
  server.get("/market/market/getIndexDailyDataWithDataFormat", [data](const Req& req, Res& res) {
    // With moved_paths set this path is gone, and only the replacement registered next answers;
    // that one is served in both cases.
    if (data->volume.moved_paths) return not_found(res);
    res.set_content(data->cni_history(req).dump(), JSON_TYPE);
  });
  server.get("/market/market/getIndexDailyData", [data](const Req& req, Res& res) {
    res.set_content(data->cni_history(req, true).dump(), JSON_TYPE);
  });

  server.post("/api/cn/index/tracking-fund", [data](const Req& req, Res& res) {
    res.set_content(data->tracking_funds(member(body_json(req), "stockCode")).dump(), JSON_TYPE);
  });
  server.post("/api/cn/fund/shares", [data](const Req& req, Res& res) {
    res.set_content(data->fund_shares(body_json(req)).dump(), JSON_TYPE);
  });
  server.post("/api/macro/interest-rates", [](const Req&, Res& res) {
    send_fixture(res, "lixinger/interest_rates.json", JSON_TYPE);
  });

  server.get(PBC_LIST, [data](const Req&, Res& res) {
    if (data->volume.moved_paths) return not_found(res);
    res.set_content(data->pbc_list(), HTML_TYPE);
  });
  server.get(PBC_NEW_LIST,
             [data](const Req&, Res& res) { res.set_content(data->pbc_list(true), HTML_TYPE); });
  // The scraper joins the site and the link with a "/", so the path may begin with two.
  server.server().Get(R"(/+zhengcehuobisi/125207/125213/125431/125475/(\d+)/index\.html)",
                      [data](const Req& req, Res& res) {
                        std::string page = data->pbc_announcement(req.matches[1]);
                        if (page.empty()) res.status = 404;
                        res.set_content(page, HTML_TYPE);
                      });
}

// Drops only this object's share of the data; the handlers keep theirs, so the routes go on
// answering.
SourceFixtures::~SourceFixtures() = default;

std::vector<std::string> SourceFixtures::index_codes() const {
  std::vector<std::string> out;
  for (const auto& i : data_->indexes) out.push_back(i.code);
  return out;
}

void SourceFixtures::watch_indexes(Repository& repo) const {
  for (const auto& code : index_codes()) {
    // Entries already there are left as they are, so a second call adds nothing.
    if (repo.find_first<WatchList>({eq("代码", code)})) continue;
    WatchList item;
    item.code = code;
    item.name = code;
    item.asset_class = std::string(text(WatchListAssetClass::INDEX));
    repo.save_entity(item);
  }
}

}  // namespace tavrix::test
