#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <string>

#include "app/window_close.h"
#include "environment/environment.h"

class QSystemTrayIcon;
class QThreadPool;
class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;
class QWebEngineUrlSchemeHandler;

namespace tavrix {
class Api;
}

namespace tavrix::desktop {

//! The three texts of the quit confirmation.
struct QuitTexts {
  QString question = "您确定要退出吗？";
  QString ok = "确定";
  QString cancel = "取消";
};

//! The address a front-end text stands for: a plain absolute path (the packaged page, possibly
//! followed by a route such as "#/notes") becomes a file: URL; anything else is parsed as is.
QUrl frontend_url(const std::string& uri);

//! True when `url` belongs to the application's own front end: below the directory of the
//! packaged page, or on the development server's origin.
bool is_app_url(const QUrl& url);

//! A page of the application. With a bridge it carries the web channel in a private script
//! world and window.api in the page's world. Navigation to anything but the front end is
//! refused; links to web sites open in the system's browser.
class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  //! `api` null: a page without bridge (the error window).
  AppPage(QWebEngineProfile* profile, Api* api, QThreadPool* pool, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

//! A top-level window showing one AppPage.
class AppWindow : public QWebEngineView {
  Q_OBJECT
 public:
  AppWindow(QWebEngineProfile* profile, Api* api, QThreadPool* pool, bool confirm_quit,
            const QuitTexts& texts);
  ~AppWindow() override;

  //! Opens a developer-tools window on this page; it closes with this window.
  void open_dev_tools();
  //! Closes without the quit confirmation (interrupt, destroy_window).
  void close_without_asking();
  //! Asked at each close whether to quit or to hide in the tray; the confirmation then asks
  //! close_question(). Without one, closing closes with the QuitTexts' question.
  void set_close_policy(std::function<CloseAction()> policy) { close_policy_ = std::move(policy); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool confirm_quit_;
  bool forced_ = false;
  QuitTexts texts_;
  std::function<CloseAction()> close_policy_;
  std::unique_ptr<QWebEngineView> dev_tools_;
};

//! The secondary windows of open_component_in_window / destroy_window.
class QtWindowActions : public WindowActions {
 public:
  QtWindowActions(QWebEngineProfile* profile, QThreadPool* pool) : profile_(profile), pool_(pool) {}
  //! Set once the Api exists; the windows it opens share it.
  void set_api(Api* api) { api_ = api; }
  void open_window(const std::string& url) override;
  void close_window() override;
  //! Closes every secondary window (shutdown).
  void close_all();

 private:
  QWebEngineProfile* profile_;
  QThreadPool* pool_;
  Api* api_ = nullptr;
  QPointer<AppWindow> remembered_;
  std::vector<QPointer<AppWindow>> opened_;
};

//! The toolkit side of the program: the web profile, the pool that serves bridge calls and
//! every window. Its pages may load nothing but the front end's own files: they cannot read
//! other local files, reach remote addresses or open windows by script. Lives on the UI
//! thread; destroy before the QApplication.
class Shell {
 public:
  explicit Shell(QuitTexts texts = {});
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  //! Downloads that the application's own pages start go through a save dialog (the user's
  //! download folder, the cleaned suggested name, a filter of its type); a file is replaced
  //! only when the user confirmed it there, and a cancelled dialog saves nothing. Any other
  //! download is refused.
  void allow_downloads();
  //! Shows an icon in the desktop's tray, where it has one, with a menu to show the window and
  //! to quit; closing the main window then hides it in the tray when the user chose so
  //! (Setting::keep_running_in_tray, asked at each close). Without a tray closing quits.
  void show_tray_icon();
  //! Shows `view` (a route of the front end, "#/journal/events") in the main window.
  void open_view(const QString& view);
  WindowActions& windows() { return windows_; }
  //! The maximized main window on the front end, bridged to `api`.
  AppWindow* open_main_window(Api& api, bool production);
  //! The window shown after a failed start-up: "错误：{message}".
  AppWindow* open_error_window(const std::string& message);
  //! Keeps the main window's size and place (window.ini in the data directory) for the next
  //! open_main_window(); nothing without a main window.
  void keep_window_state();
  //! Shows the main window (or the error window) on top, restored if minimized, and gives it
  //! the focus: a second start of the program hands over to this one.
  void raise_window();
  //! Closes every window without asking.
  void close_all();
  //! Waits up to `msecs` for the running bridge calls to end; true when none is left.
  bool wait_for_calls(int msecs);

 private:
  QuitTexts texts_;
  std::unique_ptr<QWebEngineUrlRequestInterceptor> requests_;  // outlives the profile
  std::unique_ptr<QWebEngineUrlSchemeHandler> replies_;        // outlives the profile
  QWebEngineProfile* profile_;
  QThreadPool* pool_;
  QtWindowActions windows_;
  QPointer<AppWindow> main_;
  QPointer<AppWindow> error_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace tavrix::desktop
