#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sources/discogs/discogs_sign_in.hpp"
#include "support/fake_discogs.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::testing {
namespace discogs_sign_in_test_detail {

// What the finish call is sent for each way the user may hand over the verifier.
TEST(DiscogsExchangeToken, SendsTheVerifierAndTokenFoundInTheText) {
  struct Case {
    std::string text;
    std::string body;
  };
  const Case cases[] = {
      {"  abc123  ", R"({"verifier":"abc123"})"},
      {"oauth_token=t1&oauth_verifier=v1", R"({"oauth_token":"t1","verifier":"v1"})"},
      {"?oauth_token=t1&oauth_verifier=v1", R"({"oauth_token":"t1","verifier":"v1"})"},
      {"http://127.0.0.1:8974/oauth/discogs?oauth_token=t2&oauth_verifier=v2", R"({"oauth_token":"t2","verifier":"v2"})"},
      {"oauth_verifier=a+b%21", R"({"verifier":"a+b!"})"},
      {"http://127.0.0.1:8974/cb?oauth_verifier=a+b%21", R"({"verifier":"a b!"})"},
      {"oauth_verifier=", R"({"verifier":"oauth_verifier="})"},
  };
  kerbonix::testing::TempApp app;
  kerbonix::testing::FakeDiscogs discogs{app.cloud()};
  discogs.on_finish(FakeResponse{200, R"({"username":" dj "})"});
  for (const auto& c : cases) {
    app.cloud().clear_requests();
    auto answer = app.invoke("discogs_exchange_token", Json{{"verifier", c.text}});
    ASSERT_TRUE(answer) << c.text << ": " << answer.error();
    EXPECT_TRUE(answer->is_null());
    const auto sent = discogs.finish_requests();
    ASSERT_EQ(sent.size(), 1u) << c.text;
    EXPECT_EQ(sent[0].body, c.body) << c.text;
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer test-cloud-token");
  }
  EXPECT_EQ(app.setting("discogs_connected"), "true");
  EXPECT_EQ(app.setting("discogs_username"), "dj");
  EXPECT_TRUE(app.setting("discogs_connection_last_checked_at").has_value());
  EXPECT_EQ(app.app().events_named("settings:changed").size(), std::size(cases));
}

TEST(DiscogsExchangeToken, RefusesABlankVerifierAndReportsTheCloudsRefusal) {
  kerbonix::testing::TempApp app(kerbonix::testing::TempApp::Options{.start = true, .cloud_token = std::nullopt});
  auto blank = app.invoke("discogs_exchange_token", Json{{"verifier", "   "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Missing Discogs verifier.");
  EXPECT_EQ(app.cloud().request_count(), 0u);

  auto no_token = app.invoke("discogs_exchange_token", Json{{"verifier", "v"}});
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error().message, "Connect Kerbonix usage in Settings → Integrations.");

  app.put_setting("cloud_app_token", "tok");
  kerbonix::testing::FakeDiscogs discogs{app.cloud()};
  discogs.on_finish(FakeResponse{503, "busy"});
  auto refused = app.invoke("discogs_exchange_token", Json{{"verifier", "v"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Discogs connect failed (503 Service Unavailable): busy");
  EXPECT_EQ(app.setting("discogs_connected"), std::nullopt);
  EXPECT_TRUE(app.app().events_named("settings:changed").empty());

  discogs.on_finish(FakeResponse{200, "{}"});
  ASSERT_TRUE(app.invoke("discogs_exchange_token", Json{{"verifier", "v"}}));
  EXPECT_EQ(app.setting("discogs_connected"), "true");
  EXPECT_EQ(app.setting("discogs_username"), std::nullopt);
}

TEST(DiscogsLoopbackRedirect, AcceptsOnlyLoopbackHttpWithAPort) {
  struct Case {
    const char* text;
    std::string outcome;  // the callback URL, or the refusal
  };
  const Case cases[] = {
      {"http://127.0.0.1:8974/oauth/discogs", "http://127.0.0.1:8974/oauth/discogs"},
      {"http://LocalHost:9000/cb", "http://localhost:9000/cb"},
      {"http://localhost:9000", "http://localhost:9000/"},
      {"https://127.0.0.1:8974/cb", "Discogs loopback redirect must start with http://"},
      {"http://example.com:8974/cb", "Discogs loopback redirect must use localhost or 127.0.0.1."},
      {"http://[::1]:8974/cb", "Discogs loopback redirect must use localhost or 127.0.0.1."},
      {"http://127.0.0.1/cb", "Discogs loopback redirect must include an explicit port."},
      {"http://127.0.0.1:80/cb", "Discogs loopback redirect must include an explicit port."},
  };
  for (const auto& c : cases) {
    auto redirect = discogs::validate_discogs_loopback_redirect(c.text);
    EXPECT_EQ(redirect ? redirect->url : redirect.error().message, c.outcome) << c.text;
  }
  auto accepted = discogs::validate_discogs_loopback_redirect("http://localhost:9000/cb");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->port, 9000);
  EXPECT_EQ(accepted->path, "/cb");
}

}  // namespace discogs_sign_in_test_detail
}  // namespace kerbonix::testing
