/*
 * Converts between the failures map and one JSON object in the app state. Each store replaces the
 * whole record, so a caller that changes one fund has to hand in the others as well.
 */
#include "controller/fund_share_failures.h"

#include "repository/repository.h"
#include "json/json.h"

namespace tavrix {

FundShareFailures load_fund_share_failures(Repository& repository) {
  FundShareFailures out;
  auto text = repository.get_app_state(APP_STATE_FUND_SHARE_FAILURES);
  if (!text) return out;
  // Our own record: unreadable text only loses the explanations, never the shares.
  Json stored = Json::parse(*text, nullptr, false);
  // A failed parse without exceptions gives a discarded value, which is no object either, so this
  // test covers both cases.
  if (!stored.is_object()) return out;
  for (const auto& [code, f] : stored.items()) {
    if (!f.is_object()) continue;
    out[code] = {f.value("原因", ""), f.value("详情", ""), f.value("时间", "")};
  }
  return out;
}

void store_fund_share_failures(Repository& repository, const FundShareFailures& failures) {
  Json stored = Json::object();
  for (const auto& [code, f] : failures) {
    stored[code] = {{"原因", f.reason}, {"详情", f.detail}, {"时间", f.time}};
  }
  repository.set_app_state(APP_STATE_FUND_SHARE_FAILURES, dump(stored));
}

}  // namespace tavrix
