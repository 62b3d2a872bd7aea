#include <gtest/gtest.h>
#include <unistd.h>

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
  EXPECT_EQ(file_uri("/tmp/a b/it's [1]\\\"x\""), "file:///tmp/a%20b/it%27s%20%5B1%5D%5C%22x%22");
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

  auto failed = spawn_and_wait({"false"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, 1);
  EXPECT_FALSE(spawn_and_wait({"kerbonix-no-such-program"}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kerbonix::platform
