#include "process/helper_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/cancellation.h"
#include "base/error.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using ::testing::HasSubstr;

class HelperProcessTest : public ::testing::Test {
 protected:
  //! An executable shell script `name` in the test's directory.
  std::filesystem::path script(const std::string& name, const std::string& body) {
    auto path = dir_ / name;
    test::write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
  }
  std::string failure(const std::filesystem::path& program, std::string_view input,
                      HelperLimits limits = {}) {
    try {
      run_helper(program, input, limits);
    } catch (const ValueError& e) {
      return e.what();
    }
    return "(no ValueError)";
  }

  test::TempDir dir_;
};

TEST_F(HelperProcessTest, InputInOutputAndStatusBack) {
  // More than a socket buffer each way, so neither side may wait for the other to finish.
  std::string input(3u << 20, 'x');
  for (size_t i = 0; i < input.size(); i += 4099) input[i] = static_cast<char>(i % 251);
  auto echoed = run_helper(script("cat", "exec /bin/cat"), input);
  EXPECT_EQ(echoed.status, 0);
  EXPECT_TRUE(echoed.output == input);

  auto refused = run_helper(script("refuse", "printf '无法读取'; exit 2"), "");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, "无法读取");

  // A helper that never reads its input: no SIGPIPE here, its exit is the answer.
  auto deaf = run_helper(script("deaf", "exit 0"), input);
  EXPECT_EQ(deaf.status, 0);
  EXPECT_EQ(deaf.output, "");
}

TEST_F(HelperProcessTest, ACrashAHangAFloodOrNoProgramIsAnErrorNamingTheHelper) {
  struct Case {
    std::string name, body;
    HelperLimits limits;
    std::string failure;
  } cases[] = {
      {"crash", "kill -SEGV $$", {}, "辅助程序 crash 异常终止（信号 11）"},
      {"hang",
       "exec /bin/sleep 30",
       {.time_out = std::chrono::milliseconds(300)},
       "辅助程序 hang 超时（300 毫秒）"},
      {"output-then-hang",
       "printf x; exec /bin/sleep 30 <&- >&-",
       {.time_out = std::chrono::milliseconds(300)},
       "辅助程序 output-then-hang 超时（300 毫秒）"},
      {"flood",
       "exec /bin/cat /dev/zero",
       {.max_output_bytes = 1u << 20},
       "辅助程序 flood 的输出超过上限 1 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(script(c.name, c.body), "input", c.limits), c.failure);
  }
  EXPECT_THAT(failure(dir_ / "absent", ""), HasSubstr("辅助程序 absent 无法启动: "));
}

TEST_F(HelperProcessTest, TheHelperGetsNoDescriptorOrVariableOfThisProcess) {
  // Without close-on-exec, like a database's; numbered apart from what the helper opens.
  int opened = ::open("/dev/null", O_RDONLY);
  int open_here = ::dup2(opened, 47);
  ::close(opened);
  ASSERT_EQ(open_here, 47);
  ::setenv("TAVRIX_HELPER_PROBE", "secret", 1);
  auto seen =
      run_helper(script("look", "ls /proc/self/fd; echo \"probe=$TAVRIX_HELPER_PROBE\""), "")
          .output;
  ::unsetenv("TAVRIX_HELPER_PROBE");
  ::close(open_here);
  // 0, 1, 2 and the one ls opens to list them.
  EXPECT_EQ(seen, "0\n1\n2\n3\nprobe=\n");
}

TEST_F(HelperProcessTest, AStopKillsTheHelper) {
  Cancellation run(process_stop(), "已取消");
  CancellationScope scope(run);
  run.cancel();
  try {
    run_helper(script("slow", "exec /bin/sleep 30"), "");
    FAIL() << "expected a stop";
  } catch (const StoppedError& e) {
    EXPECT_STREQ(e.what(), "已取消");
  }
}

}  // namespace
}  // namespace tavrix
