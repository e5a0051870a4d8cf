#pragma once

// Pieces of statement text shared by the repository's query files. Values still travel only as
// `$name` placeholders: these build the placeholders, never the values.

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "repository/repository.h"

namespace tavrix::query_text {

//! A fund counts as an ETF when its whole name matches this.
constexpr std::string_view ETF_NAME_PATTERN = ".*交易型开放式指数证券投资基金$";

//! "$p0, $p1, …" for the values, each bound as `{prefix}{i}` in `params`.
inline std::string in_list(std::string_view prefix, const std::vector<std::string>& values,
                           Params& params) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    std::string name = std::string(prefix) + std::to_string(i);
    out += (i ? ", $" : "$") + name;
    params.emplace_back(std::move(name), values[i]);
  }
  return out;
}

//! Two columns (or entries) of one code would make a reply ambiguous: ValueError
//! "指数代码重复: {code}".
inline void check_distinct(const std::vector<std::string>& codes) {
  std::unordered_set<std::string_view> seen;
  for (const auto& code : codes) {
    if (!seen.insert(code).second) throw ValueError("指数代码重复: " + code);
  }
}

//--- cells of the answers, read into the records' optional fields

//! A finite number (whole numbers as doubles); nullopt for null, NaN or another type.
inline std::optional<double> number_cell(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) {
    if (std::isfinite(*d)) return *d;
  }
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

inline std::optional<Date> date_cell(const Value& v) {
  if (const auto* d = std::get_if<Date>(&v)) return *d;
  return std::nullopt;
}

}  // namespace tavrix::query_text
