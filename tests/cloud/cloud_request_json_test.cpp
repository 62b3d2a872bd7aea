/*
 * Sends requests through the cloud_request_json command to a fake cloud and checks both ends: what
 * arrives there, and what the caller gets back. Unless a test registers its own route, the fake
 * echoes each request, so the answer itself shows the method, path and headers sent. Some tests
 * call kerboai::cloud_request_json directly, to pass a database without settings or to read the
 * error's kind and code. Refusals are checked together with the fake's request count, since they
 * have to happen before anything is sent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include "kerboai/cloud_request.hpp"
#include "services/app_state.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/settings_db.hpp"
#include "services/settings_access.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

using testing::FakeRequest;
using testing::FakeResponse;
using testing::ScopedEnvironment;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempApp;

// Every test gets its own app, so stored settings and recorded requests never carry over from one
// test to another.
class CloudRequestJsonTest : public ::testing::Test {
 protected:
  TempApp app;

  void SetUp() override {
    // Every route echoes what arrived, so tests can look at the request.
    app.cloud().on_any(testing::echo_request);
  }

  Result<Json> call(Json args) { return app.invoke("cloud_request_json", args); }
  Json base_args(std::string path = "/account") {
    return Json{{"baseUrl", app.cloud().base_url()}, {"path", path}, {"method", "GET"}};
  }
};

// The page tries to set the token and the version itself. Authorization and x-kerbonix-version are
// replaced by the app's own values although the latter is spelled in another case, X-App-Version
// is dropped, and the unrelated X-Trace passes through. The path "usage" also gains its leading
// slash.
TEST_F(CloudRequestJsonTest, SendsTheStoredTokenAndIdentityNeverTheCallers) {
  Json args = base_args("usage");
  args["method"] = "POST";
  args["headers"] = Json{{"Authorization", "Bearer page-token"},
                         {"x-kerbonix-version", "9.9"},
                         {"X-App-Version", "1"},
                         {"X-Trace", "t-1"}};
  args["body"] = Json{{"b", 1}, {"a", [] { return Json::array({1, 2}); }()}};
  auto answer = call(args);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["method"], "POST");
  EXPECT_EQ((*answer)["path"], "/usage");
  EXPECT_EQ((*answer)["headers"]["Authorization"], "Bearer test-cloud-token");
  // The echoed answer has shown the token already; the fake's own record is read as well, because
  // it holds headers and body as they arrived.
  const auto request = app.cloud().requests().back();
  EXPECT_EQ(request.header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(request.header("X-Kerbonix-Version"), KERBONIX_VERSION);
  EXPECT_EQ(request.header("X-Kerbonix-Client"), "desktop");
  EXPECT_EQ(request.header("X-Trace"), "t-1");
  EXPECT_FALSE(request.header("X-App-Version"));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // The body is parsed before comparing, so spacing in the sent text doesn't matter.
  EXPECT_EQ(Json::parse(request.body), (Json{{"a", {1, 2}}, {"b", 1}}));
}

// With no stored token there is nothing to put in place of the page's header, and it still must
// not slip through. It is written in lower case here, so dropping it can't depend on the spelling.
TEST(CloudRequestJsonWithoutToken, SendsNoAuthorizationAtAll) {
  TempApp::Options options;
  options.cloud_token = std::nullopt;
  TempApp app(options);
  app.cloud().on("GET", "/me", FakeResponse{200, "{}"});
  auto answer = app.invoke("cloud_request_json", Json{{"baseUrl", app.cloud().base_url()},
                                                      {"path", "/me"},
                                                      {"method", "GET"},
                                                      {"headers", {{"authorization", "Bearer page-token"}}}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(app.cloud().requests().size(), 1u);
  EXPECT_FALSE(app.cloud().requests()[0].header("Authorization"));
  EXPECT_EQ(app.cloud().requests()[0].header("X-Kerbonix-Client"), "desktop");
}

// The built-in address needs no stored row, yet the settings are read all the same, and a failed
// read ends the request instead of being taken as "nothing stored". The direct call makes it
// possible to pass a database that has no settings table.
TEST(CloudRequestJsonSettings, AnUnreadableSettingEndsTheRequestEvenForTheBuiltInHost) {
  platform::ScopedMemoryCredentialStore credentials;
  testing::SettingsDb no_table(false);
  kerboai::CloudJsonRequest request{std::string(services::kBuiltInBillingBaseUrl), "/me", "GET", {}, {}};
  auto answer = kerboai::cloud_request_json(no_table.pool(), request);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "error returned from database: (code: 1) no such table: settings");
}

TEST_F(CloudRequestJsonTest, RefusesBeforeSending) {
  // Without an environment value localhost isn't allowed, which the third row relies on.
  ScopedEnvironment env(nullptr);
  struct Case {
    std::string base, path, method;
    std::string message;
  } cases[] = {
      {" /// ", "/x", "GET", "Cloud API base URL is missing."},
      {"https://evil.example", "/x", "GET", "Cloud API host is not allowed."},
      {"http://localhost:1", "/x", "GET", "Cloud API host is not allowed."},
      {"ftp://127.0.0.1", "/x", "GET", "Cloud API URL must use http or https."},
      {"127.0.0.1/api", "/x", "GET", "Invalid cloud API URL: "},
      {app.cloud().base_url(), "/x", "GE T", "Invalid HTTP method."},
      {app.cloud().base_url(), "/x", "", "Invalid HTTP method."},
  };
  for (const auto& c : cases) {
    auto answer = call(Json{{"baseUrl", c.base}, {"path", c.path}, {"method", c.method}});
    ASSERT_FALSE(answer) << c.base;
    // Only the start is compared, because the message for an invalid URL goes on after its colon.
    EXPECT_THAT(answer.error().message, StartsWith(c.message)) << c.base;
  }
  Json bad_header = base_args();
  bad_header["headers"] = Json{{"X Bad", "v"}};
  auto refused = call(bad_header);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A request header holds characters that can't be sent.");
  // One check at the end covers all the refusals above, the header's included.
  EXPECT_EQ(app.cloud().request_count(), 0u);
}

TEST_F(CloudRequestJsonTest, HostsComeFromSettingsAndDevAllowsLocalhost) {
  // A stored value without a scheme still names an allowed host; hosts compare
  // after lower-casing.
  ASSERT_TRUE(services::write_setting_value(*app.state().db, "cloud_billing_base_url", "Partner.Example/billing"));
  // Blanks, path and letter case all go, leaving just the host that is compared.
  EXPECT_EQ(kerboai::cloud_url_host("  Partner.Example/billing "), "partner.example");
  // Nothing is expected to answer at this address, so the call fails either way. What counts is
  // that the failure isn't the host refusal, which shows that the stored value let the host
  // through, whatever the port.
  auto partner = call(Json{{"baseUrl", "https://PARTNER.example:1/"}, {"path", "x"}, {"method", "GET"}});
  ASSERT_FALSE(partner);
  EXPECT_THAT(partner.error().message, ::testing::Not(HasSubstr("not allowed")));

  // All four stored bases are pointed elsewhere, so no setting can allow localhost any more and
  // only the environment decides the two calls below.
  ASSERT_TRUE(services::write_setting_value(*app.state().db, "cloud_api_base_url", "https://only.example"));
  ASSERT_TRUE(services::write_setting_value(*app.state().db, "cloud_integrations_base_url", "https://only.example"));
  ASSERT_TRUE(services::write_setting_value(*app.state().db, "cloud_kerboai_base_url", "https://only.example"));
  ASSERT_TRUE(services::write_setting_value(*app.state().db, "cloud_billing_base_url", "https://only.example"));
  const std::string local = "http://localhost:" + std::to_string(app.cloud().port());
  {
    // The inner block ends this override before the next one begins, so the same address is tried
    // first without an environment and then as "test".
    ScopedEnvironment env(nullptr);
    auto refused = call(Json{{"baseUrl", local}, {"path", "/x"}, {"method", "GET"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Cloud API host is not allowed.");
  }
  ScopedEnvironment env("test");
  auto allowed = call(Json{{"baseUrl", local}, {"path", "/x"}, {"method", "GET"}});
  ASSERT_TRUE(allowed) << allowed.error();
}

// The padded base with extra slashes still reaches the fake, and a blank path becomes "/".
TEST_F(CloudRequestJsonTest, PathsAndMethodsAsGiven) {
  auto blank = call(Json{{"baseUrl", " " + app.cloud().base_url() + "// "}, {"path", "  "}, {"method", "GET"}});
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ((*blank)["path"], "/");

  // A lower-case name is an extension method of its own, sent as it stands
  // (the fake cloud's server answers it with an error of its own).
  Json lower = base_args("/a");
  lower["method"] = "post";
  auto sent = call(lower);
  // Either outcome is accepted, since the server may turn the method down; only a refusal by the
  // command itself would be wrong.
  if (!sent) {
    EXPECT_THAT(sent.error().message, ::testing::Not(HasSubstr("Invalid HTTP method")));
  }
  Json post = base_args("/a");
  post["method"] = "POST";
  ASSERT_TRUE(call(post));
  // A POST without a body still states a length of zero instead of leaving the header out.
  EXPECT_EQ(app.cloud().requests().back().header("Content-Length"), "0");
}

// An empty reply is {} on success and an error otherwise. In an error object, status is always
// overwritten with the real one, so 1 becomes 400, and error is copied to message when there is
// none. JSON that isn't an object gives only "Request failed". In the last row both texts have
// 3000 characters: detail is dropped, and error and message are cut to 2000 plus an ellipsis.
TEST_F(CloudRequestJsonTest, AnswersAndErrorBodies) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string expected;  // the result's compact text, or the message (prefix)
  } cases[] = {
      {204, "", true, "{}"},
      {200, "  [1,2] ", true, "[1,2]"},
      {500, "  ", false, "Empty response from cloud API."},
      {502, "<html>" + std::string(300, 'x') + "</html>", false, "Invalid JSON response (status 502): "},
      {200, "nope", false, "Invalid JSON response (status 200): "},
      {402, R"({"error":"No credits"})", false, R"({"error":"No credits","message":"No credits","status":402})"},
      {400, R"({"message":"kept","status":1})", false, R"({"message":"kept","status":400})"},
      {400, R"(["a"])", false, "Request failed"},
      {400, R"("text")", false, "Request failed"},
      // Too long to pass on whole: what the page reads of it, cut short.
      {500, R"({"detail":")" + std::string(3000, 'd') + R"(","error":")" + std::string(3000, 'e') + R"("})", false,
       R"({"error":")" + std::string(2000, 'e') + "\u2026" + R"(","message":")" + std::string(2000, 'e') + "\u2026" +
           R"(","status":500})"},
  };
  for (const auto& c : cases) {
    // Every case registers the same route again, so the newest reply has to take the place of the
    // one before.
    app.cloud().on("GET", "/answer", FakeResponse{c.status, c.body});
    auto answer = call(base_args("/answer"));
    ASSERT_EQ(answer.has_value(), c.ok) << c.status << " " << c.body;
    if (c.ok) {
      EXPECT_EQ(answer->dump(), c.expected);
    } else if (c.expected.starts_with("Invalid JSON")) {
      EXPECT_THAT(answer.error().message, StartsWith(c.expected));
      // The marker is 8 characters long, so what remains after it is the quoted body, at most 200
      // bytes. The 502 page has 313 bytes and must be cut to fit.
      const auto body_at = answer.error().message.find(". Body: ");
      ASSERT_NE(body_at, std::string::npos);
      EXPECT_LE(answer.error().message.size() - body_at - 8, 200u);
    } else {
      EXPECT_EQ(answer.error(), c.expected);
    }
  }
}

// Behind the command's text, a failed reply is the cloud's failure with its
// HTTP status, whatever its body says, for callers that decide by them.
TEST_F(CloudRequestJsonTest, AFailedReplyIsARemoteErrorWithItsStatus) {
  // The last row is a 200 whose body isn't JSON. It counts as a remote failure too and keeps 200
  // as its code, so a caller can't take the code alone as a sign of success.
  struct Case {
    int status;
    std::string body;
  } cases[] = {{503, R"({"error":"Try again later"})"}, {500, "  "}, {502, "<html>"}, {200, "nope"}};
  for (const auto& c : cases) {
    app.cloud().on("GET", "/answer", FakeResponse{c.status, c.body});
    kerboai::CloudJsonRequest request;
    request.base_url = app.cloud().base_url();
    request.path = "/answer";
    request.method = "GET";
    // The function is called directly because the checks need the error's kind and code, not just
    // its message.
    auto answer = kerboai::cloud_request_json(*app.state().db, request);
    ASSERT_FALSE(answer) << c.status;
    EXPECT_EQ(answer.error().kind, ErrorKind::remote) << c.status;
    EXPECT_EQ(answer.error().code, c.status);
  }
}

}  // namespace
}  // namespace kerbonix
