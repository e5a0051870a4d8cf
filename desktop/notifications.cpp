/*
 * Sends notifications to the desktop's service over the session bus and turns clicks on them back
 * into views to open. Calls do not block: the service's id arrives later in the reply, and from
 * then until the closed signal views_ links it to its view. Failures of any kind end in failed(),
 * which logs once.
 */
#include "notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "config/config.h"
#include "config/log.h"

namespace tavrix::desktop {
namespace {

const QString SERVICE = "org.freedesktop.Notifications";
const QString PATH = "/org/freedesktop/Notifications";
const QString INTERFACE = "org.freedesktop.Notifications";
// The action a click on the notification's body invokes.
const QString DEFAULT_ACTION = "default";

}  // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect(SERVICE, PATH, INTERFACE, "ActionInvoked", this, SLOT(action_invoked(uint, QString)));
  bus.connect(SERVICE, PATH, INTERFACE, "NotificationClosed", this, SLOT(closed(uint, uint)));
}

void DesktopNotifications::show(const Notification& notification) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return failed("没有会话总线");
  QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "Notify");
  // The explicit uint and int matter, since the D-Bus signature follows from the C++ types. Id 0
  // replaces no earlier notification, and -1 leaves the display time to the service.
  call << QString::fromStdString(config().app_name) << uint(0) << QString()
       << QString::fromStdString(notification.title) << QString::fromStdString(notification.body)
       << QStringList{DEFAULT_ACTION, "打开"} << QVariantMap{} << int(-1);
  // Parented to this object, so a watcher still waiting is freed with it.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, view = QString::fromStdString(notification.view)](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<uint> reply = *w;
            w->deleteLater();
            if (reply.isError()) return failed(reply.error().message());
            views_.insert(reply.value(), view);
          });
}

void DesktopNotifications::action_invoked(uint id, const QString& action) {
  auto it = views_.find(id);
  // Ids without an entry are ignored, as the service may also report notifications of other
  // programs.
  if (it == views_.end() || action != DEFAULT_ACTION) return;
  emit opened(it.value());
}

void DesktopNotifications::closed(uint id, uint) {
  views_.remove(id);
}

void DesktopNotifications::failed(const QString& why) {
  // The flag is never reset, so a desktop without the service gets one warning, not one per
  // notification.
  if (failure_logged_) return;
  failure_logged_ = true;
  Logger("main").warning("无法显示桌面通知：{}", why.toStdString());
}

}  // namespace tavrix::desktop
