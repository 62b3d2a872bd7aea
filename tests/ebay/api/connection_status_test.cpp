// The connection commands' engine: what a status answer, a disconnect and an
// auth test leave in the seven identity settings and around them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ebay/api/connection_status.hpp"
#include "ebay/api/ebay_proxy_fixture.hpp"
#include "records/encode.hpp"
#include "services/settings_access.hpp"
#include "support/recording_app_handle.hpp"

namespace kerbonix::ebay::api {

namespace connection_status_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

// Drives refresh_ebay_connection_status, ebay_disconnect and test_ebay_auth against a scripted
// cloud and checks the rows, requests and events they leave. The fixtures seed the settings, and
// six of the identity settings are read back as one IdentityRows value, so a case can state the
// whole outcome at once. The seventh, the check time, is compared separately with this constant,
// which must equal the time given by the fixture's clock. Refresh and disconnect report through
// settings:changed events on the recording app handle, which keeps its events for the whole test;
// the auth test takes no handle.
constexpr const char* kStatusNow = "2026-03-04T05:06:07+00:00";

// The identity settings as stored; absent is a missing row.
struct IdentityRows {
  std::optional<std::string> connected;
  std::optional<std::string> username;
  std::optional<std::string> user_id;
  std::optional<std::string> state;
  std::optional<std::string> source;
  std::optional<std::string> error;

  // Comparing all the members makes an unexpected change in a setting the case was not about fail
  // too.
  friend bool operator==(const IdentityRows&, const IdentityRows&) = default;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// IdentityRows. It lets a failed comparison show the settings by name, with a missing row printed
// as (none) and so distinct from an empty text.
void PrintTo(const IdentityRows& r, std::ostream* out) {
  auto show = [&](const char* name, const std::optional<std::string>& v) {
    *out << name << "=" << (v ? "\"" + *v + "\"" : "(none)") << " ";
  };
  show("connected", r.connected);
  show("username", r.username);
  show("user_id", r.user_id);
  show("state", r.state);
  show("source", r.source);
  show("error", r.error);
}

// Counts from the start of the test, so a loop has to compare with a count taken before the call.
std::size_t count_status_events(const kerbonix::testing::RecordingAppHandle& app) {
  return app.events_named("settings:changed").size();
}

}  // namespace connection_status_test_detail

namespace {

using namespace connection_status_test_detail;

// Adds to the proxy setup an event recorder and helpers that write and read the identity settings
// as a group.
class EbayConnectionStatus : public kerbonix::testing::EbayProxyFixture {
 protected:
  kerbonix::testing::RecordingAppHandle app;

  // An empty optional deletes the row, so a case starts from exactly the rows it names. A failed
  // ASSERT leaves only this helper; the calling test carries on.
  void put_or_delete(const std::string& key, const std::optional<std::string>& value) {
    if (value) {
      db.put_row(key, *value);
    } else {
      ASSERT_TRUE(services::delete_setting_value(db.pool(), key));
    }
  }
  // The values are matched to the members by position and share one type, so a swapped pair would
  // still compile and compare the wrong settings. Keep this order in step with IdentityRows.
  IdentityRows identity() {
    return {db.row("ebay_connected"),
            db.row("ebay_username"),
            db.row("ebay_user_id"),
            db.row("ebay_identity_verification_state"),
            db.row("ebay_identity_verification_source"),
            db.row("ebay_identity_error")};
  }
  // The check time is not part of the group. A test that depends on how old the record is has to
  // store it separately.
  void store_identity(const IdentityRows& rows) {
    put_or_delete("ebay_connected", rows.connected);
    put_or_delete("ebay_username", rows.username);
    put_or_delete("ebay_user_id", rows.user_id);
    put_or_delete("ebay_identity_verification_state", rows.state);
    put_or_delete("ebay_identity_verification_source", rows.source);
    put_or_delete("ebay_identity_error", rows.error);
  }
  // A trusted "verified" record, so the connection check asks nothing.
  void store_trusted_identity() {
    store_identity({"true", "old_name", "old_name", "verified", "oauth_status", std::nullopt});
    // Checked at the clock's present time, the record has age zero and lies within the window in
    // which a settled state is trusted.
    db.put_row("ebay_identity_last_checked_at", kStatusNow);
  }
};

TEST_F(EbayConnectionStatus, RefreshRecordsWhatTheCloudAnswered) {
  struct Case {
    std::string name;
    FakeResponse reply;
    std::optional<std::string> connected_before;
    // This is the value refresh returns. When the cloud fails with something other than 401 or
    // 403, it comes from the stored ebay_connected row.
    bool answer;
    IdentityRows after;
  };
  const std::string unresolved = "Connected account could not be resolved.";
  // A readable 200 decides the state by itself. A 401 or 403 counts as disconnected whatever the
  // body holds. Other failing statuses keep the names, mark the state stale and record the status,
  // followed by the body if there is one. They keep the connection only when the stored value is
  // exactly "true": with "True" stored, a 503 returns false and rewrites the row as "false".
  const std::vector<Case> cases = {
      {"connected with a name", FakeResponse{200, R"({"connected":true,"username":"  seller \n","ebay_user_id":"id9"})"},
       "false", true, {"true", "seller", "seller", "verified", "oauth_status", std::nullopt}},
      {"a blank name wins over the id", FakeResponse{200, R"({"connected":true,"username":"  ","ebay_user_id":"id9"})"},
       "true", true, {"true", "old", "old", "unknown", "oauth_status", unresolved}},
      {"a null name gives way to the id", FakeResponse{200, R"({"connected":true,"username":null,"ebay_user_id":" id9"})"},
       "true", true, {"true", "id9", "id9", "verified", "oauth_status", std::nullopt}},
      {"no name at all", FakeResponse{200, R"({"connected":true})"}, "true", true,
       {"true", "old", "old", "unknown", "oauth_status", unresolved}},
      {"not connected", FakeResponse{200, R"({"connected":false,"username":"seller"})"}, "true", false,
       {"false", std::nullopt, std::nullopt, "disconnected", "oauth_status", std::nullopt}},
      {"connected missing", FakeResponse{200, R"({"extra":1})"}, "true", false,
       {"false", std::nullopt, std::nullopt, "disconnected", "oauth_status", std::nullopt}},
      {"connected null", FakeResponse{200, R"({"connected":null})"}, "true", false,
       {"false", std::nullopt, std::nullopt, "disconnected", "oauth_status", std::nullopt}},
      {"401", FakeResponse{401, "not JSON at all"}, "true", false,
       {"false", std::nullopt, std::nullopt, "disconnected", "oauth_status", std::nullopt}},
      {"403", FakeResponse{403, ""}, "true", false,
       {"false", std::nullopt, std::nullopt, "disconnected", "oauth_status", std::nullopt}},
      {"503 with a body", FakeResponse{503, "down for a bit"}, "true", true,
       {"true", "old", "old", "stale", "oauth_status", "eBay status refresh failed (503 Service Unavailable): down for a bit"}},
      {"503 without a body", FakeResponse{503, ""}, "true", true,
       {"true", "old", "old", "stale", "oauth_status", "eBay status refresh failed (503 Service Unavailable)"}},
      {"503 with no stored connection", FakeResponse{503, ""}, std::nullopt, false,
       {"false", "old", "old", "stale", "oauth_status", "eBay status refresh failed (503 Service Unavailable)"}},
      {"503 with a stored True", FakeResponse{503, ""}, "True", false,
       {"false", "old", "old", "stale", "oauth_status", "eBay status refresh failed (503 Service Unavailable)"}},
      {"404", FakeResponse{404, "{}"}, "true", true,
       {"true", "old", "old", "stale", "oauth_status", "eBay status refresh failed (404 Not Found): {}"}},
      {"an unknown status", FakeResponse{599, "x"}, "true", true,
       {"true", "old", "old", "stale", "oauth_status", "eBay status refresh failed (599 <unknown status code>): x"}},
  };
  // A stored marketplace keeps the sync quiet here; it has a test of its own.
  db.put_row("ebay_default_marketplace_id", "EBAY_US");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source and the error start with values that no case expects, so a match afterwards must
    // come from this refresh.
    store_identity({c.connected_before, "old", "old", "verified", "trading_api", "old error"});
    db.put_row("ebay_identity_last_checked_at", "2020-01-01T00:00:00+00:00");
    ebay.script_oauth_status(c.reply);
    const std::size_t events_before = count_status_events(app);
    auto connected = refresh_ebay_connection_status(db.pool(), app);
    // Even a 503 is a successful refresh for the caller; the trouble is reported in the error
    // setting instead of the Result.
    ASSERT_TRUE(connected) << connected.error();
    EXPECT_EQ(*connected, c.answer);
    EXPECT_EQ(identity(), c.after);
    // The check time moves from 2020 to now in the failing cases too, so it records the last
    // attempt rather than the last good answer.
    EXPECT_EQ(db.row("ebay_identity_last_checked_at"), kStatusNow);
    // One event per refresh, also when the cloud failed.
    EXPECT_EQ(count_status_events(app), events_before + 1);
  }
}

TEST_F(EbayConnectionStatus, RefreshAsksForTheEnvironmentWithTheCloudTokenOnly) {
  db.put_row("ebay_sandbox", "false");
  db.put_row("ebay_default_marketplace_id", "EBAY_US");
  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"s"})"));
  ASSERT_TRUE(refresh_ebay_connection_status(db.pool(), app));
  const auto requests = ebay.oauth_status_requests();
  ASSERT_EQ(requests.size(), 1u);
  // The stored "false" has to reach the cloud as the query, because no sandbox header is sent with
  // it.
  EXPECT_EQ(requests[0].query, "sandbox=false");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(requests[0].header("X-Kerbonix-Client"), "desktop");
  EXPECT_FALSE(requests[0].header("X-Usage-Action"));
  EXPECT_FALSE(requests[0].header("X-EBAY-Sandbox"));
}

TEST_F(EbayConnectionStatus, AConnectedRefreshFillsAMissingMarketplaceAndADisconnectedOneDoesNot) {
  // Scripted ahead of both halves, so the missing identity request in the first half is due to the
  // disconnected answer and not to a missing script.
  ebay.script_identity(FakeResponse{200, R"({"registrationMarketplaceId":"EBAY_FR"})"});
  ebay.script_oauth_status(FakeResponse{200, R"({"connected":false})"});
  ASSERT_TRUE(refresh_ebay_connection_status(db.pool(), app));
  EXPECT_TRUE(ebay.identity_requests().empty());
  EXPECT_EQ(db.row("ebay_default_marketplace_id"), std::nullopt);

  ebay.script_oauth_status(FakeResponse{200, R"({"connected":true,"username":"s"})"});
  ASSERT_TRUE(refresh_ebay_connection_status(db.pool(), app));
  EXPECT_EQ(ebay.identity_requests().size(), 1u);
  EXPECT_EQ(db.row("ebay_default_marketplace_id"), "EBAY_FR");
  // The site id is stored along with the marketplace it belongs to: EBAY_FR gives 71.
  EXPECT_EQ(db.row("ebay_default_site_id"), "71");
}

TEST_F(EbayConnectionStatus, AFailedMarketplaceLookupDoesNotFailTheRefresh) {
  ebay.script_oauth_status(FakeResponse{200, R"({"connected":true,"username":"s"})"});
  // No marketplace is stored, so the connected refresh looks for one and ends in this failing
  // GetUser call.
  ebay.script_trading("GetUser", FakeEbay::trading_answer("GetUser", "Failure"));
  auto connected = refresh_ebay_connection_status(db.pool(), app);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_TRUE(*connected);
  // The lookup has an error setting of its own, so its failure leaves the connection's answer
  // untouched.
  EXPECT_EQ(db.row("ebay_marketplace_sync_error"), "GetUser failed (Ack=Failure).");
}

TEST_F(EbayConnectionStatus, AnUnreadableStatusAnswerChangesNothing) {
  for (const char* body : {"not json", R"({"connected":"yes"})", "[]"}) {
    SCOPED_TRACE(body);
    // The record is fresh and settled, yet refresh asks the cloud anyway, unlike the connection
    // check, and so meets the unreadable answer.
    store_trusted_identity();
    ebay.script_oauth_status(FakeResponse{200, body});
    auto connected = refresh_ebay_connection_status(db.pool(), app);
    ASSERT_FALSE(connected);
    EXPECT_FALSE(connected.error().message.empty());
    EXPECT_EQ(identity(), (IdentityRows{"true", "old_name", "old_name", "verified", "oauth_status", std::nullopt}));
  }
  // Checked once after the loop: no failed refresh may have announced a change.
  EXPECT_TRUE(app.events().empty());
}

TEST_F(EbayConnectionStatus, RefreshWithoutACloudTokenAsksNothing) {
  ASSERT_TRUE(store->remove(KERBONIX_APP_IDENTIFIER, "cloud_app_token"));
  auto connected = refresh_ebay_connection_status(db.pool(), app);
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error(), kConnectKerbonixUsageMessage);
  // The token is needed before anything is sent, so its absence ends the refresh without a request
  // or an event.
  EXPECT_EQ(cloud.request_count(), 0u);
  EXPECT_TRUE(app.events().empty());
}

// Seeds a connected account together with the settings around it and checks what a disconnect
// leaves of them.
class EbayDisconnect : public EbayConnectionStatus {
 protected:
  // These rows must be deleted whichever environment is active, which is why the campaign caches
  // of both are listed. ebay_marketing_scope_granted is left out because a disconnect sets it to
  // "false" instead of removing it.
  const std::vector<std::string> cleared_keys = {
      "ebay_campaigns_cache_sandbox", "ebay_campaigns_cache_sandbox_checked_at", "ebay_campaigns_cache_production",
      "ebay_campaigns_cache_production_checked_at", "ebay_access_token", "ebay_access_token_expires_at",
      "ebay_refresh_token", "ebay_refresh_token_expires_at", "ebay_marketplace_sync_error"};

  void seed_connection() {
    store_trusted_identity();
    // Must come after store_trusted_identity, which deletes this row. The same goes for any
    // identity setting a test wants to differ from the trusted record.
    db.put_row("ebay_identity_error", "old error");
    db.put_row("ebay_marketing_scope_granted", "true");
    // Each key gets a value first, so that a missing row afterwards proves a deletion.
    for (const auto& key : cleared_keys) db.put_row(key, "kept");
  }
  // Expects exactly one event in the whole test, so it fits only a test that disconnects once. The
  // test that loops over refusals compares counts instead.
  void expect_cleared() {
    EXPECT_EQ(identity(), (IdentityRows{"false", std::nullopt, std::nullopt, "disconnected", "disconnect", std::nullopt}));
    EXPECT_EQ(db.row("ebay_identity_last_checked_at"), kStatusNow);
    EXPECT_EQ(db.row("ebay_marketing_scope_granted"), "false");
    for (const auto& key : cleared_keys) EXPECT_EQ(db.row(key), std::nullopt) << key;
    EXPECT_EQ(count_status_events(app), 1u);
  }
};

TEST_F(EbayDisconnect, TheCloudIsAskedToDropTheConnectionAndTheLocalRecordIsCleared) {
  seed_connection();
  db.put_row("ebay_sandbox", "false");
  ebay.script_disconnect(FakeResponse{200, "{}"});
  auto done = ebay_disconnect(db.pool(), app);
  ASSERT_TRUE(done) << done.error();
  const auto requests = ebay.disconnect_requests();
  ASSERT_EQ(requests.size(), 1u);
  // The environment goes in the JSON body here, not in the query as it does for a status request.
  EXPECT_EQ(requests[0].body, R"({"sandbox":false})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(requests[0].header("X-Kerbonix-Client"), "desktop");
  EXPECT_FALSE(requests[0].header("X-Usage-Action"));
  EXPECT_FALSE(requests[0].header("X-EBAY-Sandbox"));
  expect_cleared();
}

TEST_F(EbayDisconnect, WithoutACloudTokenNothingIsSentAndTheLocalRecordIsCleared) {
  ASSERT_TRUE(store->remove(KERBONIX_APP_IDENTIFIER, "cloud_app_token"));
  seed_connection();
  auto done = ebay_disconnect(db.pool(), app);
  // A missing token is no error for a disconnect, although it is one for a refresh: the local
  // record can be cleared without the cloud.
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(cloud.request_count(), 0u);
  expect_cleared();
}

TEST_F(EbayDisconnect, ACloudThatRefusesIsReportedAfterTheLocalRecordIsCleared) {
  struct Case {
    std::optional<FakeResponse> reply;  // none: left unscripted
    std::string status_text;
  };
  // A 401 is reported as a failure here, whereas a refresh reads it as a disconnected account.
  const std::vector<Case> cases = {{FakeResponse{500, "boom"}, "500 Internal Server Error"},
                                   {std::nullopt, "404 Not Found"},
                                   {FakeResponse{401, ""}, "401 Unauthorized"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_text);
    // Each case has its own cloud, so the unscripted one cannot meet an answer left by the case
    // before. The base URL setting must then point to the new server.
    kerbonix::testing::FakeCloud own_cloud;
    kerbonix::testing::FakeEbay own_ebay{own_cloud};
    db.put_row("cloud_integrations_base_url", own_ebay.integrations_base_url());
    if (c.reply) own_ebay.script_disconnect(*c.reply);
    // The case before has cleared these rows, so they are stored again to make each clearing
    // visible.
    seed_connection();
    const std::size_t events_before = count_status_events(app);
    auto done = ebay_disconnect(db.pool(), app);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "eBay could not be disconnected in the cloud service (" + c.status_text +
                                "). The account was disconnected here; try disconnecting again.");
    // A refusal is not retried; the message leaves trying again to the user.
    EXPECT_EQ(own_ebay.disconnect_requests().size(), 1u);
    EXPECT_EQ(identity(), (IdentityRows{"false", std::nullopt, std::nullopt, "disconnected", "disconnect", std::nullopt}));
    EXPECT_EQ(db.row("ebay_marketing_scope_granted"), "false");
    EXPECT_EQ(count_status_events(app), events_before + 1);
  }
}

TEST_F(EbayDisconnect, AnUnreachableCloudIsReportedAfterTheLocalRecordIsCleared) {
  // Nothing is expected to listen on this local port, so the request fails without any HTTP
  // status.
  db.put_row("cloud_integrations_base_url", "http://127.0.0.1:1/integrations");
  seed_connection();
  auto done = ebay_disconnect(db.pool(), app);
  ASSERT_FALSE(done);
  const std::string& message = done.error().message;
  // The text in the brackets describes the network failure and may differ between systems, so only
  // the fixed start and end are compared.
  EXPECT_TRUE(message.starts_with("eBay could not be disconnected in the cloud service (")) << message;
  EXPECT_TRUE(message.ends_with("). The account was disconnected here; try disconnecting again.")) << message;
  expect_cleared();
}

// Sends GetUser through the auth test and compares the reported status as well as the stored
// record.
class EbayAuthTest : public EbayConnectionStatus {
 protected:
  // Encoding the status lets one string comparison cover the members, their order and the written
  // nulls. An error is passed on unchanged.
  Result<std::string> run() {
    auto status = test_ebay_auth(db.pool());
    if (!status) return fail(status.error());
    return records::encode_text(*status);
  }
};

TEST_F(EbayAuthTest, AUserIdIsRecordedAsTheVerifiedAccount) {
  // With a trusted record the connection check needs no status answer, so none is scripted.
  store_trusted_identity();
  db.put_row("ebay_default_site_id", "3");
  ebay.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Success</Ack><User><UserID>seller_9</UserID></User>"));
  auto status = run();
  ASSERT_TRUE(status) << status.error();
  // The single UserID fills both username and user_id, in the reported status and in the stored
  // rows.
  EXPECT_EQ(*status,
            R"({"connected":true,"username":"seller_9","user_id":"seller_9","identity_state":"verified",)"
            R"("identity_source":"trading_api","identity_checked_at":"2026-03-04T05:06:07+00:00",)"
            R"("access_token_expires_at":null,"sandbox":true})");
  EXPECT_EQ(identity(), (IdentityRows{"true", "seller_9", "seller_9", "verified", "trading_api", std::nullopt}));
  const auto requests = ebay.trading_requests("GetUser");
  ASSERT_EQ(requests.size(), 1u);
  // The stored site id "3" has to come back as the site header of the Trading request.
  EXPECT_EQ(requests[0].header("X-EBAY-API-SITEID"), "3");
  EXPECT_EQ(requests[0].header("X-Usage-Action-Detail"), "ebay.user.trading.GetUser");
  EXPECT_TRUE(ebay.identity_requests().empty());  // no marketplace sync
}

TEST_F(EbayAuthTest, AnAnswerWithoutAUserIsConnectedButUnknown) {
  store_trusted_identity();
  db.put_row("ebay_sandbox", "false");
  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"s"})"));
  // This makes the trusted record far too old, so the connection check asks the cloud first and
  // uses the status answer scripted above.
  db.put_row("ebay_identity_last_checked_at", "2020-01-01T00:00:00+00:00");
  // An Ack of Warning counts as success, and the answer names no user.
  ebay.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Warning</Ack>"));
  auto status = run();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status,
            R"({"connected":true,"username":null,"user_id":null,"identity_state":"unknown",)"
            R"("identity_source":"trading_api","identity_checked_at":"2026-03-04T05:06:07+00:00",)"
            R"("access_token_expires_at":null,"sandbox":false})");
  // The status check has just stored "s" as the name, and the auth test removes it again. A status
  // answer without a name would have kept the old one.
  EXPECT_EQ(identity(), (IdentityRows{"true", std::nullopt, std::nullopt, "unknown", "trading_api",
                                      "Connected account could not be resolved."}));
}

TEST_F(EbayAuthTest, AnAnswerThatIsNotASuccessFailsAndChangesNothing) {
  struct Case {
    std::string inside;
    std::string message;
  };
  // Each Errors block gives its long message, or its short one if there is no long one, and a
  // block with neither is skipped; the rest are joined with " | ", as in "long one | short two". A
  // missing Ack is shown as Unknown. The Ack is case-sensitive, so "success" fails even with a
  // user in the answer, and PartialFailure is a failure as well.
  const std::vector<Case> cases = {
      {"<Ack>Failure</Ack><Errors><ShortMessage>s1</ShortMessage><LongMessage>long one</LongMessage></Errors>"
       "<Errors><ShortMessage>short two</ShortMessage></Errors><Errors><ErrorCode>1</ErrorCode></Errors>",
       "eBay auth test failed (Ack=Failure): long one | short two"},
      {"<User><UserID>x</UserID></User>", "eBay auth test failed (Ack=Unknown)."},
      {"<Ack>PartialFailure</Ack><Errors><LongMessage>half</LongMessage></Errors>",
       "eBay auth test failed (Ack=PartialFailure): half"},
      {"<Ack>success</Ack><User><UserID>x</UserID></User>", "eBay auth test failed (Ack=success)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    store_trusted_identity();
    ebay.script_trading("GetUser", FakeEbay::get_user_reply(c.inside));
    auto status = run();
    ASSERT_FALSE(status) << *status;
    EXPECT_EQ(status.error(), c.message);
    // The verified record from before must survive, because a refused call says nothing new about
    // who the account is.
    EXPECT_EQ(identity(), (IdentityRows{"true", "old_name", "old_name", "verified", "oauth_status", std::nullopt}));
  }
}

TEST_F(EbayAuthTest, WithoutAConnectedAccountNoTradingCallIsMade) {
  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  auto status = run();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "eBay is not connected. Connect eBay in Settings.");
  // The connection check runs first and its failure ends the auth test, with the same message that
  // other callers of the check get.
  EXPECT_TRUE(ebay.trading_requests().empty());
}

TEST_F(EbayAuthTest, AFailedTradingRequestIsPassedUpUnchanged) {
  store_trusted_identity();
  ebay.script_trading("GetUser", FakeResponse{400, "bad request"});
  auto status = run();
  ASSERT_FALSE(status);
  // The HTTP failure keeps the Trading call's own wording and gets no "eBay auth test failed" in
  // front, which is kept for answers whose Ack is not a success.
  EXPECT_EQ(status.error(), "Trading API GetUser failed (400 Bad Request): bad request");
  // A recorded result would have changed the source to trading_api, so the old value shows that
  // nothing was written.
  EXPECT_EQ(db.row("ebay_identity_verification_source"), "oauth_status");
}

}  // namespace
}  // namespace kerbonix::ebay::api
