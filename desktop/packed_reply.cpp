#include "packed_reply.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/cell_json.h"
#include "json/json.h"

namespace tavrix::desktop {

static_assert(std::endian::native == std::endian::little, "the page reads the doubles as stored");

namespace {

enum class Kind { Numbers, Same, Values };

//! Whole and real numbers and nulls: a block of doubles gives the page what JSON.parse would.
bool numbers_only(const Column& column) {
  for (const auto& v : column) {
    if (!std::holds_alternative<double>(v) && !std::holds_alternative<int64_t>(v) &&
        !std::holds_alternative<Null>(v)) {
      return false;
    }
  }
  return true;
}

//! One text, number, boolean or null on every row (a list would be shared by the rows).
bool same_scalar(const Column& column) {
  if (column.empty() || std::holds_alternative<TextList>(column[0])) return false;
  for (const auto& v : column) {
    if (v != column[0]) return false;
  }
  return true;
}

double as_double(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) {
    return std::isfinite(*d) ? *d : std::numeric_limits<double>::quiet_NaN();
  }
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return std::numeric_limits<double>::quiet_NaN();
}

void append_u32(std::string& out, uint32_t n) {
  char bytes[4];
  std::memcpy(bytes, &n, sizeof bytes);
  out.append(bytes, sizeof bytes);
}

}  // namespace

std::optional<std::string> packed_reply(const Response& response) {
  const auto* dataset = std::get_if<Dataset>(&response.data);
  if (!dataset) return std::nullopt;
  const Frame& frame = dataset->frame();
  const size_t rows = frame.row_count();
  if (rows * frame.column_count() < PACKED_REPLY_CELLS) return std::nullopt;

  std::vector<Kind> kinds;
  std::string head = "{\"text\":";
  append_json_string(head, response.text);
  head += ",\"status\":";
  append_json_string(head, response.status);
  head += ",\"rows\":" + std::to_string(rows) + ",\"columns\":[";
  for (size_t c = 0; c < frame.column_count(); ++c) {
    if (c) head += ',';
    append_json_string(head, frame.columns()[c]);
  }
  head += "],\"cells\":[";
  for (size_t c = 0; c < frame.column_count(); ++c) {
    if (c) head += ',';
    const Column& column = frame.column(c);
    if (numbers_only(column)) {
      kinds.push_back(Kind::Numbers);
      head += "null";
    } else if (same_scalar(column)) {
      kinds.push_back(Kind::Same);
      head += "{\"same\":";
      append_json(head, column[0]);
      head += '}';
    } else {
      kinds.push_back(Kind::Values);
      head += '[';
      for (size_t r = 0; r < rows; ++r) {
        if (r) head += ',';
        append_json(head, column[r]);
      }
      head += ']';
    }
  }
  head += "]}";

  std::string out = "TVPK";
  append_u32(out, static_cast<uint32_t>(head.size()));
  out += head;
  out.append((8 - out.size() % 8) % 8, '\0');
  size_t blocks = 0;
  for (Kind k : kinds) blocks += k == Kind::Numbers;
  out.reserve(out.size() + blocks * rows * sizeof(double));
  for (size_t c = 0; c < frame.column_count(); ++c) {
    if (kinds[c] != Kind::Numbers) continue;
    for (const auto& v : frame.column(c)) {
      double d = as_double(v);
      char bytes[sizeof d];
      std::memcpy(bytes, &d, sizeof d);
      out.append(bytes, sizeof bytes);
    }
  }
  return out;
}

}  // namespace tavrix::desktop
