#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace tavrix {

//! How many database backups are kept when setting.json does not say, and the range the
//! setting may take.
inline constexpr int DEFAULT_BACKUP_KEEP = 10;
inline constexpr int MIN_BACKUP_KEEP = 1;
inline constexpr int MAX_BACKUP_KEEP = 100;

//! The user's settings, from setting.json in the data directory.
struct Setting {
  //! The user's token for the Lixinger open API. Never logged or shown.
  std::string lixingren_api_token;
  //! How many database backups are kept ("backup_keep"), in the range above; a value of the
  //! file outside it is brought to the nearest bound. Written to the file only when it differs
  //! from the default.
  int backup_keep = DEFAULT_BACKUP_KEEP;
  //! Whether new strategy events and failed scheduled updates are told on the desktop
  //! ("desktop_notifications"). Written to the file only when off.
  bool desktop_notifications = true;
  //! Whether closing the window leaves the program running in the tray, scheduled updates going
  //! on ("keep_running_in_tray"). Written to the file only when on.
  bool keep_running_in_tray = false;
  //! Whether the valuation run fetches legulegu's long PE/PB series ("legulegu_long_history").
  //! Written to the file only when off.
  bool legulegu_long_history = true;

  //! Writes every field to config().settingpath().
  void save() const;
  //! Writes every field to `path`: members sorted by name, four-space indent, non-ASCII
  //! as \u escapes, no final line break. Written atomically and readable by the user only.
  void save(const std::filesystem::path& path) const;
};

//! The defaults when config().settingpath() does not exist, else the file's members.
//! Throws when the file cannot be read or is not a JSON object.
Setting new_setting();
Setting load_setting(const std::filesystem::path& path);

//! Throws ValueError "备份保留数量应为 1 到 100 之间的整数: {keep}" outside the range.
void check_backup_keep(std::int64_t keep);

//! The settings kept in one file: read once, then replaced whole, the file first.
//! Threading: every member may be called from any thread.
class SettingStore {
 public:
  //! Reads `path` (load_setting); throws as it does.
  explicit SettingStore(std::filesystem::path path);
  SettingStore(const SettingStore&) = delete;
  SettingStore& operator=(const SettingStore&) = delete;

  const std::filesystem::path& path() const { return path_; }
  //! A copy of the settings now.
  Setting get() const;
  //! Writes `replacement` to the file (atomically, readable by the user only), then keeps it.
  //! Throws when the file cannot be written; the file and the settings are then as they were.
  void replace(const Setting& replacement);

 private:
  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  Setting current_;
};

//! The settings store of the process at config().settingpath(), made on first use; the
//! start-up object (app/app.h) makes it after config() and repository().
SettingStore& setting_store();
//! The settings of the process now: setting_store().get().
Setting setting();

}  // namespace tavrix
