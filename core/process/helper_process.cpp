#include "process/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "base/cancellation.h"
#include "base/error.h"

namespace tavrix {
namespace {

using Clock = std::chrono::steady_clock;

std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " 秒";
  return std::to_string(d.count()) + " 毫秒";
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The helper's process; killed and reaped unless it was reaped already.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) kill_and_reap();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void kill_and_reap() {
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }
  //! The wait status once the process has ended, or nothing while it runs.
  std::optional<int> poll_exit() {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return std::nullopt;
    pid_ = 0;
    return r > 0 ? status : 0;  // reaped elsewhere: its output alone tells
  }

 private:
  pid_t pid_;
};

}  // namespace

HelperExit run_helper(const std::filesystem::path& program, std::string_view input,
                      const HelperLimits& limits) {
  const std::string name = program.filename().string();
  auto failed = [&](const std::string& why) { return ValueError("辅助程序 " + name + why); };

  // One socket for both directions: writes to it use MSG_NOSIGNAL, so a helper that dies
  // before reading its input gives EPIPE here instead of killing this process with SIGPIPE.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw failed(" 无法启动: " + std::string(std::strerror(errno)));
  }
  Descriptor ours(ends[0]), theirs(ends[1]);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, theirs.get(), 0);
  posix_spawn_file_actions_adddup2(&files, theirs.get(), 1);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  // Descriptors this process opened without close-on-exec (the database, sockets) stay here.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &files, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) throw failed(" 无法启动: " + std::string(std::strerror(rc)));
  Child child(pid);
  theirs.reset();

  const Cancellation& token = current_cancellation();
  const auto deadline = Clock::now() + limits.time_out;
  auto stop = [&](const std::string& why) {
    child.kill_and_reap();
    token.check();
    return failed(why);
  };

  HelperExit out;
  size_t sent = 0;
  bool sending = true;
  if (input.empty()) {
    ::shutdown(ours.get(), SHUT_WR);
    sending = false;
  }
  char buffer[65536];
  for (;;) {
    if (token.cancelled()) throw stop("");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      throw stop(" 超时（" + duration_text(limits.time_out) + "）");
    }
    // Short waits, so a stop request is seen within a tenth of a second.
    pollfd p{ours.get(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (ready < 0 && errno != EINTR) throw stop(" 通信失败");
    if (ready <= 0) continue;
    if (sending && (p.revents & POLLOUT)) {
      ssize_t n = ::send(ours.get(), input.data() + sent,
                         std::min<size_t>(input.size() - sent, 65536), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
      // A helper that stopped reading (EPIPE, ECONNRESET) answers with its exit instead.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
        ::shutdown(ours.get(), SHUT_WR);
        sending = false;
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(ours.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        if (out.output.size() + static_cast<size_t>(n) > limits.max_output_bytes) {
          throw stop(" 的输出超过上限 " + std::to_string(limits.max_output_bytes >> 20) + " MB");
        }
        out.output.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;  // the helper closed its output: it is ending
      }
    }
  }

  // It closed its output; it may still take a moment to exit (or hang on purpose).
  for (;;) {
    if (auto status = child.poll_exit()) {
      if (WIFSIGNALED(*status)) {
        throw failed(" 异常终止（信号 " + std::to_string(WTERMSIG(*status)) + "）");
      }
      out.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : 0;
      return out;
    }
    if (token.cancelled()) throw stop("");
    if (Clock::now() >= deadline) {
      throw stop(" 超时（" + duration_text(limits.time_out) + "）");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace tavrix
