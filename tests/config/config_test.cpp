#include "config/config.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace tavrix {
namespace {

TEST(Config, Defaults) {
  Config c;
  EXPECT_EQ(c.app_name, "Tavrix");
  EXPECT_EQ(c.dbfile, "data.db");
  EXPECT_EQ(c.logfile, "app.log");
  EXPECT_EQ(c.settingfile, "setting.json");
  EXPECT_EQ(c.channel_mode, "local");
  EXPECT_EQ(c.sleep_second, 30);
}

TEST(Config, DataDirectoryFollowsXdgAndIsCreated) {
  test::TempDir dir;
  std::string old_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", (dir / "a" / "b").c_str(), 1);
  Config c = new_confg();
  EXPECT_EQ(c.user_data_dir, dir / "a" / "b" / "tavrix-desk");
  EXPECT_TRUE(std::filesystem::is_directory(c.user_data_dir));
  EXPECT_EQ(c.dbpath(), c.user_data_dir / "data.db");
  EXPECT_EQ(c.settingpath(), c.user_data_dir / "setting.json");

  setenv("XDG_DATA_HOME", "", 1);
  setenv("HOME", dir.path().c_str(), 1);
  EXPECT_EQ(user_data_dir(), dir / ".local" / "share" / "tavrix-desk");
  setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
}

TEST(Config, FrontendUriOfEachMode) {
  Config c;
  EXPECT_EQ(c.frontend_uri(false), "http://127.0.0.1:5173");
  std::string prod = c.frontend_uri(true);
  EXPECT_TRUE(prod.starts_with(program_dir().string() + "/"));
  EXPECT_TRUE(prod.ends_with("dist/index.html"));
  EXPECT_TRUE(program_dir().is_absolute());
}

TEST(Config, BuildTreeRunsInDevelopmentAndReadsItsVersion) {
  EXPECT_FALSE(is_production());
  // The build copies version.txt beside the executables; it ends in a line break.
  EXPECT_EQ(Config{}.version(), test::read_file(std::string(TAVRIX_SOURCE_DIR) + "/version.txt")
                                     .substr(0, Config{}.version().size()));
  EXPECT_EQ(Config{}.version().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tavrix
