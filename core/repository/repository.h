#pragma once


#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix {

//! Every read and write of the database file. Interim version: lifecycle and app state only;
//! the full access layer replaces this file.
class Repository {
 public:
  explicit Repository(std::filesystem::path dbpath);
  ~Repository();
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  //! Opens the file (creating it when missing) and makes it the handle; a previous handle is
  //! released. Throws DatabaseError when the file cannot be opened.
  void connect();
  //! Creates what is missing of the schema.
  void create_tables();
  //! Closes the file; the next operation opens it again.
  void close();

  //! The stored text of `key`; nullopt when the key has no row or no value.
  std::optional<std::string> get_app_state(std::string_view key);
  void set_app_state(std::string_view key, std::string_view value);

  const std::filesystem::path& dbpath() const { return dbpath_; }

 private:
  struct Handle;
  std::shared_ptr<Handle> handle();

  std::filesystem::path dbpath_;
  std::mutex mutex_;
  std::shared_ptr<Handle> handle_;
  bool connected_ = false;
};

//! The repository of the process, on config().dbpath(); not connected until connect().
Repository& repository();

}  // namespace tavrix
