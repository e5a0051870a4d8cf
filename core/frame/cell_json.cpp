/*
 * Maps table cells to JSON and back. One route builds a JSON value and another appends the same
 * mapping straight to a text; the two must agree for every type, or a cell would look different
 * depending on the route. The way back is not exact: dates and timestamps return as strings, and a
 * number that was not finite returns as Null.
 */
#include "frame/cell_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tavrix {

Json to_json(const Value& v) {
  struct Visitor {
    Json operator()(Null) const { return nullptr; }
    Json operator()(const std::string& s) const { return s; }
    Json operator()(int64_t i) const { return i; }
    // JSON has no notation for NaN or infinity, so they become null.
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
    case Json::value_t::null:
      return Null{};
    case Json::value_t::string:
      return j.get<std::string>();
    case Json::value_t::boolean:
      return j.get<bool>();
    case Json::value_t::number_integer:
      return j.get<int64_t>();
    // The JSON parser stores non-negative integers as unsigned, so a plain 5 arrives here. Values
    // up to 9223372036854775807 stay integers; larger ones become doubles and may lose digits.
    case Json::value_t::number_unsigned: {
      auto u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
      return static_cast<double>(u);
    }
    case Json::value_t::number_float:
      return j.get<double>();
    case Json::value_t::array: {
      TextList out;
      for (const auto& item : j) {
        // One item that is not a string turns the whole array into JSON text, dropping what was
        // collected. An empty array gives an empty list.
        if (!item.is_string()) return dump(j);
        out.push_back(item.get<std::string>());
      }
      return out;
    }
    default:
      return dump(j);
  }
}

// Appends without clearing, so a caller can build a whole reply in one string.
void append_json(std::string& out, const Value& v) {
  struct Visitor {
    std::string& out;
    void operator()(Null) const { out += "null"; }
    void operator()(const std::string& s) const { append_json_string(out, s); }
    void operator()(int64_t i) const {
      // The longest int64_t takes 20 characters with its sign. to_chars writes no terminator,
      // hence the explicit end pointer.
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
      // to_chars writes 5.0 as "5"; the added ".0" keeps it from being read back as an integer.
      // "0.5" and "1e+22" are left alone.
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

}  // namespace tavrix
