#include "channel/open_data/eastmoney_source.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <optional>

#include "base/cancellation.h"
#include "base/error.h"
#include "channel/open_data/index_company.h"
#include "channel/open_data/source_reply.h"
#include "channel/source_forms.h"
#include "channel/source_names.h"

namespace tavrix {
namespace {

constexpr const char* SOURCE = EASTMONEY_SOURCE;
constexpr const char* CLIST_URL = "https://push2.eastmoney.com/api/qt/clist/get";
constexpr const char* CLIST_REFERER = "https://quote.eastmoney.com/";
constexpr const char* CLIST_UT = "bd1d9ddb04089700cf9c27f6f7426281";
constexpr const char* DATACENTER_URL = "https://datacenter-web.eastmoney.com/api/data/v1/get";
constexpr const char* DATACENTER_REFERER = "https://data.eastmoney.com/";
// The server caps the page size at 100 (it was 200 before); larger asks get 100 rows anyway.
constexpr int CLIST_PAGE_SIZE = 100;
constexpr int DATACENTER_PAGE_SIZE = 500;
// A bound on the pages of one list, far above any real list, so a misbehaving server cannot
// keep the loop going.
constexpr int MAX_PAGES = 1000;

const std::vector<Field> FX_FIELDS = {
    {"f12", "代码", CellKind::TEXT},           {"f14", "名称", CellKind::TEXT},
    {"f2", "最新价", CellKind::NUMBER, false}, {"f4", "涨跌额", CellKind::NUMBER, false},
    {"f3", "涨跌幅", CellKind::NUMBER, false}, {"f17", "今开", CellKind::NUMBER, false},
    {"f15", "最高", CellKind::NUMBER, false},  {"f16", "最低", CellKind::NUMBER, false},
    {"f18", "昨收", CellKind::NUMBER, false},
};

const std::vector<Field> SERIES_FIELDS = {
    {"f12", "代码", CellKind::CODE},
    {"f14", "名称", CellKind::TEXT},
    {"f2", "最新价", CellKind::NUMBER, false},
    {"f3", "涨跌幅", CellKind::NUMBER, false},
};

std::vector<Field> datacenter_fields(std::string date_member,
                                     std::vector<std::pair<const char*, const char*>> members) {
  std::vector<Field> out{{std::move(date_member), "日期", CellKind::DATE}};
  for (auto [member, column] : members) out.push_back({member, column, CellKind::NUMBER, false});
  return out;
}

const std::vector<Field> MARGIN_FIELDS =
    datacenter_fields("STATISTICS_DATE", {{"FIN_BALANCE", "融资余额"},
                                          {"LOAN_BALANCE", "融券余额"},
                                          {"FIN_BUY_AMT", "融资买入额"},
                                          {"LOAN_SELL_AMT", "融券卖出额"},
                                          {"SECURITY_ORG_NUM", "证券公司数量"},
                                          {"OPERATEDEPT_NUM", "营业部数量"},
                                          {"PERSONAL_INVESTOR_NUM", "个人投资者数量"},
                                          {"ORG_INVESTOR_NUM", "机构投资者数量"},
                                          {"INVESTOR_NUM", "参与交易的投资者数量"},
                                          {"MARGINLIAB_INVESTOR_NUM", "有融资融券负债的投资者数量"},
                                          {"TOTAL_GUARANTEE", "担保物总价值"},
                                          {"AVG_GUARANTEE_RATIO", "平均维持担保比例"}});

const std::vector<Field> BOND_FIELDS =
    datacenter_fields("SOLAR_DATE", {{"EMM00588704", "中国国债收益率2年"},
                                     {"EMM00166462", "中国国债收益率5年"},
                                     {"EMM00166466", "中国国债收益率10年"},
                                     {"EMM00166469", "中国国债收益率30年"},
                                     {"EMM01276014", "中国国债收益率10年-2年"},
                                     {"EMM00000024", "中国GDP年增率"},
                                     {"EMG00001306", "美国国债收益率2年"},
                                     {"EMG00001308", "美国国债收益率5年"},
                                     {"EMG00001310", "美国国债收益率10年"},
                                     {"EMG00001312", "美国国债收益率30年"},
                                     {"EMG01339436", "美国国债收益率10年-2年"},
                                     {"EMG00159635", "美国GDP年增率"}});

std::string field_list(const std::vector<Field>& fields) {
  std::string out;
  for (const auto& f : fields) out += (out.empty() ? "" : ",") + f.member;
  return out;
}

// A member of a reply as text, for messages ("" when absent).
std::string member_text(const Json& reply, const char* name) {
  const Json* m = find_path(reply, {name});
  if (!m) return "";
  return m->is_string() ? m->get<std::string>() : m->dump();
}

// The quote hosts ban a client that sends bursts, for a day or more: every request to them in
// the process starts at least the environment's interval after the one before, whichever
// source object makes it.
void wait_for_turn(const Environment& environment) {
  static std::mutex mutex;
  static std::optional<std::chrono::steady_clock::time_point> last;
  std::unique_lock lock(mutex);
  auto interval = environment.request_pacing().interval;
  if (last) {
    auto due = *last + interval;
    auto now = std::chrono::steady_clock::now();
    // The pause wakes at once, and throws, when the run is stopped.
    if (due > now) {
      current_cancellation().sleep_for(std::chrono::ceil<std::chrono::milliseconds>(due - now));
    }
  }
  last = std::chrono::steady_clock::now();
}

// What a quote host answered to one request: a reply (JSON or not), or why it refused.
struct Push2Answer {
  std::optional<Json> json;
  std::string refusal;  //!< not empty when the host refused
};

// Transport failures that are the host shutting the client out rather than the network
// failing: the connection reset, or closed without a reply.
bool is_shut_out(const NetworkError& e) {
  std::string_view text = e.what();
  return text.find("reset") != std::string_view::npos ||
         text.find("Empty reply") != std::string_view::npos;
}

Push2Answer ask_push2(HttpSession& session, const Environment& environment,
                      const std::string& url) {
  wait_for_turn(environment);
  try {
    auto reply = session.get(url, {{"Referer", CLIST_REFERER}});
    auto json = parse_json(reply);
    if (!json) return {std::nullopt, "回复不是 JSON，可能是封禁页面"};
    // rc 0 answers; any other rc with no data is the host's refusal (102).
    if (std::string rc = member_text(*json, "rc");
        !rc.empty() && rc != "0" && !find_path(*json, {"data", "diff"})) {
      return {std::nullopt, "rc=" + rc + ", data 为空"};
    }
    return {std::move(json), ""};
  } catch (const HttpError& e) {
    if (e.status() == 403 || e.status() == 429 || e.status() >= 500) {
      return {std::nullopt, "HTTP " + std::to_string(e.status())};
    }
    throw;
  } catch (const NetworkError& e) {
    if (is_shut_out(e)) return {std::nullopt, e.what()};
    throw;
  }
}

// One request to a quote host, asked again once after a pause when the host refuses it; a
// second refusal is the host refusing the program (SourceRefusedError). The reply, JSON or not.
std::optional<Json> push2_get(HttpSession& session, const Environment& environment,
                              const Logger& logger, const std::string& url) {
  Push2Answer answer = ask_push2(session, environment, url);
  if (answer.refusal.empty()) return std::move(answer.json);
  auto pause = environment.request_pacing().retry_pause;
  logger.warning("{}拒绝了请求（{}），{} 毫秒后重试一次: {}", SOURCE, answer.refusal, pause.count(),
                 url);
  current_cancellation().sleep_for(pause);
  answer = ask_push2(session, environment, url);
  if (answer.refusal.empty()) return std::move(answer.json);
  source_refused(SOURCE, answer.refusal, url);
}

// Every page of a quote list, as one frame, CLIST_PAGE_SIZE rows a page (the host's cap) until
// data.total rows are read. `diff` is an array with np=1, an object keyed "0", "1", … without
// it; both are read. A first page with no data (rc 0, data null) gives an empty list, or fails
// for a list that is `part` of a whole; a later page without data always fails. A refusal
// fails the list after one retry. The list's form is reported to `forms` (may be null).
Frame quote_list(HttpSession& session, const Environment& environment, const Logger& logger,
                 SourceForms* forms, const std::string& what, bool part, const std::string& fs,
                 const std::string& sort_field, const std::string& fields_param,
                 const std::vector<Field>& fields) {
  Frame all(columns_of(fields));
  size_t total = 0;
  for (int page = 1; page <= MAX_PAGES; ++page) {
    std::string url =
        with_query(session.source_url(CLIST_URL), {{"pn", std::to_string(page)},
                                                   {"pz", std::to_string(CLIST_PAGE_SIZE)},
                                                   {"po", "1"},
                                                   {"np", "1"},
                                                   {"ut", CLIST_UT},
                                                   // plain decimals: without it prices come
                                                   // scaled by powers of ten
                                                   {"fltt", "2"},
                                                   {"invt", "2"},
                                                   {"fid", sort_field},
                                                   {"fs", fs},
                                                   {"fields", fields_param}});
    auto json = push2_get(session, environment, logger, url);
    const Json* diff = json ? find_path(*json, {"data", "diff"}) : nullptr;
    if (!diff) {
      std::string reason =
          json ? "rc=" + member_text(*json, "rc") + ", data 为空" : "回复不是 JSON";
      if (page > 1) refused(SOURCE, what + "第 " + std::to_string(page) + " 页", url, reason);
      if (part) refused(SOURCE, what, url, reason);
      return no_data(logger, SOURCE, url, reason, columns_of(fields));
    }
    if (page == 1) {
      const Json* t = find_path(*json, {"data", "total"});
      total = t && t->is_number() ? t->get<size_t>() : 0;
      if (forms) {
        // The layout only: a count in the text would read as a new form whenever the list grows.
        forms->answered(SOURCE, diff->is_array() ? "diff 为数组" : "diff 为对象", what);
      }
    }
    Frame rows = records_frame(*diff, fields);
    if (rows.empty()) {
      if (page > 1) {
        refused(
            SOURCE, what + "第 " + std::to_string(page) + " 页", url,
            "已有 " + std::to_string(all.row_count()) + " 条，共 " + std::to_string(total) + " 条");
      }
      if (part) refused(SOURCE, what, url, "列表为空");
      break;
    }
    all.append(rows);
    if (all.row_count() >= total) break;
  }
  return all;
}

// Every page of a data-center report, as one frame. A first page that finds nothing gives an
// empty report; a later page without data fails.
Frame report(HttpSession& session, const Logger& logger, const std::string& name,
             const std::string& sort_column, const std::string& filter,
             const std::vector<Field>& fields) {
  Frame all(columns_of(fields));
  int pages = 1;
  for (int page = 1; page <= pages && page <= MAX_PAGES; ++page) {
    std::vector<std::pair<std::string, std::string>> query = {
        {"reportName", name},
        {"columns", "ALL"},
        {"sortColumns", sort_column},
        {"sortTypes", "-1"},
        {"pageSize", std::to_string(DATACENTER_PAGE_SIZE)},
        {"pageNumber", std::to_string(page)}};
    if (!filter.empty()) query.emplace_back("filter", filter);
    std::string url = with_query(session.source_url(DATACENTER_URL), query);
    auto reply = session.get(url, {{"Referer", DATACENTER_REFERER}});
    std::string later = "报表 " + name + " 第 " + std::to_string(page) + " 页";
    auto json = parse_json(reply);
    if (!json) {
      if (page > 1) refused(SOURCE, later, url, "回复不是 JSON");
      return no_data(logger, SOURCE, url, "回复不是 JSON", columns_of(fields));
    }
    const Json* data = find_path(*json, {"result", "data"});
    if (!data) {
      std::string code = member_text(*json, "code");
      std::string message = member_text(*json, "message");
      // 9201 "返回数据为空" is the report's own word that nothing matches; other codes mean the
      // request no longer fits the report (a renamed report or column).
      if (code == "9201" || member_text(*json, "success") == "true") {
        if (page > 1) refused(SOURCE, later, url, message + " " + code);
        return no_data(logger, SOURCE, url, message + " " + code, columns_of(fields));
      }
      throw ValueError(std::string(SOURCE) + "数据中心返回错误 " + code + ": " + message + " (" +
                       url + ")");
    }
    if (page == 1) {
      const Json* p = find_path(*json, {"result", "pages"});
      pages = p && p->is_number() ? p->get<int>() : 1;
    }
    all.append(records_frame(*data, fields));
  }
  return all;
}

}  // namespace

EastmoneySource::EastmoneySource(const Environment& environment, SourceForms* forms)
    : environment_(environment), forms_(forms), session_(environment, {}) {}

Frame EastmoneySource::get_realtime_exchange_rate() {
  Frame quotes =
      quote_list(*session_, environment_, logger_, forms_, "外汇行情", false, "m:119,m:120,m:133",
                 "f3", "f12,f13,f14,f1,f2,f4,f3,f152,f17,f18,f15,f16", FX_FIELDS);
  // Pages of a list sorted by a moving quote can overlap: keep each pair once.
  drop_repeated(quotes, "代码");
  const Column& change = quotes.column("涨跌幅");
  std::vector<size_t> order(quotes.row_count());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    auto x = to_number(change[a]), y = to_number(change[b]);
    if (!x || !y) return x.has_value() && !y.has_value();
    return *x > *y;
  });
  reorder_rows(quotes, order);
  Column numbers;
  for (size_t i = 0; i < quotes.row_count(); ++i) numbers.emplace_back(static_cast<int64_t>(i + 1));
  Frame out;
  out.set_column("序号", std::move(numbers));
  for (const auto& name : quotes.columns()) out.set_column(name, quotes.column(name));
  return out;
}

Frame EastmoneySource::index_list(std::string_view exchange) {
  std::string series, fs;
  if (exchange == INDEX_COMPANY_SSE) {
    series = "上证系列指数";
    fs = "m:1+t:1";
  } else if (exchange == INDEX_COMPANY_SZSE) {
    series = "深证系列指数";
    fs = "m:0+t:5";
  } else {
    throw ValueError("不支持的指数公司: " + std::string(exchange));
  }
  Frame quotes = quote_list(*session_, environment_, logger_, forms_, series + "行情", true, fs,
                            "f12", field_list(SERIES_FIELDS), SERIES_FIELDS);
  return table_frame(quotes,
                     {{"代码", "代码"}, {"名称", "名称"}, {"指数公司", "", std::string(exchange)}});
}

Frame EastmoneySource::get_margin_info() {
  Frame out = report(*session_, logger_, "RPTA_WEB_MARGIN_DAILYTRADE", "STATISTICS_DATE", "",
                     MARGIN_FIELDS);
  sort_by_date(out, "日期");
  return out;
}

Frame EastmoneySource::get_national_bond(const std::string& start_date) {
  Date start = str_to_date(start_date);
  Frame out = report(*session_, logger_, "RPTA_WEB_TREASURYYIELD", "SOLAR_DATE",
                     "(SOLAR_DATE>='" + date_to_lstr(start) + "')", BOND_FIELDS);
  const Column& dates = out.column("日期");
  std::vector<bool> keep(out.row_count());
  for (size_t r = 0; r < keep.size(); ++r) {
    auto* d = std::get_if<Date>(&dates[r]);
    keep[r] = d && *d >= start;
  }
  out.filter(keep);
  sort_by_date(out, "日期");
  return out;
}

}  // namespace tavrix
