/*
 * Drives HttpSession against a local server whose routes the tests set up, then checks the reply
 * or the exception. Failures come out as NetworkError, or as HttpError when the server answered
 * with an error status, and some tests pin the exact message. The last test needs no server: it
 * checks how addresses are moved onto another host and how queries are encoded.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "base/cancellation.h"
#include "base/error.h"
#include "config/log.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using test::FixtureServer;
using test::gzip;

TEST(HttpSession, GetSendsBrowserHeadersFollowsRedirectsAndDecodesGzip) {
  FixtureServer server;
  server.get("/old",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
  // The body carries the Accept-Encoding the session sent, so the text expected below proves both
  // that gzip alone was offered and that the body was inflated.
  server.get("/new", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gzip("你好 " + req.get_header_value("Accept-Encoding")), "text/plain");
  });
  HttpOptions options;
  options.referer = "https://www.csindex.com.cn/";
  HttpSession session(options);
  auto reply = session.get(server.base_url() + "/old");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "你好 gzip");
  EXPECT_EQ(reply.url, server.base_url() + "/new");
  // front() is the request for /old, so these headers are those of the first hop.
  auto first = server.requests().front();
  EXPECT_EQ(first.header("Referer"), "https://www.csindex.com.cn/");
  EXPECT_NE(first.header("User-Agent").find("Mozilla/5.0"), std::string::npos);
}

TEST(HttpSession, ReusesOneConnectionAndPostsBodies) {
  FixtureServer server;
  std::set<int> client_ports;  // one port per connection
  server.post("/api", [&](const httplib::Request& req, httplib::Response& res) {
    client_ports.insert(req.remote_port);
    res.set_content("echo:" + req.body, "application/json");
  });
  HttpSession session;
  // A new connection for each post would show up as several ports, so one port after twenty posts
  // means the connection was kept open between them.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(session
                  .post(server.base_url() + "/api", std::to_string(i),
                        {{"Content-Type", "application/json"}})
                  .body,
              "echo:" + std::to_string(i));
  }
  EXPECT_EQ(client_ports.size(), 1u);
}

TEST(HttpSession, ErrorStatusNamesStatusAndAddress) {
  FixtureServer server;
  server.get("/busy", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  HttpSession session;
  std::string url = server.base_url() + "/busy?x=1";
  try {
    session.get(url);
    FAIL();
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 503);
    EXPECT_NE(std::string(e.what()).find("503"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find(url), std::string::npos);
  }
}

TEST(HttpSession, TransportFailuresAndSilentServersFail) {
  FixtureServer server;
  server.get("/slow", [](const httplib::Request&, httplib::Response& res) {
    // Half a second more than the read timeout of one second, so the session gives up before the
    // reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("late", "text/plain");
  });
  HttpOptions options;
  options.read_timeout = std::chrono::seconds(1);
  HttpSession session(options);
  EXPECT_THROW(session.get(server.base_url() + "/slow"), NetworkError);
  // Nothing is expected to listen on port 1, so this fails while connecting and not while reading.
  EXPECT_THROW(session.get("http://127.0.0.1:1/"), NetworkError);
}

// The cap counts the body as the caller gets it: announced, streamed without a length, or
// inflated from gzip. A body of exactly the cap is read.
TEST(HttpSession, RepliesStopAtTheSizeCap) {
  FixtureServer server;
  const size_t cap = 1000;
  auto route = [&](const std::string& path, size_t size, const std::string& how) {
    // Captures by value, because the handler runs after route() has returned.
    server.get(path, [=](const httplib::Request&, httplib::Response& res) {
      std::string body(size, 'x');
      if (how == "gzip") {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzip(body), "text/plain");
      } else if (how == "chunked") {
        res.set_chunked_content_provider("text/plain", [body](size_t, httplib::DataSink& sink) {
          // Writes fixed pieces of 100 bytes, so size must be a multiple of 100, as 1000 and 1100
          // are.
          for (size_t i = 0; i < body.size(); i += 100) sink.write(body.data() + i, 100);
          sink.done();
          return true;
        });
      } else {
        res.set_content(body, "text/plain");
      }
    });
  };
  HttpOptions options;
  options.max_reply_bytes = cap;
  HttpSession session(options);
  for (std::string how : {"length", "chunked", "gzip"}) {
    SCOPED_TRACE(how);
    route("/at-" + how, cap, how);
    // Over the cap means 1100 bytes. Gzip packs a run of one letter into far fewer than 1000, so
    // that case fails on the inflated size alone.
    route("/over-" + how, cap + 100, how);
    EXPECT_EQ(session.get(server.base_url() + "/at-" + how).body.size(), cap);
    try {
      session.get(server.base_url() + "/over-" + how);
      ADD_FAILURE();
    } catch (const NetworkError& e) {
      EXPECT_EQ(std::string(e.what()), "请求 " + server.base_url() + "/over-" + how +
                                           " 失败: 回复超过上限 1000 字节，已停止读取");
    }
  }
}

TEST(HttpSession, RedirectsCanBeRefused) {
  FixtureServer server;
  server.get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new", 307);
  });
  server.get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("moved", "text/plain");
  });
  EXPECT_EQ(HttpSession().get(server.base_url() + "/old").body, "moved");
  HttpOptions options;
  options.follow_redirects = false;
  try {
    // The refusal is an exception and not a 307 reply. The message names the full target although
    // the server sent just /new, so the session resolves it against the request's address.
    HttpSession(options).get(server.base_url() + "/old");
    ADD_FAILURE();
  } catch (const NetworkError& e) {
    EXPECT_EQ(std::string(e.what()), "请求 " + server.base_url() + "/old 失败: 回复要求重定向到 " +
                                         server.base_url() + "/new，未跟随");
  }
}

TEST(SourceUrl, BaseReplacesSchemeAndHostOnly) {
  EXPECT_EQ(source_url(std::nullopt, "https://push2.eastmoney.com/api/qt/clist/get?pn=1"),
            "https://push2.eastmoney.com/api/qt/clist/get?pn=1");
  // The closing slash goes, since the path put after the base brings its own.
  auto base = source_base("http://127.0.0.1:8765/");
  EXPECT_EQ(base, "http://127.0.0.1:8765");
  EXPECT_EQ(source_base(""), std::nullopt);
  EXPECT_EQ(source_base(nullptr), std::nullopt);
  EXPECT_EQ(source_url(base, "https://push2.eastmoney.com/api/qt/clist/get?pn=1&fs=m:1+t:1"),
            "http://127.0.0.1:8765/api/qt/clist/get?pn=1&fs=m:1+t:1");
  // The path is kept as it stands, double slash included; an address without a path gets a single
  // slash, as the next case shows.
  EXPECT_EQ(source_url(base, "http://www.pbc.gov.cn//zhengcehuobisi/a.html"),
            "http://127.0.0.1:8765//zhengcehuobisi/a.html");
  EXPECT_EQ(source_url(base, "https://open.lixinger.com"), "http://127.0.0.1:8765/");
  HttpOptions options;
  options.source_base = base;
  EXPECT_EQ(HttpSession(options).source_url("https://open.lixinger.com/api/x"),
            "http://127.0.0.1:8765/api/x");
  // A plus in a query may be read as a space, so + becomes %2B and a space %20. Names are encoded
  // too: 名 is E5 90 8D in UTF-8.
  EXPECT_EQ(with_query("http://h/p", {{"fs", "m:1+t:1"}, {"名", "a b"}}),
            "http://h/p?fs=m%3A1%2Bt%3A1&%E5%90%8D=a%20b");
  EXPECT_EQ(url_encode("../H11001?x"), "..%2FH11001%3Fx");
}

}  // namespace
}  // namespace tavrix
