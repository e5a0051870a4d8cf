#include "app.h"

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <string_view>

#include "api/api.h"
#include "app/app.h"
#include "base/cancellation.h"
#include "config/config.h"
#include "config/log.h"
#include "config/setting.h"
#include "controller/controller.h"
#include "controller/notifier.h"
#include "instance/instance.h"
#include "notifications.h"
#include "process/interrupt.h"
#include "shell.h"

namespace tavrix::desktop {
namespace {

// How long the closing program waits for bridge calls that are still running (an update) to
// stop; the stop aborts their transfers within about a second.
constexpr int STOP_WAIT_MS = 1500;

void log_exit() {
  Logger("main").info("清理资源后退出App...");
}

// Hands over to the program already running for this data directory: it raises its window.
// False when none runs.
bool handed_over(const std::filesystem::path& socket) {
  auto running = InstanceConnection::connect(socket);
  if (!running) return false;
  try {
    running->exchange(raise_request());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "错误：%s\n", e.what());
  }
  return true;
}

// Serves the command line and later starts on the instance socket; nullptr (logged) when that
// cannot be: the window works without it.
std::unique_ptr<InstanceServer> serve_instance(const std::filesystem::path& socket, Api& api,
                                               Shell& shell, Logger& log) {
  try {
    auto server = InstanceServer::claim(socket, instance_handler(api, [&shell] {
                                          QMetaObject::invokeMethod(
                                              QCoreApplication::instance(),
                                              [&shell] {
                                                shell.raise_window();
                                                Logger("main").info("程序再次启动：已显示窗口");
                                              },
                                              Qt::QueuedConnection);
                                        }));
    if (!server) log.warning("另一个程序实例占用了 {}", socket.string());
    return server;
  } catch (const std::exception& e) {
    log.warning("无法提供本地套接字：{}", e.what());
    return nullptr;
  }
}

}  // namespace

int run(const char* program) {
  // Before anything is built or logged: a second start only raises the first one's window.
  const std::filesystem::path socket = instance_socket_path(data_directory());
  if (handed_over(socket)) return 0;

  App app;
  Logger log("main");

  // Chromium refuses to run as root with its sandbox on.
  if (::geteuid() == 0) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    log.warning("以 root 身份运行：已关闭网页引擎的沙箱");
  }
  // The window's scene is drawn by Qt Quick's software renderer unless the user picks another:
  // the pages are tables and 2D canvas charts, which the web engine rasterises itself, and an
  // OpenGL scene would keep a GL driver and its shader compiler in memory (about 40 MiB of the
  // idle program) and make the start slower.
  ::setenv("QT_QUICK_BACKEND", "software", /*overwrite=*/0);
  // With that scene the web engine keeps its GPU off and draws every page in software, so
  // nothing of the program draws with OpenGL. The toolkit would still open an OpenGL context at
  // start, which loads the system's GL driver (Mesa's with its LLVM: about 30 MiB of the idle
  // program); it is told not to, unless the user chose another scene or integration.
  if (std::string_view(::getenv("QT_QUICK_BACKEND")) == "software") {
    ::setenv("QT_XCB_GL_INTEGRATION", "none", /*overwrite=*/0);
  }
  // The database opens while the toolkit and its web engine start, which takes longer: the page
  // then starts loading as soon as the web engine is up. A failure to open it is taken up
  // below, where it ends in the error window.
  std::future<void> database = std::async(std::launch::async, [&app] { app.open_database(); });
  int argc = 1;
  char* argv[] = {const_cast<char*>(program), nullptr};
  QApplication qt(argc, argv);
  qt.setWindowIcon(QIcon(QString::fromStdString((program_dir() / "icon" / "logo.png").string())));
  // SIGINT and SIGTERM end the event loop like a closed window; what still runs is stopped below.
  on_interrupt([] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
          Logger("main").info("收到中断信号，正在关闭应用...");
          QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
  });

  auto shell = std::make_unique<Shell>(QuitTexts{});
  std::unique_ptr<InstanceServer> instance;
  try {
    try {
      database.get();
      shell->allow_downloads();
      bool production = is_production();
      log.info(production ? "进入生产模式..." : "进入开发模式，启动调试窗口...");
      Api& api = app.start_api(&shell->windows(), /*with_scheduler=*/true);
      shell->open_main_window(api, production);
      shell->show_tray_icon();
      instance = serve_instance(socket, api, *shell, log);
      // New events and failed scheduled updates reach the desktop; a click opens their view.
      DesktopNotifications desktop;
      QObject::connect(&desktop, &DesktopNotifications::opened, [&shell](const QString& view) {
        shell->raise_window();
        shell->open_view(view);
      });
      Notifier notifier([] { return setting().desktop_notifications; },
                        [&desktop](const Notification& n) {
                          QMetaObject::invokeMethod(
                              &desktop, [&desktop, n] { desktop.show(n); }, Qt::QueuedConnection);
                        });
      api.controller().add_listener(&notifier);
      qt.exec();
      api.controller().remove_listener(&notifier);
      shell->keep_window_state();
    } catch (const std::exception& e) {
      log.exception(e.what(), e);
      shell->open_error_window(e.what());
      qt.exec();
    }
  } catch (...) {
    process_stop().cancel();
    instance.reset();
    shell.reset();
    app.close_database();
    log_exit();
    throw;
  }
  // Whatever still runs (an update called from the page, a scheduled one, the background
  // refresh) stops at its next safe point, a forced step leaving its tables as they were.
  process_stop().cancel();
  // No new call from the command line; one still running has been stopped with the others.
  instance.reset();
  bool calls_running = !shell->wait_for_calls(STOP_WAIT_MS);
  shell.reset();
  if (calls_running) {
    // A call that did not stop in time: end without it. The database's log keeps the file
    // whole; the next start opens it normally.
    app.close_database();
    log_exit();
    shutdown_logging();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  app.stop();
  log_exit();
  return 0;
}

}  // namespace tavrix::desktop
