#include "packed_reply.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/cell_json.h"
#include "json/json.h"

namespace tavrix::desktop {

static_assert(std::endian::native == std::endian::little, "the page reads the doubles as stored");

namespace {

// The cells of a Frame and of JSON alike.
bool is_number(const Value& v) {
  return std::holds_alternative<double>(v) || std::holds_alternative<int64_t>(v) ||
         std::holds_alternative<Null>(v);
}
bool is_number(const Json& j) { return j.is_number() || j.is_null(); }

double as_double(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) {
    return std::isfinite(*d) ? *d : std::numeric_limits<double>::quiet_NaN();
  }
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return std::numeric_limits<double>::quiet_NaN();
}
double as_double(const Json& j) {
  return j.is_number() ? j.get<double>() : std::numeric_limits<double>::quiet_NaN();
}

//! A cell that rows may share (a list would be shared by the rows).
bool shareable(const Value& v) { return !std::holds_alternative<TextList>(v); }
bool shareable(const Json& j) { return j.is_primitive(); }

void write(std::string& out, const Value& v) { append_json(out, v); }
void write(std::string& out, const Json& j) { out += dump(j); }

//! The tables of a reply as they are packed: their entries of the head and their blocks.
class Tables {
 public:
  //! Adds the table whose rows after the first are `rows`, each `width` cells, cell(r, c)
  //! giving one; `at` and `first` are JSON text.
  template <class Cell>
  void add(std::string_view at, std::string_view first, size_t rows, size_t width, Cell cell) {
    enum class Kind { Numbers, Same, Values };
    std::vector<Kind> kinds;
    size_t blocks = 0;
    for (size_t c = 0; c < width; ++c) {
      bool numbers = true;
      for (size_t r = 0; r < rows && numbers; ++r) numbers = is_number(cell(r, c));
      bool same = !numbers && rows > 0 && shareable(cell(0, c));
      for (size_t r = 1; r < rows && same; ++r) same = cell(r, c) == cell(0, c);
      kinds.push_back(numbers ? Kind::Numbers : same ? Kind::Same : Kind::Values);
      blocks += numbers;
    }

    if (count_++) head_ += ',';
    head_ += "{\"at\":";
    head_ += at;
    head_ += ",\"rows\":" + std::to_string(rows) + ",\"first\":";
    head_ += first;
    head_ += ",\"cells\":[";
    blocks_.reserve(blocks_.size() + blocks * rows * sizeof(double));
    for (size_t c = 0; c < width; ++c) {
      if (c) head_ += ',';
      if (kinds[c] == Kind::Numbers) {
        head_ += "null";
        for (size_t r = 0; r < rows; ++r) {
          double d = as_double(cell(r, c));
          char bytes[sizeof d];
          std::memcpy(bytes, &d, sizeof d);
          blocks_.append(bytes, sizeof bytes);
        }
      } else if (kinds[c] == Kind::Same) {
        head_ += "{\"same\":";
        write(head_, cell(0, c));
        head_ += '}';
      } else {
        head_ += '[';
        for (size_t r = 0; r < rows; ++r) {
          if (r) head_ += ',';
          write(head_, cell(r, c));
        }
        head_ += ']';
      }
    }
    head_ += "]}";
  }

  size_t count() const { return count_; }
  const std::string& head() const { return head_; }
  const std::string& blocks() const { return blocks_; }

 private:
  size_t count_ = 0;
  std::string head_;
  std::string blocks_;
};

//! The array of arrays of one width that makes a table large enough to pack.
bool is_table(const Json& j) {
  if (!j.is_array() || j.size() < 2 || !j[0].is_array() || j[0].empty()) return false;
  const size_t width = j[0].size();
  if ((j.size() - 1) * width < PACKED_REPLY_CELLS) return false;
  for (const auto& row : j) {
    if (!row.is_array() || row.size() != width) return false;
  }
  return true;
}

bool has_table(const Json& j) {
  if (is_table(j)) return true;
  if (j.is_structured()) {
    for (const auto& value : j) {
      if (has_table(value)) return true;
    }
  }
  return false;
}

//! Writes `j` as JSON text to `out` with each table in it left null and added to `tables`;
//! `at` holds the keys and indexes leading to `j`, as JSON text.
void write_without_tables(const Json& j, std::vector<std::string>& at, std::string& out,
                          Tables& tables) {
  if (is_table(j)) {
    out += "null";
    std::string path = "[";
    for (size_t i = 0; i < at.size(); ++i) path += (i ? "," : "") + at[i];
    path += ']';
    tables.add(path, dump(j[0]), j.size() - 1, j[0].size(),
               [&](size_t r, size_t c) -> const Json& { return j[r + 1][c]; });
  } else if (j.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : j.items()) {
      if (!first) out += ',';
      first = false;
      std::string name;
      append_json_string(name, key);
      out += name;
      out += ':';
      at.push_back(std::move(name));
      write_without_tables(value, at, out, tables);
      at.pop_back();
    }
    out += '}';
  } else if (j.is_array()) {
    out += '[';
    for (size_t i = 0; i < j.size(); ++i) {
      if (i) out += ',';
      at.push_back(std::to_string(i));
      write_without_tables(j[i], at, out, tables);
      at.pop_back();
    }
    out += ']';
  } else {
    out += dump(j);
  }
}

void append_u32(std::string& out, uint32_t n) {
  char bytes[4];
  std::memcpy(bytes, &n, sizeof bytes);
  out.append(bytes, sizeof bytes);
}

}  // namespace

std::optional<std::string> packed_reply(const Response& response) {
  Tables tables;
  std::string data;
  if (const auto* dataset = std::get_if<Dataset>(&response.data)) {
    const Frame& frame = dataset->frame();
    if (frame.row_count() * frame.column_count() < PACKED_REPLY_CELLS) return std::nullopt;
    std::string first = "[";
    for (size_t c = 0; c < frame.column_count(); ++c) {
      if (c) first += ',';
      append_json_string(first, frame.columns()[c]);
    }
    first += ']';
    tables.add("[]", first, frame.row_count(), frame.column_count(),
               [&](size_t r, size_t c) -> const Value& { return frame.at(r, c); });
    data = "null";
  } else if (const auto* json = std::get_if<Json>(&response.data)) {
    // Looked for first: most replies hold none, and are written once, as JSON text.
    if (!has_table(*json)) return std::nullopt;
    std::vector<std::string> at;
    write_without_tables(*json, at, data, tables);
  }
  if (tables.count() == 0) return std::nullopt;

  std::string head = "{\"text\":";
  append_json_string(head, response.text);
  head += ",\"status\":";
  append_json_string(head, response.status);
  head += ",\"data\":" + data + ",\"tables\":[" + tables.head() + "]}";

  std::string out = "TVPK";
  out.reserve(8 + head.size() + 8 + tables.blocks().size());
  append_u32(out, static_cast<uint32_t>(head.size()));
  out += head;
  out.append((8 - out.size() % 8) % 8, '\0');
  out += tables.blocks();
  return out;
}

}  // namespace tavrix::desktop
