#pragma once

namespace tavrix::desktop {

//! The program: start-up, the main window's event loop and clean-up. Returns when the
//! application has been closed; the exit status is always 0.
int run(const char* program);

}  // namespace tavrix::desktop
