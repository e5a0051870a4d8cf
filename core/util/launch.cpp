#include "util/launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <thread>

#include "base/error.h"

extern char** environ;

namespace tavrix {
namespace {

pid_t spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) throw Error("没有要运行的程序");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) throw Error("无法运行 " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One plain address "local@domain": letters, digits and the few signs addresses use; no "?"
// (headers such as attach= or body=), "%" (encoded ones), "," or "&" (more recipients or
// parameters) can occur.
bool is_mail_address(std::string_view text) {
  auto at = text.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == text.size()) return false;
  auto local_char = [](unsigned char c) {
    return std::isalnum(c) || (c != 0 && std::strchr(".!#$'*+/=^_`{|}~-", c) != nullptr);
  };
  std::string_view local = text.substr(0, at), domain = text.substr(at + 1);
  if (!std::all_of(local.begin(), local.end(), local_char)) return false;
  // Labels of letters, digits and hyphens, separated by single dots.
  bool label_start = true;
  for (unsigned char c : domain) {
    if (c == '.') {
      if (label_start) return false;
      label_start = true;
    } else if (std::isalnum(c) || c == '-') {
      label_start = false;
    } else {
      return false;
    }
  }
  return !label_start;
}

}  // namespace

int run_program(const std::vector<std::string>& argv) {
  return wait_for(spawn(argv));
}

void start_program(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv);
  std::thread([pid] { wait_for(pid); }).detach();
}

bool is_browser_url(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return false;
  }
  if (scheme == "mailto") return is_mail_address(std::string_view(url).substr(colon + 1));
  if (scheme != "http" && scheme != "https") return false;
  // A host must follow: "http:" alone or "http:/x" is no web address.
  return url.compare(colon + 1, 2, "//") == 0 && url.size() > colon + 3;
}

}  // namespace tavrix
