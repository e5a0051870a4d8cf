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
constexpr const char* INDICATOR_URL =
    "https://oss-ch.csindex.com.cn/static/html/csindex/public/uploads/file/autofile/indicator/";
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

// The reply's own status ("200" when it answers; "400" with "Parameter Errors" for a request
// it cannot read, which a day without data never gives), "" when the reply has none.
std::string reply_code(const Json& reply) {
  const Json* code = find_path(reply, {"code"});
  if (!code) return "";
  return code->is_string() ? code->get<std::string>() : code->dump();
}

bool is_weekend(Date date) {
  int weekday = ((date.days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday; 0 is Sunday
  return weekday == 0 || weekday == 6;
}

bool null_or_zero(const Value& v) {
  auto n = to_number(v);
  return !n || *n == 0;
}

// Asked from a day the market was closed, the site still answers a row dated on that day
// (before the first trading day's). It is told by its date, the requested start date, and by
// that date being no trading day: a Saturday or Sunday, or a weekday on which nothing traded
// (no volume) and the index did not move (no change), as on a holiday. A real first row of an
// index that reports no volume and stood still that day would be dropped too; the next update
// from the day after the stored last date never asks for such a day again.
void drop_closed_start_day(Frame& history, Date start) {
  if (history.empty()) return;
  const Column& dates = history.column("日期");
  std::vector<bool> keep(history.row_count(), true);
  for (size_t r = 0; r < keep.size(); ++r) {
    auto* d = std::get_if<Date>(&dates[r]);
    if (!d || *d != start) continue;
    keep[r] = !(is_weekend(start) || (null_or_zero(history.column("成交量")[r]) &&
                                      null_or_zero(history.column("涨跌幅")[r])));
  }
  history.filter(keep);
}

// Which of the known forms of the weight sheet answered: the header's word for a constituent
// (成份券 in files since 2025, 成分券 before) and how 日期 is written (the text "20250731", or
// a number). Both read the same.
std::string weight_sheet_form(const SheetRows& rows) {
  for (const auto& row : rows) {
    bool header = false;
    std::string word = "成分券";
    for (const Value& cell : row) {
      std::string text = to_text(cell);
      if (text.find("成份券") != std::string::npos) word = "成份券";
      if (text.starts_with("日期")) header = true;
    }
    if (!header) continue;
    size_t at = &row - rows.data();
    bool text_date = at + 1 < rows.size() && !rows[at + 1].empty() &&
                     std::holds_alternative<std::string>(rows[at + 1].front());
    return "表头" + word + "，日期为" + (text_date ? "文本" : "数字");
  }
  return "无表头";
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
  source_form_answered(logger_, SOURCE, "权重表", weight_sheet_form(rows));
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
  const Json* msg = find_path(*json, {"msg"});
  std::string message = msg && msg->is_string() ? msg->get<std::string>() : "";
  if (std::string code = reply_code(*json); !code.empty() && code != "200") {
    throw ValueError(std::string(SOURCE) + "回复错误（" + code + " " + message + "）: " + url);
  }
  const Json* data = find_path(*json, {"data"});
  if (!data) return no_data(logger_, SOURCE, url, message.empty() ? "data 为空" : message, columns);
  Frame history = records_frame(*data, HISTORY_FIELDS);
  try {
    drop_closed_start_day(history, str_to_date(start_date));
  } catch (const ValueError&) {
    // No start date of the YYYYMMDD form was asked for: no row can stand for it.
  }
  sort_by_date(history, "日期");
  return history;
}

//--- valuation -----------------------------------------------------------------------------------

namespace {

const std::vector<std::string> VALUATION_COLUMNS = {"日期", "指数代码", "来源",
                                                    "指标", "口径",     "值"};

// Appends one index_valuation row per day of `from` whose `column` holds a number.
void append_valuations(Frame& out, const Frame& from, const std::string& code,
                       const std::string& column, const char* metric, const char* basis) {
  if (!from.has_column(column)) return;
  const Column& dates = from.column("日期");
  const Column& values = from.column(column);
  for (size_t r = 0; r < from.row_count(); ++r) {
    auto value = to_number(values[r]);
    if (!value || !std::holds_alternative<Date>(dates[r])) continue;
    out.add_row(
        {dates[r], code, std::string(SOURCE), std::string(metric), std::string(basis), *value});
  }
}

}  // namespace

Frame CsIndexSource::get_valuation_history(const std::string& index_code,
                                           const std::string& start_date,
                                           const std::string& end_date) {
  std::string url =
      with_query(session_->source_url(HISTORY_URL),
                 {{"indexCode", index_code}, {"startDate", start_date}, {"endDate", end_date}});
  auto reply = session_->get(url);
  auto json = parse_json(reply);
  if (!json) return no_data(logger_, SOURCE, url, "回复不是 JSON", VALUATION_COLUMNS);
  const Json* msg = find_path(*json, {"msg"});
  std::string message = msg && msg->is_string() ? msg->get<std::string>() : "";
  if (std::string code = reply_code(*json); !code.empty() && code != "200") {
    throw ValueError(std::string(SOURCE) + "回复错误（" + code + " " + message + "）: " + url);
  }
  const Json* data = find_path(*json, {"data"});
  if (!data)
    return no_data(logger_, SOURCE, url, message.empty() ? "data 为空" : message,
                   VALUATION_COLUMNS);
  // `peg` is missing from some replies: a column of nulls then, and no rows.
  Frame days = records_frame(*data, {{"tradeDate", "日期", CellKind::DATE},
                                     {"changePct", "涨跌幅", CellKind::NUMBER, false},
                                     {"tradingVol", "成交量", CellKind::NUMBER, false},
                                     {"peg", "PE", CellKind::NUMBER, false}});
  try {
    drop_closed_start_day(days, str_to_date(start_date));
  } catch (const ValueError&) {
  }
  sort_by_date(days, "日期");
  Frame out(VALUATION_COLUMNS);
  append_valuations(out, days, index_code, "PE", "PE", "滚动");
  return out;
}

Frame CsIndexSource::get_valuation_indicator(const std::string& index_code) {
  std::string url =
      session_->source_url(std::string(INDICATOR_URL) + url_encode(index_code) + "indicator.xls");
  HttpResponse reply;
  try {
    reply = session_->get(url);
  } catch (const HttpError& e) {
    // Not every index has an indicator file.
    if (e.status() == 404) return no_data(logger_, SOURCE, url, "没有指标文件", VALUATION_COLUMNS);
    throw;
  }
  if (spreadsheet_format(reply.body) == SpreadsheetFormat::NONE) {
    return no_data(logger_, SOURCE, url, "回复不是 Excel 表格", VALUATION_COLUMNS);
  }
  SheetRows rows = read_sheet(reply);
  bool bilingual = false;
  for (const auto& row : rows) {
    for (const Value& cell : row) bilingual = bilingual || to_text(cell).starts_with("日期Date");
  }
  source_form_answered(logger_, SOURCE, "指标文件", bilingual ? "中英文表头" : "中文表头");
  Frame sheet = sheet_frame(rows, {{"日期", CellKind::DATE},
                                   {"市盈率1", CellKind::NUMBER},
                                   {"市盈率2", CellKind::NUMBER},
                                   {"股息率1", CellKind::NUMBER},
                                   {"股息率2", CellKind::NUMBER}});
  if (!sheet.has_column("日期")) throw MissingColumnError("日期");
  Frame out(VALUATION_COLUMNS);
  append_valuations(out, sheet, index_code, "市盈率1", "PE", "总股本");
  append_valuations(out, sheet, index_code, "市盈率2", "PE", "计算用股本");
  append_valuations(out, sheet, index_code, "股息率1", "股息率", "总股本");
  append_valuations(out, sheet, index_code, "股息率2", "股息率", "计算用股本");
  return out;
}

}  // namespace tavrix
