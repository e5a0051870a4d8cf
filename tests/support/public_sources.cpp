/*
 * Registers the routes of several data sources on one fixture server and points the test
 * environment at it for the life of the object. Handlers build a file name from fixed parts and
 * request values and pass it to send(), which answers with the file or a 404. Adding a fixture
 * under the matching name is therefore enough to serve another code or page.
 */
#include "support/public_sources.h"

#include <httplib.h>

#include <filesystem>

namespace tavrix::test {
namespace {

std::filesystem::path fixture_path(const std::string& relative) {
  return std::filesystem::path(TAVRIX_SOURCE_DIR) / "tests" / "fixtures" / relative;
}

std::string content_type(const std::string& file) {
  // Anything but these three suffixes is served as HTML.
  if (file.ends_with(".json")) return "application/json;charset=UTF-8";
  if (file.ends_with(".xlsx"))
    return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  if (file.ends_with(".xls")) return "application/vnd.ms-excel";
  return "text/html;charset=utf-8";
}

// Answers with the fixture file, or 404 when there is none.
void send(httplib::Response& res, const std::string& relative) {
  // Checked first because fixture() throws for a missing file, while the client is to see an
  // ordinary 404.
  if (!std::filesystem::exists(fixture_path(relative))) {
    res.status = 404;
    res.set_content("<html><body>404 Not Found</body></html>", "text/html");
    return;
  }
  res.set_content(fixture(relative), content_type(relative));
}

}  // namespace

PublicSources::~PublicSources() {
  // Runs before the members are destroyed, so the environment does not keep the address of a
  // stopped server.
  environment_.source_base.reset();
}

PublicSources::PublicSources(TestEnvironment& environment,
                             const std::function<void(FixtureServer&)>& before)
    : environment_(environment) {
  environment_.source_base = server_.base_url();
  // Routes are tried in the order of registration and the first match answers, so those added here
  // take precedence over the same paths below.
  if (before) before(server_);
  using Req = httplib::Request;
  using Res = httplib::Response;

  server_.get("/stockdata/sw-industry-overview",
              [](const Req&, Res& res) { send(res, "legulegu/sw-industry-overview.html"); });
  server_.get("/stockdata/index-composition", [](const Req& req, Res& res) {
    send(res, "legulegu/index-composition-" + req.get_param_value("industryCode") + ".html");
  });

  server_.get("/api/qt/clist/get", [](const Req& req, Res& res) {
    std::string fs = req.get_param_value("fs");
    std::string list = fs == "m:119,m:120,m:133" ? "fx"
                       : fs == "m:1+t:1"         ? "sh-series"
                       : fs == "m:0+t:5"         ? "sz-series"
                                                 : "unknown";
    // The page size asked for is ignored; pages are cut as the files are. fs=m:1+t:1 with pn=2
    // gives eastmoney/sh-series-page2.json.
    send(res, "eastmoney/" + list + "-page" + req.get_param_value("pn") + ".json");
  });
  server_.get("/api/data/v1/get", [](const Req& req, Res& res) {
    std::string report = req.get_param_value("reportName");
    std::string name = report == "RPTA_WEB_MARGIN_DAILYTRADE" ? "margin"
                       : report == "RPTA_WEB_TREASURYYIELD"   ? "treasury"
                                                              : "unknown";
    send(res, "eastmoney/" + name + "-page" + req.get_param_value("pageNumber") + ".json");
  });

  // A path ending in 000300closeweight.xls captures 000300 and gives
  // csindex/000300closeweight.xls; get() would escape the pattern and match it literally.
  server_.server().Get(
      R"(/static/html/csindex/public/uploads/file/autofile/closeweight/(.+)closeweight\.xls)",
      [](const Req& req, Res& res) {
        send(res, "csindex/" + std::string(req.matches[1]) + "closeweight.xls");
      });
  server_.post("/csindex-home/exportExcel/indexAll/CH",
               [](const Req&, Res& res) { send(res, "csindex/index-all.xlsx"); });
  server_.get("/csindex-home/perf/index-perf", [](const Req& req, Res& res) {
    // Only the index code selects the file; dates in the query have no effect.
    send(res, "csindex/perf-" + req.get_param_value("indexCode") + ".json");
  });

  server_.get("/sample-detail/download", [](const Req& req, Res& res) {
    std::string name =
        "cnindex/" + req.get_param_value("indexcode") + "-" + req.get_param_value("dateStr");
    // The .xlsx file wins when both exist. With neither, the reply is a short text with status 200
    // and not a 404, so a client must recognise missing data by the content.
    if (std::filesystem::exists(fixture_path(name + ".xlsx"))) return send(res, name + ".xlsx");
    if (std::filesystem::exists(fixture_path(name + ".xls"))) return send(res, name + ".xls");
    res.set_content("暂无数据", "text/html;charset=utf-8");
  });
  server_.get("/index/indexList",
              [](const Req&, Res& res) { send(res, "cnindex/index-list.json"); });
  server_.get("/market/market/getIndexDailyDataWithDataFormat", [](const Req& req, Res& res) {
    send(res, "cnindex/daily-" + req.get_param_value("indexCode") + ".json");
  });
  // The path reported to replace it: epoch milliseconds, numbers as texts.
  server_.get("/market/market/getIndexDailyData", [](const Req& req, Res& res) {
    // get() matches whole paths, so this route does not take requests for the longer path above.
    send(res, "cnindex/daily-new-" + req.get_param_value("indexCode") + ".json");
  });
}

}  // namespace tavrix::test
