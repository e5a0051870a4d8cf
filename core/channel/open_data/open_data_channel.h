#pragma once

#include <string>

#include "channel/open_data/index_company.h"
#include "environment/environment.h"
#include "util/frame.h"

namespace tavrix {

//! The public market-data adapter: turns the public data sets (MarketData) into the frames of
//! seven channel operations, each with exactly the columns of its receiving table in order.
//!
//! Holds no state: every operation fetches afresh over connections of its own, so operations
//! may run at the same time on any thread. Failures pass up unchanged (see MarketData); the
//! per-index operations also fail with ValueError "不支持的指数公司: {company}" before any
//! fetch, and with MissingColumnError naming a column that a data set lacks.
class OpenDataChannel {
 public:
  //! `environment` (sessions, the China-time clock) must outlive the object.
  explicit OpenDataChannel(const Environment& environment) : environment_(environment) {}

  //! 股票代码, 代码简称, 股票简称, 申万1级, 申万2级, 申万3级, 纳入时间: the Shenwan industries of
  //! every stock, one constituent request per third-level industry. Whole or failing: an
  //! industry level or a constituent page that comes without data fails it (ValueError).
  Frame get_sw_industry_constituent() const;
  //! 序号, 代码, 名称, 最新价, 涨跌额, 涨跌幅, 今开, 最高, 最低, 昨收.
  Frame get_realtime_exchange_rate() const;
  //! 日期, 指数代码, 指数名称, 成分股代码, 成分股名称, 权重. China Securities Index branch: the
  //! publisher's code and name; CNI branch: the samples of last month (China time) with the
  //! code and name passed. LayoutMismatchError ("Length mismatch: …") for a sheet of another
  //! layout.
  Frame get_index_constituent(const std::string& code, const std::string& name,
                              const std::string& company) const;
  //! Market-wide margin-trading statistics, as the source gives them (not stored).
  Frame get_margin_info() const;
  //! The columns of national_bond, from `start_date` (YYYYMMDD).
  Frame get_national_bond(const std::string& start_date) const;
  //! 代码, 名称, 指数公司: the indexes of the four publishers, each code once (the first of
  //! China Securities Index, CNI, the Shanghai series, the Shenzhen series wins). Whole or
  //! failing: a publisher's list that comes without data fails it (ValueError).
  Frame get_index_list() const;
  //! 日期, 指数代码, 指数名称, 开盘价, 收盘价, 最高价, 最低价, 涨跌幅, 成交量, 成交金额, dates
  //! YYYYMMDD. CNI branch: the code and name passed on every row.
  Frame get_index_trade(const std::string& index_code, const std::string& index_name,
                        const std::string& index_company, const std::string& start_date,
                        const std::string& end_date) const;

 private:
  const Environment& environment_;
};

}  // namespace tavrix
