/*
 * Runs an HTTP server in its own thread and records what it was asked. A request first passes the
 * pre-routing handler, which appends it to requests_ and offers it to the interceptor, and only
 * then can it reach a route. mutex_ guards requests_ and intercept_, which the server's threads
 * share with the test. The remaining helpers read, gzip or zip content to be served, and point
 * child programs at a server through an environment variable.
 */
#include "support/fixture_server.h"

#include <httplib.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.h"

namespace tavrix::test {

std::string ReceivedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    // Header names are compared without case; the first match wins.
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

std::string ReceivedRequest::param(const std::string& name) const {
  httplib::Params params;
  httplib::detail::parse_query_text(query, params);
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

FixtureServer::FixtureServer(int port) : server_(std::make_unique<httplib::Server>()) {
  // Recorded before the handler runs: a client may look at the requests as soon as it has
  // its reply, before a logger called after the reply would have run.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest r;
    r.method = req.method;
    r.path = req.path;
    auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.remote_port = req.remote_port;
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    // Copied under the lock but called outside it: an interceptor may block for long or call
    // requests(), which takes the same mutex.
    decltype(intercept_) intercept;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(r));
      intercept = intercept_;
    }
    return intercept && intercept(req, res) ? httplib::Server::HandlerResponse::Handled
                                            : httplib::Server::HandlerResponse::Unhandled;
  });
  // A low limit would make the server close a reused connection after a few requests.
  server_->set_keep_alive_max_count(100000);
  server_->set_tcp_nodelay(true);  // else every reply waits ~40 ms for a delayed ACK
  if (port == 0) {
    // Binding here, before the thread starts, makes the port known to base_url() as soon as the
    // constructor returns. A failed bind leaves port_ at 0 or below.
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0) throw std::runtime_error("fixture server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits up to about a second (500 times 2 ms) for the listening loop to run.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

FixtureServer::~FixtureServer() {
  // stop() ends listen_after_bind(), which lets the join return. The handlers use this object, so
  // the thread must be finished before the members go.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

namespace {
// cpp-httplib routes are regular expressions; ours are exact paths.
std::string exact(const std::string& path) {
  std::string out;
  for (char c : path) {
    // Turns "/a.b" into "/a\.b", which no longer matches "/axb".
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}
}  // namespace

void FixtureServer::get(const std::string& path, Handler handler) {
  server_->Get(exact(path), std::move(handler));
}

void FixtureServer::post(const std::string& path, Handler handler) {
  server_->Post(exact(path), [this, handler = std::move(handler)](const httplib::Request& req,
                                                                   httplib::Response& res) {
    // The body is read after the request was recorded; requests on one connection come one
    // after another, so the connection's last record is this request.
    {
      std::lock_guard lock(mutex_);
      for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        if (it->remote_port == req.remote_port) {
          it->body = req.body;
          break;
        }
      }
    }
    // Runs without the lock, so it may call requests() and find the body there.
    handler(req, res);
  });
}

void FixtureServer::serve(const std::string& path, std::string body, std::string content_type) {
  get(path, [body = std::move(body), content_type = std::move(content_type)](
                const httplib::Request&, httplib::Response& res) {
    res.set_content(body, content_type);
  });
}

void FixtureServer::intercept(
    std::function<bool(const httplib::Request&, httplib::Response&)> answer) {
  // A request that has already copied the old function still uses it; later ones see the new one.
  // An empty function turns interception off.
  std::lock_guard lock(mutex_);
  intercept_ = std::move(answer);
}

std::string FixtureServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<ReceivedRequest> FixtureServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FixtureServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

ScopedSourceBase::ScopedSourceBase(const std::string& base) {
  const char* old = std::getenv("TAVRIX_SOURCE_BASE");
  had_previous_ = old != nullptr;
  // Copied before setenv, which may invalidate the pointer getenv gave. The separate flag tells an
  // unset variable from an empty one.
  if (old) previous_ = old;
  setenv("TAVRIX_SOURCE_BASE", base.c_str(), 1);
}

ScopedSourceBase::~ScopedSourceBase() {
  if (had_previous_) {
    setenv("TAVRIX_SOURCE_BASE", previous_.c_str(), 1);
  } else {
    unsetenv("TAVRIX_SOURCE_BASE");
  }
}

std::string fixture(const std::string& relative) {
  auto path = std::filesystem::path(TAVRIX_SOURCE_DIR) / "tests" / "fixtures" / relative;
  if (!std::filesystem::exists(path)) throw std::runtime_error("no fixture " + path.string());
  return read_file(path);
}

std::string gzip(const std::string& text) {
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of its
  // own.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = text.size();
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = out.size();
  // One call is enough because the buffer holds the worst case: compressBound plus 32 bytes for
  // the longer gzip wrapper.
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zip_archive(const std::vector<std::pair<std::string, std::string>>& members) {
  TempDir dir;
  std::string path = (dir / "archive.zip").string();
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) throw std::runtime_error("cannot write " + path);
  for (const auto& [name, content] : members) {
    zipOpenNewFileInZip(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zip);
  }
  // Writes the archive's central directory, so it must come before the file is read back.
  zipClose(zip, nullptr);
  return read_file(path);
}

}  // namespace tavrix::test
