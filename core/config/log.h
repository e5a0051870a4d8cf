#pragma once

#include <spdlog/fmt/fmt.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace tavrix {

//! The log file is rotated before a record would bring it to this size.
inline constexpr std::size_t LOG_MAX_BYTES = 10485760;
//! Old files kept beside the current one (app.log.1, app.log.2).
inline constexpr int LOG_BACKUP_COUNT = 2;

//! Sets up the log: records of INFO and above, "time - name - LEVEL - message", to standard
//! error and to config().logpath(). Records made before this are written nowhere.
void setup_logging();
//! The same with another file; `to_stderr` false leaves standard error out (tests).
void setup_logging(const std::filesystem::path& logfile, bool to_stderr = true);
//! Closes the log file and drops every destination (tests).
void shutdown_logging();

//! A named writer of log records. Cheap to build; records from any thread are written whole.
//! A message is written on one line, through escape_controls (config/repr.h): control
//! characters and bytes that are no UTF-8 appear as escapes such as \n or \x1b; Chinese and all
//! other printable text as it is.
class Logger {
 public:
  explicit Logger(std::string name);

  void info(std::string_view message) const;
  void warning(std::string_view message) const;
  void error(std::string_view message) const;
  //! An ERROR record followed by the failure's trace on the lines after it.
  void exception(std::string_view message, const std::exception& e) const;

  template <typename... Args>
  void info(fmt::format_string<Args...> f, Args&&... args) const {
    info(std::string_view(fmt::format(f, std::forward<Args>(args)...)));
  }
  template <typename... Args>
  void warning(fmt::format_string<Args...> f, Args&&... args) const {
    warning(std::string_view(fmt::format(f, std::forward<Args>(args)...)));
  }
  template <typename... Args>
  void error(fmt::format_string<Args...> f, Args&&... args) const {
    error(std::string_view(fmt::format(f, std::forward<Args>(args)...)));
  }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace tavrix
