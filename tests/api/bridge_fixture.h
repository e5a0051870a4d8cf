#pragma once

// A bridge object on a fresh database file, called the way the page calls it: by name, with
// positional JSON arguments, answered with the envelope's JSON text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "api/api.h"
#include "channel/local_channel.h"
#include "config/log.h"
#include "controller/controller.h"
#include "repository/repository.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace tavrix::test {

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : repo(dir / "data.db", env.clock()),
        channel(env),
        controller((repo.connect(), repo.create_tables(), repo), channel, env, dir / "backups"),
        api(repo, channel, controller, env) {
    setup_logging(dir / "app.log", false);
  }
  ~BridgeTest() override { shutdown_logging(); }

  //! The envelope the page receives, parsed.
  Json call(std::string_view name, Json args = Json::array()) {
    return Json::parse(api.call(name, args));
  }
  std::string log() { return read_file(dir / "app.log"); }

  TempDir dir;
  TestEnvironment env;
  Repository repo;
  LocalChannel channel;
  Controller controller;
  Api api;
};

inline Json envelope(const std::string& text, Json data, const std::string& status) {
  return Json{{"text", text}, {"data", std::move(data)}, {"status", status}};
}
inline Json ok(Json data, const std::string& text = "") {
  return envelope(text, std::move(data), "ok");
}
inline Json failed(const std::string& text) {
  return envelope(text, nullptr, "error");
}

//! A Dataset as JSON, row by row (a brace list of pairs alone would become an object).
inline Json rows(std::initializer_list<Json> list) {
  Json out = Json::array();
  for (const auto& row : list) out.push_back(row);
  return out;
}

inline Date day(int y, int m, int d) {
  return Date::from_ymd(y, m, d);
}

}  // namespace tavrix::test
