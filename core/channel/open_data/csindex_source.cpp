#include "channel/open_data/csindex_source.h"

#include "base/error.h"
#include "channel/open_data/index_company.h"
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

// The members of a day of history and the index_trade columns they fill; failures name the
// site's own column where it differs from the table's.
const std::vector<Field> HISTORY_FIELDS = {
    {"tradeDate", "日期", CellKind::DATE},
    {"indexCode", "指数代码", CellKind::CODE},
    {"indexNameCn", "指数名称", CellKind::TEXT, true, "指数中文简称"},
    {"open", "开盘价", CellKind::NUMBER, true, "开盘"},
    {"close", "收盘价", CellKind::NUMBER, true, "收盘"},
    {"high", "最高价", CellKind::NUMBER, true, "最高"},
    {"low", "最低价", CellKind::NUMBER, true, "最低"},
    {"changePct", "涨跌幅", CellKind::NUMBER},
    {"tradingVol", "成交量", CellKind::NUMBER},
    {"tradingValue", "成交金额", CellKind::NUMBER},
};

// The weight sheet's columns and the index_constituent columns they fill.
const std::vector<TableColumn> CONSTITUENT_COLUMNS = {
    {"日期", "日期"},
    {"指数代码", "指数代码"},
    {"指数名称", "指数名称"},
    {"成分股代码", "成分券代码"},
    {"成分股名称", "成分券名称"},
    {"权重", "权重"},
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

Frame CsIndexSource::get_index_constituent(const std::string& index_code) {
  std::string url =
      session_->source_url(std::string(WEIGHTS_URL) + url_encode(index_code) + "closeweight.xls");
  auto reply = session_->get(url);
  if (spreadsheet_format(reply.body) == SpreadsheetFormat::NONE) {
    return no_data(logger_, SOURCE, url, "回复不是 Excel 表格", columns_of(CONSTITUENT_COLUMNS));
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
  return table_frame(weights, CONSTITUENT_COLUMNS);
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
  return table_frame(list, {{"代码", "指数代码"},
                            {"名称", "指数简称"},
                            {"指数公司", "", std::string(INDEX_COMPANY_CSI)}});
}

Frame CsIndexSource::get_index_trade(const std::string& index_code, const std::string& start_date,
                                     const std::string& end_date) {
  std::string url =
      with_query(session_->source_url(HISTORY_URL),
                 {{"indexCode", index_code}, {"startDate", start_date}, {"endDate", end_date}});
  auto reply = session_->get(url);
  std::vector<std::string> columns = columns_of(HISTORY_FIELDS);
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
