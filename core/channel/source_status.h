#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "channel/source_names.h"
#include "config/log.h"
#include "time/clock.h"

namespace tavrix {

//! The form a source answered in when it names none of its own.
inline constexpr const char* DEFAULT_SOURCE_FORM = "默认";

//! What the program last saw of one public source.
struct SourceStatus {
  std::string source;          //!< the source's Chinese name ("国证指数", "中国人民银行", …)
  std::string last_success;    //!< China time, YYYY-MM-DDTHH:MM:SS+08:00; empty when never
  std::string last_failure;    //!< the same form; empty when never
  std::string failure_reason;  //!< one line: the last failure's message, line breaks as blanks
  std::string form;            //!< the path or reply form that answered last; empty when never

  bool operator==(const SourceStatus&) const = default;
};

//! The last success, last failure and form in use of every source the channel has asked, kept
//! in one JSON file of the data directory (source-status.json) beside the database, not in it:
//! it tells how the sources answered this computer, which a restored or rebuilt database does
//! not change. The file is read once and replaced whole after every record, atomically and
//! readable by the user only; a file that cannot be read is started afresh (with a warning), one
//! that cannot be written costs the record on disk only (a warning), never the caller's
//! operation. Threading: every member may be called from any thread.
class SourceStatusStore {
 public:
  //! Reads `file` when it exists. `clock` must outlive the store.
  SourceStatusStore(std::filesystem::path file, const Clock& clock);
  SourceStatusStore(const SourceStatusStore&) = delete;
  SourceStatusStore& operator=(const SourceStatusStore&) = delete;

  //! `source` answered now in `form` (DEFAULT_SOURCE_FORM when it names none).
  void record_success(const std::string& source, const std::string& form = DEFAULT_SOURCE_FORM);
  //! `source` failed now with `reason` (kept on one line, at most 300 characters).
  void record_failure(const std::string& source, const std::string& reason);
  //! Every one of PUBLIC_SOURCES in its order (never recorded: only the name), then any other
  //! source recorded, by name.
  std::vector<SourceStatus> list() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  void save() const;

  const std::filesystem::path path_;
  const Clock& clock_;
  Logger logger_{"SourceStatus"};
  mutable std::mutex mutex_;
  std::map<std::string, SourceStatus> sources_;
};

//! The store of the process at source-status.json in the data directory, made on first use.
SourceStatusStore& source_status();

}  // namespace tavrix
