// Notes through the bridge: the argument checks, built-in notes hidden from the list, updates by
// ID and by title.
#include <gtest/gtest.h>

#include <chrono>

#include "api/bridge_fixture.h"
#include "api/schema.h"
#include "api/validator.h"
#include "base/error.h"
#include "support/manual_clock.h"

namespace tavrix {
namespace {

using namespace std::chrono;
using test::failed;
using test::ok;

// Numbers lose their fraction toward zero, so 7.9 gives 7 and -7.9 gives -7, while the text "7.5"
// is refused. Spaces around a number in text are ignored, but a lone space counts as a bad integer
// and not as empty.
TEST(NoteValidators, IdsAndTitles) {
  // A case sets either the ID or the message. The message is null where the value must be
  // accepted.
  struct Case {
    Json value;
    std::optional<int64_t> id;
    const char* message;
  } cases[] = {
      {7, 7, nullptr},
      {"7", 7, nullptr},
      {" 7 ", 7, nullptr},
      {"+7", 7, nullptr},
      {"-7", -7, nullptr},
      {7.9, 7, nullptr},
      {-7.9, -7, nullptr},
      {"abc", {}, "参数 note_id 必须为整数，当前值: abc"},
      {"7.5", {}, "参数 note_id 必须为整数，当前值: 7.5"},
      {" ", {}, "参数 note_id 必须为整数，当前值:  "},
      {true, {}, "参数 note_id 必须为整数，当前值: true"},
      {Json{{"id", 7}}, {}, "参数 note_id 必须为整数，当前值: {\"id\":7}"},
      {1e300, {}, "参数 note_id 必须为整数，当前值: 1e+300"},
      {"", {}, "参数 note_id 不能为空"},
      {nullptr, {}, "参数 note_id 不能为空"},
  };
  for (const auto& c : cases) {
    // Both outcomes are checked in one block. If an expected error does not come, the check on the
    // message fails. If an error comes unexpectedly, its text is compared with "" and fails there.
    try {
      EXPECT_EQ(validate_note_id(c.value), c.id) << c.value;
      EXPECT_FALSE(c.message) << c.value;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), c.message ? c.message : "") << c.value;
    }
  }
  // Titles come back exactly as given, with their outer spaces, whereas IDs are trimmed.
  EXPECT_EQ(validate_note_title(" 标题 "), " 标题 ");
  for (const Json& empty : {Json(""), Json()}) {
    try {
      validate_note_title(empty);
      // Reached only when the call above did not throw.
      ADD_FAILURE() << empty;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "参数 title 不能为空");
    }
  }
  EXPECT_THROW(validate_note_title(5), ValueError);
}

// The 标题 column is VARCHAR(255), which the database does not enforce: the bridge does, in
// characters (a Chinese character is one, however many bytes it takes).
TEST(NoteValidators, TitlesLongerThanTheirColumnAreRefused) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // The limit itself is allowed: 255 characters pass and 256 do not. In UTF-8 the 255 copies of 笔
  // take 765 bytes and those of the emoji 1020, so a limit counted in bytes would refuse both.
  struct Case {
    std::string title;
    const char* message;
  } cases[] = {
      {repeat("a", 255), nullptr},
      {repeat("笔", 255), nullptr},
      {repeat("😀", 255), nullptr},
      {repeat("a", 256), "参数 title 不能超过 255 个字符，当前为 256 个字符"},
      {repeat("笔", 256), "参数 title 不能超过 255 个字符，当前为 256 个字符"},
      {repeat("x", 10000), "参数 title 不能超过 255 个字符，当前为 10000 个字符"},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(validate_note_title(c.title), c.title);
      EXPECT_FALSE(c.message) << c.title.size();
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), c.message ? c.message : "") << c.title.size();
    }
  }
  // Two Chinese characters, three digits, a space and one emoji make 7 characters, in 14 bytes of
  // UTF-8.
  EXPECT_EQ(character_count("沪深300 😀"), 7u);
}

class Notes : public test::BridgeTest {
 protected:
  //! 2024-03-01 10:00:00 in China.
  test::ManualClock clock{SystemTime(sys_days(2024y / March / 1) + hours(2))};
  // Sets the clock before a test body runs, so the times of created notes are known and change
  // only when a test advances the clock.
  Notes() { env.set_clock(clock); }
};

TEST_F(Notes, BuiltInNotesExistOnceCreatedAndStayHidden) {
  const std::string macro(BUILTIN_NOTE_MACRO_DATA);
  // Reading or updating a built-in note does not create it: until create_note is called, both
  // answer that it was not found.
  EXPECT_EQ(call("get_note_list"), ok(Json::array(), "获取笔记列表成功"));
  EXPECT_EQ(call("get_note_by_title", {macro}),
            failed("未找到标题为 'BUILTIN_NOTE_MACRO_DATA' 的笔记"));
  EXPECT_EQ(call("update_note_by_title", {macro, "x"}),
            failed("未找到标题为 'BUILTIN_NOTE_MACRO_DATA' 的笔记"));

  Json created = call("create_note", {macro, "# 宏观"});
  EXPECT_EQ(created, ok({{"ID", 1},
                         {"标题", macro},
                         {"内容", "# 宏观"},
                         {"创建日期", "2024-03-01T10:00:00"},
                         {"更新日期", "2024-03-01T10:00:00"}},
                        "创建笔记成功"));
  // A title that only begins like the built-in one is also kept out of the list, as the next call
  // shows.
  ASSERT_EQ(call("create_note", {"BUILTIN_NOTE_SOMETHING_ELSE", ""})["status"], "ok");
  EXPECT_EQ(call("get_note_list"), ok(Json::array(), "获取笔记列表成功"));
  EXPECT_EQ(call("get_note_by_title", {macro}), ok(created["data"], "获取笔记成功"));

  // Moves the time on so that the update time can be told from the creation time.
  clock.advance(minutes(5));
  // By title, an empty content is stored and clears the note. In update_note an empty content
  // leaves the old one. A null is refused here, as the call further down shows.
  EXPECT_EQ(call("update_note_by_title", {macro, ""}), ok(nullptr, "更新笔记成功"));
  Json emptied = call("get_note", {1})["data"];
  EXPECT_EQ(emptied["内容"], "");
  EXPECT_EQ(emptied["更新日期"], "2024-03-01T10:05:00");
  Json refused = call("update_note_by_title", {macro, nullptr});
  EXPECT_EQ(refused["text"].get<std::string>().rfind("更新笔记失败：", 0), 0u) << refused;
  EXPECT_EQ(call("get_note", {1})["data"], emptied) << "a failed update changes nothing";
}

TEST_F(Notes, UserNotesByIdWithTheirArgumentChecks) {
  // The two notes get the IDs 1 and 2, and the cases below rely on the second one.
  ASSERT_EQ(call("create_note", {"周记", "a"})["status"], "ok");
  ASSERT_EQ(call("create_note", {"周记", "b"})["status"], "ok");
  Json list = call("get_note_list");
  ASSERT_EQ(list["data"].size(), 2u) << "titles may repeat";
  EXPECT_EQ(list["data"][1]["内容"], "b");

  // The cases run in order on the same notes. The update of note 2 with a title that is too long
  // comes before the reads, which still find it unchanged, and the second delete fails because the
  // first removed the note.
  struct Case {
    const char* name;
    Json args;
    Json answer;
  } cases[] = {
      {"create_note", {"", "x"}, failed("创建笔记失败：参数 title 不能为空")},
      {"create_note", {nullptr, "x"}, failed("创建笔记失败：参数 title 不能为空")},
      {"create_note",
       {std::string(256, 't'), "x"},
       failed("创建笔记失败：参数 title 不能超过 255 个字符，当前为 256 个字符")},
      {"update_note",
       {2, std::string(256, 't'), "c"},
       failed("更新笔记失败：参数 title 不能超过 255 个字符，当前为 256 个字符")},
      {"get_note", {2}, ok(list["data"][1], "获取笔记成功")},
      {"get_note", {"2"}, ok(list["data"][1], "获取笔记成功")},
      {"get_note", {" 2 "}, ok(list["data"][1], "获取笔记成功")},
      {"get_note", {2.9}, ok(list["data"][1], "获取笔记成功")},
      {"get_note", {"abc"}, failed("获取笔记失败：参数 note_id 必须为整数，当前值: abc")},
      {"get_note", {""}, failed("获取笔记失败：参数 note_id 不能为空")},
      {"get_note", {nullptr}, failed("获取笔记失败：参数 note_id 不能为空")},
      {"get_note", {7}, failed("未找到ID为 7 的笔记")},
      {"update_note", {"7", "t", "c"}, failed("未找到ID为 7 的笔记")},
      {"delete_note", {2}, ok(nullptr, "删除笔记成功")},
      {"delete_note", {"2"}, failed("未找到ID为 2 的笔记")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << c.args;
  std::string text = log();
  // The position is kept so that the search for the traceback starts at this entry and cannot
  // match an earlier one.
  auto at = text.find("ERROR - 获取笔记失败：参数 note_id 不能为空\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(text.find("Traceback", at), std::string::npos);
  EXPECT_EQ(text.find("未找到ID为"), std::string::npos) << "not-found answers are not logged";
}

TEST_F(Notes, UpdateByIdAnswersTheNoteWithItsNewTimeInChina) {
  ASSERT_EQ(call("create_note", {"周记", "正文"})["status"], "ok");
  clock.advance(hours(1));
  // Empty strings keep the title and the content, yet the update time moves on by the hour. The
  // answer gives that time with +08:00, while the creation time here and both times when read back
  // have no offset.
  EXPECT_EQ(call("update_note", {1, "", ""}), ok({{"ID", 1},
                                                  {"标题", "周记"},
                                                  {"内容", "正文"},
                                                  {"创建日期", "2024-03-01T10:00:00"},
                                                  {"更新日期", "2024-03-01T11:00:00+08:00"}},
                                                 "更新笔记成功"));
  EXPECT_EQ(call("get_note", {1})["data"]["更新日期"], "2024-03-01T11:00:00");
  // A null content is kept just like an empty one, so a note can be renamed without sending its
  // text.
  Json renamed = call("update_note", {"1", "月记", nullptr});
  EXPECT_EQ(renamed["data"]["标题"], "月记");
  EXPECT_EQ(renamed["data"]["内容"], "正文");
}

}  // namespace
}  // namespace tavrix
