#include "repository/read_memo.h"

#include <algorithm>

namespace tavrix {

bool ReadMemo::current(const Kept& kept) const {
  if (kept.epoch != epoch_) return false;
  for (size_t i = 0; i < kept.tables.size(); ++i) {
    auto it = writes_.find(kept.tables[i]);
    if ((it == writes_.end() ? 0 : it->second) != kept.writes[i]) return false;
  }
  return true;
}

Frame ReadMemo::answer(const std::string& key, const std::vector<std::string_view>& tables,
                       std::function<Frame()> read) {
  Kept fresh;
  {
    std::lock_guard lock(mutex_);
    if (auto it = kept_.find(key); it != kept_.end() && current(it->second)) {
      it->second.used = ++uses_;
      return it->second.frame;
    }
    fresh.epoch = epoch_;
    for (std::string_view table : tables) {
      auto it = writes_.find(std::string(table));
      fresh.tables.emplace_back(table);
      fresh.writes.push_back(it == writes_.end() ? 0 : it->second);
    }
  }
  fresh.frame = read();
  fresh.read = std::move(read);
  Frame out = fresh.frame;
  std::lock_guard lock(mutex_);
  fresh.used = ++uses_;
  if (kept_.size() >= CAPACITY && !kept_.count(key)) {
    kept_.erase(std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
      return a.second.used < b.second.used;
    }));
  }
  kept_.insert_or_assign(key, std::move(fresh));
  return out;
}

size_t ReadMemo::refresh() {
  struct Stale {
    std::string key;
    std::vector<std::string> tables;
    std::function<Frame()> read;
  };
  std::vector<Stale> stale;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, kept] : kept_) {
      if (!current(kept)) stale.push_back({key, kept.tables, kept.read});
    }
  }
  size_t done = 0;
  for (auto& s : stale) {
    std::vector<std::string_view> tables(s.tables.begin(), s.tables.end());
    try {
      answer(s.key, tables, std::move(s.read));
      ++done;
    } catch (const std::exception&) {
      std::lock_guard lock(mutex_);
      kept_.erase(s.key);
    }
  }
  return done;
}

void ReadMemo::wrote(std::string_view table) {
  std::lock_guard lock(mutex_);
  ++writes_[std::string(table)];
}

void ReadMemo::forget() {
  std::lock_guard lock(mutex_);
  ++epoch_;
  kept_.clear();
}

}  // namespace tavrix
