#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrix {

//! Runs a program (argv[0] looked up in PATH unless it names a file) with the given arguments, each
//! passed as one argument with no shell between, and waits until it ends. Gives its exit status.
//! Throws Error when it cannot be started.
int run_program(const std::vector<std::string>& argv);

//! The same without waiting; the child is reaped on a background thread.
void start_program(const std::vector<std::string>& argv);

//! True for the addresses the program hands to the system's browser: http and https with a
//! host, and mailto with exactly one plain address ("mailto:name@example.com") and nothing
//! else: a mail program would honour parameters such as attach= (a local file sent away),
//! so none is passed. Any other scheme (file, javascript, custom handlers) could start local
//! programs.
bool is_browser_url(const std::string& url);

}  // namespace tavrix
