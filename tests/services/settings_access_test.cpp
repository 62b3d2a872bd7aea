#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/secure_setting.hpp"
#include "services/settings_access.hpp"
#include "services/settings_db.hpp"
#include "core/clock.hpp"
#include "platform/credential_store.hpp"

namespace kerbonix::services {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using kerbonix::testing::ScopedEnvironment;
using kerbonix::testing::SettingsDb;

constexpr const char* kService = KERBONIX_APP_IDENTIFIER;

class SettingsAccess : public ::testing::Test {
 protected:
  ScopedEnvironment release_env{std::nullopt};
  platform::ScopedMemoryCredentialStore store;
  SettingsDb db;

  std::optional<std::string> stored_secret() {
    auto e = store->get(kService, "cloud_app_token");
    return e ? std::optional<std::string>(e->secret) : std::nullopt;
  }
  std::optional<std::string> read(std::string_view key) {
    auto r = read_setting_value(db.pool(), key);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : std::nullopt;
  }
};

// With a working credential store

TEST_F(SettingsAccess, TokenGoesToTheStoreTrimmedAndLeavesNoRow) {
  db.put_row("cloud_app_token", "stale-copy");
  ASSERT_TRUE(write_setting_value(db.pool(), "cloud_app_token", "  \u00a0tok-123\t\n"));
  EXPECT_EQ(stored_secret(), "tok-123");
  EXPECT_EQ(db.row("cloud_app_token"), std::nullopt);
  EXPECT_EQ(read("cloud_app_token"), "tok-123");
}

TEST_F(SettingsAccess, StoreValueWinsOverAStaleRow) {
  store->put(kService, "cloud_app_token", "from-store");
  db.put_row("cloud_app_token", "from-row");
  EXPECT_EQ(read("cloud_app_token"), "from-store");
}

TEST_F(SettingsAccess, TokenRowIsTrimmedWhenTheStoreHasNoEntry) {
  db.put_row("cloud_app_token", "  tok-row \u3000");
  EXPECT_EQ(read("cloud_app_token"), "tok-row");
  db.put_row("cloud_app_token", " \t\u2003 ");
  EXPECT_EQ(read("cloud_app_token"), std::nullopt);
}

TEST_F(SettingsAccess, BlankStoreSecretFallsThroughToTheRow) {
  store->put(kService, "cloud_app_token", "   ");
  db.put_row("cloud_app_token", "tok-row");
  EXPECT_EQ(read("cloud_app_token"), "tok-row");
}

TEST_F(SettingsAccess, BlankTokenRemovesEntryAndRow) {
  store->put(kService, "cloud_app_token", "tok");
  db.put_row("cloud_app_token", "tok");
  ASSERT_TRUE(write_setting_value(db.pool(), "cloud_app_token", " \t "));
  EXPECT_EQ(store->entry_count(), 0u);
  EXPECT_EQ(db.row("cloud_app_token"), std::nullopt);
  EXPECT_EQ(read("cloud_app_token"), std::nullopt);
}

TEST_F(SettingsAccess, DeleteTokenRemovesEntryAndRow) {
  store->put(kService, "cloud_app_token", "tok");
  db.put_row("cloud_app_token", "tok");
  ASSERT_TRUE(delete_setting_value(db.pool(), "cloud_app_token"));
  EXPECT_EQ(store->entry_count(), 0u);
  EXPECT_EQ(db.row("cloud_app_token"), std::nullopt);
}

// With a failing credential store: one stderr line, never the token, and the
// table takes over.

TEST_F(SettingsAccess, FailingStoreKeepsTheTrimmedTokenInTheTable) {
  store->fail_all("No Secret Service is running");
  ::testing::internal::CaptureStderr();
  auto written = write_setting_value(db.pool(), "cloud_app_token", "  secret-tok  ");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(err,
            "Secure setting write failed for key 'cloud_app_token': No Secret Service is running. "
            "Using settings DB value.\n");
  EXPECT_EQ(db.row("cloud_app_token"), "secret-tok");

  // Said once for this data folder: what follows is for the debug level.
  ::testing::internal::CaptureStderr();
  auto value = read_setting_value(db.pool(), "cloud_app_token");
  err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "secret-tok");
  EXPECT_EQ(err, "");

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(delete_setting_value(db.pool(), "cloud_app_token"));
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  EXPECT_EQ(db.row("cloud_app_token"), std::nullopt);
}

TEST_F(SettingsAccess, AFailingStoreIsSaidOncePerDataFolder) {
  store->fail_all("No Secret Service is running");
  db.put_row("cloud_app_token", "tok");
  const std::string line =
      "Secure setting read failed for key 'cloud_app_token': No Secret Service is running. Using DB fallback.\n";
  for (const char* expected : {line.c_str(), "", ""}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read("cloud_app_token"), "tok");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
  }
  EXPECT_TRUE(db.row(std::string(kSecureStoreFallbackNoticedKey)));
  // Another data folder has not been told yet.
  SettingsDb other;
  other.put_row("cloud_app_token", "tok");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(read_setting_value(other.pool(), "cloud_app_token"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
}

TEST_F(SettingsAccess, FailedWriteRemovesTheOlderStoreEntrySoTheNewRowIsRead) {
  store->put(kService, "cloud_app_token", "old-tok");
  store->fail_writes("write refused");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_setting_value(db.pool(), "cloud_app_token", "new-tok"));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, Not(HasSubstr("new-tok")));
  EXPECT_EQ(store->entry_count(), 0u);
  store->fail_writes(std::nullopt);
  EXPECT_EQ(read("cloud_app_token"), "new-tok");
}

TEST_F(SettingsAccess, BlankTokenWithFailingDeleteStillClearsTheRow) {
  db.put_row("cloud_app_token", "tok");
  store->fail_removes("locked");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_setting_value(db.pool(), "cloud_app_token", ""));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Secure setting delete failed for key 'cloud_app_token': locked. Continuing with DB cleanup.\n");
  EXPECT_EQ(db.row("cloud_app_token"), std::nullopt);
}

TEST_F(SettingsAccess, TokenTooLongForTheStoreIsKeptInTheTable) {
  std::string token(1281, 'a');
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_setting_value(db.pool(), "cloud_app_token", token));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Secure setting write failed for key 'cloud_app_token': "));
  EXPECT_THAT(err, Not(HasSubstr(token.substr(0, 16))));
  EXPECT_EQ(store->entry_count(), 0u);
  EXPECT_EQ(db.row("cloud_app_token"), token);
  EXPECT_EQ(read("cloud_app_token"), token);
}

TEST_F(SettingsAccess, DatabaseFailureAfterAStoredTokenIsReported) {
  SettingsDb no_table(false);
  auto r = write_setting_value(no_table.pool(), "cloud_app_token", "tok");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message, HasSubstr("no such table: settings"));
  // The token is in the store anyway, and the next read finds it there.
  EXPECT_EQ(stored_secret(), "tok");
  auto read_back = read_setting_value(no_table.pool(), "cloud_app_token");
  ASSERT_TRUE(read_back);
  EXPECT_EQ(*read_back, "tok");
}

// Retired credential keys

TEST_F(SettingsAccess, AllTwentySixLegacyKeysAreRecognisedExactly) {
  const char* keys[] = {
      "gemini_api_key", "bestbuy_api_key", "ebay_client_id", "ebay_client_secret", "discogs_consumer_key",
      "discogs_consumer_secret", "discogs_user_agent", "discogs_access_token", "discogs_access_token_secret",
      "discogs_request_token", "discogs_request_token_secret", "ebay_app_access_token",
      "ebay_app_access_token_expires_at", "ebay_access_token", "ebay_access_token_expires_at",
      "ebay_refresh_token", "ebay_refresh_token_expires_at", "wikipedia_client_id", "wikipedia_redirect_uri",
      "wikipedia_loopback_redirect_url", "wikipedia_access_token", "wikipedia_access_token_expires_at",
      "wikipedia_refresh_token", "wikipedia_refresh_token_expires_at", "wikipedia_oauth_state",
      "wikipedia_oauth_code_verifier"};
  EXPECT_EQ(std::size(keys), 26u);
  for (const char* key : keys) EXPECT_TRUE(is_legacy_secret_setting_key(key)) << key;
  for (const char* key : {"EBAY_REFRESH_TOKEN", " ebay_refresh_token", "ebay_refresh_token ", "cloud_app_token",
                          "ebay_refresh", "", "discogs_user_agent_x"}) {
    EXPECT_FALSE(is_legacy_secret_setting_key(key)) << key;
  }
}

TEST_F(SettingsAccess, LegacyKeyIsNeverStoredAndAnOldRowStaysInvisible) {
  db.put_row("ebay_refresh_token", "old-refresh");
  EXPECT_EQ(read("ebay_refresh_token"), std::nullopt);
  ASSERT_TRUE(write_setting_value(db.pool(), "ebay_refresh_token", "new-refresh"));
  EXPECT_EQ(db.row("ebay_refresh_token"), std::nullopt);
  db.put_row("discogs_access_token", "x");
  ASSERT_TRUE(delete_setting_value(db.pool(), "discogs_access_token"));
  EXPECT_EQ(db.row("discogs_access_token"), std::nullopt);
  EXPECT_EQ(store->call_count(), 0u);
}

// Ordinary keys

TEST_F(SettingsAccess, OrdinaryValuesAreStoredAndReadExactly) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"theme", "  dark \t"},
      {"empty_value", ""},
      {"Cloud_App_Token", " looks-like-a-token "},
      {" cloud_app_token", " spaced-key "},
      {"cloud_app_token ", "trailing-space-key"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_setting_value(db.pool(), c.key, c.value)) << c.key;
    EXPECT_EQ(read(c.key), std::optional<std::string>(c.value)) << c.key;
    EXPECT_EQ(db.row(c.key), std::optional<std::string>(c.value)) << c.key;
  }
  EXPECT_EQ(read("never_written"), std::nullopt);
  EXPECT_EQ(store->call_count(), 0u);
}

TEST_F(SettingsAccess, SecondWriteKeepsOneRowWithANewerTimestamp) {
  using namespace std::chrono;
  SystemTime t = sys_days{year{2026} / 3 / 1} + hours{9};
  set_clock_override({[&] { return t; }, {}, {}});
  ASSERT_TRUE(write_setting_value(db.pool(), "theme", "light"));
  EXPECT_EQ(db.updated_at("theme"), "2026-03-01T09:00:00+00:00");
  t += milliseconds{1500};
  ASSERT_TRUE(write_setting_value(db.pool(), "theme", "dark"));
  set_clock_override({});
  EXPECT_EQ(db.row_count(), 1);
  EXPECT_EQ(db.row("theme"), "dark");
  EXPECT_EQ(db.updated_at("theme"), "2026-03-01T09:00:01.500+00:00");
}

TEST_F(SettingsAccess, DeletingAMissingRowSucceeds) {
  EXPECT_TRUE(delete_setting_value(db.pool(), "nothing_here"));
  EXPECT_TRUE(delete_setting_row(db.pool(), "nothing_here"));
}

TEST_F(SettingsAccess, DatabaseFailuresAreTheSqlLayersOwnMessage) {
  SettingsDb no_table(false);
  std::string expected = "error returned from database: (code: 1) no such table: settings";
  auto r1 = read_setting_value(no_table.pool(), "theme");
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error(), expected);
  auto r2 = write_setting_value(no_table.pool(), "theme", "x");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), expected);
  auto r3 = delete_setting_value(no_table.pool(), "theme");
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error(), expected);
}

}  // namespace
}  // namespace kerbonix::services
