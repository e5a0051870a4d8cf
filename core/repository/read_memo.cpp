/*
 * Keeps the frames of past reads and tells by counting writes whether each still holds. A read
 * takes a stamp of its sources' counts first, runs, and is kept with that stamp; wrote() raises
 * counts, so a later find() sees a mismatch. Out of date frames stay in place until refresh() runs
 * their reads again, alone or by batch. One mutex guards all shared state and is not held while a
 * read runs.
 */
#include "repository/read_memo.h"

#include <algorithm>

namespace tavrix {
namespace {

// Must not occur in a table name, as writes() takes the text before the first mark for the table.
constexpr char PART_MARK = '\x1f';

uint64_t count_of(const std::unordered_map<std::string, uint64_t>& counts,
                  const std::string& name) {
  auto it = counts.find(name);
  return it == counts.end() ? 0 : it->second;
}

}  // namespace

std::string ReadMemo::part(std::string_view table, std::string_view value) {
  std::string out(table);
  out += PART_MARK;
  out += value;
  return out;
}

// Two writes to t naming A and B and one naming no part give t a count of 3, and A's part 1 + 1 =
// 2.
uint64_t ReadMemo::writes(const std::string& source) const {
  size_t mark = source.find(PART_MARK);
  if (mark == std::string::npos) return count_of(writes_, source);
  // Both counts only grow, so their sum moves whenever either does.
  return count_of(writes_, source) + count_of(whole_writes_, source.substr(0, mark));
}

bool ReadMemo::current(const Stamp& stamp) const {
  // forget() leaves the counts alone, so only the epoch tells a stamp taken before it from a later
  // one.
  if (stamp.epoch != epoch_) return false;
  for (size_t i = 0; i < stamp.sources.size(); ++i) {
    if (writes(stamp.sources[i]) != stamp.writes[i]) return false;
  }
  return true;
}

ReadMemo::Stamp ReadMemo::stamp(const std::vector<std::string_view>& sources) {
  std::lock_guard lock(mutex_);
  Stamp out;
  out.epoch = epoch_;
  for (std::string_view source : sources) {
    out.sources.emplace_back(source);
    out.writes.push_back(writes(out.sources.back()));
  }
  return out;
}

std::optional<Frame> ReadMemo::find(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = kept_.find(key);
  if (it == kept_.end() || !current(it->second.stamp)) return std::nullopt;
  it->second.used = ++uses_;
  return it->second.frame;
}

void ReadMemo::keep_kept(const std::string& key, Kept kept) {
  std::lock_guard lock(mutex_);
  // Replacing a kept key does not grow the map, so nothing is dropped for it.
  if (kept_.size() >= CAPACITY && !kept_.count(key)) {
    kept_.erase(std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
      return a.second.used < b.second.used;
    }));
  }
  kept.used = ++uses_;
  kept_.insert_or_assign(key, std::move(kept));
}

void ReadMemo::keep(const std::string& key, Stamp stamp, Frame frame,
                    std::function<Frame()> read) {
  keep_kept(key, Kept{std::move(frame), std::move(read), std::move(stamp)});
}

void ReadMemo::keep_part(const std::string& key, Stamp stamp, Frame frame,
                         const std::string& batch, std::string part, BatchRead read_all) {
  keep_kept(key, Kept{std::move(frame), {}, std::move(stamp), 0, batch, std::move(part),
                      std::move(read_all)});
}

// Two callers that miss at once both run `read`, and the later keep() wins. If `read` throws,
// nothing is kept.
Frame ReadMemo::answer(const std::string& key, const std::vector<std::string_view>& sources,
                       std::function<Frame()> read) {
  if (auto kept = find(key)) return std::move(*kept);
  Stamp before = stamp(sources);
  Frame out = read();
  keep(key, std::move(before), out, std::move(read));
  return out;
}

size_t ReadMemo::refresh() {
  struct Stale {
    std::string key;
    std::vector<std::string> sources;
    std::function<Frame()> read;
  };
  struct Batch {
    BatchRead read_all;
    std::vector<std::string> keys, parts;
  };
  std::vector<Stale> stale;
  std::unordered_map<std::string, Batch> batches;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, kept] : kept_) {
      if (current(kept.stamp)) continue;
      if (kept.read_all) {
        Batch& b = batches[kept.batch];
        b.read_all = kept.read_all;
        b.keys.push_back(key);
        b.parts.push_back(kept.part);
      } else {
        stale.push_back({key, kept.stamp.sources, kept.read});
      }
    }
  }
  size_t done = 0;
  for (auto& s : stale) {
    std::vector<std::string_view> sources(s.sources.begin(), s.sources.end());
    try {
      answer(s.key, sources, std::move(s.read));
      ++done;
    } catch (const std::exception&) {
      std::lock_guard lock(mutex_);
      kept_.erase(s.key);
    }
  }
  for (auto& [name, b] : batches) {
    try {
      b.read_all(b.parts);
      done += b.keys.size();
    } catch (const std::exception&) {
      std::lock_guard lock(mutex_);
      // A failed batch drops all its keys, so the next caller reads them anew.
      for (const auto& key : b.keys) kept_.erase(key);
    }
  }
  return done;
}

void ReadMemo::wrote(std::string_view table, const std::vector<std::string>& parts) {
  std::lock_guard lock(mutex_);
  std::string name(table);
  // Rises even when parts are named, since an answer on the whole table depends on every part.
  ++writes_[name];
  if (parts.empty()) ++whole_writes_[name];
  for (const auto& value : parts) ++writes_[part(table, value)];
}

void ReadMemo::forget() {
  std::lock_guard lock(mutex_);
  ++epoch_;
  kept_.clear();
}

}  // namespace tavrix
