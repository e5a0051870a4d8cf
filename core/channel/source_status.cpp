/*
 * Keeps the latest success, failure and form of each source in a map and mirrors it to a JSON
 * file. The constructor loads the file; record_success() and record_failure() change one entry and
 * call save(), which rewrites the whole file; list() answers from memory. The mutex guards the
 * map, and save() takes no lock itself but relies on its caller holding it.
 */
#include "channel/source_status.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "json/json.h"
#include "time/china_time.h"
#include "time/date.h"

namespace tavrix {
namespace {

constexpr size_t MAX_REASON = 300;

// Now in China time to the second, with its offset.
std::string now_text(const Clock& clock) {
  Timestamp now = cst_now(clock);
  now.micros -= now.micros % 1'000'000;
  return to_iso(now);
}

// The failure on one line: line breaks and tabs as blanks, runs of blanks as one, at most
// MAX_REASON characters (whole UTF-8 sequences).
std::string one_line(const std::string& text) {
  std::string out;
  size_t characters = 0;
  for (size_t i = 0; i < text.size() && characters < MAX_REASON; ++i) {
    // Unsigned, because where char is signed the bytes of Chinese text are negative and would pass
    // the test for control characters.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    // Counts a character at its first byte and not at UTF-8 continuation bytes (10xxxxxx), so a
    // three-byte Chinese character counts once.
    if ((c & 0xC0) != 0x80) ++characters;
    out += static_cast<char>(c);
  }
  // Finish a sequence cut by the bound.
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0xC0) out.pop_back();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The JSON keys, in the same order as the members in field(): the constructor and save() pair the
// two by index, so both must change together.
const char* const FIELDS[] = {"last_success", "last_failure", "failure_reason", "form"};

std::string* field(SourceStatus& s, int i) {
  std::string* fields[] = {&s.last_success, &s.last_failure, &s.failure_reason, &s.form};
  return fields[i];
}

}  // namespace

SourceStatusStore::SourceStatusStore(std::filesystem::path file, const Clock& clock)
    : path_(std::move(file)), clock_(clock) {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return;
  try {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Json json = Json::parse(text.str());
    for (const auto& [name, entry] : json.items()) {
      SourceStatus status{name};
      for (int i = 0; i < 4; ++i) {
        auto it = entry.find(FIELDS[i]);
        if (it != entry.end() && it->is_string()) *field(status, i) = it->get<std::string>();
      }
      sources_[name] = std::move(status);
    }
  } catch (const std::exception& e) {
    // Drops entries taken in before the failure, so the store starts empty rather than half
    // filled.
    sources_.clear();
    logger_.warning("数据源状态文件无法读取，已重新开始记录: {}", e.what());
  }
}

void SourceStatusStore::record_success(const std::string& source, const std::string& form) {
  std::lock_guard lock(mutex_);
  // Creates the entry at a source's first record. The failure members are left as they were, so an
  // old failure stays listed after a success.
  SourceStatus& status = sources_[source];
  status.source = source;
  status.last_success = now_text(clock_);
  status.form = form.empty() ? DEFAULT_SOURCE_FORM : form;
  save();
}

void SourceStatusStore::record_failure(const std::string& source, const std::string& reason) {
  std::lock_guard lock(mutex_);
  SourceStatus& status = sources_[source];
  status.source = source;
  status.last_failure = now_text(clock_);
  status.failure_reason = one_line(reason);
  save();
}

std::vector<SourceStatus> SourceStatusStore::list() const {
  std::lock_guard lock(mutex_);
  std::vector<SourceStatus> out;
  for (const char* name : PUBLIC_SOURCES) {
    auto it = sources_.find(name);
    out.push_back(it == sources_.end() ? SourceStatus{name} : it->second);
  }
  for (const auto& [name, status] : sources_) {
    if (std::find(std::begin(PUBLIC_SOURCES), std::end(PUBLIC_SOURCES), name) ==
        std::end(PUBLIC_SOURCES)) {
      out.push_back(status);
    }
  }
  return out;
}

void SourceStatusStore::save() const {
  Json json = Json::object();
  for (const auto& [name, status] : sources_) {
    SourceStatus copy = status;
    Json entry = Json::object();
    for (int i = 0; i < 4; ++i) entry[FIELDS[i]] = *field(copy, i);
    json[name] = std::move(entry);
  }
  try {
    write_file_atomically(path_, dump(json), "数据源状态文件");
  } catch (const std::exception& e) {
    // The map still holds the record, and the next save() writes it along with the others.
    logger_.warning("数据源状态未能写入: {}", e.what());
  }
}

}  // namespace tavrix
