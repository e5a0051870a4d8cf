/*
 * Keeps one program per data directory by a file lock and lets other processes talk to it over a
 * Unix socket. The server claims the lock, binds the socket and starts an accepting thread, which
 * gives each connection a thread that reads a request, runs the handler and writes the reply until
 * the peer closes. The client sends a request and reads messages until the reply arrives. Both
 * sides share the same framing and the same check of the peer's user. The list of open connections
 * is shared between threads under mutex_, and shutdown depends on a strict order of wake, join and
 * close.
 */
#include "instance/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "base/error.h"

namespace tavrix {
namespace fs = std::filesystem;
namespace {

// FNV-1a: the same name for the same directory in every build of both programs.
std::string directory_hash(const std::string& text) {
  // The numbers here are part of the socket's name: a program built with others would look for a
  // different file.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Sixteen hex digits, padded with zeros, and the closing NUL.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

sockaddr_un address_of(const fs::path& socket) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = socket.native();
  // A path as long as sun_path is refused too, because the copy below includes the closing NUL.
  if (text.size() >= sizeof addr.sun_path) throw Error("套接字路径过长：" + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Asks the kernel who is at the other end, so the answer does not rest on what the peer sends. A
// failed query counts as another user.
bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default ends
    // the process; here it becomes an error to throw. A short send is continued by the loop.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error("连接已断开");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// False at the end of the stream before the first byte; throws when it ends later.
bool read_all(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, data + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error("连接已断开");
    if (n == 0) {
      if (got == 0) return false;
      throw Error("消息不完整");
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

fs::path instance_socket_path(const fs::path& data_dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path dir = runtime && *runtime ? fs::path(runtime) : data_dir;
  // Makes different spellings of a directory hash alike: from /home/u, both "data" and "./data/"
  // become /home/u/data.
  fs::path named = fs::absolute(data_dir).lexically_normal();
  if (!named.has_filename()) named = named.parent_path();  // a final "/"
  return dir / ("tavrix-" + directory_hash(named.string()) + ".sock");
}

void write_message(int fd, const Json& message) {
  std::string text = dump(message);
  // Checked before the head is written, so an oversized message leaves the stream intact, and the
  // length fits the 32 bits of the head.
  if (text.size() > MAX_INSTANCE_MESSAGE) throw Error("消息过长");
  auto n = static_cast<std::uint32_t>(text.size());
  // Highest byte first: a text of 300 bytes has the head 0, 0, 1, 44.
  const char head[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                        static_cast<char>(n >> 8), static_cast<char>(n)};
  write_all(fd, head, 4);
  write_all(fd, text.data(), text.size());
}

std::optional<Json> read_message(int fd) {
  unsigned char head[4];
  if (!read_all(fd, reinterpret_cast<char*>(head), 4)) return std::nullopt;
  std::uint32_t n = (std::uint32_t(head[0]) << 24) | (std::uint32_t(head[1]) << 16) |
                    (std::uint32_t(head[2]) << 8) | head[3];
  // Refuses the announced length before memory is set aside for it.
  if (n > MAX_INSTANCE_MESSAGE) throw Error("消息过长");
  std::string text(n, '\0');
  // The head has already arrived, so an end of stream here means a message cut short. A length of
  // 0 skips the read, and the empty text then fails to parse.
  if (n > 0 && !read_all(fd, text.data(), n)) throw Error("消息不完整");
  check_json_depth(text, "消息");
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) throw Error("消息不是合法的 JSON");
  return message;
}

//--- the client -----------------------------------------------------------------------------

std::unique_ptr<InstanceConnection> InstanceConnection::connect(const fs::path& socket) {
  // An overlong path throws here, before there is a descriptor to close.
  sockaddr_un addr = address_of(socket);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !same_user(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<InstanceConnection>(new InstanceConnection(fd));
}

InstanceConnection::~InstanceConnection() {
  ::close(fd_);
}

// Replies carry no identifier, so the first one read is taken as the answer: use a connection for
// one exchange at a time. Without `on_message`, the messages before the reply are dropped.
Json InstanceConnection::exchange(const Json& request,
                                  const std::function<void(const Json&)>& on_message) {
  write_message(fd_, request);
  while (auto message = read_message(fd_)) {
    if (message->is_object() && message->value("type", "") == "reply") return *message;
    if (on_message) on_message(*message);
  }
  throw Error("正在运行的程序在应答前关闭了连接");
}

//--- the server -----------------------------------------------------------------------------

std::unique_ptr<InstanceServer> InstanceServer::claim(const fs::path& socket, Handler handler) {
  // The lock decides who is first, also between two programs starting at once; the socket
  // file of a program that crashed is then simply replaced.
  fs::path lock_path = socket;
  // A separate file holds the lock because the socket file is deleted and made anew. It is left in
  // place at shutdown: deleting it could let two processes each lock a different file of the same
  // name.
  lock_path += ".lock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) throw Error("无法创建实例锁文件：" + lock_path.string());
  // The kernel releases this lock when its descriptor closes, also after a crash, so a leftover
  // lock file does not block the next start.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    return nullptr;
  }
  sockaddr_un addr = address_of(socket);
  ::unlink(socket.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Made 0600 from the start: no moment in which another user could connect.
  mode_t mask = ::umask(0177);
  bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(mask);
  if (!bound || ::listen(fd, 16) != 0) {
    // Read before close, which may overwrite errno.
    std::string reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    throw Error("无法监听本地套接字 " + socket.string() + "：" + reason);
  }
  ::chmod(socket.c_str(), 0600);
  return std::unique_ptr<InstanceServer>(
      new InstanceServer(socket, lock_fd, fd, std::move(handler)));
}

InstanceServer::InstanceServer(fs::path socket, int lock_fd, int listen_fd, Handler handler)
    : socket_(std::move(socket)),
      lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      handler_(std::move(handler)) {
  // The pipe exists to interrupt the accepting thread, which otherwise waits in poll without a
  // time limit.
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw Error("无法创建管道");
  // Started last, since the loop uses the descriptors, the pipe and the handler at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: the acceptor ends first so that no new connection threads appear, then reads
// are shut down, then those threads are joined. Descriptors close after their last user is gone.
// The socket file is removed while the lock is still held, so it cannot be the socket of a
// successor.
InstanceServer::~InstanceServer() {
  char stop = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_[1], &stop, 1);
  acceptor_.join();
  {
    // serve() removes and closes a descriptor under this mutex, so each number in the list still
    // belongs to its connection. Shutting down just the read side lets a pending reply go out.
    std::lock_guard lock(mutex_);
    // A connection waiting for its next request ends now; one being answered ends after it.
    for (int fd : open_) ::shutdown(fd, SHUT_RD);
  }
  // Joined without holding the mutex, because serve() takes it on its way out and would wait
  // forever.
  for (auto& t : threads_) t.join();
  ::unlink(socket_.c_str());
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::close(lock_fd_);
}

void InstanceServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listening socket, so a stop wins over a connection that is waiting. The
    // byte stays in the pipe.
    if (fds[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!same_user(fd)) {
      ::close(fd);
      continue;
    }
    std::lock_guard lock(mutex_);
    open_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void InstanceServer::serve(int fd) {
  // Messages and the reply share the socket without a lock, so a handler must not call `send` from
  // several threads at once or after it has returned.
  Send send = [fd](const Json& message) { write_message(fd, message); };
  try {
    while (auto request = read_message(fd)) {
      Json reply;
      try {
        reply = handler_(*request, send);
      } catch (const std::exception& e) {
        // A failing handler costs one request: the peer gets the reason and the connection stays
        // open for the next. If the peer is gone, writing this reply throws and the outer catch
        // ends the loop.
        reply = failed_reply(e.what());
      }
      write_message(fd, reply);
    }
  } catch (const std::exception&) {
    // A peer that went away or sent no message: its connection ends.
  }
  // Removal and close happen under one lock; otherwise the destructor could shut down a number the
  // system had already reused.
  std::lock_guard lock(mutex_);
  std::erase(open_, fd);
  ::close(fd);
}

//--- the messages ---------------------------------------------------------------------------

Json raise_request() {
  return Json{{"type", "raise"}};
}

Json call_request(const std::string& name, const Json& args) {
  return Json{{"type", "call"}, {"operation", name}, {"args", args}};
}

Json call_reply(const std::string& envelope) {
  // The envelope travels as a JSON string, not as a parsed tree, so its key order and number
  // format survive the trip.
  return Json{{"type", "reply"}, {"ok", true}, {"envelope", envelope}};
}

Json failed_reply(const std::string& message) {
  return Json{{"type", "reply"}, {"ok", false}, {"error", message}};
}

// Under InstanceServer, `raise` and the operation run on the connection's own thread, and several
// connections can call them at the same time.
InstanceServer::Handler instance_handler(Api& api, std::function<void()> raise) {
  return [&api, raise = std::move(raise)](const Json& request, const InstanceServer::Send&) {
    const std::string type = request.is_object() ? request.value("type", "") : "";
    if (type == "raise") {
      raise();
      return Json{{"type", "reply"}, {"ok", true}};
    }
    if (type != "call") return failed_reply("未知的请求");
    const Json& name = request.contains("operation") ? request["operation"] : Json();
    if (!name.is_string()) return failed_reply("请求缺少操作名");
    try {
      // A call without "args" runs with an empty array.
      return call_reply(api.call(name.get<std::string>(),
                                 request.contains("args") ? request["args"] : Json::array()));
    } catch (const std::exception& e) {
      return failed_reply(e.what());
    }
  };
}

}  // namespace tavrix
