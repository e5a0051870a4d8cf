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
  f->add_flag<LevelNameFlag>('L').set_pattern(kPattern);
  return f;
}

// Appends to app.log; before a record would bring it to LOG_MAX_BYTES or more, moves
// app.log.1 to app.log.2, app.log to app.log.1 and begins a new app.log.
class RotatingFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RotatingFileSink(fs::path path) : path_(std::move(path)) {
    file_.open(path_.string(), false);
    size_ = file_.size();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    if (size_ > 0 && size_ + formatted.size() >= LOG_MAX_BYTES) rotate();
    file_.write(formatted);
    file_.flush();
    size_ += formatted.size();
  }
  void flush_() override { file_.flush(); }

 private:
  void rotate() {
    file_.close();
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

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 for a byte that
// starts none (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF).
size_t utf8_length(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  size_t len = c >= 0xC2 && c <= 0xDF   ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
  if (len == 0 || len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
  }
  unsigned char second = byte(1);
  if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) ||
      (c == 0xF0 && second < 0x90) || (c == 0xF4 && second >= 0x90)) {
    return 0;
  }
  return len;
}

// Outside text (a source's reply, a page's argument) can carry control characters that would
// forge a record's line or drive a terminal. They are written as escapes: \n, \r, \t, \xNN for
// the other C0 controls, DEL and bytes that are no UTF-8, \u00NN for the C1 controls. Chinese
// and every other printable character stay as they are.
std::string escape_controls(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = c < 0x80 ? 0 : utf8_length(text.substr(i));
    if (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      unsigned char code = static_cast<unsigned char>(text[i + 1]);  // U+0080 to U+009F
      out += "\\u00";
      out += hex[code >> 4];
      out += hex[code & 15];
    } else if (len > 0) {
      out.append(text.data() + i, len);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
    i += len > 0 ? len : 1;
  }
  return out;
}

// Every logger writes into this one sink; setup_logging() gives it its destinations.
std::shared_ptr<spdlog::sinks::dist_sink_mt> shared_sink() {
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
  logger_->log(spdlog::level::err, text);
}

}  // namespace tavrix
