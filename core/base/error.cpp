/*
 * Records the call stack while an Error is being constructed and later renders an exception as log
 * text. The HttpError and MissingColumnError constructors go through Error's, so the stack is
 * captured once, where the error is made; trace_of only reads it back and adds a last line with
 * the type and message.
 */
#include "base/error.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tavrix {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// One line per frame, innermost first, in the form "  at function (module)".
std::string capture_stack(int skip) {
  // Frames past the 48th are dropped, so a very deep stack loses its outermost callers. If
  // backtrace_symbols gives null, the header line stands alone.
  void* frames[48];
  int n = backtrace(frames, 48);
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, n), std::free);
  std::string out = "Traceback (most recent call first):";
  for (int i = skip; i < n && symbols; ++i) {
    std::string line = symbols.get()[i];  // module(function+offset) [address]
    auto open = line.find('(');
    auto plus = line.find('+', open == std::string::npos ? 0 : open);
    std::string module = line.substr(0, open);
    std::string function = "?";
    // "app(_Z3foov+0x1a)" gives module app and function foo(); in "app(+0x1a)" the plus directly
    // follows the parenthesis, so the function stays "?".
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      function = demangle(line.substr(open + 1, plus - open - 1).c_str());
    }
    out += "\n  at " + function + " (" + module + ")";
  }
  return out;
}

}  // namespace

Error::Error(const std::string& message) : std::runtime_error(message), trace_(capture_stack(2)) {}

HttpError::HttpError(long status, const std::string& url)
    : HttpError(status, url, "HTTP " + std::to_string(status) + " error for url: " + url) {}

HttpError::HttpError(long status, const std::string& url, const std::string& message)
    : Error(message), status_(status), url_(url) {}

MissingColumnError::MissingColumnError(const std::string& column)
    : Error("缺少列: " + column), column_(column) {}

std::string trace_of(const std::exception& e) {
  return trace_of(e, e.what());
}

std::string trace_of(const std::exception& e, std::string_view message) {
  std::string last = demangle(typeid(e).name()) + ": " + std::string(message);
  if (auto* own = dynamic_cast<const Error*>(&e)) return own->trace() + "\n" + last;
  return last;
}

}  // namespace tavrix
