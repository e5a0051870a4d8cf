// The daily scheduler on a clock the test moves, and the stored update schedule through the
// bridge.
#include "controller/scheduler.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <thread>

#include "api/api.h"
#include "base/error.h"
#include "controller_fixture.h"

namespace tavrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

//! Polls `done` for up to five seconds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() { setup_logging(dir / "app.log", false); }
  ~SchedulerTest() override {
    scheduler.shutdown();
    shutdown_logging();
  }
  std::string log() { return read_file(dir / "app.log"); }

  TempDir dir;
  ManualClock clock{local_time(2025, 7, 15, 8, 29, 0)};
  Scheduler scheduler{clock};
};

TEST_F(SchedulerTest, AJobRunsEveryDayAtItsMinute) {
  std::atomic<int> runs{0};
  scheduler.add_job({"daily", "每日任务", DailyTrigger(8, 30), [&] { ++runs; }});
  scheduler.start();
  ASSERT_EQ(scheduler.get_jobs().size(), 1u);
  EXPECT_EQ(scheduler.get_jobs()[0].next_run_time, local_time(2025, 7, 15, 8, 30, 0));

  clock.set(local_time(2025, 7, 15, 8, 29, 59) + 999ms);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(runs, 0);
  clock.set(local_time(2025, 7, 15, 8, 30, 0));
  EXPECT_TRUE(eventually([&] { return runs == 1; }));
  EXPECT_EQ(scheduler.get_jobs()[0].next_run_time, local_time(2025, 7, 16, 8, 30, 0));
  clock.set(local_time(2025, 7, 15, 20, 0, 0));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(runs, 1);
  clock.set(local_time(2025, 7, 16, 8, 30, 1));
  EXPECT_TRUE(eventually([&] { return runs == 2; }));
}

TEST_F(SchedulerTest, AJobNeverRunsTwiceAtOnce) {
  std::atomic<int> started{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  scheduler.add_job({"slow", "慢任务", DailyTrigger(8, 30), [&] {
                       ++started;
                       released.wait();
                     }});
  scheduler.start();
  clock.set(local_time(2025, 7, 15, 8, 30, 0));
  ASSERT_TRUE(eventually([&] { return started == 1; }));
  clock.set(local_time(2025, 7, 16, 8, 30, 0));
  EXPECT_TRUE(eventually([&] {
    return log().find("WARNING - 定时任务 慢任务 上一次运行尚未结束，本次跳过") !=
           std::string::npos;
  }));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(scheduler.get_jobs()[0].running, 1);
  release.set_value();
  ASSERT_TRUE(eventually([&] { return scheduler.get_jobs()[0].running == 0; }));
  clock.set(local_time(2025, 7, 17, 8, 30, 0));
  EXPECT_TRUE(eventually([&] { return started == 2; }));
}

TEST_F(SchedulerTest, ARunMissedByMoreThanAnHourIsSkipped) {
  std::atomic<int> runs{0};
  scheduler.add_job({"a", "任务A", DailyTrigger(8, 30), [&] { ++runs; }});
  scheduler.add_job({"b", "任务B", DailyTrigger(8, 45), [&] { runs += 10; }});
  scheduler.start();
  clock.set(local_time(2025, 7, 15, 9, 40, 0));  // woke late: A 70 min, B 55 min
  EXPECT_TRUE(eventually([&] { return runs == 10; }));
  EXPECT_TRUE(eventually([&] {
    return log().find("WARNING - 定时任务 任务A 错过了运行时间 2025-07-15 08:30:00，本次跳过") !=
           std::string::npos;
  }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 10);
}

TEST_F(SchedulerTest, JobsAreReplacedAndRemovedByIdWhileItRuns) {
  std::atomic<int> runs{0};
  scheduler.start();
  scheduler.add_job({"x", "旧", DailyTrigger(8, 30), [&] { runs += 100; }});
  scheduler.add_job({"x", "新", DailyTrigger(8, 31), [&] { ++runs; }});
  EXPECT_THROW(scheduler.add_job({"x", "重复", DailyTrigger(9, 0), [] {}}, false), ValueError);
  scheduler.add_job({"y", "另一个", DailyTrigger(8, 32), [&] { runs += 1000; }});
  std::vector<std::string> names;
  for (const auto& j : scheduler.get_jobs()) names.push_back(j.id + ":" + j.name);
  EXPECT_THAT(names, ElementsAre("x:新", "y:另一个"));
  EXPECT_TRUE(scheduler.remove_job("y"));
  EXPECT_FALSE(scheduler.remove_job("y"));
  scheduler.add_job({"z_1", "z1", DailyTrigger(8, 33), [&] { runs += 1000; }});
  scheduler.add_job({"z_2", "z2", DailyTrigger(8, 34), [&] { runs += 1000; }});
  EXPECT_EQ(scheduler.remove_jobs("z_"), 2u);
  clock.set(local_time(2025, 7, 15, 8, 35, 0));
  EXPECT_TRUE(eventually([&] { return runs == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(DailyTrigger(24, 0), ValueError);
  EXPECT_THROW(DailyTrigger(8, 60), ValueError);
}

TEST_F(SchedulerTest, ShutdownWaitsForTheRunningAction) {
  std::atomic<bool> started{false}, finished{false};
  scheduler.add_job({"a", "任务A", DailyTrigger(8, 30), [&] {
                       started = true;
                       std::this_thread::sleep_for(50ms);
                       finished = true;
                     }});
  scheduler.start();
  clock.set(local_time(2025, 7, 15, 8, 30, 0));
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  scheduler.shutdown();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(scheduler.running());
}

//--- the stored schedule through the bridge ---------------------------------------------------

class ScheduleBridgeTest : public ControllerTest {
 protected:
  ~ScheduleBridgeTest() override { api.reset(); }
  Api& bridge() {
    if (!api) api = std::make_unique<Api>(repo, channel, ctl(), env);
    return *api;
  }
  //! A new start: a new bridge object with a new controller.
  void restart() {
    api.reset();
    controller.reset();
    bridge();
  }
  Json call(const std::string& name, Json args = Json::array()) {
    return Json::parse(bridge().call(name, args));
  }
  Json update(bool enabled, std::vector<std::string> times) {
    Json args = Json::array();
    args.push_back(enabled);
    args.push_back(times);
    return call("update_schedule_config", args);
  }
  std::vector<std::string> jobs() {
    std::vector<std::string> out;
    for (const auto& j : bridge().controller().scheduler()->get_jobs()) {
      out.push_back(j.id + " " + j.name + " " + std::to_string(j.trigger.hour) + ":" +
                    std::to_string(j.trigger.minute));
    }
    return out;
  }
  std::optional<std::string> stored() {
    return repo.get_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE);
  }

  std::unique_ptr<Api> api;
};

TEST_F(ScheduleBridgeTest, StoresTheScheduleAndReplacesTheJobs) {
  EXPECT_EQ(call("get_schedule_config")["data"], Json::parse(R"({"times": [], "enabled": false})"));
  EXPECT_THAT(jobs(), IsEmpty());

  Json reply = update(true, {"08:30", "20:00"});
  EXPECT_EQ(reply["text"], "定时任务配置更新成功");
  EXPECT_EQ(reply["status"], "ok");
  EXPECT_EQ(stored(), R"({"times": ["08:30", "20:00"], "enabled": true})");
  EXPECT_THAT(jobs(), ElementsAre("update_database_0 数据库更新任务 08:30 8:30",
                                  "update_database_1 数据库更新任务 20:00 20:0"));
  EXPECT_THAT(log(), HasSubstr("INFO - 调度器已更新，设置了 2 个定时任务"));
  EXPECT_EQ(bridge().call("get_schedule_config", Json::array()),
            R"({"text":"","data":{"times":["08:30","20:00"],"enabled":true},"status":"ok"})");
  restart();
  EXPECT_EQ(jobs().size(), 2u);

  update(true, {});
  EXPECT_EQ(stored(), R"({"times": [], "enabled": true})");
  EXPECT_THAT(jobs(), IsEmpty());
  EXPECT_THAT(log(), HasSubstr("INFO - 调度器已更新，设置了 0 个定时任务"));

  update(false, {"8:05"});
  EXPECT_EQ(stored(), R"({"times": ["8:05"], "enabled": false})");
  EXPECT_THAT(jobs(), IsEmpty());
  EXPECT_THAT(log(), HasSubstr("INFO - 已清除所有定时任务"));
  EXPECT_EQ(call("get_schedule_config")["data"],
            Json::parse(R"({"times": ["8:05"], "enabled": false})"));
  restart();
  EXPECT_THAT(jobs(), IsEmpty());
}

TEST_F(ScheduleBridgeTest, TimesOutsideHhMmAreRefusedAndNothingIsStored) {
  update(true, {"08:30"});
  std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"24:00"}, "24:00"},
      {{"8:5"}, "8:5"},
      {{"08:60"}, "08:60"},
      {{"0830"}, "0830"},
      {{"08:30", "9:60", "10:00"}, "9:60"},
      {{" 8:30"}, " 8:30"}};
  for (const auto& [times, bad] : refused) {
    Json reply = update(true, times);
    EXPECT_EQ(reply["text"], "时间格式错误：" + bad + "，应为 HH:MM 格式");
    EXPECT_EQ(reply["status"], "error");
    EXPECT_EQ(stored(), R"({"times": ["08:30"], "enabled": true})");
  }
  EXPECT_THAT(jobs(), ElementsAre("update_database_0 数据库更新任务 08:30 8:30"));
  EXPECT_THAT(log(), Not(HasSubstr("ERROR")));

  EXPECT_EQ(update(true, {"8:05", "0:00", "23:59"})["status"], "ok");
  EXPECT_EQ(stored(), R"({"times": ["8:05", "0:00", "23:59"], "enabled": true})");
}

TEST_F(ScheduleBridgeTest, AStoredScheduleThatCannotBeReadCostsOnlyWhatItMust) {
  repo.set_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE, "08:30 daily");
  EXPECT_THAT(jobs(), IsEmpty());
  EXPECT_THAT(log(), HasSubstr("ERROR - 加载调度器配置失败: "));
  Json reply = call("get_schedule_config");
  EXPECT_THAT(reply["text"].get<std::string>(), HasSubstr("获取定时任务配置失败："));
  EXPECT_EQ(reply["status"], "error");
  EXPECT_EQ(update(true, {"09:00"})["status"], "ok");
  EXPECT_EQ(call("get_schedule_config")["status"], "ok");

  // A time stored by other means that is no trigger costs only its own job; ids keep counting.
  repo.set_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE,
                     R"({"times": ["25:00", "8:5", "7"], "enabled": true})");
  restart();
  EXPECT_THAT(jobs(), ElementsAre("update_database_1 数据库更新任务 8:5 8:5"));
  EXPECT_THAT(log(), HasSubstr("ERROR - 添加定时任务失败 25:00: "));
  EXPECT_THAT(log(), HasSubstr("ERROR - 添加定时任务失败 7: "));
}

TEST_F(ControllerTest, AScheduledRunOnANewDatabaseRebuildsIt) {
  channel.index_list = [] { return Frame(); };  // the rebuild fails: its text is logged
  clock.set(local_time(2025, 7, 15, 8, 29, 0));
  ctl().update_scheduler(true, {"08:30"});
  clock.set(local_time(2025, 7, 15, 8, 30, 0));
  EXPECT_TRUE(
      eventually([&] { return log().find("定时数据库更新任务执行失败") != std::string::npos; }));
  EXPECT_THAT(log(), HasSubstr("INFO - 开始执行定时数据库更新任务"));
  EXPECT_THAT(log(), HasSubstr("INFO - 首次运行，执行数据库重建"));
  // The combined failure text stays on the record's line, its line breaks written as \n.
  EXPECT_THAT(log(), HasSubstr("ERROR - 定时数据库更新任务执行失败: 数据库重建包含以下错误:\\n"
                               "重建指数列表数据失败: 获取指数列表数据为空"));
  ctl().shutdown_scheduler();
  EXPECT_THAT(log(), HasSubstr("INFO - 调度器已关闭"));
  EXPECT_EQ(ctl().scheduler(), nullptr);
}

}  // namespace
}  // namespace tavrix::test
