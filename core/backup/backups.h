#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/setting.h"

namespace tavrix {

class Clock;
class Repository;

//! One backup file of the backups folder.
struct BackupFile {
  std::string name;  //!< "data-YYYYMMDD-HHMMSS-mmm.db", China time of the copy
  std::string time;  //!< the same time as "YYYY-MM-DD HH:MM:SS"
  std::uintmax_t size = 0;
};

//! The backups of the repository's database: consistent copies in the folder `dir` (backups/ of
//! the data directory), named by China time, the newest keep() kept.
//!
//! A copy counts as made only when it opens and holds the row counts of the snapshot it was
//! copied from; until then it lives under a temporary name and a failed one is removed.
//! Threading: a Backups may be used from any thread; two copies started in the same
//! millisecond would collide (the second fails). A copy reads one snapshot of the database and
//! writes only its own file; callers that replace tables keep copies out of the way of their
//! replacements (the Controller does).
class Backups {
 public:
  //! `repository` and `clock` (China time of the names) must outlive it. REQUIRES: `keep` in
  //! the range of check_backup_keep (config/setting.h).
  Backups(Repository& repository, std::filesystem::path dir, const Clock& clock,
          int keep = DEFAULT_BACKUP_KEEP);

  const std::filesystem::path& dir() const { return dir_; }
  int keep() const { return keep_; }
  //! From the next make() on, keeps the newest `keep`. Throws as check_backup_keep.
  void set_keep(int keep);

  //! Copies the database into a new backup while other operations go on, checks it and removes
  //! the oldest backups beyond `keep`. Throws Error "备份校验失败: …" when the copy does not
  //! match, DuckDB's errors as they come.
  BackupFile make();
  //! Every backup, newest first; none when the folder does not exist.
  std::vector<BackupFile> list() const;
  //! Whether a backup of China today exists.
  bool made_today() const;
  //! Puts the backup `name` in place of the database: checks a copy of it (it opens and holds
  //! every table of the model), backs up the current file, then swaps the copy in atomically.
  //! Throws ValueError for a name that is no backup of the list and for a backup that does not
  //! open or lacks tables; the database is then left as it was. Gives the backup of the
  //! replaced file.
  BackupFile restore(const std::string& name);

 private:
  Repository& repository_;
  std::filesystem::path dir_;
  const Clock& clock_;
  std::atomic<int> keep_;
};

}  // namespace tavrix
