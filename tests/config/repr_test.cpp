/*
 * Checks the one-line text form of strings, lists and JSON values, in the style of Python
 * literals.
 */
#include "config/repr.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

TEST(Repr, TextsAndValuesNeverBreakTheLine) {
  // Single quotes are used unless the text has a single quote and no double one; with both, the
  // single quote is escaped.
  std::pair<std::string, std::string> cases[] = {
      {"000300", "'000300'"},
      {"it's", "\"it's\""},
      {"'\"", "'\\'\"'"},
      {"a\\b", "'a\\\\b'"},
      {"x\ny\rz\t", "'x\\ny\\rz\\t'"},
      {"\x07\x7f", "'\\x07\\x7f'"},
      {"期\u00a0限\u3000", "'期\\xa0限\\u3000'"},
      {"\u2028", "'\\u2028'"},
      {"\xff\xc3", "'\\xff\\xc3'"},  // not UTF-8
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(repr_text(text), shown);
  EXPECT_EQ(repr_text_list({"期限", "利率"}), "['期限', '利率']");
  EXPECT_EQ(repr_text_list({}), "[]");
  // Members are shown in the order given, not sorted.
  Json params = {{"n", 3},     {"x", 1.5},         {"none", nullptr},
                 {"ok", true}, {"list", {"a", 1}}, {"map", {{"k", "v"}}}};
  EXPECT_EQ(repr_json(params),
            "{'n': 3, 'x': 1.5, 'none': None, 'ok': True, 'list': ['a', 1], 'map': {'k': 'v'}}");
}

}  // namespace
}  // namespace tavrix
