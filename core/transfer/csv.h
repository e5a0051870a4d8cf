#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"

namespace tavrix {

//! CSV for spreadsheet programs on Chinese systems: UTF-8 with a byte-order mark, the header
//! first, CRLF line ends, fields quoted when they hold a comma, quote or line break.
//! Cells: null empty, dates YYYY-MM-DD, times "YYYY-MM-DD HH:MM:SS", numbers in their shortest
//! exact form, booleans 是/否, lists joined by ";".
std::string write_csv(const std::vector<std::string>& header,
                      const std::vector<std::vector<Value>>& rows);

//! The text of a CSV cell (see write_csv).
std::string csv_cell(const Value& cell);

//! The bytes of a text file as UTF-8: UTF-8 with or without a byte-order mark as it is (the mark
//! dropped), anything else read as GB18030. Throws ValueError when it is neither.
std::string decode_text(std::string_view bytes);

//! One record of a CSV text: the line it starts on (from 1) and its fields.
struct CsvRecord {
  std::size_t line = 0;
  std::vector<std::string> fields;
};

//! The records of a CSV text (RFC 4180: "" inside quotes, CRLF or LF line ends, quoted fields
//! may span lines). Blank lines are skipped. Throws ValueError naming the line of a quote that
//! is never closed.
std::vector<CsvRecord> parse_csv(std::string_view text);

}  // namespace tavrix
