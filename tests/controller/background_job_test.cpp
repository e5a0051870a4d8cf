// A background job of the controller: one run at a time, requests that come meanwhile merged
// into one more run, failures logged, and a prompt stop.
#include "controller/background_job.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/error.h"
#include "support/temp_dir.h"

namespace tavrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const BackgroundJob::Texts TEXTS{"后台任务开始", "后台任务完成",
                                 "后台任务失败: ", "后台任务正在进行，结束后再来一次"};

class BackgroundJobTest : public ::testing::Test {
 protected:
  BackgroundJobTest() { setup_logging(dir / "app.log", false); }
  ~BackgroundJobTest() override { shutdown_logging(); }
  std::string log() { return read_file(dir / "app.log"); }

  TempDir dir;
  Cancellation owner{process_stop(), "停止"};
};

TEST_F(BackgroundJobTest, RequestsDuringARunBecomeOneMoreRunForcedWhenAnyWas) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs{0};
  std::vector<bool> forces;  // written by the job's thread only
  BackgroundJob job(owner, Logger("Controller"), TEXTS, [&](bool force) {
    forces.push_back(force);
    if (++runs == 1) released.wait();
    if (force) throw ValueError("份额数据为空");
  });

  job.request(false);
  while (runs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  job.request(false);
  job.request(true);
  job.request(false);
  release.set_value();
  job.wait_until_idle();

  EXPECT_THAT(forces, ElementsAre(false, true));
  EXPECT_THAT(log(), HasSubstr("Controller - INFO - 后台任务正在进行，结束后再来一次"));
  EXPECT_THAT(log(), HasSubstr("INFO - 后台任务完成"));
  EXPECT_THAT(log(), HasSubstr("ERROR - 后台任务失败: 份额数据为空"));

  // Idle again, a request starts a run of its own.
  job.request(false);
  job.wait_until_idle();
  EXPECT_THAT(forces, ElementsAre(false, true, false));
}

TEST_F(BackgroundJobTest, DestroyingTheJobStopsItsRunAndAStoppedOwnerStartsNone) {
  std::atomic<int> runs{0};
  auto sleep = [&](bool) {
    ++runs;
    current_cancellation().sleep_for(std::chrono::hours(1));
  };
  {
    BackgroundJob job(owner, Logger("Controller"), TEXTS, sleep);
    job.request(false);
    while (runs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }  // returns at once: the pause ends
  EXPECT_THAT(log(), HasSubstr("ERROR - 后台任务失败: 程序正在退出，更新已停止"));

  owner.cancel();
  BackgroundJob job(owner, Logger("Controller"), TEXTS, sleep);
  job.request(true);
  job.wait_until_idle();
  EXPECT_EQ(runs, 1);
  EXPECT_THAT(log(), Not(HasSubstr("后台任务正在进行")));
}

}  // namespace
}  // namespace tavrix::test
