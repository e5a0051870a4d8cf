#pragma once

// What the .xls reading program (tavrix-xls) and the spreadsheet reader say to each other.
// Header-only: the program builds from this file and FreeXL alone.
//
// The program reads a workbook's bytes on standard input. On success it exits 0 and writes the
// first worksheet: rows and columns (two 32-bit counts), then rows × columns cells row by row,
// each a tag byte and its payload: INTEGER a 64-bit integer, REAL a double, TEXT / DATE /
// DATETIME a 32-bit length and that many UTF-8 bytes (DATE "YYYY-MM-DD", DATETIME
// "YYYY-MM-DD HH:MM:SS"), BLANK nothing. Numbers are in the machine's byte order: both ends run
// on one machine. The reader checks the counts against its bounds before it builds anything. A
// workbook the program cannot read gives exit status UNREADABLE and the reason, in Chinese, as
// its whole output.

#include <cstdint>

namespace tavrix::sheet_wire {

inline constexpr const char* PROGRAM = "tavrix-xls";

enum Tag : uint8_t { BLANK = 0, INTEGER = 1, REAL = 2, TEXT = 3, DATE = 4, DATETIME = 5 };

inline constexpr int UNREADABLE = 2;

}  // namespace tavrix::sheet_wire
