/*
 * Registers handlers that put the rules of live sources on top of static fixtures: a page refused
 * without its session cookie and token, a list cut into capped pages, a history refused without
 * its dates. Where a request has conditions to meet, they are checked before a file is chosen by
 * the code in the query or path. Nothing is remembered between requests; a client shows its
 * earlier visit by what it sends back.
 */
#include "support/current_source_forms.h"

#include <httplib.h>

#include <filesystem>

#include "json/json.h"

namespace tavrix::test {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

bool has_fixture(const std::string& relative) {
  return std::filesystem::exists(std::filesystem::path(TAVRIX_SOURCE_DIR) / "tests" / "fixtures" /
                                 relative);
}

// The file of the newer form when there is one, else the older fixture; 404 without either.
void send_form(Res& res, const std::string& newer, const std::string& older,
               const std::string& type) {
  for (const auto& file : {newer, older}) {
    if (has_fixture(file)) return res.set_content(fixture(file), type);
  }
  res.status = 404;
  res.set_content("<html><body>404 Not Found</body></html>", "text/html");
}

constexpr int PAGE_CAP = 100;

}  // namespace

// The client must load the overview first, since its reply hands out the cookie that the
// composition route demands.
void serve_legulegu_session(FixtureServer& server) {
  server.get("/stockdata/sw-industry-overview", [](const Req&, Res& res) {
    res.set_header("Set-Cookie", std::string(LEGULEGU_SESSION_COOKIE) + "; Path=/; HttpOnly");
    res.set_content(fixture("legulegu/2026/sw-industry-overview.html"), "text/html;charset=utf-8");
  });
  server.get("/stockdata/index-composition", [](const Req& req, Res& res) {
    // The cookie is looked for anywhere in the header, so others may be sent beside it; the token
    // has to match exactly.
    bool session =
        req.get_header_value("Cookie").find(LEGULEGU_SESSION_COOKIE) != std::string::npos;
    if (!session || req.get_header_value("X-CSRF-TOKEN") != LEGULEGU_CSRF_TOKEN) {
      res.status = 403;
      return res.set_content(fixture("legulegu/2026/forbidden.html"), "text/html");
    }
    std::string name = "index-composition-" + req.get_param_value("industryCode") + ".html";
    send_form(res, "legulegu/2026/" + name, "legulegu/" + name, "text/html;charset=utf-8");
  });
}

void serve_eastmoney_capped(FixtureServer& server) {
  server.get("/api/qt/clist/get", [](const Req& req, Res& res) {
    std::string fs = req.get_param_value("fs");
    std::string page = req.get_param_value("pn");
    if (fs != "m:119,m:120,m:133") {
      std::string list = fs == "m:1+t:1" ? "sh-series" : fs == "m:0+t:5" ? "sz-series" : "unknown";
      return send_form(res, "", "eastmoney/" + list + "-page" + page + ".json", "application/json");
    }
    // Parsed anew for each request, because the array of rows is replaced below.
    Json all = Json::parse(fixture("eastmoney/2025/fx-all.json"));
    const Json& pairs = all["data"]["diff"];
    int size = std::min(std::stoi(req.get_param_value("pz")), PAGE_CAP);
    // Pages count from 1. With pz=200 the size is 100, so page 2 starts at index 100 and ends with
    // the last of the 190 pairs; a page past the end gives an empty array.
    size_t first = static_cast<size_t>((std::stoi(page) - 1) * size);
    Json diff = Json::array();
    for (size_t i = first; i < pairs.size() && i < first + size; ++i) {
      Json pair = pairs[i];
      if (req.get_param_value("fltt") != "2") {
        for (const char* f : {"f2", "f4", "f15", "f16", "f17", "f18"}) {
          // A price of 7.25 goes out as 72500; a value that is not a number stays as it is.
          if (pair[f].is_number()) pair[f] = static_cast<int64_t>(pair[f].get<double>() * 10000);
        }
      }
      diff.push_back(std::move(pair));
    }
    all["data"]["diff"] = std::move(diff);
    res.set_content(all.dump(), "application/json;charset=UTF-8");
  });
}

void serve_csindex_forms(FixtureServer& server, const std::string& weights_form) {
  server.get("/csindex-home/perf/index-perf", [](const Req& req, Res& res) {
    // The dates must be present but do not select rows: the same file of the index is sent
    // whatever the range.
    if (req.get_param_value("startDate").empty() || req.get_param_value("endDate").empty()) {
      return res.set_content(fixture("csindex/2025/perf-parameter-errors.json"),
                             "application/json");
    }
    std::string name = "perf-" + req.get_param_value("indexCode") + ".json";
    send_form(res, "csindex/2025/" + name, "csindex/" + name, "application/json");
  });
  // Registered on the underlying server because get() escapes its path, and here the pattern must
  // capture the index code.
  server.server().Get(
      R"(/static/html/csindex/public/uploads/file/autofile/closeweight/(.+)closeweight\.xls)",
      [weights_form](const Req& req, Res& res) {
        std::string name = std::string(req.matches[1]) + "closeweight.xls";
        send_form(res, "csindex/" + weights_form + "/" + name, "csindex/" + name,
                  "application/vnd.ms-excel");
      });
}

}  // namespace tavrix::test
