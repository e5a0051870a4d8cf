// Bridge operations through the dispatcher in process (Api::call, to the JSON text the page
// receives) on a given database file: the floor that the window's transport is compared with
// by bench/views.sh.
//
//   build/bin/dispatch_bench --db DATA_DB --calls CALLS_JSON [benchmark flags]
//
// CALLS_JSON is a list of {"name": …, "operation": …, "args": […]}; each becomes the benchmark
// "dispatch/<name>". A reply that is not an "ok" envelope fails its benchmark.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <streambuf>

#include "api/api.h"
#include "channel/local_channel.h"
#include "controller/controller.h"
#include "environment/environment.h"
#include "repository/repository.h"

namespace {

using namespace tavrix;

//! A bridge object on the file.
struct Bridge {
  explicit Bridge(const std::string& path) : file(path), repo(path) {
    repo.connect();
    api = std::make_unique<Api>(repo, channel, controller, env);
  }
  std::filesystem::path file;
  Repository repo;
  // No source base: nothing the measured reads do reaches a source.
  SystemEnvironment env{std::nullopt, std::chrono::seconds(0)};
  LocalChannel channel{env};
  // The measured reads make no backup; the folder is the one beside the file all the same.
  Controller controller{repo, channel, env, file.parent_path() / "backups"};
  std::unique_ptr<Api> api;
};

//! Swallows what operations print for diagnosis while it lives (not the benchmark's report).
class Quiet {
 public:
  Quiet() : saved_(std::cout.rdbuf(&null_)) {}
  ~Quiet() { std::cout.rdbuf(saved_); }

 private:
  struct Null : std::streambuf {
    int overflow(int c) override { return c; }
  } null_;
  std::streambuf* saved_;
};

//! Takes "--name VALUE" out of argv.
std::string take_flag(int& argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) != 0) continue;
    std::string value = argv[i + 1];
    for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    return value;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string db = take_flag(argc, argv, "--db");
  std::string calls_file = take_flag(argc, argv, "--calls");
  if (db.empty() || calls_file.empty()) {
    std::cerr << "usage: dispatch_bench --db DATA_DB --calls CALLS_JSON [benchmark flags]\n";
    return 2;
  }
  std::ifstream in(calls_file);
  Json calls = Json::parse(in);
  Bridge bridge(db);
  for (const Json& c : calls) {
    std::string operation = c.at("operation").get<std::string>();
    Json args = c.at("args");
    benchmark::RegisterBenchmark(("dispatch/" + c.at("name").get<std::string>()).c_str(),
                                 [&bridge, operation, args](benchmark::State& state) {
                                   size_t bytes = 0;
                                   for (auto _ : state) {
                                     std::string text = bridge.api->call(operation, args);
                                     if (!text.ends_with(",\"status\":\"ok\"}"))
                                       state.SkipWithError(text.c_str());
                                     bytes = text.size();
                                     benchmark::DoNotOptimize(text);
                                   }
                                   state.counters["reply_bytes"] = static_cast<double>(bytes);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
