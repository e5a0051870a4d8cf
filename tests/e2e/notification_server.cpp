// A desktop notification service for tests, on the session bus of DBUS_SESSION_BUS_ADDRESS:
// it owns org.freedesktop.Notifications and shows nothing. Each Notify call is written to
// standard output as one line "NOTIFY {json}" (id, app, summary, body, actions). A line
// "invoke ID ACTION" on standard input makes it send ActionInvoked(ID, ACTION), as a click
// would. It writes "READY" once it owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

const QString PATH = "/org/freedesktop/Notifications";
const QString INTERFACE = "org.freedesktop.Notifications";

}  // namespace

class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    uint id = replaces ? replaces : ++last_id_;
    QJsonObject line{{"id", int(id)},
                     {"app", app},
                     {"summary", summary},
                     {"body", body},
                     {"actions", QJsonArray::fromStringList(actions)}};
    std::printf("NOTIFY %s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return id;
  }
  QStringList GetCapabilities() { return {"actions", "body"}; }
  void CloseNotification(uint id) { closed(id, 3); }
  QString GetServerInformation(QString& vendor, QString& version, QString& protocol) {
    vendor = "tests";
    version = "1";
    protocol = "1.2";
    return "notification-server";
  }

 public:
  void invoke(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(PATH, INTERFACE, "ActionInvoked");
    signal << id << action;
    QDBusConnection::sessionBus().send(signal);
    closed(id, 2);
  }

 private:
  void closed(uint id, uint reason) {
    QDBusMessage signal = QDBusMessage::createSignal(PATH, INTERFACE, "NotificationClosed");
    signal << id << reason;
    QDBusConnection::sessionBus().send(signal);
  }
  uint last_id_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  NotificationServer server;
  if (!bus.isConnected() || !bus.registerObject(PATH, &server, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(INTERFACE)) {
    std::fprintf(stderr, "cannot serve on the session bus: %s\n",
                 bus.lastError().message().toUtf8().constData());
    return 1;
  }
  std::printf("READY\n");
  std::fflush(stdout);
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string line;
    if (!std::getline(std::cin, line)) return QCoreApplication::quit();
    QStringList words = QString::fromStdString(line).split(' ', Qt::SkipEmptyParts);
    if (words.size() == 3 && words[0] == "invoke") server.invoke(words[1].toUInt(), words[2]);
  });
  return app.exec();
}

#include "notification_server.moc"
