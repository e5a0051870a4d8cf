#pragma once

// The last failure of each fund's share download, kept beside the tables (in app state) so that
// the window can say why an index's ETF shares have no data: the tracking-fund run logs and
// skips a failing fund, and fund_shares alone cannot tell "never fetched" from "failed".

#include <map>
#include <string>
#include <string_view>

namespace tavrix {

class Repository;

//! The app-state key of the failures, a JSON object keyed by 基金代码.
inline constexpr std::string_view APP_STATE_FUND_SHARE_FAILURES = "app_state_fund_share_failures";

//! Why the last download of a fund's shares gave nothing.
struct FundShareFailure {
  std::string reason;  //!< one line (failure_reason), or that the source sent no shares
  std::string detail;  //!< the failure's text
  std::string time;    //!< when, ISO 8601 China time
};

//! By 基金代码; a fund whose last download gave shares has no entry.
using FundShareFailures = std::map<std::string, FundShareFailure>;

//! The stored failures; none when nothing (or unreadable text) is stored.
FundShareFailures load_fund_share_failures(Repository& repository);
void store_fund_share_failures(Repository& repository, const FundShareFailures& failures);

}  // namespace tavrix
