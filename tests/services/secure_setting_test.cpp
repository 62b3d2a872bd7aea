#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/secure_setting.hpp"
#include "services/settings_access.hpp"
#include "services/settings_db.hpp"
#include "platform/credential_store.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::services {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using kerbonix::testing::ScopedEnvironment;

const std::string kIdentifier = KERBONIX_APP_IDENTIFIER;

TEST(SecureSettingEntry, ServiceNameFollowsTheEnvironment) {
  platform::ScopedMemoryCredentialStore store;
  struct Case {
    std::optional<std::string> env;
    std::string service;
  } cases[] = {
      {std::nullopt, kIdentifier},     {"dev", kIdentifier + ".dev"}, {"test", kIdentifier + ".test"},
      {"DEV", kIdentifier},            {"development", kIdentifier},  {"", kIdentifier},
      {" dev", kIdentifier},           {"prod", kIdentifier},
  };
  for (const auto& c : cases) {
    ScopedEnvironment env(c.env);
    auto entry = open_secure_setting_entry("cloud_app_token");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->service, c.service) << c.env.value_or("<unset>");
    EXPECT_EQ(entry->account, "cloud_app_token");
  }
}

TEST(SecureSettingEntry, OnlyTheCloudTokenHasAnEntry) {
  platform::ScopedMemoryCredentialStore store;
  auto entry = open_secure_setting_entry("ebay_refresh_token");
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error(), "Unsupported secure setting key: ebay_refresh_token");
  EXPECT_FALSE(open_secure_setting_entry("Cloud_App_Token"));

  // The three operations treat other keys as having nothing stored, without
  // touching the store.
  auto read = read_secure_setting("theme");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::nullopt);
  EXPECT_TRUE(write_secure_setting("theme", "x"));
  EXPECT_TRUE(delete_secure_setting("theme"));
  EXPECT_EQ(store->call_count(), 0u);
}

TEST(SecureSetting, EnvironmentsKeepSeparateTokens) {
  platform::ScopedMemoryCredentialStore store;
  {
    ScopedEnvironment env("test");
    ASSERT_TRUE(write_secure_setting("cloud_app_token", "test-tok"));
  }
  {
    ScopedEnvironment env(std::nullopt);
    EXPECT_EQ(*read_secure_setting("cloud_app_token"), std::nullopt);
    ASSERT_TRUE(write_secure_setting("cloud_app_token", "release-tok"));
  }
  ScopedEnvironment env("test");
  EXPECT_EQ(*read_secure_setting("cloud_app_token"), "test-tok");
  auto entry = store->get(kIdentifier + ".test", "cloud_app_token");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->label, "Kerbonix cloud token");
}

TEST(SecureSetting, ValuesAreTrimmedBothWaysAndBlankIsNeverStored) {
  ScopedEnvironment env(std::nullopt);
  platform::ScopedMemoryCredentialStore store;
  ASSERT_TRUE(write_secure_setting("cloud_app_token", "\u2028 tok \u00a0"));
  EXPECT_EQ(store->get(kIdentifier, "cloud_app_token")->secret, "tok");

  store->put(kIdentifier, "cloud_app_token", "\t padded \n");
  EXPECT_EQ(*read_secure_setting("cloud_app_token"), "padded");
  store->put(kIdentifier, "cloud_app_token", " \u3000 ");
  EXPECT_EQ(*read_secure_setting("cloud_app_token"), std::nullopt);

  ASSERT_TRUE(write_secure_setting("cloud_app_token", "  "));
  EXPECT_EQ(store->entry_count(), 0u);
  // Deleting when nothing is stored is success.
  EXPECT_TRUE(write_secure_setting("cloud_app_token", ""));
  EXPECT_TRUE(delete_secure_setting("cloud_app_token"));
}

TEST(SecureSetting, SizeLimitCountsUtf16CodeUnits) {
  ScopedEnvironment env(std::nullopt);
  platform::ScopedMemoryCredentialStore store;
  std::string astral;  // U+1F511, two UTF-16 code units each
  for (int i = 0; i < 640; ++i) astral += "\U0001F511";
  struct Case {
    std::string value;
    bool fits;
  } cases[] = {
      {std::string(1280, 'a'), true},
      {std::string(1281, 'a'), false},
      {astral, true},
      {astral + "a", false},
      // 1280 two-byte UTF-8 characters are still 1280 code units.
      {[] {
         std::string s;
         for (int i = 0; i < 1280; ++i) s += "\u00e9";
         return s;
       }(),
       true},
  };
  for (const auto& c : cases) {
    auto r = write_secure_setting("cloud_app_token", c.value);
    EXPECT_EQ(r.has_value(), c.fits) << c.value.size();
    if (!r) {
      EXPECT_THAT(r.error().message, Not(HasSubstr(c.value.substr(0, 8))));
    }
  }
}

TEST(SecureSetting, UndecodableSecretIsAFailureAndTheTableTakesOver) {
  ScopedEnvironment env(std::nullopt);
  platform::ScopedMemoryCredentialStore store;
  store->put(kIdentifier, "cloud_app_token", "tok\xff\xfe");
  auto r = read_secure_setting("cloud_app_token");
  ASSERT_FALSE(r);

  kerbonix::testing::SettingsDb db;
  db.put_row("cloud_app_token", "row-tok");
  ::testing::internal::CaptureStderr();
  auto value = read_setting_value(db.pool(), "cloud_app_token");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "row-tok");
  EXPECT_EQ(err, "Secure setting read failed for key 'cloud_app_token': " + r.error().message + ". Using DB fallback.\n");
}

TEST(SecureSetting, StoreFailuresAreReturnedAsTheStoresDescription) {
  ScopedEnvironment env(std::nullopt);
  platform::ScopedMemoryCredentialStore store;
  store->fail_all("The keyring is locked");
  auto read = read_secure_setting("cloud_app_token");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "The keyring is locked");
  for (auto r : {write_secure_setting("cloud_app_token", "tok"), delete_secure_setting("cloud_app_token")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The keyring is locked");
  }
}

TEST(TrimUnicodeWhiteSpace, RemovesWhiteSpaceCodePointsAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085x\u0085", "x"},
      {"a b", "a b"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
      {"\ufeffx", "\ufeffx"},              // nor is the byte-order mark
      {" \xff ", "\xff"},                  // trimming stops at bytes that are not UTF-8
      {"\xe3\x80", "\xe3\x80"},            // a cut-off sequence is left alone
      {"x \xe3\x80\x80", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kerbonix::services
