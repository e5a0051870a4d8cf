#include "channel/open_data/legulegu_source.h"

#include "base/error.h"
#include "channel/open_data/source_reply.h"
#include "format/html.h"

namespace tavrix {
namespace {

constexpr const char* SOURCE = "乐咕乐股";
constexpr const char* OVERVIEW_URL = "https://legulegu.com/stockdata/sw-industry-overview";
constexpr const char* COMPOSITION_URL = "https://legulegu.com/stockdata/index-composition";

HttpOptions options() {
  HttpOptions o;
  o.referer = "https://legulegu.com/";
  return o;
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

// "[食品饮料]" → "食品饮料".
std::string without_brackets(std::string text) {
  text = strip_unicode_space(text);
  if (text.starts_with("[")) text.erase(0, 1);
  if (text.ends_with("]")) text.pop_back();
  return strip_unicode_space(text);
}

}  // namespace

LeguleguSource::LeguleguSource(const Environment& environment) : session_(environment, options()) {}

Frame LeguleguSource::industries(int level) {
  std::string url = session_->source_url(OVERVIEW_URL);
  auto reply = session_->get(url);
  HtmlDocument page(reply.body);
  std::string section_id = "div#level" + std::to_string(level) + "Items";
  auto section = page.select_first(section_id);
  std::string part = "申万" + std::to_string(level) + "级行业列表";
  if (!section) refused(SOURCE, part, url, "页面没有 " + section_id);
  Frame frame({"行业代码", "行业名称", "上级行业"});
  for (const auto& item : section->select("div.lg-industries-item")) {
    auto code = item.select_first("div.lg-industries-item-chinese-title");
    auto number = item.select_first("div.lg-industries-item-number");
    if (!code || !number) continue;
    std::string text = number->text();
    Value parent = Null{};
    if (auto span = number->select_first("span.parent-industry-name")) {
      std::string span_text = span->text();
      auto at = text.rfind(span_text);
      if (at != std::string::npos) text.erase(at, span_text.size());
      parent = without_brackets(span_text);
    }
    std::string name = without_count(text);
    if (name.empty()) continue;
    frame.add_row({strip_unicode_space(code->text()), name, parent});
  }
  if (frame.empty()) refused(SOURCE, part, url, section_id + " 中没有行业");
  return frame;
}

Frame LeguleguSource::industry_constituents(const std::string& industry_code) {
  std::string url =
      with_query(session_->source_url(COMPOSITION_URL), {{"industryCode", industry_code}});
  auto reply = session_->get(url);
  HtmlDocument page(reply.body);
  auto table = page.select_first("table#tableID");
  // An industry without constituents still has its table. A page without one is a
  // challenge or error page: taking it as "no constituents" would let the assembly replace
  // the stored industries with a partial list, so it fails the fetch instead.
  if (!table) throw ValueError("申万行业 " + industry_code + " 的成分股页面没有成分股表格: " + url);
  std::vector<std::string> names;
  for (const auto& th : table->select("th")) names.push_back(column_label(th.text()));
  Frame frame(names);
  for (const auto& tr : table->select("tr.index-basic-composition-item")) {
    std::vector<Value> row;
    row.reserve(names.size());
    for (const auto& td : tr.children()) {
      if (td.tag() != "td" || row.size() == names.size()) continue;
      row.push_back(convert_cell(td.text(), CellKind::TEXT, names[row.size()]));
    }
    row.resize(names.size());
    frame.add_row(std::move(row));
  }
  return frame;
}

}  // namespace tavrix
