// The real program under Xvfb (a server per test): start-up log, the bridge as a page sees it, the
// quit confirmation, the error window and interrupts. Screenshots land in test-output/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "model/model.h"
#include "process/launch.h"
#include "repository/repository.h"
#include "support/child_process.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

struct Record {
  std::string name, level, message;
};

//! The records of a log file, traces left out.
std::vector<Record> read_log(const fs::path& file) {
  std::vector<Record> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // "time - name - LEVEL - message"
    auto a = line.find(" - ");
    if (a == std::string::npos || line.size() < 4 ||
        !std::isdigit(static_cast<unsigned char>(line[0])))
      continue;
    auto b = line.find(" - ", a + 3);
    auto c = b == std::string::npos ? b : line.find(" - ", b + 3);
    if (c == std::string::npos) continue;
    out.push_back(
        {line.substr(a + 3, b - a - 3), line.substr(b + 3, c - b - 3), line.substr(c + 3)});
  }
  return out;
}

std::vector<std::string> messages(const std::vector<Record>& log) {
  std::vector<std::string> out;
  for (const auto& r : log) out.push_back(r.message);
  return out;
}

//! True when `wanted` appear in `all` in this order (others may come between).
bool in_order(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
  size_t i = 0;
  for (const auto& m : all) {
    if (i < wanted.size() && m == wanted[i]) ++i;
  }
  return i == wanted.size();
}

bool contains(const std::vector<std::string>& all, const std::string& m) {
  return std::find(all.begin(), all.end(), m) != all.end();
}

int x_tool(const std::string& action, const std::string& arg) {
  return run_program({X_WINDOW_TOOL, action, arg});
}

//! How many top-level windows (not dialogs) have this title.
int window_count(const std::string& title) {
  std::string command = std::string(X_WINDOW_TOOL) + " count '" + title + "'";
  FILE* p = ::popen(command.c_str(), "r");
  int n = -1;
  if (p && std::fscanf(p, "%d", &n) != 1) n = -1;
  if (p) ::pclose(p);
  return n;
}

void screenshot(const std::string& name) {
  fs::create_directories(E2E_OUTPUT_DIR);
  run_program({"import", "-window", "root", std::string(E2E_OUTPUT_DIR) + "/" + name});
}

//! An X server of the test's own. Xvfb picks a free display itself (-displayfd), so a suite
//! never shares its server with another run, and each test starts on a fresh one. Without
//! -noreset the server resets whenever its last client leaves: a window probe that disconnects
//! just as the program connects would leave the program without a display.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, fds[1], 3);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                                     "1280x800x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int error = ::posix_spawnp(&pid_, "Xvfb", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(fds[1]);
    std::string number;
    char c;
    while (error == 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (error != 0 || number.empty()) throw std::runtime_error("Xvfb did not start");
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  ~XServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::unsetenv("DISPLAY");
  }

 private:
  pid_t pid_ = 0;
};

class Desktop : public ::testing::Test {
 private:
  XServer x_;
};

//! A fresh user: data, runtime and cache directories of its own.
class User {
 public:
  User() {
    for (auto d : {"data", "run", "cache", "home"}) fs::create_directories(dir_ / d);
    ::chmod((dir_ / "run").c_str(), 0700);
  }
  fs::path data_dir() const { return dir_ / "data" / "tavrix-desk"; }
  fs::path log_file() const { return data_dir() / "app.log"; }
  std::vector<std::string> env() const {
    std::vector<std::string> out = test::environment_without({"XDG_", "HOME=", "QT_QPA"});
    out.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
    out.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
    out.push_back("XDG_CACHE_HOME=" + (dir_ / "cache").string());
    out.push_back("HOME=" + (dir_ / "home").string());
    return out;
  }
  const fs::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
};

//! The program running as a child process of its user.
class Program : public test::ChildProcess {
 public:
  Program(const fs::path& exe, const User& user)
      : ChildProcess({exe.string()}, user.env(), user.dir() / "output.txt") {}
};

//! The page's report: the answers it got from the bridge (see page/test.js).
std::optional<Json> page_report(const User& user) {
  for (const auto& m : messages(read_log(user.log_file()))) {
    const std::string tag = "Echo: E2E-RESULT ";
    if (m.rfind(tag, 0) == 0) return Json::parse(m.substr(tag.size()));
  }
  return std::nullopt;
}

Json envelope(const char* text, Json data, const char* status) {
  return Json{{"text", text}, {"data", std::move(data)}, {"status", status}};
}

void expect_bridge_answers(const Json& r) {
  EXPECT_EQ(r["earlyApiType"], "object");
  EXPECT_EQ(r["early"]["value"], envelope("早", nullptr, "ok")) << "a call before the channel";
  EXPECT_EQ(r["version"]["value"], envelope("", "0.1.0", "ok"));
  EXPECT_EQ(r["echo"]["value"], envelope("你好", nullptr, "ok"));
  EXPECT_EQ(r["stateUnset"]["value"], envelope("", nullptr, "ok"));
  EXPECT_EQ(r["stateWrongType"]["value"],
            envelope("获取App状态失败：参数 key 必须为文本", nullptr, "error"));
  EXPECT_EQ(r["stateMissing"]["value"],
            envelope("获取App状态失败：缺少参数 key", nullptr, "error"));
  EXPECT_EQ(r["destroyNone"]["value"], envelope("窗口已关闭", nullptr, "ok"));
  EXPECT_EQ(r["openUrlBad"]["value"]["status"], "error");
  EXPECT_EQ(r["openWindowForeign"]["value"]["status"], "error");
  EXPECT_EQ(r["unknown"]["error"], "没有这个操作：no_such_operation");
  EXPECT_EQ(r["internal"]["error"], "内部操作不可调用：_error_response");
  EXPECT_TRUE(r["tooMany"].contains("error"));
  EXPECT_EQ(r["parallel"], Json({"并行1", "并行2", "并行3"}));
  EXPECT_EQ(r["order"], Json({"text", "data", "status"}));
  EXPECT_EQ(
      r["large"],
      Json({{"identical", true}, {"foreign", "refused"}, {"own", "read"}, {"again", "refused"}}));
}

const std::vector<std::string> kStart = {"启动App...", "连接数据库成功", "数据库初始化完成"};

TEST_F(Desktop, DevelopmentStartServesTheBridgeAndStopsOnSigint) {
  httplib::Server server;
  server.set_mount_point("/", E2E_PAGE_DIR);
  std::thread serving([&] { server.listen("127.0.0.1", 5173); });
  ASSERT_TRUE(eventually([&] { return server.is_running(); }, 5s))
      << "127.0.0.1:5173 is taken: stop the front end's development server";

  User user;
  Program app(TAVRIX_EXE, user);
  ASSERT_TRUE(eventually([&] { return page_report(user).has_value(); }))
      << test::read_file(user.dir() / "output.txt");
  expect_bridge_answers(*page_report(user));
  Json report = *page_report(user);
  EXPECT_EQ(report["protocol"], "http:");
  EXPECT_EQ(report["openFirst"], envelope("已在新窗口中打开", nullptr, "ok"));
  EXPECT_EQ(report["openSecond"], envelope("已在新窗口中打开", nullptr, "ok"));
  EXPECT_EQ(report["destroy"], envelope("窗口已关闭", nullptr, "ok"));
  EXPECT_TRUE(eventually([] { return window_count("Tavrix") == 2; }, 20s))
      << "main window and the first secondary window: " << window_count("Tavrix");
  std::this_thread::sleep_for(500ms);  // the page's last paint
  screenshot("main_window_development.png");

  app.signal(SIGINT);
  EXPECT_EQ(app.wait(), 0);
  server.stop();
  serving.join();

  auto log = messages(read_log(user.log_file()));
  auto wanted = kStart;
  wanted.insert(wanted.end(), {"进入开发模式，启动调试窗口...", "收到中断信号，正在关闭应用...",
                               "清理资源后退出App..."});
  EXPECT_TRUE(in_order(log, wanted)) << test::read_file(user.log_file());
  EXPECT_EQ(log.back(), "清理资源后退出App...");
  EXPECT_FALSE(contains(log, "进入生产模式..."));
}

//! A packaged build in a folder of its own, with the test page as its front end. `scenario`
//! adds members to the page's window.scenario.
fs::path install_package(const fs::path& prefix, const std::string& scenario = "") {
  fs::path bin = fs::path(TAVRIX_EXE).parent_path();
  fs::create_directories(prefix / "icon");
  fs::copy_file(TAVRIX_EXE, prefix / "tavrix");
  fs::copy_file(bin / "version.txt", prefix / "version.txt");
  fs::copy_file(bin / "icon" / "logo.png", prefix / "icon" / "logo.png");
  fs::copy(E2E_PAGE_DIR, prefix / "dist", fs::copy_options::recursive);
  fs::copy_file(bin / "icon" / "logo.png", prefix / "dist" / "own.png");
  std::ofstream(prefix / "dist" / "scenario.js")
      << "window.scenario = {foreignPath: '/../../../../../../../../../etc/hosts', " << scenario
      << "};\n";
  std::ofstream(prefix / ".packaged-build") << "packaged\n";
  return prefix / "tavrix";
}

//! A loopback server that answers everything and counts the requests that reach it.
class CountingServer {
 public:
  CountingServer() {
    server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content("{}", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~CountingServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

 private:
  httplib::Server server_;
  std::atomic<int> requests_{0};
  int port_ = 0;
  std::thread thread_;
};

TEST_F(Desktop, ProductionAsksBeforeQuitting) {
  User user;
  TempDir package;
  Program app(install_package(package / "tavrix"), user);
  ASSERT_TRUE(eventually([&] { return page_report(user).has_value(); }))
      << test::read_file(user.dir() / "output.txt");
  expect_bridge_answers(*page_report(user));
  EXPECT_EQ((*page_report(user))["protocol"], "file:");

  // Close, then "取消": the window stays and the program runs on.
  ASSERT_EQ(x_tool("close", "Tavrix"), 0);
  ASSERT_TRUE(eventually([] { return x_tool("find-dialog", "") == 0; }, 20s)) << "no question";
  // Pressed until the question goes away (a key that comes before the box is ready is lost).
  ASSERT_TRUE(eventually([] { return x_tool("key", "Escape") != 0; }, 20s));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(app.exited());
  EXPECT_EQ(x_tool("find", "Tavrix"), 0) << "main window still shown";
  screenshot("main_window_production.png");

  // Close, then "确定".
  ASSERT_EQ(x_tool("close", "Tavrix"), 0);
  ASSERT_TRUE(eventually([] { return x_tool("find-dialog", "") == 0; }, 20s)) << "no question";
  std::this_thread::sleep_for(500ms);
  screenshot("quit_confirmation.png");
  ASSERT_TRUE(eventually([&] { return x_tool("key", "Return") != 0 || app.exited(); }, 20s));
  EXPECT_EQ(app.wait(), 0);

  auto log = messages(read_log(user.log_file()));
  auto wanted = kStart;
  wanted.push_back("进入生产模式...");
  EXPECT_TRUE(in_order(log, wanted)) << test::read_file(user.log_file());
  EXPECT_FALSE(contains(log, "进入开发模式，启动调试窗口..."));
  EXPECT_FALSE(contains(log, "收到中断信号，正在关闭应用..."));
  EXPECT_EQ(log.back(), "清理资源后退出App...");
}

TEST_F(Desktop, PackagedPageReachesOnlyItsOwnFilesAndItsDownloadsReplaceNothing) {
  CountingServer remote;
  User user;
  TempDir package;
  fs::path downloads = user.dir() / "home" / "Downloads";
  fs::create_directories(downloads);
  test::write_file(downloads / "报告.txt", "用户的");
  Program app(install_package(package / "tavrix", "remote: '" + remote.url() + "'"), user);
  // The page starts its downloads before it reports, and a save dialog open for one of them may
  // hold the report back: the user takes what each dialog offers (Return) meanwhile.
  ASSERT_TRUE(eventually([&] {
    if (page_report(user)) return true;
    x_tool("key", "Return");
    return false;
  })) << test::read_file(user.dir() / "output.txt");
  EXPECT_EQ((*page_report(user))["lockdown"], Json({{"ownImage", "loaded"},
                                                    {"siblingImage", "refused"},
                                                    {"siblingText", "refused"},
                                                    {"systemText", "refused"},
                                                    {"remoteImage", "refused"},
                                                    {"remoteRead", "refused"},
                                                    {"remoteFetch", "refused"},
                                                    {"scriptWindow", "refused"},
                                                    {"downloads", "started"}}));
  EXPECT_EQ(remote.requests(), 0) << "the page reached a remote server";
  EXPECT_EQ(window_count("Tavrix"), 1) << "a window opened by script";

  // "../.报告<right-to-left override>.txt" twice, then a name the user's file already has.
  std::map<std::string, std::string> saved = {{"报告.txt", "用户的"},
                                              {"报告 (1).txt", "三"},
                                              {"_.报告_.txt", "一"},
                                              {"_.报告_ (1).txt", "一"}};
  auto in_folder = [&] {
    std::map<std::string, std::string> out;
    for (const auto& f : fs::directory_iterator(downloads))
      out[f.path().filename().string()] = test::read_file(f.path());
    return out;
  };
  // Each download asks where to save it, one after the other: the user takes what the save
  // dialog offers (Return), a name in the download folder that replaces nothing.
  EXPECT_TRUE(eventually(
      [&] {
        x_tool("key", "Return");
        return in_folder() == saved;
      },
      30s))
      << "the download folder: " << Json(in_folder()).dump();
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
}

// An update that waits for a source when the program is closed: the update stops, the program
// ends promptly and cleanly, and the database opens as it was.
TEST_F(Desktop, ClosingDuringAnUpdateStopsItAndEnds) {
  test::FixtureServer sources;
  std::atomic<bool> hanging{false}, released{false};
  // The first request of a first update (the index list) gets no answer while the test runs.
  sources.intercept([&](const httplib::Request&, httplib::Response& res) {
    hanging = true;
    for (int i = 0; i < 1200 && !released; ++i) std::this_thread::sleep_for(50ms);
    res.status = 503;
    return true;
  });
  test::ScopedSourceBase base(sources.base_url());
  struct Case {
    const char* how;
    std::function<void(Program&)> close;
    std::vector<std::string> logged;  // the log from the update's start to the end
  } cases[] = {
      {"SIGTERM",
       [](Program& app) { app.signal(SIGTERM); },
       {"开始数据库重建", "收到中断信号，正在关闭应用...",
        "重建指数列表数据失败: 程序正在退出，更新已停止", "清理资源后退出App..."}},
      {"the window closed",
       [](Program& app) {
         ASSERT_EQ(x_tool("close", "Tavrix"), 0);
         ASSERT_TRUE(eventually([] { return x_tool("find-dialog", "") == 0; }, 20s));
         ASSERT_TRUE(eventually([&] { return x_tool("key", "Return") != 0 || app.exited(); }));
       },
       {"开始数据库重建", "重建指数列表数据失败: 程序正在退出，更新已停止",
        "清理资源后退出App..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    hanging = released = false;
    User user;
    TempDir package;
    Program app(install_package(package / "tavrix", "update: true"), user);
    ASSERT_TRUE(eventually([&] { return hanging.load(); }))
        << test::read_file(user.dir() / "output.txt");
    c.close(app);
    // The bound only keeps a program that does not end from holding the suite.
    EXPECT_EQ(app.wait(20s), 0);
    released = true;

    auto log = messages(read_log(user.log_file()));
    EXPECT_TRUE(in_order(log, c.logged)) << test::read_file(user.log_file());
    EXPECT_EQ(log.back(), "清理资源后退出App...");
    Repository repo(user.data_dir() / "data.db");
    repo.connect();
    EXPECT_EQ(repo.read_table<IndexList>().row_count(), 0u);
    EXPECT_EQ(repo.get_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME), std::nullopt);
  }
}

TEST_F(Desktop, DatabaseThatCannotBeOpenedShowsTheErrorWindow) {
  User user;
  fs::create_directories(user.data_dir() / "data.db");  // a directory where the file should be
  Program app(TAVRIX_EXE, user);
  ASSERT_TRUE(eventually([&] { return x_tool("find", "Tavrix") == 0; }))
      << test::read_file(user.dir() / "output.txt");
  std::this_thread::sleep_for(1500ms);
  screenshot("error_window.png");

  ASSERT_EQ(x_tool("close", "Tavrix"), 0);
  EXPECT_EQ(app.wait(), 0);

  auto records = read_log(user.log_file());
  auto log = messages(records);
  EXPECT_TRUE(in_order(log, {"启动App..."}));
  EXPECT_FALSE(contains(log, "数据库初始化完成"));
  auto error = std::find_if(records.begin(), records.end(),
                            [](const Record& r) { return r.name == "main" && r.level == "ERROR"; });
  ASSERT_NE(error, records.end()) << test::read_file(user.log_file());
  EXPECT_NE(test::read_file(user.log_file()).find("Traceback"), std::string::npos);
  EXPECT_EQ(log.back(), "清理资源后退出App...");
}

}  // namespace
}  // namespace tavrix
