#include "channel/open_data/legulegu_source.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/error.h"
#include "channel/open_data/source_reply.h"
#include "format/digest.h"
#include "format/html.h"
#include "time/china_time.h"

namespace tavrix {
namespace {

constexpr const char* SOURCE = "乐咕乐股";
constexpr const char* OVERVIEW_URL = "https://legulegu.com/stockdata/sw-industry-overview";
constexpr const char* COMPOSITION_URL = "https://legulegu.com/stockdata/index-composition";

// The CSRF token of the site's pages is tied to the session cookie set with the page: both go
// with the later requests of the run, the cookie kept in memory only. The token goes in the
// header the page names (<meta name="_csrf_header">), else in this one.
constexpr const char* CSRF_HEADER = "X-CSRF-Token";

HttpOptions options() {
  HttpOptions o;
  o.referer = "https://legulegu.com/";
  o.keep_cookies = true;
  return o;
}

// The names the composition table's header has given its columns, as the columns read. The
// header changed in 2026-08; columns are found by these names, never by position.
const std::vector<std::pair<std::string, std::string>> HEADER_SYNONYMS = {
    {"代码", "股票代码"},     {"证券代码", "股票代码"}, {"股票名称", "股票简称"},
    {"证券简称", "股票简称"}, {"简称", "股票简称"},     {"纳入日期", "纳入时间"},
};

std::string column_of_header(std::string label) {
  for (const auto& [name, column] : HEADER_SYNONYMS) {
    if (label == name) return column;
  }
  return label;
}

bool class_contains(const HtmlElement& element, std::string_view part) {
  auto classes = element.attr("class");
  return classes && classes->find(part) != std::string::npos;
}

// An industry of the overview: a div of class lg-industries-item (older pages), or one whose
// class starts so and whose id is the industry's code (<div id="801010.SI"
// class="lg-industries-item-up">, newer pages).
bool is_industry_item(const HtmlElement& div) {
  if (div.has_class("lg-industries-item")) return true;
  auto id = div.attr("id");
  auto classes = div.attr("class");
  return id && id->ends_with(".SI") && classes && classes->starts_with("lg-industries-item");
}

// The element of an item that holds "name(count)": the number div of older pages, the name
// span of newer ones (the value spans beside it hold quotes).
std::optional<HtmlElement> name_element(const HtmlElement& item) {
  if (auto number = item.select_first("div.lg-industries-item-number")) return number;
  for (const auto& e : item.select("*")) {
    if (class_contains(e, "name") && !e.has_class("parent-industry-name")) return e;
  }
  return std::nullopt;
}

// "白酒Ⅱ(1)" → "白酒Ⅱ": the name without the count of constituents after it.
std::string without_count(std::string text) {
  text = strip_unicode_space(text);
  if (!text.empty() && text.back() == ')') {
    auto open = text.rfind('(');
    if (open != std::string::npos)
      text = strip_unicode_space(std::string_view(text).substr(0, open));
  }
  return text;
}

const std::vector<std::string> SW_COLUMNS = {"股票代码", "代码简称", "股票简称", "申万1级",
                                             "申万2级",  "申万3级",  "纳入时间"};

using Lookup = std::unordered_map<std::string, std::string>;

// key column → value column; a key on several rows keeps the value of the last.
Lookup lookup(const Frame& frame, std::string_view key, std::string_view value) {
  Lookup out;
  const Column& keys = frame.column(key);
  const Column& values = frame.column(value);
  for (size_t r = 0; r < keys.size(); ++r) out[to_text(keys[r])] = to_text(values[r]);
  return out;
}

std::string find(const Lookup& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

// "600000.SH" → "600000"; a value without a point, or not text, gives its text form.
Value simple_code(const Value& code) {
  if (auto* s = std::get_if<std::string>(&code)) {
    auto dot = s->find('.');
    if (dot != std::string::npos) return s->substr(0, dot);
  }
  return to_text(code);
}

// "[食品饮料]" → "食品饮料".
std::string without_brackets(std::string text) {
  text = strip_unicode_space(text);
  if (text.starts_with("[")) text.erase(0, 1);
  if (text.ends_with("]")) text.pop_back();
  return strip_unicode_space(text);
}

}  // namespace

LeguleguSource::LeguleguSource(const Environment& environment)
    : environment_(environment), session_(environment, options()) {}

Frame LeguleguSource::get_sw_industry_constituent() {
  Frame second = industries(2);
  Frame third = industries(3);
  Lookup first_of_second = lookup(second, "行业名称", "上级行业");
  Lookup second_of_third = lookup(third, "行业名称", "上级行业");
  Lookup name_of_code = lookup(third, "行业代码", "行业名称");

  Frame out;
  for (const Value& code : third.column("行业代码")) {
    Frame members = industry_constituents(to_text(code));
    if (members.empty()) continue;
    std::string level3 = find(name_of_code, to_text(code));
    std::string level2 = find(second_of_third, level3);
    std::string level1 = find(first_of_second, level2);
    Frame piece = members.select({"股票代码", "股票简称", "纳入时间"});
    piece.set_column("申万1级", Value(level1));
    piece.set_column("申万2级", Value(level2));
    piece.set_column("申万3级", Value(level3));
    out.append(piece);
  }
  if (out.empty()) return Frame(SW_COLUMNS);

  Column simple;
  simple.reserve(out.row_count());
  for (const Value& code : out.column("股票代码")) simple.push_back(simple_code(code));
  out.set_column("代码简称", std::move(simple));
  return out.select(SW_COLUMNS);
}

HttpResponse LeguleguSource::fetch(const std::string& url) {
  HttpHeaders headers;
  if (!csrf_token_.empty()) {
    headers.emplace_back(csrf_header_.empty() ? CSRF_HEADER : csrf_header_, csrf_token_);
  }
  try {
    return session_->get(url, headers);
  } catch (const HttpError& e) {
    // The site answers a refused client with a short nginx page (403), or 429 when pressed:
    // the site refused, it did not say "no industries".
    if (e.status() == 403 || e.status() == 429) {
      source_refused(SOURCE, "HTTP " + std::to_string(e.status()), url);
    }
    throw;
  }
}

Frame LeguleguSource::industries(int level) {
  std::string url = session_->source_url(OVERVIEW_URL);
  auto reply = fetch(url);
  HtmlDocument page(reply.body);
  if (auto meta = page.select_first(R"(meta[name="_csrf"])")) {
    if (auto token = meta->attr("content"); token && !token->empty()) csrf_token_ = *token;
  }
  if (auto meta = page.select_first(R"(meta[name="_csrf_header"])")) {
    csrf_header_ = strip_unicode_space(meta->attr("content").value_or(""));
  }
  std::string section_id = "div#level" + std::to_string(level) + "Items";
  auto section = page.select_first(section_id);
  std::string part = "申万" + std::to_string(level) + "级行业列表";
  if (!section) refused(SOURCE, part, url, "页面没有 " + section_id);
  Frame frame({"行业代码", "行业名称", "上级行业"});
  bool by_id = false;
  for (const auto& item : section->select("div")) {
    if (!is_industry_item(item)) continue;
    auto title = item.select_first("div.lg-industries-item-chinese-title");
    auto id = item.attr("id");
    auto number = name_element(item);
    if ((!title && !id) || !number) continue;
    by_id = by_id || !title;
    std::string text = number->text();
    Value parent = Null{};
    if (auto span = item.select_first("span.parent-industry-name")) {
      std::string span_text = span->text();
      auto at = text.rfind(span_text);
      if (at != std::string::npos) text.erase(at, span_text.size());
      parent = without_brackets(span_text);
    }
    std::string name = without_count(text);
    if (name.empty()) continue;
    frame.add_row({strip_unicode_space(title ? title->text() : *id), name, parent});
  }
  if (frame.empty()) refused(SOURCE, part, url, section_id + " 中没有行业");
  source_form_answered(logger_, SOURCE, "申万行业概览",
                       std::string(by_id ? "行业项以 id 标明代码" : "行业项以标题标明代码") +
                           (csrf_token_.empty() ? "，无 CSRF 令牌" : "，带 CSRF 令牌"));
  return frame;
}

Frame LeguleguSource::industry_constituents(const std::string& industry_code) {
  std::string url =
      with_query(session_->source_url(COMPOSITION_URL), {{"industryCode", industry_code}});
  auto reply = fetch(url);
  HtmlDocument page(reply.body);
  auto table = page.select_first("table#tableID");
  // An industry without constituents still has its table. A page without one is a
  // challenge or error page: taking it as "no constituents" would let the assembly replace
  // the stored industries with a partial list, so it fails the fetch instead.
  if (!table) throw ValueError("申万行业 " + industry_code + " 的成分股页面没有成分股表格: " + url);
  std::vector<std::string> names;
  std::string header;
  for (const auto& th : table->select("th")) {
    names.push_back(column_of_header(column_label(th.text())));
    header += (header.empty() ? "" : ",") + column_label(th.text());
  }
  source_form_answered(logger_, SOURCE, "成分股表头", header);
  // A row's code also stands in its data-stock-code, for a header without a code column.
  bool code_from_row = std::find(names.begin(), names.end(), "股票代码") == names.end();
  if (code_from_row) names.push_back("股票代码");
  Frame frame(names);
  auto rows = table->select("tr.index-basic-composition-item");
  if (rows.empty()) rows = table->select("tbody tr");
  for (const auto& tr : rows) {
    std::vector<Value> row;
    row.reserve(names.size());
    size_t cells = names.size() - (code_from_row ? 1 : 0);
    for (const auto& td : tr.children()) {
      if (td.tag() != "td" || row.size() == cells) continue;
      row.push_back(convert_cell(td.text(), CellKind::TEXT, names[row.size()]));
    }
    if (row.empty()) continue;
    row.resize(cells);
    if (code_from_row) {
      auto code = tr.attr("data-stock-code");
      row.push_back(code ? Value(*code) : Value(Null{}));
    }
    frame.add_row(std::move(row));
  }
  return frame;
}

//--- valuation -----------------------------------------------------------------------------------

namespace {

// Any page of the site gives the CSRF token and the session cookie the API asks for.
constexpr const char* VALUATION_PAGE_URL = "https://legulegu.com/stockdata/sz50-ttm-lyr";
constexpr const char* PE_URL = "https://legulegu.com/api/stockdata/index-basic-pe";
constexpr const char* PB_URL = "https://legulegu.com/api/stockdata/index-basic-pb";

// The indexes legulegu publishes long valuation series for, with its code of each.
const std::vector<std::pair<std::string, std::string>> VALUATION_INDEXES = {
    {"000016", "000016.SH"}, {"000300", "000300.SH"}, {"000010", "000010.SH"},
    {"000009", "000009.SH"}, {"000903", "000903.SH"}, {"000905", "000905.SH"},
    {"000906", "000906.SH"}, {"000852", "000852.SH"}, {"399001", "399001.SZ"},
    {"399330", "399330.SZ"}, {"399006", "399006.SZ"}, {"399005", "399005.SZ"},
};

// The members of a reply and the basis each gives, for the metric `X` ("Pe" or "Pb"):
// market-cap weighted rolling, equal-weight, median, weighted static (the weighted static
// member first, the plain one where it is missing).
struct Member {
  std::string name;
  const char* basis;
};
std::vector<Member> members_of(const std::string& x) {
  return {{"addTtm" + x, "滚动"},  {"ttm" + x, "等权"}, {"middleTtm" + x, "中位数"},
          {"addLyr" + x, "静态"},  {"lyr" + x, "静态"}, {"add" + x, "静态"},
          {"middle" + x, "中位数"}};
}

// The Beijing date of `date`: epoch milliseconds, or an ISO 8601 instant with its offset
// ("2005-01-03T16:00:00.000+0000", "…Z").
std::optional<Date> beijing_date(const Json& date) {
  if (date.is_number()) {
    Value day = convert_cell(Value(date.get<int64_t>()), CellKind::DATE, "date");
    if (const auto* d = std::get_if<Date>(&day)) return *d;
    return std::nullopt;
  }
  if (!date.is_string()) return std::nullopt;
  std::string text = date.get<std::string>();
  // "+0000" as "+00:00", the form parse_iso reads.
  if (text.size() > 5) {
    std::string tail = text.substr(text.size() - 5);
    if ((tail[0] == '+' || tail[0] == '-') && tail.find(':') == std::string::npos) {
      text.insert(text.size() - 2, ":");
    }
  }
  Timestamp t = parse_iso(text);
  int64_t micros =
      t.micros - int64_t{t.offset_minutes.value_or(0)} * 60'000'000 + int64_t{8 * 3600} * 1'000'000;
  constexpr int64_t DAY = int64_t{86400} * 1'000'000;
  return Date{static_cast<int32_t>(micros / DAY - (micros % DAY < 0 ? 1 : 0))};
}

}  // namespace

bool legulegu_valuation_covers(const std::string& index_code) {
  return std::any_of(VALUATION_INDEXES.begin(), VALUATION_INDEXES.end(),
                     [&](const auto& i) { return i.first == index_code; });
}

Frame LeguleguSource::get_index_valuation(const std::string& index_code) {
  Frame out({"日期", "指数代码", "来源", "指标", "口径", "值"});
  auto found = std::find_if(VALUATION_INDEXES.begin(), VALUATION_INDEXES.end(),
                            [&](const auto& i) { return i.first == index_code; });
  if (found == VALUATION_INDEXES.end()) return out;

  std::string page_url = session_->source_url(VALUATION_PAGE_URL);
  HtmlDocument page(fetch(page_url).body);
  if (auto meta = page.select_first(R"(meta[name="_csrf"])")) {
    if (auto token = meta->attr("content"); token && !token->empty()) csrf_token_ = *token;
  }
  if (csrf_token_.empty()) refused(SOURCE, "估值页面", page_url, "页面没有 _csrf");

  std::string token = md5_hex(date_to_lstr(cst_today(environment_.clock())));
  for (const auto& [url, metric, x] :
       {std::tuple{PE_URL, "PE", std::string("Pe")}, std::tuple{PB_URL, "PB", std::string("Pb")}}) {
    std::string request =
        with_query(session_->source_url(url), {{"token", token}, {"indexCode", found->second}});
    auto json = parse_json(fetch(request));
    const Json* rows = json ? find_path(*json, {"data"}) : nullptr;
    if (!rows || !rows->is_array() || rows->empty()) {
      refused(SOURCE, std::string(metric) + "估值", request, "data 为空");
    }
    auto members = members_of(x);
    for (const Json& row : *rows) {
      if (!row.is_object() || !row.contains("date")) continue;
      auto day = beijing_date(row["date"]);
      if (!day) continue;
      std::vector<std::string> bases;  // each basis once a day: the first member that has it
      for (const auto& m : members) {
        auto it = row.find(m.name);
        if (it == row.end() || !it->is_number()) continue;
        if (std::find(bases.begin(), bases.end(), m.basis) != bases.end()) continue;
        bases.emplace_back(m.basis);
        out.add_row({*day, index_code, std::string(SOURCE), std::string(metric),
                     std::string(m.basis), it->get<double>()});
      }
    }
  }
  return out;
}

}  // namespace tavrix
