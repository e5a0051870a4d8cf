/*
 * Exercises CSV export and import of the program's lists, and Markdown export and import of notes,
 * against real database files. Tests fill one database through save_entity and export from it; the
 * round trips import into a second, empty one, so that what is found there can only have come from
 * the files. Tests of bad rows compare the reported text, line and column included, and then look
 * at the stored rows to show that nothing was written.
 */
#include "transfer/transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include "base/error.h"
#include "repository/repository.h"
#include "support/temp_dir.h"
#include "transfer/csv.h"
#include "transfer/markdown_notes.h"
#include "time/date.h"

namespace tavrix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string BOM = "\xEF\xBB\xBF";

// Twice the UTF-8 size is room enough: ASCII stays one byte, and a longer character takes two or
// four bytes, at worst double its two UTF-8 bytes. iconv lowers out_left by what it writes, so the
// final resize cuts the unused tail. For "中文内容", 12 bytes in, the buffer has 24, 8 are written, 16
// are left and the result has 8.
std::string to_gb18030(const std::string& utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size(), out_left = out.size();
  char* dst = out.data();
  EXPECT_NE(iconv(cd, &in, &in_left, &dst, &out_left), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// dir is declared before the repositories because their paths are built from it, and so that it is
// destroyed after them: the databases are closed before their folder is removed.
struct TransferTest : ::testing::Test {
  test::TempDir dir;
  Repository repo{dir / "data.db"};
  Repository fresh{dir / "fresh.db"};
  void SetUp() override {
    for (Repository* r : {&repo, &fresh}) {
      r->connect();
      r->create_tables();
    }
  }
  // Passes no index code, so it cannot serve CsvList::IndexHistory, which throws ValueError
  // without one.
  CsvFile out(Repository& r, CsvList list) { return export_csv(r, list, std::nullopt, {}); }
};

TEST_F(TransferTest, EachImportableListComesBackIdenticalInAFreshDatabase) {
  WatchList watch;
  watch.code = "000300";
  // The comma and the quotes force the CSV writer to quote the field and double the inner quotes;
  // the last check of this test looks for exactly that.
  watch.name = "沪深300, \"核心\"";
  watch.asset_class = "指数";
  watch.group = TextList{"宽基", "长期"};
  repo.save_entity(watch);
  watch.code = "600519";
  watch.name = "贵州茅台";
  watch.asset_class = "个股";
  // The same object is saved for both entries, so the group must be cleared here or the second
  // would carry the first one's.
  watch.group = std::nullopt;
  watch.valuation_metrics = TextList{"市盈率"};
  repo.save_entity(watch);
  for (int i = 0; i < 3; ++i) {
    HoldingList h;
    h.name = "持仓" + std::to_string(i);
    h.asset_class = "股票基金";
    // The first holding has no index code and the second snapshot no remark, so that absent values
    // make the round trip too.
    h.index_code = i ? std::optional<std::string>("000905") : std::nullopt;
    h.market_value = 1234.5 + i;
    h.profit_loss = -0.1 * i;
    h.shares = 100 * i;
    h.tag = "第一行\n第二行";
    repo.save_entity(h);
    AssetTrend t;
    t.total_market_value = 1e6 / 3 + i;
    t.return_rate = 0.05;
    t.remark = i == 1 ? std::optional<std::string>() : "备注" + std::to_string(i);
    t.created_time = parse_iso("2024-0" + std::to_string(i + 1) + "-15T10:20:30");
    repo.save_entity(t);
  }

  for (CsvList list : {CsvList::WatchList, CsvList::Holdings, CsvList::AssetSnapshots}) {
    CsvFile file = out(repo, list);
    EXPECT_THAT(file.content, StartsWith(BOM));
    CsvImport result = import_csv(fresh, list, file.content, true);
    ASSERT_TRUE(result.all_good()) << result.problems();
    EXPECT_EQ(result.written, file.rows);
    // Exporting again and comparing the bytes covers each exported column at once, without naming
    // any field here.
    EXPECT_EQ(out(fresh, list).content, file.content) << file.file_name;
  }
  EXPECT_THAT(out(repo, CsvList::AssetSnapshots).content, HasSubstr("2024-02-15 10:20:30"));
  EXPECT_THAT(out(repo, CsvList::WatchList).content,
              HasSubstr("\"沪深300, \"\"核心\"\"\",指数,宽基;长期,"));
}

TEST_F(TransferTest, ExportsUseChineseHeadersAndPlainDates) {
  // The values of each row below must follow the column order of IndexTrade's table, since add_row
  // gets them without names.
  Frame trade(IndexTrade::table().column_names());
  for (int d = 0; d < 5; ++d) {
    trade.add_row({parse_iso("2024-03-0" + std::to_string(d + 1)).date(), std::string("000300"),
                   std::string("沪深300"), 1.0, 3500.25 + d, 1.0, 1.0, 0.5, 1.0, 2.0});
  }
  repo.save_table<IndexTrade>(trade);
  // Both ends of the range count: of the five days saved, 1 to 5 March, the 2nd, 3rd and 4th
  // remain. The first row is therefore d = 1, with a close of 3500.25 + 1 = 3501.25.
  CsvFile history =
      export_csv(repo, CsvList::IndexHistory, "000300",
                 DateRange{parse_iso("2024-03-02").date(), parse_iso("2024-03-04").date()});
  EXPECT_EQ(history.file_name, "指数000300历史行情.csv");
  EXPECT_EQ(history.rows, 3u);
  EXPECT_THAT(
      history.content,
      StartsWith(BOM +
                 "日期,指数代码,指数名称,开盘价,收盘价,最高价,最低价,涨跌幅,成交量,成交金额\r\n"
                 "2024-03-02,000300,沪深300,1,3501.25,"));
  EXPECT_THROW(export_csv(repo, CsvList::IndexHistory, std::nullopt, {}), ValueError);

  Note note;
  note.title = "标题";
  note.content = "# 一\n\n正文";
  repo.save_entity(note);
  Event event;
  event.category = "策略";
  event.description = "买入";
  event.time = parse_iso("2024-05-06T07:08:09");
  repo.save_entity(event);
  // Line breaks inside a quoted field stay a bare \n, while the rows themselves end in \r\n.
  EXPECT_THAT(out(repo, CsvList::Notes).content, HasSubstr("1,标题,\"# 一\n\n正文\","));
  EXPECT_THAT(
      out(repo, CsvList::Events).content,
      HasSubstr("事件时间,事件类型,事件描述,已读标记\r\n1,2024-05-06 07:08:09,策略,买入,否\r\n"));
  EXPECT_THROW(csv_list("stock"), ValueError);
}

TEST_F(TransferTest, OneBadRowWritesNothingAndNamesItsLineAndColumn) {
  std::string file =
      "名称,资产类别,市值,份额\r\n"
      "\"跨\n两行\",债券,10,1\r\n"  // lines 2-3
      "甲,债券,abc,1\r\n"           // line 4
      "乙,,1,2.5\r\n"               // line 5
      "丙,债券,3,3\r\n";
  CsvImport result = import_csv(repo, CsvList::Holdings, file, true);
  ASSERT_EQ(result.rows.size(), 4u);
  EXPECT_EQ(result.rows[0].problem, "");
  EXPECT_EQ(result.rows[1].problem, "第4行，列「市值」：不是数字: abc");
  EXPECT_EQ(result.rows[2].problem, "第5行，列「资产类别」：不能为空");
  EXPECT_EQ(result.rows[1].fields["名称"], "甲");
  EXPECT_EQ(result.written, 0u);
  EXPECT_TRUE(repo.find<HoldingList>().empty());
}

TEST_F(TransferTest, AWatchListCodeAlreadyListedOrGivenTwiceIsRefusedAsByHand) {
  WatchList listed;
  listed.code = "000300";
  listed.name = "沪深300";
  listed.asset_class = "指数";
  repo.save_entity(listed);
  std::string file =
      BOM + "代码,名称,资产类型\n000905,中证500,指数\n000300,沪深300,指数\n000905,又一个,指数\n";
  CsvImport result = import_csv(repo, CsvList::WatchList, file, true);
  EXPECT_EQ(result.rows[0].problem, "");
  EXPECT_EQ(result.rows[1].problem, "第3行，列「代码」：代码 000300 已在关注列表中");
  EXPECT_EQ(result.rows[2].problem, "第4行，列「代码」：代码 000905 与第2行重复");
  EXPECT_EQ(repo.find<WatchList>().size(), 1u);

  // A good file previewed writes nothing either.
  CsvImport preview =
      import_csv(repo, CsvList::WatchList, "代码,名称,资产类型\n1,一,指数\n", false);
  EXPECT_TRUE(preview.all_good());
  EXPECT_EQ(repo.find<WatchList>().size(), 1u);
}

TEST_F(TransferTest, AFileOfTheWrongShapeIsRefusedBeforeAnyRow) {
  struct Case {
    CsvList list;
    std::string file;
    std::string why;
  };
  for (const Case& c : {
           Case{CsvList::WatchList, "代码,名称,价格\n1,一,2\n",
                "第1行，列「价格」：不是这个列表的列"},
           Case{CsvList::WatchList, "代码,名称\n1,一\n", "缺少列「资产类型」"},
           Case{CsvList::Holdings, "名称,资产类别\n", "文件中没有数据行"},
           Case{CsvList::Holdings, "名称,资产类别\n\"甲,债券\n", "第2行：引号没有闭合"},
           Case{CsvList::Notes, "ID,标题\n", "只能导入"},
           Case{CsvList::Holdings, "\xFF\xFE\x00\x41", "文件编码无法识别"},
       }) {
    EXPECT_THAT([&] { import_csv(repo, c.list, c.file, true); },
                ::testing::ThrowsMessage<ValueError>(HasSubstr(c.why)))
        << c.file;
  }
}

TEST_F(TransferTest, AGb18030FileImportsRight) {
  std::string file = to_gb18030("名称,资产类别,市值\n招商中证白酒,股票基金,1.5\n");
  EXPECT_EQ(file.find("招商"), std::string::npos);  // really another encoding
  CsvImport holdings = import_csv(repo, CsvList::Holdings, file, true);
  ASSERT_TRUE(holdings.all_good()) << holdings.problems();
  auto stored = repo.find<HoldingList>();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(*stored[0].name, "招商中证白酒");
  EXPECT_EQ(*stored[0].asset_class, "股票基金");
  EXPECT_EQ(*stored[0].market_value, 1.5);

  // The date has slashes, no leading zeros and no time of day; it must still be read as 2 January
  // 2024.
  CsvImport snapshots = import_csv(repo, CsvList::AssetSnapshots,
                                   to_gb18030("市值总和,备注,创建时间\n100,月末,2024/1/2\n"), true);
  ASSERT_TRUE(snapshots.all_good()) << snapshots.problems();
  EXPECT_EQ(date_to_lstr(*repo.find<AssetTrend>()[0].created_time), "2024-01-02");
}

TEST(MarkdownNotes, FileNamesAreSafeAndDistinct) {
  std::vector<std::string> taken;
  struct Case {
    std::string title, name;
  };
  // The order of the cases matters, because taken carries the names given so far from one call to
  // the next: the fourth title equals the first and gets " (2)" only for that reason. The last
  // case shows the cut to 100 characters, counted without the extension.
  for (const Case& c :
       {Case{"周报 2024/05: 复盘?", "周报 2024_05_ 复盘_.md"}, Case{"  ..隐藏  ", "隐藏.md"},
        Case{"", "笔记.md"}, Case{"周报 2024/05: 复盘?", "周报 2024_05_ 复盘_ (2).md"},
        Case{"行\n尾", "行_尾.md"}, Case{std::string(120, 'a'), std::string(100, 'a') + ".md"}}) {
    EXPECT_EQ(markdown_file_name(c.title, taken), c.name);
  }
}

TEST_F(TransferTest, NotesGoOutAsMarkdownAndComeBackAsNotes) {
  for (std::string title : {"投资原则", "投资原则", "a/b"}) {
    Note note;
    note.title = title;
    note.content = "# " + title + "\n\n- 第一条\n";
    repo.save_entity(note);
  }
  // An empty list of IDs means every note; {2} below picks one, and an ID that does not exist
  // throws.
  auto files = notes_as_markdown(repo, {});
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1].file_name, "投资原则 (2).md");
  EXPECT_EQ(files[2].file_name, "a_b.md");
  EXPECT_EQ(files[2].content, "# a/b\n\n- 第一条\n");
  EXPECT_EQ(notes_as_markdown(repo, {2}).size(), 1u);
  EXPECT_THROW(notes_as_markdown(repo, {9}), ValueError);

  // The fourth file is in another encoding than the three exported ones, so one import has to
  // recognise the encoding file by file.
  files.push_back({"旧笔记.md", to_gb18030("中文内容")});
  auto notes = import_markdown(fresh, files);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(*notes[0].title, "投资原则");
  EXPECT_EQ(*notes[3].content, "中文内容");
  // A file that cannot become a note stores none of them.
  EXPECT_THROW(import_markdown(fresh, {{"好.md", "x"}, {".md", "y"}}), ValueError);
  // The good file came first in the refused call, so storing notes one at a time would have left
  // five here.
  EXPECT_EQ(fresh.find<Note>().size(), 4u);
}

}  // namespace
}  // namespace tavrix
