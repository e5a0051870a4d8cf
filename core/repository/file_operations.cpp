// The database file as a whole: its row counts, a consistent copy, the compacting rewrite and the
// swap of one file for another.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/error.h"
#include "repository/repository.h"

namespace tavrix {
namespace fs = std::filesystem;

namespace {

std::string quote_literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The row counts of the tables of the model in `schema` (a database name, or empty for the
// connection's own), in one statement so that they come from one snapshot. A table named in
// `absent` (one added since the file was made) is left out.
TableCounts count_rows(db::Connection& con, const std::string& database,
                       const std::vector<std::string>& absent = {}) {
  std::string sql;
  for (const TableDef* table : all_tables()) {
    if (std::find(absent.begin(), absent.end(), table->name) != absent.end()) continue;
    if (!sql.empty()) sql += " UNION ALL ";
    std::string name = db::quote_identifier(table->name);
    if (!database.empty()) name = db::quote_identifier(database) + "." + name;
    sql += "SELECT " + quote_literal(table->name) + ", count(*) FROM " + name;
  }
  TableCounts counts;
  for (const auto& row : con.query(sql).fetch_rows()) {
    counts[std::get<std::string>(row[0])] = std::get<std::int64_t>(row[1]);
  }
  return counts;
}

// ATTACH `target` as "backup_target", copy the connection's database into it in one
// transaction, DETACH; the counts of the copied snapshot.
TableCounts copy_database(db::Connection& con, const fs::path& target) {
  if (fs::exists(target)) throw ValueError("目标文件已存在: " + target.string());
  std::string source =
      std::get<std::string>(con.query("SELECT current_database()").fetch_rows().at(0).at(0));
  con.execute("ATTACH " + quote_literal(target.string()) + " AS backup_target");
  TableCounts counts;
  try {
    db::Transaction tx(con);
    counts = count_rows(con, "");
    con.execute("COPY FROM DATABASE " + db::quote_identifier(source) + " TO backup_target");
    tx.commit();
  } catch (...) {
    try {
      con.execute("DETACH backup_target");
    } catch (...) {
    }
    std::error_code ignored;
    fs::remove(target, ignored);
    throw;
  }
  con.execute("DETACH backup_target");
  ::chmod(target.c_str(), 0600);
  return counts;
}

}  // namespace

TableCounts Repository::row_counts() {
  db::Connection con = connection();
  return count_rows(con, "");
}

TableCounts Repository::copy_to(const fs::path& target) {
  std::unique_lock no_deletions(deletions_);
  db::Connection con = connection();
  return copy_database(con, target);
}

void Repository::with_file_alone(const std::function<void(std::shared_ptr<db::Database>&)>& work) {
  std::shared_ptr<db::Database> database;
  {
    std::unique_lock lock(mutex_);
    alone_ended_.wait(lock, [&] { return !alone_; });
    if (!connected_) throw DatabaseError("数据库未连接: " + path_.string());
    alone_ = true;
    // Connections of operations still running hold the instance too; none starts from now on.
    while (database_ && database_.use_count() > 1) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      lock.lock();
    }
    // The work holds the only reference: releasing it closes the file.
    database = std::move(database_);
  }
  // Whatever the work did to the file, no answer read before it holds.
  auto release = [&] {
    memo_.forget();
    std::lock_guard lock(mutex_);
    database_ = std::move(database);
    alone_ = false;
    alone_ended_.notify_all();
  };
  try {
    work(database);
  } catch (...) {
    release();
    throw;
  }
  release();
}

void Repository::compact() {
  fs::path fresh = path_;
  fresh += ".compact";
  std::error_code ignored;
  fs::remove(fresh, ignored);
  with_file_alone([&](std::shared_ptr<db::Database>& database) {
    if (!database) database = db::Database::open_shared(path_);
    {
      db::Connection con(database);
      copy_database(con, fresh);
    }
    // Closing the last reference checkpoints and closes the file before it is replaced.
    database.reset();
    fs::rename(fresh, path_);
  });
}

void Repository::replace_file(const fs::path& fresh) {
  with_file_alone([&](std::shared_ptr<db::Database>& database) {
    database.reset();
    ::chmod(fresh.c_str(), 0600);
    fs::rename(fresh, path_);
    fs::path wal = path_;
    wal += ".wal";
    std::error_code ignored;
    fs::remove(wal, ignored);
  });
}

TableCounts database_file_row_counts(const fs::path& path) {
  auto database = db::Database::open_shared(path);
  db::Connection con(database);
  std::string missing;
  std::vector<std::string> names;
  for (const auto& row : con.query("SELECT table_name FROM duckdb_tables() WHERE database_name = "
                                   "current_database()")
                             .fetch_rows()) {
    names.push_back(std::get<std::string>(row.at(0)));
  }
  std::vector<std::string> absent;
  const auto& added = added_tables();
  for (const TableDef* table : all_tables()) {
    if (std::find(names.begin(), names.end(), table->name) != names.end()) continue;
    if (std::find(added.begin(), added.end(), table) != added.end()) {
      absent.push_back(table->name);
    } else {
      missing += (missing.empty() ? "" : ", ") + table->name;
    }
  }
  if (!missing.empty()) throw ValueError("缺少数据表: " + missing);
  return count_rows(con, "", absent);
}

}  // namespace tavrix
