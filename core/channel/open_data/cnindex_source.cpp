#include "channel/open_data/cnindex_source.h"

#include "base/error.h"
#include "channel/open_data/index_company.h"
#include "channel/open_data/source_reply.h"
#include "format/spreadsheet.h"
#include "time/china_time.h"

namespace tavrix {
namespace {

constexpr const char* SOURCE = "国证指数";
constexpr const char* SAMPLES_URL = "http://www.cnindex.com.cn/sample-detail/download";
constexpr const char* INDEX_LIST_URL = "https://www.cnindex.com.cn/index/indexList";
constexpr const char* HISTORY_URL =
    "http://hq.cnindex.com.cn/market/market/getIndexDailyDataWithDataFormat";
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

const std::vector<std::string> TRADE_COLUMNS = {"日期",   "指数代码", "指数名称", "开盘价",
                                                "收盘价", "最高价",   "最低价",   "涨跌幅",
                                                "成交量", "成交金额"};

}  // namespace

CnIndexSource::CnIndexSource(const Environment& environment)
    : environment_(environment), session_(environment, options()) {}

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
  // Six columns, or five in the files without 总市值.
  size_t n = samples.column_count();
  if (n != 6 && n != 5) {
    throw LayoutMismatchError("Length mismatch: 指数 " + index_code + " 的样本表有 " +
                              std::to_string(n) +
                              " 列，股票指数的样本表应有 6 列（或无总市值的 5 列）");
  }
  return table_frame(samples, columns);
}

Frame CnIndexSource::index_list() {
  Frame all(columns_of(INDEX_FIELDS));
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
    Frame got = records_frame(*rows, INDEX_FIELDS);
    all.append(got);
    // With a total, a page that ends the list short of it is a refusal; without one, a page
    // that is not full is the last.
    const Json* total = find_path(*json, {"data", "total"});
    if (total && total->is_number()) {
      if (all.row_count() >= total->get<size_t>()) break;
      if (got.empty()) {
        refused(SOURCE, part, url,
                "已有 " + std::to_string(all.row_count()) + " 条，共 " + total->dump() + " 条");
      }
    } else if (got.row_count() < INDEX_LIST_PAGE_SIZE) {
      break;
    }
  }
  if (all.empty()) refused(SOURCE, "指数列表", session_->source_url(INDEX_LIST_URL), "列表为空");
  all.set_column("指数公司", Value(std::string(INDEX_COMPANY_CNI)));
  return all;
}

Frame CnIndexSource::get_index_trade(const std::string& index_code, const std::string& index_name,
                                     const std::string& start_date, const std::string& end_date) {
  std::string url = with_query(session_->source_url(HISTORY_URL),
                               {{"indexCode", index_code},
                                {"startDate", date_to_lstr(str_to_date(start_date))},
                                {"endDate", date_to_lstr(str_to_date(end_date))},
                                {"frequency", "day"}});
  auto reply = session_->get(url);
  auto json = parse_json(reply);
  if (!json) return no_data(logger_, SOURCE, url, "回复不是 JSON", TRADE_COLUMNS);
  const Json* items = find_path(*json, {"data", "item"});
  const Json* data = find_path(*json, {"data", "data"});
  if (!items || !data || !items->is_array() || !data->is_array()) {
    return no_data(logger_, SOURCE, url, "data 为空", TRADE_COLUMNS);
  }
  // Each row is an array whose positions `item` names.
  std::vector<size_t> positions;
  for (const auto& field : HISTORY_ITEMS) {
    auto it = std::find(items->begin(), items->end(), Json(field.member));
    if (it == items->end()) throw MissingColumnError(field.name_in_errors());
    positions.push_back(static_cast<size_t>(it - items->begin()));
  }
  Frame history(TRADE_COLUMNS);
  history.reserve(data->size());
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
    history.add_row(std::move(row));
  }
  sort_by_date(history, "日期");
  return history;
}

}  // namespace tavrix
