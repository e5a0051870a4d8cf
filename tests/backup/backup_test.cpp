#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "backup/backups.h"
#include "base/error.h"
#include "repository/repository.h"
#include "support/temp_dir.h"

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
  Backups backups(repo, 20);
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

TEST_F(BackupTest, RotationKeepsTheNewestBackups) {
  Backups backups(repo, 3);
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
  Backups backups(repo, 10);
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
  Backups backups(repo, 10);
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
