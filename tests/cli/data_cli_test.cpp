// The user's data through tavrix-cli: the file's size over repeated rebuilds, backups made,
// listed and restored, lists written out as CSV files and read back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "repository/repository.h"
#include "support/fixture_server.h"
#include "support/source_fixtures.h"
#include "support/temp_dir.h"
#include "json/json.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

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

TEST(DataCli, RebuildsKeepTheFileNearItsFirstSizeAndEachIsBackedUp) {
  TempDir home;
  test::FixtureServer server;
  test::SourceFixtures sources(server);
  test::ScopedSourceBase base(server.base_url());
  fs::path data = home / "tavrix-desk";
  fs::create_directories(data);
  {
    Repository repo(data / "data.db");
    repo.connect();
    repo.create_tables();
    sources.watch_indexes(repo);
  }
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

}  // namespace
}  // namespace tavrix
