#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace tavrix::desktop {

//! The scheme a page reads large bridge replies from: "tavrix-reply:<id>".
inline constexpr char REPLY_SCHEME[] = "tavrix-reply";

//! Replies of at least this many bytes reach the page through the reply scheme. The web channel
//! wraps a reply's text in a JSON message of its own, which the page parses, and the page then
//! parses the text inside it once more; read from the scheme, the bytes cross once and are
//! parsed once. A small reply takes the channel: one message is quicker than two.
inline constexpr size_t LARGE_REPLY_BYTES = 32 * 1024;

//! Registers the reply scheme with the web engine for pages that are local files (the packaged
//! front end) or not (a development server). Must run before the first web profile is made;
//! later calls do nothing.
void register_reply_scheme(bool local_pages);

//! Bridge replies waiting for their page to fetch them, in memory only, each under an id of 128
//! random bits and handed out once. Thread-safe.
class ReplyStore {
 public:
  //! How long a reply that no page fetches (its page reloaded meanwhile) is kept.
  static constexpr std::chrono::seconds KEPT{60};

  //! Keeps `bytes` and returns the address of their one fetch. Drops replies older than KEPT.
  QUrl keep(QByteArray bytes);
  //! The bytes kept at `url`, no longer kept; nothing for an address unknown, taken or expired.
  std::optional<QByteArray> take(const QUrl& url);

 private:
  struct Kept {
    QByteArray bytes;
    std::chrono::steady_clock::time_point since;
  };
  std::mutex mutex_;
  QHash<QString, Kept> kept_;
};

//! The replies of every bridge of the process.
ReplyStore& replies();

//! Serves the reply scheme: a GET from a page whose origin `is_app_origin` accepts receives the
//! reply's bytes once (JSON text as application/json, a packed reply as
//! application/octet-stream); anything else is refused.
class ReplySchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  ReplySchemeHandler(ReplyStore& store, std::function<bool(const QUrl&)> is_app_origin,
                     QObject* parent = nullptr)
      : QWebEngineUrlSchemeHandler(parent),
        store_(store),
        is_app_origin_(std::move(is_app_origin)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  ReplyStore& store_;
  std::function<bool(const QUrl&)> is_app_origin_;
};

}  // namespace tavrix::desktop
