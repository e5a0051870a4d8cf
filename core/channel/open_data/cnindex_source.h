#pragma once

#include <string>

#include "config/log.h"
#include "environment/environment.h"
#include "util/frame.h"

namespace tavrix {

//! CNI (cnindex.com.cn): the monthly sample list of an index (.xlsx or .xls), the list of every
//! index and daily history (JSON). A reply that is no spreadsheet ("暂无数据"), or no JSON, or
//! JSON without data, gives an empty frame and a warning, except for the index list.
//! Not thread-safe: one per operation.
class CnIndexSource {
 public:
  //! Opens its session to the source (of `environment`, which must outlive it) at the first
  //! request.
  explicit CnIndexSource(const Environment& environment);
  CnIndexSource(const CnIndexSource&) = delete;
  CnIndexSource& operator=(const CnIndexSource&) = delete;

  //! The samples of one month (YYYY-MM): every column of the sheet by label (日期, 样本代码,
  //! 样本简称, 所属行业, 总市值, 权重); 日期 a Date, codes padded, 权重 in percent or null.
  //! Throws LayoutMismatchError ("Length mismatch: …") for a sheet of another layout than the six
  //! columns (or five, without 总市值) of a stock index.
  Frame index_samples(const std::string& index_code, const std::string& month);

  //! Every index: 指数代码, 指数简称, 指数全称; all pages. A part of the index list: a page
  //! without data, a list that ends short of the total it announced, or an empty list fails
  //! with ValueError.
  Frame index_list();

  //! Daily history from `start_date` to `end_date` (YYYYMMDD), oldest first: 日期, 开盘价,
  //! 最高价, 最低价, 收盘价, 涨跌幅 (percent), 成交量, 成交额. Throws ValueError for dates that
  //! are not YYYYMMDD.
  Frame index_history(const std::string& index_code, const std::string& start_date,
                      const std::string& end_date);

 private:
  LazySession session_;
  Logger logger_{"CnIndexSource"};
};

}  // namespace tavrix
