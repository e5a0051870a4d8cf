// The user's data through tavrix-cli: the file's size over repeated rebuilds, backups made,
// listed and restored, lists written out as CSV files and read back, index valuations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "json/json.h"
#include "repository/repository.h"
#include "support/fixture_server.h"
#include "support/source_fixtures.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::HasSubstr;

//! The envelope tavrix-cli printed for `operation` with its JSON arguments.
Json call(const TempDir& home, const std::string& operation, const std::string& args = "") {
  std::string command = "XDG_DATA_HOME='" + home.path().string() +
                        "' TAVRIX_SLEEP_SECOND=0 " TAVRIX_BINARY_DIR "/bin/tavrix-cli call " +
                        operation + " " + args + " 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  ::pclose(p);
  return Json::parse(out.substr(0, out.find('\n')));
}

std::string quoted(const std::string& text) {
  return "'" + Json(text).dump() + "'";
}

// A user's data folder whose database watches the candidate indexes, with the loopback sources
// behind every tavrix-cli call.
struct WatchedHome {
  TempDir home;
  test::FixtureServer server;
  test::SourceFixtures sources{server};
  test::ScopedSourceBase base{server.base_url()};
  fs::path data = home / "tavrix-desk";

  WatchedHome() {
    fs::create_directories(data);
    Repository repo(data / "data.db");
    repo.connect();
    repo.create_tables();
    sources.watch_indexes(repo);
  }
};

TEST(DataCli, RebuildsKeepTheFileNearItsFirstSizeAndEachIsBackedUp) {
  WatchedHome watched;
  const TempDir& home = watched.home;
  const fs::path& data = watched.data;
  std::uintmax_t first = 0, last = 0;
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(call(home, "rebuild_database")["status"], "ok") << i;
    (i == 1 ? first : last) = fs::file_size(data / "data.db");
  }
  EXPECT_LE(double(last) / double(first), 1.2) << first << " → " << last;

  Json listed = call(home, "list_backups");
  ASSERT_EQ(listed["status"], "ok") << listed.dump();
  EXPECT_EQ(listed["data"]["备份"].size(), 5u);
  EXPECT_EQ(listed["data"]["保留数量"], 10);

  // A backup made by hand, then restored after a change.
  ASSERT_EQ(call(home, "add_watch_item", "'\"930050\"' '\"中证A50\"' '\"指数\"'")["status"], "ok");
  Json made = call(home, "backup_database");
  ASSERT_EQ(made["status"], "ok") << made.dump();
  ASSERT_EQ(call(home, "delete_watch_item", "'\"930050\"'")["status"], "ok");
  Json restored = call(home, "restore_database", quoted(made["data"]["文件名"]));
  ASSERT_EQ(restored["status"], "ok") << restored.dump();
  Json broken = call(home, "restore_database", quoted("data-20000101-000000-000.db"));
  EXPECT_EQ(broken["text"], "恢复数据库失败：没有这个备份: data-20000101-000000-000.db");

  // The watch list out to a file and into a fresh data directory.
  fs::path csv = home / "关注列表.csv";
  Json exported =
      call(home, "export_csv", "'\"watch_list\"' null null null " + quoted(csv.string()));
  ASSERT_EQ(exported["status"], "ok") << exported.dump();
  TempDir other;
  Json imported = call(other, "import_csv", "'\"watch_list\"' " + quoted(csv.string()) + " true");
  ASSERT_EQ(imported["status"], "ok") << imported.dump();
  Repository copy(other / "tavrix-desk" / "data.db");
  copy.connect();
  EXPECT_EQ(copy.find<WatchList>().size(), exported["data"]["行数"].get<size_t>());
  EXPECT_TRUE(copy.find_by_id<WatchList>(std::string("930050")));
}

// The number of backups kept is the user's: bounded, stored in setting.json beside the token,
// and followed by the next backup of a later process.
TEST(DataCli, TheNumberOfBackupsKeptIsSetBoundedAndKept) {
  TempDir home;
  fs::path setting = home / "tavrix-desk" / "setting.json";
  fs::create_directories(setting.parent_path());
  test::write_file(setting, R"({"lixingren_api_token": "令牌"})");
  struct Case {
    std::string arg;
    std::string text;
  };
  for (const Case& c : {
           Case{"0", "设置备份保留数量失败：备份保留数量应为 1 到 100 之间的整数: 0"},
           Case{"101", "设置备份保留数量失败：备份保留数量应为 1 到 100 之间的整数: 101"},
           Case{"'\"3\"'", "设置备份保留数量失败：参数 keep 必须为整数"},
           Case{"3", "备份保留数量已设为 3"},
       }) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(call(home, "set_backup_keep", c.arg)["text"], c.text);
  }
  for (int i = 0; i < 4; ++i) ASSERT_EQ(call(home, "backup_database")["status"], "ok") << i;
  Json listed = call(home, "list_backups");
  EXPECT_EQ(listed["data"]["保留数量"], 3);
  EXPECT_EQ(listed["data"]["备份"].size(), 3u);
  // The token stays; the default is not written.
  ASSERT_EQ(call(home, "set_backup_keep", "10")["status"], "ok");
  EXPECT_EQ(test::read_file(setting), "{\n    \"lixingren_api_token\": \"\\u4ee4\\u724c\"\n}");
}

// Index valuation: the run after an update fetches from the loopback sources, then each
// operation answers from what it stored, and bad input gets its error envelope.
TEST(DataCli, ValuationOperationsAnswerFromWhatTheRunStoredAndRefuseBadInput) {
  WatchedHome watched_home;
  const TempDir& home = watched_home.home;
  const test::SourceFixtures& sources = watched_home.sources;
  {
    Repository repo(watched_home.data / "data.db");
    repo.connect();
    // 000300 ticks PE and PS (for which nothing is ever stored).
    auto item = repo.find_first<WatchList>({eq("代码", std::string("000300"))});
    item->valuation_metrics = TextList{"PE", "PS"};
    repo.save_entity(*item);
  }
  ASSERT_EQ(call(home, "update_database")["status"], "ok");  // the valuation run follows
  Json updated = call(home, "update_index_valuation");
  ASSERT_EQ(updated["status"], "ok") << updated.dump();
  EXPECT_EQ(updated["text"], "估值更新完成：新增0行");

  Json pe = call(home, "get_index_valuation", "'\"000300\"'");
  ASSERT_EQ(pe["status"], "ok") << pe.dump();
  EXPECT_EQ(pe["data"]["名称"], "沪深300");
  EXPECT_EQ(pe["data"]["指标"], "PE");
  EXPECT_EQ(pe["data"]["序列"][0], Json::parse(R"(["日期","值","收盘"])"));
  // The series with the most days: legulegu's, which reaches back before the index history.
  EXPECT_EQ(pe["data"]["来源"], "乐咕乐股");
  EXPECT_EQ(pe["data"]["序列"].size(), test::SourceVolume{}.valuation_history_days + 1u);
  EXPECT_EQ(pe["data"]["分位"].size(), 3u);
  EXPECT_EQ(pe["data"]["分位"][0]["窗口"], "近5年");
  EXPECT_THAT(pe["data"]["分位"][0]["说明"].get<std::string>(), HasSubstr("个交易日"));
  EXPECT_GE(pe["data"]["可选"].size(), 8u);

  Json ranged = call(home, "get_index_valuation",
                     "'\"000300\"' '\"股权风险溢价\"' '\"\"' '\"2000-01-01\"' '\"\"'");
  ASSERT_EQ(ranged["status"], "ok") << ranged.dump();
  EXPECT_GT(ranged["data"]["序列"].size(), 100u);

  Json watched = call(home, "get_watch_valuation");
  ASSERT_EQ(watched["status"], "ok") << watched.dump();
  ASSERT_EQ(watched["data"].size(), sources.index_codes().size());
  Json items;
  for (const auto& index : watched["data"]) {
    if (index["代码"] == "000300") items = index["估值"];
  }
  ASSERT_EQ(items.size(), 3u);  // PE, PS, and the premium
  EXPECT_EQ(items[0]["指标"], "PE");
  EXPECT_EQ(items[0]["分位"].size(), 2u);
  EXPECT_EQ(items[1]["指标"], "PS");
  EXPECT_EQ(items[1]["状态"], "无数据");
  EXPECT_EQ(items[2]["指标"], "股权风险溢价");

  EXPECT_EQ(call(home, "get_valuation_settings")["data"],
            Json::parse(R"({"乐咕乐股长历史":true})"));
  Json set = call(home, "set_valuation_settings", "'{\"乐咕乐股长历史\": false}'");
  EXPECT_EQ(set["data"], Json::parse(R"({"乐咕乐股长历史":false})")) << set.dump();
  EXPECT_EQ(call(home, "get_valuation_settings")["data"]["乐咕乐股长历史"], false);

  struct Case {
    const char* operation;
    std::string args, text;
  } cases[] = {
      // Nothing stored to answer with: the answer itself, as other queries without data give it.
      {"get_index_valuation", "'\"399999\"'", "该指数没有估值数据"},
      {"get_index_valuation", "", "获取指数估值失败：缺少参数 code"},
      {"get_index_valuation", "'\"000300\"' '\"PS\"'",
       "获取指数估值失败：不支持的估值指标: PS（可选 PE、PB、股息率、股权风险溢价）"},
      {"get_index_valuation", "'\"000300\"' '\"PE\"' '\"季度\"'", "该指数没有PE（季度）估值数据"},
      {"get_index_valuation", "'\"000300\"' '\"PE\"' '\"\"' '\"2024/01/01\"'",
       "获取指数估值失败：参数 start_date 应为 YYYY-MM-DD 格式的日期，当前值: 2024/01/01"},
      {"set_valuation_settings", "'{\"乐咕乐股长历史\": \"是\"}'",
       "保存估值设置失败：估值设置 乐咕乐股长历史 必须为 true 或 false"},
      {"set_valuation_settings", "'{\"其他\": true}'", "保存估值设置失败：不支持的估值设置: 其他"},
      {"set_valuation_settings", "'[1]'", "保存估值设置失败：参数 settings_json 必须为 JSON 对象"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.args);
    Json answer = call(home, c.operation, c.args);
    EXPECT_EQ(answer["status"], "error");
    EXPECT_EQ(answer["text"], c.text);
  }
  // A refused write changed nothing.
  EXPECT_EQ(call(home, "get_valuation_settings")["data"]["乐咕乐股长历史"], false);
}

}  // namespace
}  // namespace tavrix
