#pragma once

// Answers of reads that depend on a few tables only, kept in memory until one of those tables
// is written. The repository reports every committed write, so an answer is never older than
// the tables it was read from.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/frame.h"

namespace tavrix {

class ReadMemo {
 public:
  //! Distinct reads kept; beyond it the one answered longest ago is dropped.
  static constexpr size_t CAPACITY = 64;

  //! The frame kept for `key` while none of `tables` has been written since it was read, else
  //! `read()`'s frame, kept for the next call with `read` itself (for refresh: it must hold what
  //! it reads by value). The write counts are taken before `read` runs, so a write that commits
  //! while it runs leaves the kept frame out of date, never the other way.
  Frame answer(const std::string& key, const std::vector<std::string_view>& tables,
               std::function<Frame()> read);
  //! Runs again every kept read that a write has made out of date, so that the next call finds
  //! it current. A read that fails is dropped. Gives the number read again.
  size_t refresh();
  //! A write to `table` committed.
  void wrote(std::string_view table);
  //! The file was opened afresh or replaced: nothing kept holds.
  void forget();

 private:
  struct Kept {
    Frame frame;
    std::function<Frame()> read;
    std::vector<std::string> tables;
    std::vector<uint64_t> writes;  // of `tables`, when read
    uint64_t epoch = 0;
    uint64_t used = 0;  // uses_ at its last answer
  };
  bool current(const Kept& kept) const;  // with mutex_ held

  std::mutex mutex_;
  std::unordered_map<std::string, uint64_t> writes_;  // per table
  uint64_t epoch_ = 0;
  uint64_t uses_ = 0;
  std::unordered_map<std::string, Kept> kept_;
};

}  // namespace tavrix
