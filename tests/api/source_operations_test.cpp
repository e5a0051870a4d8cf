// How each public source last answered, through the bridge: every source listed with its last
// success, last failure and reason, and the form in use; never-seen parts as null.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "api/bridge_fixture.h"
#include "channel/source_status.h"
#include "support/manual_clock.h"

namespace tavrix {
namespace {

using test::ok;

using SourceOperations = test::BridgeTest;

TEST_F(SourceOperations, EverySourceWithItsLastSuccessFailureAndForm) {
  test::ManualClock clock(test::utc_time(2025, 1, 15, 1, 30, 0));
  env.set_clock(clock);
  SourceStatusStore store(dir / "source-status.json", env.clock());
  api.use_source_status(store);
  store.record_success("国证指数", "getIndexDailyData");
  store.record_failure("中国人民银行", "HTTP 404: http://127.0.0.1:1/17081/index1.html");

  Json reply = call("get_source_status");
  ASSERT_EQ(reply["status"], "ok");
  EXPECT_EQ(reply["text"], "获取数据源状态成功");
  const Json& list = reply["data"];
  ASSERT_EQ(list.size(), std::size(PUBLIC_SOURCES));
  EXPECT_EQ(list[0], (Json{{"数据源", "中证指数"},
                           {"最近成功", nullptr},
                           {"最近失败", nullptr},
                           {"失败原因", nullptr},
                           {"使用形式", nullptr}}));
  EXPECT_EQ(list[1], (Json{{"数据源", "国证指数"},
                           {"最近成功", "2025-01-15T09:30:00+08:00"},
                           {"最近失败", nullptr},
                           {"失败原因", nullptr},
                           {"使用形式", "getIndexDailyData"}}));
  EXPECT_EQ(list[4]["数据源"], "中国人民银行");
  EXPECT_EQ(list[4]["最近失败"], "2025-01-15T09:30:00+08:00");
  EXPECT_EQ(list[4]["失败原因"], "HTTP 404: http://127.0.0.1:1/17081/index1.html");

  // Arguments it does not take fail the call as for every operation.
  EXPECT_THROW(call("get_source_status", Json::array({1})), std::exception);
}

}  // namespace
}  // namespace tavrix
