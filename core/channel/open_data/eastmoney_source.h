#pragma once

#include <string>

#include "config/log.h"
#include "environment/environment.h"
#include "util/frame.h"

namespace tavrix {

//! Eastmoney's quote lists (push2) and data center (datacenter-web): foreign-exchange spot
//! quotes, index-series spot quotes, margin-trading statistics and government bond yields.
//! Reads every page of a paged list. A refusal (rc 102, "data": null), an empty report
//! (code 9201) or a page that is not JSON gives an empty frame and a warning when it answers
//! the first page; on a later page it fails with ValueError, as the whole list would be short.
//! Not thread-safe: one per operation.
class EastmoneySource {
 public:
  //! Opens its session to the source (of `environment`, which must outlive it) at the first
  //! request.
  explicit EastmoneySource(const Environment& environment);
  EastmoneySource(const EastmoneySource&) = delete;
  EastmoneySource& operator=(const EastmoneySource&) = delete;

  //! Every foreign-exchange pair: 序号, 代码, 名称, 最新价, 涨跌额, 涨跌幅, 今开, 最高, 最低, 昨收,
  //! sorted by 涨跌幅 from highest (nulls last) and numbered from 1; each 代码 once.
  Frame fx_spot_quotes();

  //! The spot quotes of an index series, "上证系列指数" or "深证系列指数": 代码, 名称, 最新价,
  //! 涨跌幅. A part of the index list: a series that comes without data fails with ValueError
  //! as well. Throws ValueError for another series.
  Frame index_series_spot(const std::string& series);

  //! Market-wide margin-trading statistics, oldest first: 日期, 融资余额, 融券余额, 融资买入额,
  //! 融券卖出额, 证券公司数量, 营业部数量, 个人投资者数量, 机构投资者数量, 参与交易的投资者数量,
  //! 有融资融券负债的投资者数量, 担保物总价值, 平均维持担保比例.
  Frame margin_statistics();

  //! Chinese and US government bond yields and GDP growth rates from `start_date` (YYYYMMDD)
  //! on, oldest first, in the columns of the national_bond table. Throws ValueError for a
  //! start date that is not YYYYMMDD.
  Frame bond_yields(const std::string& start_date);

 private:
  LazySession session_;
  Logger logger_{"EastmoneySource"};
};

}  // namespace tavrix
