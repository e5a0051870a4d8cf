#pragma once

// Helpers shared by the public-source adapters: reading replies into frames the same way
// for every source (columns by name, placeholders as nulls, codes padded, typed cells), each
// column renamed once, from the reply's name to its table's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/log.h"
#include "format/spreadsheet.h"
#include "frame/cell_json.h"
#include "frame/frame.h"
#include "json/json.h"
#include "net/http_client.h"

namespace tavrix {

//! What a delivered column holds; cells are converted to it.
enum class CellKind {
  TEXT,    //!< text; whole numbers written without a decimal point
  NUMBER,  //!< double; "1.11%" gives 1.11, thousands separators are dropped
  DATE,    //!< Date from YYYYMMDD (text or number), YYYY-MM-DD…, epoch milliseconds
  CODE,    //!< a security or index code: whole numbers padded with zeros to six digits
  AS_READ  //!< the cell as the reader gave it
};

//! True for the texts sources put where a value is missing: "", "-", "--", "—", "——".
bool is_placeholder(std::string_view text);

//! The cell converted to `kind`. Placeholders and blanks give Null. Throws ValueError naming
//! `column` when a cell cannot be read as a number or date.
Value convert_cell(const Value& cell, CellKind kind, std::string_view column);

//! A whole number, or a text of digits, padded with zeros to `width` digits; other texts as they
//! are.
Value code_cell(const Value& cell, size_t width = 6);

//! A header text as a column name: the text before any "{" (noise some pages append), trimmed;
//! of a bilingual header ("权重(%)weight", "指数代码 Index Code") the leading Chinese label;
//! "成份" written as "成分".
std::string column_label(std::string_view header);

//! A frame from a sheet whose first non-blank row is the header (labels by column_label;
//! a repeated label keeps its first column). Cells of the named columns are converted to
//! their kind; the other columns keep the reader's cells, placeholders becoming Null.
Frame sheet_frame(const SheetRows& rows,
                  const std::vector<std::pair<std::string, CellKind>>& kinds = {});

//! How a member of a JSON record becomes a column of its table.
struct Field {
  std::string member;
  std::string column;
  CellKind kind = CellKind::TEXT;
  //! A required member missing from every record fails with MissingColumnError naming the
  //! column's label; an optional one gives a column of nulls.
  bool required = true;
  //! The data set's own name of the column, which failures name; `column` when empty.
  std::string label = {};

  const std::string& name_in_errors() const { return label.empty() ? column : label; }
};

//! The records (an array of objects, or an object of objects keyed "0", "1", …) as a frame
//! with the fields' columns in their order. Records that are not objects are skipped.
Frame records_frame(const Json& records, const std::vector<Field>& fields);

//! How a column of a table-shaped frame is made from a source's frame: the source column
//! `from` under the table's name, or, when `from` is empty, `fill` on every row.
struct TableColumn {
  std::string column;
  std::string from;
  Value fill = Null{};
};

//! The columns in this order, each renamed once from the source's name to the table's.
//! Throws MissingColumnError naming the first source column that is missing.
Frame table_frame(const Frame& source, const std::vector<TableColumn>& columns);

//! The table columns that fields or table columns make, in order.
std::vector<std::string> columns_of(const std::vector<Field>& fields);
std::vector<std::string> columns_of(const std::vector<TableColumn>& columns);

//! The reply body as JSON, or nullopt when it is not JSON (an HTML challenge page, a notice).
//! Throws ValueError naming the reply's address when it nests deeper than MAX_JSON_DEPTH.
std::optional<Json> parse_json(const HttpResponse& reply);

//! The first sheet of a workbook reply (read_first_sheet); a ValueError names the reply's address.
SheetRows read_sheet(const HttpResponse& reply);

//! The member at `path` ("data", "diff"), or nullptr when a step is missing or null.
const Json* find_path(const Json& root, std::initializer_list<const char*> path);

//! Logs that a source answered without data and returns an empty frame with these columns.
Frame no_data(const Logger& logger, std::string_view source, std::string_view url,
              std::string_view reason, std::vector<std::string> columns);

//! Throws ValueError "{source}的{part}没有返回数据（{reason}）: {url}": a source answered without
//! data (a challenge page, a refusal, a "no data" reply) where a part of a whole was expected,
//! such as one publisher's index list or a later page of a paged list. A whole put together
//! without the part would be short, and saved it would replace complete data.
[[noreturn]] void refused(std::string_view source, std::string_view part, std::string_view url,
                          std::string_view reason);

//! A source that refused the program: an HTTP 403 or 429 page, a ban, a refusal code where data
//! were asked for. Not an empty answer: a step that meets it fails and stores nothing, whatever
//! it would have replaced. The message is "{source}源拒绝访问（{reason}）: {url}".
class SourceRefusedError : public Error {
 public:
  SourceRefusedError(std::string_view source, std::string_view reason, std::string_view url);
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

//! The one place where a source reports that it refused: throws SourceRefusedError.
[[noreturn]] void source_refused(std::string_view source, std::string_view reason,
                                 std::string_view url);

//! The rows in this order: order[i] is the old index of the new row i.
//! REQUIRES: `order` is a permutation of the row indexes.
void reorder_rows(Frame& frame, const std::vector<size_t>& order);

//! Keeps the first row of every value of `column`.
void drop_repeated(Frame& frame, std::string_view column);

//! Sorts the rows by the values of a Date column, oldest first (stable; nulls last).
void sort_by_date(Frame& frame, std::string_view column);

}  // namespace tavrix
