#include "channel/open_data/cnindex_source.h"

#include "base/error.h"
#include "channel/open_data/source_reply.h"
#include "format/spreadsheet.h"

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

const std::vector<Field> INDEX_FIELDS = {
    {"indexcode", "指数代码", CellKind::CODE},
    {"indexname", "指数简称", CellKind::TEXT},
    {"indexfullcname", "指数全称", CellKind::TEXT, false},
};

// Members of the history's `item` list and the columns they become.
const std::vector<std::pair<const char*, const char*>> HISTORY_ITEMS = {
    {"timestamp", "日期"}, {"open", "开盘价"},    {"high", "最高价"},   {"low", "最低价"},
    {"close", "收盘价"},   {"percent", "涨跌幅"}, {"volume", "成交量"}, {"amount", "成交额"},
};

std::vector<std::string> history_columns() {
  std::vector<std::string> out;
  for (auto [item, column] : HISTORY_ITEMS) out.push_back(column);
  return out;
}

}  // namespace

CnIndexSource::CnIndexSource(const Environment& environment) : session_(environment, options()) {}

Frame CnIndexSource::index_samples(const std::string& index_code, const std::string& month) {
  std::string url = with_query(session_->source_url(SAMPLES_URL),
                               {{"indexcode", index_code}, {"dateStr", month}});
  auto reply = session_->get(url);
  if (spreadsheet_format(reply.body) == SpreadsheetFormat::NONE) {
    std::string notice = reply.body.size() < 200 ? reply.body : "回复不是 Excel 表格";
    return no_data(logger_, SOURCE, url, notice, {"日期", "样本代码", "样本简称", "权重"});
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
  return samples;
}

Frame CnIndexSource::index_list() {
  Frame all({"指数代码", "指数简称", "指数全称"});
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
  return all;
}

Frame CnIndexSource::index_history(const std::string& index_code, const std::string& start_date,
                                   const std::string& end_date) {
  std::string url = with_query(session_->source_url(HISTORY_URL),
                               {{"indexCode", index_code},
                                {"startDate", date_to_lstr(str_to_date(start_date))},
                                {"endDate", date_to_lstr(str_to_date(end_date))},
                                {"frequency", "day"}});
  auto reply = session_->get(url);
  auto json = parse_json(reply);
  if (!json) return no_data(logger_, SOURCE, url, "回复不是 JSON", history_columns());
  const Json* items = find_path(*json, {"data", "item"});
  const Json* data = find_path(*json, {"data", "data"});
  if (!items || !data || !items->is_array() || !data->is_array()) {
    return no_data(logger_, SOURCE, url, "data 为空", history_columns());
  }
  // Each row is an array whose positions `item` names.
  std::vector<size_t> positions;
  for (auto [item, column] : HISTORY_ITEMS) {
    auto it = std::find(items->begin(), items->end(), Json(item));
    if (it == items->end()) throw MissingColumnError(column);
    positions.push_back(static_cast<size_t>(it - items->begin()));
  }
  Frame history(history_columns());
  history.reserve(data->size());
  for (const auto& entry : *data) {
    if (!entry.is_array()) continue;
    std::vector<Value> row;
    row.reserve(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
      Value cell = positions[i] < entry.size() ? from_json(entry[positions[i]]) : Value(Null{});
      row.push_back(
          convert_cell(cell, i == 0 ? CellKind::DATE : CellKind::NUMBER, HISTORY_ITEMS[i].second));
    }
    history.add_row(std::move(row));
  }
  sort_by_date(history, "日期");
  return history;
}

}  // namespace tavrix
