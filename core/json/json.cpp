/*
 * Adds to the JSON library what replies and messages need at the level of text: a nesting check to
 * run before parsing, writers for numbers and strings that bypass the tree, and a pass that makes
 * finished JSON pure ASCII. The functions share no state and can be used in any order. Broken
 * UTF-8 is replaced when strings are written, so a bad byte does not stop a reply.
 */
#include "json/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/error.h"

namespace tavrix {

void check_json_depth(std::string_view text, std::string_view what) {
  // Only an array or object nests; other text (an HTML page, a notice) is left to the parser.
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || (text[first] != '[' && text[first] != '{')) return;
  int depth = 0;
  bool in_string = false;
  // Brackets inside strings do not count: {"a":"[["} has depth 1. Whether the kinds of brackets
  // match is left to the parser.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) {
        throw ValueError(std::string(what) + ": JSON 嵌套超过 " + std::to_string(MAX_JSON_DEPTH) +
                         " 层");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
}

std::string format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string out(buf, r.ptr);
  // Keeps a whole value recognisable as a real number: 5.0 is first written as "5" and becomes
  // "5.0", while "1e+20" stays as it is.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

void append_json_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // Copy a whole valid UTF-8 sequence, or write U+FFFD for a broken one.
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // Lead bytes 0xC0 and 0xC1 are refused because they could encode just ASCII, in an overlong
    // form.
    bool valid = len != 0 && i + len <= s.size() && !(len == 2 && c < 0xC2);
    for (size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    }
    if (valid) {
      out.append(s.data() + i, len);
      // The loop's own step adds the last byte: for three bytes, 2 here and 1 there.
      i += len - 1;
    } else {
      // One broken byte is replaced and the scan resumes at the next, so a character cut after two
      // of its three bytes gives two marks.
      out += "\xEF\xBF\xBD";
    }
  }
  out += '"';
}

std::string dump(const Json& j) {
  // Compact, with non-ASCII text kept; `replace` avoids the exception the library throws by
  // default on invalid UTF-8.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Works on finished JSON, where non-ASCII characters occur inside strings, so an escape can stand
// in for each without changing the meaning.
std::string ascii_json(std::string_view json) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(json.size() + json.size() / 8);
  auto escape = [&](uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
  };
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(json[k])); };
  for (size_t i = 0; i < json.size();) {
    // Runs of ASCII are copied whole.
    size_t run = i;
    while (run < json.size() && byte(run) < 0x80) ++run;
    out.append(json.data() + i, run - i);
    if (run == json.size()) break;
    i = run;
    uint32_t lead = byte(i);
    // Cut to the bytes left, so a sequence broken off at the end is not read past the text.
    size_t len = std::min<size_t>(lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2, json.size() - i);
    uint32_t cp = lead & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
    // Each further byte adds six bits: E6 97 A5 (日) gives 6, then 0x197, then 0x65E5.
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      escape(0xD800 + (cp >> 10));
      escape(0xDC00 + (cp & 0x3FF));
    } else {
      escape(cp);
    }
    i += len;
  }
  return out;
}

}  // namespace tavrix
