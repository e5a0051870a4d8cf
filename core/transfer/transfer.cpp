/*
 * Exports lists as CSV files and imports some of them back, with the table definitions deciding
 * columns, types and required values. Export collects rows of values and hands them to write_csv
 * with the table's column names. Import decodes and parses the bytes, matches the header to the
 * table, then turns each record into an entity and a verdict. A wrong header or file throws, while
 * a wrong row is noted in its verdict and checking goes on. Saving comes last and happens only
 * when asked for and no row has a problem.
 */
#include "transfer/transfer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <set>

#include "base/error.h"
#include "transfer/csv.h"
#include "time/date.h"

namespace tavrix {
namespace {

struct ListInfo {
  CsvList list;
  std::string_view name;
  std::string_view title;
};

// Each CsvList value needs an entry here, because info dereferences the search result without
// testing for the end. The name is what csv_list matches exactly; the title becomes the suggested
// file name.
constexpr ListInfo LISTS[] = {
    {CsvList::WatchList, "watch_list", "关注列表"},
    {CsvList::Holdings, "holding_list", "持仓"},
    {CsvList::Notes, "note", "笔记"},
    {CsvList::Events, "event", "事件"},
    {CsvList::AssetSnapshots, "asset_trend", "资产快照"},
    {CsvList::IndexHistory, "index_trade", "历史行情"},
};

const ListInfo& info(CsvList list) {
  return *std::find_if(std::begin(LISTS), std::end(LISTS),
                       [&](const ListInfo& l) { return l.list == list; });
}

// The records' rows, ordered by ID when the table numbers its rows.
template <class M>
std::vector<std::vector<Value>> rows_of(Repository& repository) {
  std::vector<std::vector<Value>> rows;
  for (const M& record : repository.find<M>()) rows.push_back(record.values());
  // The index is looked up once and holds for all rows, since values() must follow the table's
  // column order. Tables without an ID column keep the order the repository returned.
  auto id = M::table().find_column("ID");
  if (id) {
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
      return std::get<std::int64_t>(a[*id]) < std::get<std::int64_t>(b[*id]);
    });
  }
  return rows;
}

const TableDef& table_of(CsvList list) {
  switch (list) {
    case CsvList::WatchList:
      return WatchList::table();
    case CsvList::Holdings:
      return HoldingList::table();
    case CsvList::Notes:
      return Note::table();
    case CsvList::Events:
      return Event::table();
    case CsvList::AssetSnapshots:
      return AssetTrend::table();
    case CsvList::IndexHistory:
      return IndexTrade::table();
  }
  throw ValueError("不支持的列表");
}

// Counts the bytes that start a character by leaving out UTF-8 continuation bytes (10xxxxxx), so a
// three-byte Chinese character counts as one against a column's maximum length.
size_t characters(std::string_view utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string trim(std::string_view s) {
  auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

// "2024/1/2" (how spreadsheet programs often rewrite dates) as "2024-01-02"; other text as is.
std::string dashed_date(const std::string& text) {
  int y, m, d;
  char rest[2];
  // The last conversion catches any non-blank character after the day. A result of exactly 3
  // therefore means nothing follows the date; "2024/1/2 10:00" converts four items and is returned
  // unchanged.
  if (std::sscanf(text.c_str(), "%4d/%2d/%2d%1s", &y, &m, &d, rest) == 3) {
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
    return out;
  }
  return text;
}

// The cell of `column` read from `text`; throws ValueError saying what is wrong.
Value read_cell(const ColumnDef& column, const std::string& raw) {
  std::string text = trim(raw);
  // A blank cell becomes null. It is refused only when the column must have a value and has no
  // insert default to fall back on.
  if (text.empty()) {
    if (column.not_null && column.insert_default == InsertDefault::None) {
      throw ValueError("不能为空");
    }
    return Value();
  }
  switch (column.type) {
    case db::SqlType::Varchar: {
      if (auto max = column.max_length(); max && characters(text) > *max) {
        throw ValueError("超过 " + std::to_string(*max) + " 个字符");
      }
      return text;
    }
    case db::SqlType::Integer: {
      std::int64_t v;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      // The whole text must be consumed, so "3.0" and "12a" are refused, and so is a number
      // outside the 64-bit range.
      if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        throw ValueError("不是整数: " + text);
      }
      return v;
    }
    case db::SqlType::Double: {
      char* end = nullptr;
      double v = std::strtod(text.c_str(), &end);
      // strtod stops at the first character it cannot use, so "1,000" is refused instead of being
      // read as 1. NaN is refused as well.
      if (end != text.c_str() + text.size() || v != v) throw ValueError("不是数字: " + text);
      return v;
    }
    case db::SqlType::Date: {
      auto date = parse_iso_date_prefix(dashed_date(text));
      if (!date) throw ValueError("不是日期（应为 YYYY-MM-DD）: " + text);
      return *date;
    }
    case db::SqlType::Timestamp: {
      // Whatever parse_iso throws is replaced by a ValueError with the expected form, which
      // import_records can record as a problem of the row.
      try {
        return parse_iso(dashed_date(text));
      } catch (const std::exception&) {
        throw ValueError("不是时间（应为 YYYY-MM-DD HH:MM:SS）: " + text);
      }
    }
    case db::SqlType::Boolean: {
      if (text == "是" || text == "true") return true;
      if (text == "否" || text == "false") return false;
      throw ValueError("应为 是 或 否: " + text);
    }
    case db::SqlType::VarcharList: {
      TextList items;
      std::string item;
      // Ends the current item, trimmed; empty items are dropped. "a; ;b；" gives the two items a
      // and b.
      auto flush = [&] {
        if (auto t = trim(item); !t.empty()) items.push_back(t);
        item.clear();
      };
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ';') {
          flush();
        } else if (text.compare(i, 3, "；") == 0) {
          flush();
          i += 2;
        } else {
          item += text[i];
        }
      }
      flush();
      return items;
    }
  }
  return text;
}

// Builds texts such as "第3行，列「代码」：不能为空". An empty column name leaves the middle part out, for a
// problem of the whole row.
std::string row_problem(size_t line, std::string_view column, std::string_view what) {
  std::string out = "第" + std::to_string(line) + "行";
  if (!column.empty()) out += "，列「" + std::string(column) + "」";
  return out + "：" + std::string(what);
}

// Needs at least one record, since the first is taken as the header. Header problems throw at
// once, because no row could be read properly without the right columns; after that, each data row
// gets exactly one verdict.
template <class M>
CsvImport import_records(Repository& repository, const std::vector<CsvRecord>& records,
                         bool apply) {
  const TableDef& table = M::table();
  const auto& header = records.front().fields;
  // Where each column of the table is in the file; the ID is the database's to give.
  std::vector<std::optional<size_t>> position(table.columns.size());
  for (size_t f = 0; f < header.size(); ++f) {
    std::string name = trim(header[f]);
    auto c = table.find_column(name);
    if (!c) throw ValueError(row_problem(records.front().line, name, "不是这个列表的列"));
    if (position[*c]) throw ValueError(row_problem(records.front().line, name, "列重复"));
    // An ID column passes the header check but gets no position, so its cells are never read and
    // the entity's ID stays null.
    if (name != "ID") position[*c] = f;
  }
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const ColumnDef& column = table.columns[c];
    // Only columns that would refuse an empty cell must be in the file. Others may be missing and
    // stay null in each row.
    if (!position[c] && column.name != "ID" && column.not_null &&
        column.insert_default == InsertDefault::None) {
      throw ValueError("缺少列「" + column.name + "」");
    }
  }
  if (records.size() < 2) throw ValueError("文件中没有数据行");

  CsvImport out;
  std::vector<M> good;
  std::map<std::string, size_t> codes;  // watch-list codes of the file, with their lines
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    CsvRowVerdict verdict;
    verdict.line = record.line;
    // Filled before any check, so a refused row still shows what was read. A short row is padded
    // with empty text; fields beyond the header are not kept.
    for (size_t f = 0; f < header.size(); ++f) {
      verdict.fields[trim(header[f])] = f < record.fields.size() ? record.fields[f] : "";
    }
    std::vector<Value> row(table.columns.size());
    try {
      if (record.fields.size() > header.size()) {
        throw ValueError(row_problem(record.line, "", "字段比表头多"));
      }
      // Cells are read in the table's column order, not the file's, and the first bad one ends the
      // row, so a verdict names a single problem.
      for (size_t c = 0; c < table.columns.size(); ++c) {
        if (!position[c]) continue;
        const std::string& text =
            *position[c] < record.fields.size() ? record.fields[*position[c]] : std::string();
        try {
          row[c] = read_cell(table.columns[c], text);
        } catch (const ValueError& e) {
          throw ValueError(row_problem(record.line, table.columns[c].name, e.what()));
        }
      }
      M entity = M::from_values(row);
      if constexpr (std::is_same_v<M, WatchList>) {
        // As when adding by hand: a listed code is refused.
        const std::string& code = *entity.code;
        if (auto seen = codes.find(code); seen != codes.end()) {
          throw ValueError(
              row_problem(record.line, "代码",
                          "代码 " + code + " 与第" + std::to_string(seen->second) + "行重复"));
        }
        codes.emplace(code, record.line);
        if (repository.find_by_id<WatchList>(code)) {
          throw ValueError(row_problem(record.line, "代码", "代码 " + code + " 已在关注列表中"));
        }
      }
      good.push_back(std::move(entity));
    } catch (const ValueError& e) {
      // The error ends only this row. The entity was not added to good, and the loop continues so
      // that one run reports the problems of all rows.
      verdict.problem = e.what();
    }
    out.rows.push_back(std::move(verdict));
  }
  // Any problem keeps written at 0. The entities go to the repository in a single call, and the
  // count is that of the entities it returns.
  if (apply && out.all_good()) out.written = repository.save_entities(good).size();
  return out;
}

}  // namespace

CsvList csv_list(std::string_view name) {
  for (const auto& l : LISTS) {
    if (l.name == name) return l.list;
  }
  throw ValueError("不支持的列表: " + std::string(name));
}

CsvFile export_csv(Repository& repository, CsvList list,
                   const std::optional<std::string>& index_code, const DateRange& range) {
  std::vector<std::vector<Value>> rows;
  std::string name(info(list).title);
  switch (list) {
    case CsvList::WatchList:
      rows = rows_of<WatchList>(repository);
      break;
    case CsvList::Holdings:
      rows = rows_of<HoldingList>(repository);
      break;
    case CsvList::Notes:
      rows = rows_of<Note>(repository);
      break;
    case CsvList::Events:
      rows = rows_of<Event>(repository);
      break;
    case CsvList::AssetSnapshots:
      rows = rows_of<AssetTrend>(repository);
      break;
    case CsvList::IndexHistory: {
      if (!index_code || index_code->empty()) throw ValueError("缺少指数代码");
      // These rows come from a frame, but the header below comes from table_of, so the frame's
      // columns must be in the table's order for values to stand under the right names.
      Frame frame = repository.index_trade(*index_code, range);
      for (size_t r = 0; r < frame.row_count(); ++r) rows.push_back(frame.row(r));
      name = "指数" + *index_code + name;
      break;
    }
  }
  CsvFile file;
  file.file_name = name + ".csv";
  file.content = write_csv(table_of(list).column_names(), rows);
  file.rows = rows.size();
  return file;
}

bool CsvImport::all_good() const {
  return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.problem.empty(); });
}

std::string CsvImport::problems() const {
  std::string out;
  size_t n = 0;
  for (const auto& row : rows) {
    if (row.problem.empty()) continue;
    // Counting goes on past the twentieth problem so the closing line can give the total: 23 bad
    // rows give twenty lines, then "…共23行有问题".
    if (++n <= 20) out += (out.empty() ? "" : "\n") + row.problem;
  }
  if (n > 20) out += "\n…共" + std::to_string(n) + "行有问题";
  return out;
}

// The file is decoded and parsed before the list is looked at, so an empty file is reported as
// such even for a list that cannot be imported.
CsvImport import_csv(Repository& repository, CsvList list, std::string_view bytes, bool apply) {
  auto records = parse_csv(decode_text(bytes));
  if (records.empty()) throw ValueError("文件是空的");
  switch (list) {
    case CsvList::WatchList:
      return import_records<WatchList>(repository, records, apply);
    case CsvList::Holdings:
      return import_records<HoldingList>(repository, records, apply);
    case CsvList::AssetSnapshots:
      return import_records<AssetTrend>(repository, records, apply);
    default:
      throw ValueError("只能导入关注列表、持仓和资产快照");
  }
}

}  // namespace tavrix
