// Feeds arbitrary bytes to the workbook reader and the frame made from its first sheet. Bytes
// that begin like an .xls or .xlsx file are read as they are; any other bytes are the XML parts
// of a workbook, separated by NUL bytes (sheet, shared strings, styles, workbook, its
// relations), packed into an uncompressed archive here, so that mutations reach the XML readers
// instead of dying in the decompressor. .xls bytes are parsed by tavrix-xls in a process of its
// own, as in the program: what it does wrong is a value error here; this side (starting it,
// feeding it, decoding its answer) is what is fuzzed. Any crash, sanitizer report, exception
// other than the documented value error, or a sheet beyond the reader's bounds is a fault.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "channel/open_data/source_reply.h"
#include "format/spreadsheet.h"

namespace {

void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A ZIP archive whose members are stored without compression.
std::string stored_zip(const std::vector<std::pair<std::string, std::string_view>>& members) {
  std::string out, directory;
  for (const auto& member : members) {
    const std::string& name = member.first;  // named, not bound: the lambda below uses them
    std::string_view content = member.second;
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                               static_cast<uInt>(content.size())));
    uint32_t offset = static_cast<uint32_t>(out.size());
    auto common = [&](std::string& to) {
      put16(to, 20);  // version needed
      put16(to, 0);   // flags
      put16(to, 0);   // stored
      put32(to, 0);   // time and date
      put32(to, crc);
      put32(to, static_cast<uint32_t>(content.size()));
      put32(to, static_cast<uint32_t>(content.size()));
      put16(to, static_cast<uint32_t>(name.size()));
      put16(to, 0);  // extra field
    };
    put32(out, 0x04034b50);
    common(out);
    out += name;
    out.append(content.data(), content.size());
    put32(directory, 0x02014b50);
    put16(directory, 20);  // made by
    common(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += name;
  }
  uint32_t directory_offset = static_cast<uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size()));
  put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

std::string workbook_of_parts(std::string_view bytes) {
  static const char* const NAMES[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
                                      "xl/styles.xml", "xl/workbook.xml",
                                      "xl/_rels/workbook.xml.rels"};
  std::vector<std::pair<std::string, std::string_view>> members;
  for (const char* name : NAMES) {
    size_t end = std::min(bytes.find('\0'), bytes.size());
    members.emplace_back(name, bytes.substr(0, end));
    if (end == bytes.size()) break;
    bytes.remove_prefix(end + 1);
  }
  return stored_zip(members);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string bytes = tavrix::spreadsheet_format(input) == tavrix::SpreadsheetFormat::NONE
                          ? workbook_of_parts(input)
                          : std::string(input);
  tavrix::SheetRows rows;
  try {
    rows = tavrix::read_first_sheet(bytes);
  } catch (const tavrix::ValueError&) {
    return 0;
  }
  if (rows.size() > tavrix::MAX_SHEET_ROWS) __builtin_trap();
  size_t width = rows.empty() ? 0 : rows.front().size();
  if (width > tavrix::MAX_SHEET_COLUMNS || rows.size() * width > tavrix::MAX_SHEET_CELLS) {
    __builtin_trap();
  }
  for (const auto& row : rows) {
    if (row.size() != width) __builtin_trap();  // every row has the sheet's full width
  }
  try {
    tavrix::sheet_frame(rows, {{"日期", tavrix::CellKind::DATE},
                               {"代码", tavrix::CellKind::CODE},
                               {"名称", tavrix::CellKind::TEXT},
                               {"权重", tavrix::CellKind::NUMBER}});
  } catch (const tavrix::ValueError&) {
    // a cell of a named column that is no number or date
  }
  return 0;
}
