#include "app.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "api/api.h"
#include "channel/channel.h"
#include "config/config.h"
#include "config/log.h"
#include "config/setting.h"
#include "net/http_client.h"
#include "repository/repository.h"
#include "shell.h"

namespace tavrix::desktop {
namespace {

int signal_fds[2] = {-1, -1};

void on_signal(int) {
  char c = 1;
  [[maybe_unused]] auto n = ::write(signal_fds[0], &c, 1);
}

//! Turns SIGINT and SIGTERM into a call of `handler` on the UI thread.
class InterruptWatcher {
 public:
  template <typename F>
  explicit InterruptWatcher(F handler) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_fds) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signal_fds[1], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [handler] {
      char c;
      [[maybe_unused]] auto n = ::read(signal_fds[1], &c, 1);
      handler();
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

void cleanup(bool connected) {
  if (connected) repository().close();
  Logger("main").info("清理资源后退出App...");
}

int run(const char* program) {
  // The process-wide objects, in their order.
  config();
  Repository& repo = repository();
  setting();
  const Channel& data_channel = channel();

  QuitTexts texts;
  setup_logging();
  Logger log("main");
  log.info("启动App...");
  warn_if_source_base_set();

  // Chromium refuses to run as root with its sandbox on.
  if (::geteuid() == 0) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    log.warning("以 root 身份运行：已关闭网页引擎的沙箱");
  }
  int argc = 1;
  char* argv[] = {const_cast<char*>(program), nullptr};
  QApplication app(argc, argv);
  app.setWindowIcon(QIcon(QString::fromStdString((program_dir() / "icon" / "logo.png").string())));
  InterruptWatcher interrupts([&log] {
    log.info("收到中断信号，正在关闭应用...");
    QCoreApplication::exit(0);
  });

  bool connected = false;
  auto shell = std::make_unique<Shell>(texts);
  std::unique_ptr<Api> api;
  try {
    try {
      repo.connect();
      connected = true;
      log.info("连接数据库成功");
      repo.create_tables();
      log.info("数据库初始化完成");
      shell->allow_downloads();
      bool production = is_production();
      log.info(production ? "进入生产模式..." : "进入开发模式，启动调试窗口...");
      api = std::make_unique<Api>(repo, data_channel, shell->windows());
      shell->open_main_window(*api, production);
      app.exec();
    } catch (const std::exception& e) {
      log.exception(e.what(), e);
      shell->open_error_window(e.what());
      app.exec();
    }
  } catch (...) {
    shell.reset();
    cleanup(connected);
    throw;
  }
  bool calls_running = shell->active_calls() > 0;
  shell.reset();
  cleanup(connected);
  if (calls_running) {
    // A bridge call (a long update) still runs on the pool: end without waiting for it.
    shutdown_logging();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  api.reset();
  return 0;
}

}  // namespace tavrix::desktop
