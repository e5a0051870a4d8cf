#pragma once

namespace tavrix::desktop {

//! The program: start-up, the main window's event loop and clean-up. Returns when the
//! application has been closed; the exit status is always 0.
int run(const char* program);

//! Closes the database if it was connected, then logs "清理资源后退出App...".
void cleanup(bool connected);

}  // namespace tavrix::desktop
