// A full rebuild of a database at realistic volumes (20 watched indexes × 8,000 trading days,
// 5,000 stocks in 300 Shenwan industries, 9,000 bond dates) against every public source served
// on loopback, with no pause between tracking-fund requests. Beside the whole rebuild, each
// step alone, and for the heavy steps the channel alone (download, parse, assemble) and the
// bare download of the same replies, so that the figures tell where the time goes:
// save ≈ step − channel, parse ≈ channel − download.
//
// The file over repeated rebuilds at the fixtures' small volume: each rebuild replaces most
// rows, and the program rewrites the file afterwards so that the replaced rows' space comes
// back. BM_FiveRebuilds prints the size after the first and the fifth rebuild and their ratio
// (goal: at most 1.2); BM_AppendingUpdate times an update that appends, which rewrites nothing.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "channel/local_channel.h"
#include "config/log.h"
#include "controller/controller.h"
#include "net/http_client.h"
#include "repository/repository.h"
#include "support/fixture_server.h"
#include "support/source_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "time/china_time.h"

namespace {

using namespace tavrix;

struct Setup {
  test::TempDir dir;
  test::FixtureServer server;
  test::SourceFixtures sources;
  test::TestEnvironment env;
  Repository repo{dir / "data.db"};
  LocalChannel channel{env};
  std::unique_ptr<Controller> controller;

  explicit Setup(test::SourceVolume volume = test::SourceVolume::realistic())
      : sources(server, volume) {
    env.source_base = server.base_url();
    setup_logging(dir / "app.log", false);
    repo.connect();
    repo.create_tables();
    sources.watch_indexes(repo);
    controller = std::make_unique<Controller>(repo, channel, env, dir / "backups");
    controller->update_index_list(true);  // the candidates need the index list
  }
  ~Setup() {
    controller.reset();
    shutdown_logging();
  }
  //! The size of the file as it rests (checkpointed), once the background work has ended.
  double size() {
    controller->wait_for_background_work();
    repo.close();
    return static_cast<double>(std::filesystem::file_size(dir / "data.db"));
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_RebuildDatabase(benchmark::State& state) {
  Controller& c = *setup().controller;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.rebuild_database());
    state.PauseTiming();
    c.wait_for_background_work();  // the tracking-fund refresh that follows it
    state.ResumeTiming();
  }
  state.counters["index_trade_rows"] =
      static_cast<double>(setup().repo.read_table<IndexTrade>().row_count());
}
BENCHMARK(BM_RebuildDatabase)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TrackingFundRefresh(benchmark::State& state) {
  Controller& c = *setup().controller;
  for (auto _ : state) {
    state.PauseTiming();
    setup().repo.set_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME, std::nullopt);
    state.ResumeTiming();
    c.update_tracking_fund(true);
  }
}
BENCHMARK(BM_TrackingFundRefresh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Each step of the rebuild alone, forced, labelled with its table.
void BM_Step(benchmark::State& state) {
  Controller& c = *setup().controller;
  const std::string start(DEFAULT_START_DATE);
  const UpdateStep& step = UPDATE_STEPS[state.range(0)];
  state.SetLabel(step.table().name);
  for (auto _ : state) c.perform_step(step, start, true);
}
BENCHMARK(BM_Step)
    ->DenseRange(0, UPDATE_STEPS.size() - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The channel alone for the heavy steps: download, parse and assemble, nothing saved.
void BM_Channel(benchmark::State& state) {
  Setup& s = setup();
  auto candidates = s.controller->_find_candidate_indexes();
  const std::string start(DEFAULT_START_DATE), end = cst_today_str(system_clock());
  const char* names[] = {"index_trade", "national_bond", "sw_industry"};
  state.SetLabel(names[state.range(0)]);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      for (const auto& i : candidates) {
        benchmark::DoNotOptimize(
            s.channel.get_index_trade(*i.code, *i.name, *i.company, start, end));
      }
    } else if (state.range(0) == 1) {
      benchmark::DoNotOptimize(s.channel.get_national_bond(start));
    } else {
      benchmark::DoNotOptimize(s.channel.get_sw_industry_constituent());
    }
  }
}
BENCHMARK(BM_Channel)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Saving the 20 histories one save per index (as an update appends them), the frames fetched
// beforehand.
void BM_SaveHistories(benchmark::State& state) {
  Setup& s = setup();
  const std::string start(DEFAULT_START_DATE), end = cst_today_str(system_clock());
  std::vector<Frame> frames;
  for (const auto& i : s.controller->_find_candidate_indexes()) {
    frames.push_back(s.channel.get_index_trade(*i.code, *i.name, *i.company, start, end));
  }
  for (auto _ : state) {
    bool first = true;
    for (const auto& f : frames) {
      s.repo.save_table<IndexTrade>(f, first);
      first = false;
    }
  }
}
BENCHMARK(BM_SaveHistories)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same rows in one save, as the forced step of the rebuild saves them.
void BM_SaveHistoriesAtOnce(benchmark::State& state) {
  Setup& s = setup();
  const std::string start(DEFAULT_START_DATE), end = cst_today_str(system_clock());
  Frame all;
  for (const auto& i : s.controller->_find_candidate_indexes()) {
    all.append(s.channel.get_index_trade(*i.code, *i.name, *i.company, start, end));
  }
  for (auto _ : state) s.repo.save_table<IndexTrade>(all, true);
}
BENCHMARK(BM_SaveHistoriesAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The bare download of the 20 histories (the loopback server generates them on request).
void BM_DownloadHistories(benchmark::State& state) {
  Setup& s = setup();
  auto candidates = s.controller->_find_candidate_indexes();
  std::string end = cst_today_str(system_clock()), end_l = date_to_lstr(cst_today(system_clock()));
  for (auto _ : state) {
    HttpSession session;
    for (const auto& i : candidates) {
      std::string url =
          *i.company == "中证指数有限公司"
              ? s.server.base_url() + "/csindex-home/perf/index-perf?indexCode=" + *i.code +
                    "&startDate=19901201&endDate=" + end
              : s.server.base_url() +
                    "/market/market/getIndexDailyDataWithDataFormat?indexCode=" + *i.code +
                    "&startDate=1990-12-01&endDate=" + end_l + "&frequency=day";
      benchmark::DoNotOptimize(session.get(url));
    }
  }
}
BENCHMARK(BM_DownloadHistories)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FiveRebuilds(benchmark::State& state) {
  for (auto _ : state) {
    Setup s{test::SourceVolume{}};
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
  Setup s{test::SourceVolume{}};
  s.controller->rebuild_database();
  s.controller->update_database();  // the day's backup is made by the first update
  for (auto _ : state) s.controller->update_database();
  s.controller->wait_for_background_work();
}
BENCHMARK(BM_AppendingUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
