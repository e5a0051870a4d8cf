/*
 * Checks what threads and connections see of one DuckDB file while it is being written, closed and
 * reopened. The first test runs bulk saves, record edits, reads and closes side by side through
 * one Repository; each saved table carries its version number in its rows, from which a reader
 * works out how many rows it must find. The other two use a second connection to the same file,
 * one to force a write conflict and one to outlive a close.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/error.h"
#include "repository/repository.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using ::testing::HasSubstr;

Frame version(int v, int rows) {
  Frame f(IndexTrade::table().column_names());
  f.reserve(rows);
  for (int i = 0; i < rows; ++i) {
    f.add_row({Date{i}, std::string("000300"), "v" + std::to_string(v), 1.0, double(v), 1.0, 1.0,
               1.0, 1.0, 1.0});
  }
  return f;
}

//! Any failure but DuckDB's own error fails the test; DuckDB's conflicts are expected.
template <class F>
void tolerate_conflicts(F&& f, std::atomic<int>& conflicts) {
  try {
    f();
  } catch (const DatabaseError& e) {
    std::string m = e.what();
    // Matches both Conflict and conflict.
    if (m.find("onflict") == std::string::npos) ADD_FAILURE() << m;
    ++conflicts;
  }
}

TEST(Concurrency, ThreadsShareTheRepositoryAndNeverSeeHalfABulkSave) {
  test::TempDir dir;
  Repository repo(dir / "data.db");
  repo.connect();
  repo.create_tables();
  constexpr int kRows = 3000;
  repo.save_table<IndexTrade>(version(0, kRows));

  std::atomic<bool> stop{false};
  std::atomic<int> conflicts{0}, reads{0}, saves{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {  // two writers replacing the same table: they conflict
    threads.emplace_back([&, w] {
      for (int i = 1; i <= 6; ++i) {
        // Version and row count are tied: writer 1 in round 3 saves version 103 with 2997 rows,
        // and the reader gets 3000 - 103 % 100 = 2997 back.
        tolerate_conflicts(
            [&] { repo.save_table<IndexTrade>(version(w * 100 + i, kRows - i), true); }, conflicts);
        // Counts conflicted saves too, so the wait below ends at 2 * 6 = 12 whatever the
        // conflicts.
        ++saves;
      }
    });
  }
  threads.emplace_back([&] {  // record edits beside the bulk saves
    for (int i = 0; !stop; ++i) {
      tolerate_conflicts(
          [&] {
            Note n;
            n.title = "t" + std::to_string(i);
            n.content = "c";
            Note stored = repo.save_entity(n);
            stored.content = "changed";
            repo.save_entity(stored);
            if (i % 2) repo.delete_entity(stored);
          },
          conflicts);
    }
  });
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!stop) {
        Frame f = repo.read_table<IndexTrade>("指数名称, 收盘价");
        const Column& names = f.column(0);
        // On an empty column all_of() doesn't call the lambda, so front() isn't touched before the
        // check for empty.
        bool one_version = std::all_of(names.begin(), names.end(),
                                       [&](const Value& v) { return v == names.front(); });
        EXPECT_TRUE(one_version) << "a read saw two saves mixed";
        ASSERT_FALSE(names.empty());
        int v = std::stoi(std::get<std::string>(names.front()).substr(1));
        EXPECT_EQ(f.row_count(), size_t(kRows - v % 100)) << "a read saw part of a save";
        ++reads;
      }
    });
  }
  threads.emplace_back([&] {  // the front end closing the database now and then
    while (!stop) {
      // No thread connects again, so an operation after this has to open the database by itself.
      repo.close();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  while (saves < 12) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  for (auto& t : threads) t.join();
  // Without a finished read the checks in the readers would have proved nothing.
  EXPECT_GT(reads, 0);
  Frame names = repo.read_sql_query("SELECT count(DISTINCT 指数名称) FROM index_trade");
  EXPECT_EQ(names.at(0, 0), Value(int64_t{1}));
}

TEST(Concurrency, AConflictingWriteFailsWithDuckDbsError) {
  test::TempDir dir;
  Repository repo(dir / "data.db");
  repo.connect();
  repo.create_tables();
  repo.set_app_state("k", "before");

  db::Connection other(db::Database::open_shared(dir / "data.db"));
  db::Transaction tx(other);
  other.execute("UPDATE app_state SET value = 'other' WHERE key = 'k'");
  try {
    // The other transaction has changed this row and is still open, so the write must fail at
    // once; waiting would hang, as the commit comes later on this thread.
    repo.set_app_state("k", "mine");
    ADD_FAILURE() << "no conflict";
  } catch (const DatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Conflict"));
  }
  tx.commit();
  EXPECT_EQ(repo.get_app_state("k"), "other");
}

TEST(Concurrency, AnOperationInFlightKeepsTheOneOpenInstanceAcrossCloseAndConnect) {
  test::TempDir dir;
  Repository repo(dir / "data.db");
  repo.connect();
  repo.create_tables();
  // An operation still running on another thread holds the instance it started on.
  db::Connection in_flight(db::Database::open_shared(dir / "data.db"));
  // close() gives up the repository's hold but in_flight keeps the instance open, so connect() has
  // to join that one.
  repo.close();
  repo.connect();
  repo.set_app_state("k", "written after reconnect");
  // Two instances on one file would not see each other's writes (and would corrupt it).
  Frame f = in_flight.read("SELECT value FROM app_state WHERE key = 'k'");
  ASSERT_EQ(f.row_count(), 1u);
  EXPECT_EQ(f.at(0, 0), Value(std::string("written after reconnect")));
}

}  // namespace
}  // namespace tavrix
