// The database file over repeated rebuilds against every public source served on loopback:
// each rebuild replaces most rows, and the program rewrites the file afterwards so that the
// replaced rows' space comes back. Prints the file's size after the first and the fifth
// rebuild and their ratio (goal: at most 1.2), and the time of an appending update, which
// rewrites nothing.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "channel/local_channel.h"
#include "config/log.h"
#include "controller/controller.h"
#include "repository/repository.h"
#include "support/fixture_server.h"
#include "support/source_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using namespace tavrix;

struct Setup {
  test::TempDir dir;
  test::FixtureServer server;
  test::SourceFixtures sources{server};
  test::TestEnvironment env;
  Repository repo{dir / "data.db"};
  LocalChannel channel{env};
  std::unique_ptr<Controller> controller;

  Setup() {
    env.source_base = server.base_url();
    setup_logging(dir / "app.log", false);
    repo.connect();
    repo.create_tables();
    sources.watch_indexes(repo);
    controller = std::make_unique<Controller>(repo, channel, env, dir / "backups");
  }
  ~Setup() {
    controller.reset();
    shutdown_logging();
  }
  double size() {
    controller->wait_for_background_work();
    repo.close();  // the size of the file as it rests, checkpointed
    return static_cast<double>(std::filesystem::file_size(dir / "data.db"));
  }
};

void BM_FiveRebuilds(benchmark::State& state) {
  for (auto _ : state) {
    Setup s;
    s.controller->rebuild_database();
    double first = s.size();
    for (int i = 2; i <= 5; ++i) s.controller->rebuild_database();
    double fifth = s.size();
    state.counters["first_MB"] = first / 1e6;
    state.counters["fifth_MB"] = fifth / 1e6;
    state.counters["ratio"] = fifth / first;
  }
}
BENCHMARK(BM_FiveRebuilds)->Unit(benchmark::kSecond)->Iterations(1);

void BM_AppendingUpdate(benchmark::State& state) {
  Setup s;
  s.controller->rebuild_database();
  s.controller->update_database();  // the day's backup is made by the first update
  for (auto _ : state) s.controller->update_database();
  s.controller->wait_for_background_work();
}
BENCHMARK(BM_AppendingUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
