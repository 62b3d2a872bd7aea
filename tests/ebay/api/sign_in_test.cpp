// Signing in through the cloud: the start request and the authorize address it
// answers, the two finishes, and what identifying the account with GetUser
// leaves in the settings.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ebay/api/ebay_proxy_fixture.hpp"
#include "ebay/api/sign_in.hpp"
#include "services/settings_access.hpp"
#include "support/recording_app_handle.hpp"

namespace kerbonix::ebay::api {

namespace sign_in_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

constexpr const char* kNow = "2026-03-04T05:06:07+00:00";

const std::vector<std::string> kCacheKeys = {"ebay_campaigns_cache_sandbox", "ebay_campaigns_cache_sandbox_checked_at",
                                             "ebay_campaigns_cache_production",
                                             "ebay_campaigns_cache_production_checked_at"};
const std::vector<std::string> kTokenKeys = {"ebay_access_token", "ebay_access_token_expires_at",
                                             "ebay_refresh_token", "ebay_refresh_token_expires_at"};

std::size_t count_settings_events(const kerbonix::testing::RecordingAppHandle& app) {
  return app.events_named("settings:changed").size();
}

}  // namespace sign_in_test_detail

namespace {

using namespace sign_in_test_detail;

class EbaySignIn : public kerbonix::testing::EbayProxyFixture {
 protected:
  kerbonix::testing::RecordingAppHandle app;

  void SetUp() override {
    EbayProxyFixture::SetUp();
    // The account's marketplace is found at once, so GetUser is asked only
    // to identify the account.
    ebay.script_identity(FakeResponse{200, R"({"registrationMarketplaceId":"EBAY_DE"})"});
  }

  void seed_previous_state() {
    db.put_row("ebay_marketing_scope_granted", "false");
    for (const auto& key : kCacheKeys) db.put_row(key, "cached");
    for (const auto& key : kTokenKeys) db.put_row(key, "old token");
    db.put_row("ebay_username", "previous");
    db.put_row("ebay_user_id", "previous");
  }

  Result<std::string> start(const EbaySignInFlow& flow) {
    return request_ebay_authorize_url(db.pool(), flow.path_word, flow.label);
  }
};

TEST_F(EbaySignIn, TheStartAsksTheFlowsRouteForTheEnvironmentWithTheCloudTokenOnly) {
  struct Case {
    EbaySignInFlow flow;
    std::optional<std::string> sandbox_setting;
    std::string query;
  };
  const std::vector<Case> cases = {{kEbayOauthFlow, std::nullopt, "sandbox=true"},
                                   {kEbayAuthnauthFlow, std::nullopt, "sandbox=true"},
                                   {kEbayOauthFlow, "false", "sandbox=false"},
                                   {kEbayAuthnauthFlow, "true", "sandbox=true"}};
  // Trailing slashes on the stored base must not double the one before "ebay".
  db.put_row("cloud_integrations_base_url", ebay.integrations_base_url() + "///");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flow.path_word) + " " + c.query);
    cloud.clear_requests();
    if (c.sandbox_setting) db.put_row("ebay_sandbox", *c.sandbox_setting);
    ebay.script_sign_in_start(c.flow.path_word, FakeEbay::authorize_answer(" https://auth.ebay.test/x?y=1\n"));
    auto url = start(c.flow);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, " https://auth.ebay.test/x?y=1\n");  // exactly as the cloud sent it
    const auto requests = ebay.sign_in_start_requests(c.flow.path_word);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(cloud.request_count(), 1u);
    EXPECT_EQ(requests[0].query, c.query);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(requests[0].header("X-Kerbonix-Client"), "desktop");
    EXPECT_TRUE(requests[0].header("X-Kerbonix-Version"));
    EXPECT_FALSE(requests[0].header("X-Usage-Action"));
    EXPECT_FALSE(requests[0].header("X-Usage-Action-Detail"));
    EXPECT_FALSE(requests[0].header("X-EBAY-Sandbox"));
  }
}

TEST_F(EbaySignIn, AStartReplyWithoutAUsableAddressFailsInTheFlowsWords) {
  struct Case {
    EbaySignInFlow flow;
    FakeResponse reply;
    std::string message;
  };
  const std::string long_body(2500, 'x');
  const std::vector<Case> cases = {
      {kEbayOauthFlow, FakeResponse{500, ""}, "eBay connection start failed (500 Internal Server Error): "},
      {kEbayAuthnauthFlow, FakeResponse{401, "no token"}, "eBay status updates start failed (401 Unauthorized): no token"},
      {kEbayOauthFlow, FakeResponse{599, "odd"}, "eBay connection start failed (599 <unknown status code>): odd"},
      {kEbayOauthFlow, FakeResponse{502, long_body},
       "eBay connection start failed (502 Bad Gateway): " + std::string(2000, 'x') + "\u2026"},
      {kEbayOauthFlow, FakeResponse{200, "{}"}, "eBay connection authorize URL missing."},
      {kEbayOauthFlow, FakeResponse{200, R"({"authorize_url":null})"}, "eBay connection authorize URL missing."},
      {kEbayOauthFlow, FakeResponse{200, R"({"authorize_url":42})"}, "eBay connection authorize URL missing."},
      {kEbayAuthnauthFlow, FakeResponse{200, R"({"authorize_url":" \t\u3000"})"},
       "eBay status updates authorize URL missing."},
      {kEbayOauthFlow, FakeResponse{200, R"(["https://auth.ebay.test/"])"}, "eBay connection authorize URL missing."},
      {kEbayOauthFlow, FakeResponse{200, R"("https://auth.ebay.test/")"}, "eBay connection authorize URL missing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 80));
    ebay.script_sign_in_start(c.flow.path_word, c.reply);
    auto url = start(c.flow);
    ASSERT_FALSE(url) << *url;
    EXPECT_EQ(url.error(), c.message);
  }
}

TEST_F(EbaySignIn, AStartReplyThatIsNotJsonFailsWithTheReadersText) {
  ebay.script_sign_in_start("oauth", FakeResponse{200, "<html>"});
  auto url = start(kEbayOauthFlow);
  ASSERT_FALSE(url);
  EXPECT_NE(url.error().message.find("line 1 column"), std::string::npos) << url.error();
}

TEST_F(EbaySignIn, OnlyAnAddressTheProgramWouldTrustIsHandedToTheFrontEnd) {
  struct Case {
    std::string url;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"https://auth.ebay.test/oauth2/authorize?client_id=a&state=b", true},
      {"  http://127.0.0.1:8080/authorize  ", true},
      {"http://localhost/authorize", true},
      {"http://auth.ebay.test/authorize", false},
      {"https://user@auth.ebay.test/authorize", false},
      {"https://user:secret@auth.ebay.test/authorize", false},
      {"https://:secret@auth.ebay.test/authorize", false},
      {"http://user@127.0.0.1/authorize", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"auth.ebay.test/authorize", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ebay.script_sign_in_start("authnauth", FakeEbay::authorize_answer(c.url));
    auto url = start(kEbayAuthnauthFlow);
    if (c.safe) {
      ASSERT_TRUE(url) << url.error();
      EXPECT_EQ(*url, c.url);
    } else {
      ASSERT_FALSE(url) << *url;
      EXPECT_EQ(url.error(), kUnsafeAuthorizeUrlMessage);
    }
  }
}

TEST_F(EbaySignIn, WithoutACloudTokenNothingIsAskedAndTheUserIsToldToConnectKerbonix) {
  ASSERT_TRUE(store->remove(KERBONIX_APP_IDENTIFIER, "cloud_app_token"));
  seed_previous_state();
  auto url = start(kEbayOauthFlow);
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), kConnectKerbonixUsageMessage);
  for (auto finish : {+[](db::Pool& p, platform::AppHandle& a) { return exchange_ebay_code(p, a, "code"); },
                      +[](db::Pool& p, platform::AppHandle& a) { return finish_ebay_authnauth(p, a); }}) {
    auto done = finish(db.pool(), app);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), kConnectKerbonixUsageMessage);
  }
  EXPECT_EQ(cloud.request_count(), 0u);
  EXPECT_EQ(db.row("ebay_marketing_scope_granted"), "false");
  EXPECT_TRUE(app.events().empty());
}

TEST_F(EbaySignIn, TheOauthFinishSendsTheTrimmedCodeGrantsTheScopeAndIdentifiesTheAccount) {
  seed_previous_state();
  db.put_row("ebay_sandbox", "false");
  db.put_row("ebay_marketplace_sync_error", "old failure");
  ebay.script_sign_in_finish("oauth", FakeResponse{200, "not read"});
  ebay.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Success</Ack><User><UserID>seller_1</UserID></User>"));

  auto done = exchange_ebay_code(db.pool(), app, " \u00a0code/with+chars\n");
  ASSERT_TRUE(done) << done.error();

  const auto finishes = ebay.sign_in_finish_requests("oauth");
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].body, R"({"code":"code/with+chars","sandbox":false})");
  EXPECT_EQ(finishes[0].header("Content-Type"), "application/json");
  EXPECT_EQ(finishes[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(finishes[0].header("X-Kerbonix-Client"), "desktop");
  EXPECT_FALSE(finishes[0].header("X-Usage-Action"));
  EXPECT_FALSE(finishes[0].header("X-EBAY-Sandbox"));
  ASSERT_EQ(ebay.trading_requests("GetUser").size(), 1u);
  EXPECT_EQ(ebay.trading_requests("GetUser")[0].header("X-EBAY-Sandbox"), "false");

  EXPECT_EQ(db.row("ebay_marketing_scope_granted"), "true");
  for (const auto& key : kCacheKeys) EXPECT_EQ(db.row(key), std::nullopt) << key;
  for (const auto& key : kTokenKeys) EXPECT_EQ(db.row(key), std::nullopt) << key;
  EXPECT_EQ(db.row("ebay_connected"), "true");
  EXPECT_EQ(db.row("ebay_username"), "seller_1");
  EXPECT_EQ(db.row("ebay_user_id"), "seller_1");
  EXPECT_EQ(db.row("ebay_identity_verification_state"), "verified");
  EXPECT_EQ(db.row("ebay_identity_verification_source"), "trading_api");
  EXPECT_EQ(db.row("ebay_identity_last_checked_at"), kNow);
  EXPECT_EQ(db.row("ebay_identity_error"), std::nullopt);
  EXPECT_EQ(db.row("ebay_default_marketplace_id"), "EBAY_DE");
  EXPECT_EQ(db.row("ebay_default_site_id"), "77");
  EXPECT_EQ(db.row("ebay_marketplace_sync_error"), std::nullopt);
  EXPECT_EQ(count_settings_events(app), 1u);
}

TEST_F(EbaySignIn, AStoredMarketplaceIsKeptAndNotAskedFor) {
  db.put_row("ebay_default_marketplace_id", "EBAY_GB");
  ebay.script_sign_in_finish("authnauth", FakeResponse{204, ""});
  ebay.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Success</Ack><User><UserID>u</UserID></User>"));
  ASSERT_TRUE(finish_ebay_authnauth(db.pool(), app));
  EXPECT_TRUE(ebay.identity_requests().empty());
  EXPECT_EQ(db.row("ebay_default_marketplace_id"), "EBAY_GB");
}

TEST_F(EbaySignIn, ABlankCodeIsRefusedBeforeAnythingIsSent) {
  for (const char* code : {"", "   ", "\t\n\u2003"}) {
    auto done = exchange_ebay_code(db.pool(), app, code);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Missing eBay authorization code.");
  }
  EXPECT_EQ(cloud.request_count(), 0u);
}

TEST_F(EbaySignIn, TheAuthnauthFinishLeavesTheScopeAndCachesAlone) {
  seed_previous_state();
  ebay.script_sign_in_finish("authnauth", FakeResponse{200, "{}"});
  ebay.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Warning</Ack><User><UserID>seller_2</UserID></User>"));
  auto done = finish_ebay_authnauth(db.pool(), app);
  ASSERT_TRUE(done) << done.error();

  const auto finishes = ebay.sign_in_finish_requests("authnauth");
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].body, R"({"sandbox":true})");
  EXPECT_EQ(finishes[0].header("Content-Type"), "application/json");
  EXPECT_TRUE(ebay.sign_in_finish_requests("oauth").empty());
  EXPECT_EQ(db.row("ebay_marketing_scope_granted"), "false");
  for (const auto& key : kCacheKeys) EXPECT_EQ(db.row(key), "cached") << key;
  for (const auto& key : kTokenKeys) EXPECT_EQ(db.row(key), std::nullopt) << key;
  EXPECT_EQ(db.row("ebay_identity_verification_state"), "verified");
  EXPECT_EQ(db.row("ebay_username"), "seller_2");
  EXPECT_EQ(count_settings_events(app), 1u);
}

TEST_F(EbaySignIn, ARefusedFinishChangesNothing) {
  struct Case {
    bool oauth;
    FakeResponse reply;
    std::string message;
  };
  const std::vector<Case> cases = {
      {true, FakeResponse{400, "code expired"}, "eBay connection finish failed (400 Bad Request): code expired"},
      {false, FakeResponse{502, ""}, "eBay status updates finish failed (502 Bad Gateway): "},
      {true, FakeResponse{302, ""}, "eBay connection finish failed (302 Found): "},
  };
  seed_previous_state();
  ebay.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Success</Ack><User><UserID>x</UserID></User>"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ebay.script_sign_in_finish(c.oauth ? "oauth" : "authnauth", c.reply);
    auto done = c.oauth ? exchange_ebay_code(db.pool(), app, "code") : finish_ebay_authnauth(db.pool(), app);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.message);
  }
  EXPECT_TRUE(ebay.trading_requests().empty());
  EXPECT_EQ(db.row("ebay_marketing_scope_granted"), "false");
  for (const auto& key : kCacheKeys) EXPECT_EQ(db.row(key), "cached") << key;
  for (const auto& key : kTokenKeys) EXPECT_EQ(db.row(key), "old token") << key;
  EXPECT_EQ(db.row("ebay_connected"), std::nullopt);
  EXPECT_EQ(db.row("ebay_username"), "previous");
  EXPECT_TRUE(app.events().empty());
}

TEST_F(EbaySignIn, AnUnreachableCloudFailsTheFinishWithTheTransportsText) {
  db.put_row("cloud_integrations_base_url", "http://127.0.0.1:1/integrations");
  seed_previous_state();
  auto done = exchange_ebay_code(db.pool(), app, "code");
  ASSERT_FALSE(done);
  EXPECT_FALSE(done.error().message.empty());
  EXPECT_EQ(done.error().message.find("finish failed"), std::string::npos) << done.error();
  EXPECT_EQ(db.row("ebay_marketing_scope_granted"), "false");
  EXPECT_TRUE(app.events().empty());
}

TEST_F(EbaySignIn, AnAccountGetUserDoesNotNameIsConnectedButUnknownAndTheFinishStillSucceeds) {
  struct Case {
    std::string name;
    std::vector<kerbonix::testing::ScriptedAnswer> get_user;
  };
  auto once = [](FakeResponse r) { return std::vector<kerbonix::testing::ScriptedAnswer>{{std::move(r), {}}}; };
  const std::vector<Case> cases = {
      {"Ack Failure", once(FakeEbay::get_user_reply(
                          "<Ack>Failure</Ack><User><UserID>x</UserID></User><Errors><LongMessage>no</LongMessage></Errors>"))},
      {"no Ack", once(FakeEbay::get_user_reply("<User><UserID>x</UserID></User>"))},
      {"Ack in other case", once(FakeEbay::get_user_reply("<Ack>success</Ack><User><UserID>x</UserID></User>"))},
      {"no User", once(FakeEbay::get_user_reply("<Ack>Success</Ack>"))},
      {"User without UserID", once(FakeEbay::get_user_reply("<Ack>Success</Ack><User><Site>US</Site></User>"))},
      {"not XML", once(FakeResponse{200, "<<<", "text/xml", {}})},
      {"refused", once(FakeResponse{400, "bad"})},
      {"unscripted", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed_previous_state();
    db.put_row("ebay_identity_error", "old");
    ASSERT_TRUE(services::delete_setting_value(db.pool(), "ebay_default_marketplace_id"));
    cloud.clear_requests();
    if (c.get_user.empty()) {
      ebay.script_trading("GetUser", std::vector<kerbonix::testing::ScriptedAnswer>{});
    } else {
      ebay.script_trading("GetUser", c.get_user);
    }
    ebay.script_sign_in_finish("authnauth", FakeResponse{200, ""});
    const std::size_t events_before = count_settings_events(app);
    auto done = finish_ebay_authnauth(db.pool(), app);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(db.row("ebay_connected"), "true");
    EXPECT_EQ(db.row("ebay_username"), std::nullopt);
    EXPECT_EQ(db.row("ebay_user_id"), std::nullopt);
    EXPECT_EQ(db.row("ebay_identity_verification_state"), "unknown");
    EXPECT_EQ(db.row("ebay_identity_verification_source"), "trading_api");
    EXPECT_EQ(db.row("ebay_identity_error"), "Connected account could not be resolved.");
    EXPECT_TRUE(db.row("ebay_identity_last_checked_at"));
    for (const auto& key : kTokenKeys) EXPECT_EQ(db.row(key), std::nullopt) << key;
    EXPECT_FALSE(ebay.identity_requests().empty());  // the marketplace sync still ran
    EXPECT_EQ(count_settings_events(app), events_before + 1);
  }
}

TEST_F(EbaySignIn, GetUserIsAskedOnTheStoredSiteOrSiteZero) {
  struct Case {
    std::optional<std::string> stored;
    std::string header;
  };
  const std::vector<Case> cases = {{std::nullopt, "0"}, {"77", "77"},  {"+3", "3"},     {"-5", "-5"},
                                   {" 77", "0"},        {"77a", "0"}, {"", "0"},       {"+-3", "0"},
                                   {"99999999999999999999", "0"}};
  ebay.script_sign_in_finish("authnauth", FakeResponse{200, ""});
  ebay.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Success</Ack><User><UserID>u</UserID></User>"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    // A stored marketplace keeps the sync from rewriting the site.
    db.put_row("ebay_default_marketplace_id", "EBAY_US");
    if (c.stored) {
      db.put_row("ebay_default_site_id", *c.stored);
    } else {
      ASSERT_TRUE(services::delete_setting_value(db.pool(), "ebay_default_site_id"));
    }
    cloud.clear_requests();
    ASSERT_TRUE(finish_ebay_authnauth(db.pool(), app));
    const auto requests = ebay.trading_requests("GetUser");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("X-EBAY-API-SITEID"), c.header);
  }
}

}  // namespace
}  // namespace kerbonix::ebay::api
