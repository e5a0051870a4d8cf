// The stored update schedule: how its JSON text is read and written, and the one rule for a
// time of day.
#include "controller/schedule_config.h"

#include <gmock/gmock.h>

#include <regex>

#include "base/error.h"

namespace tavrix::test {
namespace {

using ::testing::ElementsAreArray;

TEST(ScheduleConfig, JsonTextEscapesWhatIsNotAscii) {
  UpdateDatabaseScheduleConfig config{{"08:30", "早上"}, false};
  EXPECT_EQ(config.to_json_text(), R"({"times": ["08:30", "\u65e9\u4e0a"], "enabled": false})");
  EXPECT_EQ(dump(config.to_dict()), R"({"times":["08:30","早上"],"enabled":false})");
}

TEST(ScheduleConfig, AStoredTextReadsBackAsTheSchedulerAppliesIt) {
  struct Case {
    const char* text;
    std::vector<std::string> times;
    bool enabled;
  } cases[] = {
      {R"({"times": ["08:30", "20:00"], "enabled": true})", {"08:30", "20:00"}, true},
      {R"({"times": ["\u65e9\u4e0a"], "enabled": false})", {"早上"}, false},
      {R"({"times": ["8:05"]})", {"8:05"}, false},  // no switch is off
      {R"({"enabled": true})", {}, true},
      // Only JSON true switches on; a time that is no text is taken as its JSON text.
      {R"({"times": [830, null], "enabled": 1})", {"830", "null"}, false},
  };
  for (const auto& c : cases) {
    auto config = UpdateDatabaseScheduleConfig::from_json_text(c.text);
    EXPECT_THAT(config.times, ElementsAreArray(c.times)) << c.text;
    EXPECT_EQ(config.enabled, c.enabled) << c.text;
  }
  UpdateDatabaseScheduleConfig written{{"08:30", "早上"}, true};
  auto read = UpdateDatabaseScheduleConfig::from_json_text(written.to_json_text());
  EXPECT_EQ(read.times, written.times);
  EXPECT_EQ(read.enabled, true);

  EXPECT_THROW(UpdateDatabaseScheduleConfig::from_json_text("08:30 daily"), Json::parse_error);
  std::pair<const char*, std::string> refused[] = {
      {R"(["08:30"])", R"(定时任务配置不是 JSON 对象: ["08:30"])"},
      {R"({"times": "08:30", "enabled": false})", "定时任务配置的 times 不是列表"},
  };
  for (const auto& [text, message] : refused) {
    try {
      UpdateDatabaseScheduleConfig::from_json_text(text);
      ADD_FAILURE() << text;
    } catch (const ValueError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(ScheduleConfig, ATimeIsEnteredAsHMmOrHhMm) {
  for (auto time : {"0:00", "00:00", "8:05", "08:05", "9:59", "19:00", "20:00", "23:59"}) {
    EXPECT_TRUE(is_time_of_day(time)) << time;
  }
  for (auto time : {"24:00", "8:5", "08:60", "0830", " 8:30", "8:30 ", "+8:30", "-0:30", "008:30",
                    "8:30:00", "", ":", "08:3O", "08：30"}) {
    EXPECT_FALSE(is_time_of_day(time)) << time;
  }
  // Exactly the texts of the pattern the page was promised, over every short text of these
  // characters.
  const std::regex pattern("^([0-1]?[0-9]|2[0-3]):[0-5][0-9]$");
  const std::string alphabet = "012369: +";
  std::vector<std::string> texts = {""};
  for (size_t length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const auto& t : texts) {
      if (t.size() + 1 != length) continue;
      for (char c : alphabet) longer.push_back(t + c);
    }
    for (const auto& t : longer) {
      ASSERT_EQ(is_time_of_day(t), std::regex_match(t, pattern)) << "'" << t << "'";
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }

  UpdateDatabaseScheduleConfig config{{"08:30", "9:60", "10:00", "7"}, true};
  EXPECT_EQ(config.refusal(), "时间格式错误：9:60，应为 HH:MM 格式");
  config.times = {"08:30", "0:00"};
  EXPECT_EQ(config.refusal(), std::nullopt);
}

TEST(ScheduleConfig, AStoredTimeIsReadAsTwoWholeNumbers) {
  struct Case {
    const char* time;
    int hour, minute;
  } read[] = {{"08:30", 8, 30}, {"8:5", 8, 5}, {" 8 : 05 ", 8, 5}, {"+8:05", 8, 5}};
  for (const auto& c : read) {
    DailyTrigger t = parse_time_of_day(c.time);
    EXPECT_EQ(t.hour, c.hour) << c.time;
    EXPECT_EQ(t.minute, c.minute) << c.time;
  }
  std::pair<const char*, std::string> refused[] = {
      {"7", "时间应由冒号分成小时和分钟两部分"},
      {"8:30:00", "时间应由冒号分成小时和分钟两部分"},
      {"a:30", "不是整数: 'a'"},
      {"8:", "不是整数: ''"},
      {"25:00", "小时应在 0 到 23 之间，实际为 25"},
      {"8:60", "分钟应在 0 到 59 之间，实际为 60"},
  };
  for (const auto& [time, message] : refused) {
    try {
      parse_time_of_day(time);
      ADD_FAILURE() << time;
    } catch (const ValueError& e) {
      EXPECT_EQ(e.what(), message) << time;
    }
  }
}

}  // namespace
}  // namespace tavrix::test
