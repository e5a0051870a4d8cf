#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/scheduler.h"
#include "json/json.h"

namespace tavrix {

class Repository;

//! A time of day of the schedule as a trigger: the text split at its one colon into two whole
//! numbers (blanks around them allowed), the hour 0–23 and the minute 0–59. This is how a
//! stored time is read. Throws ValueError naming what is wrong.
DailyTrigger parse_time_of_day(std::string_view time);

//! The form in which a time is entered and stored: one that parse_time_of_day reads, written
//! as the schedule writes times, with an hour of one or two digits and a minute of two ("8:05",
//! "08:05", "23:59"; not "8:5", "0830", " 8:05", "24:00").
bool is_time_of_day(std::string_view time);

//! The stored update schedule: daily times "HH:MM" (or "H:MM") and an on/off switch. The one
//! place that reads, checks and writes app_state_update_database_schedule.
struct UpdateDatabaseScheduleConfig {
  std::vector<std::string> times;
  bool enabled = true;

  //! The stored schedule; nullopt when none is stored (the key is absent or empty).
  //! Throws what from_json_text throws, and the repository's failures.
  static std::optional<UpdateDatabaseScheduleConfig> load(Repository& repository);
  //! Reads a stored text. "enabled" is true only when that member is JSON true; a missing
  //! "times" is an empty list, and a member of it that is not a text is taken as its JSON text.
  //! Throws Json::parse_error for a text that is not JSON, ValueError "定时任务配置不是 JSON
  //! 对象: {text}" or "定时任务配置的 times 不是列表".
  static UpdateDatabaseScheduleConfig from_json_text(const std::string& text);

  //! The text refusing the first time that is not is_time_of_day, "时间格式错误：{time}，应为
  //! HH:MM 格式"; nullopt when every time is well formed.
  std::optional<std::string> refusal() const;
  //! Stores to_json_text(), replacing what was stored.
  void store(Repository& repository) const;

  //! {"times": [...], "enabled": ...}, in that order.
  Json to_dict() const;
  //! The text stored under app_state_update_database_schedule: a blank after each colon and
  //! comma, no other white space, characters outside ASCII as \uXXXX, e.g.
  //! {"times": ["08:30", "20:00"], "enabled": true}.
  std::string to_json_text() const;
};

}  // namespace tavrix
