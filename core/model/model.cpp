/*
 * Defines the database schema as data, and the fixed texts stored in some columns. Each table()
 * builds its TableDef once, on the first call, and returns the same object from then on: name,
 * columns, key columns and, where IDs come from one, a sequence name. The columns must stand in
 * the order of the record's TAVRIX_FIELDS, because Base pairs cell, field and column purely by
 * position. all_tables, added_tables and all_sequences gather the definitions for code that
 * handles the schema as a whole.
 */
#include "model/model.h"

namespace tavrix {
namespace {

// Names for the bare bool that column() takes after the SQL type: true means the column refuses
// null.
constexpr bool NOT_NULL = true;
constexpr bool NULLABLE = false;
constexpr auto NOW = InsertDefault::ChinaNow;

}  // namespace

// The switch has no default, so compilers can warn when a new member lacks a text; only a value
// outside the enumerators reaches the empty result. Rows store these texts, so changing one leaves
// older rows with the former text.
std::string_view text(AssetClass v) {
  switch (v) {
    case AssetClass::STOCK:
      return "股票";
    case AssetClass::BOND:
      return "债券";
    case AssetClass::FUND:
      return "场外交易基金";
    case AssetClass::ETF:
      return "场内交易基金";
    case AssetClass::REIT:
      return "房地产投资信托基金";
    case AssetClass::COMMODITY:
      return "大宗商品";
    case AssetClass::CRYPTOCURRENCY:
      return "加密货币";
    case AssetClass::CASH:
      return "现金";
    case AssetClass::OTHER:
      return "其他";
  }
  return "";
}

// A two-way choice: whatever is not INDEX reads as 股票, so a third member would need its own
// branch.
std::string_view text(WatchListAssetClass v) {
  return v == WatchListAssetClass::INDEX ? "指数" : "股票";
}

std::string_view text(ValuationMetric v) {
  switch (v) {
    case ValuationMetric::PE:
      return "PE";
    case ValuationMetric::PB:
      return "PB";
    case ValuationMetric::DIVIDEND:
      return "股息率";
    case ValuationMetric::PS:
      return "PS";
  }
  return "";
}

// Both texts come from the constants in model.h, so stored values can be compared with those
// constants directly.
std::string_view text(EventCategory v) {
  return v == EventCategory::CONS ? EVENT_CATEGORY_RISK : EVENT_CATEGORY_OPPORTUNITY;
}

const TableDef& AppState::table() {
  static const TableDef t{
      "app_state",
      {
          column("key", "key", "VARCHAR(255)", NOT_NULL, "状态键名，主键"),
          column("value", "value", "TEXT", NULLABLE, "状态值，可存储任意类型数据（JSON格式）"),
      },
      {"key"},
      ""};
  return t;
}

// Twelve of the thirteen columns are DOUBLE, so swapping two raises no error in set_field: a
// 2-year yield would simply land in the 5-year field. The spreads are stored as given, not derived
// here from the yields.
const TableDef& NationalBond::table() {
  static const TableDef t{
      "national_bond",
      {
          column("日期", "date", "DATE", NOT_NULL, "记录日期，主键"),
          column("中国国债收益率2年", "china_bond_yield_2y", "DOUBLE", NULLABLE,
                 "中国国债收益率2年"),
          column("中国国债收益率5年", "china_bond_yield_5y", "DOUBLE", NULLABLE,
                 "中国国债收益率5年"),
          column("中国国债收益率10年", "china_bond_yield_10y", "DOUBLE", NULLABLE,
                 "中国国债收益率10年"),
          column("中国国债收益率30年", "china_bond_yield_30y", "DOUBLE", NULLABLE,
                 "中国国债收益率30年"),
          column("中国国债收益率10年-2年", "china_bond_yield_spread_10y_2y", "DOUBLE", NULLABLE,
                 "中国国债收益率10年-2年利差"),
          column("中国GDP年增率", "china_gdp_growth_rate", "DOUBLE", NULLABLE, "中国GDP年增率"),
          column("美国国债收益率2年", "us_bond_yield_2y", "DOUBLE", NULLABLE, "美国国债收益率2年"),
          column("美国国债收益率5年", "us_bond_yield_5y", "DOUBLE", NULLABLE, "美国国债收益率5年"),
          column("美国国债收益率10年", "us_bond_yield_10y", "DOUBLE", NULLABLE,
                 "美国国债收益率10年"),
          column("美国国债收益率30年", "us_bond_yield_30y", "DOUBLE", NULLABLE,
                 "美国国债收益率30年"),
          column("美国国债收益率10年-2年", "us_bond_yield_spread_10y_2y", "DOUBLE", NULLABLE,
                 "美国国债收益率10年-2年利差"),
          column("美国GDP年增率", "us_gdp_growth_rate", "DOUBLE", NULLABLE, "美国GDP年增率"),
      },
      {"日期"},
      ""};
  return t;
}

// The date alone is the key, so a date holds one term. The amounts are text: a numeric cell for
// 投标量 makes set_field throw, while 操作利率 also accepts a whole number.
const TableDef& ReverseRepoRate::table() {
  static const TableDef t{
      "rate_reverse_repo",
      {
          column("日期", "date", "DATE", NOT_NULL, "记录日期，主键"),
          column("期限", "term", "VARCHAR(50)", NULLABLE, "逆回购期限"),
          column("操作利率", "rate", "DOUBLE", NULLABLE, "操作利率"),
          column("投标量", "bid_amount", "VARCHAR(100)", NULLABLE, "投标量"),
          column("中标量", "winning_amount", "VARCHAR(100)", NULLABLE, "中标量"),
      },
      {"日期"},
      ""};
  return t;
}

const TableDef& IndexList::table() {
  static const TableDef t{
      "index_list",
      {
          column("代码", "code", "VARCHAR(50)", NOT_NULL, "指数代码，主键"),
          column("名称", "name", "VARCHAR(255)", NOT_NULL, "指数名称"),
          column("指数公司", "company", "VARCHAR(100)", NULLABLE, "所属指数公司"),
      },
      {"代码"},
      ""};
  return t;
}

// Prices run open, close, high, low, not the common open, high, low, close. Rows for from_values
// must follow this order, since all four are DOUBLE and a mix-up passes unnoticed.
const TableDef& IndexTrade::table() {
  static const TableDef t{
      "index_trade",
      {
          column("日期", "date", "DATE", NOT_NULL, "记录日期，联合主键"),
          column("指数代码", "code", "VARCHAR(50)", NOT_NULL, "指数代码，联合主键"),
          column("指数名称", "name", "VARCHAR(255)", NOT_NULL, "指数名称"),
          column("开盘价", "open_price", "DOUBLE", NULLABLE, "开盘价"),
          column("收盘价", "close_price", "DOUBLE", NULLABLE, "收盘价"),
          column("最高价", "high_price", "DOUBLE", NULLABLE, "最高价"),
          column("最低价", "low_price", "DOUBLE", NULLABLE, "最低价"),
          column("涨跌幅", "change_rate", "DOUBLE", NULLABLE, "涨跌幅"),
          column("成交量", "volume", "DOUBLE", NULLABLE, "成交量"),
          column("成交金额", "amount", "DOUBLE", NULLABLE, "成交金额"),
      },
      {"日期", "指数代码"},
      ""};
  return t;
}

// The key is 代码简称, not the first column 股票代码. 纳入时间 is text, so from_values rejects a Date cell
// there.
const TableDef& IndustryConstituent::table() {
  static const TableDef t{
      "industry_constituent",
      {
          column("股票代码", "stock_code", "VARCHAR(20)", NOT_NULL, "股票代码"),
          column("代码简称", "stock_simple_code", "VARCHAR(20)", NOT_NULL, "代码简称"),
          column("股票简称", "stock_name", "VARCHAR(100)", NOT_NULL, "股票简称"),
          column("申万1级", "sw_industry_1", "VARCHAR(50)", NOT_NULL, "申万1级行业名称"),
          column("申万2级", "sw_industry_2", "VARCHAR(50)", NOT_NULL, "申万2级行业名称"),
          column("申万3级", "sw_industry_3", "VARCHAR(50)", NOT_NULL, "申万3级行业名称"),
          column("纳入时间", "included_date", "VARCHAR(20)", NOT_NULL, "纳入时间"),
      },
      {"代码简称"},
      ""};
  return t;
}

// With three key columns a stock may appear under several indexes and on several dates, but once
// per index and date.
const TableDef& IndexConstituent::table() {
  static const TableDef t{
      "index_constituent",
      {
          column("日期", "date", "DATE", NOT_NULL, "记录日期，联合主键"),
          column("指数代码", "index_code", "VARCHAR(50)", NOT_NULL, "指数代码，联合主键"),
          column("指数名称", "index_name", "VARCHAR(255)", NOT_NULL, "指数名称"),
          column("成分股代码", "constituent_code", "VARCHAR(50)", NOT_NULL, "成分股代码"),
          column("成分股名称", "constituent_name", "VARCHAR(255)", NOT_NULL, "成分股名称"),
          column("权重", "weight", "DOUBLE", NULLABLE, "成分股权重"),
      },
      {"日期", "指数代码", "成分股代码"},
      ""};
  return t;
}

// The key has no date: one quote is held per 代码, not a history. 序号 is a plain nullable number
// without a sequence.
const TableDef& RealtimeExchangeRate::table() {
  static const TableDef t{"realtime_exchange_rate",
                          {
                              column("序号", "id", "INTEGER", NULLABLE, "序号"),
                              column("代码", "code", "VARCHAR(16)", NOT_NULL, "代码"),
                              column("名称", "name", "VARCHAR(32)", NOT_NULL, "名称"),
                              column("最新价", "last_price", "DOUBLE", NULLABLE, "最新价"),
                              column("涨跌额", "change_amount", "DOUBLE", NULLABLE, "涨跌额"),
                              column("涨跌幅", "change_percent", "DOUBLE", NULLABLE, "涨跌幅"),
                              column("今开", "open_price", "DOUBLE", NULLABLE, "今开"),
                              column("最高", "high_price", "DOUBLE", NULLABLE, "最高"),
                              column("最低", "low_price", "DOUBLE", NULLABLE, "最低"),
                              column("昨收", "prev_close", "DOUBLE", NULLABLE, "昨收"),
                          },
                          {"代码"},
                          ""};
  return t;
}

// Keyed by 股票代码 alone, so a fund has one row and therefore one 跟踪指数.
const TableDef& TrackingFund::table() {
  static const TableDef t{
      "tracking_fund",
      {
          column("股票代码", "stock_code", "VARCHAR(16)", NOT_NULL, "股票代码"),
          column("基金名称", "name", "VARCHAR(128)", NOT_NULL, "基金名称"),
          column("基金简称", "short_name", "VARCHAR(32)", NOT_NULL, "基金简称"),
          column("地区代码", "area_code", "VARCHAR(16)", NOT_NULL, "地区代码"),
          column("市场", "market", "VARCHAR(16)", NOT_NULL, "市场"),
          column("交易所", "exchange", "VARCHAR(16)", NOT_NULL, "交易所"),
          column("跟踪指数", "tracking_index", "VARCHAR(32)", NOT_NULL, "跟踪指数"),
      },
      {"股票代码"},
      ""};
  return t;
}

// One row per date and fund. Share counts are DOUBLE here, so fractions fit, unlike the INTEGER 份额
// of holding_list.
const TableDef& FundShares::table() {
  static const TableDef t{
      "fund_shares",
      {
          column("日期", "date", "DATE", NOT_NULL, "数据时间"),
          column("基金代码", "code", "VARCHAR(16)", NOT_NULL, "基金代码"),
          column("基金名称", "name", "VARCHAR(128)", NOT_NULL, "基金名称"),
          column("基金份额", "shares", "DOUBLE", NULLABLE, "基金份额"),
          column("基金规模", "size", "DOUBLE", NULLABLE, "基金规模"),
          column("场内基金份额", "et_shares", "DOUBLE", NULLABLE, "场内基金份额"),
          column("场内基金规模", "et_size", "DOUBLE", NULLABLE, "场内基金规模"),
      },
      {"日期", "基金代码"},
      ""};
  return t;
}

// Everything but the value is in the key. PE for one index and date can thus be held once as 滚动
// and once as 静态, and again from another 来源, without one replacing another.
const TableDef& IndexValuation::table() {
  static const TableDef t{
      "index_valuation",
      {
          column("日期", "date", "DATE", NOT_NULL, "估值日期"),
          column("指数代码", "index_code", "VARCHAR", NOT_NULL, "指数代码"),
          column("来源", "source", "VARCHAR", NOT_NULL, "数据来源"),
          column("指标", "metric", "VARCHAR", NOT_NULL, "估值指标：PE、PB、股息率（百分比）"),
          column("口径", "basis", "VARCHAR", NOT_NULL,
                 "计算口径：滚动、静态、总股本、计算用股本、等权、中位数"),
          column("值", "value", "DOUBLE", NULLABLE, "指标值"),
      },
      {"日期", "指数代码", "来源", "指标", "口径"},
      ""};
  return t;
}

// VARCHAR[] pairs with the TextList fields; their set_field accepts a list or null, so a single
// plain string throws.
const TableDef& WatchList::table() {
  static const TableDef t{
      "watch_list",
      {
          column("代码", "code", "VARCHAR(50)", NOT_NULL, "观察的股票或指数代码"),
          column("名称", "name", "VARCHAR(255)", NOT_NULL, "股票或指数名称"),
          column("资产类型", "asset_class", "VARCHAR(50)", NOT_NULL,
                 "资产类型，目前只支持个股和指数"),
          column("分组", "group", "VARCHAR[]", NULLABLE, "观察列表分组名称（字符串列表）"),
          column("估值指标", "valuation_metrics", "VARCHAR[]", NULLABLE, "估值指标列表"),
      },
      {"代码"},
      ""};
  return t;
}

// The ID refuses null yet is optional in the record: an unset one is filled from the sequence on
// insert. The zero defaults apply to 市值, 盈亏 and 份额 although these columns would accept null.
const TableDef& HoldingList::table() {
  static const TableDef t{
      "holding_list",
      {
          column("ID", "id", "INTEGER", NOT_NULL, "资产的ID，主键"),
          column("名称", "name", "VARCHAR(255)", NOT_NULL, "资产名称"),
          column("代码", "code", "VARCHAR(50)", NULLABLE, "资产代码"),
          column("资产类别", "asset_class", "VARCHAR(100)", NOT_NULL, "资产类别"),
          column("指数代码", "index_code", "VARCHAR(50)", NULLABLE, "对应的指数代码"),
          column("指数名称", "index_name", "VARCHAR(255)", NULLABLE, "对应的指数名称"),
          column("市场", "market", "VARCHAR(50)", NULLABLE, "交易市场"),
          column("市值", "market_value", "DOUBLE", NULLABLE, "本标的市值", InsertDefault::ZeroReal),
          column("盈亏", "profit_loss", "DOUBLE", NULLABLE, "盈亏额度", InsertDefault::ZeroReal),
          column("份额", "shares", "INTEGER", NULLABLE, "持有份额", InsertDefault::ZeroWhole),
          column("标签", "tag", "VARCHAR(50)", NULLABLE, "资产标签"),
      },
      {"ID"},
      std::string(HOLDING_ID_SEQ)};
  return t;
}

// 事件时间 and 已读标记 refuse null, so their insert defaults are what lets a new Event leave both unset;
// 事件类型 and 事件描述 have no default and must be given.
const TableDef& Event::table() {
  static const TableDef t{
      "event",
      {
          column("ID", "id", "INTEGER", NOT_NULL, "事件ID，主键"),
          column("事件时间", "time", "TIMESTAMP", NOT_NULL, "事件发生时间", NOW),
          column("事件类型", "category", "VARCHAR(50)", NOT_NULL, "事件类型"),
          column("事件描述", "description", "VARCHAR(255)", NOT_NULL, "事件描述"),
          column("已读标记", "is_read", "BOOLEAN", NOT_NULL, "事件是否已读", InsertDefault::False),
      },
      {"ID"},
      std::string(EVENT_ID_SEQ)};
  return t;
}

// Both times default to now, but only 更新日期 passes the final true, which has updates refresh it. A
// note added at 09:00 and edited at 10:00 keeps 09:00 as 创建日期 and gets 10:00 as 更新日期.
const TableDef& Note::table() {
  static const TableDef t{
      "note",
      {
          column("ID", "id", "INTEGER", NOT_NULL, "文档ID，主键"),
          column("标题", "title", "VARCHAR(255)", NOT_NULL, "文档标题"),
          column("内容", "content", "TEXT", NOT_NULL, "文档内容"),
          column("创建日期", "created_time", "TIMESTAMP", NOT_NULL, "创建日期", NOW),
          column("更新日期", "updated_time", "TIMESTAMP", NOT_NULL, "更新日期", NOW, true),
      },
      {"ID"},
      std::string(NOTE_ID_SEQ)};
  return t;
}

// Unlike 市值 and 盈亏 in holding_list, the totals carry no zero default, so an unset figure stays
// distinct from 0. The two times behave as in note.
const TableDef& AssetTrend::table() {
  static const TableDef t{
      "asset_trend",
      {
          column("ID", "id", "INTEGER", NOT_NULL, "资产趋势ID，主键"),
          column("市值总和", "total_market_value", "DOUBLE", NULLABLE, "总市值"),
          column("盈亏总和", "total_profit_loss", "DOUBLE", NULLABLE, "总盈亏"),
          column("成本", "total_cost", "DOUBLE", NULLABLE, "总成本"),
          column("收益率", "return_rate", "DOUBLE", NULLABLE, "收益率"),
          column("备注", "remark", "VARCHAR(500)", NULLABLE, "备注信息"),
          column("创建时间", "created_time", "TIMESTAMP", NOT_NULL, "创建时间", NOW),
          column("修改时间", "updated_time", "TIMESTAMP", NOT_NULL, "修改时间", NOW, true),
      },
      {"ID"},
      std::string(ASSET_TREND_ID_SEQ)};
  return t;
}

// A new record must be added here by hand; nothing registers itself. The pointers refer to the
// statics inside the table() functions, not to copies. IndexValuation stands last, after the
// user's tables.
const std::vector<const TableDef*>& all_tables() {
  static const std::vector<const TableDef*> tables{
      &AppState::table(),
      &NationalBond::table(),
      &ReverseRepoRate::table(),
      &IndexList::table(),
      &IndexTrade::table(),
      &IndustryConstituent::table(),
      &IndexConstituent::table(),
      &RealtimeExchangeRate::table(),
      &TrackingFund::table(),
      &FundShares::table(),
      &WatchList::table(),
      &HoldingList::table(),
      &Event::table(),
      &Note::table(),
      &AssetTrend::table(),
      &IndexValuation::table(),
  };
  return tables;
}

// Holds the same pointer as all_tables, so entries of the two lists can be matched by address. A
// table listed here must stay in all_tables as well.
const std::vector<const TableDef*>& added_tables() {
  static const std::vector<const TableDef*> tables{&IndexValuation::table()};
  return tables;
}

// The names that holding_list, event, note and asset_trend give as the last member of their
// TableDef. A table that draws IDs from a new sequence needs that name added here too.
const std::vector<std::string_view>& all_sequences() {
  static const std::vector<std::string_view> sequences{HOLDING_ID_SEQ, EVENT_ID_SEQ, NOTE_ID_SEQ,
                                                       ASSET_TREND_ID_SEQ};
  return sequences;
}

}  // namespace tavrix
