#include "repository/repository.h"

#include <duckdb.h>

#include "base/error.h"
#include "config/config.h"

namespace tavrix {

struct Repository::Handle {
  duckdb_database db = nullptr;
  ~Handle() {
    if (db) duckdb_close(&db);
  }
};

namespace {

class Connection {
 public:
  explicit Connection(duckdb_database db) {
    if (duckdb_connect(db, &con_) == DuckDBError) throw DatabaseError("无法连接数据库");
  }
  ~Connection() { duckdb_disconnect(&con_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void run(const char* sql) {
    duckdb_result r;
    if (duckdb_query(con_, sql, &r) == DuckDBError) fail(r);
    duckdb_destroy_result(&r);
  }
  duckdb_connection get() const { return con_; }

  [[noreturn]] static void fail(duckdb_result& r) {
    std::string message = duckdb_result_error(&r) ? duckdb_result_error(&r) : "数据库错误";
    duckdb_destroy_result(&r);
    throw DatabaseError(message);
  }

 private:
  duckdb_connection con_ = nullptr;
};

class Statement {
 public:
  Statement(Connection& con, const char* sql) {
    if (duckdb_prepare(con.get(), sql, &st_) == DuckDBError) {
      std::string message = duckdb_prepare_error(st_);
      duckdb_destroy_prepare(&st_);
      throw DatabaseError(message);
    }
  }
  ~Statement() { duckdb_destroy_prepare(&st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(idx_t i, std::string_view text) {
    duckdb_bind_varchar_length(st_, i, text.data(), text.size());
  }
  duckdb_result execute() {
    duckdb_result r;
    if (duckdb_execute_prepared(st_, &r) == DuckDBError) Connection::fail(r);
    return r;
  }

 private:
  duckdb_prepared_statement st_ = nullptr;
};

}  // namespace

Repository::Repository(std::filesystem::path dbpath) : dbpath_(std::move(dbpath)) {}
Repository::~Repository() = default;

void Repository::connect() {
  auto handle = std::make_shared<Handle>();
  duckdb_config cfg;
  duckdb_create_config(&cfg);
  duckdb_set_config(cfg, "autoinstall_known_extensions", "false");
  duckdb_set_config(cfg, "autoload_known_extensions", "false");
  char* error = nullptr;
  std::string path = dbpath_.string();
  auto state = duckdb_open_ext(path.c_str(), &handle->db, cfg, &error);
  duckdb_destroy_config(&cfg);
  if (state == DuckDBError) {
    std::string message = error ? error : "无法打开数据库文件";
    duckdb_free(error);
    handle->db = nullptr;
    throw DatabaseError(message);
  }
  std::lock_guard lock(mutex_);
  handle_ = std::move(handle);
  connected_ = true;
}

std::shared_ptr<Repository::Handle> Repository::handle() {
  std::unique_lock lock(mutex_);
  if (!connected_) throw DatabaseError("数据库未连接");
  if (!handle_) {
    lock.unlock();
    connect();
    lock.lock();
  }
  return handle_;
}

void Repository::create_tables() {
  auto h = handle();
  Connection con(h->db);
  con.run(
      "CREATE TABLE IF NOT EXISTS app_state (key VARCHAR(255) PRIMARY KEY NOT NULL, value TEXT)");
}

void Repository::close() {
  std::lock_guard lock(mutex_);
  handle_.reset();
}

std::optional<std::string> Repository::get_app_state(std::string_view key) {
  auto h = handle();
  Connection con(h->db);
  Statement st(con, "SELECT value FROM app_state WHERE key = $1");
  st.bind(1, key);
  duckdb_result r = st.execute();
  std::optional<std::string> value;
  if (duckdb_row_count(&r) > 0 && !duckdb_value_is_null(&r, 0, 0)) {
    char* text = duckdb_value_varchar(&r, 0, 0);
    value = text;
    duckdb_free(text);
  }
  duckdb_destroy_result(&r);
  return value;
}

void Repository::set_app_state(std::string_view key, std::string_view value) {
  auto h = handle();
  Connection con(h->db);
  Statement st(con,
               "INSERT INTO app_state (key, value) VALUES ($1, $2) "
               "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  st.bind(1, key);
  st.bind(2, value);
  duckdb_result r = st.execute();
  duckdb_destroy_result(&r);
}

Repository& repository() {
  static Repository instance(config().dbpath());
  return instance;
}

}  // namespace tavrix
