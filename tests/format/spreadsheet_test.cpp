/*
 * Checks that a workbook's kind is recognised from its bytes alone and that both kinds are read
 * into rows of Value cells. Two tests load a fixture workbook, confirm its format, then compare
 * chosen cells by row and column, row 0 being the header. The last one feeds input that is no
 * complete workbook and expects ValueError.
 */
#include "format/spreadsheet.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/fixture_server.h"

namespace tavrix {
namespace {

using test::fixture;

TEST(Spreadsheet, LegacyXlsKeepsNumbersTextsAndChineseHeaders) {
  std::string bytes = fixture("csindex/000300closeweight.xls");
  ASSERT_EQ(spreadsheet_format(bytes), SpreadsheetFormat::XLS);
  SheetRows rows = read_first_sheet(bytes);
  ASSERT_EQ(rows.size(), 61u);
  ASSERT_EQ(rows[0].size(), 10u);
  EXPECT_EQ(rows[0][0], Value(std::string("日期Date")));
  EXPECT_EQ(rows[0][9], Value(std::string("权重(%)weight")));
  EXPECT_EQ(to_number(rows[1][0]), 20241231.0);  // a yyyymmdd number
  EXPECT_EQ(to_number(rows[1][4]), 1.0);         // a code that lost its zeros
  // The code in row 1 is a number and this one is text: a cell's kind follows the cell itself, not
  // its column.
  EXPECT_EQ(rows[2][4], Value(std::string("600519")));
  EXPECT_EQ(rows[2][5], Value(std::string("贵州茅台")));
  EXPECT_EQ(to_number(rows[2][9]), 6.01);
}

TEST(Spreadsheet, XlsxReadsSharedStringsAndDateStyles) {
  std::string bytes = fixture("csindex/index-all.xlsx");
  ASSERT_EQ(spreadsheet_format(bytes), SpreadsheetFormat::XLSX);
  SheetRows rows = read_first_sheet(bytes);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0][1], Value(std::string("指数简称")));
  EXPECT_EQ(rows[1][0], Value(std::string("000300")));
  EXPECT_EQ(rows[1][3], Value(Date::from_ymd(2004, 12, 31)));  // 基日, a date-formatted number
  EXPECT_EQ(rows[2][0], Value(16.0));
  EXPECT_EQ(rows[1][4], Value(1000.0));  // 基点, a plain number
}

TEST(Spreadsheet, OtherBytesAreRefused) {
  std::string xls = fixture("csindex/000300closeweight.xls");
  // The last two inputs begin like a real XLS, one keeping its first 8 bytes and the other its
  // first half, so a right beginning is not enough to be read.
  for (std::string bytes : {std::string("暂无数据"), std::string("<html><body>验证</body></html>"),
                            std::string("PK\x03\x04broken", 10), std::string(),
                            xls.substr(0, 8) + "broken", xls.substr(0, xls.size() / 2)}) {
    EXPECT_THROW(read_first_sheet(bytes), ValueError) << bytes;
  }
  EXPECT_EQ(spreadsheet_format("暂无数据"), SpreadsheetFormat::NONE);
}

}  // namespace
}  // namespace tavrix
