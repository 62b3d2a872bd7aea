/*
 * Checks how the data, resource and private temp folders are chosen, using real folders and
 * changed environment variables. Each fixture test gets a fresh root, which is removed afterwards,
 * and variables are put back when their scope ends. The private folder tests first occupy the
 * expected name with something unsuitable, then require a different folder that passes the same
 * ownership and mode check.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/paths.hpp"

namespace kerbonix::platform {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied before the change, because setenv or unsetenv may invalidate the
  // pointer getenv returned.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty old_ means the variable was not set before, which differs from being set to "", so it
  // is unset again.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

class TempRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kerbonix-paths-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  // Owner access is restored first so that a test which took it away can still be cleaned up. The
  // error_code overloads keep a failed cleanup from throwing.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST(AppDataBaseDir, FollowsXdgDataHomeThenHome) {
  const std::string id(kAppIdentifier);
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> expected;  // nullopt: no usable folder
  } cases[] = {
      {"/data/xdg", "/home/u", "/data/xdg/" + id},
      {std::nullopt, "/home/u", "/home/u/.local/share/" + id},
      {"", "/home/u", "/home/u/.local/share/" + id},
      {"relative/xdg", "/home/u", "/home/u/.local/share/" + id},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {"relative", "also/relative", std::nullopt},
  };
  // Both variables are restored at the end of each pass, so no case sees another's values. A
  // relative path counts as unset: "relative/xdg" falls through to HOME, and a relative HOME
  // leaves an error.
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto dir = app_data_base_dir();
    if (c.expected) {
      ASSERT_TRUE(dir) << dir.error();
      EXPECT_EQ(*dir, fs::path(*c.expected));
    } else {
      ASSERT_FALSE(dir) << *dir;
      EXPECT_NE(dir.error().message.find("XDG_DATA_HOME"), std::string::npos);
    }
  }
}

TEST_F(TempRoot, ResourcesBesideTheExecutableThenInTheInstalledShareFolder) {
  fs::path build = root_ / "build";
  fs::create_directories(build / "resources");
  EXPECT_EQ(resource_dir_for(build), build);

  fs::path installed_bin = root_ / "usr" / "bin";
  fs::create_directories(installed_bin);
  fs::create_directories(root_ / "usr" / "share" / "kerbonix");
  EXPECT_EQ(resource_dir_for(installed_bin), root_ / "usr" / "share" / "kerbonix");

  fs::path bare = root_ / "bare";
  fs::create_directories(bare);
  // With neither layout present, the executable's own folder is the answer rather than an error.
  EXPECT_EQ(resource_dir_for(bare), bare);
}

// lstat looks at the entry itself, so a link to a folder fails the directory check. The mask keeps
// just the permission bits, which must be exactly 0700. A failed ASSERT leaves this helper but not
// the calling test.
void expect_private(const fs::path& dir) {
  struct stat st{};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0) << dir;
  EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
  EXPECT_EQ(st.st_uid, ::geteuid()) << dir;
  EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
}

TEST_F(TempRoot, PrivateDirIsMadeForTheUserAndReused) {
  auto first = ensure_private_dir(root_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, root_ / ("kerbonix-" + std::to_string(::geteuid())));
  expect_private(*first);
  auto again = ensure_private_dir(root_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
}

TEST_F(TempRoot, PrivateDirNeverUsesAnEntrySomeoneElseCouldReach) {
  const fs::path fixed = root_ / ("kerbonix-" + std::to_string(::geteuid()));
  fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  // The link's target is a 0700 folder of the same user, so a check that followed the link would
  // accept it; being a link must be enough to reject it.
  fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);

  struct Case {
    const char* what;
    std::function<void()> squat;
  } cases[] = {
      {"open to others", [&] {
         fs::create_directory(fixed);
         fs::permissions(fixed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec,
                         fs::perm_options::replace);
       }},
      {"a symbolic link to a private folder", [&] { fs::create_directory_symlink(elsewhere, fixed); }},
      {"a plain file", [&] { std::ofstream(fixed) << "x"; }},
  };
  for (const auto& c : cases) {
    c.squat();
    auto dir = ensure_private_dir(root_);
    ASSERT_TRUE(dir) << c.what << ": " << dir.error();
    EXPECT_NE(*dir, fixed) << c.what;
    EXPECT_EQ(dir->parent_path(), root_) << c.what;
    expect_private(*dir);
    // Both entries go so that the next case can occupy the fixed name again. For the link case,
    // remove_all deletes the link and leaves its target.
    fs::remove_all(*dir);
    fs::remove_all(fixed);
  }
}

TEST_F(TempRoot, PrivateDirRefusesAFolderOwnedBySomeoneElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  const fs::path fixed = root_ / ("kerbonix-" + std::to_string(::geteuid()));
  fs::create_directory(fixed);
  fs::permissions(fixed, fs::perms::owner_all, fs::perm_options::replace);
  // The mode is already 0700, so the owner is the one thing that can rule this folder out.
  ASSERT_EQ(::chown(fixed.c_str(), 4242, 4242), 0);
  auto dir = ensure_private_dir(root_);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_NE(*dir, fixed);
  expect_private(*dir);
}

TEST_F(TempRoot, PrivateTempDirSitsUnderTmpdir) {
  // Set after SetUp has made root_, and restored when the test body ends, before TearDown.
  ScopedEnv tmpdir("TMPDIR", root_.string());
  auto dir = private_temp_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->parent_path(), root_);
  expect_private(*dir);
}

}  // namespace
}  // namespace kerbonix::platform
