#pragma once

#include <string>

#include "channel/open_data/cnindex_source.h"
#include "channel/open_data/csindex_source.h"
#include "channel/open_data/eastmoney_source.h"
#include "channel/open_data/legulegu_source.h"
#include "util/frame.h"

namespace tavrix {

//! The fourteen public data sets, each answered by the adapter of its source. Every data set
//! is a Frame whose columns are found by name in the source's reply; cells are typed (texts,
//! doubles, Date for 日期), placeholders are null, codes keep their leading zeros.
//!
//! One object serves one operation: each source opens one connection at its first request and
//! keeps it for all the requests made through it; a source not asked opens none. Building one does
//! no input or output. Not thread-safe. Failures: HttpError (status 400–599), NetworkError,
//! MissingColumnError (a column the data set promises is not in the reply), ValueError (a reply of
//! unexpected shape; LayoutMismatchError for a constituent sheet of another layout), StoppedError
//! (the work was asked to stop). A challenge page or a "no data" reply gives an empty frame with
//! the data set's columns and a logged warning when it answers a data set that comes in one reply,
//! or the first page of one. Where the reply is a part of a whole (the index lists and index
//! series, the Shenwan industry levels and constituent pages, a later page of a paged list) it
//! fails with ValueError naming the source and what it answered: the whole would be short without
//! it.
class MarketData {
 public:
  //! `environment` must outlive the object.
  explicit MarketData(const Environment& environment)
      : legulegu_(environment),
        eastmoney_(environment),
        csindex_(environment),
        cnindex_(environment) {}
  MarketData(const MarketData&) = delete;
  MarketData& operator=(const MarketData&) = delete;

  //! Shenwan second-level industries: 行业代码, 行业名称, 上级行业.
  Frame sw_industry_second_level() { return legulegu_.industries(2); }
  //! Shenwan third-level industries: 行业代码, 行业名称, 上级行业.
  Frame sw_industry_third_level() { return legulegu_.industries(3); }
  //! Constituents of a third-level industry (its 行业代码): 股票代码, 股票简称, 纳入时间, ….
  Frame sw_industry_constituents(const std::string& industry_code) {
    return legulegu_.industry_constituents(industry_code);
  }
  //! Foreign-exchange spot quotes, in the columns of the realtime_exchange_rate table.
  Frame fx_spot_quotes() { return eastmoney_.fx_spot_quotes(); }
  //! China Securities Index closing weights: 日期, 指数代码, 指数名称, 成分券代码, 成分券名称,
  //! 权重, ….
  Frame csi_index_weights(const std::string& index_code) {
    return csindex_.index_weights(index_code);
  }
  //! CNI monthly samples (month YYYY-MM): 日期, 样本代码, 样本简称, 权重, ….
  Frame cni_index_samples(const std::string& index_code, const std::string& month) {
    return cnindex_.index_samples(index_code, month);
  }
  //! Market-wide margin-trading statistics.
  Frame margin_statistics() { return eastmoney_.margin_statistics(); }
  //! Bond yields and GDP growth from a first date (YYYYMMDD), in the columns of national_bond.
  Frame bond_yields(const std::string& start_date) { return eastmoney_.bond_yields(start_date); }
  //! Every China Securities Index index: 指数代码, 指数简称, ….
  Frame csi_index_list() { return csindex_.index_list(); }
  //! Every CNI index: 指数代码, 指数简称, ….
  Frame cni_index_list() { return cnindex_.index_list(); }
  //! Spot quotes of "上证系列指数" or "深证系列指数": 代码, 名称, ….
  Frame index_series_spot(const std::string& series) {
    return eastmoney_.index_series_spot(series);
  }
  //! China Securities Index daily history (dates YYYYMMDD): 日期, 指数代码, 指数中文简称, 开盘,
  //! 收盘, 最高, 最低, 涨跌幅, 成交量, 成交金额.
  Frame csi_index_history(const std::string& code, const std::string& start_date,
                          const std::string& end_date) {
    return csindex_.index_history(code, start_date, end_date);
  }
  //! CNI daily history (dates YYYYMMDD): 日期, 开盘价, 最高价, 最低价, 收盘价, 涨跌幅, 成交量,
  //! 成交额.
  Frame cni_index_history(const std::string& code, const std::string& start_date,
                          const std::string& end_date) {
    return cnindex_.index_history(code, start_date, end_date);
  }

 private:
  LeguleguSource legulegu_;
  EastmoneySource eastmoney_;
  CsIndexSource csindex_;
  CnIndexSource cnindex_;
};

}  // namespace tavrix
