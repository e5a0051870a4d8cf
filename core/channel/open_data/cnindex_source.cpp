#include "channel/open_data/cnindex_source.h"

#include <array>
#include <charconv>
#include <cmath>

#include "base/error.h"
#include "channel/open_data/index_company.h"
#include "channel/open_data/source_reply.h"
#include "format/spreadsheet.h"
#include "time/china_time.h"

namespace tavrix {
namespace {

constexpr const char* SOURCE = CNI_SOURCE;
constexpr const char* SAMPLES_URL = "http://www.cnindex.com.cn/sample-detail/download";
constexpr const char* INDEX_LIST_URL = "https://www.cnindex.com.cn/index/indexList";
constexpr const char* HISTORY_URL = "http://hq.cnindex.com.cn/market/market/";
constexpr const char* NEW_HISTORY_URL = "https://hq.cnindex.com.cn/market/market/";
constexpr const char* SITE = "https://www.cnindex.com.cn";
constexpr int INDEX_LIST_PAGE_SIZE = 2000;
constexpr int MAX_PAGES = 1000;

HttpOptions options() {
  HttpOptions o;
  o.referer = "https://www.cnindex.com.cn/";
  return o;
}

// Failures name the site's own columns (指数代码, 指数简称).
const std::vector<Field> INDEX_FIELDS = {
    {"indexcode", "代码", CellKind::CODE, true, "指数代码"},
    {"indexname", "名称", CellKind::TEXT, true, "指数简称"},
};

// The sample sheet's columns and the index_constituent columns they fill, around the index's
// code and name.
std::vector<TableColumn> constituent_columns(const std::string& code, const std::string& name) {
  return {{"日期", "日期"},           {"指数代码", "", code},     {"指数名称", "", name},
          {"成分股代码", "样本代码"}, {"成分股名称", "样本简称"}, {"权重", "权重"}};
}

// Members of the history's `item` list and the index_trade columns they fill, in the table's
// order; failures name the site's column 成交额. The index's code and name go between 日期 and
// 开盘价.
const std::vector<Field> HISTORY_ITEMS = {
    {"timestamp", "日期", CellKind::DATE},
    {"open", "开盘价", CellKind::NUMBER},
    {"close", "收盘价", CellKind::NUMBER},
    {"high", "最高价", CellKind::NUMBER},
    {"low", "最低价", CellKind::NUMBER},
    {"percent", "涨跌幅", CellKind::NUMBER},
    {"volume", "成交量", CellKind::NUMBER},
    {"amount", "成交金额", CellKind::NUMBER, true, "成交额"},
};

// The position of percent in HISTORY_ITEMS.
constexpr size_t PERCENT_ITEM = 5;

// 涨跌幅 in percent from a `percent` without its "%": as it is when it is in percent, times 100
// when it is a fraction ("0.0111" for 1.11%), whichever lies nearer the change over the previous
// close (close − chg). Nothing to tell it by (no change, no close, a previous close of 0): as it
// is.
Value as_percent(const Value& percent, const Value& change, const Value& close) {
  const double* p = std::get_if<double>(&percent);
  const double* c = std::get_if<double>(&change);
  const double* now = std::get_if<double>(&close);
  if (!p || !c || !now || *now - *c == 0) return percent;
  double expected = 100 * *c / (*now - *c);
  double scaled = std::round(*p * 100 * 1e10) / 1e10;
  return std::abs(scaled - expected) < std::abs(*p - expected) ? Value(scaled) : percent;
}

const std::vector<std::string> TRADE_COLUMNS = {"日期",   "指数代码", "指数名称", "开盘价",
                                                "收盘价", "最高价",   "最低价",   "涨跌幅",
                                                "成交量", "成交金额"};

}  // namespace

CnIndexSource::CnIndexSource(const Environment& environment, SourceForms* forms)
    : environment_(environment), forms_(forms), session_(environment, options()) {}

Frame CnIndexSource::get_index_constituent(const std::string& index_code,
                                           const std::string& index_name) {
  std::string month = last_month(environment_.clock());
  std::string url = with_query(session_->source_url(SAMPLES_URL),
                               {{"indexcode", index_code}, {"dateStr", month}});
  auto reply = session_->get(url);
  auto columns = constituent_columns(index_code, index_name);
  if (spreadsheet_format(reply.body) == SpreadsheetFormat::NONE) {
    std::string notice = reply.body.size() < 200 ? reply.body : "回复不是 Excel 表格";
    return no_data(logger_, SOURCE, url, notice, columns_of(columns));
  }
  Frame samples = sheet_frame(read_sheet(reply), {{"日期", CellKind::DATE},
                                                  {"样本代码", CellKind::CODE},
                                                  {"样本简称", CellKind::TEXT},
                                                  {"所属行业", CellKind::TEXT},
                                                  {"总市值", CellKind::NUMBER},
                                                  {"权重", CellKind::NUMBER}});
  // Six columns, five in the files without 总市值, seven in those with 自由流通市值 too.
  size_t n = samples.column_count();
  if (n != 6 && n != 5 && !(n == 7 && samples.has_column("自由流通市值"))) {
    throw LayoutMismatchError(
        "Length mismatch: 指数 " + index_code + " 的样本表有 " + std::to_string(n) +
        " 列，股票指数的样本表应有 6 列（或无总市值的 5 列、另有自由流通市值的 7 列）");
  }
  return table_frame(samples, columns);
}

Frame CnIndexSource::index_list() {
  Frame all = list_rows(INDEX_FIELDS);
  all.set_column("指数公司", Value(std::string(INDEX_COMPANY_CNI)));
  return all;
}

Frame CnIndexSource::list_rows(const std::vector<Field>& fields) {
  Frame all(columns_of(fields));
  for (int page = 1; page <= MAX_PAGES; ++page) {
    std::string url = with_query(session_->source_url(INDEX_LIST_URL),
                                 {{"channelCode", "-1"},
                                  {"rows", std::to_string(INDEX_LIST_PAGE_SIZE)},
                                  {"pageNum", std::to_string(page)}});
    std::string part = page == 1 ? "指数列表" : "指数列表第 " + std::to_string(page) + " 页";
    auto reply = session_->get(url);
    auto json = parse_json(reply);
    if (!json) refused(SOURCE, part, url, "回复不是 JSON");
    const Json* rows = find_path(*json, {"data", "rows"});
    if (!rows) refused(SOURCE, part, url, "data 为空");
    Frame got = records_frame(*rows, fields);
    all.append(got);
    // With a total, a page that ends the list short of it is a refusal; without one, a page
    // that is not full is the last.
    // The total comes as a number or as a text of digits.
    const Json* total_member = find_path(*json, {"data", "total"});
    std::optional<size_t> total;
    if (total_member && total_member->is_number()) total = total_member->get<size_t>();
    if (total_member && total_member->is_string()) {
      const std::string& text = total_member->get_ref<const std::string&>();
      size_t value = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && end == text.data() + text.size()) total = value;
    }
    if (total) {
      if (all.row_count() >= *total) break;
      if (got.empty()) {
        refused(SOURCE, part, url,
                "已有 " + std::to_string(all.row_count()) + " 条，共 " + std::to_string(*total) +
                    " 条");
      }
    } else if (got.row_count() < INDEX_LIST_PAGE_SIZE) {
      break;
    }
  }
  if (all.empty()) refused(SOURCE, "指数列表", session_->source_url(INDEX_LIST_URL), "列表为空");
  return all;
}

Frame CnIndexSource::get_index_trade(const std::string& index_code, const std::string& index_name,
                                     const std::string& start_date, const std::string& end_date) {
  std::vector<std::string> forms = {CNI_HISTORY_OLD_FORM, CNI_HISTORY_NEW_FORM};
  if (forms_) forms = forms_->order(SOURCE, forms);
  std::exception_ptr not_found;
  bool answered = false;
  for (const auto& form : forms) {
    try {
      if (auto frame = history(form, index_code, index_name, start_date, end_date)) {
        if (forms_) forms_->answered(SOURCE, form);
        return std::move(*frame);
      }
      answered = true;
    } catch (const HttpError& e) {
      if (e.status() != 404) throw;
      logger_.warning("{}的日线路径 {} 回复 HTTP 404，改用下一个路径", SOURCE, form);
      not_found = std::current_exception();
    }
  }
  // Every path passed over: a source that answered without data has none; else the 404.
  if (!answered) std::rethrow_exception(not_found);
  return Frame(TRADE_COLUMNS);
}

std::optional<Frame> CnIndexSource::history(const std::string& form, const std::string& index_code,
                                            const std::string& index_name,
                                            const std::string& start_date,
                                            const std::string& end_date) {
  bool old_form = form == CNI_HISTORY_OLD_FORM;
  std::vector<std::pair<std::string, std::string>> query = {
      {"indexCode", index_code},
      {"startDate", date_to_lstr(str_to_date(start_date))},
      {"endDate", date_to_lstr(str_to_date(end_date))}};
  if (old_form) query.emplace_back("frequency", "day");
  std::string url = with_query(
      session_->source_url(std::string(old_form ? HISTORY_URL : NEW_HISTORY_URL) + form), query);
  HttpHeaders headers;
  if (!old_form) headers = {{"Origin", SITE}, {"Referer", SITE}};
  auto reply = session_->get(url, headers);
  auto json = parse_json(reply);
  const Json* items = json ? find_path(*json, {"data", "item"}) : nullptr;
  const Json* data = json ? find_path(*json, {"data", "data"}) : nullptr;
  if (!items || !data || !items->is_array() || !data->is_array() || data->empty()) {
    no_data(logger_, SOURCE, url, json ? "data 为空" : "回复不是 JSON", {});
    return std::nullopt;
  }
  // Each row is an array whose positions `item` names.
  std::vector<size_t> positions;
  for (const auto& field : HISTORY_ITEMS) {
    auto it = std::find(items->begin(), items->end(), Json(field.member));
    if (it == items->end()) throw MissingColumnError(field.name_in_errors());
    positions.push_back(static_cast<size_t>(it - items->begin()));
  }
  auto chg = std::find(items->begin(), items->end(), Json("chg"));
  std::optional<size_t> chg_position;
  if (chg != items->end()) chg_position = static_cast<size_t>(chg - items->begin());
  Frame rows(TRADE_COLUMNS);
  rows.reserve(data->size());
  for (const auto& entry : *data) {
    if (!entry.is_array()) continue;
    std::vector<Value> row;
    row.reserve(TRADE_COLUMNS.size());
    for (size_t i = 0; i < positions.size(); ++i) {
      if (i == 1) {
        row.emplace_back(index_code);
        row.emplace_back(index_name);
      }
      const Field& field = HISTORY_ITEMS[i];
      Value cell = positions[i] < entry.size() ? from_json(entry[positions[i]]) : Value(Null{});
      row.push_back(convert_cell(cell, field.kind, field.name_in_errors()));
    }
    if (chg_position && *chg_position < entry.size()) {
      size_t percent = positions[PERCENT_ITEM];
      bool marked = entry[percent].is_string() &&
                    entry[percent].get_ref<const std::string&>().find('%') != std::string::npos;
      if (!marked) {
        // chg only tells the forms apart: one that is no number leaves 涨跌幅 as it is.
        Value change;
        try {
          change = convert_cell(from_json(entry[*chg_position]), CellKind::NUMBER, "chg");
        } catch (const ValueError&) {
        }
        row[PERCENT_ITEM + 2] = as_percent(row[PERCENT_ITEM + 2], change, row[4]);
      }
    }
    rows.add_row(std::move(row));
  }
  sort_by_date(rows, "日期");
  return rows;
}

Frame CnIndexSource::valuation_list() {
  // Members added over time; each figure is optional, as numbers or as texts.
  Frame list = list_rows({{"indexcode", "指数代码", CellKind::CODE, true, "指数代码"},
                          {"closeingPoint", "收盘", CellKind::NUMBER, false},
                          {"peStatic", "PE静态", CellKind::NUMBER, false},
                          {"peDynamic", "PE滚动", CellKind::NUMBER, false},
                          {"pb", "PB静态", CellKind::NUMBER, false}});
  const std::vector<std::array<const char*, 3>> figures = {
      {"PE静态", "PE", "静态"}, {"PE滚动", "PE", "滚动"}, {"PB静态", "PB", "静态"}};
  Frame out({"指数代码", "收盘", "指标", "口径", "值"});
  for (size_t r = 0; r < list.row_count(); ++r) {
    if (!to_number(list.column("收盘")[r])) continue;
    for (const auto& [column, metric, basis] : figures) {
      auto value = to_number(list.column(column)[r]);
      if (!value) continue;
      out.add_row({list.column("指数代码")[r], list.column("收盘")[r], std::string(metric),
                   std::string(basis), *value});
    }
  }
  return out;
}

}  // namespace tavrix
