#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repository/repository.h"
#include "json/json.h"

namespace tavrix {

//! The lists that go out as CSV, by their names in the bridge.
enum class CsvList {
  WatchList,       //!< "watch_list", 关注列表
  Holdings,        //!< "holding_list", 持仓
  Notes,           //!< "note", 笔记
  Events,          //!< "event", 事件
  AssetSnapshots,  //!< "asset_trend", 资产快照
  IndexHistory,    //!< "index_trade", an index's daily history over a date range
};

//! The list named `name`. Throws ValueError "不支持的列表: {name}".
CsvList csv_list(std::string_view name);

//! One list as a CSV file (write_csv): the table's columns under their Chinese names, the rows
//! in the order the views show them.
struct CsvFile {
  std::string file_name;  //!< a suggested name, e.g. "关注列表.csv", "指数000300历史行情.csv"
  std::string content;
  std::size_t rows = 0;
};

//! The list as CSV. IndexHistory needs `index_code` (ValueError "缺少指数代码") and takes
//! `range`; the other lists ignore both.
CsvFile export_csv(Repository& repository, CsvList list,
                   const std::optional<std::string>& index_code, const DateRange& range);

//! What an import found in one row of the file.
struct CsvRowVerdict {
  std::size_t line = 0;
  //! Empty when the row is good, else "第{line}行，列「{column}」：{what is wrong}" (or without
  //! the column for a fault of the whole row).
  std::string problem;
  //! The row's fields by header name, as read.
  Json fields = Json::object();
};

//! The outcome of reading (and perhaps writing) an import file.
struct CsvImport {
  //! One verdict per data row, in file order.
  std::vector<CsvRowVerdict> rows;
  //! How many rows were written: 0 unless every row was good and writing was asked for.
  std::size_t written = 0;
  bool all_good() const;
  //! The problems, one per line, at most 20 and then "…共{n}行有问题".
  std::string problems() const;
};

//! Reads a CSV file of the watch list, the holdings or the asset snapshots (the columns of
//! export_csv, in any order; "ID" is ignored and new rows take fresh IDs as when added by
//! hand). Text is UTF-8 with or without a byte-order mark, or GB18030 (decode_text). Every row
//! is checked as adding it by hand would be (required columns, numbers, dates, text lengths;
//! a watch-list code already listed, or given twice in the file, is refused). With `apply` and
//! every row good, all rows are written in one transaction; otherwise nothing is written.
//! Throws ValueError for a list that cannot be imported, a file whose encoding or header is
//! wrong (naming the column), or a file without data rows.
CsvImport import_csv(Repository& repository, CsvList list, std::string_view bytes, bool apply);

}  // namespace tavrix
