#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "backup/backups.h"
#include "base/error.h"
#include "controller/controller.h"
#include "repository/repository.h"
#include "support/scripted_channel.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "time/china_time.h"
#include "time/clock.h"

namespace tavrix {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// `rows` rows of one index, every row marked with `version`.
Frame history(int version, int rows) {
  Frame f(IndexTrade::table().column_names());
  f.reserve(rows);
  for (int i = 0; i < rows; ++i) {
    f.add_row({Date{i}, std::string("000300"), "v" + std::to_string(version), 1.0, double(version),
               1.0, 1.0, 1.0, 1.0, 1.0});
  }
  return f;
}

struct BackupTest : ::testing::Test {
  test::TempDir dir;
  Repository repo{dir / "data.db"};
  //! Backups into backups/ of the test's directory, named by the computer's clock.
  Backups backups(int keep) { return Backups(repo, dir / "backups", system_clock(), keep); }
  void SetUp() override {
    repo.connect();
    repo.create_tables();
  }
  Note add_note(const std::string& title) {
    Note note;
    note.title = title;
    note.content = "内容";
    return repo.save_entity(note);
  }
  std::vector<std::string> note_titles() {
    std::vector<std::string> out;
    for (const auto& n : repo.find<Note>()) out.push_back(*n.title);
    return out;
  }
};

// An update appends each frame in a transaction of its own: a backup holds whole frames only.
TEST_F(BackupTest, ABackupTakenWhileAnUpdateAppendsHoldsWholeFrames) {
  constexpr int kBatch = 500;
  std::atomic<bool> stop{false};
  std::atomic<int> batches{0};
  std::thread writer([&] {
    for (int b = 0; !stop; ++b) {
      Frame f(IndexTrade::table().column_names());
      for (int i = 0; i < kBatch; ++i) {
        f.add_row({Date{b * kBatch + i}, std::string("000300"), std::string("沪深300"), 1.0,
                   double(b), 1.0, 1.0, 1.0, 1.0, 1.0});
      }
      repo.save_table<IndexTrade>(f);
      ++batches;
    }
  });
  Backups backups = this->backups(20);
  std::vector<BackupFile> made;
  while (made.size() < 4) {
    if (batches > 0) made.push_back(backups.make());
  }
  stop = true;
  writer.join();

  std::set<std::int64_t> sizes;
  for (const auto& backup : made) {
    fs::path file = backups.dir() / backup.name;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    auto counts = database_file_row_counts(file);
    EXPECT_EQ(counts.size(), all_tables().size());
    EXPECT_EQ(counts.at("index_trade") % kBatch, 0) << backup.name;
    sizes.insert(counts.at("index_trade"));
  }
  EXPECT_GT(sizes.size(), 1u);  // the backups really ran while rows were being added
  EXPECT_EQ(fs::status(backups.dir()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A rebuild replaces each table in one transaction, and a backup copies in one long
// transaction. A table replaced twice while a copy still sees its old rows collides with them
// at commit; instead the replacements wait for the copy, and every backup holds one whole
// version of the history.
TEST_F(BackupTest, BackupsTakenWhileARebuildReplacesTablesNeitherFailNorMixVersions) {
  constexpr int kRows = 5000;
  test::TestEnvironment env;
  test::ScriptedChannel channel;
  std::atomic<int> version{0};
  channel.index_trade = [&](const std::string&, const std::string&, const std::string&) {
    return history(++version, kRows);
  };
  IndexList index;
  index.code = "000300";
  index.name = "沪深300";
  repo.save_entity(index);
  WatchList watched;
  watched.code = "000300";
  watched.name = "沪深300";
  watched.asset_class = "指数";
  repo.save_entity(watched);
  Controller controller(repo, channel, env, dir / "backups", 20);

  std::atomic<bool> stop{false};
  std::vector<std::string> failures;
  std::thread rebuild([&] {
    while (!stop) {
      try {
        controller.update_index_trade(std::string(DEFAULT_START_DATE), true);
      } catch (const std::exception& e) {
        failures.push_back(e.what());
      }
    }
  });
  std::vector<BackupFile> made;
  while (made.size() < 6) {
    if (version > 1) made.push_back(controller.back_up_database());
  }
  stop = true;
  rebuild.join();

  EXPECT_THAT(failures, ::testing::IsEmpty());
  std::set<std::string> versions;
  for (const auto& backup : made) {
    Repository copy(dir / "backups" / backup.name);
    copy.connect();
    Frame held = copy.read_sql_query(
        "SELECT count(*), count(DISTINCT 指数名称), min(指数名称) FROM index_trade");
    EXPECT_EQ(to_text(held.at(0, 0)), std::to_string(kRows)) << backup.name;
    EXPECT_EQ(to_text(held.at(0, 1)), "1") << backup.name;
    versions.insert(to_text(held.at(0, 2)));
  }
  EXPECT_GT(versions.size(), 1u);  // the copies really ran between replacements
}

TEST_F(BackupTest, RotationKeepsTheNewestBackups) {
  Backups backups = this->backups(3);
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back(backups.make().name);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto listed = backups.list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, names[4]);
  EXPECT_EQ(listed[2].name, names[2]);
  EXPECT_TRUE(backups.made_today());
  // Files that are not backups are neither listed nor rotated away.
  test::write_file(backups.dir() / "notes.txt", "x");
  backups.make();
  EXPECT_EQ(backups.list().size(), 3u);
  EXPECT_TRUE(fs::exists(backups.dir() / "notes.txt"));
}

TEST_F(BackupTest, RestoreBringsBackTheBackupAndKeepsTheReplacedFile) {
  add_note("旧笔记");
  Backups backups = this->backups(10);
  std::string good = backups.make().name;
  add_note("新笔记");

  BackupFile before = backups.restore(good);
  EXPECT_THAT(note_titles(), ::testing::ElementsAre("旧笔记"));
  // The sequence came back with the rows: the next note takes a fresh ID.
  Note again = add_note("恢复后");
  EXPECT_EQ(*again.id, 2);
  // The file it replaced is a backup of its own.
  Repository replaced(backups.dir() / before.name);
  replaced.connect();
  EXPECT_EQ(replaced.find<Note>().size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "data.db.restoring"));
}

TEST_F(BackupTest, ABrokenOrForeignBackupIsRefusedAndNothingChanges) {
  add_note("留下");
  Backups backups = this->backups(10);
  fs::create_directories(backups.dir());
  std::string not_a_database = "data-20240101-000000-000.db";
  test::write_file(backups.dir() / not_a_database, "这不是数据库");
  std::string lacks_tables = "data-20240102-000000-000.db";
  {
    Repository other(backups.dir() / lacks_tables);
    other.connect();
    other.read_sql_query("SELECT 1");  // creates the file with no table of ours
  }
  struct Case {
    std::string name;
    std::string why;
  };
  for (const Case& c :
       {Case{not_a_database, "不能使用"}, Case{lacks_tables, "缺少数据表: app_state"},
        Case{"../data.db", "没有这个备份"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { backups.restore(c.name); },
                ::testing::ThrowsMessage<ValueError>(HasSubstr(c.why)));
    EXPECT_THAT(note_titles(), ::testing::ElementsAre("留下"));
    EXPECT_EQ(backups.list().size(), 2u);  // no backup of the current file was made
    EXPECT_FALSE(fs::exists(dir / "data.db.restoring"));
  }
}

TEST_F(BackupTest, CompactingGivesBackTheSpaceOfReplacedRowsAndKeepsEveryRow) {
  constexpr int kRows = 60000;
  repo.save_table<IndexTrade>(history(0, kRows));
  repo.close();
  auto first = fs::file_size(dir / "data.db");
  for (int v = 1; v <= 5; ++v) repo.save_table<IndexTrade>(history(v, kRows), true);
  add_note("笔记");
  repo.close();
  auto grown = fs::file_size(dir / "data.db");

  repo.compact();
  auto compacted = fs::file_size(dir / "data.db");
  EXPECT_LT(compacted, grown);
  EXPECT_LE(compacted, first * 12 / 10) << first << " → " << grown << " → " << compacted;
  EXPECT_EQ(repo.row_counts().at("index_trade"), kRows);
  EXPECT_THAT(note_titles(), ::testing::ElementsAre("笔记"));
  EXPECT_FALSE(fs::exists(dir / "data.db.compact"));
}

TEST_F(BackupTest, CompactingWaitsForRunningOperationsAndHoldsBackNewOnes) {
  repo.save_table<IndexTrade>(history(0, 20000));
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop) {
      EXPECT_EQ(repo.row_counts().at("index_trade"), 20000);
      ++reads;
    }
  });
  for (int i = 0; i < 3; ++i) repo.compact();
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace tavrix
