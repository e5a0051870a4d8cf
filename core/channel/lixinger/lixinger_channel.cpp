#include "channel/lixinger/lixinger_channel.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "config/setting.h"
#include "net/http_client.h"
#include "util/repr.h"

namespace tavrix {
namespace {

const std::vector<std::pair<std::string, std::string>> TRACKING_FUND_MEMBERS = {
    {"stockCode", "股票代码"}, {"name", "基金名称"}, {"shortName", "基金简称"},
    {"areaCode", "地区代码"},  {"market", "市场"},   {"exchange", "交易所"},
};

const std::vector<std::pair<std::string, std::string>> FUND_SHARE_MEMBERS = {
    {"date", "日期"},          {"s", "基金份额"}, {"as", "基金规模"}, {"et_shares", "场内基金份额"},
    {"et_as", "场内基金规模"},
};

HttpOptions post_options() {
  HttpOptions options;
  options.connect_timeout = std::chrono::seconds(10);
  options.read_timeout = std::chrono::seconds(30);
  options.total_timeout = std::chrono::seconds(60);
  options.accept_gzip = true;  // sends "Accept-Encoding: gzip" and decodes the reply
  // The body carries the token: a redirect (a 307/308 would re-send the body) fails instead.
  options.follow_redirects = false;
  return options;
}

[[noreturn]] void bad_reply(const std::string& what) {
  throw ValueError("理杏仁接口的回复格式不正确: " + what);
}

// The records of a reply to a request that feeds a stored table. A refusal (a code other than
// 1: a bad token, a rate limit) fails: taken for an empty result, it would let the caller
// record a refused run as complete. The service's message stays out: it may echo the request.
const std::vector<Json>& success_records(const LixingerApiResponse& reply,
                                         const std::string& endpoint) {
  if (!reply.is_success()) {
    throw ValueError("理杏仁接口拒绝了请求 " + endpoint + " (code " + std::to_string(reply.code) +
                     ")");
  }
  return reply.data;
}

int64_t read_code(const Json& code) {
  if (code.is_null()) return 0;
  if (code.is_number_integer()) return code.get<int64_t>();
  if (code.is_number_float()) {
    double d = code.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15)
      return static_cast<int64_t>(d);
  }
  if (code.is_string()) {
    const auto& text = code.get_ref<const std::string&>();
    try {
      size_t used = 0;
      int64_t value = std::stoll(text, &used);
      if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
  }
  bad_reply("code 不是整数");
}

// The column of `member` in `records`, or nulls when no record carries it.
Column column_or_nulls(const Frame& records, size_t rows, const std::string& member) {
  if (records.has_column(member)) return records.column(member);
  return Column(rows, Null{});
}

}  // namespace

LixingerApiResponse LixingerApiResponse::parse(std::string_view body) {
  check_json_depth(body, "理杏仁接口的回复");
  Json reply = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  // The reply's content stays out of the message: a broken reply may echo the request.
  if (!reply.is_object()) throw ValueError("理杏仁接口的回复不是 JSON 对象");
  LixingerApiResponse out;
  if (auto it = reply.find("code"); it != reply.end()) out.code = read_code(*it);
  if (auto it = reply.find("message"); it != reply.end() && !it->is_null()) {
    out.message = it->is_string() ? it->get<std::string>() : it->dump();
  }
  auto data = reply.find("data");
  if (data == reply.end() || data->is_null()) return out;
  if (!data->is_array() ||
      !std::all_of(data->begin(), data->end(), [](const Json& r) { return r.is_object(); })) {
    // A refusal may carry anything in data; only a success must hold records.
    if (out.is_success()) bad_reply("data 不是记录列表");
    return out;
  }
  out.data.assign(data->begin(), data->end());
  return out;
}

Frame frame_from_records(const std::vector<Json>& records) {
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t> index;
  for (const auto& record : records) {
    for (const auto& [key, value] : record.items()) {
      if (index.emplace(key, names.size()).second) names.push_back(key);
    }
  }
  std::vector<Column> columns(names.size(), Column(records.size(), Null{}));
  for (size_t row = 0; row < records.size(); ++row) {
    for (const auto& [key, value] : records[row].items())
      columns[index.at(key)][row] = from_json(value);
  }
  Frame frame;
  for (size_t i = 0; i < names.size(); ++i) frame.set_column(names[i], std::move(columns[i]));
  return frame;
}

LixingerChannel::LixingerChannel(const Environment& environment, TokenProvider token)
    : environment_(environment), base_url_(LIXINGER_BASE_URL), token_(std::move(token)) {
  if (!token_) token_ = [] { return setting().lixingren_api_token; };
}

LixingerApiResponse LixingerChannel::_http_post(const std::string& endpoint, Json params) const {
  auto session = environment_.http_session(post_options());
  std::string url = session->source_url(base_url_ + "/" + endpoint);
  if (!params.is_object()) throw ValueError("理杏仁接口的参数应为 JSON 对象");
  // A member called "token" is the settings' token, never one of the operation's own.
  params.erase("token");
  // One write, flushed before the request, so the line is whole and shown even if it fails.
  std::string trace = ">>> params sent to lixinger: " + repr_json(params) + "\n";
  std::cout << trace << std::flush;
  params["token"] = token_();

  auto reply = session->post(url, dump(params), {{"Content-Type", "application/json"}});
  return LixingerApiResponse::parse(reply.body);
}

std::optional<Frame> LixingerChannel::get_interest_rates(const std::string& start_date,
                                                         const std::string& end_date) const {
  Json params = {{"areaCode", "cn"},
                 {"startDate", start_date},
                 {"endDate", end_date},
                 {"metricsList", {"mlf_y1_r", "lpr_y1", "lpr_y5"}}};
  auto reply = _http_post("macro/interest-rates", std::move(params));
  if (!reply.is_success() || reply.data.empty()) return std::nullopt;
  return frame_from_records(reply.data);
}

std::optional<Frame> LixingerChannel::get_tracking_fund(const std::string& code) const {
  const std::string endpoint = "cn/index/tracking-fund";
  auto reply = _http_post(endpoint, Json{{"stockCode", code}});
  if (success_records(reply, endpoint).empty()) return std::nullopt;
  Frame records = frame_from_records(reply.data);
  Frame out;
  for (const auto& [member, column] : TRACKING_FUND_MEMBERS) {
    if (!records.has_column(member)) throw MissingColumnError(column);
    out.set_column(column, records.column(member));
  }
  out.set_column("跟踪指数", Value(code));
  return out;
}

std::optional<Frame> LixingerChannel::get_fund_shares(const std::string& code,
                                                      const std::string& name,
                                                      const std::string& start_date,
                                                      const std::string& end_date) const {
  Json params = {{"stockCode", code}, {"startDate", start_date}, {"endDate", end_date}};
  const std::string endpoint = "cn/fund/shares";
  auto reply = _http_post(endpoint, std::move(params));
  if (success_records(reply, endpoint).empty()) return std::nullopt;
  Frame records = frame_from_records(reply.data);
  size_t rows = reply.data.size();
  Frame out;
  out.set_column("日期", column_or_nulls(records, rows, "date"));
  out.set_column("基金代码", Column(rows, Value(code)));
  out.set_column("基金名称", Column(rows, Value(name)));
  for (size_t i = 1; i < FUND_SHARE_MEMBERS.size(); ++i) {
    const auto& [member, column] = FUND_SHARE_MEMBERS[i];
    out.set_column(column, column_or_nulls(records, rows, member));
  }
  return out;
}

}  // namespace tavrix
