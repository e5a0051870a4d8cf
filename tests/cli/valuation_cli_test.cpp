// Index valuation through tavrix-cli: the valuation run fetching from the loopback sources, then
// each operation on what it stored, and the envelopes of bad input.
#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "repository/repository.h"
#include "support/fixture_server.h"
#include "support/source_fixtures.h"
#include "support/temp_dir.h"
#include "json/json.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::TempDir;

//! The envelope tavrix-cli printed for `operation` with its JSON arguments.
Json call(const TempDir& home, const std::string& operation, const std::string& args = "") {
  // Each value in `args` is spliced into the shell text as it stands, so the caller quotes it
  // twice: single quotes for the shell, and inside them the JSON. '"000300"' in single quotes
  // reaches the program as a JSON string with its double quotes intact. Stderr is dropped, leaving
  // only standard output to be read.
  std::string command = "XDG_DATA_HOME='" + home.path().string() +
                        "' TAVRIX_SLEEP_SECOND=0 " TAVRIX_BINARY_DIR "/bin/tavrix-cli call " +
                        operation + " " + args + " 2>/dev/null";
  // Each call is a new process, so whatever one call sees of an earlier one has passed through the
  // files under `home`.
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  ::pclose(p);
  // Only the first line is the envelope. Without a line break `find` gives npos, and `substr` then
  // takes the whole output.
  return Json::parse(out.substr(0, out.find('\n')));
}

TEST(ValuationCli, EachOperationAnswersFromWhatTheRunStoredAndRefusesBadInput) {
  TempDir home;
  test::FixtureServer server;
  test::SourceFixtures sources(server);
  test::ScopedSourceBase base(server.base_url());
  // This must be the directory the program derives from XDG_DATA_HOME, or the calls would open
  // another database than the one prepared here.
  fs::path data = home / "tavrix-desk";
  fs::create_directories(data);
  {
    // The inner block closes this repository before the first call, so that the test holds no
    // connection while the other processes work on the file.
    Repository repo(data / "data.db");
    repo.connect();
    repo.create_tables();
    sources.watch_indexes(repo);
    // 000300 ticks PE and PS (for which nothing is ever stored).
    auto item = repo.find_first<WatchList>({eq("代码", "000300")});
    item->valuation_metrics = TextList{"PE", "PS"};
    repo.save_entity(*item);
  }
  ASSERT_EQ(call(home, "update_database")["status"], "ok");  // the valuation run follows
  Json updated = call(home, "update_index_valuation");
  ASSERT_EQ(updated["status"], "ok") << updated.dump();
  // The run behind update_database has stored everything the sources offer, so this second run
  // finds nothing to add.
  EXPECT_EQ(updated["text"], "估值更新完成：新增0行");

  // With the code alone, the answer is for PE.
  Json pe = call(home, "get_index_valuation", "'\"000300\"'");
  ASSERT_EQ(pe["status"], "ok") << pe.dump();
  EXPECT_EQ(pe["data"]["名称"], "沪深300");
  EXPECT_EQ(pe["data"]["指标"], "PE");
  EXPECT_EQ(pe["data"]["序列"][0], Json::parse(R"(["日期","值","收盘"])"));
  // The header row counts too: 251 is 1 header and 250 data rows.
  EXPECT_EQ(pe["data"]["序列"].size(), 251u);
  EXPECT_EQ(pe["data"]["分位"].size(), 3u);
  EXPECT_EQ(pe["data"]["分位"][0]["窗口"], "近5年");
  EXPECT_THAT(pe["data"]["分位"][0]["说明"].get<std::string>(), HasSubstr("个交易日"));
  EXPECT_GE(pe["data"]["可选"].size(), 8u);

  // Arguments go by position: third is the period and fourth the start date, so setting the start
  // means filling the third place too.
  Json ranged = call(home, "get_index_valuation",
                     "'\"000300\"' '\"股权风险溢价\"' '\"\"' '\"2000-01-01\"' '\"\"'");
  ASSERT_EQ(ranged["status"], "ok") << ranged.dump();
  EXPECT_GT(ranged["data"]["序列"].size(), 100u);

  Json watched = call(home, "get_watch_valuation");
  ASSERT_EQ(watched["status"], "ok") << watched.dump();
  ASSERT_EQ(watched["data"][0]["代码"], "000300");
  Json items = watched["data"][0]["估值"];
  // The premium is listed although it was not ticked, and PS keeps its place with a state instead
  // of being left out. The count is asserted because the lines below index into `items`.
  ASSERT_EQ(items.size(), 3u);  // PE, PS, and the premium
  EXPECT_EQ(items[0]["指标"], "PE");
  EXPECT_EQ(items[0]["分位"].size(), 2u);
  EXPECT_EQ(items[1]["指标"], "PS");
  EXPECT_EQ(items[1]["状态"], "无数据");
  EXPECT_EQ(items[2]["指标"], "股权风险溢价");

  EXPECT_EQ(call(home, "get_valuation_settings")["data"], Json::parse(R"({"乐咕乐股长历史":true})"));
  // The switch stays off from here on; the last check of the test relies on that.
  Json set = call(home, "set_valuation_settings", "'{\"乐咕乐股长历史\": false}'");
  EXPECT_EQ(set["data"], Json::parse(R"({"乐咕乐股长历史":false})")) << set.dump();
  EXPECT_EQ(call(home, "get_valuation_settings")["data"]["乐咕乐股长历史"], false);

  // `args` is shell text as in `call`; left empty, it sends no argument at all, which gives the
  // missing code error.
  struct Case {
    const char* operation;
    std::string args, text;
  } cases[] = {
      {"get_index_valuation", "'\"399999\"'", "获取指数估值失败：该指数没有估值数据"},
      {"get_index_valuation", "", "获取指数估值失败：缺少参数 code"},
      {"get_index_valuation", "'\"000300\"' '\"PS\"'",
       "获取指数估值失败：不支持的估值指标: PS（可选 PE、PB、股息率、股权风险溢价）"},
      {"get_index_valuation", "'\"000300\"' '\"PE\"' '\"季度\"'",
       "获取指数估值失败：该指数没有PE（季度）估值数据"},
      {"get_index_valuation", "'\"000300\"' '\"PE\"' '\"\"' '\"2024/01/01\"'",
       "获取指数估值失败：参数 start_date 应为 YYYY-MM-DD 格式的日期，当前值: 2024/01/01"},
      {"set_valuation_settings", "'{\"乐咕乐股长历史\": \"是\"}'",
       "保存估值设置失败：估值设置 乐咕乐股长历史 必须为 true 或 false"},
      {"set_valuation_settings", "'{\"其他\": true}'", "保存估值设置失败：不支持的估值设置: 其他"},
      {"set_valuation_settings", "'[1]'", "保存估值设置失败：参数 settings_json 必须为 JSON 对象"},
  };
  for (const auto& c : cases) {
    // Names the operation and arguments in a failure message, since the cases share the same two
    // expectations.
    SCOPED_TRACE(std::string(c.operation) + " " + c.args);
    Json answer = call(home, c.operation, c.args);
    EXPECT_EQ(answer["status"], "error");
    EXPECT_EQ(answer["text"], c.text);
  }
  // A refused write changed nothing.
  EXPECT_EQ(call(home, "get_valuation_settings")["data"]["乐咕乐股长历史"], false);
}

}  // namespace
}  // namespace tavrix
