/*
 * Checks two start-up steps that take credentials out of the settings table: one deletes the rows
 * under retired secret keys, the other moves the cloud token into the credential store. Each test
 * writes rows through StartupDb, runs the step on the same pool, then looks at the table and, for
 * the move, at the store. A token row goes once the store has taken the token, or when it holds
 * only blanks. If the store refuses, the row stays so that a later start can try again.
 */
#include <gtest/gtest.h>

#include "services/secure_setting.hpp"
#include "services/settings_access.hpp"
#include "startup/settings/retired_setting_keys.hpp"
#include "startup/settings/startup_settings.hpp"
#include "platform/credential_store.hpp"
#include "startup_db.hpp"

namespace kerbonix::testing {
namespace {

using Rows = std::map<std::string, std::string>;

TEST(PurgeRetiredCredentials, DeletesEveryLegacyRowAndNothingElse) {
  StartupDb db;
  for (std::string_view key : services::kLegacySecretSettingKeys) db.put_setting(std::string(key), "secret");
  // These rows come close to a retired key but must survive: one carries a listing prefix, one
  // differs only in case. The purge therefore has to compare whole keys exactly, not by suffix or
  // ignoring case.
  db.put_setting("listing_automation:L1:ebay_refresh_token", "scoped");
  db.put_setting("Ebay_Refresh_Token", "other case");
  db.put_setting("ebay_default_marketplace_id", "EBAY_US");
  ASSERT_TRUE(startup::purge_retired_credential_settings(db.pool()).has_value());
  EXPECT_EQ(db.settings(), (Rows{{"listing_automation:L1:ebay_refresh_token", "scoped"},
                                 {"Ebay_Refresh_Token", "other case"},
                                 {"ebay_default_marketplace_id", "EBAY_US"}}));
  // With the legacy rows already gone, the purge must still succeed, since it can run at each
  // start.
  ASSERT_TRUE(startup::purge_retired_credential_settings(db.pool()).has_value());
}

// The list the purge walks is the list setting access refuses to keep.
TEST(PurgeRetiredCredentials, ListAgreesWithSettingAccess) {
  for (std::string_view key : services::kLegacySecretSettingKeys) {
    EXPECT_TRUE(services::is_legacy_secret_setting_key(key)) << key;
  }
}

class CloudTokenMove : public ::testing::Test {
 protected:
  // A failed read is reported here and then returned as nullopt, so it looks like a missing secret
  // to the caller.
  std::optional<std::string> stored_secret() {
    auto read = services::read_secure_setting(services::kCloudAppTokenKey);
    EXPECT_TRUE(read.has_value());
    return read ? *read : std::nullopt;
  }

  platform::ScopedMemoryCredentialStore store_;
  StartupDb db_;
};

TEST_F(CloudTokenMove, TokenMovesTrimmedIntoTheStoreAndTheRowGoes) {
  db_.put_setting("cloud_app_token", "  tok-123 \n");
  ASSERT_TRUE(startup::move_cloud_token_to_secure_store(db_.pool()).has_value());
  EXPECT_FALSE(db_.setting("cloud_app_token").has_value());
  EXPECT_EQ(stored_secret(), "tok-123");
}

TEST_F(CloudTokenMove, BlankTokenRowIsDeletedWithoutTouchingTheStore) {
  db_.put_setting("cloud_app_token", " \t ");
  ASSERT_TRUE(startup::move_cloud_token_to_secure_store(db_.pool()).has_value());
  EXPECT_FALSE(db_.setting("cloud_app_token").has_value());
  EXPECT_EQ(store_->call_count(), 0u);
}

TEST_F(CloudTokenMove, NoRowNoWork) {
  ASSERT_TRUE(startup::move_cloud_token_to_secure_store(db_.pool()).has_value());
  EXPECT_EQ(store_->call_count(), 0u);
  EXPECT_TRUE(db_.settings().empty());
}

TEST_F(CloudTokenMove, RefusedStoreKeepsTheRowAndLogsWithoutTheToken) {
  db_.put_setting("cloud_app_token", " tok-123 ");
  store_->fail_writes("keyring is locked");
  for (int start = 0; start < 2; ++start) {
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(startup::move_cloud_token_to_secure_store(db_.pool()).has_value());
    // Said at the first start only; the next starts keep it for the debug level.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              start == 0 ? "Secure setting migration failed for key 'cloud_app_token': keyring is locked. Keeping DB "
                           "value.\n"
                         : "");
    // The row keeps its blanks: trimming applies to the copy sent to the store, never to the
    // stored value.
    EXPECT_EQ(db_.setting("cloud_app_token"), " tok-123 ");
  }
  store_->fail_writes(std::nullopt);
  ASSERT_TRUE(startup::move_cloud_token_to_secure_store(db_.pool()).has_value());
  EXPECT_FALSE(db_.setting("cloud_app_token").has_value());
  EXPECT_EQ(stored_secret(), "tok-123");
}

TEST_F(CloudTokenMove, AStoreMessageEchoingTheTokenIsRedacted) {
  db_.put_setting("cloud_app_token", "tok-123");
  // The token stands twice in the message, so redacting just the first occurrence would fail.
  store_->fail_writes("cannot store tok-123 (tok-123)");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(startup::move_cloud_token_to_secure_store(db_.pool()).has_value());
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
  // Proves that a line was logged; without this, empty output would pass the check above.
  EXPECT_NE(line.find("Keeping DB value."), std::string::npos) << line;
  EXPECT_EQ(db_.setting("cloud_app_token"), "tok-123");
}

TEST_F(CloudTokenMove, ADatabaseErrorEndsTheStep) {
  db_.exec("DROP TABLE settings");
  // Unlike a refusing store, which still counts as success, a database error is returned to the
  // caller.
  auto moved = startup::move_cloud_token_to_secure_store(db_.pool());
  ASSERT_FALSE(moved.has_value());
  EXPECT_NE(moved.error().message.find("no such table: settings"), std::string::npos) << moved.error();
}

}  // namespace
}  // namespace kerbonix::testing
