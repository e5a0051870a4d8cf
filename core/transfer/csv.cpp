/*
 * Turns table cells into CSV text and CSV text back into records of strings. Going out, write_csv
 * runs each cell through csv_cell and then quoted, so csv_cell yields plain text and quoting is
 * decided in one place. Coming in, raw bytes go through decode_text first and its UTF-8 result to
 * parse_csv, which compares against ASCII characters and copies other bytes unchanged. No state is
 * kept between calls.
 */
#include "transfer/csv.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "base/error.h"
#include "time/date.h"

namespace tavrix {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Text without a comma, quote or line break goes out bare. Otherwise it is wrapped in quotes and
// each inner quote is doubled: a"b becomes "a""b", which parse_csv reads back as a"b.
std::string quoted(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool valid_utf8(std::string_view bytes) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = at(i);
    size_t more;
    // Narrowed for four lead bytes: after E0 a second byte below A0 would be overlong, after ED
    // one above 9F a surrogate, after F0 one below 90 overlong, after F4 one above 8F past
    // U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c < 0x80) {
      more = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the text before the loop below could read past it.
    // The subtraction cannot wrap, since the outer loop runs only while bytes is not empty.
    if (more && i + more > bytes.size() - 1) return false;
    for (size_t k = 1; k <= more; ++k) {
      unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (at(i + k) < lo || at(i + k) > hi) return false;
    }
    i += more + 1;
  }
  return true;
}

std::string from_gb18030(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Error("无法转换 GB18030 编码");
  // Ample for one iconv call: a two-byte GB18030 character takes at most three bytes in UTF-8, so
  // the text grows by half at worst.
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* dst = out.data();
  size_t out_left = out.size();
  size_t done = iconv(cd, &in, &in_left, &dst, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) {
    throw ValueError("文件编码无法识别：应为 UTF-8 或 GB18030");
  }
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string csv_cell(const Value& cell) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "是" : "否";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          // NaN, the one value unequal to itself, is written as an empty cell, like null.
          if (v != v) return "";
          char buf[64];
          auto r = std::to_chars(buf, buf + sizeof buf, v);
          return std::string(buf, r.ptr);
        } else if constexpr (std::is_same_v<T, Date>) {
          return date_to_lstr(v);
        } else if constexpr (std::is_same_v<T, Timestamp>) {
          // Dropping the offset and keeping 19 characters leaves YYYY-MM-DDTHH:MM:SS without a
          // fraction; index 10 is the "T", replaced by a blank.
          std::string iso = to_iso(Timestamp{v.micros, std::nullopt}).substr(0, 19);
          iso[10] = ' ';
          return iso;
        } else if constexpr (std::is_same_v<T, TextList>) {
          std::string out;
          for (const auto& item : v) out += (out.empty() ? "" : ";") + item;
          return out;
        } else {
          return "";
        }
      },
      cell);
}

std::string write_csv(const std::vector<std::string>& header,
                      const std::vector<std::vector<Value>>& rows) {
  std::string out(BOM);
  auto line = [&](const auto& cells, auto text_of) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) out += ',';
      out += quoted(text_of(cells[i]));
    }
    out += "\r\n";
  };
  line(header, [](const std::string& s) { return s; });
  for (const auto& row : rows) line(row, [](const Value& v) { return csv_cell(v); });
  return out;
}

// UTF-8 is tried first because its rules are strict, while many UTF-8 byte sequences would also
// pass as GB18030 and come out as wrong characters.
std::string decode_text(std::string_view bytes) {
  if (bytes.starts_with(BOM)) bytes.remove_prefix(BOM.size());
  if (valid_utf8(bytes)) return std::string(bytes);
  return from_gb18030(bytes);
}

std::vector<CsvRecord> parse_csv(std::string_view text) {
  std::vector<CsvRecord> out;
  size_t line = 1;
  size_t i = 0;
  while (i < text.size()) {
    CsvRecord record{line, {}};
    std::string field;
    bool end = false;
    while (!end) {
      if (i < text.size() && text[i] == '"') {
        // The opening line is remembered because line moves on with each break inside the quotes,
        // and the error must name where the quote began.
        size_t opened = line;
        ++i;
        for (;;) {
          if (i >= text.size())
            throw ValueError("第" + std::to_string(opened) + "行：引号没有闭合");
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field += text[i++];
        }
      }
      // Also runs after a closing quote, so "ab"cd gives abcd. A quote that is not at the start of
      // a field is kept as an ordinary character.
      while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        field += text[i++];
      }
      record.fields.push_back(std::move(field));
      field.clear();
      if (i >= text.size()) {
        end = true;
      } else if (text[i] == ',') {
        // The record stays open after a comma, so "a," at the end of the text still gives two
        // fields, the second empty.
        ++i;
      } else {
        if (text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        ++line;
        end = true;
      }
    }
    // A line holding only "" looks the same as an empty one and is dropped too. Skipped lines
    // still count, so later records keep their true line numbers.
    bool blank = record.fields.size() == 1 && record.fields[0].empty();
    if (!blank) out.push_back(std::move(record));
  }
  return out;
}

}  // namespace tavrix
