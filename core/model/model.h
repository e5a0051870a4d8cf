#pragma once

// The records of every table. Field names are English, column names Chinese; the column
// names are the keys of the dictionaries sent to the front end (to_dict, model_dump).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/base.h"

namespace tavrix {

//--- app state -----------------------------------------------------------------------------------

//! Keys of the app_state table.
inline constexpr std::string_view APP_STATE_LAST_DATABASE_UPDATED_TIME =
    "app_state_last_database_updated_time";
inline constexpr std::string_view APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME =
    "app_state_last_sw_industry_update_time";
inline constexpr std::string_view APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME =
    "app_state_last_index_tracking_fund_update_time";
inline constexpr std::string_view APP_STATE_UPDATE_DATABASE_SCHEDULE =
    "app_state_update_database_schedule";

//! Table app_state: status data of the running program, one row per key.
struct AppState : Base<AppState> {
  std::optional<std::string> key;
  std::optional<std::string> value;
  TAVRIX_FIELDS(key, value)
  static const TableDef& table();
};

//--- sequences ------------------------------------------------------------------------------------

inline constexpr std::string_view HOLDING_ID_SEQ = "holding_id_seq";
inline constexpr std::string_view EVENT_ID_SEQ = "event_id_seq";
inline constexpr std::string_view NOTE_ID_SEQ = "note_id_seq";
inline constexpr std::string_view ASSET_TREND_ID_SEQ = "asset_trend_id_seq";

//--- fixed texts of columns -----------------------------------------------------------------------

//! holding_list.资产类别
enum class AssetClass { STOCK, BOND, FUND, ETF, REIT, COMMODITY, CRYPTOCURRENCY, CASH, OTHER };
//! watch_list.资产类型
enum class WatchListAssetClass { INDEX, STOCK };
//! Members of watch_list.估值指标 (DIVIDEND: "股息率")
enum class ValuationMetric { PE, PB, DIVIDEND, PS };
//! event.事件类型
enum class EventCategory { CONS, PROS };

//! The stored text of each member ("股票", "指数", "PE", "风险事件" …).
std::string_view text(AssetClass v);
std::string_view text(WatchListAssetClass v);
std::string_view text(ValuationMetric v);
std::string_view text(EventCategory v);

inline constexpr std::string_view EVENT_CATEGORY_RISK = "风险事件";
inline constexpr std::string_view EVENT_CATEGORY_OPPORTUNITY = "机会事件";

//--- market data (bulk-saved) ---------------------------------------------------------------------

//! Table national_bond: Chinese and US government bond yields (percent) and GDP growth.
struct NationalBond : Base<NationalBond> {
  std::optional<Date> date;
  std::optional<double> china_bond_yield_2y;
  std::optional<double> china_bond_yield_5y;
  std::optional<double> china_bond_yield_10y;
  std::optional<double> china_bond_yield_30y;
  std::optional<double> china_bond_yield_spread_10y_2y;
  std::optional<double> china_gdp_growth_rate;
  std::optional<double> us_bond_yield_2y;
  std::optional<double> us_bond_yield_5y;
  std::optional<double> us_bond_yield_10y;
  std::optional<double> us_bond_yield_30y;
  std::optional<double> us_bond_yield_spread_10y_2y;
  std::optional<double> us_gdp_growth_rate;
  TAVRIX_FIELDS(date, china_bond_yield_2y, china_bond_yield_5y, china_bond_yield_10y,
                china_bond_yield_30y, china_bond_yield_spread_10y_2y, china_gdp_growth_rate,
                us_bond_yield_2y, us_bond_yield_5y, us_bond_yield_10y, us_bond_yield_30y,
                us_bond_yield_spread_10y_2y, us_gdp_growth_rate)
  static const TableDef& table();
};

//! Table rate_reverse_repo: the central bank's reverse-repo operations, one row per date.
struct ReverseRepoRate : Base<ReverseRepoRate> {
  std::optional<Date> date;
  std::optional<std::string> term;
  std::optional<double> rate;
  std::optional<std::string> bid_amount;
  std::optional<std::string> winning_amount;
  TAVRIX_FIELDS(date, term, rate, bid_amount, winning_amount)
  static const TableDef& table();
};

//! Table index_list: every known index and its publisher.
struct IndexList : Base<IndexList> {
  std::optional<std::string> code;
  std::optional<std::string> name;
  std::optional<std::string> company;
  TAVRIX_FIELDS(code, name, company)
  static const TableDef& table();
};

//! Table index_trade: daily history of each index.
struct IndexTrade : Base<IndexTrade> {
  std::optional<Date> date;
  std::optional<std::string> code;
  std::optional<std::string> name;
  std::optional<double> open_price;
  std::optional<double> close_price;
  std::optional<double> high_price;
  std::optional<double> low_price;
  std::optional<double> change_rate;
  std::optional<double> volume;
  std::optional<double> amount;
  TAVRIX_FIELDS(date, code, name, open_price, close_price, high_price, low_price, change_rate,
                volume, amount)
  static const TableDef& table();
};

//! Table industry_constituent: the Shenwan three-level industry of every listed stock.
struct IndustryConstituent : Base<IndustryConstituent> {
  std::optional<std::string> stock_code;
  std::optional<std::string> stock_simple_code;
  std::optional<std::string> stock_name;
  std::optional<std::string> sw_industry_1;
  std::optional<std::string> sw_industry_2;
  std::optional<std::string> sw_industry_3;
  std::optional<std::string> included_date;
  TAVRIX_FIELDS(stock_code, stock_simple_code, stock_name, sw_industry_1, sw_industry_2,
                sw_industry_3, included_date)
  static const TableDef& table();
};

//! Table index_constituent: constituents of an index with weights, per publication date.
struct IndexConstituent : Base<IndexConstituent> {
  std::optional<Date> date;
  std::optional<std::string> index_code;
  std::optional<std::string> index_name;
  std::optional<std::string> constituent_code;
  std::optional<std::string> constituent_name;
  std::optional<double> weight;
  TAVRIX_FIELDS(date, index_code, index_name, constituent_code, constituent_name, weight)
  static const TableDef& table();
};

//! Table realtime_exchange_rate: the latest spot quote of each currency pair.
struct RealtimeExchangeRate : Base<RealtimeExchangeRate> {
  std::optional<int64_t> id;
  std::optional<std::string> code;
  std::optional<std::string> name;
  std::optional<double> last_price;
  std::optional<double> change_amount;
  std::optional<double> change_percent;
  std::optional<double> open_price;
  std::optional<double> high_price;
  std::optional<double> low_price;
  std::optional<double> prev_close;
  TAVRIX_FIELDS(id, code, name, last_price, change_amount, change_percent, open_price, high_price,
                low_price, prev_close)
  static const TableDef& table();
};

//! Table tracking_fund: funds that track an index.
struct TrackingFund : Base<TrackingFund> {
  std::optional<std::string> stock_code;
  std::optional<std::string> name;
  std::optional<std::string> short_name;
  std::optional<std::string> area_code;
  std::optional<std::string> market;
  std::optional<std::string> exchange;
  std::optional<std::string> tracking_index;
  TAVRIX_FIELDS(stock_code, name, short_name, area_code, market, exchange, tracking_index)
  static const TableDef& table();
};

//! Table fund_shares: daily shares and size of each fund.
struct FundShares : Base<FundShares> {
  std::optional<Date> date;
  std::optional<std::string> code;
  std::optional<std::string> name;
  std::optional<double> shares;
  std::optional<double> size;
  std::optional<double> et_shares;
  std::optional<double> et_size;
  TAVRIX_FIELDS(date, code, name, shares, size, et_shares, et_size)
  static const TableDef& table();
};

//! Table index_valuation: daily valuation figures of indexes, one series per (指数代码, 来源,
//! 指标, 口径), so that one source's figures never overwrite another's. Kept beside the market
//! data the update steps fetch: it is filled by the valuation run (controller/valuation_run.h).
struct IndexValuation : Base<IndexValuation> {
  std::optional<Date> date;
  std::optional<std::string> index_code;
  std::optional<std::string> source;  //!< "中证指数" | "国证指数" | "乐咕乐股"
  std::optional<std::string> metric;  //!< "PE" | "PB" | "股息率" (percent)
  //! "滚动" | "静态" | "总股本" | "计算用股本" | "等权" | "中位数"
  std::optional<std::string> basis;
  std::optional<double> value;
  TAVRIX_FIELDS(date, index_code, source, metric, basis, value)
  static const TableDef& table();
};

//--- the user's records (saved one at a time) -----------------------------------------------------

//! Table watch_list: indexes and stocks the user watches.
struct WatchList : Base<WatchList> {
  std::optional<std::string> code;
  std::optional<std::string> name;
  std::optional<std::string> asset_class;
  std::optional<TextList> group;
  std::optional<TextList> valuation_metrics;
  TAVRIX_FIELDS(code, name, asset_class, group, valuation_metrics)
  static const TableDef& table();
};

//! Table holding_list: the user's holdings. ID from holding_id_seq; 市值, 盈亏 default to 0.0
//! and 份额 to 0 on insert.
struct HoldingList : Base<HoldingList> {
  std::optional<int64_t> id;
  std::optional<std::string> name;
  std::optional<std::string> code;
  std::optional<std::string> asset_class;
  std::optional<std::string> index_code;
  std::optional<std::string> index_name;
  std::optional<std::string> market;
  std::optional<double> market_value;
  std::optional<double> profit_loss;
  std::optional<int64_t> shares;
  std::optional<std::string> tag;
  TAVRIX_FIELDS(id, name, code, asset_class, index_code, index_name, market, market_value,
                profit_loss, shares, tag)
  static const TableDef& table();
};

//! Table event: the journal of opportunity and risk events. ID from event_id_seq; 事件时间
//! defaults to China time now and 已读标记 to false on insert.
struct Event : Base<Event> {
  std::optional<int64_t> id;
  std::optional<Timestamp> time;
  std::optional<std::string> category;
  std::optional<std::string> description;
  std::optional<bool> is_read;
  TAVRIX_FIELDS(id, time, category, description, is_read)
  static const TableDef& table();
};

//! Table note: markdown documents; titles may repeat. ID from note_id_seq; 创建日期 and
//! 更新日期 default to China time now, and an update sets 更新日期 to China time now.
struct Note : Base<Note> {
  std::optional<int64_t> id;
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<Timestamp> created_time;
  std::optional<Timestamp> updated_time;
  TAVRIX_FIELDS(id, title, content, created_time, updated_time)
  static const TableDef& table();
};

//! Table asset_trend: snapshots of the portfolio. ID from asset_trend_id_seq; 创建时间 and
//! 修改时间 default to China time now, and an update sets 修改时间 to China time now.
struct AssetTrend : Base<AssetTrend> {
  std::optional<int64_t> id;
  std::optional<double> total_market_value;
  std::optional<double> total_profit_loss;
  std::optional<double> total_cost;
  std::optional<double> return_rate;
  std::optional<std::string> remark;
  std::optional<Timestamp> created_time;
  std::optional<Timestamp> updated_time;
  TAVRIX_FIELDS(id, total_market_value, total_profit_loss, total_cost, return_rate, remark,
                created_time, updated_time)
  static const TableDef& table();
};

//--- the schema as a whole ------------------------------------------------------------------------

//! Every table, app_state first, then the others in the order above.
const std::vector<const TableDef*>& all_tables();
//! The tables of all_tables() that a database file of an older version may lack: opening it
//! (Repository::create_tables) adds them empty, and a backup without them is still whole.
const std::vector<const TableDef*>& added_tables();
//! Every sequence name, created before the tables.
const std::vector<std::string_view>& all_sequences();

}  // namespace tavrix
