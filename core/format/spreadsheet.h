#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

#include "frame/frame.h"

namespace tavrix {

//! The spreadsheet formats the sources send, told apart by their first bytes.
enum class SpreadsheetFormat {
  NONE,  //!< anything else: an HTML page, a plain-text notice, nothing
  XLS,   //!< legacy Excel 97–2003 (BIFF8 in an OLE compound file)
  XLSX,  //!< Office Open XML (a ZIP archive)
};

SpreadsheetFormat spreadsheet_format(std::string_view bytes);

//! The cells of a sheet, row by row from the top. Every row has the sheet's full width.
using SheetRows = std::vector<std::vector<Value>>;

//! Bounds of what a workbook may make the reader build. The sources' sheets hold a few thousand
//! rows of a dozen columns; the bounds are far above that and keep a forged cell reference
//! ("XFD1048576", a row r="2000000000") or a compression bomb from exhausting memory.
inline constexpr std::size_t MAX_SHEET_ROWS = 200000;
inline constexpr std::size_t MAX_SHEET_COLUMNS = 256;
//! Rows × columns of the sheet as returned (every row has the full width).
inline constexpr std::size_t MAX_SHEET_CELLS = 4000000;
//! Decompressed size of one member of an .xlsx archive.
inline constexpr std::size_t MAX_XLSX_MEMBER_BYTES = 64u << 20;
//! The cells of an .xls sheet as the reading program hands them over.
inline constexpr std::size_t MAX_XLS_CELL_BYTES = 256u << 20;
//! Wall time the reading program of an .xls workbook may take; it also stops itself after
//! 10 seconds of processor time.
inline constexpr std::chrono::milliseconds XLS_READ_TIME_OUT{30000};

//! The first worksheet of an .xls or .xlsx workbook. Blank cells are Null; texts are UTF-8;
//! numbers are int64_t (whole numbers an .xls stores as such) or double; cells formatted as
//! dates are Date, or Timestamp when they carry a time of day.
//! An .xls workbook is parsed by the program tavrix-xls beside this one, in a process of its
//! own with bounded memory and time (the parser is C code fed by remote servers): a workbook
//! that crashes or hangs it, or its absence, is a ValueError here, never harm to this process.
//! Throws ValueError when the bytes are neither format or cannot be read, and when the sheet
//! or an archive member exceeds the bounds above (before building it); StoppedError when the
//! thread's cancellation token is cancelled while an .xls is being read.
//! Thread-safe.
SheetRows read_first_sheet(std::string_view bytes);

}  // namespace tavrix
