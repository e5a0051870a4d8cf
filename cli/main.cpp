// tavrix-cli: the program without a window. `tavrix-cli call OPERATION [ARG_JSON …]` hands the
// call to the running program of the same data directory when there is one (its database is
// that program's), and otherwise runs the usual start-up (App: configuration, log, database, the
// Api; the scheduler only for the operations that need it) itself. Either way it prints the
// operation's envelope, the same bytes with the same exit status.
#include <unistd.h>

#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "api/api.h"
#include "app/app.h"
#include "base/cancellation.h"
#include "base/error.h"
#include "config/config.h"
#include "config/log.h"
#include "instance/instance.h"
#include "json/json.h"
#include "process/interrupt.h"

namespace {

constexpr int kFailedCall = 1;
constexpr int kUsage = 2;

void usage(std::ostream& out) {
  out << "用法：\n"
         "  tavrix-cli [-v] call OPERATION [ARG_JSON ...]   调用一个桥接操作，在标准输出打印应答 "
         "JSON\n"
         "  tavrix-cli list                            列出所有操作\n"
         "每个参数是一个 JSON 值，例如 '\"你好\"'、'[\"000300\"]'、null；@FILE 从文件读取该参数。\n"
         "程序窗口打开时经由它调用，否则直接打开数据库；-v 在标准错误说明用了哪一种。\n"
         "退出码：0 有应答（成功或错误应答），1 调用失败，2 用法错误。\n";
}

//! Standard output carries the envelope alone: while it lives, what operations print to
//! std::cout for diagnosis (frames printed for inspection) goes to standard error.
class DiagnosticsToStderr {
 public:
  DiagnosticsToStderr() : stdout_(std::cout.rdbuf()) { std::cout.rdbuf(std::cerr.rdbuf()); }
  ~DiagnosticsToStderr() { std::cout.rdbuf(stdout_.rdbuf()); }
  DiagnosticsToStderr(const DiagnosticsToStderr&) = delete;
  DiagnosticsToStderr& operator=(const DiagnosticsToStderr&) = delete;
  std::ostream& stdout_stream() { return stdout_; }

 private:
  std::ostream stdout_;
};

// The call through the running program; nullopt when none runs for this data directory.
std::optional<int> call_running_program(const std::string& operation, const tavrix::Json& args,
                                        bool verbose) {
  auto running =
      tavrix::InstanceConnection::connect(tavrix::instance_socket_path(tavrix::data_directory()));
  if (!running) return std::nullopt;
  if (verbose) std::cerr << "经由正在运行的程序调用 " << operation << "\n";
  tavrix::Json reply;
  try {
    reply = running->exchange(tavrix::call_request(operation, args));
  } catch (const std::exception& e) {
    std::cerr << "调用失败：" << e.what() << "\n";
    return kFailedCall;
  }
  if (reply.value("ok", false) && reply["envelope"].is_string()) {
    std::cout << reply["envelope"].get<std::string>() << std::endl;
    return 0;
  }
  const tavrix::Json& error = reply.contains("error") ? reply["error"] : tavrix::Json();
  std::cerr << "调用失败：" << (error.is_string() ? error.get<std::string>() : "应答不完整")
            << "\n";
  return kFailedCall;
}

int call(int argc, char** argv, bool verbose) {
  if (argc < 3) {
    usage(std::cerr);
    return kUsage;
  }
  std::string operation = argv[2];
  tavrix::Json args = tavrix::Json::array();
  for (int i = 3; i < argc; ++i) {
    // "@FILE" reads the argument from a file: one argument of the command line holds at most
    // 128 KiB. No JSON text begins with "@".
    std::string text = argv[i];
    if (!text.empty() && text[0] == '@') {
      std::ifstream file(text.substr(1), std::ios::binary);
      if (!file) {
        std::cerr << "参数 " << (i - 2) << " 的文件无法读取：" << text.substr(1) << "\n";
        return kUsage;
      }
      text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    try {
      tavrix::check_json_depth(text, "参数 " + std::to_string(i - 2));
      args.push_back(tavrix::Json::parse(text));
    } catch (const tavrix::ValueError& e) {
      std::cerr << e.what() << "\n";
      return kUsage;
    } catch (const std::exception&) {
      std::cerr << "参数 " << (i - 2) << " 不是合法的 JSON：" << argv[i] << "\n";
      return kUsage;
    }
  }

  if (auto status = call_running_program(operation, args, verbose)) return *status;
  if (verbose) std::cerr << "直接打开数据库调用 " << operation << "\n";

  tavrix::App app;  // the process-wide objects and the log; throws before the log exists
  // SIGINT and SIGTERM stop the running operation at its next safe point: an update ends within
  // about a second with its error envelope, a forced step leaving its tables as they were, and
  // the command then ends as usual.
  tavrix::on_interrupt([] {
    tavrix::Logger("main").info("收到中断信号，正在关闭应用...");
    tavrix::process_stop().cancel();
  });
  try {
    app.open_database();
  } catch (const std::exception& e) {
    tavrix::Logger("main").exception(e.what(), e);
    std::cerr << "数据库初始化失败：" << e.what() << "\n";
    return kFailedCall;
  }

  DiagnosticsToStderr diagnostics;
  std::ostream& envelope_out = diagnostics.stdout_stream();
  tavrix::Api& api = app.start_api(nullptr, tavrix::Api::needs_scheduler(operation));
  // Someone watches the terminal: a line at every step and index of an update.
  if (::isatty(STDERR_FILENO)) {
    api.update_progress().listen([](const tavrix::Json& progress) {
      std::cerr << tavrix::progress_line(progress) << std::endl;
    });
  }
  int status = 0;
  try {
    envelope_out << api.call(operation, args) << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "调用失败：" << e.what() << "\n";
    status = kFailedCall;
  }
  api.wait_for_background_work();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // "-v" before the command: say on standard error which way the call went.
  bool verbose = argc >= 2 && std::strcmp(argv[1], "-v") == 0;
  if (verbose) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc >= 2 && std::strcmp(argv[1], "call") == 0) {
    try {
      return call(argc, argv, verbose);
    } catch (const std::exception& e) {
      // Before the log exists (an unreadable setting.json, no data directory).
      std::cerr << "错误：" << e.what() << "\n";
      return kFailedCall;
    }
  }
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
    for (const auto& name : tavrix::Api::operation_names()) std::cout << name << "\n";
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(std::cout);
    return 0;
  }
  usage(std::cerr);
  return kUsage;
}
