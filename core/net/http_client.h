#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrix {

//! A desktop browser's User-Agent, sent by default so that the public sources answer
//! as they do to a person.
inline constexpr const char* DESKTOP_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

//! Largest reply body a session reads, counted after gzip decoding: the biggest real reply (a
//! workbook of all indexes) is a few megabytes, so a larger one is a fault or a decompression bomb.
inline constexpr std::size_t MAX_REPLY_BYTES = 64u << 20;

struct HttpOptions {
  std::string user_agent = DESKTOP_USER_AGENT;
  std::string referer;  //!< sent when not empty
  HttpHeaders headers;  //!< sent with every request of the session
  std::chrono::seconds connect_timeout{15};
  //! Longest wait for the next data of a reply before the request fails.
  std::chrono::seconds read_timeout{30};
  //! Whole-request limit; zero for none.
  std::chrono::seconds total_timeout{120};
  bool accept_gzip = true;
  //! A reply whose (decoded) body would exceed this fails with NetworkError.
  std::size_t max_reply_bytes = MAX_REPLY_BYTES;
  //! False: a redirect is not followed and fails with NetworkError naming its target, so a
  //! request body (a token) is never sent on to another address.
  bool follow_redirects = true;
  //! True: cookies the source sets are kept in memory for the session's life and sent back
  //! on its later requests (a site that ties its pages to a session); never written to disk.
  bool keep_cookies = false;
  //! Where the public sources are fetched instead of their own hosts (a mirror, a test
  //! server), e.g. "http://127.0.0.1:8765" without a trailing "/"; none for their own hosts.
  //! The Environment's session factory sets it; see HttpSession::source_url.
  std::optional<std::string> source_base;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string url;           //!< after redirects
  std::string content_type;  //!< the Content-Type header, if any
};

//! One connection to the sources, reused by every request made through it (an adapter
//! makes hundreds of requests in a row). Follows redirects (unless told not to), decodes gzip,
//! and stops reading a reply at `max_reply_bytes`.
//! A request is not started, and one in flight is aborted within about a second, once the
//! calling thread's current_cancellation() is cancelled: it then throws StoppedError.
//! Not thread-safe: make one per operation.
class HttpSession {
 public:
  explicit HttpSession(HttpOptions options = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  //! Throws NetworkError for a transport failure (no connection, time-out, a reply over the size
  //! cap, a redirect not followed) and HttpError for a reply status of 400 to 599.
  HttpResponse get(const std::string& url, const HttpHeaders& headers = {});
  HttpResponse post(const std::string& url, const std::string& body,
                    const HttpHeaders& headers = {});

  //! The address to fetch for a public source's address: source_url(options.source_base, url).
  std::string source_url(std::string_view url) const;

 private:
  HttpResponse perform(const std::string& url, const std::string* body, const HttpHeaders& headers);

  HttpOptions options_;
  void* curl_;  // CURL*
};

//! The environment variable that points every public source at another host; the start-up
//! object reads it (once) for the process's Environment.
inline constexpr const char* SOURCE_BASE_VARIABLE = "TAVRIX_SOURCE_BASE";

//! A source base from the variable's text: nothing for none or an empty text, trailing "/"
//! dropped.
std::optional<std::string> source_base(const char* text);

//! The address to fetch for a public source's address: with a source base, its scheme and host
//! replace those of `url`, the path and query are kept.
std::string source_url(const std::optional<std::string>& base, std::string_view url);

//! The text percent-encoded for a path segment or query value: only letters, digits and
//! "-_.~" stay as they are, so "/" or "?" in a value cannot change the address's shape.
std::string url_encode(std::string_view text);

//! `url` with its query parameters appended, each name and value percent-encoded.
std::string with_query(std::string url,
                       const std::vector<std::pair<std::string, std::string>>& query);

}  // namespace tavrix
