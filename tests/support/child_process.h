#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::test {

//! A program running as a child process, its standard output and error going to one file.
//! A child still running when the object dies is killed.
class ChildProcess {
 public:
  //! Starts `argv` (argv[0] a path) with exactly the environment `env` ("NAME=value").
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& output);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void signal(int sig);
  bool exited();
  //! The exit status (128 + the signal for a child ended by one), or -1 when it did not end
  //! within `limit`.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  pid_t pid_ = 0;
  std::optional<int> status_;
};

//! This process's environment without the variables whose names begin with one of `drop`.
std::vector<std::string> environment_without(const std::vector<std::string>& drop);

}  // namespace tavrix::test
