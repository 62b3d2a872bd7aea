// Standing Auto Fill picks shown as hidden by the setting, and the plan
// changes that adjust standing picks when the cap rules changed.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resolution/inputs/decision_fixtures.hpp"
#include "auto_fill/inputs/hidden_values.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

using decision_ledger::ApplyFieldChange;
using decision_ledger::FieldDecisionRecord;

// The item specific is stored as "Colour", and the condition has an id and descriptors beside its
// text, so the tests can check alias keys and the condition's related values. The decisions in
// each test must match these values to count as standing picks.
listings::Listing sample_listing() {
  listings::Listing listing;
  listing.id = "listing-1";
  listing.title = "Blue Jeans";
  listing.description = "a, b";
  listing.condition = "Used";
  listing.offer.condition_id = 3000;
  listing.offer.condition_descriptors_json = R"({"27501":"1"})";
  listing.item_specifics_json = R"({"Colour":"Navy"})";
  return listing;
}

using resolution::inputs::testing::decision;

// Actor, action and kind carry stray case and spaces on purpose: the changes built here are still
// accepted as Auto Fill's own, so these members must be compared trimmed and without regard to
// case.
ApplyFieldChange system_change(std::string path, std::string value) {
  ApplyFieldChange change;
  change.field_path = std::move(path);
  change.value = std::move(value);
  change.actor = " SYSTEM ";
  change.action = "Applied";
  change.decision_kind = "system_pick ";
  return change;
}

// One switch is enough to turn hiding on; the first one stays off in every test that uses this.
constexpr AutoFillHideFlags kHide{.first = false, .second = true};

// ---- preview values ----

TEST(AutoFillPreviewValues, NothingWhileBothSwitchesAreOff) {
  // This pick matches the listing's title and would be previewed with a switch on, so the empty
  // result comes from the flags alone.
  const std::vector<FieldDecisionRecord> decisions = {decision("title", "Blue Jeans", true)};
  EXPECT_TRUE(build_auto_fill_preview_values({}, sample_listing(), {}, decisions, "plan", "hash").empty());
}

TEST(AutoFillPreviewValues, OnlyPicksThePlanProposesNothingFor) {
  // Decisions are given newest first. "Old title" no longer matches the listing, so if the older
  // row were used, the title would drop out of the previews.
  const std::vector<FieldDecisionRecord> decisions = {
      decision("title", "Blue Jeans", true),
      decision("condition", "Used", true),
      decision("item_specifics.Colour", "Navy", true),
      decision("title", "Old title", true),  // older: the newest title decision decides
  };
  // Both proposals rule out the condition pick: " condition" is trimmed, and "ebay_condition_id"
  // maps to the same field key. The proposed value does not matter, since 1000 works as well as
  // "Used".
  for (const auto& proposed : std::vector<std::vector<AutoFillProposedValue>>{
           {{" condition", "Used"}},               // same value
           {{"ebay_condition_id", "1000"}},        // another value, same field key
       }) {
    const auto previews =
        build_auto_fill_preview_values(kHide, sample_listing(), proposed, decisions, "plan-7", "hash-3");
    // Three standing picks less the condition leave two, in the order of the decisions.
    ASSERT_EQ(previews.size(), 2u) << proposed.front().field_path;
    EXPECT_EQ(previews[0].field_path, "title");
    EXPECT_EQ(previews[0].current_value, "Blue Jeans");
    // The path is the normalized one, not the "Colour" spelling that the decision and the listing
    // use.
    EXPECT_EQ(previews[1].field_path, "item_specifics.colour");
    EXPECT_EQ(previews[0].plan_id, "plan-7");
    EXPECT_EQ(previews[0].source_snapshot_hash, "hash-3");
  }
}

TEST(AutoFillPreviewValues, ConditionCarriesItsRelatedValuesOthersNone) {
  const std::vector<FieldDecisionRecord> decisions = {decision("condition", "Used", true),
                                                      decision("title", "Blue Jeans", true)};
  const auto previews = build_auto_fill_preview_values(kHide, sample_listing(), {}, decisions, "p", "h");
  ASSERT_EQ(previews.size(), 2u);
  const AutoFillPreviewValue& condition = previews[0];
  EXPECT_EQ(condition.field_id, "condition");
  // The preview shows the field as empty, while the listing's value travels separately as the
  // current value.
  EXPECT_EQ(condition.final_value, "");
  EXPECT_EQ(condition.reason, "auto_fill_preview_hidden_by_setting");
  EXPECT_EQ(condition.paint_non_empty_reason, "system_cap_adjustment");
  // Clearing the condition must clear its companions too, so they carry their empty forms, "0" and
  // "{}", as text.
  EXPECT_EQ(condition.related_values, (std::map<std::string, std::string>{
                                          {"ebay_condition_id", "0"}, {"ebay_condition_descriptors_json", "{}"}}));
  // These are read from the listing, with the numeric id 3000 written as text.
  EXPECT_EQ(condition.current_related_values,
            (std::map<std::string, std::string>{{"ebay_condition_id", "3000"},
                                                {"ebay_condition_descriptors_json", R"({"27501":"1"})"}}));
  EXPECT_EQ(condition.provenance.source, "auto_fill");
  EXPECT_EQ(condition.provenance.decision_kind, "system_pick");
  EXPECT_EQ(condition.provenance.reasons, std::vector<std::string>{"auto_fill_preview_hidden_by_setting"});
  EXPECT_FALSE(condition.provenance.score.has_value());
  EXPECT_FALSE(condition.provenance.review_needed);
  EXPECT_TRUE(previews[1].related_values.empty());
  // Other fields have no current related values at all, which differs from an empty map.
  EXPECT_FALSE(previews[1].current_related_values.has_value());
}

// ---- cap adjustments ----

TEST(CapAdjustmentChanges, AdjustsOnlyUntouchedAutoFillValuesUnderTheCapRule) {
  struct Case {
    const char* name;
    std::string current;        // the listing's description
    std::string decided;        // the newest description decision, Auto Fill's
    bool decided_by_user;
    std::string proposed;       // the plan's new description
    // Without a list the path is left out of the ranked map, which selects the other rule: the
    // proposal must then extend the current value.
    std::optional<std::vector<std::string>> ranked;
    bool adjusts;
  };
  const std::vector<std::string> abc = {"a", "b", "c"};
  // With the ranked list a, b, c, going from "a, b" to "a, b, c" adjusts. "A, b" has the same
  // parts once case is ignored, "c, a" does not start with the top-ranked value, and "x, y" is not
  // on the list, so none of these do. Without a list, "a, b, c" extends "a, b" but "c" does not.
  for (const Case& c : std::vector<Case>{
           {"more values allowed", "a, b", "a, b", false, "a, b, c", abc, true},
           {"same parts", "a, b", "a,  b", false, "A, b", abc, false},
           {"new value does not lead", "a, b", "a, b", false, "c, a", abc, false},
           {"current value off the ranked list", "x, y", "x, y", false, "a, b", abc, false},
           {"single current value among ranked", "b", "b", false, "a, b", abc, true},
           {"no ranked list, list extends", "a, b", "a, b", false, "a, b, c", std::nullopt, true},
           {"no ranked list, other value", "a, b", "a, b", false, "c", std::nullopt, false},
           {"edited since Auto Fill wrote it", "a, b", "a", false, "a, b, c", abc, false},
           {"newest decision is the user's", "a, b", "a, b", true, "a, b, c", abc, false},
       }) {
    listings::Listing listing = sample_listing();
    listing.description = c.current;
    // The older second decision is always Auto Fill's and equals the current value. If it were
    // consulted, the edited case and the user's case would both adjust.
    const std::vector<FieldDecisionRecord> decisions = {decision("description", c.decided, !c.decided_by_user),
                                                        decision("description", c.current, true)};
    // The change's path has a leading space while the ranked map uses the plain key, so the lookup
    // depends on normalizing the path first.
    const std::vector<ApplyFieldChange> changes = {system_change(" description", c.proposed)};
    RankedValuesMap ranked;
    if (c.ranked) ranked["description"] = *c.ranked;
    const CapAdjustments result = collect_cap_adjustments(listing, changes, ranked, {}, decisions);
    EXPECT_EQ(result.changes.size(), c.adjusts ? 1u : 0u) << c.name;
    // The current value is reported for a considered field even when no change is made to it.
    EXPECT_EQ(result.current_values,
              (std::vector<std::pair<std::string, std::string>>{{"description", c.current}}))
        << c.name;
  }
}

TEST(CapAdjustmentChanges, ConsidersOnlyAutoFillsOwnChangesOncePerField) {
  const std::vector<FieldDecisionRecord> decisions = {decision("description", "a, b", true)};
  ApplyFieldChange user_change = system_change("description", "a, b, c");
  // Only the kind differs from an accepted change; the actor still reads as system, so the kind
  // alone must rule it out.
  user_change.decision_kind = "user_override";
  EXPECT_TRUE(collect_cap_adjustments(sample_listing(), std::vector{user_change}, {}, {}, decisions).changes.empty());

  // Both changes extend "a, b" and would qualify alone. They share one key after trimming, so the
  // first is kept and the second dropped.
  const std::vector<ApplyFieldChange> twice = {system_change("description", "a, b, c"),
                                               system_change(" description ", "a, b, c, d")};
  const auto result = collect_cap_adjustments(sample_listing(), twice, {}, {}, decisions);
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.changes[0].value, "a, b, c");
}

TEST(CapAdjustmentChanges, HideSwitchAddsChangesThatReplaceStandingPicks) {
  const std::vector<FieldDecisionRecord> decisions = {decision("title", "Blue Jeans", true),
                                                      decision("condition", "Used", true)};
  // Neither change extends its standing value, so only the hide switch adds them.
  const std::vector<ApplyFieldChange> changes = {system_change("title", "Red Jeans"),
                                                 system_change("condition", "used ")};
  // "Red Jeans" does not extend "Blue Jeans" and there is no ranked list, so the cap rule alone
  // adds nothing.
  EXPECT_TRUE(collect_cap_adjustments(sample_listing(), changes, {}, {}, decisions).changes.empty());
  const auto hidden = collect_cap_adjustments(sample_listing(), changes, {}, kHide, decisions);
  // "used " equals the standing "Used" once trimmed and compared without case, so there is nothing
  // to replace and only the title is added.
  ASSERT_EQ(hidden.changes.size(), 1u);  // the condition keeps its value
  EXPECT_EQ(hidden.changes[0].value, "Red Jeans");
}

TEST(CapAdjustmentChanges, NothingWithoutCurrentValues) {
  listings::Listing listing = sample_listing();
  // A title of spaces counts as no value. Even with the hide switch on, the field is passed over
  // before any rule is tried, so it is missing from the current values as well.
  listing.title = "  ";
  const std::vector<FieldDecisionRecord> decisions = {decision("title", "Blue Jeans", true)};
  const auto result =
      collect_cap_adjustments(listing, std::vector{system_change("title", "Blue Jeans, Navy")}, {}, kHide, decisions);
  EXPECT_TRUE(result.changes.empty());
  EXPECT_TRUE(result.current_values.empty());
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
