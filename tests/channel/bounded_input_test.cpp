// Replies built to exhaust memory or the stack, served by the loopback stand-ins of the sources:
// each fails its operation with an error that names the source and the bound, and nothing
// crashes or grows without limit.
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>

#include "base/error.h"
#include "channel/lixinger/lixinger_channel.h"
#include "channel/open_data/index_company.h"
#include "channel/open_data/open_data_channel.h"
#include "channel/open_data/source_reply.h"
#include "format/spreadsheet.h"
#include "net/http_client.h"
#include "support/public_sources.h"
#include "util/json.h"

namespace tavrix {
namespace {

using test::FixtureServer;
using test::PublicSources;

// A workbook whose only member is the first sheet (the reader needs no other).
std::string workbook_with_sheet(const std::string& sheet_xml) {
  return test::zip_archive({{"xl/worksheets/sheet1.xml", sheet_xml}});
}

// The rows go in unescaped, so a case can pass real markup or mere filler.
std::string sheet(const std::string& rows) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet><sheetData>)" + rows +
         "</sheetData></worksheet>";
}

// Depth 3 gives [[[]]]; depth 0 would give an empty text, which is not JSON.
std::string nested_json(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

using Route = std::function<void(FixtureServer&)>;

// Makes a route that answers one path with a fixed reply. Everything is captured by value because
// the handler runs after this function has returned. An encoding only sets the header: the body
// must already be compressed.
Route answer(bool post, std::string path, std::string body, std::string type,
             std::string encoding = "") {
  return [=](FixtureServer& server) {
    auto handler = [=](const httplib::Request&, httplib::Response& res) {
      if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
      res.set_content(body, type);
    };
    post ? server.post(path, handler) : server.get(path, handler);
  };
}

// The class of error a case must raise: NetworkError when the reply cannot be taken in, ValueError
// when its content is refused.
enum class Kind { NETWORK, VALUE };

struct Case {
  const char* name;
  Route route;
  std::function<void()> call;
  Kind kind;
  std::vector<std::string> message_parts;  //!< the source and the bound, all in the message
};

// Must stay above the channels, which are built from it: globals of one file are constructed in
// order. Each case hands it to its own PublicSources, so channels built once reach that case's
// server.
test::TestEnvironment environment;
const OpenDataChannel open_data(environment);
// The token is a recognisable text so that the test can check that no error message contains it.
const LixingerChannel lixinger(environment, [] { return std::string("tok-secret"); });

void csi_history() {
  open_data.get_index_trade("000300", "", std::string(INDEX_COMPANY_CSI), "20241227", "20241231");
}
void cni_samples() {
  open_data.get_index_constituent("399001", "深证成指", std::string(INDEX_COMPANY_CNI));
}
// This operation reads more than one source: one case breaks it through the CSI workbook, another
// through the JSON of /index/indexList.
void index_list() {
  open_data.get_index_list();
}
void tracking_fund() {
  testing::internal::CaptureStdout();  // the client's trace line
  // Ends the capture in a destructor because the call is expected to throw. A capture left open
  // would abort the next one, as GoogleTest allows only one of stdout at a time.
  struct Release {
    ~Release() { testing::internal::GetCapturedStdout(); }
  } release;
  lixinger.get_tracking_fund("000300");
}

TEST(BoundedInput, OversizedRepliesFailNamingTheSourceAndTheBound) {
  const std::string xlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  const std::string csi_list = "/csindex-home/exportExcel/indexAll/CH";
  // The filler is spaces, legal between JSON tokens, so the gzip case can fail only on size: small
  // as sent, it passes the cap once unpacked. The zip member likewise exceeds its bound by the
  // markup around the spaces. In the case of two rows, IV is column 9 × 26 + 22 = 256, and with
  // 199999 rows the sheet spans 51,199,744 cells although it holds only two.
  const Case cases[] = {
      {"reply over the size cap",
       answer(false, "/csindex-home/perf/index-perf", std::string(MAX_REPLY_BYTES + 1, ' '),
              "application/json"),
       csi_history,
       Kind::NETWORK,
       {"/csindex-home/perf/index-perf", "回复超过上限 64 MB"}},
      {"gzip bomb",
       answer(true, "/api/cn/index/tracking-fund",
              test::gzip(R"({"code":1,"data":[)" + std::string(MAX_REPLY_BYTES, ' ') + "]}"),
              "application/json", "gzip"),
       tracking_fund,
       Kind::NETWORK,
       {"/api/cn/index/tracking-fund", "回复超过上限 64 MB"}},
      {"zip bomb member",
       answer(true, csi_list, workbook_with_sheet(sheet(std::string(MAX_XLSX_MEMBER_BYTES, ' '))),
              xlsx),
       index_list,
       Kind::VALUE,
       {csi_list, "xl/worksheets/sheet1.xml 解压后超过上限 64 MB"}},
      {"cell reference at the format's last cell",
       answer(false, "/sample-detail/download",
              workbook_with_sheet(sheet(R"(<row r="1"><c r="XFD1048576"><v>1</v></c></row>)")),
              xlsx),
       cni_samples,
       Kind::VALUE,
       {"/sample-detail/download", "单元格位置 XFD1048576", "超出表格的上限"}},
      {"huge row number",
       answer(false, "/sample-detail/download",
              workbook_with_sheet(sheet(R"(<row r="2000000000"><c><v>1</v></c></row>)")), xlsx),
       cni_samples,
       Kind::VALUE,
       {"/sample-detail/download", "行号 2000000000", "超出表格的上限"}},
      {"rows that together exceed the cell bound",
       answer(false, "/sample-detail/download",
              workbook_with_sheet(sheet(R"(<row r="1"><c r="IV1"><v>1</v></c></row>)"
                                        R"(<row r="199999"><c r="A199999"><v>1</v></c></row>)")),
              xlsx),
       cni_samples,
       Kind::VALUE,
       {"/sample-detail/download", "超出表格的上限"}},
      {"deeply nested JSON of a public source",
       answer(false, "/index/indexList", nested_json(100000), "application/json"),
       index_list,
       Kind::VALUE,
       {"/index/indexList", "JSON 嵌套超过 64 层"}},
      {"deeply nested JSON of the Lixinger service",
       answer(true, "/api/cn/index/tracking-fund",
              R"({"code":1,"data":[{"stockCode":)" + nested_json(1000000) + "}]}",
              "application/json"),
       tracking_fund,
       Kind::VALUE,
       {"理杏仁接口的回复", "JSON 嵌套超过 64 层"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one iteration, so each case starts with a server that has only its own route
    // replaced.
    PublicSources sources(environment, c.route);
    try {
      c.call();
      // Records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      std::string message = e.what();
      // Both casts are compared with the expected kind, so an error of the wrong class fails even
      // when its message is right.
      EXPECT_EQ(dynamic_cast<const NetworkError*>(&e) != nullptr, c.kind == Kind::NETWORK)
          << message;
      EXPECT_EQ(dynamic_cast<const ValueError*>(&e) != nullptr, c.kind == Kind::VALUE) << message;
      for (const auto& part : c.message_parts) {
        EXPECT_NE(message.find(part), std::string::npos) << part << " not in: " << message;
      }
      EXPECT_EQ(message.find("tok-secret"), std::string::npos);
    }
  }
}

// The counterpart of the refusals above: a bound set one too low would pass those cases but fail
// here.
TEST(BoundedInput, InputsAtTheBoundsAreRead) {
  SheetRows tall = read_first_sheet(
      workbook_with_sheet(sheet("<row r=\"" + std::to_string(MAX_SHEET_ROWS) + "\"><c r=\"A" +
                                std::to_string(MAX_SHEET_ROWS) + "\"><v>7</v></c></row>")));
  // The only row present carries the highest number, and the skipped rows before it still count in
  // the result.
  ASSERT_EQ(tall.size(), MAX_SHEET_ROWS);
  EXPECT_EQ(tall.back(), std::vector<Value>{Value(7.0)});
  // The row has no number of its own and is read as the first; its single cell in column IV pads
  // the row to 256 values.
  SheetRows wide =
      read_first_sheet(workbook_with_sheet(sheet(R"(<row><c r="IV1"><v>7</v></c></row>)")));
  ASSERT_EQ(wide.size(), 1u);
  ASSERT_EQ(wide[0].size(), MAX_SHEET_COLUMNS);
  EXPECT_EQ(wide[0].back(), Value(7.0));

  HttpResponse reply{200, nested_json(MAX_JSON_DEPTH), "http://127.0.0.1/x", "application/json"};
  EXPECT_TRUE(parse_json(reply));
  // Brackets inside a text do not count as nesting, and the escaped quote does not end the text.
  // The real depth is the outer array plus 63 levels, exactly 64.
  reply.body = "[\"[[[[\\\"[[\"," + nested_json(MAX_JSON_DEPTH - 1) + "]";  // brackets in texts
  EXPECT_TRUE(parse_json(reply));
  // One level more, 65, is the first depth to be refused.
  reply.body = nested_json(MAX_JSON_DEPTH + 1);
  EXPECT_THROW(parse_json(reply), ValueError);
}

}  // namespace
}  // namespace tavrix
