#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "db/settings/retired_setting_keys.hpp"
#include "db/settings/startup_settings.hpp"
#include "platform/credential_store.hpp"
#include "startup_db.hpp"

namespace kerbonix::testing {
namespace {

namespace fs = std::filesystem;

// CTest passes the source tree; run by hand, the test uses the tree it was built from.
fs::path source_dir() {
  if (const char* dir = std::getenv("KERBONIX_SOURCE_DIR")) return dir;
  return fs::path(KERBONIX_TEST_SOURCE_DIR);
}

nlohmann::json shipped_defaults() {
  std::ifstream in(source_dir() / "resources" / "default_settings.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

TEST(RemovedSettings, RecognisesWhatStartupRemoves) {
  struct Case {
    std::string key;
    std::string value;
    bool removed;
  };
  for (const Case& c : {
           Case{"cloud_app_token", "x", true},
           Case{"discogs_access_token_secret", "x", true},
           Case{"auto_fill_kerboai", "true", true},
           Case{"source_result_consensus_min_support", "2", true},
           Case{"source_panel_match_filter_threshold", "70", true},
           Case{"Source_Panel_Match_Filter_Threshold_Enabled", "true", true},
           Case{"source_panel_automation_scope_mode", " All_Sources ", true},
           Case{"source_panel_automation_scope_mode", "per_source", false},
           Case{"confirm_listing_delete", "true", true},
           Case{"kerboai_find_on_hover", "true", true},
           Case{"unified_orchestration_enabled", "true", true},
           Case{"source_panel_auto_use_threshold", "70", false},
           Case{"auto_fill_value_support_mode", "agreeing_sources", false},
       }) {
    EXPECT_EQ(db::is_removed_setting(c.key, c.value), c.removed) << c.key << " = " << c.value;
  }
}

// Seeding runs before the upgrades and clean-ups, so a default for any key they
// remove would come back at every start.
TEST(ShippedDefaults, HoldOnlyStringsThatStartupKeeps) {
  const nlohmann::json defaults = shipped_defaults();
  ASSERT_TRUE(defaults.is_object());
  EXPECT_FALSE(defaults.empty());
  for (const auto& [key, value] : defaults.items()) {
    ASSERT_TRUE(value.is_string()) << key;
    EXPECT_FALSE(db::is_removed_setting(key, value.get<std::string>())) << key;
    // Lookup modes are per-listing choices; a global row would override the
    // per-source default whenever a listing is created.
    EXPECT_FALSE(key.ends_with("_auto_lookup_mode")) << key;
  }
}

// The whole settings part of start-up over a new database keeps every shipped
// default exactly as shipped.
TEST(ShippedDefaults, SurviveTheSettingsStartupSteps) {
  FixedClock clock;
  platform::ScopedMemoryCredentialStore store;
  StartupDb db;
  ASSERT_TRUE(db::seed_default_settings(db.pool(), source_dir()).has_value());
  ASSERT_TRUE(db::run_settings_upgrades_first_group(db.pool()).has_value());
  ASSERT_TRUE(db::run_settings_upgrades_second_group(db.pool()).has_value());
  ASSERT_TRUE(db::purge_retired_credential_settings(db.pool()).has_value());
  ASSERT_TRUE(db::move_cloud_token_to_secure_store(db.pool()).has_value());
  const auto stored = db.settings();
  const nlohmann::json defaults = shipped_defaults();
  for (const auto& [key, value] : defaults.items()) {
    const auto it = stored.find(key);
    ASSERT_NE(it, stored.end()) << key;
    EXPECT_EQ(it->second, value.get<std::string>()) << key;
    EXPECT_EQ(db.setting_updated_at(key), clock.text()) << key;
  }
}

TEST(ShippedDefaults, CloudEndpointsAreHttpsOnTheMakersHost) {
  const nlohmann::json defaults = shipped_defaults();
  for (const char* key : {"cloud_api_base_url", "cloud_kerboai_base_url", "cloud_integrations_base_url",
                          "cloud_billing_base_url"}) {
    ASSERT_TRUE(defaults.contains(key)) << key;
    EXPECT_TRUE(defaults[key].get<std::string>().starts_with("https://api.kerbonix.com")) << key;
  }
}

}  // namespace
}  // namespace kerbonix::testing
