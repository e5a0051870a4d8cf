/*
 * Checks that new_channel turns a mode text into the matching channel class, and how the two
 * classes behave when called. The server channel is expected to throw on its data calls, with the
 * called method's name in the message. The local channel is compared with a source adapter called
 * directly against the same fake HTTP server, so a changed frame or a swallowed error shows up as
 * a difference.
 */
#include "channel/channel.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>

#include "base/error.h"
#include "channel/local_channel.h"
#include "channel/open_data/csindex_source.h"
#include "channel/server_channel.h"
#include "support/public_sources.h"

namespace tavrix {
namespace {

TEST(Channel, ModesAndTheirTexts) {
  EXPECT_TRUE(ChannelMode::LOCAL == "local");
  EXPECT_TRUE("server" == ChannelMode::SERVER);
  EXPECT_FALSE(ChannelMode::LOCAL == "server");

  test::TestEnvironment env;
  auto local = new_channel("local", env);
  ASSERT_NE(dynamic_cast<LocalChannel*>(local.get()), nullptr);
  EXPECT_EQ(local->logger().name(), "LocalChannel");
  auto server = new_channel(ChannelMode::SERVER, env);
  ASSERT_NE(dynamic_cast<ServerChannel*>(server.get()), nullptr);
  EXPECT_EQ(server->logger().name(), "ServerChannel");

  // The text must match exactly: "Local" is refused although it differs from "local" only in the
  // case of one letter, and the message repeats the mode as given.
  for (std::string mode : {"remote", "", "Local"}) {
    try {
      new_channel(mode, env);
      ADD_FAILURE() << mode;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "Unsupported channel mode: " + mode);
    }
  }
}

TEST(Channel, ServerChannelFailsEveryOperationWithItsName) {
  ServerChannel c;
  const std::string a = "x";
  // Each name is both the label of a failed case and the end of the expected message, so it has to
  // be spelt exactly like the method its lambda calls.
  std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"get_sw_industry_constituent", [&] { c.get_sw_industry_constituent(); }},
      {"get_realtime_exchange_rate", [&] { c.get_realtime_exchange_rate(); }},
      {"get_index_constituent", [&] { c.get_index_constituent(a, a, a); }},
      {"get_margin_info", [&] { c.get_margin_info(); }},
      {"get_reverse_repo_rate", [&] { c.get_reverse_repo_rate(false); }},
      {"get_national_bond", [&] { c.get_national_bond(a); }},
      {"get_index_list", [&] { c.get_index_list(); }},
      {"get_index_trade", [&] { c.get_index_trade(a, a, a, a, a); }},
      {"get_tracking_fund", [&] { c.get_tracking_fund(a); }},
      {"get_fund_shares", [&] { c.get_fund_shares(a, a, a, a); }},
  };
  for (const auto& [name, call] : calls) {
    try {
      call();
      ADD_FAILURE() << name;
    } catch (const NotImplementedError& e) {
      EXPECT_EQ(std::string(e.what()), "ServerChannel does not implement " + name);
    }
  }
}

TEST(Channel, LocalChannelPassesAdapterResultsAndFailuresUnchanged) {
  test::TestEnvironment env;
  test::PublicSources sources(env, [](test::FixtureServer& server) {
    server.get("/csindex-home/perf/index-perf",
               [](const httplib::Request& req, httplib::Response& res) {
                 // One route serves both halves of the test: 000500 gets a 503, other codes get
                 // the stored 000300 history.
                 if (req.get_param_value("indexCode") == "000500") {
                   res.status = 503;
                 } else {
                   res.set_content(test::fixture("csindex/perf-000300.json"), "application/json");
                 }
               });
  });
  LocalChannel local(env);
  // The adapter takes neither the index name nor the company, so the two extra arguments must
  // leave no trace in the frame.
  EXPECT_EQ(local.get_index_trade("000300", "沪深300", "中证指数有限公司", "20241227", "20241231"),
            CsIndexSource(env).get_index_trade("000300", "20241227", "20241231"));
  EXPECT_EQ(local.get_index_list().row_count(), 10u);
  try {
    local.get_index_trade("000500", "中证500", "中证指数有限公司", "20241227", "20241231");
    ADD_FAILURE();
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 503);
  }
  EXPECT_THROW(local.get_index_constituent("000300", "沪深300", "中证"), ValueError);
}

}  // namespace
}  // namespace tavrix
