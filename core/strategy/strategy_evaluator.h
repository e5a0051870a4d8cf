#pragma once

#include <optional>
#include <string_view>

#include "model/model.h"

namespace tavrix {

class Clock;
class Repository;

//! The lines of the national-bond rule, in percent, drawn from a reverse-repo rate.
struct NationalBondInvestStrategy {
  double reverse_repo_rate = 0.0;
  //! A 30-year yield above this line is an opportunity: rate + 0.5.
  double safe_level = 0.0;
  //! A 30-year yield below this line is a risk: rate + 0.4.
  double risk_level = 0.0;
};

//! The lines for a rate, in double precision (1.4 gives 1.9 and 1.7999999999999998).
NationalBondInvestStrategy apply_national_bond_invest_strategy(double reverse_repo_rate);

//! How many days back from China today the newest 30-year yield may lie.
inline constexpr int NATIONAL_BOND_WINDOW_DAYS = 30;

//! Compares the newest 30-year yield of the last 30 days (China time) with the lines of the
//! newest reverse-repo rate: an opportunity event above the safe line, a risk event below the
//! risk line, nothing in between or without any reverse-repo row. Reads, stores nothing.
//! Throws ValueError "无法找到最新的国债数据" when no bond row lies in the window, and a
//! ValueError naming the missing value when the rate or the yield found is null.
std::optional<Event> evaluate_national_bond_invest_strategy(Repository& repository,
                                                            const Clock& clock);

}  // namespace tavrix
