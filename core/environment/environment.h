#pragma once

// The environment port: everything the core asks of the world outside the process and the
// database. Production has one implementation (SystemEnvironment, built by the start-up object);
// tests give their own, so they drive time, point the sources at a loopback server, skip the
// pauses and record launches without touching the process's environment.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "time/clock.h"

namespace tavrix {

//! What the bridge asks of the window toolkit. The desktop shell implements it; called from the
//! threads that serve bridge calls, so implementations marshal to their UI thread.
class WindowActions {
 public:
  virtual ~WindowActions() = default;
  //! Opens a secondary window on `url` (the bridge is this same Api) and remembers it; a window
  //! remembered before stays open but is forgotten. Throws on failure.
  virtual void open_window(const std::string& url) = 0;
  //! Closes and forgets the remembered secondary window; nothing when there is none.
  virtual void close_window() = 0;
};

//! How requests to a host that bans clients sending bursts (Eastmoney's quote lists) are spaced.
struct RequestPacing {
  //! The least time between the starts of two requests to that host, within the process.
  std::chrono::milliseconds interval{1000};
  //! The pause before the one retry of a request that the host refused.
  std::chrono::milliseconds retry_pause{5000};
};

//! The environment of the core: the clock, the sessions to the public sources, the pause of
//! the tracking-fund step, launching the browser and the file manager, and the windows.
//! Implementations are safe to call from any thread; the owner keeps it alive longer than
//! everything given it.
class Environment : public WindowActions {
 public:
  //! The clock of every "now" of the program (China time, stored times, the scheduler).
  virtual const Clock& clock() const = 0;

  //! A new session to the public sources with `options`, its source base set to the
  //! environment's (HttpSession::source_url).
  virtual std::unique_ptr<HttpSession> http_session(HttpOptions options) const = 0;

  //! The pause after each request of the tracking-fund step, sparing the source. Wakes at once
  //! and throws StoppedError when the calling thread's run is stopped (Cancellation::sleep_for).
  virtual void pause_between_requests() const = 0;
  //! How long pause_between_requests() waits, for a countdown to the next request; none by
  //! default.
  virtual std::chrono::milliseconds pause_length() const { return std::chrono::milliseconds(0); }

  //! The spacing of requests to hosts that ban bursts; the defaults of RequestPacing unless an
  //! environment says otherwise.
  virtual RequestPacing request_pacing() const { return {}; }

  //! Opens `url` in the system's default browser (start_browser). Throws ValueError
  //! "只能打开 http、https 链接或只含一个邮件地址的 mailto 链接: {url}" for an address that is
  //! not is_browser_url; gives false when no browser could be started.
  bool open_in_browser(const std::string& url);
  //! Shows `path` in the system's file manager (start_file_manager). Throws Error
  //! "目录不存在: {path}" when the path does not exist, and an Error saying why when no file
  //! manager could show it.
  void explorer_folder(const std::filesystem::path& path);

 protected:
  //! Hands a checked address to the browser; false when none could be started.
  virtual bool start_browser(const std::string& url) = 0;
  //! Shows an existing folder and waits for the command; throws Error when it cannot start or
  //! reports that it failed.
  virtual void start_file_manager(const std::filesystem::path& path) = 0;
};

//! The environment of a running program: the computer's clock, sessions to the sources' own
//! hosts or to the source base, the pause, the system's opener (xdg-open; each address or path
//! passed as one argument, no shell between, process/launch.h; a non-zero exit status means it
//! found nothing to open with, as xdg-open's does), and the
//! windows of the shell once it gives them (attach_windows); without them (the command line)
//! every window call throws ValueError "没有窗口可用：此程序不显示窗口".
class SystemEnvironment final : public Environment {
 public:
  //! `pause`: the tracking-fund step's pause (config's sleep_second, or TAVRIX_SLEEP_SECOND).
  //! `opener`: the program that opens addresses and folders, looked up in PATH unless it names
  //! a file. `pacing`: the spacing of requests to hosts that ban bursts.
  SystemEnvironment(std::optional<std::string> source_base, std::chrono::seconds pause,
                    std::string opener = "xdg-open", RequestPacing pacing = {});

  //! The shell's windows, which must outlive the environment's use; nullptr for none.
  //! REQUIRES: no bridge call is being served.
  void attach_windows(WindowActions* windows) { windows_ = windows; }
  const std::optional<std::string>& source_base() const { return source_base_; }
  std::chrono::seconds pause() const { return pause_; }

  const Clock& clock() const override { return system_clock(); }
  std::unique_ptr<HttpSession> http_session(HttpOptions options) const override;
  void pause_between_requests() const override;
  RequestPacing request_pacing() const override { return pacing_; }
  std::chrono::milliseconds pause_length() const override { return pause_; }
  void open_window(const std::string& url) override;
  void close_window() override;

 protected:
  bool start_browser(const std::string& url) override;
  void start_file_manager(const std::filesystem::path& path) override;

 private:
  std::optional<std::string> source_base_;
  std::chrono::seconds pause_;
  std::string opener_;
  RequestPacing pacing_;
  WindowActions* windows_ = nullptr;
};

//! A session of an environment opened at its first use: a source that may make requests holds
//! one without opening a connection it does not use. Not thread-safe, like the session.
class LazySession {
 public:
  LazySession(const Environment& environment, HttpOptions options)
      : environment_(environment), options_(std::move(options)) {}
  HttpSession& operator*() {
    if (!session_) session_ = environment_.http_session(options_);
    return *session_;
  }
  HttpSession* operator->() { return &**this; }

 private:
  const Environment& environment_;
  HttpOptions options_;
  std::unique_ptr<HttpSession> session_;
};

}  // namespace tavrix
