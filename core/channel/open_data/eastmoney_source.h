#pragma once

#include <string>
#include <string_view>

#include "config/log.h"
#include "environment/environment.h"
#include "frame/frame.h"

namespace tavrix {

class SourceForms;

//! Eastmoney's quote lists (push2) and data center (datacenter-web): foreign-exchange spot
//! quotes, the exchanges' index series, margin-trading statistics and government bond yields,
//! each read straight into its table's columns.
//! Reads every page of a paged list. A quote list without data (rc 0, "data": null), an empty
//! report (code 9201) or a report page that is not JSON gives an empty frame and a warning when
//! it answers the first page; on a later page it fails with ValueError, as the whole list would
//! be short. Requests to the quote hosts, which ban bursts, are spaced by the environment's
//! request_pacing() across the process, and one they refuse (HTTP 403, 429 or 5xx, a reset
//! connection, a page that is not JSON, a refusal code such as rc 102) is asked again once after
//! its retry pause; refused again, the operation fails with SourceRefusedError
//! ("东方财富源拒绝访问（…）"), never with an empty list. A stopped run stops in the pauses.
//! The form each quote list answered in is reported to the channel's SourceForms.
//! Not thread-safe: one per operation.
class EastmoneySource {
 public:
  //! Opens its session to the source (of `environment`, which must outlive it) at the first
  //! request. Forms are reported to `forms` (may be null), which must outlive the object too.
  explicit EastmoneySource(const Environment& environment, SourceForms* forms = nullptr);
  EastmoneySource(const EastmoneySource&) = delete;
  EastmoneySource& operator=(const EastmoneySource&) = delete;

  //! Every foreign-exchange pair, as realtime_exchange_rate: 序号, 代码, 名称, 最新价, 涨跌额,
  //! 涨跌幅, 今开, 最高, 最低, 昨收, sorted by 涨跌幅 from highest (nulls last) and numbered from
  //! 1; each 代码 once.
  Frame get_realtime_exchange_rate();

  //! An exchange's part of index_list, from the spot quotes of its index series (上证系列指数 for
  //! INDEX_COMPANY_SSE, 深证系列指数 for INDEX_COMPANY_SZSE): 代码, 名称, 指数公司 (`exchange`).
  //! A series that comes without data fails with ValueError as well. Throws ValueError
  //! "不支持的指数公司: {exchange}" for another company.
  Frame index_list(std::string_view exchange);

  //! Market-wide margin-trading statistics, oldest first: 日期, 融资余额, 融券余额, 融资买入额,
  //! 融券卖出额, 证券公司数量, 营业部数量, 个人投资者数量, 机构投资者数量, 参与交易的投资者数量,
  //! 有融资融券负债的投资者数量, 担保物总价值, 平均维持担保比例.
  Frame get_margin_info();

  //! Chinese and US government bond yields and GDP growth rates from `start_date` (YYYYMMDD)
  //! on, oldest first, in the columns of the national_bond table. Throws ValueError for a
  //! start date that is not YYYYMMDD.
  Frame get_national_bond(const std::string& start_date);

 private:
  const Environment& environment_;
  SourceForms* forms_;
  LazySession session_;
  Logger logger_{"EastmoneySource"};
};

}  // namespace tavrix
