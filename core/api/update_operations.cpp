// Database update and rebuild, the daily update schedule and the national-bond strategy lines.
#include "api/api.h"
#include "base/error.h"
#include "controller/controller.h"
#include "controller/schedule_config.h"
#include "controller/valuation_run.h"
#include "repository/repository.h"
#include "strategy/strategy_evaluator.h"

namespace tavrix {

void Api::register_update_operations(OperationTable& t) {
  // Passed for the update, the rebuild and both schedule operations; the strategy, report and
  // cancel entries leave the parameter at its default.
  const bool scheduler = true;  // see Api::needs_scheduler
  t.add("update_database", 0, &Api::update_database, scheduler);
  t.add("rebuild_database", 0, &Api::rebuild_database, scheduler);
  t.add("get_schedule_config", 0, &Api::get_schedule_config, scheduler);
  t.add("update_schedule_config", 2, &Api::update_schedule_config, scheduler);
  t.add("get_national_bond_strategy", 0, &Api::get_national_bond_strategy);
  t.add("get_update_report", 0, &Api::get_update_report);
  t.add("cancel_update", 0, &Api::cancel_update);
}

Response Api::update_database(const Args&) {
  return guarded("数据库更新失败：", [&] {
    // Built on progress_, the same member on which cancel_update calls cancel_all(), and kept
    // alive until the controller's call returns.
    UpdateProgress progress(progress_);
    return _success_response(controller_.update_database(&progress));
  });
}

Response Api::rebuild_database(const Args&) {
  return guarded("数据库重建失败：", [&] {
    UpdateProgress progress(progress_);
    return _success_response(controller_.rebuild_database(&progress));
  });
}

Response Api::get_schedule_config(const Args&) {
  return guarded("获取定时任务配置失败：", [&] {
    std::optional<UpdateDatabaseScheduleConfig> stored;
    try {
      stored = UpdateDatabaseScheduleConfig::load(repository_);
    } catch (const Json::parse_error& e) {
      throw ValueError("定时任务配置不是合法的 JSON: " + std::string(e.what()));
    }
    // Nothing stored shows as switched off.
    return _success_response("",
                             stored.value_or(UpdateDatabaseScheduleConfig{{}, false}).to_dict());
  });
}

Response Api::update_schedule_config(const Args& args) {
  return guarded("更新定时任务配置失败：", [&] {
    UpdateDatabaseScheduleConfig config;
    config.enabled = args.boolean(0, "enabled");
    config.times = args.text_list(1, "times");
    // Checked before anything is changed, so a refused configuration reaches neither the
    // repository nor the scheduler.
    if (auto refusal = config.refusal()) return _error_response(*refusal);
    // Stored first: a scheduler that fails to take the change still gets it at the next start.
    config.store(repository_);
    controller_.update_scheduler(config.enabled, config.times);
    return _success_response("定时任务配置更新成功");
  });
}

Response Api::get_national_bond_strategy(const Args&) {
  return guarded("获取数据失败：", [&] {
    auto latest = repository_.find_latest<ReverseRepoRate>();
    // No stored row and a row without a rate get different error texts. Both checks must come
    // before the rate is dereferenced below.
    if (!latest) return _error_response(ERROR_DATA_NOT_FOUND);
    if (!latest->rate) return _error_response("利率数据缺失");
    NationalBondInvestStrategy lines = apply_national_bond_invest_strategy(*latest->rate);
    Json data = Json::object();
    data["操作利率"] = lines.reverse_repo_rate;
    // A row without a date does not fail the request: the default Date is formatted in its place.
    data["日期"] = date_to_lstr(latest->date.value_or(Date{}));
    data["30年期国债利率安全线"] = lines.safe_level;
    data["30年期国债利率风险线"] = lines.risk_level;
    return _success_response("", std::move(data));
  });
}

Response Api::get_update_report(const Args&) {
  return guarded("获取更新报告失败：", [&] {
    auto report = controller_.last_update_report();
    // Having no report yet is a success with null data, not an error.
    if (!report) return _success_response("", Json());
    // The background work that followed: the valuation run's report, when it ran.
    if (auto valuation = repository_.get_app_state(APP_STATE_LAST_VALUATION_REPORT)) {
      // With exceptions switched off, malformed text yields a discarded value instead of throwing.
      // That value is no object, so stored text such as "{" or "[1]" is skipped and the update
      // report is still answered without it.
      Json parsed = Json::parse(*valuation, nullptr, false);
      // The nested braces build an object, so the valuation report ends up under 后台, then 估值.
      if (parsed.is_object()) (*report)["后台"] = {{"估值", std::move(parsed)}};
    }
    return _success_response("", std::move(*report));
  });
}

Response Api::cancel_update(const Args&) {
  return guarded("取消更新失败：", [&] {
    // A result of zero means there was nothing to cancel, which is answered as an error. Otherwise
    // the reply confirms only the request: it does not wait for the update to stop.
    if (progress_.cancel_all() == 0) return _error_response("没有正在进行的更新");
    logger_.info("已请求取消数据库更新");
    return _success_response("已请求取消");
  });
}

}  // namespace tavrix
