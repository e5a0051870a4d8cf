#include "format/html.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tavrix {
namespace {

TEST(HtmlDocument, SelectorsFindElementsInDocumentOrder) {
  HtmlDocument doc(R"(<html><body>
    <div id="zoom"><p><table id="inner"></table></p><table id="direct"><tr><td>a</td></tr></table></div>
    <div class="lg-industries-item x"><div class="lg-industries-item-chinese-title">801016.SI</div></div>
    <a href="/a" title="公开市场业务交易公告 [2026]第168号">x</a><a href='/b' title='其他'>y</a>
  </body></html>)");
  // Without a doctype the page is in quirks mode and the first table stays inside the <p>.
  auto tables = doc.select("#zoom > table");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].attr("id"), "direct");
  EXPECT_EQ(doc.select("#zoom table").size(), 2u);
  EXPECT_EQ(doc.select("div.lg-industries-item div.lg-industries-item-chinese-title")[0].text(),
            "801016.SI");
  auto links = doc.select("a[title*=公开市场业务交易公告]");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].attr("href"), "/a");
  EXPECT_EQ(doc.select("span#shijian").size(), 0u);
  EXPECT_THROW(doc.select("div >"), std::exception);
}

TEST(HtmlDocument, TextPiecesKeepSpanSplitText) {
  HtmlDocument doc("<table><tr><td> <span>1.</span><span>40</span>%\n</td></tr></table>");
  auto cell = doc.select_first("td");
  ASSERT_TRUE(cell);
  std::string joined;
  for (const auto& piece : cell->text_pieces()) joined += strip_unicode_space(piece);
  EXPECT_EQ(joined, "1.40%");
}

TEST(HtmlEncoding, SniffsBomThenMetaAndConvertsGbk) {
  EXPECT_EQ(sniff_html_encoding("\xEF\xBB\xBF<html>"), "UTF-8");
  EXPECT_EQ(sniff_html_encoding(R"(<meta charset="gb2312">)"), "GB18030");
  EXPECT_EQ(sniff_html_encoding(
                R"(<meta http-equiv="Content-Type" content="text/html; charset=GBK">)"),
            "GB18030");
  EXPECT_EQ(sniff_html_encoding("<html><body>x</body></html>"), "UTF-8");
  // "逆回购" in GBK.
  std::string gbk = "<html><head><meta charset=gbk></head><body><p>\xC4\xE6\xBB\xD8\xB9\xBA</p></body></html>";
  HtmlDocument doc(gbk);
  EXPECT_EQ(doc.encoding(), "GB18030");
  EXPECT_EQ(doc.select_first("p")->text(), "逆回购");
}

TEST(StripUnicodeSpace, RemovesEveryKindOfBlankAtBothEnds) {
  EXPECT_EQ(strip_unicode_space("\u3000\u00a0 7天\t\n\u2003"), "7天");
  EXPECT_EQ(strip_unicode_space(" \u00a0 "), "");
  EXPECT_EQ(strip_unicode_space("a b"), "a b");
  EXPECT_EQ(strip_unicode_space("\u200b"), "\u200b");  // zero-width space is no blank
}

TEST(HtmlDocument, DeeplyNestedPageStaysSmall) {
  // Unclosed elements nested 20000 deep: recording Gumbo's parse errors would copy the open
  // elements for each of them (gigabytes), and a recursive walk would go as deep.
  std::string page;
  for (int i = 0; i < 20000; ++i) page += "<div>";
  page += "<span id=\"shijian\">2025-01-10</span>";
  HtmlDocument document(page);
  EXPECT_EQ(document.select("div").size(), 20000u);
  EXPECT_EQ(document.select_first("span#shijian")->text(), "2025-01-10");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 512 * 1024);  // kilobytes
}

}  // namespace
}  // namespace tavrix
