/*
 * Checks how a Discogs request is built, sent to the cloud and turned into a JSON value or an
 * error. A fake cloud on a local port records what arrives and plays back a chosen status and
 * body, so the tests see both ends of `send_discogs_request`. The URL builder is also tested
 * alone, without a server. The last tests cover which errors count as retryable, including one
 * where no server is left to answer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/http_client.hpp"
#include "sources/discogs/discogs_client.hpp"
#include "support/fake_cloud.hpp"

namespace kerbonix::discogs {
namespace discogs_client_test_detail {

using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeResponse;

constexpr const char* kSearchPath = "/integrations/discogs/database/search";

class DiscogsClient : public ::testing::Test {
 protected:
  FakeCloud cloud;
  // The three trailing slashes are deliberate: requests reach `kSearchPath` only if the client
  // trims them before adding "/discogs/".
  DiscogsAccess access() const {
    return DiscogsAccess{cloud.base_url() + "/integrations///", "tok-9", services::shared_http_client()};
  }
};

// The query is form-encoded: a space becomes "+", "&" becomes "%26", "~" becomes "%7E" and "é"
// becomes its two UTF-8 bytes, "%C3%A9", while "*", "-", "." and "_" pass unchanged. Parameters
// keep the order given.
TEST_F(DiscogsClient, SendsOneGetWithTheCloudHeadersAndTheEncodedQuery) {
  cloud.on("GET", kSearchPath, FakeResponse{200, R"({"results":[]})"});
  auto reply = send_discogs_request(access(), "database/search", {{"q", "a b&c"}, {"page", "2"}, {"t", "*-._~é"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"results":[]})");

  const auto seen = cloud.requests_to("GET", kSearchPath);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "q=a+b%26c&page=2&t=*-._%7E%C3%A9");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-9");
  EXPECT_EQ(seen[0].header("X-Kerbonix-Client"), "desktop");
  EXPECT_EQ(seen[0].header("X-Kerbonix-Version"), std::string(KERBONIX_VERSION));
  EXPECT_EQ(seen[0].header("X-Usage-Action"), "discogs.request");
  EXPECT_EQ(seen[0].header("X-Usage-Action-Detail"), std::nullopt);
  // Counts requests to every path, so a stray extra call elsewhere would show up too.
  EXPECT_EQ(cloud.request_count(), 1u);
}

TEST(DiscogsRequestUrl, TrimsEveryTrailingSlashAndLeavesOutAnEmptyQuery) {
  EXPECT_EQ(discogs_request_url("https://c.example/integrations///", "database/search", {}),
            "https://c.example/integrations/discogs/database/search");
  EXPECT_EQ(discogs_request_url("https://c.example/integrations", "artists/7/releases", {{"page", "1"}}),
            "https://c.example/integrations/discogs/artists/7/releases?page=1");
}

// What a reply turns into: the JSON value, or the message, and whether a stored
// answer may stand in for it (decided by the status, never by the text).
TEST_F(DiscogsClient, RepliesBecomeValuesOrStatusMessages) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> value;  // the reply's JSON when it succeeds
    std::string message;               // otherwise
    bool retryable;
  };
  const std::string decode(services::kDecodeBodyError);
  // Success needs exactly one JSON value, with whitespace around it allowed; an empty body or
  // trailing text gives the decode error, which is not retryable. Of the failures, 429, 500, 502,
  // 503 and 599 are retryable, 400 and 404 are not. A byte that is not UTF-8 reaches the message
  // as U+FFFD.
  const Case cases[] = {
      {200, "null", "null", "", false},
      {200, " \t{\"b\":1,\"a\":[2]}\r\n", R"({"a":[2],"b":1})", "", false},
      {200, "\"text\"", "\"text\"", "", false},
      {200, "", std::nullopt, decode, false},
      {200, "{} tail", std::nullopt, decode, false},
      {404, "gone", std::nullopt, "Discogs request failed (404 Not Found): gone", false},
      {503, "", std::nullopt, "Discogs request failed (503 Service Unavailable): ", true},
      {599, "x", std::nullopt, "Discogs request failed (599 <unknown status code>): x", true},
      {429, "", std::nullopt, "Discogs request failed (429 Too Many Requests): ", true},
      {502, "bad", std::nullopt, "Discogs request failed (502 Bad Gateway): bad", true},
      {500, "oops", std::nullopt, "Discogs request failed (500 Internal Server Error): oops", true},
      {400, "(503 upstream) (429", std::nullopt, "Discogs request failed (400 Bad Request): (503 upstream) (429",
       false},
      {404, "a\xff" "b", std::nullopt, "Discogs request failed (404 Not Found): a\xEF\xBF\xBD" "b", false},
  };
  for (const auto& c : cases) {
    // Registers the same path again for each case, so the newest answer has to win over the
    // earlier ones.
    cloud.on("GET", kSearchPath, FakeResponse{c.status, c.body});
    auto reply = send_discogs_request(access(), "database/search");
    if (c.value) {
      ASSERT_TRUE(reply) << c.status << " " << c.body << ": " << reply.error();
      EXPECT_EQ(reply->dump(), *c.value);
      continue;
    }
    ASSERT_FALSE(reply) << c.status << " " << c.body;
    EXPECT_EQ(reply.error().message, c.message);
    EXPECT_EQ(is_retryable_discogs_error(reply.error()), c.retryable) << c.message;
  }
}

// An error that merely carries the same wording is not retryable; it has to come from
// `discogs_status_failure` with a fitting status. Likewise the "(500" in the body of a 404 changes
// nothing.
TEST(DiscogsRetryableError, OnlyAFailedReplysStatusCounts) {
  EXPECT_FALSE(is_retryable_discogs_error(Error::internal("Discogs is not connected. Connect Discogs in Settings.")));
  EXPECT_FALSE(is_retryable_discogs_error(Error(ErrorKind::remote, "Discogs request failed (503 x): ")));
  EXPECT_TRUE(is_retryable_discogs_error(discogs_status_failure(503, "")));
  EXPECT_FALSE(is_retryable_discogs_error(discogs_status_failure(404, "(500")));
}

TEST(DiscogsRetryableError, ATransportFailureIsFinal) {
  int port = 0;
  {
    // The inner scope ends the fake server but keeps its port number, so the request below goes to
    // a port where the server no longer listens.
    FakeCloud gone;
    port = gone.port();
  }
  DiscogsAccess access{"http://127.0.0.1:" + std::to_string(port) + "/integrations", "tok",
                       services::shared_http_client()};
  auto reply = send_discogs_request(access, "releases/1");
  ASSERT_FALSE(reply);
  EXPECT_FALSE(is_retryable_discogs_error(reply.error())) << reply.error().message;
}

}  // namespace discogs_client_test_detail
}  // namespace kerbonix::discogs
