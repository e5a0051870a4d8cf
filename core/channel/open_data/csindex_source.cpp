#include "channel/open_data/csindex_source.h"

#include "base/error.h"
#include "channel/open_data/source_reply.h"
#include "format/spreadsheet.h"

namespace tavrix {
namespace {

constexpr const char* SOURCE = "中证指数";
constexpr const char* WEIGHTS_URL =
    "https://oss-ch.csindex.com.cn/static/html/csindex/public/uploads/file/autofile/closeweight/";
constexpr const char* INDEX_LIST_URL =
    "https://www.csindex.com.cn/csindex-home/exportExcel/indexAll/CH";
constexpr const char* HISTORY_URL = "https://www.csindex.com.cn/csindex-home/perf/index-perf";
// The filter of the site's own "export all" button.
constexpr const char* INDEX_LIST_BODY =
    R"({"sorter":{"sortField":"null","sortOrder":null},"pager":{"pageNum":1,"pageSize":10},)"
    R"("indexFilter":{"ifCustomized":null,"ifTracked":null,"ifWeightCapped":null,)"
    R"("indexCompliance":null,"hotSpot":null,"indexClassify":null,"currency":null,)"
    R"("region":null,"indexSeries":["1"],"undefined":null}})";
// Columns of the weight sheet of a stock index; bond indexes ship another layout.
constexpr size_t WEIGHT_SHEET_COLUMNS = 10;

HttpOptions options() {
  HttpOptions o;
  o.referer = "https://www.csindex.com.cn/";
  return o;
}

const std::vector<Field> HISTORY_FIELDS = {
    {"tradeDate", "日期", CellKind::DATE},
    {"indexCode", "指数代码", CellKind::CODE},
    {"indexNameCn", "指数中文简称", CellKind::TEXT},
    {"open", "开盘", CellKind::NUMBER},
    {"close", "收盘", CellKind::NUMBER},
    {"high", "最高", CellKind::NUMBER},
    {"low", "最低", CellKind::NUMBER},
    {"changePct", "涨跌幅", CellKind::NUMBER},
    {"tradingVol", "成交量", CellKind::NUMBER},
    {"tradingValue", "成交金额", CellKind::NUMBER},
};

// Constituents listed in Hong Kong have five-digit codes.
void pad_hong_kong_codes(Frame& weights) {
  if (!weights.has_column("成分券代码") || !weights.has_column("交易所")) return;
  Column& codes = weights.column("成分券代码");
  const Column& exchanges = weights.column("交易所");
  for (size_t r = 0; r < codes.size(); ++r) {
    auto* exchange = std::get_if<std::string>(&exchanges[r]);
    auto* code = std::get_if<std::string>(&codes[r]);
    if (exchange && code && exchange->find("香港") != std::string::npos && code->size() == 6 &&
        code->front() == '0') {
      code->erase(0, 1);
    }
  }
}

}  // namespace

CsIndexSource::CsIndexSource(const Environment& environment) : session_(environment, options()) {}

Frame CsIndexSource::index_weights(const std::string& index_code) {
  std::string url =
      session_->source_url(std::string(WEIGHTS_URL) + url_encode(index_code) + "closeweight.xls");
  auto reply = session_->get(url);
  if (spreadsheet_format(reply.body) == SpreadsheetFormat::NONE) {
    return no_data(logger_, SOURCE, url, "回复不是 Excel 表格",
                   {"日期", "指数代码", "指数名称", "成分券代码", "成分券名称", "权重"});
  }
  SheetRows rows = read_sheet(reply);
  Frame weights = sheet_frame(rows, {{"日期", CellKind::DATE},
                                     {"指数代码", CellKind::CODE},
                                     {"指数名称", CellKind::TEXT},
                                     {"成分券代码", CellKind::CODE},
                                     {"成分券名称", CellKind::TEXT},
                                     {"交易所", CellKind::TEXT},
                                     {"权重", CellKind::NUMBER}});
  if (weights.column_count() != WEIGHT_SHEET_COLUMNS) {
    throw LayoutMismatchError("Length mismatch: 指数 " + index_code + " 的权重表有 " +
                              std::to_string(weights.column_count()) +
                              " 列，股票指数的权重表应有 " + std::to_string(WEIGHT_SHEET_COLUMNS) +
                              " 列");
  }
  pad_hong_kong_codes(weights);
  return weights;
}

Frame CsIndexSource::index_list() {
  std::string url = session_->source_url(INDEX_LIST_URL);
  auto reply =
      session_->post(url, INDEX_LIST_BODY, {{"Content-Type", "application/json;charset=UTF-8"}});
  if (spreadsheet_format(reply.body) == SpreadsheetFormat::NONE) {
    refused(SOURCE, "指数列表", url, "回复不是 Excel 表格");
  }
  Frame list =
      sheet_frame(read_sheet(reply), {{"指数代码", CellKind::CODE}, {"指数简称", CellKind::TEXT}});
  if (list.empty()) refused(SOURCE, "指数列表", url, "表格没有数据");
  return list;
}

Frame CsIndexSource::index_history(const std::string& index_code, const std::string& start_date,
                                   const std::string& end_date) {
  std::string url =
      with_query(session_->source_url(HISTORY_URL),
                 {{"indexCode", index_code}, {"startDate", start_date}, {"endDate", end_date}});
  auto reply = session_->get(url);
  std::vector<std::string> columns;
  for (const auto& f : HISTORY_FIELDS) columns.push_back(f.column);
  auto json = parse_json(reply);
  if (!json) return no_data(logger_, SOURCE, url, "回复不是 JSON", columns);
  const Json* data = find_path(*json, {"data"});
  if (!data) {
    const Json* msg = find_path(*json, {"msg"});
    return no_data(logger_, SOURCE, url,
                   msg && msg->is_string() ? msg->get<std::string>() : "data 为空", columns);
  }
  Frame history = records_frame(*data, HISTORY_FIELDS);
  sort_by_date(history, "日期");
  return history;
}

}  // namespace tavrix
