#pragma once

#include <functional>
#include <string>

#include "controller/controller_listener.h"

namespace tavrix {

//! The view a notification about the event journal opens, as the front end routes it.
inline constexpr const char* JOURNAL_VIEW = "#/journal/events";
//! The view a notification about a failed update opens: the overview with the update's report.
inline constexpr const char* OVERVIEW_VIEW = "#/";

//! One message for the desktop: what it says and the view of the window a click on it opens.
struct Notification {
  std::string title;
  std::string body;
  std::string view;
  bool operator==(const Notification&) const = default;
};

//! Decides what the user is told on the desktop: a strategy event the evaluation stored, and a
//! scheduled update that failed, unless the user turned notifications off. How a notification
//! reaches the desktop is the shell's (`deliver`).
//! Threading: as a ControllerListener; `enabled` and `deliver` are called on the controller's
//! threads and must be safe there.
class Notifier final : public ControllerListener {
 public:
  //! `enabled` is asked at each notification (the setting may change while the program runs).
  Notifier(std::function<bool()> enabled, std::function<void(const Notification&)> deliver)
      : enabled_(std::move(enabled)), deliver_(std::move(deliver)) {}

  //! "策略事件：{category}", the event's description; opens the journal.
  void event_stored(const Event& event) override;
  //! "定时更新失败", the failure's text (a line per failed step); opens the overview.
  void scheduled_update_failed(const std::string& failure) override;

 private:
  void notify(Notification notification);

  std::function<bool()> enabled_;
  std::function<void(const Notification&)> deliver_;
};

}  // namespace tavrix
