// Downloading a dropped web address: the body of a 2xx answer, the status in
// the message otherwise, the size bound, and a request that carries nothing of
// the program's own identity.
#include <gtest/gtest.h>

#include "imports/image_download.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_image_host.hpp"

namespace kerbonix::imports {
namespace {

TEST(DroppedUrl, DownloadsTheBodyAndSendsNoTokenOrIdentification) {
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
  testing::FakeCloud cloud;
  testing::FakeImageHost host(cloud);
  host.serve_not_found("/gone.jpg");
  host.serve_oversized("/huge.jpg", 64 * 1024);
  EXPECT_EQ(download_dropped_image(host.url("/gone.jpg")).error(), "Failed to download image (404 Not Found)");
  const auto huge = download_dropped_image(host.url("/huge.jpg"), 16 * 1024);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().find("larger than"), std::string::npos) << huge.error();
  for (const std::string url : {"HTTP://example.com/a.jpg", "file:///etc/passwd", "ftp://example.com/a.jpg",
                                "javascript:alert(1)"}) {
    EXPECT_EQ(download_dropped_image(url).error(), "Unsupported URL scheme") << url;
  }
  EXPECT_EQ(cloud.request_count(), 2U);
}

}  // namespace
}  // namespace kerbonix::imports
