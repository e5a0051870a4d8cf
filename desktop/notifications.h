#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include "controller/notifier.h"

namespace tavrix::desktop {

//! Shows notifications on the desktop through the freedesktop notification service on the
//! session bus (org.freedesktop.Notifications), each with a default action: a click on it is
//! told by `opened` with the notification's view. Without a session bus or a service that
//! answers, nothing is shown and the first failure is logged; nothing else changes.
//! Lives on the UI thread; show() only there.
class DesktopNotifications : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifications(QObject* parent = nullptr);

  void show(const Notification& notification);

 signals:
  //! The user clicked a notification that opens `view` (a route of the front end).
  void opened(const QString& view);

 private slots:
  void action_invoked(uint id, const QString& action);
  void closed(uint id, uint reason);

 private:
  void failed(const QString& why);

  bool failure_logged_ = false;
  QHash<uint, QString> views_;  // by the service's id, while shown
};

}  // namespace tavrix::desktop
