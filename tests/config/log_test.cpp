/*
 * Runs the logger against a real file and reads back the text. Logging is state of the whole
 * process: `setup_logging` opens the file, `Logger` objects then write to it by name, and
 * `shutdown_logging` closes it. The tests read the file while logging is still on, so a record has
 * to be in the file by the time the logging call returns. Escaping, rotation by size and writing
 * from many threads are checked on the bytes written.
 */
#include "config/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "base/error.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

class LogTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ended the test early, so the next test starts with logging shut down,
  // and the file is closed before `dir` goes.
  void TearDown() override { shutdown_logging(); }
  // Declared before `log`, whose initializer uses it.
  TempDir dir;
  fs::path log = dir / "app.log";
};

TEST_F(LogTest, RecordFormatAndLevels) {
  setup_logging(log, false);
  Logger logger("Api");
  logger.info("Echo: {}", "你好");
  logger.warning("注意");
  logger.error("坏了");
  std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - Api - (INFO|WARNING|ERROR) - .*)");
  std::istringstream in(read_file(log));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Asserted, because the lines below index into `lines`.
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_TRUE(lines[0].ends_with(" - Api - INFO - Echo: 你好"));
  EXPECT_TRUE(lines[1].ends_with(" - WARNING - 注意"));
}

TEST_F(LogTest, ExceptionRecordIsFollowedByTheTrace) {
  setup_logging(log, false);
  try {
    throw ValueError("获取指数列表数据为空");
  } catch (const std::exception& e) {
    Logger("Controller").exception("更新失败: 获取指数列表数据为空", e);
  }
  std::string text = read_file(log);
  // The line break is part of the searched text: the trace must start right after its record, with
  // nothing between.
  EXPECT_NE(text.find("- Controller - ERROR - 更新失败: 获取指数列表数据为空\nTraceback"),
            std::string::npos);
  EXPECT_NE(text.find("tavrix::ValueError: 获取指数列表数据为空"), std::string::npos);
}

// Text from outside (a source's page, a page's argument) cannot forge a record or drive a
// terminal: each record stays one line, Chinese and other printable text stay as they are.
TEST_F(LogTest, ControlCharactersOfMessagesAreEscaped) {
  // The explicit length 9 keeps the NUL, at which a plain literal would end: 3 letters, NUL, 4
  // letters, bell. The literal with \x9b is split because the hex escape would otherwise swallow
  // the 2 after it. In the invalid bytes, \xc3 opens a two-byte character that "(" cannot
  // complete, so \xc3 is escaped and "(" stays. A backslash in the message is not doubled.
  const std::pair<std::string, std::string> cases[] = {
      {"名称\n2026-01-01 00:00:00,000 - Api - INFO - 伪造",
       "名称\\n2026-01-01 00:00:00,000 - Api - INFO - 伪造"},
      {"a\r\tb", "a\\r\\tb"},
      {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
      {"\x1b[31m红\x1b[0m", "\\x1b[31m红\\x1b[0m"},
      {"del\x7f", "del\\x7f"},
      {"c1\xc2\x9b"
       "2J",
       "c1\\x9b2J"},                       // U+009B, a terminal's CSI
      {"bad\xff\xc3(", "bad\\xff\\xc3("},  // bytes that are no UTF-8
      {"申万 Ⅱ «guillemets» é 😀 \\ back", "申万 Ⅱ «guillemets» é 😀 \\ back"},  // kept
  };
  setup_logging(log, false);
  for (const auto& [message, written] : cases) Logger("Api").warning(message);
  std::istringstream in(read_file(log));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // One line for each case shows that no message was split in two, and makes the index into
  // `cases` valid.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].ends_with(" - Api - WARNING - " + cases[i].second)) << lines[i];
  }
}

TEST_F(LogTest, TheTraceKeepsItsLinesAndEscapesTheFailuresText) {
  setup_logging(log, false);
  try {
    throw ValueError("坏的\n回复");
  } catch (const std::exception& e) {
    Logger("Api").exception("获取失败：坏的\n回复", e);
  }
  std::string text = read_file(log);
  EXPECT_NE(
      text.find(" - Api - ERROR - 获取失败：坏的\\n回复\nTraceback (most recent call first):\n"),
      std::string::npos)
      << text;
  // The failure's text appears twice, in the record and as the last line of the trace, and is
  // escaped in both.
  EXPECT_TRUE(text.ends_with("\ntavrix::ValueError: 坏的\\n回复\n")) << text;
}

// An early record is dropped, not held back until the file is opened.
TEST_F(LogTest, NothingIsWrittenBeforeSetUp) {
  Logger("main").info("lost");
  setup_logging(log, false);
  Logger("main").info("kept");
  std::string text = read_file(log);
  EXPECT_EQ(text.find("lost"), std::string::npos);
  EXPECT_NE(text.find("kept"), std::string::npos);
}

TEST_F(LogTest, RotatesBeforeTheRecordThatWouldReachTheLimit) {
  std::string message = "x";
  std::string probe_path = (dir / "probe.log").string();
  setup_logging(probe_path, false);
  Logger("main").info(message);
  shutdown_logging();
  // The size of one record is measured, not computed. It holds for the records below because the
  // time has a fixed width and the logger name, level and message are the same.
  size_t record = read_file(probe_path).size();

  // With the first record the file is one byte short of the limit; the second would reach it.
  write_file(log, std::string(LOG_MAX_BYTES - record - 1, 'a'));
  // A file that is already there is appended to, and its size counts towards the limit. With a
  // record of 42 bytes, the file starts at the limit less 43 and the first record brings it to the
  // limit less 1.
  setup_logging(log, false);
  Logger("main").info(message);
  EXPECT_FALSE(fs::exists(dir / "app.log.1"));
  EXPECT_EQ(fs::file_size(log), LOG_MAX_BYTES - 1);
  Logger("main").info(message);
  EXPECT_TRUE(fs::exists(dir / "app.log.1"));
  EXPECT_EQ(fs::file_size(dir / "app.log.1"), LOG_MAX_BYTES - 1);
  // The record that would have reached the limit is the whole of the new file; the old one was
  // moved aside without it.
  EXPECT_EQ(fs::file_size(log), record);
}

TEST_F(LogTest, KeepsTwoOldFilesAfterManyRotations) {
  // More than half the limit, so two such records never fit in one file.
  std::string big(LOG_MAX_BYTES / 2 + 1, 'b');
  setup_logging(log, false);
  Logger logger("main");
  for (int i = 0; i < 5; ++i) logger.info("{}{}", i, big);  // each record forces a rotation
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // Of records 0 to 4, the newest is in app.log, 3 in app.log.1 and 2 in app.log.2; 0 and 1 are
  // gone. The names are sorted first because a directory is listed in no fixed order.
  EXPECT_EQ(names, (std::vector<std::string>{"app.log", "app.log.1", "app.log.2"}));
  // The time takes 23 characters: 10 for the date, a space, and 12 for the time with milliseconds.
  EXPECT_EQ(read_file(log).find(" - main - INFO - 4"), 23u);
  EXPECT_NE(read_file(dir / "app.log.2").find(" - INFO - 2"), std::string::npos);
}

TEST_F(LogTest, RecordsFromManyThreadsAreWrittenWhole) {
  setup_logging(log, false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value, since the loop goes on changing it while the thread runs.
    threads.emplace_back([t] {
      Logger logger("T" + std::to_string(t));
      for (int i = 0; i < 500; ++i) logger.info("{}:{}:{}", t, i, std::string(200, 'a' + t));
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(read_file(log));
  // The group takes one letter and \3{199} demands the same letter 199 times more, 200 in all, so
  // a piece of another thread's text breaks the match.
  std::regex whole(R"(.* - T(\d) - INFO - (\d):\d+:([a-h])\3{199})");
  int count = 0;
  for (std::string l; std::getline(in, l); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, whole)) << l.substr(0, 80);
    // The digit in the logger's name and the one in the message come from the same thread.
    EXPECT_EQ(m[1], m[2]);
  }
  EXPECT_EQ(count, 8 * 500);
}

}  // namespace
}  // namespace tavrix
