// Per-listing automation settings under their precedence (listing row, master
// switch, global row), the listing's source availability, and the gates built
// from both, KerboAI's fallback included.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "settings/automation_setting_reads.hpp"
#include "settings/source_automation_gates.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::settings {
namespace {

using testing::TempApp;

// Each test gets a fresh fixture and so its own TempApp. Rows are written as plain SQL and read
// back through the settings queries, so a test controls exactly which rows exist. The helpers
// borrow a connection for the length of one call, which lets a test hold another one of its own
// meanwhile.
class SettingsDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // An absent row has to be really absent here, so automation rows the app may start with go
    // first. In LIKE the underscore matches any one character, so '%auto_%' also takes keys such
    // as source_panel_automation_scope_mode. The resolver_ keys do not match; a test that reads
    // them sets them itself.
    exec("DELETE FROM settings WHERE key LIKE '%auto_%' OR key LIKE '%scope_mode%'");
  }
  // ASSERT_TRUE returns from this helper only. After a failed statement the test is marked as
  // failed but its body keeps running.
  void exec(const std::string& sql) {
    auto done = (*app.state().db).acquire().value()->exec(sql);
    ASSERT_TRUE(done) << done.error().message << "\n" << sql;
  }
  // Replaces the row when the key exists. Both texts are spliced into the SQL, so neither may
  // contain a single quote. The default timestamp is what a read reports for rows set without one.
  void set(const std::string& key, const std::string& value, const std::string& at = "2024-01-01T00:00:00+00:00") {
    exec("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('" + key + "', '" + value + "', '" + at +
         "')");
  }
  // A function with a return value cannot use ASSERT_TRUE, so a failed query is recorded and an
  // empty map returned, letting the caller carry on.
  AutomationSettingValues read(std::optional<std::string_view> listing, std::vector<std::string_view> keys) {
    auto conn = (*app.state().db).acquire().value();
    auto values = query_automation_setting_values(*conn, listing, keys);
    EXPECT_TRUE(values) << values.error();
    return values.value_or(AutomationSettingValues{});
  }
  TempApp app;
};

// Reads without a usable listing skip the master switch as well: discogs stays "true" from its own
// global row although the global score master is "false".
TEST_F(SettingsDb, WithoutAListingScopeOnlyGlobalRowsCount) {
  set("source_panel_automation_scope_mode", "all_sources");
  set("source_panel_auto_score_enabled", "false");
  set("discogs_auto_score_enabled", "true");
  set("listing_automation:l-1:discogs_auto_score_enabled", "false");
  set("listing_automation:pending-1:discogs_auto_score_enabled", "false");
  // Absent, empty and "pending-1" ids must all behave as no listing. A row stored under the
  // pending id is in the table to show that it is not consulted.
  for (std::optional<std::string_view> listing :
       {std::optional<std::string_view>(), std::optional<std::string_view>(""),
        std::optional<std::string_view>("pending-1")}) {
    auto values = read(listing, {"source_panel_automation_scope_mode", "discogs_auto_score_enabled"});
    EXPECT_EQ(values, (AutomationSettingValues{{"source_panel_automation_scope_mode", "all_sources"},
                                                {"discogs_auto_score_enabled", "true"}}))
        << listing.value_or("<none>");
  }
}

// Each key below is decided at a different level, so a change in the order of lookups shows up as
// one wrong entry. Auto-score has only a global master and auto-use only a master on the listing.
TEST_F(SettingsDb, ListingScopePrecedenceTable) {
  set("source_panel_automation_scope_mode", "all_sources");
  set("source_panel_auto_score_enabled", "false");
  set("discogs_auto_score_enabled", "true");
  set("bestbuy_auto_use_enabled", "1");  // no auto-use master anywhere: its own global row decides
  set("listing_automation:l-1:source_panel_auto_use_enabled", "true");
  set("listing_automation:l-1:ebay_auto_use_enabled", "false");
  set("resolver_consensus_boost", "5");
  set("listing_automation:l-1:resolver_similarity_boost", "9");
  set("resolver_similarity_boost", "2");

  // Score for discogs finds no listing row and no listing master, so the global master's "false"
  // beats discogs's own "true". The similarity boost takes 9 from the listing over the global 2,
  // while the consensus boost has only the global 5. Nothing is stored for auto_fill_extraction,
  // so it is missing from the result instead of appearing with an empty value.
  auto values = read("l-1", {"source_panel_automation_scope_mode", "discogs_auto_score_enabled",
                             "ebay_auto_use_enabled", "wikidata_auto_use_enabled", "resolver_consensus_boost",
                             "resolver_similarity_boost", "auto_fill_extraction"});
  EXPECT_EQ(values, (AutomationSettingValues{
                        {"source_panel_automation_scope_mode", "per_source"},  // the listing has no row of its own
                        {"discogs_auto_score_enabled", "false"},               // the global master wins
                        {"ebay_auto_use_enabled", "false"},                    // its own listing row
                        {"wikidata_auto_use_enabled", "true"},                 // the listing's master
                        {"resolver_consensus_boost", "5"},
                        {"resolver_similarity_boost", "9"},
                    }));
  // The fetched master row is not handed out unasked.
  EXPECT_FALSE(read("l-1", {"wikidata_auto_use_enabled"}).contains("source_panel_auto_use_enabled"));
  // With the listing's master gone no auto-use master is left at either level, and the lookup
  // reaches the last step, bestbuy's own global "1".
  exec("DELETE FROM settings WHERE key = 'listing_automation:l-1:source_panel_auto_use_enabled'");
  EXPECT_EQ(read("l-1", {"bestbuy_auto_use_enabled"}),
            (AutomationSettingValues{{"bestbuy_auto_use_enabled", "1"}}));
  // Asking for no keys is valid and gives an empty map, not an error.
  EXPECT_TRUE(read("l-1", {}).empty());
}

// Each row carries its own timestamp, so the expected pair proves which row answered and not
// merely that the values agree.
TEST_F(SettingsDb, SingleReadsFollowTheSamePrecedence) {
  set("auto_fill_extraction", "true", "2024-01-01T00:00:00+00:00");
  set("listing_automation:l-2:auto_fill_extraction", "false", "2024-02-02T00:00:00+00:00");
  set("source_panel_auto_score_enabled", "on", "2024-03-03T00:00:00+00:00");
  set("kerboai_auto_score_enabled", "off");
  set("source_panel_automation_scope_mode", "all_sources");
  auto conn = (*app.state().db).acquire().value();

  // The listing's row wins and brings its own February timestamp with it, not the global row's.
  EXPECT_EQ(read_listing_automation_setting(*conn, "l-2", "auto_fill_extraction").value(),
            (StoredSetting{"false", "2024-02-02T00:00:00+00:00"}));
  // Nothing is stored for l-3, and this key has no master, so the global row answers.
  EXPECT_EQ(read_listing_automation_setting(*conn, "l-3", "auto_fill_extraction").value(),
            (StoredSetting{"true", "2024-01-01T00:00:00+00:00"}));
  // For a listing the global score master outranks kerboai's own "off"; the March timestamp
  // identifies the master row.
  EXPECT_EQ(read_listing_automation_setting(*conn, "l-3", "kerboai_auto_score_enabled").value(),
            (StoredSetting{"on", "2024-03-03T00:00:00+00:00"}));
  // The same key read without a listing ignores the master and returns kerboai's own row.
  EXPECT_EQ(read_listing_automation_setting(*conn, std::nullopt, "kerboai_auto_score_enabled").value(),
            (StoredSetting{"off", "2024-01-01T00:00:00+00:00"}));
  // A listing does not inherit the global scope mode. The row read has nothing to return, while
  // the value read below fills in "per_source" for the same key.
  EXPECT_EQ(read_listing_automation_setting(*conn, "l-3", "source_panel_automation_scope_mode").value(),
            std::nullopt);
  EXPECT_EQ(read_listing_automation_setting_value(*conn, "l-3", "source_panel_automation_scope_mode").value(),
            "per_source");
  // An empty id counts as no listing, so here the global "all_sources" does apply.
  EXPECT_EQ(read_listing_automation_setting_value(*conn, "", "source_panel_automation_scope_mode").value(),
            "all_sources");
}

// Works on a snapshot in memory, without a database. Every result names the key that decided along
// with its value and timestamp, and results come back in the order of the sources passed in.
TEST(SourceAutoScoreFlags, TheFirstOfListingRowListingMasterGlobalMasterOwnRowDecides) {
  SettingsSnapshot snapshot = {
      {"source_panel_auto_score_enabled", {"true", "t-master"}},
      {"ebay_auto_score_enabled", {"false", "t-ebay"}},
      {"listing_automation:l-1:discogs_auto_score_enabled", {"false", "t-discogs"}},
  };
  const SourceId sources[] = {SourceId::discogs, SourceId::ebay};
  // The listing's master key is passed in by the caller. It has no entry in this snapshot, so
  // resolution moves on from it to the global master.
  auto flags = resolve_source_auto_score_flags("l-1", snapshot,
                                               "listing_automation:l-1:source_panel_auto_score_enabled", sources);
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[0], (SourceAutoScoreSetting{SourceId::discogs, "listing_automation:l-1:discogs_auto_score_enabled",
                                              "false", "t-discogs"}));
  // No listing row and no listing master exist for ebay, so the global "true" decides and ebay's
  // own "false" is never reached.
  EXPECT_EQ(flags[1],
            (SourceAutoScoreSetting{SourceId::ebay, "source_panel_auto_score_enabled", "true", "t-master"}));
  snapshot.erase("source_panel_auto_score_enabled");
  snapshot.erase("ebay_auto_score_enabled");
  flags = resolve_source_auto_score_flags("l-1", snapshot, "listing_automation:l-1:source_panel_auto_score_enabled",
                                          sources);
  // When no level has a row the source still gets an entry, with no key and empty texts, so the
  // result keeps one entry per requested source.
  EXPECT_EQ(flags[1], (SourceAutoScoreSetting{SourceId::ebay, std::nullopt, "", ""}));
}

// An override list replaces the template's services instead of adding to them, and kerboai is
// present whatever either text says.
TEST(SourceAvailability, OverrideListElseTemplateServicesAlwaysWithKerboai) {
  using S = SourceAvailability;
  // An empty override list still counts as a list, so discogs and ebay are dropped in the second
  // row. In the third, " EBAY " and "best-buy" are recognised while 7 and "myspace" are skipped. A
  // list packed into a string is not a list, so the fourth row falls back to the template's
  // bestbuy, as does the fifth, whose override is not valid JSON.
  struct Case {
    std::optional<std::string_view> services, override_text;
    S expected;
  } cases[] = {
      {"[]", std::nullopt, {SourceId::kerboai}},
      {R"(["discogs","ebay"])", R"({"__listing_source_availability": []})", {SourceId::kerboai}},
      {R"(["bestbuy"])",
       R"({"title":"x","__listing_source_availability":["DisCogs"," EBAY ",7,"myspace","best-buy"]})",
       {SourceId::kerboai, SourceId::discogs, SourceId::ebay, SourceId::bestbuy}},
      {R"(["bestbuy"])", R"({"__listing_source_availability":"[\"discogs\"]"})",
       {SourceId::kerboai, SourceId::bestbuy}},
      {R"(["Best_Buy"])", "{not json", {SourceId::kerboai, SourceId::bestbuy}},
      {std::nullopt, std::nullopt, {SourceId::kerboai}},
      {"{}", "[]", {SourceId::kerboai}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_listing_source_availability(c.services, c.override_text), c.expected)
        << c.services.value_or("-") << " | " << c.override_text.value_or("-");
  }
  EXPECT_TRUE(is_source_available_for_listing(std::nullopt, std::nullopt, SourceId::kerboai));
  // The template offers ebay, but the override names only discogs, and the override decides.
  EXPECT_FALSE(is_source_available_for_listing(R"(["ebay"])", R"({"__listing_source_availability":["discogs"]})",
                                               SourceId::ebay));
}

// Takes the same rules through stored rows: the listing points to its template, and the template's
// services_json supplies the sources.
TEST_F(SettingsDb, AvailabilityIsReadFromTheListingAndItsTemplate) {
  exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, services_json, "
       "created_at, updated_at) VALUES ('t-gates', 'Gates', '[]', '{}', '', '{}', '[\"discogs\"]', 'x', 'x')");
  exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
       "created_at, updated_at) VALUES ('l-a', 't-gates', 'draft', 'A', '', 0, '', '{}', 'x', 'x')");
  auto conn = (*app.state().db).acquire().value();
  EXPECT_EQ(query_listing_source_availability(*conn, "l-a").value(),
            (SourceAvailability{SourceId::kerboai, SourceId::discogs}));
  // An unknown listing is reported as no value, which differs from a known listing whose only
  // source is kerboai.
  EXPECT_EQ(query_listing_source_availability(*conn, "nope").value(), std::nullopt);
  set("discogs_auto_use_enabled", "true");
  set("discogs_auto_score_enabled", "true");
  auto gates = load_source_automation_gates_on_connection(*conn, "l-a").value();
  // No kerboai row is stored. The gate opens because discogs is available to this listing and has
  // both use and score switched on.
  EXPECT_TRUE(automation_gate_enabled(gates, AutomationGateKind::auto_use, SourceId::kerboai));
  auto missing = load_source_automation_gates_on_connection(*conn, "nope").value();
  // Loading gates for an unknown listing succeeds with empty availability. The same global rows
  // then give kerboai no source to borrow from, so its gate stays shut.
  EXPECT_TRUE(missing.availability.empty());
  EXPECT_FALSE(automation_gate_enabled(missing, AutomationGateKind::auto_use, SourceId::kerboai));
}

// Covers the gates as a pure function of settings and availability. Off is the default; "true",
// "yes", "on" and "1" all switch a gate on in these rows.
TEST(SourceAutomationGates, GateTable) {
  using K = AutomationGateKind;
  const SourceAvailability all(std::begin(kAllSourceIds), std::end(kAllSourceIds));
  // In per-source scope a key that is present decides even when empty, and only an absent one
  // follows the master. Kerboai is the exception: its own "false" can be lifted by another
  // available source. Discogs with use on and score off leaves kerboai's use gate shut; turning
  // discogs's score on opens it. Taking discogs out of the availability shuts it again, although
  // discogs's own gate ignores availability.
  struct Case {
    const char* name;
    AutomationSettingValues settings;
    SourceAvailability availability;
    K kind;
    SourceId source;
    bool expected;
  } cases[] = {
      {"nothing set", {}, all, K::auto_score, SourceId::discogs, false},
      {"nothing set, kerboai", {}, all, K::auto_use, SourceId::kerboai, false},
      {"all sources beats the own key",
       {{"source_panel_automation_scope_mode", " ALL_SOURCES "},
        {"source_panel_auto_score_enabled", "yes"},
        {"discogs_auto_score_enabled", "false"}},
       all, K::auto_score, SourceId::discogs, true},
      {"wikipedia is never auto-scored",
       {{"source_panel_auto_score_enabled", "true"}, {"wikipedia_auto_score_enabled", "true"}},
       all, K::auto_score, SourceId::wikipedia, false},
      {"wikipedia may be auto-used", {{"wikipedia_auto_use_enabled", "on"}}, all, K::auto_use, SourceId::wikipedia,
       true},
      {"a present empty own key is off",
       {{"source_panel_auto_use_enabled", "true"}, {"ebay_auto_use_enabled", ""}},
       all, K::auto_use, SourceId::ebay, false},
      {"an absent own key follows the master", {{"source_panel_auto_use_enabled", "1"}}, all, K::auto_use,
       SourceId::bestbuy, true},
      {"kerboai use needs its score too",
       {{"kerboai_auto_use_enabled", "false"}, {"discogs_auto_use_enabled", "true"},
        {"kerboai_auto_score_enabled", "false"}, {"discogs_auto_score_enabled", "false"}},
       all, K::auto_use, SourceId::kerboai, false},
      {"kerboai follows an available source",
       {{"kerboai_auto_use_enabled", "false"}, {"discogs_auto_use_enabled", "true"},
        {"kerboai_auto_score_enabled", "false"}, {"discogs_auto_score_enabled", "true"}},
       all, K::auto_use, SourceId::kerboai, true},
      {"kerboai ignores an unavailable source",
       {{"kerboai_auto_use_enabled", "false"}, {"discogs_auto_use_enabled", "true"},
        {"discogs_auto_score_enabled", "true"}},
       {SourceId::kerboai, SourceId::ebay}, K::auto_use, SourceId::kerboai, false},
      {"the unavailable source keeps its own gate",
       {{"discogs_auto_use_enabled", "true"}}, {SourceId::kerboai}, K::auto_use, SourceId::discogs, true},
      {"kerboai score does not borrow wikipedia",
       {{"wikipedia_auto_score_enabled", "true"}}, all, K::auto_score, SourceId::kerboai, false},
      {"no fallback in all-sources scope",
       {{"source_panel_automation_scope_mode", "all_sources"}, {"discogs_auto_score_enabled", "true"}},
       all, K::auto_score, SourceId::kerboai, false},
      {"other sources never borrow", {{"kerboai_auto_score_enabled", "true"}}, all, K::auto_score, SourceId::ebay,
       false},
  };
  for (const auto& c : cases) {
    auto gates = build_source_automation_gates(c.settings, c.availability);
    // The number of gates does not depend on the input: with no settings, or with a single
    // available source, the table is still complete, so a lookup finds a gate that is off and not
    // a missing one.
    EXPECT_EQ(gates.gates.size(), 12u) << c.name;
    EXPECT_EQ(automation_gate_enabled(gates, c.kind, c.source), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kerbonix::settings
