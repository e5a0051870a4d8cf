/*
 * Turns controller events into desktop notifications: both handlers build a title, body and view,
 * and notify() asks the switch each time before it delivers.
 */
#include "controller/notifier.h"

namespace tavrix {

void Notifier::event_stored(const Event& event) {
  std::string category = event.category.value_or("");
  notify({category.empty() ? "策略事件" : "策略事件：" + category, event.description.value_or(""),
          JOURNAL_VIEW});
}

void Notifier::scheduled_update_failed(const std::string& failure) {
  notify({"定时更新失败", failure, OVERVIEW_VIEW});
}

void Notifier::notify(Notification notification) {
  // An absent `enabled_` counts as switched on.
  if (enabled_ && !enabled_()) return;
  if (deliver_) deliver_(notification);
}

}  // namespace tavrix
