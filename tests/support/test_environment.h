#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellation.h"
#include "base/error.h"
#include "environment/environment.h"

namespace tavrix::test {

//! The environment of a test: time from the computer's clock or from a clock the test gives,
//! sessions to the sources' own hosts or to `source_base` (a loopback fixture server), no pause
//! between tracking-fund requests, and launches recorded instead of started. Window calls fail
//! as in a program without windows.
class TestEnvironment final : public Environment {
 public:
  TestEnvironment() = default;
  //! Time from `clock`, which must outlive the environment.
  explicit TestEnvironment(const Clock& clock) { set_clock(clock); }

  //! From now on time comes from `clock` (which must outlive the environment), also for those
  //! given clock() before (a repository).
  void set_clock(const Clock& clock) { clock_.target = &clock; }

  //! Where the sessions fetch the public sources, e.g. a FixtureServer's base_url().
  std::optional<std::string> source_base;
  //! The spacing of requests to hosts that ban bursts: none, unless a test sets it.
  RequestPacing pacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  //! When set, every session's connect and read time-outs instead of the source's own, so that a
  //! test sees a time-out in a second.
  std::optional<std::chrono::seconds> time_out;
  //! False: start_browser() reports that no browser could be started.
  bool browser_available = true;
  //! False: start_file_manager() fails as an opener that finds no file manager does.
  bool file_manager_available = true;

  //! "browser {url}" and "folder {path}" of every launch so far, in order.
  std::vector<std::string> launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
  }

  const Clock& clock() const override { return clock_; }
  std::unique_ptr<HttpSession> http_session(HttpOptions options) const override {
    options.source_base = source_base;
    if (time_out) options.connect_timeout = options.read_timeout = *time_out;
    return std::make_unique<HttpSession>(std::move(options));
  }
  //! No pause, but a stopped run stops here as it would in the pause.
  void pause_between_requests() const override { current_cancellation().check(); }
  RequestPacing request_pacing() const override { return pacing; }
  void open_window(const std::string&) override {
    throw ValueError("没有窗口可用：此程序不显示窗口");
  }
  void close_window() override { throw ValueError("没有窗口可用：此程序不显示窗口"); }

 protected:
  bool start_browser(const std::string& url) override {
    record("browser " + url);
    return browser_available;
  }
  void start_file_manager(const std::filesystem::path& path) override {
    record("folder " + path.string());
    if (!file_manager_available) throw Error("没有可用的文件管理器（xdg-open 退出码 3）");
  }

 private:
  void record(std::string launch) {
    std::lock_guard lock(mutex_);
    launches_.push_back(std::move(launch));
  }

  //! The computer's clock until set_clock().
  struct SwitchedClock final : Clock {
    std::atomic<const Clock*> target{&system_clock()};
    SystemTime now() const override { return target.load()->now(); }
    std::chrono::milliseconds max_wait(SystemTime due) const override {
      return target.load()->max_wait(due);
    }
  };

  SwitchedClock clock_;
  mutable std::mutex mutex_;
  std::vector<std::string> launches_;
};

}  // namespace tavrix::test
