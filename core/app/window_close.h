#pragma once

#include <string>

namespace tavrix {

//! What closing the main window does.
enum class CloseAction {
  Quit,               //!< the program ends, and its scheduled updates with it
  KeepRunningInTray,  //!< the window hides; the program goes on in the tray, updating on time
};

//! Closing hides the window only where the desktop shows a tray icon and the user chose to keep
//! the program running there (Setting::keep_running_in_tray); otherwise it quits.
CloseAction close_action(bool tray_available, bool keep_running_in_tray);

//! The question the confirmation of `action` asks, saying what becomes of the scheduled
//! updates.
std::string close_question(CloseAction action);

}  // namespace tavrix
