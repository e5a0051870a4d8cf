#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tavrix {

//! The positional arguments of one bridge call, as the page sent them (a JSON array).
//! Arguments are untyped: each operation reads what it needs with the accessors below, which
//! throw ValueError with a message naming the argument ("参数 code 必须为文本") when the
//! value does not fit. Under an operation's guard that becomes its error envelope.
class Args {
 public:
  Args() : values_(Json::array()) {}
  //! REQUIRES: `values` is an array.
  explicit Args(Json values);

  std::size_t size() const { return values_.size(); }
  //! Argument `i` as sent; null when it was left out.
  const Json& at(std::size_t i) const;
  //! True when argument `i` was sent and is not null.
  bool given(std::size_t i) const { return !at(i).is_null(); }

  //! Required arguments: a missing one fails with "缺少参数 {name}".
  std::string text(std::size_t i, std::string_view name) const;
  std::int64_t integer(std::size_t i, std::string_view name) const;
  //! Whole or real number.
  double number(std::size_t i, std::string_view name) const;
  bool boolean(std::size_t i, std::string_view name) const;
  std::vector<std::string> text_list(std::size_t i, std::string_view name) const;
  const Json& object(std::size_t i, std::string_view name) const;
  const Json& array(std::size_t i, std::string_view name) const;

  //! Arguments with a default: left out or null gives nullopt; another type still fails.
  std::optional<std::string> optional_text(std::size_t i, std::string_view name) const;
  std::optional<std::int64_t> optional_integer(std::size_t i, std::string_view name) const;
  std::optional<double> optional_number(std::size_t i, std::string_view name) const;
  std::optional<bool> optional_boolean(std::size_t i, std::string_view name) const;
  std::optional<std::vector<std::string>> optional_text_list(std::size_t i,
                                                             std::string_view name) const;

  const Json& json() const { return values_; }

 private:
  const Json& required(std::size_t i, std::string_view name) const;
  Json values_;
};

}  // namespace tavrix
