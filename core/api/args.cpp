/*
 * Reads the positional arguments of a call out of a JSON array and checks their types on the way.
 * The strict accessors fetch through required(), which rejects a position past the end, then test
 * the JSON type and throw ValueError through wrong_type() on a mismatch. The optional_ accessors
 * first ask given(), so that absent and null both become nullopt, and then defer to the strict
 * one. object() and array() hand out references into the stored array, which must not outlive the
 * Args.
 */
#include "api/args.h"

#include <cmath>

#include "base/error.h"

namespace tavrix {
namespace {

// at() returns a reference, so the null for an absent argument has to outlive the call; a
// temporary would dangle.
const Json& null_json() {
  static const Json null;
  return null;
}

// Being noreturn lets integer() end in this call without a return value.
[[noreturn]] void wrong_type(std::string_view name, std::string_view kind) {
  throw ValueError("参数 " + std::string(name) + " 必须为" + std::string(kind));
}

}  // namespace

Args::Args(Json values) : values_(std::move(values)) {
  if (!values_.is_array()) throw ValueError("参数必须是一个 JSON 数组");
}

const Json& Args::at(std::size_t i) const {
  return i < values_.size() ? values_[i] : null_json();
}

// Only the position is checked. An explicit null passes here and is then refused by the caller's
// type test, with the type message and not the missing one.
const Json& Args::required(std::size_t i, std::string_view name) const {
  if (i >= values_.size()) throw ValueError("缺少参数 " + std::string(name));
  return values_[i];
}

std::string Args::text(std::size_t i, std::string_view name) const {
  const Json& v = required(i, name);
  if (!v.is_string()) wrong_type(name, "文本");
  return v.get<std::string>();
}

std::int64_t Args::integer(std::size_t i, std::string_view name) const {
  const Json& v = required(i, name);
  if (v.is_number_integer()) {
    // is_number_integer() also holds for unsigned values; 9223372036854775808 would turn negative
    // in the conversion below, so it is refused.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX) wrong_type(name, "整数");
    return v.get<std::int64_t>();
  }
  // 3.0 is what JavaScript sends for some whole numbers.
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Under 9.0e15, which is below 2^53, a double holds whole numbers exactly and the cast loses
    // nothing: 3.0 gives 3, while 3.5 and 1e16 fall through to the error.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) {
      return static_cast<std::int64_t>(d);
    }
  }
  wrong_type(name, "整数");
}

double Args::number(std::size_t i, std::string_view name) const {
  const Json& v = required(i, name);
  if (!v.is_number()) wrong_type(name, "数字");
  return v.get<double>();
}

bool Args::boolean(std::size_t i, std::string_view name) const {
  const Json& v = required(i, name);
  if (!v.is_boolean()) wrong_type(name, "布尔值");
  return v.get<bool>();
}

std::vector<std::string> Args::text_list(std::size_t i, std::string_view name) const {
  const Json& v = required(i, name);
  if (!v.is_array()) wrong_type(name, "文本列表");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& x : v) {
    // One element of another type fails the whole list; nothing is skipped or converted.
    if (!x.is_string()) wrong_type(name, "文本列表");
    out.push_back(x.get<std::string>());
  }
  return out;
}

const Json& Args::object(std::size_t i, std::string_view name) const {
  const Json& v = required(i, name);
  if (!v.is_object()) wrong_type(name, "对象");
  return v;
}

const Json& Args::array(std::size_t i, std::string_view name) const {
  const Json& v = required(i, name);
  if (!v.is_array()) wrong_type(name, "列表");
  return v;
}

std::optional<std::string> Args::optional_text(std::size_t i, std::string_view name) const {
  if (!given(i)) return std::nullopt;
  return text(i, name);
}

std::optional<std::int64_t> Args::optional_integer(std::size_t i, std::string_view name) const {
  if (!given(i)) return std::nullopt;
  return integer(i, name);
}

std::optional<double> Args::optional_number(std::size_t i, std::string_view name) const {
  if (!given(i)) return std::nullopt;
  return number(i, name);
}

std::optional<bool> Args::optional_boolean(std::size_t i, std::string_view name) const {
  if (!given(i)) return std::nullopt;
  return boolean(i, name);
}

std::optional<std::vector<std::string>> Args::optional_text_list(std::size_t i,
                                                                 std::string_view name) const {
  if (!given(i)) return std::nullopt;
  return text_list(i, name);
}

}  // namespace tavrix
