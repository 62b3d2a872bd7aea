/*
 * Checks the second group of one-time upgrades, which fold older settings into newer ones and
 * replace an outdated category query template. Most cases are tables of rows before and after:
 * run_upgrade() loads them into a fresh database, calls one upgrade, checks its marker and returns
 * what is left. Folds work per scope, meaning the global keys and each listing's overrides, and a
 * listing takes from the global rows what it does not store itself. The last tests run the whole
 * group, once twice over and once with a forced failure.
 */
#include <gtest/gtest.h>

#include "startup/settings/settings_upgrades.hpp"
#include "startup/settings/startup_settings.hpp"
#include "startup_db.hpp"

namespace kerbonix::testing {
namespace {

using Rows = std::map<std::string, std::string>;

constexpr const char* kAu = "source_panel_auto_use_threshold";
constexpr const char* kAuOn = "source_panel_auto_use_threshold_enabled";
constexpr const char* kMf = "source_panel_match_filter_threshold";
constexpr const char* kMfOn = "source_panel_match_filter_threshold_enabled";
constexpr const char* kMode = "auto_fill_value_support_mode";
constexpr const char* kMin = "source_result_consensus_min_support";

// Builds the key of a listing's override: in_listing("L1", kMin) gives
// "listing_automation:L1:source_result_consensus_min_support".
std::string in_listing(const std::string& id, const std::string& key) { return "listing_automation:" + id + ":" + key; }

// Rows left by one upgrade, without its marker.
Rows run_upgrade(Result<void> (*upgrade)(db::Pool&), std::string_view marker, const Rows& stored) {
  StartupDb db;
  for (const auto& [key, value] : stored) db.put_setting(key, value);
  auto done = upgrade(db.pool());
  EXPECT_TRUE(done.has_value()) << done.error();
  Rows rows = db.settings();
  // If the marker is missing, operator[] adds an empty entry and the check fails; the erase below
  // removes it again, so the returned rows are right either way.
  EXPECT_EQ(rows[std::string(marker)], "true");
  rows.erase(std::string(marker));
  return rows;
}

// One row of a fold table. Both row sets are complete: a row that should vanish is simply absent
// from expected, and an unexpected extra row fails the comparison. The name also becomes the
// test's name, so it may hold only letters, digits and underscores.
struct FoldCase {
  std::string name;
  Rows stored;
  Rows expected;
};
// GoogleTest finds this by argument type and prints the case name in place of the raw contents.
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class MatchFilterFold : public ::testing::TestWithParam<FoldCase> {
 protected:
  FixedClock clock_;
};

// A scope's result is the higher of the two thresholds that are switched on: 60 and 80 give 80, 70
// and 50 give 70. When auto use is off, only the match filter counts, and the result switches auto
// use on. A stored match filter threshold without a flag counts as on. The number is trimmed and
// clamped, so "150" gives 100 and " 72.5 " gives 72.5, while text that is no number counts as 70.
TEST_P(MatchFilterFold, KeepsEachScopesCombinedThresholdAndDropsTheMatchFilter) {
  EXPECT_EQ(run_upgrade(startup::fold_match_filter_into_auto_use, startup::kMatchFilterFoldMarker, GetParam().stored),
            GetParam().expected);
}

// Listings are worked out from the global rows as they stood before the fold. In
// ListingKeepsItsCombinedThreshold the global 70 and 80 become 80, but L1 has its match filter
// off, so it gets its own 70; reading the new global row would give it 80. Scopes named last_used
// or pending-…, or with a space around the id, get no auto use rows and just lose their match
// filter rows. Deleting ignores case, though the oddly cased threshold is not used as a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchFilterFold,
    ::testing::Values(
        FoldCase{"HigherMatchFilterWins", {{kAu, "60"}, {kAuOn, "true"}, {kMf, "80"}, {kMfOn, "true"}},
                 {{kAu, "80"}, {kAuOn, "true"}}},
        FoldCase{"MatchFilterAloneSwitchesAutoUseOn", {{kAuOn, "false"}, {kMf, "75"}, {kMfOn, "1"}},
                 {{kAu, "75"}, {kAuOn, "true"}}},
        FoldCase{"LowerMatchFilterChangesNothing", {{kAu, "70"}, {kAuOn, "true"}, {kMf, "50"}, {kMfOn, "yes"}},
                 {{kAu, "70"}, {kAuOn, "true"}}},
        FoldCase{"MatchFilterWithoutFlagCountsAsOn", {{kMf, "80"}}, {{kAu, "80"}, {kAuOn, "true"}}},
        FoldCase{"MatchFilterFlagAloneIsOff", {{kMfOn, "false"}}, {}},
        FoldCase{"NothingStored", {}, {}},
        FoldCase{"OutOfRangeIsClamped", {{kMf, "150"}, {kMfOn, "true"}}, {{kAu, "100"}, {kAuOn, "true"}}},
        FoldCase{"UnreadableCountsAsSeventy", {{kAuOn, "off"}, {kMf, "abc"}, {kMfOn, "on"}},
                 {{kAu, "70"}, {kAuOn, "true"}}},
        FoldCase{"FractionKeptShort", {{kAuOn, "false"}, {kMf, " 72.5 "}, {kMfOn, "true"}},
                 {{kAu, "72.5"}, {kAuOn, "true"}}},
        FoldCase{"GlobalFoldReachesListingOverride",
                 {{kMf, "80"}, {kMfOn, "true"}, {in_listing("L1", kAu), "60"}},
                 {{kAu, "80"}, {kAuOn, "true"}, {in_listing("L1", kAu), "80"}, {in_listing("L1", kAuOn), "true"}}},
        FoldCase{"ListingMatchFilterBecomesItsAutoUse",
                 {{kAu, "70"}, {kAuOn, "true"}, {in_listing("L1", kMf), "90"}, {in_listing("L1", kMfOn), "true"}},
                 {{kAu, "70"}, {kAuOn, "true"}, {in_listing("L1", kAu), "90"}, {in_listing("L1", kAuOn), "true"}}},
        FoldCase{"ListingKeepsItsCombinedThreshold",
                 {{kAu, "70"}, {kAuOn, "true"}, {kMf, "80"}, {kMfOn, "true"}, {in_listing("L1", kMfOn), "false"}},
                 {{kAu, "80"}, {kAuOn, "true"}, {in_listing("L1", kAu), "70"}, {in_listing("L1", kAuOn), "true"}}},
        FoldCase{"PassedOverScopesLoseOnlyTheirMatchFilterRows",
                 {{in_listing("last_used", kMf), "90"},
                  {in_listing("pending-7", kMf), "90"},
                  {in_listing(" L2", kMf), "90"},
                  {in_listing("L3", "other_key"), "x"}},
                 {{in_listing("L3", "other_key"), "x"}}},
        FoldCase{"EveryMatchFilterKeyGoesWhateverItsCase",
                 {{"Source_Panel_Match_Filter_Threshold", "1"},
                  {"ebay_match_filter_threshold_enabled", "1"},
                  {"match_filter_threshold_note", "kept"}},
                 {{"match_filter_threshold_note", "kept"}}}),
    [](const auto& info) { return info.param.name; });

class ValueSupportFold : public ::testing::TestWithParam<FoldCase> {
 protected:
  FixedClock clock_;
};

// A mode other than agreeing_sources wins over the minimum. With no mode, or with
// agreeing_sources, the minimum decides: up to 1 gives one_source, 2 gives agreeing_sources, 3 or
// more gives three_agreeing_sources. So " -4 " ends as one_source and 5 as three_agreeing_sources,
// while "2.5" and "two" are not whole numbers and give agreeing_sources.
TEST_P(ValueSupportFold, ReplacesTheMinimumSupportByTheSupportMode) {
  EXPECT_EQ(run_upgrade(startup::fold_consensus_into_value_support_mode, startup::kValueSupportFoldMarker, GetParam().stored),
            GetParam().expected);
}

// A listing with either key gets its own mode row, with the missing half taken from the global
// rows. A global minimum of 1 thus turns L1's agreeing_sources into one_source, while a global
// one_source beats L1's minimum of 2. A scope that stores neither key gets no row, and passed-over
// scopes lose their minimum without gaining a mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueSupportFold,
    ::testing::Values(
        FoldCase{"ExplicitModeWins", {{kMode, "matching_results"}, {kMin, "3"}}, {{kMode, "matching_results"}}},
        FoldCase{"MinimumOne", {{kMin, "1"}}, {{kMode, "one_source"}}},
        FoldCase{"MinimumZero", {{kMin, " -4 "}}, {{kMode, "one_source"}}},
        FoldCase{"MinimumTwo", {{kMin, "+2"}}, {{kMode, "agreeing_sources"}}},
        FoldCase{"MinimumFive", {{kMin, "5"}}, {{kMode, "three_agreeing_sources"}}},
        FoldCase{"MinimumNotWhole", {{kMin, "2.5"}}, {{kMode, "agreeing_sources"}}},
        FoldCase{"MinimumNotANumber", {{kMin, "two"}}, {{kMode, "agreeing_sources"}}},
        FoldCase{"AgreeingFollowsTheMinimum", {{kMode, " Agreeing_Sources "}, {kMin, "3"}},
                 {{kMode, "three_agreeing_sources"}}},
        FoldCase{"ModeAloneIsCanonicalised", {{kMode, "ONE_SOURCE"}}, {{kMode, "one_source"}}},
        FoldCase{"NeitherKeyStored", {{"other", "x"}}, {{"other", "x"}}},
        FoldCase{"ListingMinimumOverride",
                 {{kMode, "agreeing_sources"}, {in_listing("L1", kMin), "1"}},
                 {{kMode, "agreeing_sources"}, {in_listing("L1", kMode), "one_source"}}},
        FoldCase{"ListingModeOverride", {{in_listing("L1", kMode), "Matching_Results"}},
                 {{in_listing("L1", kMode), "matching_results"}}},
        FoldCase{"GlobalMinimumReachesListingMode",
                 {{kMin, "1"}, {in_listing("L1", kMode), "agreeing_sources"}},
                 {{kMode, "one_source"}, {in_listing("L1", kMode), "one_source"}}},
        FoldCase{"GlobalModeFillsInForListing",
                 {{kMode, "one_source"}, {in_listing("L1", kMin), "2"}},
                 {{kMode, "one_source"}, {in_listing("L1", kMode), "one_source"}}},
        FoldCase{"PassedOverScopesLoseTheirMinimumRows",
                 {{in_listing("pending-1", kMin), "1"}, {in_listing("last_used", kMin), "3"},
                  {in_listing("L1 ", kMin), "3"}},
                 {}}),
    [](const auto& info) { return info.param.name; });

TEST(EbayCategoryQueryTemplate, OldOrEmptyTemplatesGetTheCurrentDefault) {
  FixedClock clock;
  const std::string current = std::string(startup::kDefaultEbayCategoryQueryTemplate);
  // No row, a blank value and the earlier default, even with spaces around it, all lead to the
  // current default. A template that the user changed is kept as it is.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, current},
      {"", current},
      {" \t ", current},
      {"{{brand}} {{product_type}}", current},
      {"  {{brand}} {{product_type}}  ", current},
      {"{{brand}} {{model}}", "{{brand}} {{model}}"},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored.value_or("(no row)"));
    Rows rows;
    if (stored) rows["ebay_category_auto_query_template"] = *stored;
    EXPECT_EQ(run_upgrade(startup::seed_default_ebay_category_query_template, startup::kEbayCategoryQueryTemplateMarker, rows),
              (Rows{{"ebay_category_auto_query_template", expected}}));
  }
}

TEST(SecondGroup, ASecondRunChangesNothing) {
  FixedClock clock;
  StartupDb db;
  for (const auto& [key, value] : Rows{{kAu, "60"}, {kMf, "80"}, {kMfOn, "true"}, {kMin, "3"},
                                       {in_listing("L1", kMf), "90"}, {in_listing("L2", kMin), "1"}}) {
    db.put_setting(key, value);
  }
  ASSERT_TRUE(startup::run_settings_upgrades_second_group(db.pool()).has_value());
  const auto first = db.settings_rows();
  EXPECT_EQ(db.setting(std::string(startup::kEbayCategoryQueryTemplateMarker)), "true");
  // The fold raised this value from 60 to 80, so its timestamp is that of the pinned clock and not
  // the old one from put_setting.
  EXPECT_EQ(db.setting_updated_at(kAu), clock.text());
  clock.advance(std::chrono::hours(2));
  ASSERT_TRUE(startup::run_settings_upgrades_second_group(db.pool()).has_value());
  EXPECT_EQ(db.settings_rows(), first);
}

// Any failure inside a fold rolls the whole fold back, marker included.
TEST(SecondGroup, AFailingFoldLeavesNoTrace) {
  FixedClock clock;
  StartupDb db;
  db.put_setting(kAuOn, "false");
  db.put_setting(kMf, "80");
  // Blocks the delete of the match filter row, while the fold also has 80 to write as the auto use
  // threshold and a flag to turn on.
  db.exec(
      "CREATE TRIGGER refuse_delete BEFORE DELETE ON settings WHEN OLD.key = 'source_panel_match_filter_threshold' "
      "BEGIN SELECT RAISE(ABORT, 'delete refused'); END");
  const auto before = db.settings_rows();
  auto folded = startup::run_settings_upgrades_second_group(db.pool());
  ASSERT_FALSE(folded.has_value());
  EXPECT_NE(folded.error().message.find("delete refused"), std::string::npos) << folded.error();
  // Timestamps are compared too. As the whole group ran, this also fails if another upgrade
  // commits its marker before the fold is reached.
  EXPECT_EQ(db.settings_rows(), before);
}

}  // namespace
}  // namespace kerbonix::testing
