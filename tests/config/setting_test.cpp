/*
 * Saves and loads the settings file in a temporary directory, comparing exact bytes when saving
 * and the token when loading.
 */
#include "config/setting.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace tavrix {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(Setting, SavedBytesWithTheDefault) {
  TempDir dir;
  // `sub` does not exist yet, so saving has to create it.
  Setting{}.save(dir / "sub" / "setting.json");
  EXPECT_EQ(read_file(dir / "sub" / "setting.json"), "{\n    \"lixingren_api_token\": \"\"\n}");
}

TEST(Setting, NonAsciiIsEscapedAndTheFileIsTheUsersOnly) {
  TempDir dir;
  Setting s{"令牌\"\\😀"};
  s.save(dir / "setting.json");
  EXPECT_EQ(read_file(dir / "setting.json"),
            "{\n    \"lixingren_api_token\": \"\\u4ee4\\u724c\\\"\\\\\\ud83d\\ude00\"\n}");
  struct stat st {};
  ASSERT_EQ(stat((dir / "setting.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(load_setting(dir / "setting.json").lixingren_api_token, s.lixingren_api_token);
  // No temporary file may stay behind, as it would hold the token too.
  EXPECT_FALSE(std::filesystem::exists(dir / "setting.json.tmp"));
}

TEST(Setting, MissingFileGivesDefaultsAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(load_setting(dir / "setting.json").lixingren_api_token, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "setting.json"));
}

TEST(Setting, ReadsTheTokenIgnoresOtherMembersAndRefusesBadFiles) {
  TempDir dir;
  write_file(dir / "a.json", R"({"lixingren_api_token": "abc", "other": 1})");
  EXPECT_EQ(load_setting(dir / "a.json").lixingren_api_token, "abc");
  write_file(dir / "b.json", "not json");
  EXPECT_ANY_THROW(load_setting(dir / "b.json"));
  // Valid JSON is not enough: the top level must be an object.
  write_file(dir / "c.json", "[1]");
  EXPECT_ANY_THROW(load_setting(dir / "c.json"));
}

}  // namespace
}  // namespace tavrix
