/*
 * Reads, checks and writes the daily update times. Reading is more lenient than entry:
 * parse_time_of_day takes whatever gives a valid hour and minute, while is_time_of_day parses
 * first and then demands the exact spelling. Loading a schedule does not check its times; a caller
 * that needs them well formed asks refusal().
 */
#include "controller/schedule_config.h"

#include <charconv>

#include "base/error.h"
#include "model/model.h"
#include "repository/repository.h"

namespace tavrix {
namespace {

std::string ascii_json(const Json& value) {
  return value.dump(-1, ' ', true);
}

// A whole number, blanks around it allowed ("08" is 8).
int whole_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars accepts a minus sign but no plus, so the plus is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit: "5x" yields 5 with `end` before the
  // x, and only the comparison with the text's end refuses it.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw ValueError("不是整数: '" + std::string(text) + "'");
  }
  return value;
}

std::string two_digits(int n) {
  return std::string{char('0' + n / 10), char('0' + n % 10)};
}

}  // namespace

DailyTrigger parse_time_of_day(std::string_view time) {
  auto colon = time.find(':');
  if (colon == std::string_view::npos || time.find(':', colon + 1) != std::string_view::npos) {
    throw ValueError("时间应由冒号分成小时和分钟两部分");
  }
  // A negative number such as "-1" gets through whole_number; DailyTrigger's range check refuses
  // it.
  return DailyTrigger(whole_number(time.substr(0, colon)), whole_number(time.substr(colon + 1)));
}

bool is_time_of_day(std::string_view time) {
  try {
    DailyTrigger t = parse_time_of_day(time);
    std::string minute = ":" + two_digits(t.minute);
    // Writes the parsed time back and compares: "8:5" parses as 8 and 5, but neither "8:05" nor
    // "08:05" equals it, so it is refused.
    return time == std::to_string(t.hour) + minute || time == two_digits(t.hour) + minute;
  } catch (const ValueError&) {
    return false;
  }
}

std::optional<UpdateDatabaseScheduleConfig> UpdateDatabaseScheduleConfig::load(
    Repository& repository) {
  auto text = repository.get_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE);
  if (!text || text->empty()) return std::nullopt;
  return from_json_text(*text);
}

UpdateDatabaseScheduleConfig UpdateDatabaseScheduleConfig::from_json_text(const std::string& text) {
  Json stored = Json::parse(text);
  if (!stored.is_object()) throw ValueError("定时任务配置不是 JSON 对象: " + text);
  UpdateDatabaseScheduleConfig config;
  auto enabled = stored.find("enabled");
  // A missing member switches the schedule off here, although a newly built config starts enabled.
  config.enabled = enabled != stored.end() && *enabled == true;
  auto times = stored.find("times");
  if (times != stored.end()) {
    if (!times->is_array()) throw ValueError("定时任务配置的 times 不是列表");
    for (const auto& t : *times) {
      // A number 830 becomes the text "830", which refusal() can then name.
      config.times.push_back(t.is_string() ? t.get<std::string>() : t.dump());
    }
  }
  return config;
}

std::optional<std::string> UpdateDatabaseScheduleConfig::refusal() const {
  for (const auto& time : times) {
    if (!is_time_of_day(time)) return "时间格式错误：" + time + "，应为 HH:MM 格式";
  }
  return std::nullopt;
}

void UpdateDatabaseScheduleConfig::store(Repository& repository) const {
  repository.set_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE, to_json_text());
}

Json UpdateDatabaseScheduleConfig::to_dict() const {
  Json out = Json::object();
  out["times"] = times;
  out["enabled"] = enabled;
  return out;
}

std::string UpdateDatabaseScheduleConfig::to_json_text() const {
  // Put together by hand because a compact dump sets no blanks after colons and commas; ascii_json
  // still quotes and escapes each time.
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
