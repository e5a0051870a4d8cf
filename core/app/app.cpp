/*
 * Builds the process-wide objects on first use and runs the program's start and end over them. The
 * accessors call one another for what they need, so an object's dependencies are complete before
 * it is, and C++ destroys them after it. The App constructor touches them early to fix when
 * failures appear; open_database, start_api and stop then handle the parts that must end before
 * the process does.
 */
#include "app/app.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "api/api.h"
#include "channel/channel.h"
#include "channel/source_status.h"
#include "config/config.h"
#include "config/setting.h"
#include "controller/controller.h"
#include "net/http_client.h"
#include "repository/repository.h"

namespace tavrix {
namespace {

//! The tracking-fund pause, and what to log about it once the log exists.
struct Pause {
  std::chrono::seconds length;
  // Empty when there is nothing to log.
  std::string warning;
  //! Whether TAVRIX_SLEEP_SECOND gave the length.
  bool from_variable = false;
};

// The lambda runs once, so later changes to the variable have no effect. "5" gives five seconds;
// "5s" and "-1" give the configured pause and a warning.
const Pause& pause_setting() {
  static const Pause pause = [] {
    if (const char* text = std::getenv("TAVRIX_SLEEP_SECOND")) {
      std::string_view s(text);
      int value = 0;
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
      // The end test refuses trailing text, which from_chars alone would accept.
      if (ec == std::errc() && end == s.data() + s.size() && value >= 0) {
        return Pause{std::chrono::seconds(value),
                     "TAVRIX_SLEEP_SECOND 已设置：跟踪基金数据的每次请求后暂停 " +
                         std::to_string(value) + " 秒",
                     true};
      }
      return Pause{std::chrono::seconds(config().sleep_second),
                   "TAVRIX_SLEEP_SECOND 不是非负整数，已忽略: " + std::string(s)};
    }
    return Pause{std::chrono::seconds(config().sleep_second), ""};
  }();
  return pause;
}

}  // namespace

//--- the process-wide objects: built on first use, the App using them first, in this order ------

std::filesystem::path data_directory() {
  return user_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

const Config& config() {
  static const Config instance = new_confg(data_directory());
  return instance;
}

// TAVRIX_SLEEP_SECOND (for offline mirrors and tests) also shortens the spacing of requests to
// hosts that ban bursts: no spacing is longer than the pause it sets.
RequestPacing request_pacing() {
  // The variable can lower the spacing but not raise it: 0 removes both waits, and 5 caps each at
  // 5000 ms, leaving shorter ones alone.
  RequestPacing pacing;
  if (pause_setting().from_variable) {
    auto cap = std::chrono::duration_cast<std::chrono::milliseconds>(pause_setting().length);
    pacing.interval = std::min(pacing.interval, cap);
    pacing.retry_pause = std::min(pacing.retry_pause, cap);
  }
  return pacing;
}

SystemEnvironment& environment() {
  static SystemEnvironment instance(source_base(std::getenv(SOURCE_BASE_VARIABLE)),
                                    pause_setting().length, "xdg-open", request_pacing());
  return instance;
}

Repository& repository() {
  // Asking for the environment here makes sure its clock exists before the repository takes it.
  static Repository instance(config().dbpath(), environment().clock());
  return instance;
}

SettingStore& setting_store() {
  static SettingStore instance(config().settingpath());
  return instance;
}

Setting setting() {
  return setting_store().get();
}

SourceStatusStore& source_status() {
  static SourceStatusStore instance(config().user_data_dir / "source-status.json",
                                    environment().clock());
  return instance;
}

Channel& channel() {
  // Taking the address of source_status() builds that store first, so it outlives the channel.
  static const std::unique_ptr<Channel> instance =
      new_channel(config().channel_mode, environment(), &source_status());
  return *instance;
}

//--- the start-up sequence ----------------------------------------------------------------------

App::App() {
  // These calls are made for their effect of building. If one throws, the App does not exist and
  // ~App does not run, so the log is not shut down without having been set up.
  config();
  environment();
  repository();
  setting_store();
  channel();
  setup_logging();
  log_.info("启动App...");
  if (const auto& base = environment().source_base()) {
    log_.warning("环境变量 {} 已设置，所有公开数据源改从 {} 获取", SOURCE_BASE_VARIABLE, *base);
  }
}

App::~App() {
  // Stopping comes first so that the parts being ended can still log.
  stop();
  shutdown_logging();
}

void App::open_database() {
  Repository& repo = repository();
  repo.connect();
  // Set before the tables are created: if create_tables() throws, stop() still closes the
  // connection.
  database_open_ = true;
  log_.info("连接数据库成功");
  repo.create_tables();
  log_.info("数据库初始化完成");
}

Api& App::start_api(WindowActions* windows, bool with_scheduler) {
  // Logged as the controller's, whose pause it is.
  if (const std::string& warning = pause_setting().warning; !warning.empty()) {
    Logger("Controller").warning(std::string_view(warning));
  }
  // Attached before the controller and the Api are built on this environment.
  environment().attach_windows(windows);
  controller_ =
      std::make_unique<Controller>(repository(), channel(), environment(),
                                   config().user_data_dir / "backups", setting().backup_keep);
  if (with_scheduler) controller_->start_scheduler();
  api_ = std::make_unique<Api>(repository(), channel(), *controller_, environment());
  return *api_;
}

void App::stop() {
  // The Api refers to the controller, so it goes first. The database closes last, after both of
  // its users are gone.
  api_.reset();
  controller_.reset();
  environment().attach_windows(nullptr);
  close_database();
}

void App::close_database() {
  if (!database_open_) return;
  // Cleared before closing, so stop() after close_database() does not close twice.
  database_open_ = false;
  repository().close();
}

}  // namespace tavrix
