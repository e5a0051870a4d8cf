// The operations that are not about market data: echo, version, app state, the database
// connection, the data directory, links and secondary windows.
#include "api/api.h"
#include "base/error.h"
#include "config/config.h"
#include "repository/repository.h"

namespace tavrix {

// The number beside a name matches the positions its handler reads: echo reads position 0 and has
// 1, get_version ignores its arguments and has 0. Keep the two in step when a handler gains an
// argument.
void Api::register_desktop_operations(OperationTable& t) {
  t.add("echo", 1, &Api::echo);
  t.add("get_version", 0, &Api::get_version);
  t.add("get_app_state", 1, &Api::get_app_state);
  t.add("open_database", 0, &Api::open_database);
  t.add("close_database", 0, &Api::close_database);
  t.add("open_data_dir", 0, &Api::open_data_dir);
  t.add("open_url", 1, &Api::open_url);
  t.add("open_component_in_window", 1, &Api::open_component_in_window);
  t.add("destroy_window", 0, &Api::destroy_window);
}

Response Api::echo(const Args& args) {
  std::string message = args.text(0, "message");
  logger_.info("Echo: {}", message);
  // The text comes back in the message position, where the other operations put their status
  // words.
  return _success_response(message);
}

Response Api::get_version(const Args&) {
  return _success_response("", config().version());
}

Response Api::get_app_state(const Args& args) {
  return guarded("获取App状态失败：", [&] {
    auto value = repository_.get_app_state(args.text(0, "key"));
    // A key with no stored value is a success with null data, so the page has to test the data and
    // not the status.
    return _success_response("", value ? Json(*value) : Json());
  });
}

Response Api::open_database(const Args&) {
  return guarded("数据库连接失败：", [&] {
    repository_.connect();
    return _success_response("数据库连接成功");
  });
}

Response Api::close_database(const Args&) {
  return guarded("关闭数据库失败：", [&] {
    repository_.close();
    return _success_response("数据库连接已关闭");
  });
}

Response Api::open_data_dir(const Args&) {
  // The folder comes from the configuration; the page has no argument here with which to choose
  // another.
  environment_.explorer_folder(config().user_data_dir);
  return _success_response("已打开");
}

Response Api::open_url(const Args& args) {
  return guarded("打开链接失败：", [&] {
    std::string url = args.text(0, "url");
    if (!environment_.open_in_browser(url)) logger_.warning("没有可用的浏览器: {}", url);
    return _success_response("已在浏览器中打开");
  });
}

Response Api::open_component_in_window(const Args& args) {
  return guarded("打开链接失败：", [&] {
    // The two parts are joined as they stand, with no separator put between them, so the path must
    // bring any that the frontend URI lacks.
    environment_.open_window(config().frontend_uri() + args.text(0, "path"));
    return _success_response("已在新窗口中打开");
  });
}

Response Api::destroy_window(const Args&) {
  // No argument names a window, so which one closes is left to the environment.
  environment_.close_window();
  return _success_response("窗口已关闭");
}

}  // namespace tavrix
