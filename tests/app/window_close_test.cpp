// What closing the main window does, and what its confirmation says.
#include "app/window_close.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrix::test {
namespace {

using ::testing::HasSubstr;

// The four cases are every combination of the two flags. A wish to keep running without a tray
// still quits, since no icon would be left to bring the window back.
TEST(WindowCloseTest, HidesToTheTrayOnlyWhereOneExistsAndTheUserChoseIt) {
  struct Case {
    bool tray, keep_running;
    CloseAction action;
  };
  for (const Case& c :
       {Case{false, false, CloseAction::Quit}, Case{false, true, CloseAction::Quit},
        Case{true, false, CloseAction::Quit}, Case{true, true, CloseAction::KeepRunningInTray}}) {
    EXPECT_EQ(close_action(c.tray, c.keep_running), c.action)
        << "tray " << c.tray << ", keep running " << c.keep_running;
  }
  // The question must match the action: quitting also ends scheduled updates, hiding does not.
  EXPECT_THAT(close_question(CloseAction::Quit), HasSubstr("定时更新也将停止"));
  EXPECT_THAT(close_question(CloseAction::KeepRunningInTray), HasSubstr("定时更新照常进行"));
}

}  // namespace
}  // namespace tavrix::test
