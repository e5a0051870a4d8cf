#pragma once

#include <optional>
#include <string>
#include <vector>

#include "channel/source_forms.h"
#include "config/log.h"
#include "environment/environment.h"
#include "frame/frame.h"

namespace tavrix {

struct Field;

//! CNI (cnindex.com.cn), the source of the indexes of the CNI branch (its own and the Shenzhen
//! exchange's): the monthly sample list of an index (.xlsx or .xls), the list of every index and
//! daily history (JSON), each read straight into its table's columns. A reply that is no
//! spreadsheet ("暂无数据"), or no JSON, or JSON without data, gives an empty frame and a warning,
//! except for the index list. Not thread-safe: one per operation.
//!
//! Daily history has two paths, CNI_HISTORY_FORMS: the one in use for years and the one reported
//! to replace it. They are tried in order, the one that answered last (as `forms` remembers it
//! for its channel) first; the next is tried when one answers 404, no JSON or JSON without data,
//! never after a transport failure (a time-out, no connection), which fails the call.
//! The paths of CNI daily history, in the order tried first: the one in use, then the reported
//! replacement (no `frequency`, timestamps in epoch milliseconds, Origin and Referer of the site).
inline constexpr const char* CNI_HISTORY_OLD_FORM = "getIndexDailyDataWithDataFormat";
inline constexpr const char* CNI_HISTORY_NEW_FORM = "getIndexDailyData";
//! The source's name in logs, failures and the source status.
inline constexpr const char* CNI_SOURCE = "国证指数";

class CnIndexSource {
 public:
  //! Opens its session to the source (of `environment`, which must outlive it) at the first
  //! request. The form of history that answered is reported to `forms` (may be null), which
  //! must outlive the object too.
  explicit CnIndexSource(const Environment& environment, SourceForms* forms = nullptr);
  CnIndexSource(const CnIndexSource&) = delete;
  CnIndexSource& operator=(const CnIndexSource&) = delete;

  //! The samples of last month (China time, YYYY-MM) as index_constituent: 日期, 指数代码 and
  //! 指数名称 (those passed, on every row), 成分股代码, 成分股名称, 权重; 日期 a Date, codes
  //! padded, 权重 in percent or null. Throws LayoutMismatchError ("Length mismatch: …") for a sheet
  //! of another layout than the six columns (or five, without 总市值) of a stock index.
  Frame get_index_constituent(const std::string& index_code, const std::string& index_name);

  //! The publisher's part of index_list: 代码, 名称, 指数公司 (国证指数有限公司); all pages. A
  //! page without data, a list that ends short of the total it announced, or an empty list fails
  //! with ValueError.
  Frame index_list();

  //! Daily history from `start_date` to `end_date` (YYYYMMDD), oldest first, as index_trade:
  //! 日期, 指数代码 and 指数名称 (those passed, on every row), 开盘价, 收盘价, 最高价, 最低价,
  //! 涨跌幅 (percent), 成交量, 成交金额 (the site's 成交额), the same from either path. Empty
  //! when every path answered without data; HttpError 404 when every path answered 404; any
  //! other failure of a path (a transport failure, another status) fails the call at once.
  //! Throws ValueError for dates that are not YYYYMMDD.
  Frame get_index_trade(const std::string& index_code, const std::string& index_name,
                        const std::string& start_date, const std::string& end_date);

  //! The valuation figures of every index of the list (all pages), undated: 指数代码, 收盘
  //! (closeingPoint), 指标, 口径, 值 — peStatic as PE/静态, peDynamic as PE/滚动, pb as PB/静态,
  //! numbers or texts; an index without a close or a figure has no row for it. Fails as
  //! index_list does.
  Frame valuation_list();

 private:
  //! The rows of the index list, every page, with these fields; fails as index_list does.
  Frame list_rows(const std::vector<Field>& fields);
  //! The history from one path; nullopt (and a warning) when it answers no JSON or no data.
  std::optional<Frame> history(const std::string& form, const std::string& index_code,
                               const std::string& index_name, const std::string& start_date,
                               const std::string& end_date);

  const Environment& environment_;
  SourceForms* forms_;
  LazySession session_;
  Logger logger_{"CnIndexSource"};
};

}  // namespace tavrix
