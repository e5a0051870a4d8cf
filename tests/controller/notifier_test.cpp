// What the user is told on the desktop, and the progress of the background tracking-fund
// refresh with its countdown and estimate.
#include "controller/notifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "controller/tracking_fund_progress.h"
#include "controller/update_progress.h"
#include "support/manual_clock.h"

namespace tavrix::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Event event(std::string category, std::string description) {
  Event e;
  e.category = std::move(category);
  e.description = std::move(description);
  return e;
}

TEST(NotifierTest, TellsStoredEventsAndFailedScheduledUpdatesUnlessTurnedOff) {
  struct Case {
    const char* name;
    bool enabled;
    std::function<void(Notifier&)> happen;
    std::vector<Notification> told;
  };
  const std::vector<Case> cases = {
      {"an event stored",
       true,
       [](Notifier& n) { n.event_stored(event("机会事件", "30年国债收益率 2.25% 高于阈值")); },
       {{"策略事件：机会事件", "30年国债收益率 2.25% 高于阈值", "#/journal/events"}}},
      {"an event without category",
       true,
       [](Notifier& n) { n.event_stored(event("", "文本")); },
       {{"策略事件", "文本", "#/journal/events"}}},
      {"a scheduled update failed",
       true,
       [](Notifier& n) {
         n.scheduled_update_failed("数据库更新失败:\n获取指数列表数据失败: 超时");
       },
       {{"定时更新失败", "数据库更新失败:\n获取指数列表数据失败: 超时", "#/"}}},
      {"turned off: an event",
       false,
       [](Notifier& n) { n.event_stored(event("机会事件", "x")); },
       {}},
      {"turned off: a failure", false, [](Notifier& n) { n.scheduled_update_failed("失败"); }, {}},
  };
  for (const auto& c : cases) {
    std::vector<Notification> told;
    Notifier notifier([&] { return c.enabled; }, [&](const Notification& n) { told.push_back(n); });
    c.happen(notifier);
    EXPECT_EQ(told, c.told) << c.name;
  }
}

TEST(TrackingFundProgressTest, CountsDownToTheNextRequestAndEstimatesOnceTheSharesAreKnown) {
  ManualClock clock{utc_time(2025, 7, 15, 2, 0, 0)};
  std::vector<Json> told;
  TrackingFundProgress progress(clock, [&](const Json& m) { told.push_back(m); });
  auto epoch_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch())
        .count();
  };

  progress.stage("基金列表", 2);
  progress.request(1, "000300");
  clock.advance(1s);
  progress.pausing(30s);
  Json paused = told.back();
  EXPECT_EQ(paused["下一次请求时间"], epoch_ms() + 30'000);
  // The fund lists come first: how many share requests follow is not known yet.
  EXPECT_TRUE(paused["预计剩余秒数"].is_null());
  clock.advance(30s);
  progress.request(2, "399001");
  EXPECT_TRUE(told.back()["下一次请求时间"].is_null()) << "a request going out ends the countdown";
  progress.pausing(30s);  // the shares follow the fund lists
  EXPECT_EQ(told.back()["下一次请求时间"], epoch_ms() + 30'000);

  progress.stage("基金份额", 4);
  progress.request(1, "510300");
  EXPECT_TRUE(told.back()["预计剩余秒数"].is_null()) << "no request of the stage done yet";
  clock.advance(20s);
  progress.request(2, "159919");
  // 20 s a request, three requests left counting this one.
  EXPECT_EQ(told.back()["预计剩余秒数"], 60);
  EXPECT_EQ(told.back()["项目"], 2);
  EXPECT_EQ(told.back()["项目数"], 4);
  EXPECT_EQ(told.back()["基金"], "159919");
  clock.advance(5s);
  EXPECT_EQ(progress.message()["预计剩余秒数"], 55);
  EXPECT_EQ(progress.message()["已用秒数"], 56);

  EXPECT_EQ(progress_line(progress.message()),
            "跟踪基金 基金份额 2/4 159919 · 已用 00:56 · 预计还需 00:55");

  progress.request(4, "512100");
  progress.pausing(30s);  // after the last request: nothing to count down to
  EXPECT_TRUE(told.back()["下一次请求时间"].is_null());

  progress.finished(false, "程序正在退出，更新已停止");
  EXPECT_EQ(told.back()["状态"], "失败");
  EXPECT_EQ(told.back()["结果"], "程序正在退出，更新已停止");
  EXPECT_TRUE(told.back()["预计剩余秒数"].is_null());
  EXPECT_EQ(told.front()["类型"], "跟踪基金");
  EXPECT_EQ(told.front()["状态"], "进行中");
}

}  // namespace
}  // namespace tavrix::test
