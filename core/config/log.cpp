/*
 * Sends the records of every Logger through one shared sink to a rotating file and, if asked,
 * standard error. setup_logging() swaps the destinations into that sink, so a Logger built earlier
 * starts writing from then on without being rebuilt, and shutdown_logging() empties it again. A
 * Logger escapes the message, the shared sink hands it on, and each destination formats it with a
 * formatter of its own.
 */
#include "config/log.h"

#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>

#include "base/error.h"
#include "config/config.h"
#include "config/repr.h"

namespace tavrix {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S,%e - %n - %L - %v";

// %L: the level's name in capitals, as the log has always written it.
class LevelNameFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::trace:
      case spdlog::level::debug: name = "DEBUG"; break;
      case spdlog::level::info: name = "INFO"; break;
      case spdlog::level::warn: name = "WARNING"; break;
      case spdlog::level::err: name = "ERROR"; break;
      default: name = "CRITICAL"; break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelNameFlag>();
  }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>();
  // The flag is added first, because set_pattern() compiles the pattern at once and would
  // otherwise take spdlog's own %L, a single letter.
  f->add_flag<LevelNameFlag>('L').set_pattern(kPattern);
  return f;
}

// Appends to app.log; before a record would bring it to LOG_MAX_BYTES or more, moves
// app.log.1 to app.log.2, app.log to app.log.1 and begins a new app.log.
class RotatingFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RotatingFileSink(fs::path path) : path_(std::move(path)) {
    file_.open(path_.string(), false);
    // Counts what earlier runs left in the file, so the limit holds across restarts.
    size_ = file_.size();
  }

 protected:
  // Runs with base_sink's mutex held, which is what lets size_ and rotate() do without a lock of
  // their own.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // At 10485700 bytes a record of 60 would reach 10485760, so the file is rotated first. An
    // empty file is not rotated, so an oversized record goes into it without pushing out a backup.
    if (size_ > 0 && size_ + formatted.size() >= LOG_MAX_BYTES) rotate();
    file_.write(formatted);
    file_.flush();
    size_ += formatted.size();
  }
  void flush_() override { file_.flush(); }

 private:
  void rotate() {
    file_.close();
    // Oldest first: app.log.1 has to move to app.log.2 before app.log takes its name, or the
    // rename would replace it.
    for (int i = LOG_BACKUP_COUNT; i >= 1; --i) {
      fs::path from = i == 1 ? path_ : fs::path(path_.string() + "." + std::to_string(i - 1));
      fs::path to = path_.string() + "." + std::to_string(i);
      std::error_code ec;
      if (fs::exists(from, ec)) fs::rename(from, to, ec);
    }
    file_.open(path_.string(), true);
    size_ = 0;
  }

  fs::path path_;
  spdlog::details::file_helper file_;
  std::size_t size_ = 0;
};

// Every logger writes into this one sink; setup_logging() gives it its destinations.
std::shared_ptr<spdlog::sinks::dist_sink_mt> shared_sink() {
  // Made on the first call, so that Loggers with static lifetime can be built during any source
  // file's initialisation.
  static auto sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  return sink;
}

}  // namespace

void setup_logging() { setup_logging(config().logpath()); }

void setup_logging(const fs::path& logfile, bool to_stderr) {
  std::vector<spdlog::sink_ptr> sinks;
  if (to_stderr) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  sinks.push_back(std::make_shared<RotatingFileSink>(logfile));
  for (auto& s : sinks) s->set_formatter(make_formatter());
  shared_sink()->set_sinks(std::move(sinks));
}

void shutdown_logging() { shared_sink()->set_sinks({}); }

Logger::Logger(std::string name)
    : name_(std::move(name)), logger_(std::make_shared<spdlog::logger>(name_, shared_sink())) {
  logger_->set_level(spdlog::level::info);
  logger_->flush_on(spdlog::level::info);
}

void Logger::info(std::string_view message) const {
  logger_->log(spdlog::level::info, escape_controls(message));
}
void Logger::warning(std::string_view message) const {
  logger_->log(spdlog::level::warn, escape_controls(message));
}
void Logger::error(std::string_view message) const {
  logger_->log(spdlog::level::err, escape_controls(message));
}

void Logger::exception(std::string_view message, const std::exception& e) const {
  // The line breaks between the trace's lines are the log's own; the texts are escaped.
  std::string text = escape_controls(message);
  text += '\n';
  text += trace_of(e, escape_controls(e.what()));
  // One record for message and trace, so records of other threads cannot come between its lines.
  logger_->log(spdlog::level::err, text);
}

}  // namespace tavrix
