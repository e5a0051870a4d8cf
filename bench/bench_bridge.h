#pragma once

// A bridge object on a benchmark's database file, called as the page calls it; frames that
// operations print for diagnosis are swallowed while it lives.

#include <filesystem>
#include <iostream>
#include <streambuf>

#include "api/api.h"
#include "channel/local_channel.h"
#include "controller/controller.h"
#include "repository/repository.h"
#include "support/test_environment.h"

namespace tavrix::bench {

struct BenchBridge {
  explicit BenchBridge(const std::filesystem::path& file) : repo(file) {}
  Repository repo;
  test::TestEnvironment env;
  LocalChannel channel{env};
  Controller controller{(repo.connect(), repo), channel, env,
                        repo.path().parent_path() / "backups"};
  Api api{repo, channel, controller, env};
  struct Null : std::streambuf {
    int overflow(int c) override { return c; }
  } null;
  std::streambuf* cout = std::cout.rdbuf(&null);
  ~BenchBridge() { std::cout.rdbuf(cout); }
};

}  // namespace tavrix::bench
