/*
 * Both calls fail with the same message, whatever the state or the URL.
 */
#include "api/window_actions.h"

#include "base/error.h"

namespace tavrix {

void NoWindowActions::open_window(const std::string&) {
  throw ValueError("没有窗口可用：此程序不显示窗口");
}

void NoWindowActions::close_window() {
  throw ValueError("没有窗口可用：此程序不显示窗口");
}

}  // namespace tavrix
