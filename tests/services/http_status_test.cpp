// The status as failure messages quote it: the code, a space and the standard
// reason phrase, and a marker where a code has none.

#include <gtest/gtest.h>

#include "services/http_status.hpp"

namespace kerbonix::services {
namespace {

TEST(HttpStatusText, CodeAndPhraseOrTheUnknownMarker) {
  const struct {
    long status;
    const char* text;
  } cases[] = {
      {200, "200 OK"},
      {404, "404 Not Found"},
      {429, "429 Too Many Requests"},
      {503, "503 Service Unavailable"},
      {599, "599 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(http_status_text(c.status), c.text) << c.status;
}

// Busy or failing for now: 429 and the whole 5xx range, nothing beside them.
TEST(HttpStatusTransient, TooManyRequestsAndServerErrorsOnly) {
  for (long status : {429L, 500L, 503L, 599L}) EXPECT_TRUE(is_transient_http_status(status)) << status;
  for (long status : {0L, 200L, 304L, 400L, 404L, 428L, 430L, 499L, 600L}) {
    EXPECT_FALSE(is_transient_http_status(status)) << status;
  }
}

}  // namespace
}  // namespace kerbonix::services
