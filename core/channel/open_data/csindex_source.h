#pragma once

#include <string>

#include "config/log.h"
#include "environment/environment.h"
#include "util/frame.h"

namespace tavrix {

//! China Securities Index (csindex.com.cn): closing weights of an index's constituents (.xls),
//! the list of every index (.xlsx) and daily history (JSON). A reply that is no spreadsheet, or
//! no JSON, or JSON without data, gives an empty frame and a warning, except for the index list.
//! Not thread-safe: one per operation.
class CsIndexSource {
 public:
  //! Opens its session to the source (of `environment`, which must outlive it) at the first
  //! request.
  explicit CsIndexSource(const Environment& environment);
  CsIndexSource(const CsIndexSource&) = delete;
  CsIndexSource& operator=(const CsIndexSource&) = delete;

  //! The latest closing weights: every column of the sheet by its Chinese label (日期, 指数代码,
  //! 指数名称, 指数英文名称, 成分券代码, 成分券名称, …, 权重). 日期 is a Date, codes are padded
  //! (five digits for Hong Kong constituents), 权重 in percent.
  //! Throws LayoutMismatchError ("Length mismatch: …") for a sheet of another layout than the ten columns
  //! of a stock index (a bond index's sheet).
  Frame index_weights(const std::string& index_code);

  //! Every index: the sheet's columns by label (指数代码, 指数简称, 指数全称, 基日, …), codes
  //! padded. A part of the index list: a reply that is no spreadsheet, or a sheet without rows,
  //! fails with ValueError.
  Frame index_list();

  //! Daily history from `start_date` to `end_date` (YYYYMMDD), oldest first: 日期, 指数代码,
  //! 指数中文简称, 开盘, 收盘, 最高, 最低, 涨跌幅 (percent), 成交量, 成交金额.
  Frame index_history(const std::string& index_code, const std::string& start_date,
                      const std::string& end_date);

 private:
  LazySession session_;
  Logger logger_{"CsIndexSource"};
};

}  // namespace tavrix
