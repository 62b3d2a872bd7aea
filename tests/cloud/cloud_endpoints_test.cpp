/*
 * Checks how the address and token for cloud integrations are picked from the stored settings and
 * the credential store. One table covers the derivation of the address from a base URL by itself.
 * The fixture's tests then run the loader against a settings database, where the same derivation
 * shows in the address it returns. Having no token is an empty result, while settings that can't
 * be read are an error, and the tests keep the two apart.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/cloud_endpoints.hpp"
#include "services/settings_db.hpp"
#include "platform/credential_store.hpp"

namespace kerbonix::services {
namespace {

using kerbonix::testing::ScopedEnvironment;
using kerbonix::testing::SettingsDb;

// A last segment of billing or kerboai is replaced, integrations is kept, and anything else gets
// /integrations added, so /api/v2 becomes /api/v2/integrations. The match is on the whole segment
// and its case: /Billing and /subbilling are extended, not replaced. Outer blanks, the no-break
// space included, and trailing slashes go first. A blank base stays empty instead of turning into
// a bare path.
TEST(DeriveIntegrationsBaseUrl, FollowsTheFinalPathSegment) {
  struct Case {
    const char* base;
    const char* url;
  } cases[] = {
      {"https://cloud.example/api/integrations/", "https://cloud.example/api/integrations"},
      {"https://cloud.example/integrations", "https://cloud.example/integrations"},
      {"https://cloud.example/api/v2", "https://cloud.example/api/v2/integrations"},
      {"https://cloud.example/billing", "https://cloud.example/integrations"},
      {"https://cloud.example/billing///", "https://cloud.example/integrations"},
      {"https://cloud.example//billing", "https://cloud.example/integrations"},
      {"https://cloud.example/kerboai", "https://cloud.example/integrations"},
      {"https://cloud.example/Billing", "https://cloud.example/Billing/integrations"},
      {"https://cloud.example/KerboAI/", "https://cloud.example/KerboAI/integrations"},
      {"https://cloud.example/subbilling", "https://cloud.example/subbilling/integrations"},
      {"https://api.example", "https://api.example/integrations"},
      {"  https://api.example/ \u00a0", "https://api.example/integrations"},
      {"/billing", "/integrations"},
      {"///", "/integrations"},
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_integrations_base_url(c.base), c.url) << c.base;
}

class LoadCloudAccess : public ::testing::Test {
 protected:
  // Declared first, so it is in force before the store and the database are set up and is undone
  // after both are gone.
  ScopedEnvironment release_env{std::nullopt};
  platform::ScopedMemoryCredentialStore store;
  SettingsDb db;

  void token(const char* value) { store->put(KERBONIX_APP_IDENTIFIER, "cloud_app_token", value); }
  // A read error fails the test here, so the empty value returned with it can't pass for a proper
  // "no access".
  std::optional<CloudIntegrationsAccess> load() {
    auto r = load_cloud_integrations_access(db.pool());
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : std::nullopt;
  }
};

// The integrations setting wins, then the API base, then billing, then the built-in host. Blank
// values count as unset: in the fifth row the blank integrations base is passed over, and the API
// base beats billing.
TEST_F(LoadCloudAccess, PicksTheBaseInOrderOfPreference) {
  token(" tok ");
  struct Case {
    const char* integrations;
    const char* billing;
    const char* api;
    std::string url;
  } cases[] = {
      {"https://i.example/x/integrations/", "https://b.example/billing", "https://a.example",
       "https://i.example/x/integrations"},
      {"https://i.example/x", nullptr, "https://a.example", "https://i.example/x/integrations"},
      {nullptr, "https://b.example/billing", nullptr, "https://b.example/integrations"},
      {nullptr, nullptr, "http://127.0.0.1:9000", "http://127.0.0.1:9000/integrations"},
      {"  ", "https://b.example/billing", "https://a.example/kerboai", "https://a.example/integrations"},
      {nullptr, nullptr, nullptr, "https://" KERBONIX_CLOUD_API_HOST "/integrations"},
      {"", "   ", "", "https://" KERBONIX_CLOUD_API_HOST "/integrations"},
  };
  for (const auto& c : cases) {
    for (auto [key, value] : {std::pair{"cloud_integrations_base_url", c.integrations},
                              std::pair{"cloud_billing_base_url", c.billing}, std::pair{"cloud_api_base_url", c.api}}) {
      // Rows outlive a case, so each key is written or deleted every time. A null means no row at
      // all, while "" stores an empty one; both must fall through to the next choice.
      if (value) {
        db.put_row(key, value);
      } else {
        auto conn = db.pool().acquire();
        ASSERT_TRUE((*conn)->execute("DELETE FROM settings WHERE key = ?1", key));
      }
    }
    auto access = load();
    ASSERT_TRUE(access) << c.url;
    EXPECT_EQ(access->base_url, c.url);
    EXPECT_EQ(access->token, "tok");
  }
}

// The credential store stays empty here, so the token can only come from the settings row. A row
// of blanks counts as none, and a usable one is trimmed.
TEST_F(LoadCloudAccess, NoUsableTokenMeansNoAccess) {
  db.put_row("cloud_integrations_base_url", "https://i.example");
  EXPECT_EQ(load(), std::nullopt);
  db.put_row("cloud_app_token", " \t ");
  EXPECT_EQ(load(), std::nullopt);
  db.put_row("cloud_app_token", " row-tok ");
  auto access = load();
  ASSERT_TRUE(access);
  EXPECT_EQ(access->token, "row-tok");
}

// The database is made without its settings table. The failure has to come back with the
// database's own text, not as missing access.
TEST_F(LoadCloudAccess, SettingsReadFailureIsReturned) {
  SettingsDb no_table(false);
  auto r = load_cloud_integrations_access(no_table.pool());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error returned from database: (code: 1) no such table: settings");
}

}  // namespace
}  // namespace kerbonix::services
