#pragma once

#include <filesystem>
#include <string>

namespace tavrix {

//! The built-in configuration. Nothing is read from a file or the command line.
struct Config {
  std::string app_name = "Tavrix";
  std::string dbfile = "data.db";
  std::string logfile = "app.log";
  std::string settingfile = "setting.json";
  std::string channel_mode = "local";  //!< a ChannelMode text
  std::filesystem::path user_data_dir;
  int sleep_second = 30;

  //! version.txt of the program directory, trimmed; "0.0.0" when there is none.
  //! Throws when the file exists but cannot be read.
  std::string version() const;
  //! Development: the front-end development server. Production: dist/index.html of the
  //! program directory, as a plain absolute path.
  std::string frontend_uri() const;
  std::string frontend_uri(bool production) const;
  std::filesystem::path dbpath() const { return user_data_dir / dbfile; }
  std::filesystem::path logpath() const { return user_data_dir / logfile; }
  std::filesystem::path settingpath() const { return user_data_dir / settingfile; }
};

//! The development server's address.
inline constexpr const char* DEV_FRONTEND_URI = "http://127.0.0.1:5173";

//! A Config with every default and the data directory `data_dir` (user_data_dir), made private
//! (make_private_directory).
Config new_confg(const std::filesystem::path& data_dir);

//! Makes `dir` the user's alone. Sets the process's file-creation mask to 077, so that every file
//! and directory made from then on (the database and its WAL, the log and its rotations,
//! setting.json, page storage) is readable by the user only; creates `dir` with any missing
//! parents; and takes the group's and others' permissions away from `dir` and from everything
//! below it (left open by an earlier version or by hand). Symbolic links are left alone.
//! Throws Error when `dir` cannot be created; a file that cannot be tightened is passed over.
void make_private_directory(const std::filesystem::path& dir);

//! Replaces `path` with `content`: written to `path`.tmp readable by the user only, synced, then
//! renamed over it, so a reader sees the old file or the new one whole. Throws Error
//! "无法写入{what} {tmp}" when the file cannot be written.
void write_file_atomically(const std::filesystem::path& path, const std::string& content,
                           const std::string& what);

//! The configuration of the process, built on first use; the start-up object (app/app.h) builds
//! it first.
const Config& config();

//! The per-user data directory: $XDG_DATA_HOME/tavrix-desk, else ~/.local/share/tavrix-desk,
//! from the two variables' values (null or empty when unset), which the start-up object reads.
std::filesystem::path user_data_dir(const char* xdg_data_home, const char* home);

//! The directory holding the program and its shipped files (version.txt, dist/, icon/).
std::filesystem::path program_dir();

//! True for a packaged build: the packaging step puts the marker file beside the program.
bool is_production();

//! Name of the marker file of a packaged build.
inline constexpr const char* PACKAGED_BUILD_MARKER = ".packaged-build";

}  // namespace tavrix
