#pragma once

#include <string>
#include <vector>

#include "util/json.h"

namespace tavrix {

//! The stored update schedule: daily times "HH:MM" (or "H:MM") and an on/off switch.
struct UpdateDatabaseScheduleConfig {
  std::vector<std::string> times;
  bool enabled = true;

  //! {"times": [...], "enabled": ...}, in that order.
  Json to_dict() const;
  //! The text stored under app_state_update_database_schedule: a blank after each colon and
  //! comma, no other white space, characters outside ASCII as \uXXXX, e.g.
  //! {"times": ["08:30", "20:00"], "enabled": true}.
  std::string to_json_text() const;
};

}  // namespace tavrix
