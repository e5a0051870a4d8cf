#pragma once

// Answers of reads that depend on a few tables only, kept in memory until one of those tables
// is written. The repository reports every committed write, so an answer is never older than
// the tables it was read from.
//
// An answer may depend on a part of a table only: the rows whose key holds one text (one
// index's closes). It stays current while writes that name their parts touch other
// parts; a write that cannot name its parts (a delete by condition, a replaced table) touches
// every part.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/frame.h"

namespace tavrix {

class ReadMemo {
 public:
  //! Distinct reads kept; beyond it the one answered longest ago is dropped.
  static constexpr size_t CAPACITY = 128;

  //! What an answer depends on: a table name as is, or part(table, value).
  static std::string part(std::string_view table, std::string_view value);

  //! The write counts of `sources` at one moment, taken before a read so that a write that
  //! commits while it runs leaves the kept frame out of date, never the other way.
  struct Stamp {
    uint64_t epoch = 0;
    std::vector<std::string> sources;
    std::vector<uint64_t> writes;
  };
  Stamp stamp(const std::vector<std::string_view>& sources);
  //! The frame kept for `key`, if none of its sources has been written since it was read.
  std::optional<Frame> find(const std::string& key);
  //! Keeps `frame`, read after `stamp` was taken, for `key`; `read` reads it again (for
  //! refresh: it must hold what it reads by value).
  void keep(const std::string& key, Stamp stamp, Frame frame, std::function<Frame()> read);

  //! Reads again, in one go, the answers of one batch for these parts, keeping them.
  using BatchRead = std::function<void(const std::vector<std::string>& parts)>;
  //! keep() for one part's answer of a read of several parts at once: refresh reads the out of
  //! date answers of one `batch` (any text naming the read) again together through `read_all`.
  void keep_part(const std::string& key, Stamp stamp, Frame frame, const std::string& batch,
                 std::string part, BatchRead read_all);

  //! find(key), else `read()`'s frame, kept with read itself.
  Frame answer(const std::string& key, const std::vector<std::string_view>& sources,
               std::function<Frame()> read);
  //! Runs again every kept read that a write has made out of date, so that the next call finds
  //! it current. A read that fails is dropped. Gives the number read again.
  size_t refresh();
  //! A write to `table` committed, touching the rows of `parts` only; all of them when empty.
  void wrote(std::string_view table, const std::vector<std::string>& parts = {});
  //! The file was opened afresh or replaced: nothing kept holds.
  void forget();

 private:
  struct Kept {
    Frame frame;
    std::function<Frame()> read;  // of keep
    Stamp stamp;
    uint64_t used = 0;  // uses_ at its last answer
    // Of keep_part: the batch, the part, the batch's read.
    std::string batch, part;
    BatchRead read_all;
  };
  void keep_kept(const std::string& key, Kept kept);
  uint64_t writes(const std::string& source) const;  // with mutex_ held
  bool current(const Stamp& stamp) const;             // with mutex_ held

  std::mutex mutex_;
  // Per table: every write. Per part: the writes that named it.
  std::unordered_map<std::string, uint64_t> writes_;
  // Per table: the writes that named no parts.
  std::unordered_map<std::string, uint64_t> whole_writes_;
  uint64_t epoch_ = 0;
  uint64_t uses_ = 0;
  std::unordered_map<std::string, Kept> kept_;
};

}  // namespace tavrix
