// A fresh database rebuilt and then updated through tavrix-cli, against every public source
// served on loopback; and what a failing source or a stop leaves of it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "json/json.h"
#include "model/model.h"
#include "repository/repository.h"
#include "support/child_process.h"
#include "support/fixture_server.h"
#include "support/source_fixtures.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using test::TempDir;

//! The first line that tavrix-cli writes on standard output (the envelope), and its status.
std::pair<int, std::string> cli(const TempDir& home, const std::string& operation) {
  std::string command = "XDG_DATA_HOME='" + home.path().string() +
                        "' TAVRIX_SLEEP_SECOND=0 " TAVRIX_BINARY_DIR "/bin/tavrix-cli call " +
                        operation + " 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.substr(0, out.find('\n'))};
}

template <class... M>
void expect_filled(Repository& repo) {
  auto filled = [&](const TableDef& table) {
    EXPECT_GT(repo.read_table(table).row_count(), 0u) << table.name;
  };
  (filled(M::table()), ...);
}

//! A data directory whose watch list holds every index the sources serve in full.
void watch_every_index(const TempDir& home, const test::SourceFixtures& sources) {
  std::filesystem::create_directories(home / "tavrix-desk");
  Repository repo(home / "tavrix-desk" / "data.db");
  repo.connect();
  repo.create_tables();
  sources.watch_indexes(repo);
}

TEST(UpdateCli, RebuildsAndUpdatesAFreshDatabaseFromEverySource) {
  TempDir home;
  test::FixtureServer server;
  test::SourceFixtures sources(server);
  test::ScopedSourceBase base(server.base_url());
  watch_every_index(home, sources);
  Repository repo(home / "tavrix-desk" / "data.db");
  auto reopen = [&] {
    repo.connect();
    repo.create_tables();
  };

  auto [status, envelope] = cli(home, "rebuild_database");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(envelope, R"({"text":"数据库重建成功","data":null,"status":"ok"})");
  // The variables that point a whole process at a mirror and drop its pause are never silent.
  std::string log = test::read_file(home / "tavrix-desk" / "app.log");
  EXPECT_NE(log.find(" - main - WARNING - 环境变量 TAVRIX_SOURCE_BASE 已设置，所有公开数据源改从 " +
                     server.base_url() + " 获取"),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find(" - Controller - WARNING - TAVRIX_SLEEP_SECOND 已设置：跟踪基金数据的每次请求后"
               "暂停 0 秒"),
      std::string::npos)
      << log;
  reopen();
  expect_filled<IndexList, IndexTrade, IndexConstituent, NationalBond, ReverseRepoRate,
                RealtimeExchangeRate, IndustryConstituent, TrackingFund, FundShares, Event>(repo);
  auto events = repo.find<Event>();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].description, "当前30年期国债收益率 2.05% 高于安全线 1.9，建议投资。");
  auto rebuilt_at = repo.get_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME);
  ASSERT_TRUE(rebuilt_at);
  EXPECT_TRUE(repo.get_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME));
  size_t trades = repo.read_table<IndexTrade>().row_count();
  repo.close();

  std::tie(status, envelope) = cli(home, "update_database");
  EXPECT_EQ(envelope, R"({"text":"数据库更新成功","data":null,"status":"ok"})");
  reopen();
  // The yield is still above the safe line: the same event of the same day is kept once.
  EXPECT_EQ(repo.find<Event>().size(), 1u);
  EXPECT_EQ(repo.read_table<IndexTrade>().row_count(), trades);  // nothing new, nothing lost
  EXPECT_NE(repo.get_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME), rebuilt_at);
  repo.close();
}

//! Every table of the database as it reads back, sorted; of app_state the keys that a failed
//! run must keep (a Shenwan refresh that succeeds in a failed run records its month).
std::map<std::string, Frame> tables(const std::filesystem::path& db) {
  Repository repo(db);
  repo.connect();
  std::map<std::string, Frame> out;
  for (const TableDef* table : all_tables()) {
    if (table->name == "app_state") continue;
    out[table->name] = repo.read_sql_query("SELECT * FROM " + table->name + " ORDER BY ALL");
  }
  out["app_state"] =
      repo.read_sql_query("SELECT * FROM app_state WHERE \"key\" IN ($update, $funds) ORDER BY ALL",
                          {{"update", std::string(APP_STATE_LAST_DATABASE_UPDATED_TIME)},
                           {"funds", std::string(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME)}});
  return out;
}

//! The envelope among the lines tavrix-cli wrote (its log goes to the same file).
Json envelope_in(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(R"({"text":)")) return Json::parse(line);
  }
  return nullptr;
}

// Sources that answer only on the paths they were reported to move to (CNI history at
// getIndexDailyData, the central bank's first list page as 17081-1.html) rebuild the same rows
// as the old paths; the source status names the forms that answered.
TEST(UpdateCli, ARebuildFromTheMovedPathsStoresTheSameRows) {
  std::map<std::string, Frame> stored[2];
  for (bool moved : {false, true}) {
    TempDir home;
    test::FixtureServer server;
    test::SourceVolume volume;
    volume.moved_paths = moved;
    test::SourceFixtures sources(server, volume);
    test::ScopedSourceBase base(server.base_url());
    watch_every_index(home, sources);
    ASSERT_EQ(cli(home, "rebuild_database").second,
              R"({"text":"数据库重建成功","data":null,"status":"ok"})");
    stored[moved] = tables(home / "tavrix-desk" / "data.db");
    // Times of their own, not rows of the sources.
    stored[moved].erase("event");
    stored[moved].erase("app_state");

    Json status = Json::parse(cli(home, "get_source_status").second);
    ASSERT_EQ(status["status"], "ok") << status;
    std::map<std::string, std::string> forms;
    for (const auto& s : status["data"]) {
      EXPECT_FALSE(s["最近成功"].is_null()) << s;
      EXPECT_TRUE(s["最近失败"].is_null()) << s;
      forms[s["数据源"]] = s["使用形式"].get<std::string>();
    }
    EXPECT_EQ(forms["国证指数"], moved ? "getIndexDailyData" : "getIndexDailyDataWithDataFormat");
    EXPECT_EQ(forms["中国人民银行"], moved ? "17081-1.html" : "index1.html");
    // The sources whose data sets each have a form show every one that answered.
    EXPECT_EQ(forms["东方财富"],
              "上证系列指数行情: diff 为数组; 外汇行情: diff 为数组; "
              "深证系列指数行情: diff 为数组");
    EXPECT_EQ(forms["中证指数"], "指标文件: 中英文表头; 权重表: 表头成份券，日期为数字");
    EXPECT_EQ(forms["乐咕乐股"],
              "成分股表头: 序号,股票代码,股票简称,纳入时间,最新价; "
              "申万行业概览: 行业项以标题标明代码，无 CSRF 令牌");
  }
  ASSERT_GT(stored[1]["index_trade"].row_count(), 0u);
  ASSERT_GT(stored[1]["rate_reverse_repo"].row_count(), 0u);
  for (const auto& [table, rows] : stored[0]) EXPECT_EQ(stored[1][table], rows) << table;
}

// A source that fails while the database is rebuilt or updated, or the process stopped
// mid-step: every table reads back as before, and the answer names the failed steps.
TEST(UpdateCli, AFailingSourceOrAStopLeavesEveryTableAsItWas) {
  using Req = httplib::Request;
  using Res = httplib::Response;
  TempDir before;
  {
    test::FixtureServer server;
    test::SourceFixtures sources(server);
    test::ScopedSourceBase base(server.base_url());
    watch_every_index(before, sources);
    ASSERT_EQ(cli(before, "rebuild_database").second,
              R"({"text":"数据库重建成功","data":null,"status":"ok"})");
  }
  std::filesystem::path db = before / "tavrix-desk" / "data.db";
  {
    // So that an update refreshes the Shenwan industries too.
    Repository repo(db);
    repo.connect();
    repo.set_app_state(APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME, std::nullopt);
  }
  const auto stored = tables(db);

  const std::string history_paths[] = {"/csindex-home/perf/index-perf",
                                       "/market/market/getIndexDailyDataWithDataFormat"};
  const std::string challenge = test::fixture("legulegu/challenge.html");
  std::atomic<int> histories{0};
  std::atomic<bool> hanging{false}, released{false};
  // Answers the requests for `path` with `body`, in place of the sources.
  auto serve = [](std::string path, std::string body, std::string type) {
    return [=](const Req& req, Res& res) {
      if (req.path != path) return false;
      res.set_content(body, type);
      return true;
    };
  };
  // Each fault answers a request in place of the sources, or lets it through (false).
  struct Fault {
    const char* name;
    std::function<bool(const Req&, Res&)> answer;
    bool stop;  // SIGTERM once a request hangs
    // The failed steps, after the step's "重建…失败: " or "更新…失败: ".
    std::vector<std::pair<const char*, std::string>> failures;
  } faults[] = {
      {"(a) the CSI list of all indexes is a challenge page",
       serve("/csindex-home/exportExcel/indexAll/CH", challenge, "text/html"),
       false,
       {{"指数列表数据", "中证指数的指数列表没有返回数据（回复不是 Excel 表格）: "}}},
      {"(b) the Eastmoney quote lists are refused",
       serve("/api/qt/clist/get", test::fixture("eastmoney/refused.json"), "application/json"),
       false,
       // a refusal, asked again once: the source refused, not an empty list
       {{"指数列表数据", "东方财富源拒绝访问（rc=102, data 为空）: "},
        {"实时汇率数据", "东方财富源拒绝访问（rc=102, data 为空）: "}}},
      {"(c) one candidate's history answers 500 after others were fetched",
       [&](const Req& req, Res& res) {
         if (req.path != history_paths[0] && req.path != history_paths[1]) return false;
         if (++histories != 3) return false;
         res.status = 500;
         return true;
       },
       false,
       {{"指数历史交易数据", "HTTP 500 error for url: "}}},
      {"(d) the Shenwan overview is a challenge page",
       serve("/stockdata/sw-industry-overview", challenge, "text/html"),
       false,
       {{"申万行业数据", "乐咕乐股的申万2级行业列表没有返回数据（页面没有 div#level2Items）: "}}},
      {"(e) the process is stopped while a candidate's history is fetched",
       [&](const Req& req, Res& res) {
         if (req.path != history_paths[0] && req.path != history_paths[1]) return false;
         if (++histories != 2) return false;
         hanging = true;
         for (int i = 0; i < 600 && !released; ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
         }
         res.status = 503;
         return true;
       },
       true,
       {{"指数历史交易数据", "程序正在退出，更新已停止"}}},
  };
  struct Operation {
    const char* name;
    std::string answer;  // the heading of the error envelope
    // The step's failure prefix from its name: 重建 for the forced steps of the rebuild.
    std::function<std::string(const std::string&)> prefix;
  } operations[] = {
      {"rebuild_database", "数据库重建失败：数据库重建包含以下错误:\n",
       [](const std::string& step) {
         bool forced = step != "实时汇率数据" && step != "申万行业数据";
         return (forced ? "重建" : "更新") + step + "失败: ";
       }},
      {"update_database", "数据库更新失败：数据库更新包含以下错误:\n",
       [](const std::string& step) { return "更新" + step + "失败: "; }},
  };

  for (const auto& fault : faults) {
    for (const auto& op : operations) {
      SCOPED_TRACE(std::string(fault.name) + ", " + op.name);
      TempDir home;
      std::filesystem::copy(before / "tavrix-desk", home / "tavrix-desk",
                            std::filesystem::copy_options::recursive);
      histories = 0;
      hanging = released = false;
      test::FixtureServer server;
      server.intercept(fault.answer);
      test::SourceFixtures sources(server);
      test::ScopedSourceBase base(server.base_url());

      auto env = test::environment_without({"XDG_DATA_HOME=", "TAVRIX_SLEEP_SECOND="});
      env.push_back("XDG_DATA_HOME=" + home.path().string());
      env.push_back("TAVRIX_SLEEP_SECOND=0");
      test::ChildProcess run({TAVRIX_BINARY_DIR "/bin/tavrix-cli", "call", op.name}, env,
                             home / "output.txt");
      if (fault.stop) {
        for (int i = 0; i < 1200 && !hanging && !run.exited(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(hanging);
        run.signal(SIGTERM);
      }
      // The bound only keeps a process that does not end from holding the suite.
      int status = run.wait(std::chrono::seconds(fault.stop ? 20 : 120));
      released = true;
      ASSERT_EQ(status, 0) << test::read_file(home / "output.txt");

      Json answer = envelope_in(test::read_file(home / "output.txt"));
      ASSERT_TRUE(answer.is_object()) << test::read_file(home / "output.txt");
      EXPECT_EQ(answer["status"], "error");
      std::string text = answer["text"].get<std::string>();
      ASSERT_TRUE(text.starts_with(op.answer)) << text;
      std::vector<std::string> lines;
      std::istringstream rest(text.substr(op.answer.size()));
      for (std::string line; std::getline(rest, line);) lines.push_back(line);
      ASSERT_EQ(lines.size(), fault.failures.size()) << text;
      for (size_t i = 0; i < lines.size(); ++i) {
        auto [step, reason] = fault.failures[i];
        EXPECT_TRUE(lines[i].starts_with(op.prefix(step) + reason)) << lines[i];
      }

      auto now = tables(home / "tavrix-desk" / "data.db");
      for (const auto& [table, rows] : stored) {
        EXPECT_TRUE(now.at(table) == rows) << table << ": " << now.at(table).row_count()
                                           << " rows, " << rows.row_count() << " before";
      }
    }
  }
}

// Holdings, notes and the log are the user's alone: a rebuild through the command line leaves
// the data directory 0700 and every file in it 0600, whether it made them or found them open.
TEST(UpdateCli, DataDirectoryAndFilesAreTheUsersAlone) {
  namespace fs = std::filesystem;
  test::FixtureServer server;
  test::SourceFixtures sources(server);
  test::ScopedSourceBase base(server.base_url());
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> before;
  };
  const Case cases[] = {
      {"a first start", [](const fs::path&) {}},
      {"files an earlier version left open to all",
       [](const fs::path& data) {
         fs::create_directories(data);
         Repository repo(data / "data.db");
         repo.connect();
         repo.create_tables();
         repo.close();
         test::write_file(data / "setting.json", R"({"lixingren_api_token": ""})");
         test::write_file(data / "app.log.1", "old\n");
         for (const auto& entry : fs::recursive_directory_iterator(data)) {
           fs::permissions(entry.path(), fs::perms::group_read | fs::perms::others_read,
                           fs::perm_options::add);
         }
         fs::permissions(data,
                         fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec,
                         fs::perm_options::add);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    fs::path data = home / "tavrix-desk";
    c.before(data);
    auto [status, envelope] = cli(home, "rebuild_database");
    EXPECT_NE(envelope.find(R"("status":)"), std::string::npos) << envelope;
    auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
    EXPECT_EQ(mode(data), fs::perms::owner_all);
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
      if (entry.is_directory()) {
        EXPECT_EQ(mode(entry.path()), fs::perms::owner_all) << entry.path();
      } else {
        files.insert(entry.path().filename());
        EXPECT_EQ(mode(entry.path()), fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
      }
    }
    EXPECT_TRUE(files.count("data.db") && files.count("app.log")) << testing::PrintToString(files);
  }
}

}  // namespace
}  // namespace tavrix
