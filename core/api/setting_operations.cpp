// The Lixinger token in the user's settings: whether one is set, setting, clearing and trying it.
// The token goes to the settings file and to the Lixinger service, nowhere else: no answer,
// log line or error text carries it.
#include <algorithm>

#include "api/api.h"
#include "base/error.h"
#include "channel/lixinger/lixinger_channel.h"
#include "config/setting.h"

namespace tavrix {
namespace {

// Longer than any token the service hands out, short enough to show no file was pasted.
constexpr std::size_t MAX_TOKEN_LENGTH = 256;
// Asked for the cheap check: one small reply with the funds of one index.
constexpr const char* TOKEN_CHECK_ENDPOINT = "cn/index/tracking-fund";

Json token_status(const std::string& token) {
  Json status = Json::object();
  status["已设置"] = !token.empty();
  status["末四位"] =
      token.empty() ? Json()
                    : Json(token.substr(token.size() - std::min<std::size_t>(4, token.size())));
  return status;
}

// The token as the user pasted it, without the blanks around it. Throws ValueError (whose text
// never holds the token) for one that cannot be a token.
std::string checked_token(std::string token) {
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!token.empty() && blank(static_cast<unsigned char>(token.back()))) token.pop_back();
  std::size_t first = 0;
  while (first < token.size() && blank(static_cast<unsigned char>(token[first]))) ++first;
  token.erase(0, first);
  if (token.empty()) throw ValueError("令牌不能为空");
  if (token.size() > MAX_TOKEN_LENGTH) {
    throw ValueError("令牌过长（最多 " + std::to_string(MAX_TOKEN_LENGTH) + " 个字符）");
  }
  bool printable =
      std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
  if (!printable) throw ValueError("令牌只能包含英文字母、数字和符号，不能含空格或其他字符");
  return token;
}

// `text` with every occurrence of `token` masked: a refusal may echo the request.
std::string without_token(std::string text, const std::string& token) {
  for (std::size_t at = text.find(token); !token.empty() && at != std::string::npos;
       at = text.find(token, at)) {
    text.replace(at, token.size(), "****");
  }
  return text;
}

Json desktop_settings(const Setting& s) {
  return {{"桌面通知", s.desktop_notifications}, {"后台运行", s.keep_running_in_tray}};
}

}  // namespace

void Api::register_setting_operations(OperationTable& t) {
  t.add("get_lixinger_token_status", 0, &Api::get_lixinger_token_status);
  t.add("set_lixinger_token", 1, &Api::set_lixinger_token);
  t.add("clear_lixinger_token", 0, &Api::clear_lixinger_token);
  t.add("test_lixinger_token", 0, &Api::test_lixinger_token);
  t.add("get_desktop_settings", 0, &Api::get_desktop_settings);
  t.add("set_desktop_settings", 2, &Api::set_desktop_settings);
}

Response Api::get_lixinger_token_status(const Args&) {
  return guarded("读取理杏仁令牌状态失败：", [&] {
    return _success_response("", token_status(settings().get().lixingren_api_token));
  });
}

Response Api::set_lixinger_token(const Args& args) {
  return guarded("保存理杏仁令牌失败：", [&] {
    Setting changed = settings().get();
    changed.lixingren_api_token = checked_token(args.text(0, "token"));
    settings().replace(changed);
    logger_.info("理杏仁令牌已更新");
    return _success_response("令牌已保存", token_status(changed.lixingren_api_token));
  });
}

Response Api::clear_lixinger_token(const Args&) {
  return guarded("清除理杏仁令牌失败：", [&] {
    Setting changed = settings().get();
    changed.lixingren_api_token.clear();
    settings().replace(changed);
    logger_.info("理杏仁令牌已清除");
    return _success_response("令牌已清除", token_status(""));
  });
}

Response Api::test_lixinger_token(const Args&) {
  return guarded("测试理杏仁令牌失败：", [&] {
    const std::string token = settings().get().lixingren_api_token;
    if (token.empty()) return _error_response("尚未设置理杏仁令牌");
    LixingerChannel lixinger(environment_, [token] { return token; });
    auto reply = lixinger._http_post(TOKEN_CHECK_ENDPOINT, Json{{"stockCode", "000300"}});
    if (reply.is_success()) return _success_response("令牌有效");
    std::string said = without_token(reply.message, token);
    return _error_response("令牌无效：" + (said.empty() ? std::string("理杏仁拒绝了请求") : said) +
                           "（code " + std::to_string(reply.code) + "）");
  });
}

Response Api::get_desktop_settings(const Args&) {
  return guarded("读取桌面设置失败：",
                 [&] { return _success_response("", desktop_settings(settings().get())); });
}

Response Api::set_desktop_settings(const Args& args) {
  return guarded("保存桌面设置失败：", [&] {
    Setting changed = settings().get();
    changed.desktop_notifications = args.boolean(0, "notifications");
    changed.keep_running_in_tray = args.boolean(1, "keep_running_in_tray");
    settings().replace(changed);
    return _success_response("桌面设置已保存", desktop_settings(changed));
  });
}

}  // namespace tavrix
