// Downloading a dropped web address: the body of a 2xx answer, the status in
// the message otherwise, the size bound, a request that carries nothing of the
// program's own identity, and no connection to this computer or a private
// network, first request or redirect. Only loopback addresses are ever
// connected to: refusals are shown on loopback addresses other than the test
// host's 127.0.0.1, or outside the test environment.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "imports/image_download.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_image_host.hpp"
#include "support/scoped_environment.hpp"

namespace kerbonix::imports {
namespace {

TEST(DroppedUrl, DownloadsTheBodyAndSendsNoTokenOrIdentification) {
  testing::ScopedEnvironment test_run("test");
  testing::FakeCloud cloud;
  testing::FakeImageHost host(cloud);
  host.serve_image("/cat.jpg", "\xff\xd8\xff jpeg bytes");
  const auto bytes = download_dropped_image(host.url("/cat.jpg"));
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "\xff\xd8\xff jpeg bytes");
  const auto requests = host.requests_to("/cat.jpg");
  ASSERT_EQ(requests.size(), 1U);
  for (const char* header : {"Authorization", "Cookie", "X-Kerbonix-Version", "X-Kerbonix-Client", "User-Agent"}) {
    EXPECT_FALSE(requests[0].header(header)) << header << ": " << requests[0].header(header).value_or("");
  }
}

TEST(DroppedUrl, FailuresSayWhatHappened) {
  testing::ScopedEnvironment test_run("test");
  testing::FakeCloud cloud;
  testing::FakeImageHost host(cloud);
  host.serve_not_found("/gone.jpg");
  host.serve_oversized("/huge.jpg", 64 * 1024);
  EXPECT_EQ(download_dropped_image(host.url("/gone.jpg")).error(), "Failed to download image (404 Not Found)");
  const auto huge = download_dropped_image(host.url("/huge.jpg"), 16 * 1024);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().message.find("larger than"), std::string::npos) << huge.error();
  for (const std::string url : {"HTTP://example.com/a.jpg", "file:///etc/passwd", "ftp://example.com/a.jpg",
                                "javascript:alert(1)"}) {
    EXPECT_EQ(download_dropped_image(url).error(), "Unsupported URL scheme") << url;
  }
  EXPECT_EQ(cloud.request_count(), 2U);
}

std::string refusal(std::string_view where) {
  return fmt::format(
      "The dropped image's address leads to {}, which is this computer or a private network, so it was not "
      "downloaded. Save the image to a file and import that instead.",
      where);
}

// Outside test runs this computer is never reached, in whatever form its
// address is written; nothing connects, so the image host sees no request.
TEST(DroppedUrl, OutsideTestRunsThisComputerIsRefusedWithoutConnecting) {
  testing::FakeCloud cloud;
  testing::FakeImageHost host(cloud);
  host.serve_image("/cat.jpg", "\xff\xd8\xff jpeg bytes");
  const std::string port = std::to_string(cloud.port());
  struct Case {
    std::string url;
    std::string where;
  };
  const std::vector<Case> cases = {
      {host.url("/cat.jpg"), "127.0.0.1"},
      {"http://2130706433:" + port + "/images/cat.jpg", "127.0.0.1"},
      {"http://127.0.0.2:" + port + "/images/cat.jpg", "127.0.0.2"},
      {"http://[::1]:" + port + "/images/cat.jpg", "::1"},
      {"http://[::ffff:127.0.0.1]:" + port + "/images/cat.jpg", "::ffff:127.0.0.1"},
      {"http://localhost:" + port + "/images/cat.jpg", "localhost"},
      {"http://LocalHost.:" + port + "/images/cat.jpg", "LocalHost."},
      {"http://images.localhost:" + port + "/images/cat.jpg", "images.localhost"},
  };
  for (const char* environment : {static_cast<const char*>(nullptr), "dev", "production"}) {
    testing::ScopedEnvironment outside(environment);
    for (const auto& c : cases) {
      const auto bytes = download_dropped_image(c.url);
      ASSERT_FALSE(bytes) << c.url;
      EXPECT_EQ(bytes.error(), refusal(c.where)) << c.url;
    }
  }
  EXPECT_EQ(cloud.request_count(), 0U);
}

// In test runs 127.0.0.1 itself serves the images, and nothing else of this
// computer: not its other loopback addresses, nor a redirect there.
TEST(DroppedUrl, TestRunsReachOnly127001AndEveryRedirectIsChecked) {
  testing::ScopedEnvironment test_run("test");
  testing::FakeCloud cloud;
  testing::FakeImageHost host(cloud);
  host.serve_image("/cat.jpg", "\xff\xd8\xff jpeg bytes");
  const std::string port = std::to_string(cloud.port());
  host.serve_redirect("/same-host.jpg", host.url("/cat.jpg"));
  host.serve_redirect("/to-loopback.jpg", "http://127.0.0.2:" + port + "/images/cat.jpg");
  host.serve_redirect("/to-ipv6-loopback.jpg", "http://[::1]:" + port + "/images/cat.jpg");
  host.serve_redirect("/to-localhost.jpg", "http://localhost:" + port + "/images/cat.jpg");
  host.serve_redirect("/loop.jpg", "/images/loop.jpg");

  const auto followed = download_dropped_image(host.url("/same-host.jpg"));
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(std::string(followed->begin(), followed->end()), "\xff\xd8\xff jpeg bytes");

  struct Case {
    std::string url;
    std::string where;
  };
  const std::vector<Case> refused = {
      {"http://127.0.0.2:" + port + "/images/cat.jpg", "127.0.0.2"},
      {"http://[::1]:" + port + "/images/cat.jpg", "::1"},
      {"http://localhost:" + port + "/images/cat.jpg", "localhost"},
      {host.url("/to-loopback.jpg"), "127.0.0.2"},
      {host.url("/to-ipv6-loopback.jpg"), "::1"},
      {host.url("/to-localhost.jpg"), "localhost"},
  };
  for (const auto& c : refused) {
    const auto bytes = download_dropped_image(c.url);
    ASSERT_FALSE(bytes) << c.url;
    EXPECT_EQ(bytes.error(), refusal(c.where)) << c.url;
  }
  EXPECT_EQ(host.requests_to("/cat.jpg").size(), 1U) << "only the same-host redirect reached the image";
  EXPECT_EQ(download_dropped_image(host.url("/loop.jpg")).error(), "Maximum (5) redirects followed");
  EXPECT_EQ(host.requests_to("/loop.jpg").size(), 6U);
}

// An error answer is not read beyond its status line and headers, so a body
// over the size bound is still only its status.
TEST(DroppedUrl, AnErrorAnswerEndsWithItsStatusWhateverItsBody) {
  testing::ScopedEnvironment test_run("test");
  testing::FakeCloud cloud;
  cloud.on("GET", "/images/broken.jpg", testing::FakeResponse{500, std::string(8 * 1024 * 1024, 'x'), "text/plain", {}});
  const auto bytes = download_dropped_image(cloud.base_url() + "/images/broken.jpg", 1024);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "Failed to download image (500 Internal Server Error)");
}

}  // namespace
}  // namespace kerbonix::imports
