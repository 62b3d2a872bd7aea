/*
 * Checks the first group of one-time settings upgrades, each guarded by a marker row in the same
 * settings table. An upgrade whose marker is set does nothing; otherwise it changes the rows it is
 * concerned with and writes its marker, even when there was nothing to change. Tests call a single
 * upgrade on a fresh StartupDb to go through many stored values, and run the whole group twice on
 * the fixture's database to show that the second run changes nothing.
 */
#include <gtest/gtest.h>

#include "startup/settings/retired_setting_keys.hpp"
#include "startup/settings/settings_markers.hpp"
#include "startup/settings/settings_upgrades.hpp"
#include "startup/settings/startup_settings.hpp"
#include "startup_db.hpp"

namespace kerbonix::testing {
namespace {

using Rows = std::map<std::string, std::string>;

class FirstGroup : public ::testing::Test {
 protected:
  void put(const Rows& rows) {
    for (const auto& [key, value] : rows) db_.put_setting(key, value);
  }
  // Runs the group twice: the second run must leave every row as the first left it.
  void run_twice() {
    ASSERT_TRUE(startup::run_settings_upgrades_first_group(db_.pool()).has_value());
    const auto after_first = db_.settings_rows();
    // Moves time on so that a row rewritten with the same value would still differ in updated_at,
    // which settings_rows() includes.
    clock_.advance(std::chrono::hours(1));
    ASSERT_TRUE(startup::run_settings_upgrades_first_group(db_.pool()).has_value());
    EXPECT_EQ(db_.settings_rows(), after_first);
  }
  // Call after run_twice(): the markers must carry the time of the first run, although the clock
  // has since moved by an hour.
  void expect_markers_written() {
    for (std::string_view marker : {startup::kResolverMinSourcesMarker, startup::kConsensusMinSupportMarker,
                                    startup::kSeededAutomationScopeMarker, startup::kRetiredSettingKeysMarker}) {
      EXPECT_EQ(db_.setting(std::string(marker)), "true") << marker;
      EXPECT_EQ(db_.setting_updated_at(std::string(marker)), first_run_time_) << marker;
    }
  }

  FixedClock clock_;
  // Initialised from clock_, so it must stay declared after it.
  const std::string first_run_time_ = clock_.text();
  StartupDb db_;
};

TEST_F(FirstGroup, OnAnUntouchedDatabaseOnlyTheMarkersAreWritten) {
  run_twice();
  expect_markers_written();
  // The four markers account for the whole table, so no upgrade inserted a default of its own.
  EXPECT_EQ(db_.settings().size(), 4u);
}

TEST_F(FirstGroup, ResolverMinSourcesOfOneBecomesTwo) {
  struct Case {
    std::string stored;
    std::string expected;
  };
  // The comparison is on text, not on a number: "1" with spaces around it becomes "2", while "1.0"
  // and "01" stay although they equal one. A leading tab is not trimmed, so "\t1" stays too.
  for (const Case& c : {Case{"1", "2"}, Case{"  1  ", "2"}, Case{"1.0", "1.0"}, Case{"01", "01"}, Case{"3", "3"},
                        Case{"\t1", "\t1"}}) {
    SCOPED_TRACE(c.stored);
    // Each case needs its own database, because the first run sets the marker and later runs would
    // be skipped.
    StartupDb db;
    db.put_setting("resolver_min_sources", c.stored);
    ASSERT_TRUE(startup::raise_resolver_min_sources_default(db.pool()).has_value());
    EXPECT_EQ(db.setting("resolver_min_sources"), c.expected);
    EXPECT_EQ(db.setting(std::string(startup::kResolverMinSourcesMarker)), "true");
  }
  // Here no value is stored, and the group must not insert one.
  run_twice();
  EXPECT_FALSE(db_.setting("resolver_min_sources").has_value());
}

TEST_F(FirstGroup, ConsensusMinSupportBecomesTwoWhenConsensusIsOff) {
  struct Case {
    std::optional<std::string> enabled;
    std::string expected;
  };
  // Off is recognised after trimming and in either case: "Off", " 0 ", "NO" and "false". An empty
  // flag or no row at all counts as on and leaves the 5 alone. When consensus is off the value is
  // set to 2 outright, so a 5 goes down, not up.
  for (const Case& c : {Case{"Off", "2"}, Case{" 0 ", "2"}, Case{"NO", "2"}, Case{"false", "2"}, Case{"true", "5"},
                        Case{"", "5"}, Case{std::nullopt, "5"}}) {
    SCOPED_TRACE(c.enabled.value_or("(no row)"));
    StartupDb db;
    db.put_setting("source_result_consensus_min_support", "5");
    // An empty string and a missing row are separate cases, so the row is written only when the
    // case has a value.
    if (c.enabled) db.put_setting("source_result_consensus_enabled", *c.enabled);
    ASSERT_TRUE(startup::raise_consensus_min_support_when_disabled(db.pool()).has_value());
    EXPECT_EQ(db.setting("source_result_consensus_min_support"), c.expected);
  }
  // Consensus off but no minimum support stored: nothing is inserted.
  put({{"source_result_consensus_enabled", "off"}});
  run_twice();
  EXPECT_FALSE(db_.setting("source_result_consensus_min_support").has_value());
}

TEST_F(FirstGroup, SeededAllSourcesScopeIsRemovedOtherScopesStay) {
  // Holds the very value that is removed globally; it must survive because the upgrade looks only
  // at the global key.
  put({{"listing_automation:L1:source_panel_automation_scope_mode", "all_sources"}});
  for (const auto& [stored, kept] : std::vector<std::pair<std::string, bool>>{
           {" All_Sources", false}, {"ALL_SOURCES ", false}, {"per_source", true}, {"discogs", true}}) {
    SCOPED_TRACE(stored);
    StartupDb db;
    db.put_setting("source_panel_automation_scope_mode", stored);
    ASSERT_TRUE(startup::remove_seeded_automation_scope(db.pool()).has_value());
    EXPECT_EQ(db.setting("source_panel_automation_scope_mode").has_value(), kept);
  }
  run_twice();
  EXPECT_EQ(db_.setting("listing_automation:L1:source_panel_automation_scope_mode"), "all_sources");
}

TEST_F(FirstGroup, RetiredKeysGoGloballyAndPerListing) {
  // Puts in each key from the list the upgrade itself uses, so a key added there is covered here
  // without a change.
  for (std::string_view key : startup::kRetiredSettingKeys) db_.put_setting(std::string(key), "1");
  // The first two rows are retired keys under a listing prefix and must go. The next three differ
  // from a retired key by extra text at the end or the front, so a loose prefix or suffix match
  // would wrongly delete them. The 3 is outside what the minimum sources upgrade changes.
  put({{"listing_automation:L1:auto_apply_enabled", "true"},
       {"listing_automation:L2:wikidata_stopwords_json", "[]"},
       {"listing_automation:L1:auto_apply_enabled_extra", "kept"},
       {"auto_apply_enabled_extra", "kept"},
       {"xauto_apply_enabled", "kept"},
       {"resolver_min_sources", "3"}});
  run_twice();
  expect_markers_written();
  Rows rest = db_.settings();
  for (std::string_view marker : {startup::kResolverMinSourcesMarker, startup::kConsensusMinSupportMarker,
                                  startup::kSeededAutomationScopeMarker, startup::kRetiredSettingKeysMarker}) {
    rest.erase(std::string(marker));
  }
  EXPECT_EQ(rest, (Rows{{"listing_automation:L1:auto_apply_enabled_extra", "kept"},
                        {"auto_apply_enabled_extra", "kept"},
                        {"xauto_apply_enabled", "kept"},
                        {"resolver_min_sources", "3"}}));
}

TEST_F(FirstGroup, RetiredKeysUpgradeIsAllOrNothing) {
  put({{"auto_apply_enabled", "1"}, {"wikidata_stopwords_json", "[]"}});
  // The trigger refuses the marker, so the upgrade fails at that write. Both retired rows must
  // then still be there, which needs the deletes and the marker to share one transaction;
  // otherwise the settings could be lost with no marker to say so.
  db_.exec(
      "CREATE TRIGGER refuse_marker BEFORE INSERT ON settings WHEN NEW.key = 'retired_setting_keys_removed_v1' "
      "BEGIN SELECT RAISE(ABORT, 'marker refused'); END");
  auto upgraded = startup::remove_retired_setting_keys(db_.pool());
  ASSERT_FALSE(upgraded.has_value());
  EXPECT_NE(upgraded.error().message.find("marker refused"), std::string::npos) << upgraded.error();
  EXPECT_EQ(db_.setting("auto_apply_enabled"), "1");
  EXPECT_EQ(db_.setting("wikidata_stopwords_json"), "[]");
  EXPECT_FALSE(db_.setting(std::string(startup::kRetiredSettingKeysMarker)).has_value());
}

// A marker counts only when it is exactly "true".
TEST_F(FirstGroup, MarkerMustBeExactlyTrue) {
  for (const std::string marker : {"TRUE", " true", "true ", "True", "1", ""}) {
    // The brackets make leading and trailing spaces visible in a failure message.
    SCOPED_TRACE("[" + marker + "]");
    StartupDb db;
    db.put_setting(std::string(startup::kResolverMinSourcesMarker), marker);
    db.put_setting("resolver_min_sources", "1");
    EXPECT_FALSE(*startup::settings_marker_is_set(db.pool(), startup::kResolverMinSourcesMarker));
    ASSERT_TRUE(startup::raise_resolver_min_sources_default(db.pool()).has_value());
    EXPECT_EQ(db.setting("resolver_min_sources"), "2");
    EXPECT_EQ(db.setting(std::string(startup::kResolverMinSourcesMarker)), "true");
    // An inexact marker is overwritten, and its timestamp becomes the current time in place of the
    // old one from put_setting.
    EXPECT_EQ(db.setting_updated_at(std::string(startup::kResolverMinSourcesMarker)), clock_.text());
  }
  // With the exact marker the upgrade is skipped: the "1" stays, though it would otherwise become
  // "2", and the marker keeps its old timestamp.
  db_.put_setting(std::string(startup::kResolverMinSourcesMarker), "true", "2020-01-01T00:00:00+00:00");
  db_.put_setting("resolver_min_sources", "1");
  ASSERT_TRUE(startup::raise_resolver_min_sources_default(db_.pool()).has_value());
  EXPECT_EQ(db_.setting("resolver_min_sources"), "1");
  EXPECT_EQ(db_.setting_updated_at(std::string(startup::kResolverMinSourcesMarker)), "2020-01-01T00:00:00+00:00");
}

TEST_F(FirstGroup, AMissingSettingsTableEndsTheGroupWithTheDatabaseText) {
  db_.exec("DROP TABLE settings");
  auto upgraded = startup::run_settings_upgrades_first_group(db_.pool());
  ASSERT_FALSE(upgraded.has_value());
  EXPECT_NE(upgraded.error().message.find("no such table: settings"), std::string::npos) << upgraded.error();
}

}  // namespace
}  // namespace kerbonix::testing
