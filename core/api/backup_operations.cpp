// Backups of the database: made, listed and restored from the page or the command line, and how
// many are kept.
#include "api/api.h"
#include "backup/backups.h"
#include "config/setting.h"
#include "controller/controller.h"

namespace tavrix {
namespace {

Json backup_json(const BackupFile& backup) {
  return Json{{"文件名", backup.name}, {"时间", backup.time}, {"大小", backup.size}};
}

}  // namespace

void Api::register_backup_operations(OperationTable& t) {
  t.add("backup_database", 0, &Api::backup_database);
  t.add("list_backups", 0, &Api::list_backups);
  t.add("restore_database", 1, &Api::restore_database);
  t.add("set_backup_keep", 1, &Api::set_backup_keep);
}

Response Api::backup_database(const Args&) {
  return guarded("备份数据库失败：", [&] {
    return _success_response("备份数据库成功", backup_json(controller_.back_up_database()));
  });
}

Response Api::list_backups(const Args&) {
  return guarded("获取备份列表失败：", [&] {
    const Backups& backups = controller_.backups();
    Json list = Json::array();
    for (const auto& backup : backups.list()) list.push_back(backup_json(backup));
    return _success_response("获取备份列表成功", Json{{"目录", backups.dir().string()},
                                                      {"保留数量", backups.keep()},
                                                      {"备份", std::move(list)}});
  });
}

// The page reloads its views after a success: every view reads the restored file afresh.
Response Api::restore_database(const Args& args) {
  return guarded("恢复数据库失败：", [&] {
    std::string name = args.text(0, "name");
    BackupFile before = controller_.restore_database(name);
    return _success_response("恢复数据库成功，恢复前的数据已备份为 " + before.name,
                             Json{{"恢复前备份", backup_json(before)}});
  });
}

// Written to setting.json first, so that a number that could not be kept is not in use either.
Response Api::set_backup_keep(const Args& args) {
  return guarded("设置备份保留数量失败：", [&] {
    std::int64_t keep = args.integer(0, "keep");
    check_backup_keep(keep);
    Setting changed = settings().get();
    changed.backup_keep = static_cast<int>(keep);
    settings().replace(changed);
    controller_.backups().set_keep(changed.backup_keep);
    return _success_response("备份保留数量已设为 " + std::to_string(keep),
                             Json{{"保留数量", keep}});
  });
}

}  // namespace tavrix
