// The floor of start-up: the least a Qt WebEngine program does to show a local page. A window
// of the screen's size (as the main window opens) loads the page given as the only argument.
// bench/startup.sh starts it in turn with the packaged program and compares the two.
//
//   startup_floor PAGE.html
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: startup_floor PAGE.html\n");
    return 2;
  }
  // As the program does: Chromium refuses to run as root with its sandbox on.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  QWebEngineView view;
  view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    view.setGeometry(screen->availableGeometry());
  }
  view.showMaximized();
  return app.exec();
}
