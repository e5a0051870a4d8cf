/*
 * Turns the user's settings into JSON text and back, and holds a shared copy of them behind a
 * lock. Loading is strict about the document but lenient about its members: text that is no JSON
 * object throws, while a missing file or a member of the wrong type leaves the defaults in place.
 * Saving leaves out optional members that are at their default, which loading then fills in again.
 * SettingStore loads once in its constructor and writes the file before it takes over new values.
 */
#include "config/setting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/error.h"
#include "config/config.h"
#include "json/json.h"

namespace tavrix {
namespace fs = std::filesystem;

namespace {

// JSON with every character outside ASCII as a \u escape (UTF-16 for the astral planes).
std::string ascii_json_string(const std::string& s) {
  // Bytes that are not valid UTF-8 become the replacement character; the library's default handler
  // would throw and the save would fail.
  std::string out = nlohmann::json(s).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return out;
}

}  // namespace

void Setting::save() const {
  save(config().settingpath());
}

void Setting::save(const fs::path& path) const {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Members sorted by name.
  std::string text = "{\n";
  if (backup_keep != Setting{}.backup_keep) {
    text += "    \"backup_keep\": " + std::to_string(backup_keep) + ",\n";
  }
  if (!desktop_notifications) text += "    \"desktop_notifications\": false,\n";
  if (keep_running_in_tray) text += "    \"keep_running_in_tray\": true,\n";
  if (!legulegu_long_history) text += "    \"legulegu_long_history\": false,\n";
  // The token is written whatever its value and comes last, so each optional line above can end in
  // a comma.
  text += "    \"lixingren_api_token\": " + ascii_json_string(lixingren_api_token) + "\n}";
  write_file_atomically(path, text, "设置文件");
}

Setting load_setting(const fs::path& path) {
  Setting s;
  if (!fs::exists(path)) return s;
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  // Inserting no characters sets failbit, so an empty file ends here too, before the parser sees
  // it.
  if (!in || !(buffer << in.rdbuf())) throw Error("无法读取设置文件 " + path.string());
  Json j;
  try {
    j = Json::parse(buffer.str());
  } catch (const std::exception& e) {
    throw Error("设置文件不是有效的 JSON: " + path.string() + ": " + e.what());
  }
  if (!j.is_object()) throw Error("设置文件应为 JSON 对象: " + path.string());
  // Members that are not fields are ignored.
  if (auto it = j.find("lixingren_api_token"); it != j.end() && it->is_string()) {
    s.lixingren_api_token = it->get<std::string>();
  }
  // 500 in the file loads as 100 and 0 as 1; 10.5 or "20" is not an integer and leaves the default
  // of 10.
  if (auto it = j.find("backup_keep"); it != j.end() && it->is_number_integer()) {
    s.backup_keep = static_cast<int>(
        std::clamp<std::int64_t>(it->get<std::int64_t>(), MIN_BACKUP_KEEP, MAX_BACKUP_KEEP));
  }
  if (auto it = j.find("desktop_notifications"); it != j.end() && it->is_boolean()) {
    s.desktop_notifications = it->get<bool>();
  }
  if (auto it = j.find("keep_running_in_tray"); it != j.end() && it->is_boolean()) {
    s.keep_running_in_tray = it->get<bool>();
  }
  if (auto it = j.find("legulegu_long_history"); it != j.end() && it->is_boolean()) {
    s.legulegu_long_history = it->get<bool>();
  }
  return s;
}

// Stricter than load_setting(): 0 throws here, while 0 in the file is raised to 1.
void check_backup_keep(std::int64_t keep) {
  if (keep < MIN_BACKUP_KEEP || keep > MAX_BACKUP_KEEP) {
    throw ValueError("备份保留数量应为 " + std::to_string(MIN_BACKUP_KEEP) + " 到 " +
                     std::to_string(MAX_BACKUP_KEEP) + " 之间的整数: " + std::to_string(keep));
  }
}

// path_ is declared before current_, so load_setting() reads the member already moved into place.
SettingStore::SettingStore(fs::path path) : path_(std::move(path)), current_(load_setting(path_)) {}

Setting SettingStore::get() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void SettingStore::replace(const Setting& replacement) {
  // Held over the file write as well, so two replacements cannot leave the file with one and
  // current_ with the other.
  std::lock_guard lock(mutex_);
  replacement.save(path_);
  current_ = replacement;
}

Setting new_setting() {
  return load_setting(config().settingpath());
}

}  // namespace tavrix
