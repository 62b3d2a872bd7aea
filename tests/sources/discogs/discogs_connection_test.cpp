/*
 * Runs the Discogs connection commands (health check, refresh, disconnect) inside a temporary app
 * whose cloud is a fake. Three settings carry the state between commands: whether Discogs is
 * connected, the user name and the time of the last check. The health check trusts a recent stored
 * status and otherwise asks the cloud, a refresh always needs the cloud's answer and stores it,
 * and a disconnect clears the account locally even if the cloud call fails. The wall clock is held
 * still, so stored times can be compared exactly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "support/fake_discogs.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::testing {
namespace discogs_connection_test_detail {

using namespace std::chrono_literals;

// The program's wall clock held at one moment for the test's length.
class HeldClock {
 public:
  // The override captures `this`, which is why the class cannot be copied and why the destructor
  // resets the override. Only the wall clock is replaced; the steady clock and sleep hooks are
  // left empty.
  explicit HeldClock(SystemTime at) : at_(at) {
    set_clock_override({[this] { return at_; }, nullptr, nullptr});
  }
  ~HeldClock() { set_clock_override({}); }
  HeldClock(const HeldClock&) = delete;
  HeldClock& operator=(const HeldClock&) = delete;
  SystemTime now() const { return at_; }

 private:
  SystemTime at_;
};

const SystemTime kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 10h;

class DiscogsConnection : public ::testing::Test {
 protected:
  // Declared before `app`, so the clock is already held when the app is built and is released only
  // after the app is gone, since members are destroyed in reverse order.
  HeldClock clock{kNow};
  kerbonix::testing::TempApp app;
  kerbonix::testing::FakeDiscogs discogs{app.cloud()};

  // Writes the settings directly, as if a check had been made `age` ago. A negative age puts the
  // check in the future, and no `connected` value stands for a status that was never stored.
  void store_checked(std::optional<std::string> connected, std::chrono::milliseconds age) {
    app.put_setting("discogs_connected", connected);
    app.put_setting("discogs_connection_last_checked_at", format_timestamp_rfc3339(kNow - age));
  }
};

TEST_F(DiscogsConnection, AStoredStatusAnswersForTenMinutesThenTheCloudIsAsked) {
  struct Case {
    std::optional<std::string> stored;
    std::chrono::milliseconds age;
    bool asks_cloud;
    bool connected;
  };
  // At exactly 600,000 ms the stored status still answers; one millisecond more, or a check time
  // in the future, sends the question to the cloud. Stored text counts as connected only if it is
  // "true" after trimming: "True", "1" and "yes" mean false. A missing status with a recent check
  // time is false as well, without a request.
  const Case cases[] = {
      {" true ", 600'000ms, false, true},  {"true", 600'001ms, true, false}, {"true", -1'000ms, true, false},
      {"True", 0ms, false, false},         {"1", 0ms, false, false},         {"yes", 0ms, false, false},
      {std::nullopt, 5ms, false, false},
  };
  // The cloud says false while both cases that ask it have "true" stored, so the result shows
  // which of the two answered.
  discogs.on_status(FakeDiscogs::status_answer(false));
  for (const auto& c : cases) {
    store_checked(c.stored, c.age);
    // Earlier requests are dropped so that the count below belongs to this case alone.
    app.cloud().clear_requests();
    auto health = app.invoke("discogs_healthcheck", Json::object());
    ASSERT_TRUE(health) << health.error();
    const std::string label = c.stored.value_or("<none>") + " " + std::to_string(c.age.count());
    EXPECT_EQ(health->at("discogs_connected"), c.connected) << label;
    EXPECT_EQ(discogs.status_requests().size(), c.asks_cloud ? 1u : 0u) << label;
  }
}

TEST_F(DiscogsConnection, RefreshStoresTheCloudsAnswerAndTellsThePage) {
  struct Case {
    FakeResponse answer;
    bool connected;
    std::optional<std::string> username;
  };
  // The user name is trimmed, and it is kept only together with a connected answer. A missing or
  // null `connected` reads as false, and unknown members are ignored. The array form is read by
  // position: the status first, then the name.
  const Case cases[] = {
      {FakeDiscogs::status_answer(true, "  someone  "), true, "someone"},
      {FakeDiscogs::status_answer(false, "someone"), false, std::nullopt},
      {FakeResponse{200, "{}"}, false, std::nullopt},
      {FakeResponse{200, R"({"connected":null,"extra":1})"}, false, std::nullopt},
      {FakeResponse{200, R"([true,"arr"])"}, true, "arr"},
  };
  std::size_t events = 0;
  for (const auto& c : cases) {
    // An old name is put back before each case, so a case without a name proves that the refresh
    // removes it.
    app.put_setting("discogs_username", "old");
    discogs.on_status(c.answer);
    auto answer = app.invoke("refresh_discogs_connection_status", Json::object());
    ASSERT_TRUE(answer) << c.answer.body << ": " << answer.error();
    EXPECT_EQ(*answer, c.connected) << c.answer.body;
    EXPECT_EQ(app.setting("discogs_connected"), c.connected ? "true" : "false") << c.answer.body;
    EXPECT_EQ(app.setting("discogs_username"), c.username) << c.answer.body;
    EXPECT_EQ(app.setting("discogs_connection_last_checked_at"), format_timestamp_rfc3339(kNow));
    // Events pile up over the loop, so the expected total grows by exactly one per refresh: 1
    // after the first case, 5 after the last.
    EXPECT_EQ(app.app().events_named("settings:changed").size(), ++events) << c.answer.body;
  }
  const auto sent = discogs.status_requests().back();
  EXPECT_EQ(sent.header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(sent.header("X-Kerbonix-Client"), "desktop");
  EXPECT_EQ(sent.header("X-Usage-Action"), std::nullopt);
}

TEST_F(DiscogsConnection, AFailedStatusCallFailsTheRefreshButOnlyTurnsTheCheckFalse) {
  // An hour is past the ten-minute limit, so the health check below has to ask the cloud and meets
  // the same 401 as the refresh.
  store_checked("true", 1h);
  discogs.on_status(FakeResponse{401, "token expired"});
  auto refreshed = app.invoke("refresh_discogs_connection_status", Json::object());
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().message, "Discogs status refresh failed (401 Unauthorized): token expired");

  auto health = app.invoke("discogs_healthcheck", Json::object());
  ASSERT_TRUE(health) << health.error();
  EXPECT_EQ(health->at("discogs_connected"), false);
  // A failed call leaves the stored status and the old check time alone, so the next health check
  // will ask again.
  EXPECT_EQ(app.setting("discogs_connected"), "true");
  EXPECT_EQ(app.setting("discogs_connection_last_checked_at"), format_timestamp_rfc3339(kNow - 1h));
  EXPECT_TRUE(app.app().events_named("settings:changed").empty());
}

TEST_F(DiscogsConnection, DisconnectForgetsTheAccountWhateverTheCloudSays) {
  store_checked("true", 0ms);
  app.put_setting("discogs_username", "someone");
  // The cloud refuses the disconnect, yet the command succeeds with null and the local settings
  // change all the same.
  discogs.on_disconnect(FakeResponse{503, "down"});
  auto answer = app.invoke("discogs_disconnect", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  ASSERT_EQ(discogs.disconnect_requests().size(), 1u);
  EXPECT_EQ(discogs.disconnect_requests()[0].header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(app.setting("discogs_connected"), "false");
  EXPECT_EQ(app.setting("discogs_username"), std::nullopt);
  EXPECT_EQ(app.setting("discogs_connection_last_checked_at"), format_timestamp_rfc3339(kNow));
  EXPECT_EQ(app.app().events_named("settings:changed").size(), 1u);

  // The fresh "false" answers the next check without asking the cloud.
  discogs.on_status(FakeDiscogs::status_answer(true, "someone"));
  auto health = app.invoke("discogs_healthcheck", Json::object());
  ASSERT_TRUE(health) << health.error();
  EXPECT_EQ(health->at("discogs_connected"), false);
  EXPECT_TRUE(discogs.status_requests().empty());
}

// The settings are stored whether or not the event goes out, and a failed event is not reported as
// a failed command. Both commands are run with sending switched off.
TEST_F(DiscogsConnection, AnEventThatCannotBeSentLeavesTheStoredChangeAndTheAnswer) {
  discogs.on_status(FakeDiscogs::status_answer(true, "someone"));
  app.app().fail_emits("the window is gone");
  auto answer = app.invoke("refresh_discogs_connection_status", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, true);
  EXPECT_EQ(app.setting("discogs_username"), "someone");
  auto disconnected = app.invoke("discogs_disconnect", Json::object());
  ASSERT_TRUE(disconnected) << disconnected.error();
  EXPECT_EQ(app.setting("discogs_connected"), "false");
}

// Without a cloud token the health check reports what is lacking, the refresh fails with a message
// for the user, and the disconnect still stores "false".
TEST(DiscogsConnectionWithoutToken, NothingIsAskedAndTheHealthCheckSaysSo) {
  HeldClock clock{kNow};
  kerbonix::testing::TempApp app(kerbonix::testing::TempApp::Options{.start = true, .cloud_token = std::nullopt});
  auto health = app.invoke("discogs_healthcheck", Json::object());
  ASSERT_TRUE(health) << health.error();
  EXPECT_EQ(health->dump(),
            R"({"cloud_token_present":false,"discogs_connected":false,"integrations_base_url":null,"settings_ready":false})");
  auto refreshed = app.invoke("refresh_discogs_connection_status", Json::object());
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().message, "Connect Kerbonix usage in Settings → Integrations.");

  auto disconnected = app.invoke("discogs_disconnect", Json::object());
  ASSERT_TRUE(disconnected) << disconnected.error();
  EXPECT_EQ(app.setting("discogs_connected"), "false");
  EXPECT_EQ(app.cloud().request_count(), 0u);
  // The single event belongs to the disconnect; neither the health check nor the failed refresh
  // sends one.
  EXPECT_EQ(app.app().events_named("settings:changed").size(), 1u);
}

}  // namespace discogs_connection_test_detail
}  // namespace kerbonix::testing
