#include "replies.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "config/log.h"

namespace tavrix::desktop {

void register_reply_scheme(bool local_pages) {
  static std::once_flag once;
  std::call_once(once, [local_pages] {
    QWebEngineUrlScheme scheme(REPLY_SCHEME);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Read by the page's own requests (CORS-enabled), as a secure origin would be; the page's
    // policy admits it for connections only. A page that is a local file reaches local schemes
    // only (the profile keeps local content from remote addresses), and a page of a server
    // reaches no local scheme.
    auto flags = QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::SecureScheme;
    if (local_pages) flags |= QWebEngineUrlScheme::LocalScheme;
    scheme.setFlags(flags);
    QWebEngineUrlScheme::registerScheme(scheme);
  });
}

QUrl ReplyStore::keep(QByteArray bytes) {
  quint32 bits[4];
  QRandomGenerator::system()->fillRange(bits);
  QString id = QByteArray(reinterpret_cast<const char*>(bits), sizeof bits).toHex();
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  kept_.removeIf([&](const auto& entry) { return now - entry.value().since > KEPT; });
  kept_.insert(id, Kept{std::move(bytes), now});
  return QUrl(QString(REPLY_SCHEME) + ":" + id);
}

std::optional<QByteArray> ReplyStore::take(const QUrl& url) {
  if (url.scheme() != REPLY_SCHEME) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto found = kept_.find(url.path());
  if (found == kept_.end()) return std::nullopt;
  QByteArray bytes = std::move(found->bytes);
  kept_.erase(found);
  return bytes;
}

ReplyStore& replies() {
  static ReplyStore store;
  return store;
}

void ReplySchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET" || !is_app_origin_(job->initiator())) {
    Logger("main").warning("拒绝读取桥接应答: {}", job->initiator().toString().toStdString());
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  auto bytes = store_.take(job->requestUrl());
  if (!bytes) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // JSON text begins with '{'; a packed reply with its own mark.
  QByteArray type = bytes->startsWith('{') ? "application/json" : "application/octet-stream";
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(*bytes));
  buffer->open(QIODevice::ReadOnly);
  job->reply(type, buffer);
}

}  // namespace tavrix::desktop
