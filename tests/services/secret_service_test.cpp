#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "services/settings_access.hpp"
#include "services/settings_db.hpp"
#include "platform/credential_store.hpp"

namespace kerbonix::services {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The real Secret Service store, pointed at a session bus that does not exist:
// the situation of a machine where no Secret Service runs. The user's keyring is
// never reached.
class NoSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kerbonix-test/bus", 1);
    platform::set_credential_store_for_tests(std::make_shared<platform::SecretServiceCredentialStore>());
  }
  void TearDown() override {
    platform::set_credential_store_for_tests(nullptr);
    if (previous_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  std::optional<std::string> previous_;
};

TEST_F(NoSecretService, EveryCallFailsRatherThanReportingNothingStored) {
  platform::SecretServiceCredentialStore store;
  auto read = store.read("kerbonix.test.service", "cloud_app_token");
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().message.empty());
  EXPECT_FALSE(store.write("kerbonix.test.service", "cloud_app_token", "label", "tok"));
  EXPECT_FALSE(store.remove("kerbonix.test.service", "cloud_app_token"));
}

TEST_F(NoSecretService, TokenFallsBackToTheSettingsTable) {
  kerbonix::testing::SettingsDb db;
  ::testing::internal::CaptureStderr();
  auto written = write_setting_value(db.pool(), "cloud_app_token", " headless-tok ");
  auto value = read_setting_value(db.pool(), "cloud_app_token");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, "headless-tok");
  EXPECT_EQ(db.row("cloud_app_token"), "headless-tok");
  EXPECT_THAT(err, StartsWith("Secure setting write failed for key 'cloud_app_token': "));
  // Once per data folder: the read that follows stays quiet.
  EXPECT_THAT(err, Not(HasSubstr("Secure setting read failed")));
  EXPECT_THAT(err, Not(HasSubstr("headless-tok")));
}

}  // namespace
}  // namespace kerbonix::services
