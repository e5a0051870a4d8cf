#include "environment/environment.h"

#include "base/cancellation.h"
#include "base/error.h"
#include "process/launch.h"

namespace tavrix {
namespace {

// How long the browser's opener is given to say that it found no browser.
constexpr std::chrono::milliseconds OPENER_GRACE{3000};

}  // namespace

bool Environment::open_in_browser(const std::string& url) {
  if (!is_browser_url(url)) {
    throw ValueError("只能打开 http、https 链接或只含一个邮件地址的 mailto 链接: " + url);
  }
  return start_browser(url);
}

void Environment::explorer_folder(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw Error("目录不存在: " + path.string());
  start_file_manager(path);
}

SystemEnvironment::SystemEnvironment(std::optional<std::string> source_base,
                                     std::chrono::seconds pause, std::string opener,
                                     RequestPacing pacing)
    : source_base_(std::move(source_base)),
      pause_(pause),
      opener_(std::move(opener)),
      pacing_(pacing) {}

std::unique_ptr<HttpSession> SystemEnvironment::http_session(HttpOptions options) const {
  options.source_base = source_base_;
  return std::make_unique<HttpSession>(std::move(options));
}

void SystemEnvironment::pause_between_requests() const {
  current_cancellation().sleep_for(pause_);
}

bool SystemEnvironment::start_browser(const std::string& url) {
  // The opener ends at once when it hands the address to a running browser or finds none; it
  // may also stay with a browser it started, which is then a success.
  try {
    auto status = run_program_for({opener_, url}, OPENER_GRACE);
    return !status || *status == 0;
  } catch (const Error&) {
    return false;
  }
}

void SystemEnvironment::start_file_manager(const std::filesystem::path& path) {
  int status = run_program({opener_, path.string()});
  if (status != 0) {
    throw Error("没有可用的文件管理器（" + opener_ + " 退出码 " + std::to_string(status) + "）");
  }
}

void SystemEnvironment::open_window(const std::string& url) {
  if (!windows_) throw ValueError("没有窗口可用：此程序不显示窗口");
  windows_->open_window(url);
}

void SystemEnvironment::close_window() {
  if (!windows_) throw ValueError("没有窗口可用：此程序不显示窗口");
  windows_->close_window();
}

}  // namespace tavrix
