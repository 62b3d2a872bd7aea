/*
 * Exercises the commands that write and list application settings, end to end: each test sends
 * JSON arguments through the command dispatcher to a freshly started app with its own database.
 * The result is then checked from several sides: the answer of the command, the row read back over
 * a separate connection, the events the recording shell received, and the in-memory state for
 * running writes and extraction intents. Tests that look at write diagnostics set the environment
 * before their first command. Probes run just before an event is recorded, so they show what was
 * already committed when an announcement went out. Refusals must leave rows and events untouched,
 * while a failure after the commit leaves the row in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "services/events.hpp"
#include "settings/auto_fill_extraction_intents.hpp"
#include "db/write_retry.hpp"
#include "settings/db_write_diagnostics.hpp"
#include "settings_test_app.hpp"

namespace kerbonix::settings {
namespace {

using kerbonix::testing::CommandOutcome;
using kerbonix::testing::ScopedEnvironment;
using kerbonix::testing::SettingsTestApp;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr std::string_view kListing = "3f0c2a9e-5b7d-4c1e-9a2b-7d6e5f4c3b2a";

// Builds the canonical, blank-free form of a listing-scoped key, so listing_key("x") is
// "listing_automation:" plus the id plus ":x". Tests that send a differently spelled key use this
// form to find where the row really went.
std::string listing_key(std::string_view setting) {
  return "listing_automation:" + std::string(kListing) + ":" + std::string(setting);
}

Json set_args(std::string key, std::string value) {
  Json args = Json::object();
  args["key"] = std::move(key);
  args["value"] = std::move(value);
  return args;
}

// Keeps the settings as an array of key/value objects in the given order. An object keyed by
// setting would merge repeated keys, and the duplicate-key test needs both entries to reach the
// command.
Json batch_args(std::string listing_id, std::vector<std::pair<std::string, std::string>> settings) {
  Json list = Json::array();
  for (auto& [key, value] : settings) {
    Json write = Json::object();
    write["key"] = key;
    write["value"] = value;
    list.push_back(std::move(write));
  }
  Json request = Json::object();
  request["listingId"] = std::move(listing_id);
  request["settings"] = std::move(list);
  Json args = Json::object();
  args["request"] = std::move(request);
  return args;
}

// Returns the step names in the order they were emitted, so a test can compare a whole write's
// sequence at once. An extra, missing or swapped step then fails the comparison.
std::vector<std::string> diagnostic_events(testing::RecordingAppHandle& events) {
  std::vector<std::string> out;
  for (const auto& e : events.events_named(kDbWriteDiagnosticEvent)) out.push_back(e.payload["event"]);
  return out;
}

// True when no write is registered as running. The tracker is shared with writes on other threads,
// so its mutex is held for the look. Tests check this after refusals and failures as well as
// successes, because an entry left behind would make a finished write look active.
bool tracker_empty(AppState& state) {
  std::lock_guard lock(state.db_writes->mutex);
  return state.db_writes->active.empty();
}

// GoogleTest builds a new fixture for each test, so each one starts with its own app, database and
// empty event record, and no cleanup between tests is needed.
class SettingsCommands : public ::testing::Test {
 protected:
  SettingsTestApp app;

  CommandOutcome set(std::string key, std::string value) { return app.invoke("set_setting", set_args(key, value)); }
  // A failed listing is reported with EXPECT, which lets the helper still return a value; the
  // caller's own checks then run against the error answer.
  Json list() {
    auto out = app.invoke("list_ui_settings", Json::object());
    EXPECT_TRUE(out.ok) << out.value.dump();
    return out.value;
  }
  std::size_t settings_changed_count() { return app.events().events_named(services::kSettingsChangedEvent).size(); }
};

// ---- set and list ----

TEST_F(SettingsCommands, WrittenValuesAreListedAsStored) {
  // The blanks around 3 are the point: an ordinary setting must come back byte for byte, without
  // trimming.
  auto out = set("ebay_default_site_id", " 3 ");
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_TRUE(out.value.is_null());
  EXPECT_EQ(list()["ebay_default_site_id"], " 3 ");
  const auto changed = app.events().events_named(services::kSettingsChangedEvent);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload["affects_resolution"], false);
}

TEST_F(SettingsCommands, SecretsAndRetiredKeysAreNeverListed) {
  ScopedEnvironment diagnostics("test");
  const std::string token = "kbx-token-0123456789";
  // The blanks surround the token, while the later searches look for the bare token, so a leak is
  // found whether or not the value was trimmed on its way.
  ASSERT_TRUE(set("cloud_app_token", "  " + token + "  ").ok);
  app.put_setting_row("cloud_app_token", "fallback-" + token);  // a fallback row from an earlier store failure
  app.put_setting_row("gemini_api_key", "legacy-secret");
  app.put_setting_row("unified_orchestration_enabled", "true");
  app.put_setting_row("ebay_category_requirements_267", "{}");
  app.put_setting_row("ebay_expired_categories_0", "[]");
  // This write reports success although no row may remain afterwards, which the check on
  // setting_row below confirms.
  ASSERT_TRUE(set("ebay_refresh_token", "legacy-refresh").ok);

  const Json listed = list();
  for (std::string key : {"cloud_app_token", "gemini_api_key", "ebay_refresh_token", "unified_orchestration_enabled",
                          "ebay_category_requirements_267", "ebay_expired_categories_0"}) {
    EXPECT_FALSE(listed.contains(key)) << key;
  }
  EXPECT_FALSE(app.setting_row("ebay_refresh_token").has_value());
  // Diagnostics are switched on here, so this loop covers the write steps as well as the change
  // announcements. Event names are printed on failure to show which payload leaked.
  for (const auto& event : app.events().events()) {
    EXPECT_THAT(event.payload.dump(), ::testing::Not(HasSubstr(token))) << event.name;
    EXPECT_THAT(event.payload.dump(), ::testing::Not(HasSubstr("legacy-refresh"))) << event.name;
  }
  // Searches the whole listing, not just the known key names. The fallback row's value contains
  // the token too, so returning it under some other key would also be caught.
  EXPECT_THAT(listed.dump(), ::testing::Not(HasSubstr(token)));
}

TEST_F(SettingsCommands, UnifiedOrchestrationIsOnlyEverDeleted) {
  app.put_setting_row("unified_orchestration_enabled", "true");
  // Even a write of "true" removes the row put there beforehand. The caller still gets a null
  // success, and the change is announced once like an ordinary write.
  auto out = set("unified_orchestration_enabled", "true");
  ASSERT_TRUE(out.ok);
  EXPECT_TRUE(out.value.is_null());
  EXPECT_FALSE(app.setting_row("unified_orchestration_enabled").has_value());
  EXPECT_EQ(settings_changed_count(), 1u);
}

struct RefusedCase {
  std::string key;
  std::string value;
  std::string message;
};

TEST_F(SettingsCommands, RefusedWritesChangeNothingAndLeaveNoTrace) {
  ScopedEnvironment diagnostics("test");
  const std::vector<RefusedCase> cases = {
      {"resolver_similarity_threshold", "0.9", "FIELD_RESOLUTION_PREVIEW_REQUIRED"},
      {"resolver_source_weights_json", "{}", "FIELD_RESOLUTION_PREVIEW_REQUIRED"},
      {"source_result_consensus_min_support", "2",
       "source_result_consensus_min_support is retired; save auto_fill_value_support_mode instead."},
      {listing_key("source_result_consensus_min_support"), "2",
       "source_result_consensus_min_support is retired; save auto_fill_value_support_mode instead."},
      {listing_key("auto_fill_value_support_mode"), "",
       "Automation settings batch contains an invalid value support mode."},
      {"auto_fill_value_support_mode", "most", "Automation settings batch contains an invalid value support mode."},
  };
  for (const auto& c : cases) {
    // Comparing with the state before the call works whether or not the key already has a row,
    // which a plain check for absence would not.
    const auto before = app.setting_row(c.key);
    auto out = set(c.key, c.value);
    EXPECT_FALSE(out.ok) << c.key;
    EXPECT_EQ(out.value, c.message) << c.key;
    EXPECT_EQ(app.setting_row(c.key), before) << c.key;
  }
  // Holds for all the cases together: with diagnostics on, an empty record means that neither a
  // write step nor a change announcement was sent. The refusal must therefore come before the
  // write is registered.
  EXPECT_TRUE(app.events().events().empty());
  EXPECT_TRUE(tracker_empty(app.state()));
}

// Keys are bounded and printable: a key of megabytes, or one with a NUL or a
// line break in it, is refused before anything is written or traced.
TEST_F(SettingsCommands, KeysAreRefusedWhenTooLongOrHoldingControlCharacters) {
  ScopedEnvironment diagnostics("test");
  const std::string too_long =
      "The setting key is 257 bytes long, longer than the 256 bytes a key may have. Use a shorter key.";
  const std::string control =
      "The setting key contains a control character (such as a line break or a NUL byte). "
      "Remove it from the key and try again.";
  struct Case {
    std::string key;
    std::optional<std::string> error;  // none: written
  };
  // The limit counts bytes: 255 letters plus one "é", two bytes in UTF-8, make 257 and are
  // refused, while 256 letters pass. The value 10 << 20 gives the 10485760 in the message. The
  // keys with a NUL are built with an explicit length, since a plain literal would end at the NUL
  // and the test would send a harmless key.
  const std::vector<Case> cases = {
      {std::string(256, 'k'), std::nullopt},
      {std::string(255, 'k') + "\u00e9", too_long},  // 257 bytes, 256 characters
      {std::string(257, 'k'), too_long},
      {std::string(10 << 20, 'k'), "The setting key is 10485760 bytes long, longer than the 256 bytes a key may have. "
                                   "Use a shorter key."},
      {std::string("theme\0x", 7), control},
      {std::string("\0", 1), control},
      {"theme\n", control},
      {"\ttheme", control},
      {"the\x1fme", control},
      {"the\x7fme", control},
      {"the\u0085me", control},  // C1, though it is white space too
      {"the\u009fme", control},
      {"th\u00a0\u2028\u00e9me", std::nullopt},  // white space and letters past C1
      {listing_key("source_panel_auto_use_enabled\r"), control},
  };
  for (const auto& c : cases) {
    // Keeps the ten-megabyte key out of the failure output, while the keys around the 256-byte
    // limit are still shown.
    SCOPED_TRACE(c.key.size() > 300 ? "long key" : c.key);
    // Accepted keys earlier in the table have already emitted events, so a refusal is measured
    // against the count just before it, not against zero.
    const std::size_t events_before = app.events().events().size();
    auto out = set(c.key, "on");
    if (!c.error) {
      ASSERT_TRUE(out.ok) << out.value.dump();
      EXPECT_EQ(app.setting_row(c.key), "on");
      continue;
    }
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.value, *c.error);
    EXPECT_FALSE(app.setting_row(c.key).has_value());
    EXPECT_EQ(app.events().events().size(), events_before);
  }
  // The carriage return sits at the end of the key, where trimming could remove it. This shows the
  // key was refused as sent and not cleaned up and stored under its canonical name.
  EXPECT_FALSE(app.setting_row(listing_key("source_panel_auto_use_enabled")).has_value());
  EXPECT_TRUE(tracker_empty(app.state()));
}

TEST_F(SettingsCommands, OnlyTheSupportModeIsCanonicalised) {
  // Both changes show in the result: " Matching_Results " loses its blanks and its capitals.
  ASSERT_TRUE(set("auto_fill_value_support_mode", " Matching_Results ").ok);
  EXPECT_EQ(app.setting_row("auto_fill_value_support_mode"), "matching_results");
  // A single write keeps "YES" as typed, even for a listing's boolean setting. The batch command
  // stores the same value as "true", so the two paths must not be assumed to normalise alike.
  ASSERT_TRUE(set(listing_key("source_panel_auto_use_enabled"), "YES").ok);
  EXPECT_EQ(app.setting_row(listing_key("source_panel_auto_use_enabled")), "YES");
  // Policy keys are refused only globally and only when spelled exactly.
  ASSERT_TRUE(set("Resolver_similarity_threshold", "0.5").ok);
  ASSERT_TRUE(set(listing_key("resolver_similarity_threshold"), "0.7").ok);
  EXPECT_EQ(app.setting_row(listing_key("resolver_similarity_threshold")), "0.7");
}

// The key is trimmed once, where the command parses it: only the parsed parts
// (setting key, listing scope) are trimmed; the key as sent is what is
// compared exactly, stored for a global write and reported.
TEST_F(SettingsCommands, AKeyIsTrimmedWhereItIsParsedAndOtherwiseKeptAsSent) {
  ScopedEnvironment diagnostics("test");
  // These are blanks outside ASCII, so trimming that knows only spaces and tabs would fail the
  // cases below.
  const std::string nbsp = "\u00a0", em = "\u2003", ideo = "\u3000";
  struct Case {
    std::string key;
    std::optional<std::string> stored_under;  // none: refused with `error`
    std::string stored_value_or_error;
  };
  // The same value is sent each time, and the result shows which rule matched. The retired
  // consensus key and the support mode are recognised after trimming. The orchestration and
  // similarity keys are compared exactly, so with a blank in front they are neither deleted nor
  // refused but stored as ordinary rows with the value unchanged.
  const std::vector<Case> cases = {
      {nbsp + "ebay_default_site_id" + em, nbsp + "ebay_default_site_id" + em, "Agreeing_Sources"},
      {ideo + "source_result_consensus_min_support" + nbsp, std::nullopt,
       "source_result_consensus_min_support is retired; save auto_fill_value_support_mode instead."},
      // Recognised by its trimmed setting key, so the value is canonicalised.
      {em + "auto_fill_value_support_mode" + ideo, em + "auto_fill_value_support_mode" + ideo, "agreeing_sources"},
      {nbsp + "unified_orchestration_enabled", nbsp + "unified_orchestration_enabled", "Agreeing_Sources"},
      {em + "resolver_similarity_threshold", em + "resolver_similarity_threshold", "Agreeing_Sources"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Serves two purposes: a refusal must leave this count as it is, and after a successful write
    // it is the index of that write's first diagnostic event.
    const std::size_t diagnostics_before = app.events().events_named(kDbWriteDiagnosticEvent).size();
    auto out = set(c.key, "Agreeing_Sources");
    if (!c.stored_under) {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.value, c.stored_value_or_error);
      EXPECT_EQ(app.events().events_named(kDbWriteDiagnosticEvent).size(), diagnostics_before);
      continue;
    }
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_EQ(app.setting_row(*c.stored_under), c.stored_value_or_error);
    const auto steps = app.events().events_named(kDbWriteDiagnosticEvent);
    ASSERT_GT(steps.size(), diagnostics_before);
    EXPECT_EQ(steps[diagnostics_before].payload["settingKey"], c.key);
  }
  // The first case stored its row under the padded key, so the trimmed name must still have none.
  EXPECT_FALSE(app.setting_row("ebay_default_site_id").has_value());
}

TEST_F(SettingsCommands, AListingScopedKeyWithBlanksReachesTheListingTrimmedOnce) {
  ScopedEnvironment diagnostics("test");
  // Blanks stand before the prefix, on both sides of the listing id and after the setting name.
  // All of them must go before the row key is built, or the listing's setting would end up under a
  // key that its readers do not look up.
  const std::string key =
      "\u2003listing_automation:\u00a0" + std::string(kListing) + "\u3000:auto_fill_extraction\u2028";
  auto out = set(key, "on");
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(app.setting_row(listing_key("auto_fill_extraction")), "on");
  EXPECT_FALSE(app.setting_row(key).has_value());
  const auto intent = db::read_listing_auto_fill_extraction(app.state(), ListingId::read(kListing).value());
  // A generation of 1 means one intent was recorded, so the trimmed id was recognised once and not
  // handled a second time on the way.
  EXPECT_EQ(intent.generation, 1u);
  EXPECT_EQ(intent.state, true);
  // The refresh need not have been sent by the time the command returns, so the test waits for it
  // before indexing into the list.
  ASSERT_TRUE(app.events().wait_for_events_named(services::kListingFieldConfidenceChangedEvent, 1));
  const auto refreshes = app.events().events_named(services::kListingFieldConfidenceChangedEvent);
  EXPECT_EQ(refreshes[0].payload["listing_id"], kListing);
  // Diagnostics report the key as the caller sent it, blanks included, although the row is stored
  // under the canonical key.
  EXPECT_EQ(app.events().events_named(kDbWriteDiagnosticEvent).front().payload["settingKey"], key);
}

TEST_F(SettingsCommands, MissingArgumentsAreRejectedBeforeTheBody) {
  Json args = Json::object();
  args["key"] = "theme";
  auto out = app.invoke("set_setting", args);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value,
            "invalid args `value` for command `set_setting`: command set_setting missing required key value");
  // Argument decoding fails ahead of the command's own work, so not even an announcement is sent.
  EXPECT_TRUE(app.events().events().empty());
}

// ---- listing-scoped writes ----

TEST_F(SettingsCommands, ListingScopedWriteIsCommittedBeforeItIsAnnounced) {
  const std::string key = listing_key("auto_fill_extraction");
  std::optional<std::string> seen_at_emit;
  // The probe reads through a separate connection, which sees committed rows only. If the
  // announcement went out inside an open transaction, seen_at_emit would not hold the new value.
  app.app().set_probe([&](std::string_view event, const Json&) -> Result<void> {
    if (event == services::kSettingsChangedEvent) seen_at_emit = app.setting_row(key);
    return {};
  });
  // No listing row: this path writes without the existence check.
  auto out = set(key, " on ");
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(seen_at_emit, " on ");
  EXPECT_TRUE(app.events().wait_for_events_named(services::kListingFieldConfidenceChangedEvent, 1));
  EXPECT_EQ(app.events().events_named(services::kListingFieldConfidenceChangedEvent)[0].payload["listing_id"], kListing);

  // The stored text keeps its blanks, yet " on " is still understood as true when the intent is
  // derived from it.
  auto intent = db::read_listing_auto_fill_extraction(app.state(), ListingId::read(kListing).value());
  EXPECT_EQ(intent.generation, 1u);
  EXPECT_EQ(intent.state, true);
  // A value that is no boolean word is stored but announces no intent.
  ASSERT_TRUE(set(key, "maybe").ok);
  EXPECT_EQ(db::read_listing_auto_fill_extraction(app.state(), ListingId::read(kListing).value()).generation, 1u);
}

// Each listing's extraction setting announces an intent; once written, the
// stored row says the same, so a full map forgets those and keeps only the
// intents of writes still on their way.
TEST_F(SettingsCommands, SettledIntentsOfManyListingsAreForgottenAndOneInFlightStays) {
  // Recorded directly and left unsettled, this stands for a write that has not finished while the
  // loop below fills the map.
  const auto in_flight = db::record_listing_auto_fill_extraction(app.state(), kListing, true);
  // Twice the capacity, so the map must drop entries during the loop even though one of them may
  // not be dropped.
  const int listings = static_cast<int>(db::kAutoFillExtractionIntentCapacity) * 2;
  for (int i = 0; i < listings; ++i) {
    const std::string key = "listing_automation:gone-" + std::to_string(i) + ":auto_fill_extraction";
    ASSERT_TRUE(set(key, i % 2 == 0 ? "on" : "off").ok) << i;
  }
  {
    // The inner block releases the mutex before the intent is read and settled below.
    auto& intents = *app.state().auto_fill_extraction_intents;
    std::lock_guard lock(intents.mutex);
    EXPECT_LE(intents.map.size(), db::kAutoFillExtractionIntentCapacity);
  }
  const auto kept = db::read_listing_auto_fill_extraction(app.state(), ListingId::read(kListing).value());
  // An equal generation shows that the entry is still the original one, not one that was forgotten
  // and recorded again.
  EXPECT_EQ(kept.generation, in_flight.generation);
  EXPECT_EQ(kept.state, true);
  db::settle_listing_auto_fill_extraction(app.state(), in_flight);
}

TEST_F(SettingsCommands, UnpersistedListingKeysAreOrdinaryGlobalRows) {
  const std::string key = "listing_automation:pending-7:auto_fill_extraction";
  ASSERT_TRUE(set(key, "true").ok);
  EXPECT_EQ(app.setting_row(key), "true");
  EXPECT_EQ(app.setting_row("listing_automation:pending-7:auto_fill_extraction"), "true");
  // Generation 0 means no intent was recorded. An id that starts with "pending-" does not count as
  // a stored listing here, so the write keeps its row and its change announcement but sends no
  // listing refresh.
  EXPECT_EQ(db::read_listing_auto_fill_extraction(app.state(), ListingId::trusted("pending-7")).generation, 0u);
  EXPECT_EQ(settings_changed_count(), 1u);
  EXPECT_TRUE(app.events().events_named(services::kListingFieldConfidenceChangedEvent).empty());
}

TEST_F(SettingsCommands, AFailedListingWriteRevertsTheIntentAndReportsTheError) {
  ScopedEnvironment diagnostics("test");
  // The trigger aborts any insert of a listing row, so the failure comes from SQLite in the middle
  // of the write, after the intent has been recorded.
  app.exec(
      "CREATE TRIGGER refuse_listing_rows BEFORE INSERT ON settings WHEN NEW.key LIKE 'listing_automation:%' "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  auto out = set(listing_key("auto_fill_extraction"), "true");
  ASSERT_FALSE(out.ok);
  EXPECT_THAT(out.value.get<std::string>(), HasSubstr("disk says no"));
  auto intent = db::read_listing_auto_fill_extraction(app.state(), ListingId::read(kListing).value());
  // Recording the intent gives generation 1 and taking it back gives 2. The number moves forward
  // on a revert instead of returning to 0, and the state becomes empty, so no reader keeps acting
  // on a value that was not stored.
  EXPECT_EQ(intent.generation, 2u);
  EXPECT_EQ(intent.state, std::nullopt);
  EXPECT_EQ(settings_changed_count(), 0u);
  // Only one phase step appears, the start of the upsert; a successful write has a second one for
  // its completion.
  EXPECT_EQ(diagnostic_events(app.events()),
            (std::vector<std::string>{"app-db-write-started", "app-db-write-phase", "app-db-write-error"}));
  const Json error = app.events().events_named(kDbWriteDiagnosticEvent).back().payload;
  EXPECT_EQ(error["dbStage"], "setting-upsert");
  EXPECT_EQ(error["dbWriteStatus"], "failed");
  EXPECT_THAT(error["error"].get<std::string>(), HasSubstr("disk says no"));
  EXPECT_TRUE(tracker_empty(app.state()));
}

TEST_F(SettingsCommands, WritesOfOneListingWaitForItsWriteLock) {
  ScopedEnvironment diagnostics("test");
  const std::string key = listing_key("source_panel_auto_search_enabled");
  // The id is padded on purpose: reading it trims the blanks, so the test must get the very lock
  // that the command takes for the canonical id.
  auto lock = db::listing_write_lock(*app.state().listing_write_locks,
                                     ListingId::read(std::string(" ") + std::string(kListing) + " ").value());
  // Held by the test's thread, which also performs the other listing's write further down. One
  // lock shared by all listings would block that call, so its completion shows the locks are
  // separate.
  std::unique_lock held(*lock);
  // The write needs its own thread, because it blocks until this one lets go of the lock.
  auto pending = std::async(std::launch::async, [&] { return set(key, "true"); });
  // The write has announced its upsert and now waits for the lock.
  ASSERT_TRUE(app.events().wait_for_events_named(kDbWriteDiagnosticEvent, 2));
  // The two events prove the write has started; the timeout then shows it is blocked, not merely
  // slow to begin.
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  EXPECT_FALSE(app.setting_row(key).has_value());
  // Another listing is not held up.
  ASSERT_TRUE(set("listing_automation:other-listing:source_panel_auto_search_enabled", "false").ok);
  // Must come before pending.get(), which would otherwise wait for a write that is itself waiting
  // for this lock.
  held.unlock();
  auto out = pending.get();
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(app.setting_row(key), "true");
}

TEST_F(SettingsCommands, SetSettingDiagnosticsUnderTestRedactTheValue) {
  ScopedEnvironment diagnostics("test");
  ASSERT_TRUE(set("ebay_listing_title_suffix", "Très rare").ok);
  EXPECT_EQ(diagnostic_events(app.events()),
            (std::vector<std::string>{"app-db-write-started", "app-db-write-phase", "app-db-write-phase",
                                      "app-db-write-completed"}));
  const auto steps = app.events().events_named(kDbWriteDiagnosticEvent);
  const Json& started = steps[0].payload;
  // "Très rare" has 9 characters but 10 bytes in UTF-8, so the reported length counts characters.
  EXPECT_EQ(started["settingValueLength"], 9);
  // Null because the text is no boolean word.
  EXPECT_TRUE(started["settingValueBoolean"].is_null());
  EXPECT_EQ(started["settingValueRedacted"], true);
  EXPECT_EQ(started["settingKey"], "ebay_listing_title_suffix");
  EXPECT_EQ(started["dbCommand"], "set_setting");
  EXPECT_FALSE(started.contains("listingId"));
  EXPECT_EQ(steps[1].payload["dbStage"], "setting-upsert-start");
  EXPECT_EQ(steps[2].payload["dbStage"], "setting-upsert-complete");
  EXPECT_EQ(steps[3].payload["dbWriteStatus"], "success");
  EXPECT_EQ(steps[3].payload["expectedNext"], "render");
  // Looks for the plain ASCII part of the value, so a match does not depend on how the "è" is
  // written in the JSON.
  for (const auto& step : steps) EXPECT_THAT(step.payload.dump(), ::testing::Not(HasSubstr("rare")));
  EXPECT_TRUE(tracker_empty(app.state()));
}

TEST_F(SettingsCommands, AFailedAnnouncementFailsSetSettingAfterTheWrite) {
  app.app().set_probe([](std::string_view event, const Json&) -> Result<void> {
    if (event == services::kSettingsChangedEvent) return fail("window gone");
    return {};
  });
  auto out = set("theme", "dark");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value, "window gone");
  // The error reaches the caller although the row is already committed, so a failed set_setting
  // does not prove that nothing was written. The batch command treats the same lost announcement
  // as a success.
  EXPECT_EQ(app.setting_row("theme"), "dark");
}

// ---- set_automation_settings ----

class AutomationSettingsCommand : public SettingsCommands {
 protected:
  // The batch command refuses a listing that has no row, unlike the single write, so these tests
  // need one in place first.
  void SetUp() override { app.add_listing(std::string(kListing)); }
};

TEST_F(AutomationSettingsCommand, WritesTheCanonicalBatchAtOnceAndAnnouncesAfterCommit) {
  ScopedEnvironment diagnostics("test");
  std::optional<std::string> seen_at_emit;
  app.app().set_probe([&](std::string_view event, const Json&) -> Result<void> {
    // Reads the second setting of the batch, so the announcement must come after the whole batch
    // is committed, not after its first row.
    if (event == services::kSettingsChangedEvent) seen_at_emit = app.setting_row(listing_key("ebay_auto_lookup_mode"));
    return {};
  });
  auto out = app.invoke("set_automation_settings",
                        batch_args(" " + std::string(kListing) + " ",
                                   {{"source_panel_auto_use_enabled", "YES"}, {"ebay_auto_lookup_mode", "Inherit"}}));
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_TRUE(out.value.is_null());
  // The batch stores canonical values: "YES" becomes "true", and "Inherit" becomes "inherit" in
  // the check below.
  EXPECT_EQ(app.setting_row(listing_key("source_panel_auto_use_enabled")), "true");
  EXPECT_EQ(seen_at_emit, "inherit");
  // A single distinct timestamp across both rows shows that they were stamped together as one
  // change.
  EXPECT_EQ(app.query_int("SELECT COUNT(DISTINCT updated_at) FROM settings WHERE key LIKE 'listing_automation:%'"), 1);
  EXPECT_TRUE(app.events().wait_for_events_named(services::kListingFieldConfidenceChangedEvent, 1));

  // A batch reports no phase steps, so its successful sequence is just start and completion.
  EXPECT_EQ(diagnostic_events(app.events()),
            (std::vector<std::string>{"app-db-write-started", "app-db-write-completed"}));
  const Json started = app.events().events_named(kDbWriteDiagnosticEvent)[0].payload;
  EXPECT_EQ(started["listingId"], kListing);
  EXPECT_EQ(started["changeCount"], 2);
  EXPECT_EQ(started["settingCount"], 2);
  // The names appear without the listing prefix and in the order of the request.
  EXPECT_EQ(started["settingKeys"], Json::parse(R"(["source_panel_auto_use_enabled","ebay_auto_lookup_mode"])"));
  EXPECT_EQ(started["settingValuesRedacted"], true);
  EXPECT_FALSE(started.contains("settingKey"));
}

TEST_F(AutomationSettingsCommand, AListingWithoutARowGetsNothingWritten) {
  ScopedEnvironment diagnostics("test");
  auto out = app.invoke("set_automation_settings", batch_args("no-such-listing", {{"ebay_auto_use_enabled", "1"}}));
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value, "Listing not found. Refresh the list.");
  EXPECT_FALSE(app.setting_row("listing_automation:no-such-listing:ebay_auto_use_enabled").has_value());
  EXPECT_EQ(settings_changed_count(), 0u);
  // Unlike a malformed request, an unknown listing is found out only inside the transaction, so
  // the write has already been traced as started and must be closed with an error.
  EXPECT_EQ(diagnostic_events(app.events()), (std::vector<std::string>{"app-db-write-started", "app-db-write-error"}));
  const Json error = app.events().events_named(kDbWriteDiagnosticEvent).back().payload;
  EXPECT_EQ(error["dbStage"], "settings-transaction");
  EXPECT_EQ(error["dbErrorKind"], "not_found");
  EXPECT_TRUE(tracker_empty(app.state()));
}

TEST_F(AutomationSettingsCommand, InvalidRequestsWriteNothingAndLeaveNoTrace) {
  ScopedEnvironment diagnostics("test");
  auto invalid =
      app.invoke("set_automation_settings",
                 batch_args(std::string(kListing), {{"ebay_auto_use_enabled", "1"}, {"ebay_auto_use_enabled", "0"}}));
  EXPECT_EQ(invalid.value, "Automation settings batch contains a duplicate setting key.");
  Json bad = batch_args(std::string(kListing), {{"ebay_auto_use_enabled", "1"}});
  // An integer in place of the string makes the request fail to decode, before any check of the
  // batch's contents.
  bad["request"]["settings"][0]["value"] = 1;
  auto undecodable = app.invoke("set_automation_settings", bad);
  EXPECT_FALSE(undecodable.ok);
  EXPECT_THAT(undecodable.value.get<std::string>(),
              HasSubstr("invalid args `request` for command `set_automation_settings`: invalid type: integer `1`"));
  auto missing = app.invoke("set_automation_settings", Json::object());
  EXPECT_THAT(missing.value.get<std::string>(), HasSubstr("missing required key request"));
  // Covers all three requests above: the duplicate, the undecodable one and the missing one.
  EXPECT_TRUE(app.events().events().empty());
  EXPECT_FALSE(app.setting_row(listing_key("ebay_auto_use_enabled")).has_value());
}

TEST_F(AutomationSettingsCommand, TheRequestsListingIdIsTrimmedOnceAndAnOverlongOneRefused) {
  // One byte over the limit, the smallest id that must be refused for its length.
  const std::string overlong(ListingId::kMaxBytes + 1, 'x');
  struct Case {
    std::string listing_id;
    std::string answer;
  };
  // The answers show how far each id gets. Blank, "last_used" and "pending-" ids are refused as a
  // scope after trimming. The id of exactly kMaxBytes passes the length check despite the blanks
  // around it and fails only because no such listing exists.
  const Case cases[] = {
      {"  last_used ", std::string(kInvalidPersistedScopeMessage)},
      {" \t\u3000", std::string(kInvalidPersistedScopeMessage)},
      {" pending-9 ", std::string(kInvalidPersistedScopeMessage)},
      {overlong, std::string(ListingId::kTooLong)},
      // Only the id itself counts towards the limit, not the space around it.
      {"\u3000 " + std::string(ListingId::kMaxBytes, 'y') + " \t", "Listing not found. Refresh the list."},
  };
  for (const Case& c : cases) {
    auto out = app.invoke("set_automation_settings", batch_args(c.listing_id, {{"ebay_auto_use_enabled", "1"}}));
    EXPECT_FALSE(out.ok) << c.listing_id;
    EXPECT_EQ(out.value, c.answer) << c.listing_id;
  }
  // A malformed request is reported before its overlong id.
  Json bad = batch_args(overlong, {{"ebay_auto_use_enabled", "1"}});
  bad["request"]["settings"][0]["value"] = 1;
  auto undecodable = app.invoke("set_automation_settings", bad);
  EXPECT_THAT(undecodable.value.get<std::string>(),
              HasSubstr("invalid args `request` for command `set_automation_settings`: invalid type: integer `1`"));
  // No listing has a row under the prefix, so the count covers every request in this test,
  // whatever id it was trimmed to.
  EXPECT_EQ(app.query_int("SELECT COUNT(*) FROM settings WHERE key LIKE 'listing_automation:%'"), 0);
}

TEST_F(AutomationSettingsCommand, ALostAnnouncementIsRecordedAsDegradedNotFailed) {
  ScopedEnvironment diagnostics("test");
  app.app().set_probe([](std::string_view event, const Json&) -> Result<void> {
    if (event == services::kSettingsChangedEvent) return fail("window gone");
    return {};
  });
  auto out =
      app.invoke("set_automation_settings", batch_args(std::string(kListing), {{"kerboai_auto_use_enabled", "no"}}));
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(app.setting_row(listing_key("kerboai_auto_use_enabled")), "false");
  // The completion is reported before the notification error: the write counts as done once
  // committed, and the lost announcement is added as a separate, degraded step.
  EXPECT_EQ(diagnostic_events(app.events()), (std::vector<std::string>{"app-db-write-started", "app-db-write-completed",
                                                                       "app-db-write-notification-error"}));
  const Json degraded = app.events().events_named(kDbWriteDiagnosticEvent).back().payload;
  EXPECT_EQ(degraded["dbWriteStatus"], "degraded");
  EXPECT_EQ(degraded["error"], "window gone");
}

}  // namespace
}  // namespace kerbonix::settings
