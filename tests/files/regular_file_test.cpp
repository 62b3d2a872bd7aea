// The one reader of files named on the user's behalf: it never waits on a
// pipe, reads no device, folder or socket, and stops at its limit however
// large the file is or claims to be.
#include <gtest/gtest.h>

#include <string>

#include "platform/text_files.hpp"
#include "support/special_files.hpp"
#include "support/temp_app.hpp"
#include "support/zip_fixture.hpp"

namespace kerbonix::platform {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

TEST(RegularFileReads, AnythingButARegularFileIsRefusedAtOnceWithASentence) {
  TempDir dir;
  testing::make_fifo(dir.path() / "pipe.jpg");
  testing::make_socket_file(dir.path() / "socket.jpg");
  fs::create_directory(dir.path() / "folder.jpg");
  testing::write_file(dir.path() / "real.jpg", "bytes");
  fs::create_symlink(dir.path() / "real.jpg", dir.path() / "link.jpg");
  struct Case {
    fs::path path;
    bool follow_links;
    const char* kind;
  };
  const Case cases[] = {
      {dir.path() / "pipe.jpg", true, "a named pipe"},
      {testing::kEndlessDevice, true, "a device"},
      {dir.path() / "folder.jpg", true, "a folder"},
      {dir.path() / "socket.jpg", true, "a socket"},
      {dir.path() / "link.jpg", false, "a symbolic link"},
  };
  for (const Case& c : cases) {
    auto read = read_regular_file(c.path, {1024, "photos"}, c.follow_links);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().kind, FileReadError::Kind::not_a_file) << c.path;
    EXPECT_EQ(read.error().message, c.path.string() + " is " + c.kind +
                                        ", not a regular file, so Kerbonix did not read it; only regular files are "
                                        "read as photos. Use a regular file instead.");
    auto opened = RegularFile::open(c.path, {1024, "photos"}, c.follow_links);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.error().kind, FileReadError::Kind::not_a_file) << c.path;
  }
  // The link itself is fine to read where links are followed.
  auto through_link = read_regular_file(dir.path() / "link.jpg", {1024, "photos"});
  ASSERT_TRUE(through_link) << through_link.error().message;
  EXPECT_EQ(*through_link, "bytes");
}

// The writer refuses the same paths the reader does, before it changes
// anything, and without waiting for a reader of a pipe.
TEST(RegularFileWrites, AnythingButARegularFileIsRefusedAsInvalidInput) {
  TempDir dir;
  testing::make_fifo(dir.path() / "pipe.json");
  fs::create_directory(dir.path() / "folder.json");
  for (const fs::path& path : {dir.path() / "pipe.json", fs::path("/dev/null"), dir.path() / "folder.json"}) {
    auto written = write_text_file(path, "text", "exports");
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().kind, ErrorKind::invalid_input) << path;
    EXPECT_TRUE(written.error().message.starts_with(path.string() + " is a")) << written.error();
  }
  testing::write_file(dir.path() / "old.json", std::string(100, 'x'));
  ASSERT_TRUE(write_text_file(dir.path() / "old.json", "new", "exports"));
  EXPECT_EQ(testing::read_file(dir.path() / "old.json"), "new");
}

TEST(RegularFileReads, TheLimitCountsTheBytesReadWhateverTheFileSaysItHolds) {
  TempDir dir;
  const std::string kilobyte(1024, 'k');
  testing::write_file(dir.path() / "exact.json", kilobyte);
  testing::write_file(dir.path() / "over.json", kilobyte + "!");
  struct Case {
    fs::path path;
    bool fits;
  };
  // A /proc file is a regular file whose size reads as 0 whatever it holds.
  const Case cases[] = {
      {dir.path() / "exact.json", true},
      {dir.path() / "over.json", false},
      {"/proc/self/maps", false},
  };
  for (const Case& c : cases) {
    auto read = read_regular_file(c.path, {1024, "template files"});
    if (c.fits) {
      ASSERT_TRUE(read) << c.path << ": " << read.error().message;
      EXPECT_EQ(*read, kilobyte);
      continue;
    }
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().kind, FileReadError::Kind::too_large) << c.path;
    EXPECT_EQ(read.error().message, c.path.string() +
                                        " is larger than 1 KB, the limit for template files, so Kerbonix did not "
                                        "read it. Use a smaller file.");
  }
  // A head read takes the start of a file of any size.
  auto head = read_regular_file_head(dir.path() / "over.json", 4);
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(*head, "kkkk");
  EXPECT_FALSE(read_regular_file_head(dir.path() / "folder", 4));
}

TEST(RegularFileReads, AFileThatCantBeOpenedGivesTheSystemsOwnText) {
  TempDir dir;
  auto read = read_regular_file(dir.path() / "missing.json", {1024, "template files"});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, FileReadError::Kind::cannot_open);
  EXPECT_EQ(read.error().message, "No such file or directory");
}

}  // namespace
}  // namespace kerbonix::platform
