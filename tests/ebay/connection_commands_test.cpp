// The sign-in and connection commands as the front end calls them: what each
// answers, which of them tell the faces that the settings changed, and the
// account left behind by a whole sign-in.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::api {

namespace connection_commands_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

// Invokes the connection commands by name, as the front end does, with a scripted eBay cloud
// behind the app. Each test scripts the replies, invokes a command and then checks its answer or
// error text, and where it matters the settings rows left behind and the requests sent. Commands
// that change the account must also raise a settings event, while starting a sign-in or testing it
// must not.
class ConnectionCommands : public ::testing::Test {
 protected:
  kerbonix::testing::TempApp app;
  FakeEbay ebay{app.cloud()};

  db::Pool& pool() { return *app.state().db; }
  std::optional<std::string> setting(std::string_view key) { return app.setting(key); }
  // Counts since the app was created, so tests take the number after their own setup and compare
  // the difference.
  std::size_t settings_events() { return app.app().events_named("settings:changed").size(); }
};

}  // namespace connection_commands_test_detail

namespace {

using namespace connection_commands_test_detail;

TEST_F(ConnectionCommands, AWholeOauthSignInLeavesAVerifiedAccountWithItsMarketplace) {
  // Starting from "false" shows that the sign-in itself sets the flag to "true" later on.
  ASSERT_TRUE(services::write_setting_value(pool(), "ebay_marketing_scope_granted", "false"));
  ebay.script_sign_in_start("oauth", FakeEbay::authorize_answer("https://auth.ebay.test/authorize?state=s"));
  ebay.script_sign_in_finish("oauth", FakeResponse{200, "{}"});
  ebay.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Success</Ack><User><UserID>seller_1</UserID></User>"));
  // The lower-case id must end up as EBAY_GB, and the site 3 stored next to it is derived from
  // that marketplace.
  ebay.script_identity(FakeResponse{200, R"({"registrationMarketplaceId":"ebay_gb"})"});
  const std::size_t before = settings_events();

  auto url = app.invoke("start_ebay_oauth", Json::object());
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, Json("https://auth.ebay.test/authorize?state=s"));
  // Starting only hands out the address; nothing about the account has changed yet, so no event is
  // due.
  EXPECT_EQ(settings_events(), before);

  auto done = app.invoke("exchange_ebay_code", std::string_view(R"({"code":"  the-code  "})"));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, Json(nullptr));
  ASSERT_EQ(ebay.sign_in_finish_requests("oauth").size(), 1u);
  // The code is sent without the blanks around it.
  EXPECT_EQ(ebay.sign_in_finish_requests("oauth")[0].body, R"({"code":"the-code","sandbox":true})");
  EXPECT_EQ(ebay.sign_in_finish_requests("oauth")[0].header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(setting("ebay_connected"), "true");
  EXPECT_EQ(setting("ebay_username"), "seller_1");
  EXPECT_EQ(setting("ebay_identity_verification_state"), "verified");
  EXPECT_EQ(setting("ebay_marketing_scope_granted"), "true");
  EXPECT_EQ(setting("ebay_default_marketplace_id"), "EBAY_GB");
  EXPECT_EQ(setting("ebay_default_site_id"), "3");
  // The exchange writes several settings but raises one event for all of them.
  EXPECT_EQ(settings_events(), before + 1);
}

TEST_F(ConnectionCommands, TheAuthnauthCommandsStartAndFinishTheirOwnFlow) {
  ebay.script_sign_in_start("authnauth", FakeEbay::authorize_answer("https://signin.ebay.test/ws?SignIn"));
  ebay.script_sign_in_finish("authnauth", FakeResponse{200, ""});
  // A refused GetUser does not undo the sign-in: the command still succeeds and the account counts
  // as connected, with its identity left "unknown".
  ebay.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Failure</Ack>"));
  const std::size_t before = settings_events();

  auto url = app.invoke("start_ebay_authnauth", Json::object());
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, Json("https://signin.ebay.test/ws?SignIn"));
  auto done = app.invoke("finish_ebay_authnauth", Json::object());
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, Json(nullptr));
  // Together with the next check this shows that the two sign-in kinds do not share a route.
  EXPECT_TRUE(ebay.sign_in_start_requests("oauth").empty());
  EXPECT_EQ(ebay.sign_in_finish_requests("authnauth").size(), 1u);
  EXPECT_EQ(setting("ebay_identity_verification_state"), "unknown");
  EXPECT_EQ(setting("ebay_connected"), "true");
  EXPECT_EQ(settings_events(), before + 1);
}

TEST_F(ConnectionCommands, AStartFailureAndAnUnsafeAddressReachTheFrontEndAsMessages) {
  ebay.script_sign_in_start("oauth", FakeResponse{500, ""});
  auto refused = app.invoke("start_ebay_oauth", Json::object());
  ASSERT_FALSE(refused);
  // The text ends in a colon and a blank because the reply's body, which would follow, is empty.
  EXPECT_EQ(refused.error(), "eBay connection start failed (500 Internal Server Error): ");

  // The cloud reports success this time, so the refusal comes from the app's own check of the
  // address before the front end gets it.
  ebay.script_sign_in_start("oauth", FakeEbay::authorize_answer("http://phish.example/authorize"));
  auto unsafe = app.invoke("start_ebay_oauth", Json::object());
  ASSERT_FALSE(unsafe);
  EXPECT_NE(unsafe.error().message.find("unsafe eBay sign-in address"), std::string::npos) << unsafe.error();
}

TEST_F(ConnectionCommands, TheCodeIsARequiredTextArgument) {
  // A missing, a null and a numeric code all fail while the arguments are read, with a message
  // that names the argument. A blank text gets past that and is refused by the command itself.
  for (const char* args : {"{}", R"({"code":null})", R"({"code":5})"}) {
    SCOPED_TRACE(args);
    auto done = app.invoke("exchange_ebay_code", std::string_view(args));
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().message.find("code"), std::string::npos) << done.error();
  }
  auto blank = app.invoke("exchange_ebay_code", std::string_view(R"({"code":" "})"));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "Missing eBay authorization code.");
  // None of the four calls may reach the cloud.
  EXPECT_TRUE(ebay.sign_in_finish_requests("oauth").empty());
}

TEST_F(ConnectionCommands, RefreshAnswersFalseOnA401AndTellsTheFaces) {
  ASSERT_TRUE(services::write_setting_value(pool(), "ebay_connected", "true"));
  ASSERT_TRUE(services::write_setting_value(pool(), "ebay_username", "seller"));
  ebay.script_oauth_status(FakeResponse{401, "expired"});
  const std::size_t before = settings_events();
  auto connected = app.invoke("refresh_ebay_connection_status", Json::object());
  // A 401 is an answer, not a failure: the command succeeds with false, and the front end sees no
  // error.
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(*connected, Json(false));
  EXPECT_EQ(setting("ebay_connected"), "false");
  // The name is removed, not set to an empty text, so a reader finds no value at all.
  EXPECT_EQ(setting("ebay_username"), std::nullopt);
  EXPECT_EQ(setting("ebay_identity_verification_state"), "disconnected");
  EXPECT_EQ(settings_events(), before + 1);
}

TEST_F(ConnectionCommands, DisconnectAnswersNullOrSaysTheCloudStillHoldsTheAccount) {
  ASSERT_TRUE(services::write_setting_value(pool(), "ebay_connected", "true"));
  ebay.script_disconnect(FakeResponse{204, ""});
  const std::size_t before = settings_events();
  auto done = app.invoke("ebay_disconnect", Json::object());
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, Json(nullptr));
  EXPECT_EQ(setting("ebay_connected"), "false");
  EXPECT_EQ(settings_events(), before + 1);

  // This second call starts from settings that already say disconnected and still asks the cloud,
  // which is what makes trying again useful.
  ebay.script_disconnect(FakeResponse{500, "oops"});
  auto refused = app.invoke("ebay_disconnect", Json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "eBay could not be disconnected in the cloud service (500 Internal Server Error). The account was "
            "disconnected here; try disconnecting again.");
  // The event goes out even though the command fails, because the local side of the disconnect was
  // carried out.
  EXPECT_EQ(settings_events(), before + 2);
}

TEST_F(ConnectionCommands, TheAuthTestAnswersTheStatusRecordAndTellsNoOne) {
  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
  ebay.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Success</Ack><User><UserID>seller</UserID></User>"));
  const std::size_t before = settings_events();
  auto status = app.invoke("test_ebay_auth", Json::object());
  ASSERT_TRUE(status) << status.error();
  ASSERT_TRUE(status->is_object());
  std::vector<std::string> keys;
  for (const auto& [key, value] : status->items()) keys.push_back(key);
  // The expected order is not alphabetical, so the check holds only while Json keeps keys in the
  // order they were added.
  EXPECT_EQ(keys, (std::vector<std::string>{"connected", "username", "user_id", "identity_state", "identity_source",
                                            "identity_checked_at", "access_token_expires_at", "sandbox"}));
  EXPECT_EQ((*status)["username"], Json("seller"));
  EXPECT_EQ((*status)["identity_state"], Json("verified"));
  // The scripted status has no expiry; the key must still be present, with null as its value.
  EXPECT_TRUE((*status)["access_token_expires_at"].is_null());
  EXPECT_EQ((*status)["identity_checked_at"], Json(*setting("ebay_identity_last_checked_at")));
  // The time of the check is in the settings, yet a test of the sign-in raises no event.
  EXPECT_EQ(settings_events(), before);
}

}  // namespace
}  // namespace kerbonix::ebay::api
