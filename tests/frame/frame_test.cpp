/*
 * Drops the middle of three rows and checks that text survives both in the row that stays at index
 * 0 and in the one moving from 2 to 1.
 */
#include "frame/frame.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

using namespace std::string_literals;

TEST(Frame, FilterKeepsTheTextOfRowsThatStayInPlace) {
  Frame f =
      Frame::from_rows({"代码", "价"}, {{"000300"s, 1.0}, {"000300"s, 2.0}, {"399001"s, 3.0}});
  f.filter({true, false, true});
  EXPECT_EQ(f, Frame::from_rows({"代码", "价"}, {{"000300"s, 1.0}, {"399001"s, 3.0}}));
}

}  // namespace
}  // namespace tavrix
