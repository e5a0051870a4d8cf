/*
 * Reduces a caught exception to one Chinese line for the window and turns a finished run's report
 * into JSON. The line is chosen by the exception's dynamic type, and for HTTP errors by the
 * status; only stops and value errors let their own text through, cut to one short line.
 */
#include "controller/update_report.h"

#include "base/error.h"

namespace tavrix {
namespace {

std::string http_reason(long status) {
  std::string code = "（HTTP " + std::to_string(status) + "）";
  if (status == 429) return "请求过于频繁，数据源暂时拒绝" + code;
  if (status == 401 || status == 403) return "数据源拒绝访问" + code;
  if (status == 404) return "数据源找不到所请求的数据" + code;
  if (status >= 500) return "数据源服务器出错" + code;
  // Takes the statuses left over, such as 400.
  return "数据源拒绝了请求" + code;
}

//! The first line of our own message, cut to a length that fits one line of the window.
std::string first_line(std::string_view text) {
  // Without a line feed find() gives npos, and substr() then keeps the whole text.
  text = text.substr(0, text.find('\n'));
  constexpr size_t MAX_BYTES = 120;
  if (text.size() <= MAX_BYTES) return std::string(text);
  // Moves back off UTF-8 continuation bytes so no character is split: if a three-byte character
  // fills bytes 119 to 121, the cut falls to 119 and drops it whole.
  size_t cut = MAX_BYTES;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

}  // namespace

std::string failure_reason(const std::exception& e) {
  // Tested first, so an exception that also matched a later type would still be told by its
  // status.
  if (auto* http = dynamic_cast<const HttpError*>(&e)) return http_reason(http->status());
  if (dynamic_cast<const NetworkError*>(&e)) return "无法连接数据源，或连接超时、回复异常";
  if (dynamic_cast<const LayoutMismatchError*>(&e) || dynamic_cast<const MissingColumnError*>(&e)) {
    return "数据源返回的表格格式与预期不符";
  }
  if (dynamic_cast<const DatabaseError*>(&e)) return "保存到本地数据库失败";
  if (dynamic_cast<const StoppedError*>(&e) || dynamic_cast<const ValueError*>(&e)) {
    return first_line(e.what());
  }
  return "未知错误";
}

Json UpdateReport::to_json() const {
  // Made an array at once, so a run without failures gives [] and not null.
  Json failed = Json::array();
  for (const StepFailure& f : failures) {
    failed.push_back({{"步骤", f.step},
                      {"数据源", f.source},
                      {"指数", f.index},
                      {"原因", f.reason},
                      {"详情", f.detail}});
  }
  return {{"类型", sequence == UpdateSequence::Rebuild ? "重建" : "更新"},
          {"成功", ok},
          {"结果", text},
          {"结束时间", finished},
          {"失败步骤", std::move(failed)}};
}

}  // namespace tavrix
