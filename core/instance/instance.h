#pragma once

// One running program per data directory, and the way other processes reach it: a local socket
// in the user's runtime directory that only the same user may use. Messages are framed JSON:
// four bytes of length (big-endian), then the JSON text.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "json/json.h"

namespace tavrix {

//! The largest message either side accepts: envelopes of large datasets fit.
inline constexpr std::uint32_t MAX_INSTANCE_MESSAGE = 256u << 20;

//! Where the program of data directory `data_dir` listens: tavrix-<hash of the directory>.sock
//! in $XDG_RUNTIME_DIR, or in the data directory itself when the variable is unset (both are
//! the user's alone).
std::filesystem::path instance_socket_path(const std::filesystem::path& data_dir);

//! Writes one message. Throws Error when the peer is gone.
void write_message(int fd, const Json& message);
//! Reads one message; nullopt at the end of the stream before a message began. Throws Error
//! for a message cut short, over MAX_INSTANCE_MESSAGE or no JSON.
std::optional<Json> read_message(int fd);

//! A connection to the running program. Owns its socket.
class InstanceConnection {
 public:
  //! Connects to the program listening at `socket`, checking that it runs as this user. Nothing
  //! when none listens there (or it is another user's).
  static std::unique_ptr<InstanceConnection> connect(const std::filesystem::path& socket);
  ~InstanceConnection();
  InstanceConnection(const InstanceConnection&) = delete;
  InstanceConnection& operator=(const InstanceConnection&) = delete;

  //! Sends `request` and reads messages until the one of "type" "reply", which it gives;
  //! every other message before it goes to `on_message`. Throws Error when the program ends
  //! the connection first.
  Json exchange(const Json& request, const std::function<void(const Json&)>& on_message = {});

 private:
  explicit InstanceConnection(int fd) : fd_(fd) {}
  int fd_;
};

//! The first program of a data directory: holds the directory's instance lock and answers on
//! its socket. Each connection is served on a thread of its own by the handler, which gets
//! the request and a way to send messages before its reply, and gives the reply (a message of
//! "type" "reply"). A peer of another user is refused before anything is read.
class InstanceServer {
 public:
  using Send = std::function<void(const Json&)>;
  using Handler = std::function<Json(const Json& request, const Send& send)>;

  //! Becomes the instance of `socket`'s directory and listens, or gives nullptr when another
  //! process is that instance already. Throws Error when the socket cannot be made.
  static std::unique_ptr<InstanceServer> claim(const std::filesystem::path& socket,
                                               Handler handler);
  //! Stops listening, ends the open connections (a handler still running finishes first) and
  //! removes the socket.
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

 private:
  InstanceServer(std::filesystem::path socket, int lock_fd, int listen_fd, Handler handler);
  void accept_loop();
  void serve(int fd);

  std::filesystem::path socket_;
  int lock_fd_;
  int listen_fd_;
  int wake_[2] = {-1, -1};
  Handler handler_;
  std::mutex mutex_;
  std::vector<int> open_;  //!< the connections being served (REQUIRES: mutex_)
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

//! The request a second start sends: raise the window.
Json raise_request();
//! The request of `tavrix-cli call`: operation `name` with `args` (a JSON array).
Json call_request(const std::string& name, const Json& args);
//! The reply to a call: the envelope's text, or the failure of the call.
Json call_reply(const std::string& envelope);
Json failed_reply(const std::string& message);

}  // namespace tavrix

namespace tavrix {

class Api;

//! The answers of the running program: "call" runs the operation on `api` and replies with its
//! envelope, byte for byte what Api::call gives (or the call's failure); "raise" calls `raise`
//! (which brings the window to the front) and replies {"ok": true}; anything else is refused.
//! `api` must outlive the handler.
InstanceServer::Handler instance_handler(Api& api, std::function<void()> raise);

}  // namespace tavrix
