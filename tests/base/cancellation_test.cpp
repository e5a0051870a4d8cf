/*
 * Checks that cancellation tokens form a chain up to process_stop(): cancelling one stops it and
 * those below it, while its parent and siblings go on. CancellationScope makes a token current for
 * its thread until the scope ends, and a sleeping token wakes when one above it is cancelled. The
 * tests share process_stop(), so they cancel only tokens of their own.
 */
#include "base/cancellation.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/error.h"

namespace tavrix {
namespace {

// Returns the text of the error check() throws, or a marker no token uses, so a token that failed
// to stop shows up as a plain mismatch.
std::string stop_message(const Cancellation& token) {
  try {
    token.check();
  } catch (const StoppedError& e) {
    return e.what();
  }
  return "(not stopped)";
}

TEST(Cancellation, ATokenStopsWithItselfOrAnyTokenAboveIt) {
  Cancellation owner(process_stop(), "程序正在退出，更新已停止");
  Cancellation first_run(owner, "已取消"), second_run(owner, "已取消");

  first_run.cancel();
  EXPECT_EQ(stop_message(first_run), "已取消");
  EXPECT_FALSE(second_run.cancelled()) << "a sibling run goes on";
  EXPECT_FALSE(owner.cancelled());

  owner.cancel();
  EXPECT_EQ(stop_message(second_run), "程序正在退出，更新已停止");
  EXPECT_EQ(stop_message(first_run), "已取消") << "the nearest cancelled token speaks";
  EXPECT_FALSE(process_stop().cancelled());
}

TEST(Cancellation, ScopesSetTheTokenOfTheirThreadOnly) {
  Cancellation owner(process_stop(), "x"), run(owner, "已取消");
  EXPECT_EQ(&current_cancellation(), &process_stop());
  {
    CancellationScope outer(owner);
    {
      CancellationScope inner(run);
      EXPECT_EQ(&current_cancellation(), &run);
      // launch::async forces a new thread, which must not inherit the scopes open here.
      auto other = std::async(std::launch::async, [] { return &current_cancellation(); });
      EXPECT_EQ(other.get(), &process_stop());
    }
    EXPECT_EQ(&current_cancellation(), &owner);
  }
  EXPECT_EQ(&current_cancellation(), &process_stop());
}

TEST(Cancellation, APauseEndsWhenATokenAboveIsCancelled) {
  Cancellation owner(process_stop(), "程序正在退出，更新已停止"), run(owner, "已取消");
  auto pause = std::async(std::launch::async, [&] {
    try {
      run.sleep_for(std::chrono::minutes(10));
    } catch (const StoppedError& e) {
      return std::string(e.what());
    }
    return std::string("(slept)");
  });
  // Gives the task time to fall asleep, so that the cancel has to wake it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  owner.cancel();
  // Far less than the pause; only keeps a broken wake-up from hanging the suite.
  ASSERT_EQ(pause.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(pause.get(), "程序正在退出，更新已停止");
}

}  // namespace
}  // namespace tavrix
