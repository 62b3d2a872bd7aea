// The marketplace sync command as the front end calls it: it asks eBay even
// with a default stored, answers the stored id and tells the faces.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::api {
namespace {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

// Each test gets its own app and fake eBay, with a connected account scripted before the body
// runs.
class SyncMarketplaceCommand : public ::testing::Test {
 protected:
  // Must stay declared before ebay, whose initialiser calls app.cloud().
  kerbonix::testing::TempApp app;
  FakeEbay ebay{app.cloud()};

  void SetUp() override {
    ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
  }
  db::Pool& pool() { return *app.state().db; }
  std::optional<std::string> setting(std::string_view key) { return app.setting(key); }
  // Counts from the start of the app, so tests take the difference around the call.
  std::size_t settings_events() { return app.app().events_named("settings:changed").size(); }
};

TEST_F(SyncMarketplaceCommand, AsksEbayAgainAnswersTheStoredIdAndEmitsOnce) {
  // A default that differs from eBay's answer: a command that trusted the stored value would
  // answer EBAY_US here.
  ASSERT_TRUE(services::write_setting_value(pool(), "ebay_default_marketplace_id", "EBAY_US"));
  ASSERT_TRUE(services::write_setting_value(pool(), "ebay_marketplace_sync_error", "old failure"));
  // Lower case on purpose: the id is answered and stored as EBAY_FR, and the site id 71 is stored
  // with it.
  ebay.script_identity(FakeResponse{200, R"({"registrationMarketplaceId":"ebay_fr"})"});
  const std::size_t before = settings_events();

  auto answer = app.invoke("sync_ebay_marketplace", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json("EBAY_FR"));
  EXPECT_EQ(setting("ebay_default_marketplace_id"), "EBAY_FR");
  EXPECT_EQ(setting("ebay_default_site_id"), "71");
  EXPECT_EQ(setting("ebay_marketplace_sync_error"), std::nullopt);
  // The run changes several settings but tells the faces once.
  EXPECT_EQ(settings_events(), before + 1);
}

TEST_F(SyncMarketplaceCommand, AFailureIsRecordedAndNothingIsEmitted) {
  // With the identity call answering 404 the command goes on to GetUser, so it is that second
  // failure which is reported and stored.
  ebay.script_identity(FakeResponse{404, "{}"});
  ebay.script_trading("GetUser", FakeEbay::trading_answer("GetUser", "Failure"));
  const std::size_t before = settings_events();
  auto answer = app.invoke("sync_ebay_marketplace", Json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "GetUser failed (Ack=Failure).");
  EXPECT_EQ(setting("ebay_marketplace_sync_error"), "GetUser failed (Ack=Failure).");
  EXPECT_EQ(setting("ebay_default_marketplace_id"), std::nullopt);
  EXPECT_EQ(settings_events(), before);
}

TEST_F(SyncMarketplaceCommand, WithoutAConnectedAccountNothingIsAskedOrWritten) {
  // Replaces the connected answer scripted in SetUp.
  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  auto answer = app.invoke("sync_ebay_marketplace", Json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "eBay is not connected. Connect eBay in Settings.");
  EXPECT_TRUE(ebay.identity_requests().empty());
  // A missing connection is answered to the caller but not stored as a sync failure.
  EXPECT_EQ(setting("ebay_marketplace_sync_error"), std::nullopt);
}

}  // namespace
}  // namespace kerbonix::ebay::api
