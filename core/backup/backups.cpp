/*
 * Keeps dated copies of the database in one directory and puts a chosen one back. The file name is
 * the only record of a backup: its fixed-width China time gives the listing order, the displayed
 * time and the test for today. A copy is built under a temporary name and takes its final one
 * after its row counts match. Restoring first backs up the current data through the same path.
 */
#include "backup/backups.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "base/error.h"
#include "repository/repository.h"
#include "time/china_time.h"
#include "time/date.h"

namespace tavrix {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view PREFIX = "data-";
constexpr std::string_view SUFFIX = ".db";

bool is_backup_name(const std::string& name) {
  // data-YYYYMMDD-HHMMSS-mmm.db
  if (name.size() != PREFIX.size() + 19 + SUFFIX.size()) return false;
  if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return false;
  std::string_view stamp(name.data() + PREFIX.size(), 19);
  for (size_t i = 0; i < stamp.size(); ++i) {
    // In "20250102-093005-123" the dashes stand at 8 and 15; the other positions must be digits.
    bool dash = i == 8 || i == 15;
    if (dash ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9')) return false;
  }
  return true;
}

// "data-20250102-093005-123.db" → "2025-01-02 09:30:05".
std::string time_of(const std::string& name) {
  // Takes the stamp without its milliseconds. The name must have passed is_backup_name, as the
  // positions are fixed.
  std::string_view s(name.data() + PREFIX.size(), 15);
  return std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) + "-" +
         std::string(s.substr(6, 2)) + " " + std::string(s.substr(9, 2)) + ":" +
         std::string(s.substr(11, 2)) + ":" + std::string(s.substr(13, 2));
}

std::string new_name(const Clock& clock) {
  Timestamp now = cst_now(clock);
  // 09:30:05.123 is 34205123 ms, which splits into 9, 30, 5 and 123 and is written "-093005-123".
  int64_t ms = now.micros_of_day() / 1000;
  char time[32];
  std::snprintf(time, sizeof time, "-%02d%02d%02d-%03d", static_cast<int>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  return std::string(PREFIX) + date_to_str(now.date()) + time + std::string(SUFFIX);
}

std::string describe(const TableCounts& counts) {
  std::string out;
  for (const auto& [table, rows] : counts) {
    out += (out.empty() ? "" : ", ") + table + "=" + std::to_string(rows);
  }
  return out;
}

// The write-ahead log beside a database file goes too, so that it is not left for the next file of
// that name. Errors are ignored because this is cleanup, often of files that do not exist.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
  fs::path wal = path;
  wal += ".wal";
  fs::remove(wal, ignored);
}

}  // namespace

Backups::Backups(Repository& repository, fs::path dir, const Clock& clock, int keep)
    : repository_(repository), dir_(std::move(dir)), clock_(clock), keep_(keep) {}

void Backups::set_keep(int keep) {
  // Throws before the new value is stored, so a refused number leaves the old one.
  check_backup_keep(keep);
  keep_ = keep;
}

BackupFile Backups::make() {
  fs::create_directories(dir_);
  ::chmod(dir_.c_str(), 0700);
  std::string name = new_name(clock_);
  // The extra ending fails is_backup_name, so list() does not show an unfinished copy.
  fs::path partial = dir_ / (name + ".partial");
  remove_quietly(partial);
  TableCounts copied = repository_.copy_to(partial);
  try {
    // Counts the rows again from the written file and compares them table by table with what was
    // copied.
    TableCounts found = database_file_row_counts(partial);
    if (found != copied) {
      throw Error("备份校验失败: 应为 " + describe(copied) + "，实为 " + describe(found));
    }
    fs::rename(partial, dir_ / name);
  } catch (...) {
    remove_quietly(partial);
    throw;
  }
  auto all = list();
  // With keep at 3 and five backups, indexes 3 and 4 are removed: the list is newest first. The
  // lower limit applies even if the constructor was given less.
  for (size_t i = static_cast<size_t>(std::max(keep_.load(), MIN_BACKUP_KEEP)); i < all.size(); ++i)
    remove_quietly(dir_ / all[i].name);
  return BackupFile{name, time_of(name), fs::file_size(dir_ / name)};
}

std::vector<BackupFile> Backups::list() const {
  std::vector<BackupFile> out;
  std::error_code error;
  // With the error code, a directory that does not exist yet gives an empty list instead of
  // throwing.
  for (const auto& entry : fs::directory_iterator(dir_, error)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !is_backup_name(name)) continue;
    out.push_back(BackupFile{name, time_of(name), entry.file_size()});
  }
  // Names have one length and run from year to millisecond, so descending text order is newest
  // first.
  std::sort(out.begin(), out.end(),
            [](const BackupFile& a, const BackupFile& b) { return a.name > b.name; });
  return out;
}

bool Backups::made_today() const {
  std::string today = std::string(PREFIX) + cst_today_str(clock_);
  auto all = list();
  return std::any_of(all.begin(), all.end(),
                     [&](const BackupFile& b) { return b.name.starts_with(today); });
}

BackupFile Backups::restore(const std::string& name) {
  auto all = list();
  // The name must equal a listed one before it is joined to dir_; a path such as "../x.db" ends
  // here.
  if (std::none_of(all.begin(), all.end(), [&](const BackupFile& b) { return b.name == name; })) {
    throw ValueError("没有这个备份: " + name);
  }
  fs::path restoring = repository_.path();
  restoring += ".restoring";
  remove_quietly(restoring);
  // Copied before make() runs, because its pruning may delete the chosen backup if that is the
  // oldest.
  fs::copy_file(dir_ / name, restoring);
  try {
    try {
      // Opening the copy to count its rows shows whether it is readable while the current database
      // is still in place.
      database_file_row_counts(restoring);
    } catch (const std::exception& e) {
      throw ValueError("备份 " + name + " 不能使用: " + e.what());
    }
    // The state before the restore is saved and returned, so the caller can name the backup that
    // leads back.
    BackupFile current = make();
    repository_.replace_file(restoring);
    // A backup of an older version lacks the tables added since.
    repository_.create_tables();
    return current;
  } catch (...) {
    remove_quietly(restoring);
    throw;
  }
}

}  // namespace tavrix
