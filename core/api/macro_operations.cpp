// Macro data: the central bank's reverse-repo operations of the last year, bond yields between
// two dates, the spot quote of one currency pair and the pairs that are stored.
#include <algorithm>

#include "api/api.h"
#include "api/validator.h"
#include "repository/repository.h"
#include "util/china_time.h"
#include "util/dataset.h"

namespace tavrix {

void Api::register_macro_operations(OperationTable& t) {
  t.add("get_reverse_repo_rate", 0, &Api::get_reverse_repo_rate);
  t.add("get_national_bond", 2, &Api::get_national_bond);
  t.add("get_realtime_exchange_rate", 1, &Api::get_realtime_exchange_rate);
  t.add("get_realtime_exchange_rate_list", 0, &Api::get_realtime_exchange_rate_list);
}

Response Api::get_reverse_repo_rate(const Args&) {
  return guarded("获取数据失败：", [&] {
    // 365 days, not one calendar year.
    Date start{cst_today(environment_.clock()).days - 365};
    Frame frame = repository_.reverse_repo_rate_since(start);
    return _success_response("", df_to_dataset(std::move(frame)));
  });
}

Response Api::get_national_bond(const Args& args) {
  return guarded("获取数据失败：", [&] {
    Frame frame = repository_.national_bond(date_range(args, 0));
    return _success_response("", df_to_dataset(fill_gaps(std::move(frame))));
  });
}

Response Api::get_realtime_exchange_rate(const Args& args) {
  return guarded("获取汇率数据失败：", [&] {
    auto rate = repository_.realtime_exchange_rate(args.text(0, "code"));
    if (!rate) return _error_response("汇率数据不存在");
    return _success_response("", rate->model_dump());
  });
}

// The page offers these as its choices: the codes are the source's own (USDCNH, USDCNYC, …), which
// no fixed list of guessed names matches.
Response Api::get_realtime_exchange_rate_list(const Args&) {
  return guarded("获取汇率列表失败：", [&] {
    auto rates = repository_.find<RealtimeExchangeRate>();
    std::sort(rates.begin(), rates.end(),
              [](const auto& a, const auto& b) { return a.code < b.code; });
    Json pairs = Json::array();
    for (const auto& r : rates) {
      Json dict = r.to_dict();
      pairs.push_back({{"代码", dict["代码"]}, {"名称", dict["名称"]}});
    }
    return _success_response("", std::move(pairs));
  });
}

}  // namespace tavrix
