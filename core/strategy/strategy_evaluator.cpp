/*
 * Turns two stored rates into at most one event: the newest reverse-repo rate sets two lines, and
 * the newest recent 30-year bond yield is held against them. The rate is read first, so without
 * any such row the evaluation ends quietly before bonds are queried. Missing figures after that
 * raise an error.
 */
#include "strategy/strategy_evaluator.h"

#include "base/error.h"
#include "repository/repository.h"
#include "util/china_time.h"
#include "util/json.h"

namespace tavrix {

// The values follow the field order of the struct: rate, safe level, risk level.
NationalBondInvestStrategy apply_national_bond_invest_strategy(double reverse_repo_rate) {
  return {reverse_repo_rate, reverse_repo_rate + 0.5, reverse_repo_rate + 0.4};
}

std::optional<Event> evaluate_national_bond_invest_strategy(Repository& repository,
                                                            const Clock& clock) {
  auto repo_rate = repository.find_latest<ReverseRepoRate>();
  if (!repo_rate) return std::nullopt;
  // A missing value is never taken as zero: the lines or the comparison would be wrong.
  if (!repo_rate->rate) {
    throw ValueError("最新的逆回购利率数据（" + date_to_lstr(repo_rate->date.value_or(Date{})) +
                     "）缺少操作利率");
  }
  NationalBondInvestStrategy lines = apply_national_bond_invest_strategy(*repo_rate->rate);

  // Dates are day counts, so the subtraction needs no calendar. An older yield is not used as a
  // fallback; its absence from the window leads to the error below.
  Date window_start{cst_today(clock).days - NATIONAL_BOND_WINDOW_DAYS};
  auto bond = repository.find_latest<NationalBond>({ge("日期", window_start)});
  if (!bond) throw ValueError("无法找到最新的国债数据");
  if (!bond->china_bond_yield_30y) {
    throw ValueError("最新的国债数据（" + date_to_lstr(bond->date.value_or(Date{})) +
                     "）缺少中国国债收益率30年");
  }
  double yield = *bond->china_bond_yield_30y;

  Event event;
  // Both comparisons are strict: at a rate of 1.5 the lines are 2.0 and 1.9, and a yield of 1.95
  // or exactly 2.0 gives no event.
  if (yield > lines.safe_level) {
    event.category = std::string(EVENT_CATEGORY_OPPORTUNITY);
    event.description = "当前30年期国债收益率 " + format_double(yield) + "% 高于安全线 " +
                        format_double(lines.safe_level) + "，建议投资。";
  } else if (yield < lines.risk_level) {
    event.category = std::string(EVENT_CATEGORY_RISK);
    event.description = "当前30年期国债收益率 " + format_double(yield) + "% 低于风险线 " +
                        format_double(lines.risk_level) + "，建议谨慎投资或处理资产。";
  } else {
    return std::nullopt;
  }
  return event;
}

}  // namespace tavrix
