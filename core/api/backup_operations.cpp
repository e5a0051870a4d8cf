// Backups of the database: made, listed and restored from the page or the command line.
#include "api/api.h"
#include "backup/backups.h"
#include "config/setting.h"
#include "repository/repository.h"

namespace tavrix {
namespace {

Json backup_json(const BackupFile& backup) {
  return Json{{"文件名", backup.name}, {"时间", backup.time}, {"大小", backup.size}};
}

Backups backups_of(Repository& repository) {
  return Backups(repository, static_cast<std::size_t>(setting().backup_keep));
}

}  // namespace

void Api::register_backup_operations(OperationTable& t) {
  t.add("backup_database", 0, &Api::backup_database);
  t.add("list_backups", 0, &Api::list_backups);
  t.add("restore_database", 1, &Api::restore_database);
}

Response Api::backup_database(const Args&) {
  return guarded("备份数据库失败：", [&] {
    return _success_response("备份数据库成功", backup_json(backups_of(repository_).make()));
  });
}

Response Api::list_backups(const Args&) {
  return guarded("获取备份列表失败：", [&] {
    Backups backups = backups_of(repository_);
    Json list = Json::array();
    for (const auto& backup : backups.list()) list.push_back(backup_json(backup));
    return _success_response("获取备份列表成功", Json{{"目录", backups.dir().string()},
                                                      {"保留数量", setting().backup_keep},
                                                      {"备份", std::move(list)}});
  });
}

// The page reloads its views after a success: every view reads the restored file afresh.
Response Api::restore_database(const Args& args) {
  return guarded("恢复数据库失败：", [&] {
    std::string name = args.text(0, "name");
    BackupFile before = backups_of(repository_).restore(name);
    return _success_response("恢复数据库成功，恢复前的数据已备份为 " + before.name,
                             Json{{"恢复前备份", backup_json(before)}});
  });
}

}  // namespace tavrix
