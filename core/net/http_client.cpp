/*
 * Sends HTTP requests over one reused libcurl handle and prepares their addresses. get and post
 * both end in perform, which sets the handle up afresh, runs the transfer and turns the outcome
 * into a response or an exception. While data flows, libcurl calls write_body to collect the body
 * and abort_when_stopped to watch for cancellation, and perform afterwards works out from their
 * traces which error to throw. Swapping in a source base and adding a query are steps for the
 * caller: perform fetches the address as given.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "base/cancellation.h"
#include "base/error.h"

namespace tavrix {
namespace {

void global_init() {
  static std::once_flag once;
  // libcurl must be initialised before the first handle is made; call_once makes sessions built at
  // the same time on several threads wait for that one run.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body being read; curl hands it over already decoded, so the cap also bounds gzip bombs.
struct BodySink {
  std::string& body;
  std::size_t limit;
  bool over = false;
};

size_t write_body(char* data, size_t size, size_t count, void* out) {
  auto* sink = static_cast<BodySink*>(out);
  size_t n = size * count;
  // Compares with the room left, which cannot go below zero because the body never grows past the
  // limit. With a limit of 10 and 8 bytes held, 2 more are taken and 3 are refused.
  if (n > sink->limit - sink->body.size()) {
    sink->over = true;
    return 0;  // any count other than n makes curl abort the transfer
  }
  sink->body.append(data, n);
  return n;
}

std::string size_text(std::size_t bytes) {
  // Whole mebibytes are shown as MB: 67108864 gives "64 MB", while 1000 gives "1000 字节".
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " 字节";
}

// Aborts the transfer once the work it serves is asked to stop. libcurl calls it often while
// data flows and about once a second while it waits.
int abort_when_stopped(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return current_cancellation().cancelled() ? 1 : 0;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& name, const std::string& value) {
    // libcurl copies the string, so the temporary may go at once.
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
};

}  // namespace

std::string url_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, taken as unsigned so that those above 127 give valid hex indexes: "中" in UTF-8
  // becomes "%E4%B8%AD".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

HttpSession::HttpSession(HttpOptions options) : options_(std::move(options)) {
  global_init();
  curl_ = curl_easy_init();
  if (!curl_) throw NetworkError("无法初始化 HTTP 客户端");
}

HttpSession::~HttpSession() {
  curl_easy_cleanup(static_cast<CURL*>(curl_));
}

HttpResponse HttpSession::get(const std::string& url, const HttpHeaders& headers) {
  return perform(url, nullptr, headers);
}

HttpResponse HttpSession::post(const std::string& url, const std::string& body,
                               const HttpHeaders& headers) {
  return perform(url, &body, headers);
}

HttpResponse HttpSession::perform(const std::string& url, const std::string* body,
                                  const HttpHeaders& headers) {
  current_cancellation().check();
  CURL* curl = static_cast<CURL*>(curl_);
  // Options of the previous request are dropped; the connection itself is kept.
  curl_easy_reset(curl);
  HttpResponse response;
  // libcurl keeps only a pointer to this list, so it has to live until the transfer has ended.
  HeaderList list;
  for (const auto& [name, value] : options_.headers) list.add(name, value);
  for (const auto& [name, value] : headers) list.add(name, value);
  // Starts empty, so that a failure can tell whether libcurl wrote a detail here.
  char error[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  BodySink sink{response.body, options_.max_reply_bytes};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Refuses a reply whose announced length is over the limit before its body is read; write_body
  // covers unannounced lengths and the decoded size.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its time-outs, which does not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  if (!options_.referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, options_.referer.c_str());
  if (options_.accept_gzip) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  // An empty file name starts the cookie engine without reading a file; the cookies it holds
  // survive curl_easy_reset, so they last as long as the session.
  if (options_.keep_cookies) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(options_.connect_timeout.count()));
  // No byte for read_timeout seconds ends the request, like a socket read time-out.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.read_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options_.total_timeout.count()));
  // Without a body the request stays a GET, the default after the reset; an empty body is still a
  // POST.
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The body is not copied, so the caller's string must stay unchanged until the transfer ends.
    // The explicit size lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_stopped);
  // libcurl calls the progress callback only when progress is switched on.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  CURLcode code = curl_easy_perform(curl);
  // Comes first so that a requested stop surfaces as StoppedError and not as a network failure.
  if (code == CURLE_ABORTED_BY_CALLBACK) current_cancellation().check();
  // Tested before the general error, because a transfer cut off by write_body would otherwise be
  // reported as a mere write error.
  if (sink.over || code == CURLE_FILESIZE_EXCEEDED) {
    throw NetworkError("请求 " + url + " 失败: 回复超过上限 " + size_text(sink.limit) +
                       "，已停止读取");
  }
  if (code != CURLE_OK) {
    std::string detail = error[0] ? error : curl_easy_strerror(code);
    throw NetworkError("请求 " + url + " 失败: " + detail);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  response.url = effective ? effective : url;
  char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  if (type) response.content_type = type;
  char* location = nullptr;
  // A 3xx reply without a redirect target, such as 304, passes this test and is returned to the
  // caller.
  if (!options_.follow_redirects && response.status >= 300 && response.status <= 399 &&
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    throw NetworkError("请求 " + url + " 失败: 回复要求重定向到 " + location + "，未跟随");
  }
  // libcurl counts a 404 as a successful transfer here, so the status needs its own test.
  if (response.status >= 400 && response.status <= 599) throw HttpError(response.status, url);
  return response;
}

std::string HttpSession::source_url(std::string_view url) const {
  // The qualified name is needed: inside the class, the member of the same name hides the free
  // function.
  return tavrix::source_url(options_.source_base, url);
}

std::optional<std::string> source_base(const char* text) {
  if (!text || !*text) return std::nullopt;
  std::string out = text;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string source_url(const std::optional<std::string>& base, std::string_view url) {
  if (!base) return std::string(url);
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  // Skips the three characters of "://" so that the search starts at the host: for an https
  // address the scheme ends at 5 and the search begins at 8.
  auto path = url.find('/', scheme + 3);
  return *base + std::string(path == std::string_view::npos ? "/" : url.substr(path));
}

std::string with_query(std::string url,
                       const std::vector<std::pair<std::string, std::string>>& query) {
  // The first parameter opens the query or joins an existing one: "/a" with q = "x y" and n = "1"
  // gives "/a?q=x%20y&n=1".
  char sep = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : query) {
    url += sep;
    url += url_encode(name) + "=" + url_encode(value);
    sep = '&';
  }
  return url;
}

}  // namespace tavrix
