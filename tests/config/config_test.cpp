/*
 * Checks the program's fixed settings and the places it derives from its surroundings: the data
 * directory, the page address, the version. The directory tests work in a temporary tree and pass
 * the environment's values as arguments, so the user's own data is never touched. The permission
 * test also changes the umask, which belongs to the whole process, and must put it back before it
 * ends.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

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
  // The first argument stands for XDG_DATA_HOME and the second for the home directory; as the
  // first is given, the nonexistent home plays no part. Neither `a` nor `b` exists yet, so the
  // parents have to be created as well.
  Config c = new_confg(user_data_dir((dir / "a" / "b").c_str(), "/nonexistent"));
  EXPECT_EQ(c.user_data_dir, dir / "a" / "b" / "tavrix-desk");
  EXPECT_TRUE(std::filesystem::is_directory(c.user_data_dir));
  EXPECT_EQ(c.dbpath(), c.user_data_dir / "data.db");
  EXPECT_EQ(c.settingpath(), c.user_data_dir / "setting.json");

  // An empty first value counts as unset and falls back to the home directory. With both null the
  // result is still an absolute path, from the root. These two calls only compute paths.
  EXPECT_EQ(user_data_dir("", dir.path().c_str()), dir / ".local" / "share" / "tavrix-desk");
  EXPECT_EQ(user_data_dir(nullptr, nullptr), std::filesystem::path("/.local/share/tavrix-desk"));
}

fs::perms mode_of(const fs::path& p) {
  // `symlink_status` reports on a link itself, where `status` would report on its target. The mask
  // drops the file type and leaves the mode bits.
  return fs::symlink_status(p).permissions() & fs::perms::mask;
}

// What an earlier version left readable to all is tightened; what the program makes afterwards
// is the user's from the start. A link is not followed out of the directory.
TEST(Config, DataDirectoryBecomesTheUsersAlone) {
  test::TempDir dir;
  fs::path data = dir / "tavrix-desk";
  // The nested directory checks that tightening goes down the whole tree; its name has a space in
  // it.
  fs::create_directories(data / "webengine" / "Local Storage");
  test::write_file(data / "data.db", "db");
  test::write_file(data / "app.log.1", "old log");
  test::write_file(data / "webengine" / "Local Storage" / "000003.log", "page");
  test::write_file(dir / "outside.txt", "not ours");
  fs::create_symlink(dir / "outside.txt", data / "link");
  // Mode 0644, set explicitly so that the starting point does not depend on the umask the test was
  // run with.
  const auto open = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read;
  for (const auto& p : {data / "data.db", data / "app.log.1", dir / "outside.txt",
                        data / "webengine" / "Local Storage" / "000003.log"}) {
    fs::permissions(p, open);
  }
  const auto open_dir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(data, open_dir);
  fs::permissions(data / "webengine", open_dir);

  // A known, permissive umask, so that the 077 found later can only come from the call below.
  mode_t before = ::umask(022);
  make_private_directory(data);
  const auto user_file = fs::perms::owner_read | fs::perms::owner_write;
  test::write_file(data / "setting.json", "{}");  // made after start-up
  fs::create_directories(data / "data.db.tmp");
  // The umask can be read only by setting it, so this one call both restores the old value and
  // returns what `make_private_directory` left.
  mode_t after = ::umask(before);

  // Under 077 a file asked for as 0666 becomes 0600 and a directory asked for as 0777 becomes
  // 0700, which is how setting.json and data.db.tmp come out private below.
  EXPECT_EQ(after, 077);
  for (const auto& d :
       {data, data / "webengine", data / "webengine" / "Local Storage", data / "data.db.tmp"}) {
    EXPECT_EQ(mode_of(d), fs::perms::owner_all) << d;
  }
  for (const auto& f : {data / "data.db", data / "app.log.1", data / "setting.json",
                        data / "webengine" / "Local Storage" / "000003.log"}) {
    EXPECT_EQ(mode_of(f), user_file) << f;
  }
  // The link in the data directory points here; had it been followed, this file would have become
  // 0600.
  EXPECT_EQ(mode_of(dir / "outside.txt"), open);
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
  // The comparison covers only as many characters as `version()` returns, which leaves out the
  // file's line break; the check after it makes sure that none was returned.
  EXPECT_FALSE(is_production());
  // The build copies version.txt beside the executables; it ends in a line break.
  EXPECT_EQ(Config{}.version(), test::read_file(std::string(TAVRIX_SOURCE_DIR) + "/version.txt")
                                    .substr(0, Config{}.version().size()));
  EXPECT_EQ(Config{}.version().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tavrix
