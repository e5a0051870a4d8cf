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
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

Json to_json(const Value& v) {
  struct Visitor {
    Json operator()(Null) const { return nullptr; }
    Json operator()(const std::string& s) const { return s; }
    Json operator()(int64_t i) const { return i; }
    Json operator()(double d) const { return std::isfinite(d) ? Json(d) : Json(nullptr); }
    Json operator()(bool b) const { return b; }
    Json operator()(Date d) const { return date_to_lstr(d); }
    Json operator()(const Timestamp& t) const { return to_iso(t); }
    Json operator()(const TextList& l) const { return Json(l); }
  };
  return std::visit(Visitor{}, v);
}

Value from_json(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return Null{};
    case Json::value_t::string: return j.get<std::string>();
    case Json::value_t::boolean: return j.get<bool>();
    case Json::value_t::number_integer: return j.get<int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
      return static_cast<double>(u);
    }
    case Json::value_t::number_float: return j.get<double>();
    case Json::value_t::array: {
      TextList out;
      for (const auto& item : j) {
        if (!item.is_string()) return dump(j);
        out.push_back(item.get<std::string>());
      }
      return out;
    }
    default: return dump(j);
  }
}

void append_json_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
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
    bool valid = len != 0 && i + len <= s.size() && !(len == 2 && c < 0xC2);
    for (size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    }
    if (valid) {
      out.append(s.data() + i, len);
      i += len - 1;
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  out += '"';
}

void append_json(std::string& out, const Value& v) {
  struct Visitor {
    std::string& out;
    void operator()(Null) const { out += "null"; }
    void operator()(const std::string& s) const { append_json_string(out, s); }
    void operator()(int64_t i) const {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, i);
      out.append(buf, r.ptr);
    }
    void operator()(double d) const {
      if (!std::isfinite(d)) {
        out += "null";
        return;
      }
      // format_double without its temporary string: replies write tens of thousands of numbers.
      char buf[32];
      char* end = std::to_chars(buf, buf + sizeof buf, d).ptr;
      out.append(buf, end);
      if (std::find_if(buf, end, [](char c) { return c == '.' || c == 'e'; }) == end) out += ".0";
    }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(Date d) const { append_json_string(out, date_to_lstr(d)); }
    void operator()(const Timestamp& t) const { append_json_string(out, to_iso(t)); }
    void operator()(const TextList& l) const {
      out += '[';
      for (size_t i = 0; i < l.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, l[i]);
      }
      out += ']';
    }
  };
  std::visit(Visitor{out}, v);
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace tavrix
