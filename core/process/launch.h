#pragma once

// The process area: starting other programs with no shell between (here: the browser and the
// file manager), running a helper program under limits (helper_process.h) and reacting to
// SIGINT/SIGTERM (interrupt.h).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrix {

//! Runs a program (argv[0] looked up in PATH unless it names a file) with the given arguments, each
//! passed as one argument with no shell between, and waits until it ends. Gives its exit status.
//! Throws Error when it cannot be started.
int run_program(const std::vector<std::string>& argv);

//! The same without waiting; the child is reaped on a background thread.
void start_program(const std::vector<std::string>& argv);

//! Starts the program and waits at most `grace` for it: gives its exit status when it ended
//! by then, nullopt when it still runs (it is then reaped on a background thread). For an
//! opener that hands its work on and ends at once when it can, but may also stay with it.
//! Throws Error when it cannot be started.
std::optional<int> run_program_for(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds grace);

//! True for the addresses the program hands to the system's browser: http and https with a
//! host, and mailto with exactly one plain address ("mailto:name@example.com") and nothing
//! else: a mail program would honour parameters such as attach= (a local file sent away),
//! so none is passed. Any other scheme (file, javascript, custom handlers) could start local
//! programs.
bool is_browser_url(const std::string& url);

}  // namespace tavrix
