/*
 * Checks the way from a Frame to its output: filling gaps, turning rows into a Dataset, writing
 * that as JSON and printing a preview. The Dataset has two writers, to_json with dump and the
 * direct append_json, and the tests hold them to the same text. Frame's own column selection and
 * length checks are covered as well.
 */
#include "frame/dataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "base/error.h"

namespace tavrix {
namespace {

const Value N = Null{};
const double NaN = std::nan("");

// fill_gaps works on whole frames, so the column is wrapped in a frame of its own and taken out
// again by position.
Column fill(Column c) {
  Frame f;
  f.set_column("x", std::move(c));
  return fill_gaps(std::move(f)).column(0);
}

// A gap takes the next later value, else the last earlier one, else 0.0. In {N, 2, N, 4, N} the
// first gap becomes 2, the middle one 4, and the last, with nothing after it, falls back to 4.
TEST(FillGaps, Cases) {
  struct Case {
    const char* name;
    Column in, out;
  } cases[] = {
      {"value only in the last row", {N, N, 3.0}, {3.0, 3.0, 3.0}},
      {"value only in the first row", {1.0, N, N}, {1.0, 1.0, 1.0}},
      {"no value", {N, N}, {0.0, 0.0}},
      {"inner gap takes the next later value", {1.0, N, 3.0}, {1.0, 3.0, 3.0}},
      {"leading and trailing", {N, 2.0, N, 4.0, N}, {2.0, 2.0, 4.0, 4.0, 4.0}},
      {"NaN is missing", {1.0, NaN, 5.0}, {1.0, 5.0, 5.0}},
      {"text column", {N, std::string("a"), N}, {std::string("a"), std::string("a"), std::string("a")}},
      {"no rows", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fill(c.in), c.out) << c.name;
}

TEST(FillGaps, TreatsEveryColumnByItself) {
  Frame f({"日期", "a", "b"});
  f.add_row({Date{1}, 1.0, N});
  f.add_row({Date{2}, N, N});
  Frame out = fill_gaps(f);
  EXPECT_EQ(out.column("a"), (Column{1.0, 1.0}));
  // Column b has no value of its own, so it becomes zeros and borrows nothing from a.
  EXPECT_EQ(out.column("b"), (Column{0.0, 0.0}));
  EXPECT_EQ(out.column("日期"), (Column{Date{1}, Date{2}}));
}

TEST(DfToDataset, DatesBecomeEightDigitsAndOtherCellsKeepTheirKind) {
  Frame f({"日期", "收盘价"});
  f.add_row({Date::from_ymd(2024, 1, 2), 3000.5});
  // Days times 86,400,000,000 microseconds is midnight of that day; the output keeps just the
  // date, "20240103".
  f.add_row({Timestamp{Date::from_ymd(2024, 1, 3).days * 86'400'000'000LL, 480}, int64_t{7}});
  f.add_row({N, N});
  Dataset d = df_to_dataset(f);
  const char* expected =
      R"([["日期","收盘价"],["20240102",3000.5],["20240103",7],[null,null]])";
  EXPECT_EQ(dump(d.to_json()), expected);
  std::string fast;
  d.append_json(fast);
  EXPECT_EQ(fast, expected);
}

TEST(DfToDataset, FrameWithoutRowsGivesTheNameRowOnly) {
  std::string out;
  df_to_dataset(Frame({"日期", "收盘价"})).append_json(out);
  EXPECT_EQ(out, R"([["日期","收盘价"]])");
}

TEST(Json, FastWriterMatchesTheLibraryOnAwkwardCells) {
  Frame f({"t", "n"});
  f.add_row({std::string("a\"b\\c\n\x01"), 1.7999999999999998});
  f.add_row({std::string("bad \xff utf8"), 2.0});
  f.add_row({TextList{"x", "y"}, NaN});
  f.add_row({true, 1e21});
  Dataset d(f);
  std::string fast;
  d.append_json(fast);
  // Escapes, invalid UTF-8, lists, NaN and large numbers must come out alike, so a change to one
  // writer's format needs the same change in the other.
  EXPECT_EQ(fast, dump(d.to_json()));
  EXPECT_NE(fast.find("1.7999999999999998"), std::string::npos);
  EXPECT_NE(fast.find("2.0"), std::string::npos);
}

TEST(Frame, SelectRenameAndLengthMismatch) {
  Frame f({"a", "b", "c"});
  f.add_row({int64_t{1}, int64_t{2}, int64_t{3}});
  // The result follows the order asked for, not the frame's own.
  Frame s = f.select({"c", "a"});
  EXPECT_EQ(s.columns(), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(s.row(0), (std::vector<Value>{int64_t{3}, int64_t{1}}));
  try {
    f.select({"a", "zz"});
    // Reached only when nothing was thrown; the try block is there so that the exception's content
    // can be checked.
    ADD_FAILURE();
  } catch (const MissingColumnError& e) {
    EXPECT_EQ(e.column(), "zz");
  }
  try {
    f.set_column_names({"x", "y"});
    ADD_FAILURE();
  } catch (const LayoutMismatchError& e) {
    EXPECT_NE(std::string(e.what()).find("Length mismatch"), std::string::npos);
  }
  EXPECT_THROW(f.add_row({int64_t{1}}), ValueError);
}

TEST(PrintDf, ShowsTheFirstTenRows) {
  Frame f({"日期", "v"});
  for (int i = 0; i < 12; ++i) f.add_row({Date{i}, double(i)});
  std::ostringstream out;
  print_df(f, out);
  std::string text = out.str();
  // Date{0} is 1970-01-01, so the tenth row is 1970-01-10 and the eleventh must be absent, while
  // the footer still counts all 12.
  EXPECT_NE(text.find("日期  v"), std::string::npos);
  EXPECT_NE(text.find("1970-01-10"), std::string::npos);
  EXPECT_EQ(text.find("1970-01-11"), std::string::npos);
  EXPECT_NE(text.find("[12 rows x 2 columns]"), std::string::npos);
}

}  // namespace
}  // namespace tavrix
