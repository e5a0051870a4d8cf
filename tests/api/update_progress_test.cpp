// The progress of an update as the window and the command line hear it, and its cancel, against
// the loopback sources.
#include <mutex>

#include "api/bridge_fixture.h"
#include "support/source_fixtures.h"

namespace tavrix::test {
namespace {

class UpdateProgressTest : public BridgeTest {
 protected:
  UpdateProgressTest() {
    env.source_base = server.base_url();
    sources.watch_indexes(repo);
  }

  //! index_trade, every row, in one order.
  std::vector<std::vector<Value>> index_trade() {
    Frame all = repo.read_sql_query("SELECT * FROM index_trade ORDER BY 指数代码, 日期");
    std::vector<std::vector<Value>> rows;
    for (size_t r = 0; r < all.row_count(); ++r) rows.push_back(all.row(r));
    return rows;
  }

  FixtureServer server;
  SourceFixtures sources{server};
};

TEST_F(UpdateProgressTest, EveryStepAndIndexIsPushedInOrderAndTheEndSaysHowItWent) {
  // The run's own progress apart from the tracking-fund refresh and the valuation run it starts
  // in the background, which publish from their own threads: heard only after they have ended.
  std::mutex mutex;
  std::vector<Json> heard, background;
  api.update_progress().listen([&](const Json& p) {
    std::lock_guard lock(mutex);
    bool in_background = p["类型"] == "跟踪基金" || p["类型"] == "估值";
    (in_background ? background : heard).push_back(p);
  });
  ASSERT_EQ(call("update_database"), ok(nullptr, "数据库重建成功"));
  controller.wait_for_background_work();

  ASSERT_GE(heard.size(), 9u);
  EXPECT_EQ(heard.front()["步骤"], 0);
  std::vector<int> steps;
  std::vector<std::pair<int, std::string>> history;
  for (const auto& p : heard) {
    // The update finds the database never updated: a rebuild from its first step on.
    if (p["步骤"] > 0) EXPECT_EQ(p["类型"], "重建") << p;
    EXPECT_EQ(p["步骤数"], 7);
    if (steps.empty() || steps.back() != p["步骤"].get<int>()) steps.push_back(p["步骤"]);
    if (p["步骤"] == 2 && p["项目"] > 0) {
      EXPECT_EQ(p["项目数"], sources.index_codes().size());
      history.emplace_back(p["项目"].get<int>(), p["指数"].get<std::string>());
      // Known from the second index on.
      EXPECT_EQ(p["预计剩余秒数"].is_number(), p["项目"] > 1) << p;
    }
  }
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(history.size(), sources.index_codes().size());
  for (size_t i = 0; i < history.size(); ++i) EXPECT_EQ(history[i].first, int(i) + 1);
  EXPECT_EQ(heard.back()["状态"], "完成");
  EXPECT_EQ(heard.back()["结果"], "数据库重建成功");
  EXPECT_EQ(api.update_progress().latest(), background.empty() ? heard.back() : background.back());

  EXPECT_EQ(progress_line(heard.back()), "重建 完成：数据库重建成功");
  Json running = {{"类型", "更新"},
                  {"状态", "进行中"},
                  {"步骤", 2},
                  {"步骤数", 7},
                  {"步骤名称", "指数历史行情"},
                  {"项目", 3},
                  {"项目数", 10},
                  {"指数", "000300"},
                  {"已用秒数", 65},
                  {"预计剩余秒数", 20},
                  {"结果", ""}};
  EXPECT_EQ(progress_line(running),
            "更新 [2/7] 指数历史行情 3/10 000300 · 已用 01:05 · 预计还需 00:20");
  running["项目数"] = 0;
  running["预计剩余秒数"] = nullptr;
  EXPECT_EQ(progress_line(running), "更新 [2/7] 指数历史行情 · 已用 01:05");
}

TEST_F(UpdateProgressTest, ACancelDuringTheHistoryOfARebuildLeavesIndexTradeAsItWas) {
  EXPECT_EQ(call("cancel_update"), failed("没有正在进行的更新"));
  ASSERT_EQ(call("rebuild_database"), ok(nullptr, "数据库重建成功"));
  controller.wait_for_background_work();
  const auto before = index_trade();
  ASSERT_FALSE(before.empty());

  // The cancel arrives while the forced history step has fetched its first index.
  Json cancelled;
  api.update_progress().listen([&](const Json& p) {
    if (p["类型"] == "跟踪基金" || p["类型"] == "估值") return;
    if (p["步骤"] == 2 && p["项目"] == 2 && cancelled.is_null()) cancelled = call("cancel_update");
  });
  Json answer = call("rebuild_database");
  EXPECT_EQ(cancelled, ok(nullptr, "已请求取消"));
  EXPECT_EQ(answer["status"], "error");
  const std::string text = answer["text"];
  EXPECT_NE(text.find("已取消"), std::string::npos) << text;
  EXPECT_NE(text.find("重建指数历史"), std::string::npos) << text;
  EXPECT_EQ(index_trade(), before);
  EXPECT_EQ(api.update_progress().latest()["状态"], "失败");
  EXPECT_EQ(call("cancel_update"), failed("没有正在进行的更新"));
}

}  // namespace
}  // namespace tavrix::test
