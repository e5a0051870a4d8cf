#include "config/repr.h"

#include <cstdio>

namespace tavrix {
namespace {

void append_hex_escape(std::string& out, char32_t c) {
  char buffer[16];
  if (c <= 0xFF) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
  } else if (c <= 0xFFFF) {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(c));
  }
  out += buffer;
}

// A line break or tab by its letter, any other code point by its number.
void append_escape(std::string& out, char32_t c) {
  if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if (c == '\t') {
    out += "\\t";
  } else {
    append_hex_escape(out, c);
  }
}

// Code points that would be invisible or break the line when shown as they are.
bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8_length(std::string_view s, size_t i, char32_t& c) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80             ? 1
               : (b & 0xE0) == 0xC0 ? 2
               : (b & 0xF0) == 0xE0 ? 3
               : (b & 0xF8) == 0xF0 ? 4
                                    : 0;
  if (len == 0 || i + len > s.size()) return 0;
  c = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

// Appends `text`: bytes that are no UTF-8 as \xNN, each code point that `escape` writes itself
// (it answers true) as it wrote it, every other one as it is.
template <typename Escape>
void append_escaped(std::string& out, std::string_view text, Escape&& escape) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t len = utf8_length(text, i, c);
    if (len == 0) {
      append_hex_escape(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (!escape(out, c)) out.append(text.substr(i, len));
    i += len;
  }
}

}  // namespace

std::string repr_text(std::string_view text) {
  char quote = text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos
                   ? '"'
                   : '\'';
  std::string out(1, quote);
  append_escaped(out, text, [quote](std::string& to, char32_t c) {
    if (c == '\\' || c == static_cast<char32_t>(quote)) {
      to += '\\';
      to += static_cast<char>(c);
    } else if (needs_escape(c)) {
      append_escape(to, c);
    } else {
      return false;
    }
    return true;
  });
  out += quote;
  return out;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, [](std::string& to, char32_t c) {
    if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) return false;
    append_escape(to, c);
    return true;
  });
  return out;
}

std::string repr_text_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += repr_text(items[i]);
  }
  return out + "]";
}

std::string repr_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "None";
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::string:
      return repr_text(value.get_ref<const std::string&>());
    case Json::value_t::number_float:
      return format_double(value.get<double>());
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += repr_text(key) + ": " + repr_json(member);
      }
      return out + "}";
    }
    case Json::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < value.size(); ++i) {
        if (i) out += ", ";
        out += repr_json(value[i]);
      }
      return out + "]";
    }
    default:
      return value.dump();  // whole numbers; binary is never built here
  }
}

}  // namespace tavrix
