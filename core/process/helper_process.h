#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrix {

//! Bounds of one run of a helper program.
struct HelperLimits {
  //! Wall time from the start until the helper is killed.
  std::chrono::milliseconds time_out{30000};
  //! Standard output beyond this kills the helper.
  std::size_t max_output_bytes = 256u << 20;
};

//! How a helper run ended on its own.
struct HelperExit {
  int status = 0;      //!< the exit status, 0 to 255
  std::string output;  //!< everything it wrote to standard output
};

//! Runs `program` (a path, no arguments) in a process of its own, so that whatever goes wrong
//! inside it cannot touch this one: an empty environment, `input` on standard input, standard
//! error discarded, no other descriptor of this process inherited.
//! Throws ValueError, naming the program, when it cannot be started, was ended by a signal (a
//! crash, its own resource limits), ran past `limits.time_out` or wrote more than
//! `limits.max_output_bytes`; it is killed and reaped before the throw. Throws StoppedError the
//! same way when the thread's cancellation token is cancelled while it runs.
//! Thread-safe; never raises SIGPIPE in this process.
HelperExit run_helper(const std::filesystem::path& program, std::string_view input,
                      const HelperLimits& limits = {});

}  // namespace tavrix
