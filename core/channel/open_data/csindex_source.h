#pragma once

#include <string>

#include "config/log.h"
#include "environment/environment.h"
#include "frame/frame.h"

namespace tavrix {

//! China Securities Index (csindex.com.cn), the source of the indexes of the CSI branch (its own
//! and the Shanghai exchange's): closing weights of an index's constituents (.xls), the list of
//! every index (.xlsx) and daily history (JSON), each read straight into its table's columns. A
//! reply that is no spreadsheet, or no JSON, or JSON without data, gives an empty frame and a
//! warning, except for the index list. Not thread-safe: one per operation.
class CsIndexSource {
 public:
  //! Opens its session to the source (of `environment`, which must outlive it) at the first
  //! request.
  explicit CsIndexSource(const Environment& environment);
  CsIndexSource(const CsIndexSource&) = delete;
  CsIndexSource& operator=(const CsIndexSource&) = delete;

  //! The latest closing weights (the .xls sheet) as index_constituent: 日期, 指数代码, 指数名称,
  //! 成分股代码, 成分股名称, 权重, the code and name the publisher's own. 日期 is a Date, codes
  //! are padded (five digits for Hong Kong constituents), 权重 in percent. Throws
  //! LayoutMismatchError ("Length mismatch: …") for a sheet of another layout than the ten
  //! columns of a stock index (a bond index's sheet), MissingColumnError naming a sheet column
  //! that is missing.
  Frame get_index_constituent(const std::string& index_code);

  //! The publisher's part of index_list: 代码, 名称, 指数公司 (中证指数有限公司), codes padded.
  //! A reply that is no spreadsheet, or a sheet without rows, fails with ValueError.
  Frame index_list();

  //! Daily history from `start_date` to `end_date` (YYYYMMDD), oldest first, as index_trade:
  //! 日期, 指数代码, 指数名称, 开盘价, 收盘价, 最高价, 最低价, 涨跌幅 (percent), 成交量, 成交金额.
  //! A missing member fails with MissingColumnError naming the site's column (指数中文简称,
  //! 开盘, …).
  Frame get_index_trade(const std::string& index_code, const std::string& start_date,
                        const std::string& end_date);

  //! The rolling PE (`peg`) of the daily history from `start_date` to `end_date` (YYYYMMDD) as
  //! index_valuation rows (中证指数, PE, 滚动), oldest first: days without a PE, and the row the
  //! site makes up for a closed start day, left out. A reply with an error code fails with
  //! ValueError; one without data gives an empty frame.
  Frame get_valuation_history(const std::string& index_code, const std::string& start_date,
                              const std::string& end_date);
  //! The indicator file ({code}indicator.xls, about the last 20 days, newest first) as
  //! index_valuation rows: 市盈率1/2 as PE and 股息率1/2 as 股息率, on 总股本 (1) and 计算用股本
  //! (2). Columns are found by name in the plain header and in the bilingual one; 日期 is
  //! YYYYMMDD text. A missing file (404) or a reply that is no spreadsheet gives an empty frame;
  //! a sheet without 日期 fails with MissingColumnError.
  Frame get_valuation_indicator(const std::string& index_code);

 private:
  LazySession session_;
  Logger logger_{"CsIndexSource"};
};

}  // namespace tavrix
