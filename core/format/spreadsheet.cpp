/*
 * Turns the bytes of a workbook into a grid of cells whose rows all have the same width. The
 * leading bytes choose the route: an .xls goes to the helper program, whose reply is decoded cell
 * by cell, while an .xlsx is unzipped from memory and walked as XML. On the .xlsx route the shared
 * strings, cell styles and date system are loaded before the sheet, because cells refer to them by
 * index or depend on them for their meaning. Both routes check the size of the grid before they
 * allocate it, and input that cannot be read ends in a ValueError.
 */
#include "format/spreadsheet.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "base/error.h"
#include "config/config.h"
#include "format/sheet_wire.h"
#include "process/helper_process.h"

namespace tavrix {
namespace {

// Neither signature contains a zero byte, so building a view from the literal keeps its full
// length: 8 bytes here, 4 below.
constexpr std::string_view XLS_MAGIC = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::string_view ZIP_MAGIC = "PK\x03\x04";

std::string megabytes(std::size_t bytes) {
  // The shift divides by 1048576 and drops the remainder, so 64u << 20 prints as "64 MB".
  return std::to_string(bytes >> 20) + " MB";
}

// A text of the workbook quoted in a message: at most `limit` bytes of it.
std::string quoted(std::string_view text, size_t limit = 20) {
  if (text.empty()) return "(无)";
  return text.size() <= limit ? std::string(text) : std::string(text.substr(0, limit)) + "…";
}

std::string beyond_bounds(const std::string& what) {
  return what + "，超出表格的上限（" + std::to_string(MAX_SHEET_ROWS) + " 行、" +
         std::to_string(MAX_SHEET_COLUMNS) + " 列、" + std::to_string(MAX_SHEET_CELLS) +
         " 个单元格）";
}

// Throws before a sheet of `rows` rows, each `columns` cells wide, would exceed the bounds.
void check_sheet_size(std::size_t rows, std::size_t columns) {
  // Dividing the cell limit instead of multiplying the counts avoids overflow, and the test for
  // zero columns avoids dividing by zero. At 256 columns the limit is 4000000 / 256 = 15625 rows,
  // so 15626 rows are refused although each count is within its own bound.
  if (rows > MAX_SHEET_ROWS || columns > MAX_SHEET_COLUMNS ||
      (columns != 0 && rows > MAX_SHEET_CELLS / columns)) {
    throw ValueError(beyond_bounds("表格有 " + std::to_string(rows) + " 行 × " +
                                   std::to_string(columns) + " 列"));
  }
}

// ---- .xls through the reading program ------------------------------------------------------

// Reads the cells the reading program wrote (format/sheet_wire.h), each length checked
// against what is left: its output is trusted no more than the workbook it read.
class WireReader {
 public:
  // Holds only a view, so the bytes must outlive the reader. Each read removes what it took from
  // the front, which means fields must be read in exactly the order they were written.
  explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  T number() {
    T value;
    // Copied rather than cast, because a number may start at any offset in the output and need not
    // be aligned for T.
    std::memcpy(&value, take(sizeof value).data(), sizeof value);
    return value;
  }
  // The inner call consumes the four length bytes first, then take cuts off that many bytes of
  // text.
  std::string text() { return std::string(take(number<uint32_t>())); }
  bool done() const { return bytes_.empty(); }

 private:
  std::string_view take(size_t n) {
    // Tested before the cut because substr would quietly return a shorter view, and number() would
    // then copy past its end.
    if (n > bytes_.size()) throw ValueError("无法读取 .xls 表格: 读取程序的输出不完整");
    auto out = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return out;
  }
  std::string_view bytes_;
};

// Consumes one tag and exactly the payload that belongs to it. Reading too little or too much
// would make the next call take its tag from the middle of a cell.
Value wire_cell(WireReader& in) {
  namespace wire = sheet_wire;
  switch (in.number<uint8_t>()) {
    case wire::BLANK:
      return Null{};
    case wire::INTEGER:
      return in.number<int64_t>();
    case wire::REAL:
      return in.number<double>();
    case wire::TEXT:
      return in.text();
    case wire::DATE: {
      std::string text = in.text();
      // A text that does not parse as a date is kept as text, so the cell's content is not lost.
      if (auto d = parse_iso_date_prefix(text)) return *d;
      return text;
    }
    case wire::DATETIME: {
      std::string text = in.text();
      // parse_iso signals failure by throwing, unlike the date parser above; the fallback to the
      // plain text is the same.
      try {
        return parse_iso(text);
      } catch (const ValueError&) {
        return text;
      }
    }
    default:
      // The payload length of an unknown tag is not known, so there is no way to skip to the next
      // cell.
      throw ValueError("无法读取 .xls 表格: 读取程序的输出无法识别");
  }
}

// FreeXL parses the workbook in a process of its own (see sheet_wire.h): a crafted file can
// corrupt its memory, and must not corrupt this program's.
SheetRows read_xls(std::string_view bytes) {
  HelperExit exit;
  try {
    // A ValueError from running the helper gets the .xls prefix for its message; exceptions of
    // other types pass through unchanged.
    exit = run_helper(program_dir() / sheet_wire::PROGRAM, bytes,
                      {.time_out = XLS_READ_TIME_OUT, .max_output_bytes = MAX_XLS_CELL_BYTES});
  } catch (const ValueError& e) {
    throw ValueError(std::string("无法读取 .xls 表格: ") + e.what());
  }
  // Tested before the general failure below, because with this status the output is the reason
  // itself. It may run to 200 bytes instead of the usual 20.
  if (exit.status == sheet_wire::UNREADABLE) throw ValueError(quoted(exit.output, 200));
  if (exit.status != 0) {
    throw ValueError("无法读取 .xls 表格: 读取程序异常退出（状态 " + std::to_string(exit.status) +
                     "）");
  }
  WireReader in(exit.output);
  auto rows = in.number<uint32_t>();
  auto columns = in.number<uint32_t>();
  // The counts come straight from the output, so they are checked before the next statement
  // allocates rows × columns cells.
  check_sheet_size(rows, columns);
  SheetRows out(rows, std::vector<Value>(columns));
  for (auto& row : out) {
    for (auto& cell : row) cell = wire_cell(in);
  }
  // Bytes left over mean that the counts and the cells disagree, so the grid is refused as a
  // whole.
  if (!in.done()) throw ValueError("无法读取 .xls 表格: 读取程序的输出无法识别");
  return out;
}

// ---- .xlsx through minizip (from memory) and pugixml ---------------------------------------

struct Memory {
  // A read cursor over bytes owned by the caller. The callbacks keep pos between 0 and size:
  // mem_read stops at the end and mem_seek refuses to go past it.
  const char* data;
  size_t size;
  size_t pos = 0;
};

voidpf ZCALLBACK mem_open(voidpf opaque, const void*, int) {
  // The opaque pointer given to minizip is the Memory itself. It is handed back as the stream, so
  // the other callbacks receive it; the file name is ignored.
  static_cast<Memory*>(opaque)->pos = 0;
  return opaque;
}
uLong ZCALLBACK mem_read(voidpf, voidpf stream, void* buf, uLong size) {
  auto* m = static_cast<Memory*>(stream);
  // Clamped to what is left: with 100 bytes and pos at 90, a request for 65536 returns 10, and the
  // next one returns 0.
  uLong n = static_cast<uLong>(std::min<size_t>(size, m->size - m->pos));
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return n;
}
uLong ZCALLBACK mem_write(voidpf, voidpf, const void*, uLong) {
  return 0;
}
ZPOS64_T ZCALLBACK mem_tell(voidpf, voidpf stream) {
  return static_cast<Memory*>(stream)->pos;
}
long ZCALLBACK mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* m = static_cast<Memory*>(stream);
  // The offset counts forward from the chosen base. Landing exactly on size is allowed, as minizip
  // seeks to the end and then asks mem_tell for the position to learn the archive's length.
  size_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->pos
                                                   : m->size;
  if (base + offset > m->size) return -1;
  m->pos = base + offset;
  return 0;
}
int ZCALLBACK mem_close(voidpf, voidpf) {
  // Nothing to release: the bytes belong to the caller.
  return 0;
}
int ZCALLBACK mem_error(voidpf, voidpf) {
  return 0;
}

class Zip {
 public:
  explicit Zip(std::string_view bytes) : memory_{bytes.data(), bytes.size()} {
    // minizip copies this table, so it may be local, but it keeps the pointer to memory_, which
    // must stay in place until unzClose.
    zlib_filefunc64_def funcs{mem_open, mem_read,  mem_write, mem_tell,
                              mem_seek, mem_close, mem_error, &memory_};
    zip_ = unzOpen2_64("", &funcs);
    if (!zip_) throw ValueError("无法读取 .xlsx 表格: 不是有效的 ZIP 文件");
  }
  ~Zip() { unzClose(zip_); }
  // A copy would share the handle and close it twice, and its handle would still point at the
  // first object's memory_.
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;

  //! The member's bytes, or nullopt when the archive has no such member.
  std::optional<std::string> read(const std::string& name) {
    // The value 2 makes the name comparison ignore case. A match becomes the archive's current
    // member, on which the calls below operate.
    if (unzLocateFile(zip_, name.c_str(), 2) != UNZ_OK) return std::nullopt;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip_) != UNZ_OK) {
      throw ValueError("无法读取 .xlsx 表格的 " + name);
    }
    // The declared size may lie: the bytes are counted as they are inflated.
    auto too_big = [&] {
      unzCloseCurrentFile(zip_);
      return ValueError("无法读取 .xlsx 表格: " + name + " 解压后超过上限 " +
                        megabytes(MAX_XLSX_MEMBER_BYTES));
    };
    // Refusing a large declared size first also bounds the reserve below.
    if (info.uncompressed_size > MAX_XLSX_MEMBER_BYTES) throw too_big();
    std::string out;
    out.reserve(static_cast<size_t>(info.uncompressed_size));
    char buffer[65536];
    int n;
    while ((n = unzReadCurrentFile(zip_, buffer, sizeof buffer)) > 0) {
      // Checked before appending, so out never grows past the limit even when the declared size
      // was small.
      if (out.size() + static_cast<size_t>(n) > MAX_XLSX_MEMBER_BYTES) throw too_big();
      out.append(buffer, n);
    }
    unzCloseCurrentFile(zip_);
    // The loop ends with 0 at the end of the member or a negative error code; the member is closed
    // in both cases before the error is raised.
    if (n < 0) throw ValueError("无法解压 .xlsx 表格的 " + name);
    return out;
  }

 private:
  Memory memory_;
  unzFile zip_;
};

// Element names without a namespace prefix ("x:row" → "row").
std::string_view local(const pugi::xml_node& n) {
  std::string_view name = n.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns the first match, or a null node. Looking up children of a null node yields a null node
// again, so nested calls need no test at each level.
pugi::xml_node child(const pugi::xml_node& n, std::string_view name) {
  for (auto c : n.children()) {
    if (local(c) == name) return c;
  }
  return {};
}

// The attribute of that name, ignoring a namespace prefix ("r:id" matches "id").
pugi::xml_attribute attribute(const pugi::xml_node& n, std::string_view name) {
  for (auto a : n.attributes()) {
    std::string_view an = a.name();
    auto colon = an.find(':');
    if (an == name || (colon != std::string_view::npos && an.substr(colon + 1) == name)) return a;
  }
  // A null attribute reads as an empty string or as 0, which callers use as their "missing" value.
  return {};
}

pugi::xml_document parse_xml(const std::string& text, const std::string& what) {
  // load_buffer copies the text, so the document does not depend on the string it was parsed from.
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) throw ValueError("无法解析 .xlsx 表格的 " + what);
  return doc;
}

// All <t> text of a shared or inline string, without phonetic runs.
std::string string_item(const pugi::xml_node& si) {
  // Joins direct text and the text of formatted runs in document order: runs holding "ab" and "c"
  // give "abc". Other children are passed over.
  std::string out;
  for (auto c : si.children()) {
    if (local(c) == "t") {
      out += c.text().get();
    } else if (local(c) == "r") {
      if (auto t = child(c, "t")) out += t.text().get();
    }
  }
  return out;
}

// Looks for a date or time letter that is not literal text. "yyyy-mm-dd" is a date; 0.00"day" and
// [Red]0.00 are not, because their letters stand inside quotes or brackets.
bool is_date_format_code(std::string_view code) {
  bool quoted = false, bracket = false, escaped = false;
  for (char ch : code) {
    // The character after a backslash is skipped before any other test, so an escaped quote does
    // not open a quoted part.
    if (escaped) {
      escaped = false;
      continue;
    }
    if (ch == '\\') {
      escaped = true;
    } else if (ch == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (ch == '[') {
      bracket = true;
    } else if (ch == ']') {
      bracket = false;
    } else if (!bracket && std::strchr("yYmMdDhHsS", ch)) {
      return true;
    }
  }
  return false;
}

// Asked only for ids the workbook does not define itself. Both ends of a range count: 22 is a date
// format, 23 is not.
bool is_builtin_date_format(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

// For each cell style index, whether it formats numbers as dates.
std::vector<bool> date_styles(Zip& zip) {
  std::vector<bool> out;
  auto text = zip.read("xl/styles.xml");
  // Without styles the list is empty, and read_xlsx then leaves numbers as plain numbers.
  if (!text) return out;
  auto doc = parse_xml(*text, "styles.xml");
  auto sheet = child(doc, "styleSheet");
  std::map<int, bool> custom;
  for (auto f : child(sheet, "numFmts").children()) {
    custom[attribute(f, "numFmtId").as_int()] =
        is_date_format_code(attribute(f, "formatCode").value());
  }
  for (auto xf : child(sheet, "cellXfs").children()) {
    int id = attribute(xf, "numFmtId").as_int();
    auto it = custom.find(id);
    // Every child adds one entry, so the position matches the index in a cell's "s" attribute. The
    // workbook's own definition of an id wins over the built-in ranges.
    out.push_back(it != custom.end() ? it->second : is_builtin_date_format(id));
  }
  return out;
}

std::string first_sheet_path(Zip& zip, bool& date1904) {
  std::string fallback = "xl/worksheets/sheet1.xml";
  auto workbook_text = zip.read("xl/workbook.xml");
  if (!workbook_text) return fallback;
  auto workbook = parse_xml(*workbook_text, "workbook.xml");
  auto root = child(workbook, "workbook");
  std::string_view d1904 = attribute(child(root, "workbookPr"), "date1904").value();
  // Set before the path is resolved, so the date system is known even when the fallback path is
  // returned. Without a workbook part the caller's value stays as it was.
  date1904 = d1904 == "1" || d1904 == "true";
  auto sheet = child(child(root, "sheets"), "sheet");
  // The lookup needs an exact name or one after a colon, so sheetId="1" r:id="rId3" yields "rId3".
  std::string id = attribute(sheet, "id").value();
  auto rels_text = zip.read("xl/_rels/workbook.xml.rels");
  if (id.empty() || !rels_text) return fallback;
  auto rels = parse_xml(*rels_text, "workbook.xml.rels");
  for (auto rel : child(rels, "Relationships").children()) {
    if (id != attribute(rel, "Id").value()) continue;
    std::string target = attribute(rel, "Target").value();
    if (target.empty()) return fallback;
    // A leading slash counts from the archive root, anything else from xl/:
    // "worksheets/sheet2.xml" becomes "xl/worksheets/sheet2.xml".
    return target.front() == '/' ? target.substr(1) : "xl/" + target;
  }
  return fallback;
}

// "BC12" → 54 (zero-based column); nullopt when the reference has no letters. Past
// MAX_SHEET_COLUMNS the count stops growing, so a long run of letters cannot overflow it.
std::optional<std::size_t> column_of(std::string_view ref) {
  std::size_t col = 0;
  size_t i = 0;
  for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
    // Letters count from 1, so that A (1) and AA (27) differ; the return below shifts the result
    // to zero-based.
    col = col * 26 +
          static_cast<std::size_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    // The cap of 257 comes out as column 256, which read_xlsx refuses. "IV" gives 255, the last
    // column accepted.
    col = std::min(col, MAX_SHEET_COLUMNS + 1);
  }
  if (i == 0) return std::nullopt;
  return col - 1;
}

// A date-formatted number as a date; one outside the serials a workbook can show (0 to
// 9999-12-31) stays a number.
Value serial_date(double serial, bool date1904) {
  constexpr double UNIX_EPOCH_SERIAL = 25569;  // 1970-01-01 in the 1900 date system
  constexpr double LAST_SERIAL = 2958466;      // 10000-01-01
  // Written as a negation so that NaN, which fails every comparison, is also returned as a number.
  if (!(serial >= 0 && serial < LAST_SERIAL)) return serial;
  // Serials of the 1904 system start 1462 days later. In the 1900 system 45000.5 gives 19431.5
  // days since 1970, which is noon on 2023-03-15.
  double since_epoch = serial + (date1904 ? 1462 : 0) - UNIX_EPOCH_SERIAL;
  // Floor keeps the time of day non-negative before 1970: serial 25568.25 is -0.75 days, so day -1
  // at 06:00.
  double days = std::floor(since_epoch);
  auto micros = static_cast<int64_t>(std::llround((since_epoch - days) * 86400e6));
  if (micros == 0) return Date{static_cast<int32_t>(days)};
  return Timestamp{static_cast<int64_t>(days) * 86400000000LL + micros, std::nullopt};
}

SheetRows read_xlsx(std::string_view bytes) {
  Zip zip(bytes);
  std::vector<std::string> shared;
  if (auto text = zip.read("xl/sharedStrings.xml")) {
    auto doc = parse_xml(*text, "sharedStrings.xml");
    for (auto si : child(doc, "sst").children()) {
      // Only "si" elements are counted, since cells refer to them by position.
      if (local(si) == "si") shared.push_back(string_item(si));
    }
  }
  auto styles = date_styles(zip);
  bool date1904 = false;
  // Also sets date1904, so it must run before any cell is converted.
  std::string path = first_sheet_path(zip, date1904);
  auto sheet_text = zip.read(path);
  if (!sheet_text) throw ValueError("无法读取 .xlsx 表格: 缺少工作表 " + path);
  auto doc = parse_xml(*sheet_text, path);
  auto data = child(child(doc, "worksheet"), "sheetData");

  SheetRows out;
  // The widest row so far. Rows keep their own lengths until the final loop pads them.
  size_t width = 0;
  for (auto row : data.children()) {
    if (local(row) != "row") continue;
    // A row number (1-based) that is missing, 0 or behind the rows read gives the next row.
    std::string_view number = attribute(row, "r").value();
    unsigned long long declared = attribute(row, "r").as_ullong(0);
    if (declared > MAX_SHEET_ROWS) {
      throw ValueError(beyond_bounds("行号 " + quoted(number)));
    }
    // With 2 rows read, a declared 5 gives index 4 and leaves two blank rows between; a declared 2
    // gives index 2, the next row.
    size_t r = declared > out.size() ? static_cast<size_t>(declared - 1) : out.size();
    check_sheet_size(r + 1, width);
    out.resize(r + 1);
    auto& cells = out.back();
    for (auto c : row.children()) {
      if (local(c) != "c") continue;
      std::string_view ref = attribute(c, "r").value();
      // A cell without a usable reference goes right after the last one in its row.
      size_t col = column_of(ref).value_or(cells.size());
      if (col >= MAX_SHEET_COLUMNS) {
        throw ValueError(beyond_bounds("单元格位置 " + quoted(ref)));
      }
      if (col >= cells.size()) {
        // Widening one row widens all of them after padding, so the whole grid is checked: with
        // 20000 rows, column 201 is refused.
        check_sheet_size(out.size(), std::max(width, col + 1));
        cells.resize(col + 1);
      }
      std::string_view type = attribute(c, "t").value();
      std::string v = child(c, "v").text().get();
      Value& cell = cells[static_cast<size_t>(col)];
      if (type == "s") {
        size_t i = std::strtoul(v.c_str(), nullptr, 10);
        // An empty text would parse as 0 and wrongly pick the first string. An index past the list
        // leaves the cell blank.
        if (!v.empty() && i < shared.size()) cell = shared[i];
      } else if (type == "inlineStr") {
        cell = string_item(child(c, "is"));
      } else if (type == "str") {
        cell = v;
      } else if (type == "b") {
        cell = v == "1";
      } else if (type == "e" || v.empty()) {
        // errors and empty cells stay blank
      } else {
        char* end = nullptr;
        double d = std::strtod(v.c_str(), &end);
        // The whole text must be a number; something like "12abc" is kept as text.
        if (end == v.c_str() || *end) {
          cell = v;
          continue;
        }
        // A missing style attribute means style 0; an index outside the list leaves a plain
        // number.
        size_t style = attribute(c, "s").as_uint(0);
        cell = style < styles.size() && styles[style] ? serial_date(d, date1904) : Value(d);
      }
    }
    width = std::max(width, cells.size());
  }
  // Done last because the widest row may be the final one.
  for (auto& row : out) row.resize(width);
  return out;
}

}  // namespace

SpreadsheetFormat spreadsheet_format(std::string_view bytes) {
  if (bytes.starts_with(XLS_MAGIC)) return SpreadsheetFormat::XLS;
  if (bytes.starts_with(ZIP_MAGIC)) return SpreadsheetFormat::XLSX;
  return SpreadsheetFormat::NONE;
}

SheetRows read_first_sheet(std::string_view bytes) {
  switch (spreadsheet_format(bytes)) {
    case SpreadsheetFormat::XLS:
      return read_xls(bytes);
    case SpreadsheetFormat::XLSX:
      return read_xlsx(bytes);
    default:
      throw ValueError("不是 Excel 表格 (.xls 或 .xlsx)");
  }
}

}  // namespace tavrix
