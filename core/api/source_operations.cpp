// How each public source last answered: its last success, its last failure with the reason and
// the path or reply form in use, as the channel recorded them (channel/source_status.h).
#include "api/api.h"
#include "channel/source_status.h"

namespace tavrix {
namespace {

// An empty text (never seen) as null.
Json text_or_null(const std::string& text) {
  return text.empty() ? Json() : Json(text);
}

}  // namespace

void Api::register_source_operations(OperationTable& t) {
  t.add("get_source_status", 0, &Api::get_source_status);
}

SourceStatusStore& Api::source_statuses() {
  return source_status_ ? *source_status_ : source_status();
}

Response Api::get_source_status(const Args&) {
  return guarded("获取数据源状态失败：", [&] {
    Json list = Json::array();
    for (const auto& status : source_statuses().list()) {
      list.push_back(Json{{"数据源", status.source},
                          {"最近成功", text_or_null(status.last_success)},
                          {"最近失败", text_or_null(status.last_failure)},
                          {"失败原因", text_or_null(status.failure_reason)},
                          {"使用形式", text_or_null(status.form)}});
    }
    return _success_response("获取数据源状态成功", std::move(list));
  });
}

}  // namespace tavrix
