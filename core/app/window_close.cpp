/*
 * Decides what closing does and words the matching question: a tray without the user's choice, or
 * the choice without a tray, means Quit.
 */
#include "app/window_close.h"

namespace tavrix {

CloseAction close_action(bool tray_available, bool keep_running_in_tray) {
  return tray_available && keep_running_in_tray ? CloseAction::KeepRunningInTray
                                                : CloseAction::Quit;
}

std::string close_question(CloseAction action) {
  switch (action) {
    case CloseAction::KeepRunningInTray:
      return "关闭窗口后，程序将在系统托盘中继续运行，定时更新照常进行。要关闭窗口吗？";
    case CloseAction::Quit:
      // Shares the final return.
      break;
  }
  return "退出后程序不再运行，定时更新也将停止。您确定要退出吗？";
}

}  // namespace tavrix
