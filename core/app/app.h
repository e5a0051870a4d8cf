#pragma once

// The start-up object: the one place where the program's long-lived parts are built, in their
// order, and owned. Both programs (the window in desktop/, the command line in cli/) are a few
// lines over it.

#include <filesystem>
#include <memory>

#include "config/log.h"
#include "environment/environment.h"

namespace tavrix {

class Api;
class Channel;
class Controller;

//! The environment of the process, built on first use (the App first): the computer's clock, the
//! public sources at their own hosts or at TAVRIX_SOURCE_BASE (the outside interface for
//! mirrors and for tests of whole processes), the tracking-fund pause of TAVRIX_SLEEP_SECOND
//! when it holds a whole number, else config().sleep_second, and the system's launchers. The
//! two variables are read here once; nothing else in the program reads the environment
//! variables.
SystemEnvironment& environment();

//! The per-user data directory (user_data_dir) from XDG_DATA_HOME and HOME, without creating
//! it: what the programs look up before they build anything (the running program's socket).
std::filesystem::path data_directory();

//! The channel of the process, made on first use from config().channel_mode and kept until
//! the process ends. The App makes it before anything else needs it, so that an unsupported
//! mode ends the program before its window opens (the ValueError propagates).
Channel& channel();

//! The running program. Building it builds the process-wide objects in their order — config()
//! (which creates the data directory), environment(), repository() (not connected), setting_store()
//! and channel() — then sets up the log, writes "启动App..." and warns when TAVRIX_SOURCE_BASE
//! is in use. A failure while they are built (no data
//! directory, an unreadable setting.json, an unsupported channel mode) throws before the log
//! exists.
//!
//! Then, in this order: open_database() connects the database and creates the missing tables;
//! start_api() builds the Controller and the one Api over them. Destroying the App stops the Api
//! and the controller (joining their threads), closes the database if it was opened and ends the
//! log.
//!
//! The process-wide objects are function-statics defined beside the App (app.cpp) and reached
//! through their accessors: config() (config/config.h), setting_store() (config/setting.h),
//! repository() (repository/repository.h), environment() and channel() (above). They live until
//! the process ends.
//!
//! Threading: build, use and destroy it on the main thread; one App per process.
class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  //! Connects the database ("连接数据库成功") and creates the missing tables and sequences
  //! ("数据库初始化完成"). Throws DuckDB's failure (another process holds the file).
  void open_database();

  //! Builds the Controller and the Api over it, on environment() with the shell's `windows`
  //! attached (nullptr for a program without windows); `windows` must outlive the App. With
  //! `with_scheduler` the controller's scheduler starts and applies the stored schedule: the
  //! window always asks for it, the command line only for the operations that need it
  //! (Api::needs_scheduler). REQUIRES: open_database() succeeded, start_api() not called yet.
  Api& start_api(WindowActions* windows, bool with_scheduler);

  //! The Api of start_api(). REQUIRES: start_api() was called.
  Api& api() { return *api_; }

  //! Ends the Api and the controller (their background work is stopped and joined), then
  //! closes the database if it was opened. Idempotent; the destructor calls it.
  void stop();
  //! Closes the database if it was opened, leaving the Api as it is: for a program that ends
  //! without waiting for calls that are still running.
  void close_database();

 private:
  Logger log_{"main"};
  bool database_open_ = false;
  std::unique_ptr<Controller> controller_;
  std::unique_ptr<Api> api_;
};

}  // namespace tavrix
