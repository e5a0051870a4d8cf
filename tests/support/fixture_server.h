#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tavrix::test {

//! A request the fixture server received.
struct ReceivedRequest {
  std::string method;
  std::string path;   //!< without the query
  std::string query;  //!< the raw query string, without "?"
  std::string body;   //!< of requests answered by a route registered with post()
  std::vector<std::pair<std::string, std::string>> headers;
  int remote_port = 0;  //!< the client's port: requests on one connection share it
  std::string header(const std::string& name) const;
  std::string param(const std::string& name) const;  //!< decoded query parameter, "" if absent
};

//! An HTTP server on a free loopback port that answers with fixtures, in a thread of its own.
//! Stands in for the public sources in tests.
class FixtureServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  //! Listens on 127.0.0.1:`port`, or on a free port when `port` is 0. Throws when it cannot.
  explicit FixtureServer(int port = 0);
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  //! Routes are exact paths (query ignored); register them before start() or at any time.
  void get(const std::string& path, Handler handler);
  void post(const std::string& path, Handler handler);
  //! Serves a fixed body for GET `path`.
  void serve(const std::string& path, std::string body, std::string content_type = "text/html");
  //! `answer` sees every request before the routes and answers it instead of them when it gives
  //! true: a fault of a source (an error, a challenge page, a reply that never comes) put in
  //! front of fixtures that stay as they are. Called on the server's threads.
  void intercept(std::function<bool(const httplib::Request&, httplib::Response&)> answer);

  //! "http://127.0.0.1:PORT".
  std::string base_url() const;
  std::vector<ReceivedRequest> requests() const;
  void clear_requests();

  httplib::Server& server() { return *server_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::function<bool(const httplib::Request&, httplib::Response&)> intercept_;
};

//! Sets TAVRIX_SOURCE_BASE for the life of the guard, so the programs a test of whole processes
//! starts meanwhile fetch every public source from the fixture server (in-process code is given
//! a TestEnvironment instead).
class ScopedSourceBase {
 public:
  explicit ScopedSourceBase(const std::string& base);
  ~ScopedSourceBase();

 private:
  std::string previous_;
  bool had_previous_;
};

//! `text` compressed as a gzip stream (a reply with "Content-Encoding: gzip").
std::string gzip(const std::string& text);

//! A ZIP archive (an .xlsx workbook) of the members, by name, each deflated.
std::string zip_archive(const std::vector<std::pair<std::string, std::string>>& members);

//! The content of tests/fixtures/<relative>.
std::string fixture(const std::string& relative);

}  // namespace tavrix::test
