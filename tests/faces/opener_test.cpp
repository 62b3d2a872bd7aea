/*
 * Runs the address, path and program-starting functions against tables, real files and real
 * programs. The two tables pair an input with its verdict, then check that the opening call
 * returns an error for refused input. Between them, one test pins the exact text of a file URI,
 * and another separates an exit status from a failure to start.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/opener.hpp"

namespace kerbonix::platform {
namespace {

namespace fs = std::filesystem;

TEST(OpenableUrl, OnlyWebAndMailLinksLeaveTheProgram) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://www.ebay.com/itm/1234", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://Example.com", true},
      {"mailto:support@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<script>x</script>", false},
      {"ftp://example.com", false},
      {"https://", false},
      {"http:///etc/passwd", false},
      {"mailto:", false},
      {"httpsx://example.com", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {" https://example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com\n--new-window", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.allowed) << c.url;
  auto refused = open_url("file:///etc/passwd");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("http"), std::string::npos);
}

TEST(FileUri, EncodesEverythingThatCouldEndAQuotedArgument) {
  EXPECT_EQ(file_uri("/tmp/photos/IMG_0001.jpg"), "file:///tmp/photos/IMG_0001.jpg");
  // The C++ escapes stand for one backslash and one double quote, which become %5C and %22;
  // slashes stay, as they separate folders.
  EXPECT_EQ(file_uri("/tmp/a b/it's [1]\\\"x\""), "file:///tmp/a%20b/it%27s%20%5B1%5D%5C%22x%22");
  // Bytes are encoded one by one, so the two UTF-8 bytes of the last letter give %C3%A9.
  EXPECT_EQ(file_uri("/tmp/caf\xc3\xa9"), "file:///tmp/caf%C3%A9");
}

TEST(Spawn, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  char templ[] = "/tmp/kerbonix-spawn-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  fs::path dir = templ;
  // Through a shell this would run `id` and make a file named after its output.
  std::string name = "$(id); touch pwned";
  auto status = spawn_and_wait({"touch", (dir / name).string()});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(fs::exists(dir / name));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A program that ran and exited with 1 is a result holding 1; an error means it could not be
  // started, like the unknown name below.
  auto failed = spawn_and_wait({"false"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, 1);
  EXPECT_FALSE(spawn_and_wait({"kerbonix-no-such-program"}));
  fs::remove_all(dir);
}

// The default handler would start an executable or a desktop entry rather
// than show it, so neither is opened from the page; their links neither.
TEST(OpenablePath, ExecutablesAndDesktopEntriesAreRefused) {
  char templ[] = "/tmp/kerbonix-open-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const fs::path dir = templ;
  // Each file gets the same script text, so only its name or mode can decide the verdict. The mode
  // is set after the temporary stream has closed and replaces the old one, whatever the umask was.
  auto make = [&](const std::string& name, fs::perms perms) {
    std::ofstream(dir / name) << "#!/bin/sh\necho hi\n";
    fs::permissions(dir / name, perms);
    return dir / name;
  };
  const auto plain = fs::perms::owner_read | fs::perms::owner_write;
  make("photo.jpg", plain);
  make("notes.txt", plain | fs::perms::group_read | fs::perms::others_read);
  make("run.sh", plain | fs::perms::owner_exec);
  make("tool", plain | fs::perms::others_exec);
  make("group-tool", plain | fs::perms::group_exec);
  make("launcher.desktop", plain);
  make("Launcher.DESKTOP", plain);
  // A folder normally has execute bits as well, meaning search permission, yet it may be opened.
  fs::create_directory(dir / "folder");
  // The links' own names look harmless, so the refusal must come from the target: innocent.jpg
  // leads to run.sh.
  fs::create_symlink(dir / "run.sh", dir / "innocent.jpg");
  fs::create_symlink(dir / "launcher.desktop", dir / "readme");

  struct Case {
    const char* name;
    const char* refusal;  // nullptr: may be opened
  } cases[] = {
      {"photo.jpg", nullptr},
      {"notes.txt", nullptr},
      {"folder", nullptr},
      {"run.sh", "it is an executable file"},
      {"tool", "it is an executable file"},
      {"group-tool", "it is an executable file"},
      {"innocent.jpg", "it is an executable file"},
      {"launcher.desktop", "it is a desktop entry"},
      {"Launcher.DESKTOP", "it is a desktop entry"},
      {"readme", "it is a desktop entry"},
      {"missing.jpg", "does not exist"},
  };
  for (const auto& c : cases) {
    auto checked = check_openable_path(dir / c.name);
    if (!c.refusal) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().message;
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    EXPECT_NE(checked.error().message.find(c.refusal), std::string::npos) << checked.error().message;
    // open_path refuses it before any program is started.
    auto opened = open_path(dir / c.name);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().message, checked.error().message);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kerbonix::platform
