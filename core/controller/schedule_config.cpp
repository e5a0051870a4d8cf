#include "controller/schedule_config.h"

namespace tavrix {
namespace {

std::string ascii_json(const Json& value) {
  return value.dump(-1, ' ', true);
}

}  // namespace

Json UpdateDatabaseScheduleConfig::to_dict() const {
  Json out = Json::object();
  out["times"] = times;
  out["enabled"] = enabled;
  return out;
}

std::string UpdateDatabaseScheduleConfig::to_json_text() const {
  std::string out = "{\"times\": [";
  for (size_t i = 0; i < times.size(); ++i) {
    if (i) out += ", ";
    out += ascii_json(Json(times[i]));
  }
  out += "], \"enabled\": ";
  out += enabled ? "true" : "false";
  out += "}";
  return out;
}

}  // namespace tavrix
