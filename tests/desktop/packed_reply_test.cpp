/*
 * Checks that a packed reply carries the same content as the reply's JSON text. dataset_response
 * builds a table with awkward cells, packed_reply encodes it, and unpacked decodes the bytes back
 * to Json for comparison with the parsed text. Searches in the raw bytes then pin which columns
 * and tables were really packed, since equal content alone would not show that. Replies too small
 * or without a table must yield nothing.
 */
#include "packed_reply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "json/json.h"

namespace tavrix::desktop {
namespace {

//! What the page's unpack builds from a packed reply, here as Json.
Json unpacked(const std::string& bytes) {
  EXPECT_EQ(bytes.substr(0, 4), "TVPK");
  uint32_t size = 0;
  std::memcpy(&size, bytes.data() + 4, sizeof size);
  Json head = Json::parse(bytes.substr(8, size));
  // The doubles start at the next multiple of 8 after the header: with a size of 21 the header
  // ends at 29 and the block starts at 32.
  size_t at = (8 + size + 7) / 8 * 8;
  Json data = head["data"];
  for (const auto& table : head["tables"]) {
    size_t rows = table["rows"].get<size_t>();
    Json built = Json::array({table["first"]});
    std::vector<Json> columns;
    for (const auto& cells : table["cells"]) {
      // A null entry stands for a column stored as doubles in the binary part. Those blocks follow
      // one another across columns and tables, so `at` moves on only here and the header's order
      // must be kept.
      if (!cells.is_null()) {
        columns.push_back(cells);
        continue;
      }
      Json block = Json::array();
      for (size_t r = 0; r < rows; ++r, at += sizeof(double)) {
        double d;
        std::memcpy(&d, bytes.data() + at, sizeof d);
        // NaN marks an empty cell, as JSON has no number for it.
        block.push_back(std::isnan(d) ? Json() : Json(d));
      }
      columns.push_back(block);
    }
    for (size_t r = 0; r < rows; ++r) {
      Json row = Json::array();
      for (const auto& c : columns) row.push_back(c.is_object() ? c["same"] : c[r]);
      built.push_back(row);
    }
    // Follows the table's path from the root: [0,"序列"] is element 0, then its member. An empty
    // path replaces the whole data.
    Json* place = &data;
    for (const auto& key : table["at"]) {
      place = key.is_string() ? &(*place)[key.get<std::string>()] : &(*place)[key.get<size_t>()];
    }
    *place = std::move(built);
  }
  // Bytes left over, or read past the end, would mean that header and blocks disagree.
  EXPECT_EQ(at, bytes.size());
  return Json{{"text", head["text"]}, {"data", data}, {"status", head["status"]}};
}

Response dataset_response(size_t rows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Frame frame({"日期", "指数代码", "收盘价", "成交量", "备注", "停牌"});
  for (size_t r = 0; r < rows; ++r) {
    // Rows 5 to 8 of every 97 hold the values that doubles and JSON treat differently: null, NaN,
    // infinity and negative zero.
    Value close = r % 97 == 5   ? Value(Null{})
                  : r % 97 == 6 ? Value(nan)
                  : r % 97 == 7 ? Value(std::numeric_limits<double>::infinity())
                  : r % 97 == 8 ? Value(-0.0)
                                : Value(1000.0 + r * 0.01 + 1e-9);
    // The integers lie above 2^53, where a double holds only even numbers. Adding an odd r to the
    // odd base gives an even sum, so packing loses nothing: row 1 has 9007199254740994.
    Value volume = r % 2 ? Value(int64_t{9007199254740993} + static_cast<int64_t>(r))
                         : Value(static_cast<double>(r));
    // Text and numbers mixed, so this column cannot become a block of doubles.
    Value note = r % 3 ? Value("第" + std::to_string(r) + "行 \"引号\"") : Value(1.5);
    frame.add_row({"2026" + std::to_string(1000 + r % 9000), "000300", close, volume, note,
                   false});
  }
  Response response;
  response.text = "沪深300";
  response.data = Dataset(std::move(frame));
  response.status = "ok";
  return response;
}

TEST(PackedReply, GivesThePageWhatTheJsonTextGives) {
  Response response = dataset_response(1000);
  auto packed = packed_reply(response);
  ASSERT_TRUE(packed);
  Json expected = Json::parse(response.to_json_text());
  Json got = unpacked(*packed);
  EXPECT_EQ(got, expected);
  // Compared one by one as well: Json equality takes a whole number and a double alike.
  for (size_t r = 1; r < expected["data"].size(); ++r) {
    const Json& volume = expected["data"][r][3];
    ASSERT_EQ(got["data"][r][3].get<double>(), volume.get<double>()) << "row " << r;
  }
  // Row 8 has the negative zero, at index 9 after the header row. Equality takes it for plain
  // zero, so the sign is checked apart.
  EXPECT_TRUE(std::signbit(got["data"][9][2].get<double>()));
  // The constant columns are written once, the mixed one in full, the numbers as doubles.
  EXPECT_NE(packed->find(R"("data":null,"tables":[{"at":[],"rows":1000,"first":["日期",)"),
            std::string::npos);
  EXPECT_NE(packed->find(R"("cells":[[)"), std::string::npos);
  // The two nulls are the close and volume columns; the array after them is the mixed notes.
  EXPECT_NE(packed->find(R"({"same":"000300"},null,null,[)"), std::string::npos);
  EXPECT_NE(packed->find(R"({"same":false}]})"), std::string::npos);
}

// Tables inside records (a Dataset as its rows) are packed where they stand; small ones, arrays
// of another shape and everything around them stay JSON.
TEST(PackedReply, PacksTheTablesInsideJsonData) {
  Response table = dataset_response(1000);
  Json rows = Json::parse(table.to_json_text())["data"];
  Json ragged = rows;
  // One row with a seventh cell is enough to keep the whole array out of packing.
  ragged[500].push_back(1);
  Json small = Json::array({Json::array({"日期", "值"}), Json::array({"2024", 1.5})});
  Response response;
  response.text = "";
  response.status = "ok";
  response.data = Json::array(
      {Json{{"代码", "000300"}, {"序列", rows}, {"小表", small}, {"参差", ragged}},
       Json{{"代码", "\t\"甲\""},
            {"矩阵", Json::array({Json::array({1, 0.5}), Json::array({0.5, 1})})},
            {"序列", Json{{"内层", rows}}}}});
  auto packed = packed_reply(response);
  ASSERT_TRUE(packed);
  EXPECT_EQ(unpacked(*packed), Json::parse(response.to_json_text()));
  EXPECT_NE(packed->find(R"({"at":[0,"序列"],"rows":1000)"), std::string::npos);
  EXPECT_NE(packed->find(R"({"at":[1,"序列","内层"],"rows":1000)"), std::string::npos);
  EXPECT_EQ(packed->find(R"("at":[0,"参差"])"), std::string::npos);
}

TEST(PackedReply, LeavesSmallAndOtherRepliesToJsonText) {
  // The frame has six columns, so these are one row below and one above the threshold in cells.
  EXPECT_FALSE(packed_reply(dataset_response(PACKED_REPLY_CELLS / 6 - 1)));
  EXPECT_TRUE(packed_reply(dataset_response(PACKED_REPLY_CELLS / 6 + 1)));
  Response plain;
  plain.data = Json::array({1, 2, 3});
  plain.status = "ok";
  EXPECT_FALSE(packed_reply(plain));
}

}  // namespace
}  // namespace tavrix::desktop
