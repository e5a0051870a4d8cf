// Other processes: one holding the database file, one killed in the middle of a save.
// The children are forked while this process has no database open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/error.h"
#include "repository/repository.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using ::testing::HasSubstr;

//! A one-way signal between parent and child.
class Pipe {
 public:
  Pipe() {
    if (pipe(fd_) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    ::close(fd_[0]);
    ::close(fd_[1]);
  }
  void notify() {
    char c = 1;
    (void)!write(fd_[1], &c, 1);
  }
  void wait() {
    char c;
    (void)!read(fd_[0], &c, 1);
  }

 private:
  int fd_[2];
};

//! Runs `body` in a child process that ends without returning into the test.
template <class F>
pid_t spawn(F&& body) {
  pid_t pid = fork();
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  return pid;
}

Frame trades(const std::string& name, int rows) {
  Frame f(IndexTrade::table().column_names());
  f.reserve(rows);
  for (int i = 0; i < rows; ++i) {
    f.add_row({Date{i / 4}, "c" + std::to_string(i % 4), name, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0});
  }
  return f;
}

//! (row count, distinct names) of index_trade.
std::pair<int64_t, std::vector<std::string>> contents(Repository& repo) {
  Frame f = repo.read_sql_query(
      "SELECT count(*) AS n, list(DISTINCT 指数名称 ORDER BY 指数名称) AS names FROM index_trade");
  return {std::get<int64_t>(f.at(0, 0)), std::get<TextList>(f.at(0, 1))};
}

TEST(OtherProcess, HoldingTheFileMakesTheFirstOperationFailWithDuckDbsMessage) {
  test::TempDir dir;
  {
    Repository repo(dir / "data.db");
    repo.connect();
    repo.create_tables();
    repo.save_table<IndexTrade>(trades("old", 100));
    repo.set_app_state("k", "v");
  }
  Pipe held, release;
  pid_t child = spawn([&] {
    auto db = db::Database::open_shared(dir / "data.db");
    held.notify();
    release.wait();
  });
  held.wait();

  Repository repo(dir / "data.db");
  repo.connect();
  try {
    repo.create_tables();
    ADD_FAILURE() << "opened a file another process holds";
  } catch (const DatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Could not set lock on file"));
  }
  EXPECT_THROW(repo.save_table<IndexTrade>(trades("new", 10), true), DatabaseError);
  EXPECT_THROW(repo.get_app_state("k"), DatabaseError);

  release.notify();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(repo.get_app_state("k"), "v");
  EXPECT_EQ(contents(repo), (std::pair<int64_t, std::vector<std::string>>{100, {"old"}}));
}

TEST(OtherProcess, KilledInTheMiddleOfAForcedSaveLeavesOldOrNewRows) {
  using Clock = std::chrono::steady_clock;
  using Contents = std::pair<int64_t, std::vector<std::string>>;
  test::TempDir dir;
  Contents before{20'000, {"v0"}};
  {
    Repository repo(dir / "data.db");
    repo.connect();
    repo.create_tables();
    repo.save_table<IndexTrade>(trades("v0", 20'000));
  }
  // The first save runs to its end and gives the time a save takes here; the later ones are
  // killed at fractions of it, so that some die before, some during and some after the commit.
  Clock::duration save_time{};
  int kept_old = 0, got_new = 0;
  const double fractions[] = {-1, 0.1, 0.5, 0.8, 0.9, 1.0, 1.1};
  for (int v = 1; v <= int(std::size(fractions)); ++v) {
    int rows = 60'000 + v;
    Pipe started, saved;
    pid_t child = spawn([&] {
      Frame frame = trades("v" + std::to_string(v), rows);
      Repository repo(dir / "data.db");
      repo.connect();
      started.notify();
      repo.save_table<IndexTrade>(frame, true);
      saved.notify();
      pause();
    });
    started.wait();
    auto t0 = Clock::now();
    if (fractions[v - 1] < 0) {
      saved.wait();
      save_time = Clock::now() - t0;
    } else {
      std::this_thread::sleep_for(save_time * fractions[v - 1]);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    Repository repo(dir / "data.db");
    repo.connect();
    Contents now = contents(repo);
    if (now == before) {
      ++kept_old;
    } else {
      EXPECT_EQ(now, (Contents{rows, {"v" + std::to_string(v)}}))
          << "killed at " << fractions[v - 1];
      ++got_new;
    }
    before = now;
  }
  RecordProperty("save_ms",
                 int(std::chrono::duration_cast<std::chrono::milliseconds>(save_time).count()));
  RecordProperty("kept_old", kept_old);
  RecordProperty("got_new", got_new);
}

}  // namespace
}  // namespace tavrix
