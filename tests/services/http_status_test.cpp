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

}  // namespace
}  // namespace kerbonix::services
