/*
 * Locates the program's shipped files and the user's data, and writes files so that they stay
 * private and whole. new_confg() makes the data directory private before it hands out the Config
 * whose paths lie in it. program_dir() and is_production() are worked out once per process and
 * kept, and version() and frontend_uri() build on them.
 */
#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/error.h"

namespace tavrix {
namespace fs = std::filesystem;

std::string Config::version() const {
  fs::path file = program_dir() / "version.txt";
  if (!fs::exists(file)) return "0.0.0";
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  if (!in || !(buffer << in.rdbuf())) {
    throw Error("无法读取版本文件: " + file.string());
  }
  std::string text = buffer.str();
  const char* blank = " \t\r\n\f\v";
  auto first = text.find_first_not_of(blank);
  if (first == std::string::npos) return "";
  // For a newline, "1.2" and a newline, first is 1 and the last non-blank is at 3, so 3 characters
  // are taken.
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

std::string Config::frontend_uri() const {
  return frontend_uri(is_production());
}

std::string Config::frontend_uri(bool production) const {
  if (!production) return DEV_FRONTEND_URI;
  return (program_dir() / "dist" / "index.html").string();
}

fs::path user_data_dir(const char* xdg, const char* home) {
  if (xdg && *xdg) return fs::path(xdg) / "tavrix-desk";
  return fs::path(home && *home ? home : "/") / ".local" / "share" / "tavrix-desk";
}

void make_private_directory(const fs::path& dir) {
  ::umask(077);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Error("无法创建数据目录 " + dir.string() + ": " + ec.message());
  constexpr auto open_to_others = fs::perms::group_all | fs::perms::others_all;
  auto tighten = [&](const fs::path& path) {
    // Looks at a link itself, not its target: fs::permissions follows links and could change a
    // file outside the directory.
    auto status = fs::symlink_status(path, ec);
    if (ec || fs::is_symlink(status) ||
        (status.permissions() & open_to_others) == fs::perms::none) {
      return;
    }
    fs::permissions(path, open_to_others, fs::perm_options::remove, ec);
  };
  tighten(dir);
  // The increment resets ec before the condition tests it, so a path that could not be tightened
  // does not end the walk, while an error of the walk itself does.
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    tighten(it->path());
  }
}

Config new_confg(const fs::path& data_dir) {
  Config c;
  c.user_data_dir = data_dir;
  make_private_directory(c.user_data_dir);
  return c;
}

fs::path program_dir() {
  static const fs::path dir = [] {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
  }();
  return dir;
}

bool is_production() {
  static const bool production = fs::exists(program_dir() / PACKAGED_BUILD_MARKER);
  return production;
}

void write_file_atomically(const std::filesystem::path& path, const std::string& content,
                           const std::string& what) {
  // Beside the target, so that the rename stays within one directory. The name is fixed, so two
  // writers of the same path must not run at once.
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw Error("无法写入" + what + " " + tmp.string());
  ::fchmod(fd, 0600);
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      ::close(fd);
      throw Error("无法写入" + what + " " + tmp.string());
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Synced before the rename, or a crash could leave the final name on a file whose content never
  // reached the disk.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) throw Error("无法写入" + what + " " + tmp.string());
  std::filesystem::rename(tmp, path);
}


}  // namespace tavrix
