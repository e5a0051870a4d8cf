// tavrix-cli as scripts use it: the envelope alone on standard output, the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tavrix {
namespace {

using test::TempDir;

struct CliRun {
  int status;
  std::string out;
};

//! Runs the command line with its own data directory; `args` is shell text of our own.
CliRun cli(const TempDir& home, const std::string& args) {
  std::string command = "XDG_DATA_HOME='" + home.path().string() +
                        "' " TAVRIX_BINARY_DIR "/bin/tavrix-cli " + args + " 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(Cli, PrintsTheEnvelopeAndTellsFailedCallsByStatus) {
  TempDir home;
  struct Case {
    const char* args;
    int status;
    const char* out;
  } cases[] = {
      {R"(call echo '"你好"')", 0, "{\"text\":\"你好\",\"data\":null,\"status\":\"ok\"}\n"},
      {R"(call get_app_state '"never"')", 0, "{\"text\":\"\",\"data\":null,\"status\":\"ok\"}\n"},
      {R"(call get_app_state 5)", 0,
       "{\"text\":\"获取App状态失败：参数 key 必须为文本\",\"data\":null,\"status\":\"error\"}\n"},
      {R"(call no_such_operation)", 1, ""},
      {R"(call _error_response '"x"')", 1, ""},
      {R"(call echo)", 1, ""},
      {R"(call echo 'not json')", 2, ""},
      {R"(frobnicate)", 2, ""},
  };
  for (const auto& c : cases) {
    CliRun r = cli(home, c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  EXPECT_TRUE(std::filesystem::exists(home / "tavrix-desk" / "data.db"));
}

// The start-up is the window's, but an operation that neither runs updates nor touches the
// schedule leaves the scheduler (and the stored schedule) alone.
TEST(Cli, StartsTheSchedulerOnlyForOperationsThatNeedIt) {
  struct Case {
    const char* args;
    bool scheduler;
  } cases[] = {
      {R"(call echo '"x"')", false},
      {R"(call get_app_state '"k"')", false},
      {R"(call get_schedule_config)", true},
      {R"(call update_schedule_config false '[]')", true},
  };
  for (const auto& c : cases) {
    TempDir home;
    EXPECT_EQ(cli(home, c.args).status, 0) << c.args;
    std::string log = test::read_file(home / "tavrix-desk" / "app.log");
    EXPECT_EQ(log.find("Controller - INFO - 调度器初始化成功") != std::string::npos, c.scheduler)
        << c.args << "\n"
        << log;
    auto started = log.find("main - INFO - 启动App...");
    auto connected = log.find("main - INFO - 连接数据库成功");
    auto created = log.find("main - INFO - 数据库初始化完成");
    EXPECT_TRUE(started < connected && connected < created && created != std::string::npos) << log;
  }
}

// The 标题 column holds 255 characters, which the database itself does not enforce.
TEST(Cli, RefusesANoteTitleLongerThanItsColumnAndStoresNothing) {
  TempDir home;
  CliRun r = cli(home, "call create_note '\"" + std::string(256, 't') + "\"' '\"正文\"'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      "{\"text\":\"创建笔记失败：参数 title 不能超过 255 个字符，当前为 256 个字符\",\"data\":null,"
      "\"status\":\"error\"}\n");
  EXPECT_EQ(cli(home, "call get_note_list").out,
            "{\"text\":\"获取笔记列表成功\",\"data\":[],\"status\":\"ok\"}\n");
}

TEST(Cli, DatabaseThatCannotBeOpenedFailsTheCommand) {
  TempDir home;
  std::filesystem::create_directories(home / "tavrix-desk" / "data.db");
  CliRun r = cli(home, R"(call echo '"x"')");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tavrix
