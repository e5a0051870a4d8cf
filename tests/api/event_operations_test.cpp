// The event journal and the asset snapshots through the bridge.
#include <gtest/gtest.h>

#include <chrono>

#include "api/bridge_fixture.h"
#include "support/manual_clock.h"

namespace tavrix {
namespace {

using namespace std::chrono;
using test::failed;
using test::ok;

class Journals : public test::BridgeTest {
 protected:
  //! 2024-03-01 10:00:00 in China.
  test::ManualClock clock{SystemTime(sys_days(2024y / March / 1) + hours(2))};
  // The base fixture is complete before this body runs, so repo was already given env.clock(). The
  // times expected below hold only if that clock follows the one set here. It starts at 02:00 UTC,
  // which is read back as 10:00:00.
  Journals() { env.set_clock(clock); }
};

TEST_F(Journals, EventsNewestFirstWithTheirReadMark) {
  EXPECT_EQ(call("get_event_list"), ok(Json::array()));
  EXPECT_EQ(call("add_event", {"机会事件", "30年国债收益率高于上轨"}), ok(nullptr, "事件添加成功"));
  // The one-second step gives the events different times, so newest first has a single valid
  // order.
  clock.advance(seconds(1));
  EXPECT_EQ(call("add_event", {"自定义", "随便记一笔"}), ok(nullptr, "事件添加成功"));
  Json first = {{"ID", 1},
                {"事件时间", "2024-03-01T10:00:00"},
                {"事件类型", "机会事件"},
                {"事件描述", "30年国债收益率高于上轨"},
                {"已读标记", false}};
  Json second = {{"ID", 2},
                 {"事件时间", "2024-03-01T10:00:01"},
                 {"事件类型", "自定义"},
                 {"事件描述", "随便记一笔"},
                 {"已读标记", false}};
  EXPECT_EQ(call("get_event_list"), ok(Json::array({second, first})));

  // The id is accepted as text "1" as well as the number 1, and each call flips the mark: false to
  // true, then back to false.
  EXPECT_EQ(call("toggle_event_read", {"1"}), ok(nullptr, "事件状态更新成功"));
  first["已读标记"] = true;
  EXPECT_EQ(call("get_event", {1}), ok(first));
  EXPECT_EQ(call("toggle_event_read", {1}), ok(nullptr, "事件状态更新成功"));
  first["已读标记"] = false;
  EXPECT_EQ(call("get_event", {1}), ok(first));

  // The rows share one journal, so the second delete of event 2 finds nothing. A null id is
  // answered as an event that does not exist, whereas 1.5 is refused as not an integer.
  struct Case {
    const char* name;
    Json args;
    Json answer;
  } cases[] = {
      {"get_event", {99}, failed("事件不存在")},
      {"get_event", {nullptr}, failed("事件不存在")},
      {"toggle_event_read", {99}, failed("事件不存在")},
      {"delete_event", {2}, ok(nullptr, "事件删除成功")},
      {"delete_event", {2}, failed("事件不存在")},
      {"get_event", {1.5}, failed("获取事件失败：参数 event_id 必须为整数")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << c.args;
  // Unlike 1.5, the text "abc" passes the argument check and fails later, in conversion. Only the
  // start of the message is compared.
  Json bad = call("get_event", {"abc"});
  EXPECT_EQ(bad["text"].get<std::string>().rfind("获取事件失败：Conversion Error", 0), 0u) << bad;
  Json refused = call("add_event", {"风险事件", nullptr});
  EXPECT_EQ(refused["text"].get<std::string>().rfind("添加事件失败：", 0), 0u) << refused;
  // Event 2 was deleted and the add with a null description left no row behind, so only the first
  // event remains.
  EXPECT_EQ(call("get_event_list"), ok(Json::array({first})));
}

TEST_F(Journals, SnapshotsKeepTheirTimesUnlessAValueChanges) {
  EXPECT_EQ(call("get_asset_trend_history"), ok(Json::array(), "获取资产历史数据成功"));
  Json created = {{"ID", 1},
                  {"市值总和", 1000.0},
                  {"盈亏总和", 50.0},
                  {"成本", 950.0},
                  {"收益率", 0.0526},
                  {"备注", ""},
                  {"创建时间", "2024-03-01T10:00:00"},
                  {"修改时间", "2024-03-01T10:00:00"}};
  // The remark is left out here and is stored as an empty text; the next snapshot passes null
  // explicitly and keeps null.
  EXPECT_EQ(call("create_asset_trend", {1000, 50, 950, 0.0526}), ok(created, "创建资产快照成功"));
  clock.advance(minutes(1));
  Json second = call("create_asset_trend", {nullptr, nullptr, nullptr, nullptr, nullptr})["data"];
  EXPECT_EQ(second["备注"], nullptr);
  EXPECT_EQ(second["市值总和"], nullptr);

  clock.advance(minutes(1));
  // Null in an update means "leave this value alone". The clock now stands at 10:02:00, yet the
  // modification time stays at 10:00:00 because nothing changed.
  EXPECT_EQ(call("update_asset_trend", {1, nullptr, nullptr, nullptr, nullptr, nullptr}),
            ok(created, "更新资产数据成功"));
  EXPECT_EQ(call("update_asset_trend", {1, 1000.0}), ok(created, "更新资产数据成功"))
      << "the same value is no change";
  // Only the remark differs, so the modification time moves to 10:02:00, two one-minute steps
  // after the start, while the creation time stays.
  Json changed = created;
  changed["备注"] = "季度末";
  changed["修改时间"] = "2024-03-01T10:02:00";
  EXPECT_EQ(call("update_asset_trend", {"1", nullptr, nullptr, nullptr, nullptr, "季度末"}),
            ok(changed, "更新资产数据成功"));
  // Snapshots come oldest first, the reverse of the event list.
  EXPECT_EQ(call("get_asset_trend_history"),
            ok(Json::array({changed, second}), "获取资产历史数据成功"));

  // The failing update and create must leave no trace: after these rows the history holds just the
  // first snapshot, with its values and times as before.
  struct Case {
    const char* name;
    Json args;
    Json answer;
  } cases[] = {
      {"update_asset_trend", {99, 1.0}, failed("未找到指定的资产数据")},
      {"delete_asset_trend", {99}, failed("未找到指定的资产数据")},
      {"update_asset_trend",
       {1, "很多"},
       failed("更新资产数据失败: 参数 total_market_value 必须为数字")},
      {"create_asset_trend", {1, 2, 3, 4, 5}, failed("创建资产快照失败: 参数 remark 必须为文本")},
      {"delete_asset_trend", {2}, ok(nullptr, "删除资产数据成功")},
      {"delete_asset_trend", {2}, failed("未找到指定的资产数据")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << c.args;
  EXPECT_EQ(call("get_asset_trend_history"), ok(Json::array({changed}), "获取资产历史数据成功"));
}

}  // namespace
}  // namespace tavrix
