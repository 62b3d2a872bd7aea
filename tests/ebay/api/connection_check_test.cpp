// The proxy context and the connection check: which environment a setting
// means, when the stored identity state is trusted, and what a status answer
// leaves in the seven identity settings.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/ebay_proxy_fixture.hpp"
#include "ebay/api/proxy_context.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::api {
namespace {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

// Runs load_ebay_proxy_context, ensure_ebay_connected and persist_ebay_identity_state against a
// test database and a scripted cloud. A test stores settings rows, scripts a status answer, makes
// the call, then reads back the rows and the requests that were sent. A recent, settled check is
// answered from the stored rows; otherwise the cloud is asked and a readable answer rewrites them.
// Ages are taken from the fixture's clock, so they are exact to the millisecond. Cases in a loop
// share one database, so each must reset the rows it depends on.
class EbayConnection : public kerbonix::testing::EbayProxyFixture {
 protected:
  // A negative duration gives a time in the future: ago(-1000ms) is one second ahead of the clock.
  std::string ago(std::chrono::milliseconds d) { return format_timestamp_rfc3339(now() - d); }

  // An empty optional writes nothing and leaves an existing row in place, so a caller that needs
  // the row absent must delete it first.
  void store_identity(std::optional<std::string> checked_at, std::optional<std::string> state,
                      std::optional<std::string> connected) {
    auto put = [&](const char* key, const std::optional<std::string>& value) {
      if (value) db.put_row(key, *value);
    };
    put("ebay_identity_last_checked_at", checked_at);
    put("ebay_identity_verification_state", state);
    put("ebay_connected", connected);
  }
};

TEST_F(EbayConnection, TheEnvironmentIsTheSandboxOnlyWithoutARowOrForExactlyTrue) {
  struct Case {
    std::optional<std::string> value;
    bool sandbox;
  };
  // The case without a row has to stay first, because the rows put by the later cases are never
  // deleted here. The comparison is exact: "TRUE" and "true " both mean production.
  const std::vector<Case> cases = {{std::nullopt, true}, {"true", true},  {"TRUE", false}, {"True", false},
                                   {" true", false},     {"true ", false}, {"1", false},   {"false", false},
                                   {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(no row)"));
    if (c.value) db.put_row("ebay_sandbox", *c.value);
    auto ctx = load_ebay_proxy_context(db.pool());
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->sandbox, c.sandbox);
    EXPECT_EQ(ctx->integrations_base_url, ebay.integrations_base_url());
    EXPECT_EQ(ctx->app_token, kToken);
  }
}

TEST_F(EbayConnection, WithoutACloudTokenTheUserIsToldToConnectKerbonix) {
  ASSERT_TRUE(store->remove(KERBONIX_APP_IDENTIFIER, "cloud_app_token"));
  // The unary plus turns each lambda into a plain function pointer. Without it the two lambdas
  // would have different types and could not share one initializer list.
  for (auto* call : {+[](db::Pool& p) { return load_ebay_proxy_context(p); },
                     +[](db::Pool& p) { return ensure_ebay_connected(p); }}) {
    auto ctx = call(db.pool());
    ASSERT_FALSE(ctx);
    EXPECT_EQ(ctx.error(), "Connect Kerbonix usage in Settings \u2192 Integrations.");
    // The size is in bytes. The arrow takes three bytes in UTF-8 and the other 49 characters one
    // each, which makes 52.
    EXPECT_EQ(ctx.error().message.size(), 52u);
  }
  // The missing token is noticed before any request goes out, in both functions.
  EXPECT_EQ(cloud.request_count(), 0u);
}

TEST_F(EbayConnection, AStoredStateIsTrustedForTenMinutesWhenSettled) {
  struct Case {
    std::string name;
    std::optional<std::string> checked_at;
    std::optional<std::string> state;
    std::optional<std::string> connected;
    bool asks_cloud;
    bool ok;  // the cloud, when asked, answers connected
  };
  // The window includes its end: an age of 600000 ms is still trusted, 600001 ms is not, and a
  // time in the future is never fresh. The state is matched after trimming and without regard to
  // case, while ebay_connected is trimmed but must then be exactly "true". A settled state does
  // not decide the answer: "disconnected" beside a connected "true" still succeeds.
  const std::vector<Case> cases = {
      {"just under ten minutes", ago(599'999ms), "verified", "true", false, true},
      {"exactly ten minutes", ago(600'000ms), "verified", "true", false, true},
      {"a millisecond over", ago(600'001ms), "verified", "true", true, true},
      {"a second in the future", ago(-1000ms), "verified", "true", true, true},
      {"never checked", std::nullopt, "verified", "true", true, true},
      {"an unreadable time", "yesterday", "verified", "true", true, true},
      {"settled in other letters", ago(1000ms), " Verified ", "true", false, true},
      {"stale", ago(1000ms), "stale", "true", true, true},
      {"an empty state", ago(1000ms), "", "true", true, true},
      {"no state", ago(1000ms), std::nullopt, "true", true, true},
      {"connected only as exactly true", ago(1000ms), "verified", "TRUE", false, false},
      {"connected as 1", ago(1000ms), "unknown", "1", false, false},
      {"connected trimmed", ago(1000ms), "unknown", " true ", false, true},
      {"the answer is ebay_connected, not the state", ago(1000ms), "disconnected", "true", false, true},
      {"no connected row", ago(1000ms), "verified", std::nullopt, false, false},
  };
  // The answer stays scripted for all the cases. Those expected to fail do not ask, so they fail
  // on the stored rows alone although the cloud would have said connected.
  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller1"})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows from the case before, including those written after asking the cloud, would otherwise
    // survive where this case leaves a value empty.
    for (const char* key : {"ebay_identity_last_checked_at", "ebay_identity_verification_state", "ebay_connected"}) {
      ASSERT_TRUE(services::delete_setting_value(db.pool(), key));
    }
    store_identity(c.checked_at, c.state, c.connected);
    // The request log keeps growing, so it is emptied to count just this case's requests.
    cloud.clear_requests();

    auto ctx = ensure_ebay_connected(db.pool());

    EXPECT_EQ(ebay.oauth_status_requests().size(), c.asks_cloud ? 1u : 0u);
    if (c.ok) {
      ASSERT_TRUE(ctx) << ctx.error();
      EXPECT_EQ(ctx->app_token, kToken);
    } else {
      ASSERT_FALSE(ctx);
      EXPECT_EQ(ctx.error(), "eBay is not connected. Connect eBay in Settings.");
    }
  }
}

TEST_F(EbayConnection, AStatusAnswerIsRecordedAsTheIdentityState) {
  struct Case {
    std::string body;
    bool ok;
    std::string connected;
    std::string state;
    std::optional<std::string> username;
    std::optional<std::string> user_id;
    std::optional<std::string> error;
  };
  const std::string unresolved = "Connected account could not be resolved.";
  // The chosen name is trimmed and stored under both keys: username " seller1 " with id "u1"
  // leaves "seller1" in ebay_username and in ebay_user_id. A connected answer without a usable
  // name keeps the old names and records the state as unknown with an error. An answer that is not
  // connected removes the names and the error.
  const std::vector<Case> cases = {
      {R"({"connected":true,"username":" seller1 ","ebay_user_id":"u1"})", true, "true", "verified", "seller1",
       "seller1", std::nullopt},
      {R"({"connected":true,"ebay_user_id":"  u9 "})", true, "true", "verified", "u9", "u9", std::nullopt},
      // A blank name is there, so the id is not taken in its place.
      {R"({"connected":true,"username":" ","ebay_user_id":"u1"})", true, "true", "unknown", "old-name", "old-id",
       unresolved},
      {R"({"connected":true,"extra":[1]})", true, "true", "unknown", "old-name", "old-id", unresolved},
      {R"({})", false, "false", "disconnected", std::nullopt, std::nullopt, std::nullopt},
      {R"({"connected":null,"username":"seller1"})", false, "false", "disconnected", std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Old values are put back for each case, so that a kept, a replaced and a removed row can be
    // told apart afterwards.
    db.put_row("ebay_username", "old-name");
    db.put_row("ebay_user_id", "old-id");
    db.put_row("ebay_identity_error", "earlier trouble");
    // A stale state is not settled, so the cloud is asked even though the case before has just
    // recorded a fresh check time.
    db.put_row("ebay_identity_verification_state", "stale");
    ebay.script_oauth_status(FakeEbay::oauth_status_answer(c.body));
    // Each case gets its own check time this way. Otherwise the comparison with now() below could
    // pass on the row left by the case before.
    advance(1s);

    auto ctx = ensure_ebay_connected(db.pool());

    EXPECT_EQ(ctx.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(ctx.error(), "eBay is not connected. Connect eBay in Settings.");
    }
    EXPECT_EQ(db.row("ebay_connected"), c.connected);
    EXPECT_EQ(db.row("ebay_identity_verification_state"), c.state);
    EXPECT_EQ(db.row("ebay_identity_verification_source"), "oauth_status");
    EXPECT_EQ(db.row("ebay_identity_last_checked_at"), format_timestamp_rfc3339(now()));
    // An empty expected value means that the row must be gone, not that it holds an empty text.
    EXPECT_EQ(db.row("ebay_username"), c.username);
    EXPECT_EQ(db.row("ebay_user_id"), c.user_id);
    EXPECT_EQ(db.row("ebay_identity_error"), c.error);
  }
}

TEST_F(EbayConnection, TheStatusRequestNamesTheEnvironmentAndCarriesOnlyTheTokenAndClientHeaders) {
  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"s"})"));
  for (bool sandbox : {true, false}) {
    cloud.clear_requests();
    db.put_row("ebay_sandbox", sandbox ? "true" : "false");
    // The first round records a verified state at the current time. Without this row the second
    // round would trust it and send no request.
    db.put_row("ebay_identity_verification_state", "stale");
    ASSERT_TRUE(ensure_ebay_connected(db.pool()));
    auto sent = ebay.oauth_status_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, sandbox ? "sandbox=true" : "sandbox=false");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(sent[0].header("X-Kerbonix-Client"), "desktop");
    EXPECT_EQ(sent[0].header("X-Kerbonix-Version"), KERBONIX_VERSION);
    // The environment travels in the query alone, and a status check carries no usage headers.
    EXPECT_FALSE(sent[0].header("X-EBAY-Sandbox"));
    EXPECT_FALSE(sent[0].header("X-Usage-Action"));
    EXPECT_FALSE(sent[0].header("X-Usage-Action-Detail"));
  }
}

TEST_F(EbayConnection, AFailedOrUnreadableStatusAnswerChangesNothing) {
  struct Case {
    FakeResponse answer;
    std::optional<std::string> message;  // none: the not-connected message
  };
  // A failing HTTP status gives the not-connected message whatever its body says, even with
  // connected true in it. A 200 whose body cannot be decoded reports the decoding error instead.
  const std::vector<Case> cases = {
      {FakeResponse{401, R"({"connected":true})"}, std::nullopt},
      {FakeResponse{500, "down"}, std::nullopt},
      {FakeResponse{200, R"({"connected":"yes"})"}, "invalid type: string \"yes\", expected a boolean"},
      {FakeResponse{200, "not json"}, ""},
  };
  // One hour is beyond the ten-minute window, so the cloud is asked although the stored state is
  // settled.
  const std::string old_time = ago(3'600'000ms);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.body);
    store_identity(old_time, "verified", "true");
    db.put_row("ebay_username", "seller1");
    ebay.script_oauth_status(c.answer);
    // Counted after the seeding, so a row added or removed by the failed check would show up as a
    // difference.
    const auto rows_before = db.row_count();

    auto ctx = ensure_ebay_connected(db.pool());

    ASSERT_FALSE(ctx);
    if (!c.message) {
      EXPECT_EQ(ctx.error(), "eBay is not connected. Connect eBay in Settings.");
    } else {
      EXPECT_NE(ctx.error().message, "eBay is not connected. Connect eBay in Settings.");
      EXPECT_NE(ctx.error().message.find(*c.message), std::string::npos) << ctx.error();
    }
    EXPECT_EQ(db.row_count(), rows_before);
    EXPECT_EQ(db.row("ebay_identity_last_checked_at"), old_time);
    EXPECT_EQ(db.row("ebay_identity_verification_state"), "verified");
    EXPECT_EQ(db.row("ebay_username"), "seller1");
  }
}

TEST_F(EbayConnection, PersistingClearsIdentityAndBlankErrorsAndKeepsBlankNames) {
  db.put_row("ebay_username", "old-name");
  db.put_row("ebay_user_id", "old-id");
  db.put_row("ebay_identity_error", "earlier trouble");
  db.put_row("ebay_identity_last_checked_at", "2026-01-01T00:00:00+00:00");

  // The arguments follow different rules: a blank username leaves the old row alone, the user id
  // is trimmed, a checked_at that is not given removes the stored time, and an error with any text
  // in it is stored untrimmed.
  ASSERT_TRUE(persist_ebay_identity_state({.database = &db.pool(),
                                           .connected = true,
                                           .username = "  \t",
                                           .user_id = " id2 ",
                                           .verification_source = "trading_api",
                                           .verification_state = "verified",
                                           .error = " keep as given "}));
  EXPECT_EQ(db.row("ebay_username"), "old-name");
  EXPECT_EQ(db.row("ebay_user_id"), "id2");
  EXPECT_EQ(db.row("ebay_identity_last_checked_at"), std::nullopt);
  EXPECT_EQ(db.row("ebay_identity_error"), " keep as given ");

  // clear_identity takes precedence over the username in the same call, and an error made only of
  // blanks removes the row.
  ASSERT_TRUE(persist_ebay_identity_state({.database = &db.pool(),
                                           .connected = false,
                                           .clear_identity = true,
                                           .username = "ignored",
                                           .checked_at = "2026-03-04T05:06:07+00:00",
                                           .verification_source = "disconnect",
                                           .verification_state = "disconnected",
                                           .error = "   "}));
  EXPECT_EQ(db.row("ebay_connected"), "false");
  EXPECT_EQ(db.row("ebay_username"), std::nullopt);
  EXPECT_EQ(db.row("ebay_user_id"), std::nullopt);
  EXPECT_EQ(db.row("ebay_identity_last_checked_at"), "2026-03-04T05:06:07+00:00");
  EXPECT_EQ(db.row("ebay_identity_verification_source"), "disconnect");
  EXPECT_EQ(db.row("ebay_identity_error"), std::nullopt);
}

TEST_F(EbayConnection, PersistingWritesEveryIdentityKeyOrNone) {
  db.put_row("ebay_connected", "true");
  db.put_row("ebay_username", "seller1");
  db.put_row("ebay_identity_verification_state", "verified");
  // The state is the last key but one; refusing it must undo the keys before.
  {
    // The handle lives in an inner block so that it is gone before the persisting call uses the
    // same pool.
    auto conn = db.pool().acquire();
    ASSERT_TRUE(conn);
    // Insert and update are both refused, since the state row already exists and the write could
    // reach it either way. In SQLite, RAISE(ABORT) undoes only the statement that failed, so
    // taking back the keys written earlier is up to persist_ebay_identity_state.
    ASSERT_TRUE((*conn)->exec("CREATE TRIGGER refuse_state BEFORE INSERT ON settings "
                            "WHEN NEW.key = 'ebay_identity_verification_state' "
                            "BEGIN SELECT RAISE(ABORT, 'state refused'); END"));
    ASSERT_TRUE((*conn)->exec("CREATE TRIGGER refuse_state_update BEFORE UPDATE ON settings "
                            "WHEN NEW.key = 'ebay_identity_verification_state' "
                            "BEGIN SELECT RAISE(ABORT, 'state refused'); END"));
  }

  auto persisted = persist_ebay_identity_state({.database = &db.pool(),
                                                .connected = false,
                                                .clear_identity = true,
                                                .checked_at = "2026-03-04T05:06:07+00:00",
                                                .verification_source = "disconnect",
                                                .verification_state = "disconnected"});
  ASSERT_FALSE(persisted);
  EXPECT_NE(persisted.error().message.find("state refused"), std::string::npos) << persisted.error().message;
  // The first two rows held other values before, so they prove the undo. The check time and the
  // source had no rows and must still have none.
  EXPECT_EQ(db.row("ebay_connected"), "true");
  EXPECT_EQ(db.row("ebay_username"), "seller1");
  EXPECT_EQ(db.row("ebay_identity_last_checked_at"), std::nullopt);
  EXPECT_EQ(db.row("ebay_identity_verification_source"), std::nullopt);
  EXPECT_EQ(db.row("ebay_identity_verification_state"), "verified");
}

}  // namespace
}  // namespace kerbonix::ebay::api
