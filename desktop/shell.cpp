#include "shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QThreadPool>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include "app/app.h"
#include "base/error.h"
#include "bridge.h"
#include "config/config.h"
#include "config/log.h"
#include "config/setting.h"
#include "downloads.h"
#include "process/launch.h"
#include "replies.h"

// The page scripts live in a static library: their resources must be registered by hand.
static void init_page_scripts() {
  Q_INIT_RESOURCE(scripts);
}

namespace tavrix::desktop {
namespace {

QString app_name() {
  return QString::fromStdString(config().app_name);
}

QString read_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw Error("缺少资源 " + path.toStdString());
  return QString::fromUtf8(file.readAll());
}

//! The href prefix every page of the front end starts with.
QString app_prefix() {
  QUrl base = frontend_url(config().frontend_uri());
  if (base.isLocalFile()) {
    QString dir = QFileInfo(base.toLocalFile()).absolutePath();
    return QUrl::fromLocalFile(dir + "/").toString(QUrl::FullyEncoded);
  }
  QUrl origin;
  origin.setScheme(base.scheme());
  origin.setHost(base.host());
  origin.setPort(base.port());
  origin.setPath("/");
  return origin.toString(QUrl::FullyEncoded);
}

QWebEngineScript make_script(const QString& name, const QString& source, quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(false);
  return script;
}

//! Runs `work` on the UI thread and waits for it.
template <typename F>
void run_on_ui(F&& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) throw Error("窗口系统未启动");
  if (QThread::currentThread() == app->thread()) {
    work();
  } else {
    QMetaObject::invokeMethod(app, std::forward<F>(work), Qt::BlockingQueuedConnection);
  }
}

void open_externally(const QUrl& url) {
  std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  if (!is_browser_url(text)) {
    Logger("main").warning("拒绝打开链接: {}", text);
    return;
  }
  if (!environment().open_in_browser(text)) Logger("main").warning("没有可用的浏览器: {}", text);
}

//! Receives the first navigation of a window a page asked for (target=_blank, window.open)
//! and hands web addresses to the system's browser.
class ExternalLinkPage : public QWebEnginePage {
 public:
  ExternalLinkPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    open_externally(url);
    deleteLater();
    return false;
  }
};

//! What every page of the program may do: show the application's own files and call the bridge,
//! nothing more. Remote addresses stay out of reach of local pages, windows open only from links
//! the user clicks, and nothing starts another program or plugin.
//! Local-file access itself stays on: the packaged page is a file, and without it Chromium
//! refuses the page its own scripts. AppRequestFilter keeps it to the front end's folder.
void lock_down(QWebEngineSettings& settings) {
  using S = QWebEngineSettings;
  for (auto attribute :
       {S::LocalContentCanAccessRemoteUrls, S::JavascriptCanOpenWindows,
        S::JavascriptCanAccessClipboard, S::JavascriptCanPaste,
        S::AllowWindowActivationFromJavaScript, S::AllowRunningInsecureContent,
        S::AllowGeolocationOnInsecureOrigins, S::PluginsEnabled, S::PdfViewerEnabled,
        S::WebGLEnabled, S::ScreenCaptureEnabled, S::FullScreenSupportEnabled,
        S::HyperlinkAuditingEnabled, S::DnsPrefetchEnabled, S::NavigateOnDropEnabled}) {
    settings.setAttribute(attribute, false);
  }
  // mailto: and the like would start other programs; links go through the bridge instead.
  settings.setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

//! True for what a page of the program may load: its own files (and, in development, the
//! development server's socket), data the page made itself (data:, blob:) and its bridge's
//! replies (which the reply scheme serves only to the application's own origin).
bool is_app_request(const QUrl& url) {
  if (url.scheme() == "data" || url.scheme() == "blob" || url.scheme() == REPLY_SCHEME ||
      is_app_url(url))
    return true;
  QUrl base = frontend_url(config().frontend_uri());
  return !base.isLocalFile() && url.scheme() == "ws" && url.host() == base.host() &&
         url.port(80) == base.port(80);
}

//! Refuses every request of a page that leaves the application's own files: the last word
//! on what a page loads, whatever its own policy says.
class AppRequestFilter : public QWebEngineUrlRequestInterceptor {
 public:
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (is_app_request(info.requestUrl())) return;
    Logger("main").warning("拒绝页面请求: {}",
                           info.requestUrl().toString(QUrl::FullyEncoded).toStdString());
    info.block(true);
  }
};

//! True for the origin of the application's own pages: file: for the packaged page, the
//! development server's origin in development.
bool is_app_origin(const QUrl& origin) {
  QUrl base = frontend_url(config().frontend_uri());
  if (base.isLocalFile()) return origin.scheme() == "file";
  return origin.scheme() == base.scheme() && origin.host() == base.host() &&
         origin.port(80) == base.port(80);
}

//! The profile of every window; the reply scheme is known to the engine before it is made.
QWebEngineProfile* make_profile() {
  register_reply_scheme(frontend_url(config().frontend_uri()).isLocalFile());
  return new QWebEngineProfile("tavrix");
}

//! True when a page of the program asked for the download (not the error window, not a page
//! it opened for a link) of something that is its own: a file of the front end or data it made.
bool is_app_download(const QWebEngineDownloadRequest& download) {
  const QWebEnginePage* page = download.page();
  return page && page->webChannel() && is_app_url(page->url()) && is_app_request(download.url());
}

//! The save dialog's filter for a file named `name`: its own type first, then any file.
QStringList file_filters(const QString& name) {
  QString suffix = QFileInfo(name).suffix().toLower();
  QStringList filters;
  if (suffix == "csv") filters << "CSV 文件 (*.csv)";
  if (suffix == "md") filters << "Markdown 文件 (*.md)";
  filters << "所有文件 (*)";
  return filters;
}

//! Asks where to save `suggested`, in Qt's own dialog (the same on every desktop). Gives the
//! chosen path, empty when the user cancelled. An existing file is chosen only after the
//! dialog asked whether to replace it.
QString ask_save_path(QWidget* parent, const QString& dir, const QString& suggested) {
  QFileDialog dialog(parent, "保存文件", dir);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Whether a file is replaced is asked by save_download, which knows the name it offered.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setNameFilters(file_filters(suggested));
  QString suffix = QFileInfo(suggested).suffix();
  if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
  dialog.selectFile(suggested);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void save_download(QWebEngineDownloadRequest* download) {
  std::string url = download->url().toString(QUrl::FullyEncoded).toStdString();
  if (!is_app_download(*download)) {
    Logger("main").warning("拒绝下载: {}", url);
    download->cancel();
    return;
  }
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  QDir().mkpath(dir);
  QString suggested = download->suggestedFileName();
  if (suggested.isEmpty()) suggested = download->downloadFileName();
  suggested = safe_file_name(suggested);
  try {
    // Offered under a name that replaces nothing. Several downloads may be asked about at
    // once, and none has written its file yet: the offered name is only claimed, by creating
    // it, once the user took it, and if another download took it meanwhile the next free name
    // is used. A file of the user's is replaced only when the user picked it and said so.
    QString offered = free_file_name(dir, suggested);
    QWidget* parent = QWebEngineView::forPage(download->page());
    QWidget* window = parent ? parent->window() : nullptr;
    QString path = ask_save_path(window, dir, offered);
    QFileInfo chosen(path);
    if (!path.isEmpty() &&
        chosen.absoluteFilePath() == QFileInfo(QDir(dir), offered).absoluteFilePath()) {
      chosen = QFileInfo(QDir(dir), reserve_new_file(dir, offered));
    } else if (!path.isEmpty() && chosen.exists() &&
               QMessageBox::question(
                   window, "保存文件", QString("“%1”已存在，要替换它吗？").arg(chosen.fileName()),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
      path.clear();
    }
    if (path.isEmpty()) {
      Logger("main").info("取消保存: {}", suggested.toStdString());
      download->cancel();
      return;
    }
    download->setDownloadDirectory(chosen.absolutePath());
    download->setDownloadFileName(chosen.fileName());
    download->accept();
    Logger("main").info("保存到 {}", chosen.absoluteFilePath().toStdString());
  } catch (const std::exception& e) {
    Logger("main").warning("下载失败: {}", e.what());
    download->cancel();
  }
}

}  // namespace

QUrl frontend_url(const std::string& uri) {
  if (!uri.empty() && uri[0] == '/') {
    // The packaged page plus whatever route follows it ("#/notes", "?a=b").
    std::string page = config().frontend_uri(true);
    if (uri.compare(0, page.size(), page) == 0) {
      QString base = QUrl::fromLocalFile(QString::fromStdString(page)).toString(QUrl::FullyEncoded);
      return QUrl(base + QString::fromStdString(uri.substr(page.size())), QUrl::TolerantMode);
    }
    return QUrl::fromLocalFile(QString::fromStdString(uri));
  }
  return QUrl(QString::fromStdString(uri), QUrl::TolerantMode);
}

bool is_app_url(const QUrl& url) {
  if (!url.isValid()) return false;
  QUrl base = frontend_url(config().frontend_uri());
  if (base.isLocalFile()) {
    if (!url.isLocalFile()) return false;
    QString dir = QFileInfo(base.toLocalFile()).absolutePath();
    return QDir::cleanPath(url.toLocalFile()).startsWith(dir + "/");
  }
  return url.scheme() == base.scheme() && url.host() == base.host() &&
         url.port(80) == base.port(80) && url.userInfo().isEmpty();
}

AppPage::AppPage(QWebEngineProfile* profile, Api* api, QThreadPool* pool, QObject* parent)
    : QWebEnginePage(profile, parent) {
  if (!api) return;
  auto* channel = new QWebChannel(this);
  channel->registerObject("bridge", new Bridge(*api, *pool, channel));
  setWebChannel(channel, QWebEngineScript::ApplicationWorld);

  static const QString main_world = read_resource(":/tavrix/api_main_world.js");
  static const QString private_world = read_resource(":/qtwebchannel/qwebchannel.js") + "\n" +
                                       read_resource(":/tavrix/api_private_world.js")
                                           .replace("__APP_PREFIX__", "\"" + app_prefix() + "\"");
  scripts().insert(make_script("tavrix-api", main_world, QWebEngineScript::MainWorld));
  scripts().insert(make_script("tavrix-bridge", private_world, QWebEngineScript::ApplicationWorld));
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  if (webChannel() == nullptr || is_app_url(url)) return true;
  if (type == NavigationTypeLinkClicked) {
    open_externally(url);
  } else {
    Logger("main").warning("拒绝离开本应用的页面: {}", url.toString().toStdString());
  }
  return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType) {
  return new ExternalLinkPage(profile(), this);
}

AppWindow::AppWindow(QWebEngineProfile* profile, Api* api, QThreadPool* pool, bool confirm_quit,
                     const QuitTexts& texts)
    : confirm_quit_(confirm_quit), texts_(texts) {
  setPage(new AppPage(profile, api, pool, this));
  setWindowTitle(app_name());
  connect(page(), &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
}

AppWindow::~AppWindow() {
  if (dev_tools_) dev_tools_->page()->setInspectedPage(nullptr);
}

void AppWindow::open_dev_tools() {
  if (dev_tools_) return;
  dev_tools_ = std::make_unique<QWebEngineView>();
  dev_tools_->setWindowTitle(app_name() + " - 开发者工具");
  dev_tools_->page()->setInspectedPage(page());
  dev_tools_->resize(1000, 700);
  dev_tools_->show();
}

void AppWindow::close_without_asking() {
  forced_ = true;
  close();
}

void AppWindow::closeEvent(QCloseEvent* event) {
  CloseAction action = close_policy_ && !forced_ ? close_policy_() : CloseAction::Quit;
  if (confirm_quit_ && !forced_) {
    QString question =
        close_policy_ ? QString::fromStdString(close_question(action)) : texts_.question;
    QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton, this);
    QPushButton* ok = box.addButton(texts_.ok, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(texts_.cancel, QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != ok) {
      event->ignore();
      return;
    }
  }
  if (action == CloseAction::KeepRunningInTray) {
    // The program goes on: the scheduler keeps its updates, the tray brings the window back.
    event->ignore();
    hide();
    Logger("main").info("窗口已关闭，程序在系统托盘中继续运行");
    return;
  }
  if (dev_tools_) dev_tools_->close();
  event->accept();
}

void QtWindowActions::open_window(const std::string& url) {
  std::string error;
  run_on_ui([&] {
    QUrl target = frontend_url(url);
    if (!is_app_url(target)) {
      error = "不是本应用的页面: " + url;
      return;
    }
    auto* window = new AppWindow(profile_, api_, pool_, false, QuitTexts{});
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(900, 640);
    window->load(target);
    window->show();
    remembered_ = window;
    opened_.emplace_back(window);
  });
  if (!error.empty()) throw ValueError(error);
}

void QtWindowActions::close_window() {
  run_on_ui([&] {
    if (remembered_) remembered_->close_without_asking();
    remembered_.clear();
  });
}

void QtWindowActions::close_all() {
  for (auto& w : opened_) {
    if (w) delete w.data();
  }
  opened_.clear();
}

Shell::Shell(QuitTexts texts)
    : texts_(std::move(texts)),
      requests_(std::make_unique<AppRequestFilter>()),
      profile_(make_profile()),
      pool_(new QThreadPool),
      windows_(profile_, pool_) {
  init_page_scripts();
  lock_down(*profile_->settings());
  profile_->setUrlRequestInterceptor(requests_.get());
  replies_ = std::make_unique<ReplySchemeHandler>(replies(), is_app_origin);
  profile_->installUrlSchemeHandler(REPLY_SCHEME, replies_.get());
  // Page storage (the front end's local storage) stays with the user's data.
  profile_->setPersistentStoragePath(
      QString::fromStdString((config().user_data_dir / "webengine").string()));
  // Long updates hold a thread each; queries must still find one.
  pool_->setMaxThreadCount(16);
  pool_->setExpiryTimeout(30000);
}

Shell::~Shell() {
  tray_.reset();
  close_all();
  delete profile_;
  // A call still running (a long update) keeps its thread; the process ends without it.
  if (pool_->activeThreadCount() == 0) delete pool_;
}

void Shell::allow_downloads() {
  QObject::connect(profile_, &QWebEngineProfile::downloadRequested, save_download);
}

namespace {

// The main window's size and place, kept between runs beside the database.
constexpr const char* MAIN_GEOMETRY_KEY = "main/geometry";
QString window_state_file() {
  return QString::fromStdString((config().user_data_dir / "window.ini").string());
}

}  // namespace

AppWindow* Shell::open_main_window(Api& api, bool production) {
  windows_.set_api(&api);
  main_ = new AppWindow(profile_, &api, pool_, production, texts_);
  main_->load(frontend_url(config().frontend_uri()));
  if (!production) main_->open_dev_tools();
  // The size and place it was closed at, else maximized. Without a window manager (Xvfb)
  // maximizing does nothing: start at the screen's size.
  QSettings kept(window_state_file(), QSettings::IniFormat);
  if (main_->restoreGeometry(kept.value(MAIN_GEOMETRY_KEY).toByteArray())) {
    main_->show();
  } else {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      main_->setGeometry(screen->availableGeometry());
    }
    main_->showMaximized();
  }
  main_->raise();
  return main_;
}

void Shell::show_tray_icon() {
  if (!main_) return;
  main_->set_close_policy(
      [this] { return close_action(tray_ && tray_->isVisible(), setting().keep_running_in_tray); });
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    Logger("main").info("桌面没有系统托盘：关闭窗口即退出程序");
    return;
  }
  tray_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
  tray_->setToolTip(app_name());
  auto* menu = new QMenu(main_);
  QObject::connect(menu->addAction("显示窗口"), &QAction::triggered, [this] { raise_window(); });
  QObject::connect(menu->addAction("退出"), &QAction::triggered, [this] {
    raise_window();
    QMessageBox box(QMessageBox::Question, app_name(),
                    QString::fromStdString(close_question(CloseAction::Quit)),
                    QMessageBox::NoButton, main_);
    QPushButton* ok = box.addButton(texts_.ok, QMessageBox::AcceptRole);
    box.setEscapeButton(box.addButton(texts_.cancel, QMessageBox::RejectRole));
    box.exec();
    if (box.clickedButton() == ok) QCoreApplication::exit(0);
  });
  tray_->setContextMenu(menu);
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) raise_window();
                   });
  tray_->show();
}

void Shell::open_view(const QString& view) {
  if (!main_) return;
  QString escaped = view;
  escaped.replace("\\", "\\\\").replace("'", "\\'");
  main_->page()->runJavaScript("location.hash = '" + escaped + "';");
}

void Shell::keep_window_state() {
  if (!main_) return;
  QSettings kept(window_state_file(), QSettings::IniFormat);
  kept.setValue(MAIN_GEOMETRY_KEY, main_->saveGeometry());
  kept.sync();
}

AppWindow* Shell::open_error_window(const std::string& message) {
  if (main_) main_->close_without_asking();
  error_ = new AppWindow(profile_, nullptr, pool_, false, texts_);
  error_->setHtml("错误：" + QString::fromStdString(message).toHtmlEscaped());
  error_->resize(800, 600);
  error_->open_dev_tools();
  error_->show();
  error_->raise();
  return error_;
}

void Shell::raise_window() {
  QWidget* window = main_ ? static_cast<QWidget*>(main_.data()) : error_.data();
  if (!window) return;
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

void Shell::close_all() {
  windows_.close_all();
  delete main_.data();
  delete error_.data();
}

bool Shell::wait_for_calls(int msecs) {
  return pool_->waitForDone(msecs);
}

}  // namespace tavrix::desktop
