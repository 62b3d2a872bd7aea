// Unpacking an update beside the install folder and swapping the two.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/update_install.hpp"
#include "support/temp_app.hpp"
#include "support/update_fixture.hpp"

namespace kerbonix {
namespace install_test_detail {

namespace fs = std::filesystem;
using testing::TarEntry;

// A path that can't be opened gives an empty string instead of an error, so a missing file shows
// up as a failed text comparison in the caller. Links are followed.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller goes on. The parent folder must already exist, and a failed write isn't reported here.
void write_file(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// The file name is fixed: a second call in the same folder overwrites the first archive, and the
// unpack tests expect exactly this name to be left.
fs::path write_archive(const fs::path& dir, const std::string& bytes) {
  const fs::path path = dir / "update.tar.gz";
  write_file(path, bytes);
  return path;
}

// An install folder holding an old program.
fs::path make_install(const fs::path& base) {
  // `base` need not exist yet, since create_directories makes the whole chain. The two texts
  // written here are what the swap tests read back to tell the old install from a new one.
  const fs::path install = base / "kerbonix";
  fs::create_directories(install / "resources");
  write_file(install / "kerbonix", "old program");
  write_file(install / "resources" / "version.txt", "1.0.0\n");
  return install;
}

// Everything under `base` but the archive, for "nothing was left behind".
std::vector<std::string> names_in(const fs::path& base) {
  // Only direct children are listed, and they are sorted because directory_iterator promises no
  // order. An archive lying in `base` is listed as well, so the swap tests keep theirs one level
  // above it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(base)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace install_test_detail

TEST(UpdateUnpack, WritesFilesLinksAndModesInsideTheNewFolder) {
  using namespace install_test_detail;
  const kerbonix::testing::TempDir dir;
  // The entries mix paths with and without a leading "./", and name files in lib/ and share/
  // without an entry for those folders, so the unpacker has to create parents itself.
  const auto archive = write_archive(dir.path(), testing::make_tar_gz({
                                                     {.path = "./kerbonix", .content = "#!/bin/sh\n", .mode = 04755},
                                                     {.path = "lib/libx.so.1", .content = "elf", .mode = 0666},
                                                     {.path = "lib/libx.so", .content = "libx.so.1", .type = TarEntry::Type::symlink},
                                                     {.path = "share/doc", .type = TarEntry::Type::directory},
                                                     {.path = "share/current", .content = "doc/x", .type = TarEntry::Type::symlink},
                                                 }));
  const fs::path target = dir.path() / "fresh";
  auto unpacked = platform::unpack_update_archive(archive, target);
  ASSERT_TRUE(unpacked) << unpacked.error();
  struct stat st {};
  // lstat looks at the entry itself, so a link left in place of the file would not pass for it.
  ASSERT_EQ(::lstat((target / "kerbonix").c_str(), &st), 0);
  // The mask is 07777, not 0777, so a surviving set-user-id bit would show: 04755 must come out as
  // 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-id bits are dropped, the execute bits kept";
  ASSERT_EQ(::lstat((target / "lib/libx.so.1").c_str(), &st), 0);
  // The group and other write bits are taken away: 0666 without 0022 is 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "nobody else may write the program's files";
  // Reading through the link proves that its relative target resolves from lib/, the link's own
  // folder.
  EXPECT_EQ(read_file(target / "lib/libx.so"), "elf");
  // share/doc/x doesn't exist, so this link dangles. Its text is compared without following it,
  // which also shows that a missing target is no reason to refuse a link.
  EXPECT_EQ(fs::read_symlink(target / "share/current"), "doc/x");
  EXPECT_TRUE(fs::is_directory(target / "share/doc"));
}

TEST(UpdateUnpack, RefusesEntriesThatReachOutOrAreNoPlainFilesAndLeavesNothing) {
  using namespace install_test_detail;
  // "bin/../../evil" goes one folder down and two up, which from fresh/ lands beside it in the
  // temp folder. A link text that climbs above the link's own folder is refused even where, as
  // with "b/../.." in a/, it ends at the unpack folder itself. "kerbonix" and "./kerbonix" count
  // as one file, and a file entry may not replace a link of the same name.
  const struct {
    const char* name;
    std::vector<TarEntry> entries;
    const char* says;
  } cases[] = {
      {"absolute path", {{.path = "/tmp/kerbonix-evil", .content = "x"}}, "outside its folder"},
      {"parent step", {{.path = "bin/../../evil", .content = "x"}}, "outside its folder"},
      {"absolute link", {{.path = "evil", .content = "/etc/passwd", .type = TarEntry::Type::symlink}}, "points outside"},
      {"link stepping up", {{.path = "a/evil", .content = "b/../..", .type = TarEntry::Type::symlink}}, "points outside"},
      {"hard link", {{.path = "a", .content = "x"}, {.path = "b", .content = "a", .type = TarEntry::Type::hardlink}},
       "hard link"},
      {"fifo", {{.path = "pipe", .type = TarEntry::Type::fifo}}, "device, pipe or socket"},
      {"device", {{.path = "null", .type = TarEntry::Type::char_device}}, "device, pipe or socket"},
      {"file twice", {{.path = "kerbonix", .content = "a"}, {.path = "./kerbonix", .content = "b"}}, "one file twice"},
      {"file over a link", {{.path = "lnk", .content = "x", .type = TarEntry::Type::symlink}, {.path = "lnk", .content = "b"}},
       "one file twice"},
  };
  // Each case gets its own temp folder, so leftovers of one can't affect the listing of the next.
  for (const auto& c : cases) {
    const kerbonix::testing::TempDir dir;
    const auto archive = write_archive(dir.path(), testing::make_tar_gz(c.entries));
    auto unpacked = platform::unpack_update_archive(archive, dir.path() / "fresh");
    ASSERT_FALSE(unpacked) << c.name;
    EXPECT_EQ(unpacked.error().kind, ErrorKind::invalid_input) << c.name;
    EXPECT_NE(unpacked.error().message.find(c.says), std::string::npos) << c.name << ": " << unpacked.error();
    // The listing covers the parent of fresh/, so it catches a half-filled target as well as a
    // file that stepped out of it, such as "evil" in the parent step case.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"update.tar.gz"}) << c.name;
  }
  const kerbonix::testing::TempDir dir;
  // These bytes are no gzip stream, so the refusal doesn't depend on any entry. Only the refusal
  // and the clean folder are checked, not the wording.
  const auto not_tar = write_archive(dir.path(), "PK\x03\x04 not a tar");
  auto unpacked = platform::unpack_update_archive(not_tar, dir.path() / "fresh");
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"update.tar.gz"});
}

TEST(UpdateSwap, ReplacesTheInstallFolderAndRemovesTheOldOne) {
  using namespace install_test_detail;
  const kerbonix::testing::TempDir dir;
  // The install sits one level below the archive, so the listing of `base` at the end shows only
  // what the swap itself left there.
  const fs::path base = dir.path() / "opt";
  const fs::path install = make_install(base);
  const auto archive = write_archive(dir.path(), testing::make_program_archive("2.0.0"));
  auto program = platform::install_update_archive(archive, install, "2.0.0");
  ASSERT_TRUE(program) << program.error();
  EXPECT_EQ(*program, install / "kerbonix");
  EXPECT_EQ(read_file(install / "resources" / "version.txt"), "2.0.0\n");
  EXPECT_EQ(names_in(base), std::vector<std::string>{"kerbonix"}) << "no new or old folder is left beside it";
}

TEST(UpdateSwap, PutsTheOldFolderBackWhenTheSecondRenameFails) {
  using namespace install_test_detail;
  const kerbonix::testing::TempDir dir;
  const fs::path base = dir.path() / "opt";
  const fs::path install = make_install(base);
  const auto archive = write_archive(dir.path(), testing::make_program_archive("2.0.0"));
  // The count tells the renames apart: the first moves the install folder aside, the second moves
  // the new one into its place, and the third, made only after a failure, moves the old one back.
  int calls = 0;
  const platform::RenameStep failing_second = [&](const fs::path& from, const fs::path& to) -> Result<void> {
    if (++calls == 2) return fail("The disk is full.");
    return platform::rename_path(from, to);
  };
  auto program = platform::install_update_archive(archive, install, "2.0.0", failing_second);
  ASSERT_FALSE(program);
  // The caller gets the error of the failed rename, not one about the way back, because that
  // succeeded.
  EXPECT_EQ(program.error().message, "The disk is full.");
  EXPECT_EQ(calls, 3) << "the old folder was renamed back";
  EXPECT_EQ(read_file(install / "kerbonix"), "old program");
  EXPECT_EQ(read_file(install / "resources" / "version.txt"), "1.0.0\n");
  EXPECT_EQ(names_in(base), std::vector<std::string>{"kerbonix"});

  // When the way back fails too, the message says where the old program is.
  calls = 0;
  const platform::RenameStep failing_after_first = [&](const fs::path& from, const fs::path& to) -> Result<void> {
    // Here every rename from the second on fails, so the swap and the way back both do. This run
    // relies on the first half having restored the install folder.
    if (++calls >= 2) return fail("The disk is full.");
    return platform::rename_path(from, to);
  };
  auto stuck = platform::install_update_archive(archive, install, "2.0.0", failing_after_first);
  ASSERT_FALSE(stuck);
  EXPECT_NE(stuck.error().message.find("move " + (base / "kerbonix.old-1").string() + " back to " + install.string()),
            std::string::npos)
      << stuck.error();
  // The old program must still be whole under the name given in the message, or following that
  // advice would not bring it back.
  EXPECT_EQ(read_file(base / "kerbonix.old-1" / "kerbonix"), "old program");
}

// An archive without the program, or whose own version is not the one
// offered, is refused, and the install is left as it was.
TEST(UpdateSwap, RefusesAnArchiveWithoutTheProgramOrTheOfferedVersionAndLeavesTheInstallAlone) {
  using namespace install_test_detail;
  const kerbonix::testing::TempDir dir;
  const fs::path base = dir.path() / "opt";
  const fs::path install = make_install(base);
  struct Case {
    std::vector<TarEntry> entries;
    const char* said;
  };
  const TarEntry program{.path = "kerbonix", .content = "#!/bin/sh\n", .mode = 0755};
  const TarEntry folder{.path = "resources", .type = TarEntry::Type::directory, .mode = 0755};
  // The first three cases fail on the program: absent, without an execute bit, or a folder. The
  // other three have a good program and fail on the version: a different one, no version file, or
  // a folder in its place. The newline after 1.5.0 must not end up in the message.
  const Case cases[] = {
      {{{.path = "resources/version.txt", .content = "2.0.0"}}, "no program file \"kerbonix\""},
      {{{.path = "kerbonix", .content = "not executable", .mode = 0644}}, "no program file \"kerbonix\""},
      {{{.path = "kerbonix", .type = TarEntry::Type::directory}}, "no program file \"kerbonix\""},
      {{program, folder, {.path = "resources/version.txt", .content = "1.5.0\n"}}, "holds version 1.5.0, not the 2.0.0"},
      {{program, folder}, "names no version"},
      {{program, folder, {.path = "resources/version.txt", .type = TarEntry::Type::directory, .mode = 0755}},
       "names no version"},
  };
  // One install serves all cases, since each must leave it unchanged; the archive is overwritten
  // in each round.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const auto archive = write_archive(dir.path(), testing::make_tar_gz(c.entries));
    auto installed = platform::install_update_archive(archive, install, "2.0.0");
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find(c.said), std::string::npos) << installed.error();
    EXPECT_EQ(read_file(install / "kerbonix"), "old program");
    EXPECT_EQ(names_in(base), std::vector<std::string>{"kerbonix"});
  }
}

TEST(UpdateSwap, RefusesAnInstallFolderThisUserCannotChange) {
  using namespace install_test_detail;
  const kerbonix::testing::TempDir dir;
  const fs::path base = dir.path() / "usr-lib";
  // The tree has to be built before `base` loses its write bits below. With mode 0555 the folder
  // can be entered but nothing in it renamed, while 0755 on the temp folder lets another user
  // reach it.
  const fs::path install = make_install(base);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(base.c_str(), 0555);
  // The check runs as an unprivileged user, as a system package's user would
  // (root may write anywhere); a child process drops to "nobody" for it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to do
    // it. A run that isn't root skips both calls and checks as the current user.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto checked = platform::check_install_dir_writable(install);
    // The child leaves through _exit, so it runs no destructors and doesn't delete the temp folder
    // the parent still uses. Its exit code is the only way its result reaches the parent.
    if (checked) ::_exit(1);
    const bool says = checked.error().message.find("Update it through the system's packages.") != std::string::npos;
    ::_exit(says ? 0 : 2);
  }
  int status = 0;
  // The parent waits before it restores the write bits, otherwise the child could find the folder
  // writable.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(base.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: another message, 3: could not drop privileges";
  // An absent folder gets a message of its own, not the advice about packages.
  auto missing = platform::check_install_dir_writable(base / "absent");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("is not there"), std::string::npos);
}

}  // namespace kerbonix
