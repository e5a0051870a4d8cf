// The event journal and the asset snapshots.
#include <algorithm>

#include "api/api.h"
#include "api/schema.h"
#include "api/validator.h"
#include "repository/repository.h"

namespace tavrix {
namespace {

// A missing time becomes the smallest value there is, so undated records come last in the
// newest-first event list and first in the oldest-first snapshot history.
int64_t micros(const std::optional<Timestamp>& t) {
  return t ? t->micros : INT64_MIN;
}

}  // namespace

// update_asset_trend has one position more than create_asset_trend because the record's id comes
// first and moves each field up by one: return_rate is at 3 when creating and at 4 when updating.
void Api::register_event_operations(OperationTable& t) {
  t.add("add_event", 2, &Api::add_event);
  t.add("get_event_list", 0, &Api::get_event_list);
  t.add("get_event", 1, &Api::get_event);
  t.add("delete_event", 1, &Api::delete_event);
  t.add("toggle_event_read", 1, &Api::toggle_event_read);
  t.add("create_asset_trend", 5, &Api::create_asset_trend);
  t.add("get_asset_trend_history", 0, &Api::get_asset_trend_history);
  t.add("update_asset_trend", 6, &Api::update_asset_trend);
  t.add("delete_asset_trend", 1, &Api::delete_asset_trend);
}

//--- events ---------------------------------------------------------------------------------------

Response Api::add_event(const Args& args) {
  return guarded("添加事件失败：", [&] {
    // Just the category and description are filled in here, and either may be null. The other
    // fields reach save_entity() as a new Event leaves them.
    Event event;
    event.category = args.optional_text(0, "category");
    event.description = args.optional_text(1, "description");
    repository_.save_entity(event);
    return _success_response("事件添加成功");
  });
}

Response Api::get_event_list(const Args&) {
  return guarded("获取事件列表失败：", [&] {
    auto events = repository_.find<Event>();
    // The comparison must stay strict, as the sort requires; with >= equal times would break its
    // ordering rule. Being stable, the sort keeps events of the same time in the order the
    // repository gave them.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return micros(a.time) > micros(b.time);
    });
    return _success_response("", model_dump_list(events));
  });
}

Response Api::get_event(const Args& args) {
  return guarded("获取事件失败：", [&] {
    // at() yields null for an argument left out, so judging a missing id is up to record_id() and
    // not to the accessors of Args.
    auto event = repository_.find_by_id<Event>(record_id(args.at(0), "event_id"));
    if (!event) return _error_response("事件不存在");
    return _success_response("", event->model_dump());
  });
}

Response Api::delete_event(const Args& args) {
  return guarded("删除事件失败：", [&] {
    // The record is loaded before it is deleted so that an unknown id can be answered with its own
    // message.
    auto event = repository_.find_by_id<Event>(record_id(args.at(0), "event_id"));
    if (!event) return _error_response("事件不存在");
    repository_.delete_entity(*event);
    return _success_response("事件删除成功");
  });
}

Response Api::toggle_event_read(const Args& args) {
  return guarded("切换事件状态失败：", [&] {
    auto event = repository_.find_by_id<Event>(record_id(args.at(0), "event_id"));
    if (!event) return _error_response("事件不存在");
    // A flag that was never set counts as unread, so the first toggle gives true, the next false,
    // and null does not come back.
    event->is_read = !event->is_read.value_or(false);
    repository_.save_entity(*event);
    return _success_response("事件状态更新成功");
  });
}

//--- asset snapshots ------------------------------------------------------------------------------

Response Api::create_asset_trend(const Args& args) {
  return guarded("创建资产快照失败: ", [&] {
    AssetTrend trend;
    // Null is allowed for each figure and is stored as no value, which differs from 0. Whole
    // numbers are accepted too: 5 is read as 5.0.
    trend.total_market_value = args.optional_number(0, "total_market_value");
    trend.total_profit_loss = args.optional_number(1, "total_profit_loss");
    trend.total_cost = args.optional_number(2, "total_cost");
    trend.return_rate = args.optional_number(3, "return_rate");
    // Left out, the remark is empty; an explicit null is stored as null.
    trend.remark = args.size() > 4 ? args.optional_text(4, "remark") : std::string();
    return _success_response("创建资产快照成功", repository_.save_entity(trend).model_dump());
  });
}

Response Api::get_asset_trend_history(const Args&) {
  return guarded("获取资产历史数据失败: ", [&] {
    auto trends = repository_.find<AssetTrend>();
    // Oldest first, the reverse of the event list.
    std::stable_sort(trends.begin(), trends.end(), [](const AssetTrend& a, const AssetTrend& b) {
      return micros(a.created_time) < micros(b.created_time);
    });
    return _success_response("获取资产历史数据成功", model_dump_list(trends));
  });
}

Response Api::update_asset_trend(const Args& args) {
  return guarded("更新资产数据失败: ", [&] {
    // All arguments are read before the lookup, so one of the wrong type fails the call before the
    // record is loaded or changed.
    Value id = record_id(args.at(0), "trend_id");
    auto market_value = args.optional_number(1, "total_market_value");
    auto profit_loss = args.optional_number(2, "total_profit_loss");
    auto cost = args.optional_number(3, "total_cost");
    auto return_rate = args.optional_number(4, "return_rate");
    auto remark = args.optional_text(5, "remark");
    auto trend = repository_.find_by_id<AssetTrend>(id);
    if (!trend) return _error_response("未找到指定的资产数据");
    // The test is on the optional, not on the number: 0 replaces the stored figure, while null or
    // a left-out argument keeps it. A figure can therefore be changed here but not cleared back to
    // null.
    if (market_value) trend->total_market_value = market_value;
    if (profit_loss) trend->total_profit_loss = profit_loss;
    if (cost) trend->total_cost = cost;
    if (return_rate) trend->return_rate = return_rate;
    // An empty text is a given value and does replace, so "" blanks a remark where null would keep
    // it.
    if (remark) trend->remark = std::move(remark);
    // The repository moves 修改时间 to China time now only when a value changed.
    return _success_response("更新资产数据成功", repository_.save_entity(*trend).model_dump());
  });
}

Response Api::delete_asset_trend(const Args& args) {
  return guarded("删除资产数据失败: ", [&] {
    auto trend = repository_.find_by_id<AssetTrend>(record_id(args.at(0), "trend_id"));
    if (!trend) return _error_response("未找到指定的资产数据");
    repository_.delete_entity(*trend);
    return _success_response("删除资产数据成功");
  });
}

}  // namespace tavrix
