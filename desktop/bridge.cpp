/*
 * Carries a page's calls to the Api and brings the results back as signals. Each call is parsed
 * and run on a pool thread, which also picks the form of the answer: packed, kept behind an
 * address, or inline text. Results and progress are then queued to the application's thread, where
 * the bridge is looked at again and the signal is dropped if it has gone.
 */
#include "bridge.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "api/api.h"
#include "json/json.h"
#include "packed_reply.h"
#include "replies.h"

namespace tavrix::desktop {

std::string reply_json(const std::string& envelope) {
  // An escaped Chinese character takes six bytes instead of three, so a 1000-byte envelope stays
  // in ASCII up to 1250 bytes, about 83 such characters.
  std::string ascii = ascii_json(envelope);
  return ascii.size() <= envelope.size() + envelope.size() / 4 ? ascii : envelope;
}

QString reply_text(const std::string& envelope) {
  return QString::fromStdString(reply_json(envelope));
}

Bridge::Bridge(Api& api, QThreadPool& pool, QObject* parent)
    : QObject(parent), api_(api), pool_(pool) {
  // Heard on the run's thread, emitted on the UI thread, while this bridge lives.
  api.update_progress().listen([self = QPointer<Bridge>(this)](const Json& progress) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, text = QString::fromStdString(dump(progress))] {
          if (self) emit self->progress(text);
        },
        Qt::QueuedConnection);
  });
}

void Bridge::call(const QString& id, const QString& operation, const QString& args) {
  QPointer<Bridge> self(this);
  // The api is captured by itself, not reached through self: the bridge may be destroyed while the
  // worker still runs.
  pool_.start([self, &api = api_, id, name = operation.toStdString(), text = args.toStdString()] {
    bool ok = true;
    QString payload;
    QString url;
    try {
      // Inside the try, so arguments that are refused or do not parse are answered as a failed
      // call.
      check_json_depth(text, "页面传来的参数");
      Json parsed = text.empty() ? Json::array() : Json::parse(text);
      Response response = api.invoke(name, parsed);
      if (auto packed = packed_reply(response)) {
        // The fragment tells the page the form; its request leaves it out.
        QUrl at = replies().keep(QByteArray::fromStdString(*packed));
        at.setFragment(PACKED_FRAGMENT);
        url = at.toString();
      } else if (std::string envelope = response.to_json_text();
                 envelope.size() >= LARGE_REPLY_BYTES) {
        url = replies().keep(QByteArray::fromStdString(reply_json(envelope))).toString();
      } else {
        payload = reply_text(envelope);
      }
    } catch (const std::exception& e) {
      ok = false;
      payload = QString::fromStdString(e.what());
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, id, ok, p = std::move(payload), url = std::move(url)] {
          if (!self) return;
          // A failure throws before url is set, so an empty url covers both inline results and
          // errors.
          if (url.isEmpty()) {
            emit self->reply(id, ok, p);
          } else {
            emit self->reply_at(id, url);
          }
        },
        Qt::QueuedConnection);
  });
}

}  // namespace tavrix::desktop
