#pragma once

#include <QObject>
#include <QString>
#include <string>

class QThreadPool;

namespace tavrix {
class Api;
}

namespace tavrix::desktop {

//! An envelope's JSON text as a reply carries it to the page. The page's engine holds text that
//! has a single Chinese character in it two bytes per character all along, and parses it more
//! slowly: a reply of numbers under a few Chinese column names (a 30-year history) is read in
//! about half the time when its text is in seven-bit characters (ascii_json). Text mostly in
//! Chinese (the index list) would grow too much by its escapes: it stays as it is, above a
//! quarter more characters.
std::string reply_json(const std::string& envelope);
//! reply_json as the web channel carries it.
QString reply_text(const std::string& envelope);

//! The object a page's private script world sees through the web channel. Each call runs on
//! the pool, off the UI thread (an update can take many minutes), and is answered by the
//! `reply` signal. Payloads are JSON text: the web channel of Qt 6.4 loses QJsonValue returns.
class Bridge : public QObject {
  Q_OBJECT
 public:
  //! `api` and `pool` must outlive every call started through this bridge. The progress of the
  //! updates the api runs reaches the page through the `progress` signal.
  Bridge(Api& api, QThreadPool& pool, QObject* parent = nullptr);

  //! Runs `operation` with `args` (a JSON array as text). Answers reply(id, true, envelope)
  //! or, for a failed call, reply(id, false, message). A large tabular envelope (packed_reply)
  //! or one of LARGE_REPLY_BYTES or more of JSON text is kept in replies() and answered by
  //! reply_at(id, its address). `id` is the caller's, passed back as is.
  Q_INVOKABLE void call(const QString& id, const QString& operation, const QString& args);

 signals:
  void reply(const QString& id, bool ok, const QString& payload);
  //! A successful call whose envelope the page fetches once from `url`: UTF-8 JSON text, or
  //! packed when `url` ends in "#packed".
  void reply_at(const QString& id, const QString& url);
  //! A run's progress as JSON text (UpdateProgress), pushed at every change.
  void progress(const QString& json);

 private:
  Api& api_;
  QThreadPool& pool_;
};

}  // namespace tavrix::desktop
