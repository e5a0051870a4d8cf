/*
 * Checks the steps between a suggested download name and a file on disk. Text cases pin how
 * safe_file_name cleans and shortens a suggestion; cases in a temporary folder pin how
 * reserve_new_file creates a file under a free name and returns that name. The reservation cases
 * depend on their order, as a file left by one is what a later one collides with.
 */
#include "downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QList>
#include <filesystem>

#include "base/error.h"
#include "support/temp_dir.h"

namespace tavrix::desktop {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

QString q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

TEST(Downloads, SuggestedNamesBecomeOneHarmlessNameInTheFolder) {
  // Separators become underscores and leading dots and spaces go, so "../../.bashrc" ends as
  // "_.._.bashrc". Some literals are split after a hex escape because a following letter such as e
  // would be read as another hex digit.
  struct Case {
    const char* suggested;
    const char* saved;
  } cases[] = {
      {"沪深300历史行情.csv", "沪深300历史行情.csv"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"..\\..\\AppData\\x.exe", "_.._AppData_x.exe"},
      {".hidden", "hidden"},
      {" ..  .profile", "profile"},
      {"a\nb\rc\td\x7f"
       "e\xc2\x85"
       "f",
       "a_b_c_d_e_f"},
      {"invoice\xe2\x80\xae"
       "fdp.exe",
       "invoice_fdp.exe"},  // right-to-left override
      {"zero\xe2\x80\x8bwidth\xef\xbb\xbf", "zero_width_"},
      {"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
      {"报告. . .", "报告"},
      {"", "下载"},
      {"..", "下载"},
      {" . ", "下载"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_file_name(q(c.suggested)), q(c.saved)) << c.suggested;
  }
}

TEST(Downloads, LongNamesAreCutOnCharactersAndKeepTheirExtension) {
  struct Case {
    QString suggested, start, end;
  } cases[] = {
      {QString(300, 'a') + ".xlsx", "aaa", "a.xlsx"},
      {QString(100, QChar(0x6307)) + ".csv", QString(QChar(0x6307)),
       QChar(0x6307) + QString(".csv")},
      {QString(300, 'b'), "bbb", "bbb"},
      {QString(300, 'c') + ".not-an-extension-this-long", "ccc", "ccc"},  // no extension
      // Four bytes per character: a pair of UTF-16 units never split.
      {QString::fromUcs4(std::u32string(80, U'\U0001F600').data(), 80), q("\xF0\x9F\x98\x80"),
       q("\xF0\x9F\x98\x80")},
  };
  for (const auto& c : cases) {
    QString name = safe_file_name(c.suggested);
    EXPECT_LE(name.toUtf8().size(), MAX_FILE_NAME_BYTES) << c.suggested.toStdString();
    // A character takes at most four UTF-8 bytes, so leaving out one that does not fit wastes at
    // most three.
    EXPECT_GT(name.toUtf8().size(), MAX_FILE_NAME_BYTES - 4) << c.suggested.toStdString();
    EXPECT_TRUE(name.startsWith(c.start) && name.endsWith(c.end)) << name.toStdString();
    // toUcs4 gives U+FFFD for a surrogate without its partner, which is how half an emoji would
    // show.
    EXPECT_EQ(name.toUcs4().indexOf(0xFFFD), -1) << "a character cut in half";
  }
}

TEST(Downloads, ANewFileNeverReplacesWhatIsThere) {
  TempDir dir;
  QString folder = QString::fromStdString(dir.path().string());
  test::write_file(dir / "行情.csv", "用户的文件");
  test::write_file(dir / "行情 (1).csv", "另一个");
  fs::create_symlink(dir / "nowhere", dir / "行情 (2).csv");  // a dangling link

  struct Case {
    const char* name;
    const char* created;
  } cases[] = {
      {"行情.csv", "行情 (3).csv"},     {"行情.csv", "行情 (4).csv"}, {"新文件.csv", "新文件.csv"},
      {"新文件.csv", "新文件 (1).csv"}, {"README", "README"},         {"README", "README (1)"},
  };
  for (const auto& c : cases) {
    // The plain name, (1) and the link at (2) are taken, so the first call gets (3) and the second
    // (4).
    EXPECT_EQ(reserve_new_file(folder, q(c.name)), q(c.created)) << c.name;
    EXPECT_TRUE(fs::is_regular_file(dir / c.created));
  }
  EXPECT_EQ(test::read_file(dir / "行情.csv"), "用户的文件");
  EXPECT_EQ(test::read_file(dir / "行情 (1).csv"), "另一个");
  // Creating a file through the dangling link would have made its target.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(Downloads, AFolderThatCannotBeWrittenIsAnError) {
  TempDir dir;
  QString missing = QString::fromStdString((dir / "missing").string());
  EXPECT_THROW(reserve_new_file(missing, "a.csv"), Error);
}

}  // namespace
}  // namespace tavrix::desktop
