// A fresh database rebuilt and then updated through tavrix-cli, against every public source
// served on loopback.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "model/model.h"
#include "repository/repository.h"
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

TEST(UpdateCli, RebuildsAndUpdatesAFreshDatabaseFromEverySource) {
  TempDir home;
  test::FixtureServer server;
  test::SourceFixtures sources(server);
  test::ScopedSourceBase base(server.base_url());
  std::filesystem::create_directories(home / "tavrix-desk");
  Repository repo(home / "tavrix-desk" / "data.db");
  auto reopen = [&] {
    repo.connect();
    repo.create_tables();
  };
  reopen();
  for (const auto& code : sources.index_codes()) {
    WatchList item;
    item.code = code;
    item.name = code;
    item.asset_class = "指数";
    repo.save_entity(item);
  }
  repo.close();

  auto [status, envelope] = cli(home, "rebuild_database");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(envelope, R"({"text":"数据库重建成功","data":null,"status":"ok"})");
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
  EXPECT_EQ(repo.find<Event>().size(), 2u);
  EXPECT_EQ(repo.read_table<IndexTrade>().row_count(), trades);  // nothing new, nothing lost
  EXPECT_NE(repo.get_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME), rebuilt_at);
  repo.close();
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
