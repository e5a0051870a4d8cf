#include "app/app.h"

#include "api/api.h"
#include "channel/channel.h"
#include "config/config.h"
#include "config/setting.h"
#include "controller/controller.h"
#include "net/http_client.h"
#include "repository/repository.h"

namespace tavrix {

//--- the process-wide objects: built on first use, the App using them first, in this order ------

const Config& config() {
  static const Config instance = new_confg();
  return instance;
}

Repository& repository() {
  static Repository instance(config().dbpath());
  return instance;
}

const Setting& setting() {
  static const Setting instance = new_setting();
  return instance;
}

Channel& channel() {
  static const std::unique_ptr<Channel> instance = new_channel(config().channel_mode);
  return *instance;
}

//--- the start-up sequence ----------------------------------------------------------------------

App::App() {
  config();
  repository();
  setting();
  channel();
  setup_logging();
  log_.info("启动App...");
  warn_if_source_base_set();
}

App::~App() {
  stop();
  shutdown_logging();
}

void App::open_database() {
  Repository& repo = repository();
  repo.connect();
  database_open_ = true;
  log_.info("连接数据库成功");
  repo.create_tables();
  log_.info("数据库初始化完成");
}

Api& App::start_api(WindowActions& windows, bool with_scheduler) {
  controller_ = std::make_unique<Controller>(repository(), channel());
  if (with_scheduler) controller_->start_scheduler();
  api_ = std::make_unique<Api>(repository(), channel(), *controller_, windows);
  return *api_;
}

void App::stop() {
  api_.reset();
  controller_.reset();
  close_database();
}

void App::close_database() {
  if (!database_open_) return;
  database_open_ = false;
  repository().close();
}

}  // namespace tavrix
