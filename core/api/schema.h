#pragma once

// Plain records and fixed texts that the bridge sends to the front end, beside the table records.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/response.h"

namespace tavrix {

//! One item of the look-through statistics: a constituent stock of a holding's index (or the
//! holding itself when it follows no index) with its Shenwan industries and the share of the
//! holding's market value that falls on it.
struct StockIndustryInfo : BaseModel {
  std::optional<std::string> code;
  std::string name;
  std::string sw1 = "未知";
  std::string sw2 = "未知";
  std::string sw3 = "未知";
  double market_value = 0.0;

  Json to_dict() const override {
    return make_dict("code", code, "name", name, "sw1", sw1, "sw2", sw2, "sw3", sw3, "market_value",
                     market_value);
  }
};

//! Titles of the built-in notes. Every title that begins with the prefix is built in, and the
//! note list hides it; no built-in note exists until it is created with its title.
inline constexpr std::string_view BUILTIN_NOTE_PREFIX = "BUILTIN_NOTE_";
inline constexpr std::string_view BUILTIN_NOTE_INVESTMENT_IDEA = "BUILTIN_NOTE_INVESTMENT_IDEA";
inline constexpr std::string_view BUILTIN_NOTE_RISK_AND_RETURN = "BUILTIN_NOTE_RISK_AND_RETURN";
inline constexpr std::string_view BUILTIN_NOTE_IMPORTANT_NEWS = "BUILTIN_NOTE_IMPORTANT_NEWS";
inline constexpr std::string_view BUILTIN_NOTE_MACRO_DATA = "BUILTIN_NOTE_MACRO_DATA";
inline constexpr std::string_view BUILTIN_NOTE_FAMILY_FINANCE = "BUILTIN_NOTE_FAMILY_FINANCE";
inline constexpr std::string_view BUILTIN_NOTE_MARKET_EMOTION = "BUILTIN_NOTE_MARKET_EMOTION";

inline bool is_builtin_note_title(std::string_view title) {
  return title.substr(0, BUILTIN_NOTE_PREFIX.size()) == BUILTIN_NOTE_PREFIX;
}

//! The to_dict form of each record, in order.
template <class M>
Json to_dict_list(const std::vector<M>& records) {
  Json out = Json::array();
  for (const auto& r : records) out.push_back(r.to_dict());
  return out;
}

//! The model_dump form of each record, in order.
template <class M>
Json model_dump_list(const std::vector<M>& records) {
  Json out = Json::array();
  for (const auto& r : records) out.push_back(r.model_dump());
  return out;
}

}  // namespace tavrix
