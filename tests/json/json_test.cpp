/*
 * Runs ascii_json over a table of texts and checks that the result is plain ASCII and parses to
 * the same value.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrix {
namespace {

struct AsciiCase {
  const char* name;
  std::string json;
  std::string ascii;
};

class AsciiJsonTest : public testing::TestWithParam<AsciiCase> {};

TEST_P(AsciiJsonTest, WritesEveryCharacterBeyondAsciiAsAnEscapeOfTheSameValue) {
  const AsciiCase& c = GetParam();
  std::string ascii = ascii_json(c.json);
  EXPECT_EQ(ascii, c.ascii);
  // UTF-8 bytes from 0x80 up are negative where char is signed, so ch > 0 rejects them as well as
  // NUL.
  EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char ch) { return ch > 0 && ch < 0x7F; }));
  EXPECT_EQ(Json::parse(ascii), Json::parse(c.json));
}

// U+1F4C8 needs a surrogate pair: less 0x10000 it is 0xF4C8, whose upper bits give d83d and lower
// ten dcc8.
INSTANTIATE_TEST_SUITE_P(
    Texts, AsciiJsonTest,
    testing::Values(AsciiCase{"ascii", R"({"text":"a\"b\\c","data":[1,2.5,null],"status":"ok"})",
                              R"({"text":"a\"b\\c","data":[1,2.5,null],"status":"ok"})"},
                    AsciiCase{"two_and_three_bytes", R"(["é沪深300",{"日期":"20240102"}])",
                              R"(["\u00e9\u6caa\u6df1300",{"\u65e5\u671f":"20240102"}])"},
                    AsciiCase{"beyond_the_basic_plane", R"(["📈 涨"])",
                              R"(["\ud83d\udcc8 \u6da8"])"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavrix
