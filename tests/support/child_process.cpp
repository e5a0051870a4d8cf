/*
 * Starts a program with posix_spawn and learns of its end by polling waitpid. The poll in exited()
 * stores the raw status in status_ once the child is reaped; wait() repeats that poll until a
 * deadline, and the destructor uses it to decide whether to kill. A separate helper filters this
 * process's environment, in the form the constructor takes.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavrix::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env,
                           const std::filesystem::path& output) {
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> argp, envp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : vars) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string out = output.string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Descriptor 2 is copied from 1, so the file must be opened on 1 first; the actions run in the
  // order they were added.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  int error = posix_spawn(&pid_, argp[0], &files, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
}

ChildProcess::~ChildProcess() {
  if (!exited()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::signal(int sig) {
  ::kill(pid_, sig);
}

bool ChildProcess::exited() {
  // A reaped child cannot be waited for again, so the stored status answers from then on.
  if (status_) return true;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
  return status_.has_value();
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!exited() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!exited()) return -1;
  // A normal exit gives its own code; a child ended by SIGKILL (9) gives 137.
  return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

std::vector<std::string> environment_without(const std::vector<std::string>& drop) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool dropped = false;
    // Only the start is compared: "PATH" drops PATH=... and also PATH_X=..., while "PATH=" drops
    // just the first.
    for (const auto& prefix : drop) dropped = dropped || kv.rfind(prefix, 0) == 0;
    if (!dropped) out.push_back(kv);
  }
  return out;
}

}  // namespace tavrix::test
