#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrix {

//! Runs a program (argv[0] looked up in PATH) with the given arguments, each passed as one
//! argument with no shell between, and waits until it ends. Gives its exit status.
//! Throws Error when it cannot be started.
int run_program(const std::vector<std::string>& argv);

//! The same without waiting; the child is reaped on a background thread.
void start_program(const std::vector<std::string>& argv);

//! Shows `path` in the system's file manager (xdg-open) and waits for the command.
//! Throws Error "目录不存在: {path}" when the path does not exist, and when the command
//! cannot be started. Its exit status is not examined.
void explorer_folder(const std::filesystem::path& path);

//! True for the addresses the program hands to the system's browser: http and https with a
//! host, and mailto with exactly one plain address ("mailto:name@example.com") and nothing
//! else: a mail program would honour parameters such as attach= (a local file sent away),
//! so none is passed. Any other scheme (file, javascript, custom handlers) could start local
//! programs.
bool is_browser_url(const std::string& url);

//! Opens `url` in the system's default browser without waiting.
//! Throws ValueError for an address that is not is_browser_url. Gives false when no browser
//! could be started.
bool open_in_browser(const std::string& url);

}  // namespace tavrix
