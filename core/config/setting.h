#pragma once

#include <filesystem>
#include <string>

namespace tavrix {

//! The user's settings, from setting.json in the data directory.
struct Setting {
  //! The user's token for the Lixinger open API. Never logged or shown.
  std::string lixingren_api_token;
  //! How many database backups are kept ("backup_keep", at least 1). Written to the file only
  //! when it differs from the default, 10.
  int backup_keep = 10;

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

//! The settings of the process, read on first use.
const Setting& setting();

}  // namespace tavrix
