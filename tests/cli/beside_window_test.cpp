// The command line beside a running program: the call goes over the program's socket and
// answers exactly what the command line answers on its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "api/api.h"
#include "channel/local_channel.h"
#include "controller/controller.h"
#include "instance/instance.h"
#include "repository/repository.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace tavrix {
namespace {

using test::TempDir;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

class BesideWindow : public ::testing::Test {
 protected:
  BesideWindow() {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    if (saved) saved_runtime_ = saved;
    // The socket path is worked out in this process as the command line works it out.
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  }
  ~BesideWindow() override {
    if (saved_runtime_)
      ::setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

  CliRun cli(const std::string& args) {
    std::string command = "env XDG_DATA_HOME='" + home.path().string() + "' XDG_RUNTIME_DIR='" +
                          runtime.path().string() + "' " TAVRIX_BINARY_DIR "/bin/tavrix-cli " +
                          args + " 2>'" + (home / "err.txt").string() + "'";
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    int st = ::pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out, test::read_file(home / "err.txt")};
  }

  TempDir home;
  TempDir runtime;
  std::filesystem::path data = home / "tavrix-desk";

 private:
  std::optional<std::string> saved_runtime_;
};

TEST_F(BesideWindow, TheCallThroughTheRunningProgramAnswersTheSameBytesAndStatus) {
  const char* calls[] = {
      "call get_watch_list",
      R"(call add_watch_item '"000300"' '"沪深300"')",
      "call get_watch_list",
      R"(call echo '"你好"')",
      R"(call get_app_state 5)",
      "call no_such_operation",
      "call echo",
  };
  // First with no program running: the command line opens the database itself.
  std::vector<CliRun> alone;
  for (const char* args : calls) {
    alone.push_back(cli(std::string("-v ") + args));
    EXPECT_NE(alone.back().err.find("直接打开数据库"), std::string::npos) << alone.back().err;
  }
  ASSERT_EQ(alone[0].status, 0);
  ASSERT_EQ(alone[5].status, 1);

  // The watch list as it was before the first run: the program starts on the same state.
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  test::TestEnvironment env;
  Repository repo(data / "data.db", env.clock());
  repo.connect();
  repo.create_tables();
  LocalChannel channel(env);
  Controller controller(repo, channel, env, data / "backups");
  Api api(repo, channel, controller, env);
  auto server = InstanceServer::claim(instance_socket_path(data), instance_handler(api, [] {}));
  ASSERT_TRUE(server);

  for (size_t i = 0; i < std::size(calls); ++i) {
    CliRun beside = cli(std::string("-v ") + calls[i]);
    EXPECT_EQ(beside.status, alone[i].status) << calls[i];
    EXPECT_EQ(beside.out, alone[i].out) << calls[i];
    EXPECT_NE(beside.err.find("经由正在运行的程序"), std::string::npos) << beside.err;
  }
  // Without -v nothing is said about the way.
  CliRun quiet = cli("call get_watch_list");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, alone[2].out);
}

}  // namespace
}  // namespace tavrix
