// The gates: which fields Auto Fill may fill under each rule, with which
// value, and the reason a field is held back.

#include "auto_fill/plan/gates.hpp"

#include <gtest/gtest.h>

#include "auto_fill/model/projection_ids.hpp"
#include "auto_fill/plan/foundation_fixtures.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using namespace testing;

// Keeps the listing, template and aspects beside the foundation built from them, so that the gates
// later judge the fields against the same inputs.
struct Planned {
  listings::Listing listing;
  listings::Template templ;
  item_specifics::CategoryAspectIndex aspects;
  AutoFillPlanFoundation foundation;
};

// The aspect index stays empty, so an item specific is known only through the template or the
// listing's own JSON. Seller listing values are allowed, which lets eBay candidates count as
// support in these tests.
Planned foundation_of(std::vector<AutoFillPlanSnapshotField> resolved, std::string template_fields = "[]",
                      std::string item_specifics = "{}") {
  Planned p{listing_with(std::move(item_specifics)), template_with(std::move(template_fields)), {}, {}};
  p.foundation = build_auto_fill_plan_foundation(resolved, p.templ, p.aspects, true);
  return p;
}

// Runs the gates as the system actor and without user clears unless a test passes some.
AutoFillGatesPlan gate(const Planned& p, const auto_fill::model::AutoFillPolicy& policy,
                       const AutoFillUserBlocks& blocks = {}) {
  return build_auto_fill_gates_plan(p.foundation, policy, AutoFillPlanContext{p.listing, p.templ, p.aspects},
                                    AutoFillDecisionActor{"system", "system_pick"}, blocks);
}

// A candidate with this reason counts as a used result, which the gates check against the minimum
// number of sources and block with a reason of its own.
const std::vector<std::string> kUsed = {"Used source result"};

// Sources are counted once per name, results by their support count. One Discogs candidate with a
// count of 2 therefore passes matching_results but not agreeing_sources, while "Acme" and "ACME"
// from two sources agree because case is ignored. For a used value under three_agreeing_sources,
// Discogs and eBay make 2 of 3 and are blocked; Best Buy makes the third.
TEST(GatesSupportRule, EachModeWeighsSourcesAndRepeatedResults) {
  struct Case {
    const char* name;
    std::string mode;
    std::vector<CandidateSpec> candidates;
    std::optional<std::string_view> blocked;
  };
  const std::vector<Case> cases = {
      {"one source is enough for one_source", "one_source", {{"Acme", "discogs"}}, std::nullopt},
      {"manual input backs nothing", "one_source", {{"Acme", "manual"}}, kBlockedBelowConsensus},
      {"one source, two matching results", "matching_results", {{"Acme", "discogs", 50, {}, 2}}, std::nullopt},
      {"one source, one result", "matching_results", {{"Acme", "discogs"}}, kBlockedBelowConsensus},
      {"repeats don't count for agreeing_sources", "agreeing_sources", {{"Acme", "discogs", 50, {}, 2}},
       kBlockedBelowConsensus},
      {"two sources agree", "agreeing_sources", {{"Acme", "discogs"}, {"ACME", "ebay"}}, std::nullopt},
      {"a used result needs three sources under three_agreeing_sources", "three_agreeing_sources",
       {{"Acme", "discogs", 90, kUsed}, {"Acme", "ebay"}}, kBlockedBelowSelectedSupport},
      {"and passes with them", "three_agreeing_sources",
       {{"Acme", "discogs", 90, kUsed}, {"Acme", "ebay"}, {"Acme", "bestbuy"}}, std::nullopt},
      {"a used result is held to the minimum sources, not the consensus", "one_source",
       {{"Acme", "discogs", 90, kUsed}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const Planned p = foundation_of({field("item_specifics.Brand", c.candidates)});
    const AutoFillGatesPlan plan = gate(p, policy_for(c.mode));
    ASSERT_EQ(plan.eligibility.size(), 1u) << c.name;
    const AutoFillPlanField& row = plan.eligibility[0];
    EXPECT_EQ(row.fillable, !c.blocked) << c.name;
    // The expected reason is a string view and the row's an optional string, so it is converted
    // before the two are compared.
    EXPECT_EQ(row.blocked_reason, c.blocked ? std::optional<std::string>(*c.blocked) : std::nullopt) << c.name;
    // A blocked field keeps its eligibility row with the reason but adds no change; a fillable one
    // adds exactly one.
    EXPECT_EQ(plan.changes.size(), c.blocked ? 0u : 1u) << c.name;
  }
}

// Support comes before score: Zenith scores 95 with one source, while Acme has Discogs at 40 and
// eBay at 60, so two sources. Within the Acme group the higher score decides the spelling, hence
// eBay's "acme".
TEST(GatesSupportRule, TheBestSupportedValueIsTakenAndTheChangeCarriesIt) {
  const Planned p = foundation_of({field("item_specifics.Brand",
                                         {{"Acme", "discogs", 40}, {"Zenith", "discogs", 95}, {"acme", "ebay", 60}})});
  const AutoFillGatesPlan plan = gate(p, policy_for("agreeing_sources"));
  ASSERT_EQ(plan.changes.size(), 1u);
  const ApplyFieldChange& change = plan.changes[0];
  EXPECT_EQ(change.field_path, "item_specifics.Brand");
  // Two sources back "Acme"; its best-scored spelling stands for it.
  EXPECT_EQ(change.value, "acme");
  EXPECT_EQ(change.source, "ebay");
  EXPECT_EQ(change.actor, "system");
  EXPECT_EQ(change.decision_kind, "system_pick");
  EXPECT_EQ(change.action, "applied");
  EXPECT_EQ(change.reasons, std::vector<std::string>{"backend_auto_fill"});
  ASSERT_TRUE(change.confidence_formula_json.has_value());
  EXPECT_TRUE(change.confidence_formula_json->is_object());
  // The selected candidate won; the others did not.
  ASSERT_TRUE(change.candidates.has_value());
  // Only the chosen candidate wins in a single-value field. Discogs' "Acme" is the same value in
  // another case and backs it, yet it is marked false.
  std::vector<bool> won;
  for (const auto& c : *change.candidates) won.push_back(c.won.value_or(false));
  EXPECT_EQ(won, (std::vector<bool>{false, false, true}));
  // The lookup normalizes the path, so another case finds the change, and the pointer refers to
  // the element inside the plan itself.
  EXPECT_EQ(find_gates_plan_change(plan, "item_specifics.brand"), &plan.changes[0]);
  EXPECT_EQ(find_gates_plan_change(plan, "title"), nullptr);
}

TEST(GatesMultiValue, KeepsTwentyFiveRankedValuesAndWritesTheFirstFew) {
  std::vector<CandidateSpec> genres;
  // The values are added from G30 down to G01 with equal score and support, so the expected order
  // can't come from the input. The leading zero makes text order match number order; without it
  // "G10" would sort before "G2".
  for (int i = 30; i >= 1; --i) genres.push_back({"G" + std::string(i < 10 ? "0" : "") + std::to_string(i), "discogs"});
  const Planned p = foundation_of({field("item_specifics.Genre", genres)}, R"([{"key":"Genre","type":"tags"}])");
  const AutoFillGatesPlan plan = gate(p, policy_for("one_source", "5"));
  ASSERT_EQ(plan.changes.size(), 1u);
  // The policy's limit of 5 applies to the written text only, while the ranked list keeps up to 25
  // of the 30 values.
  EXPECT_EQ(plan.changes[0].value, "G01, G02, G03, G04, G05");
  // Ranked values are stored under the normalized lowercase path, not under the spelling shown in
  // the change.
  ASSERT_EQ(plan.ranked_values.count("item_specifics.genre"), 1u);
  const auto& ranked = plan.ranked_values.at("item_specifics.genre");
  EXPECT_EQ(ranked.size(), 25u);
  EXPECT_EQ(ranked.front(), "G01");
  EXPECT_EQ(ranked.back(), "G25");
  // Candidates holding a written value won.
  std::size_t won = 0;
  for (const auto& c : *plan.changes[0].candidates) won += c.won.value_or(false) ? 1 : 0;
  EXPECT_EQ(won, 5u);

  // Under agreeing sources no single-source genre passes.
  const AutoFillGatesPlan strict = gate(p, policy_for("agreeing_sources", "5"));
  ASSERT_EQ(strict.eligibility.size(), 1u);
  // Each genre has Discogs alone behind it, so none reaches two sources. A multi-value field has
  // its own blocked reason, and a blocked field leaves no ranked values behind.
  EXPECT_EQ(strict.eligibility[0].blocked_reason, std::string(kBlockedBelowMultiValueSupport));
  EXPECT_TRUE(strict.ranked_values.empty());
}

// Eligibility follows key order, so index 0 is Brand and index 1 the title, which the user didn't
// clear and which stays fillable throughout.
TEST(GatesUserClears, AClearedFieldStaysEmptyUnlessTheRefillSourceFillsIt) {
  const Planned p = foundation_of({field("item_specifics.Brand", {{"Acme", "discogs"}}),
                                   field("title", {{"Lamp", "kerboai"}})});
  // Blocks are looked up by normalized path, so the key has to go through the same normalizing;
  // the raw spelling wouldn't match.
  const AutoFillUserBlocks blocks = {{auto_fill::inputs::normalize_auto_fill_field_path("item_specifics.Brand"), "Old"}};
  AutoFillGatesPlan plan = gate(p, policy_for("one_source"), blocks);
  ASSERT_EQ(plan.eligibility.size(), 2u);
  EXPECT_EQ(plan.eligibility[0].blocked_reason, std::string(kBlockedManualClear));
  EXPECT_TRUE(plan.eligibility[1].fillable);
  EXPECT_EQ(plan.changes.size(), 1u);

  auto refill = policy_for("one_source");
  // The refill source is compared without regard to case: "Discogs" matches the candidate's
  // "discogs" and lifts the clear.
  refill.refill_source = "Discogs";
  plan = gate(p, refill, blocks);
  EXPECT_TRUE(plan.eligibility[0].fillable);
  // Brand's only value comes from Discogs, so naming eBay as the refill source leaves the clear in
  // force.
  refill.refill_source = "ebay";
  EXPECT_FALSE(gate(p, refill, blocks).eligibility[0].fillable);
}

// Brand is known from the template and MPN from the listing's item specifics. Widgetness appears
// in neither, so it alone counts as custom and is blocked while the switch is off.
TEST(GatesCustomItemSpecifics, UnknownItemSpecificsWaitForTheSwitch) {
  const Planned p = foundation_of(
      {field("item_specifics.Brand", {{"Acme", "discogs"}}), field("item_specifics.Widgetness", {{"High", "discogs"}}),
       field("item_specifics.mpn", {{"X-1", "discogs"}})},
      R"([{"key":"Brand"}])", R"({"MPN":"X-0"})");
  const AutoFillGatesPlan off = gate(p, policy_for("one_source", "5", "false"));
  std::map<std::string, std::optional<std::string>> blocked;
  for (const auto& row : off.eligibility) blocked[row.field_path] = row.blocked_reason;
  // The listing's own spelling of a known item specific is the plan's path.
  EXPECT_EQ(blocked, (std::map<std::string, std::optional<std::string>>{
                         {"item_specifics.Brand", std::nullopt},
                         {"item_specifics.MPN", std::nullopt},
                         {"item_specifics.Widgetness", std::string(kBlockedCustomItemSpecific)}}));
  for (const auto& row : off.eligibility) {
    // A value already on the listing doesn't block the field here; the gates only report it.
    // Holding back filled fields is a separate step, done by mark_non_empty_plan_fields.
    if (row.field_path == "item_specifics.MPN") { EXPECT_EQ(row.current_value, "X-0"); }
  }
  // The loop runs over a member of a temporary plan, which the range-for keeps alive until the
  // loop ends.
  for (const auto& row : gate(p, policy_for("one_source", "5", "true")).eligibility) EXPECT_TRUE(row.fillable);
}

// Blank text and bare dashes count as no value at all. Such a field is left out of the eligibility
// list instead of appearing there as blocked.
TEST(GatesFields, AFieldWithoutAValueGetsNoRow) {
  const Planned p = foundation_of({field("title", {{"   ", "kerboai"}, {"--", "discogs"}})});
  const AutoFillGatesPlan plan = gate(p, policy_for("one_source"));
  EXPECT_TRUE(plan.eligibility.empty());
  EXPECT_TRUE(plan.changes.empty());
}

// Four fields are planned under two policies, so the counters can be checked once with everything
// blocked and once with three fields open. Genre and Style are tag fields with three values and
// one; the title has manual input only.
TEST(PlanRulesTimings, RecordsTheRulesAndThePlanCounters) {
  std::vector<CandidateSpec> genres = {{"Rock", "discogs"}, {"Pop", "discogs"}, {"Jazz", "discogs"}};
  const Planned p = foundation_of({field("item_specifics.Genre", genres), field("item_specifics.Style", {{"Mod", "discogs"}}),
                                   field("title", {{"Lamp", "manual"}}), field("item_specifics.Color", {{"Red", "ebay"}})},
                                  R"([{"key":"Genre","type":"tags"},{"key":"Style","type":"tags"}])");
  const auto policy = policy_for("matching_results", "2");
  const AutoFillGatesPlan plan = gate(p, policy);
  auto_fill::model::AutoFillPlanTimings timings;
  record_plan_rules_timings(timings, policy, plan);
  EXPECT_EQ(timings.rules_max_values_per_field, 2u);
  EXPECT_EQ(timings.rules_value_support_mode, "matching_results");
  EXPECT_EQ(timings.rules_consensus_min_support, 2u);
  // matching_results has 2 for both its consensus support and its minimum sources, though one
  // source with two results also passes its gate.
  EXPECT_EQ(timings.rules_min_sources, 2u);
  // Every value has one source with one result: nothing passes matching_results.
  EXPECT_EQ(timings.plan_eligibility_count, 4u);
  EXPECT_EQ(timings.plan_eligible_field_count, 0u);
  EXPECT_EQ(timings.plan_blocked_field_count, 4u);

  const auto loose = policy_for("one_source", "2");
  const AutoFillGatesPlan open = gate(p, loose);
  // The same timings object is used again, so the second call must overwrite the first one's
  // numbers. The consensus support even has to go back from 2 to no value, since one_source has no
  // consensus.
  record_plan_rules_timings(timings, loose, open);
  EXPECT_EQ(timings.rules_value_support_mode, "one_source");
  EXPECT_EQ(timings.rules_consensus_min_support, std::nullopt);
  EXPECT_EQ(timings.rules_min_sources, 1u);
  EXPECT_EQ(timings.plan_change_count, 3u);  // the manual title has no support
  EXPECT_EQ(timings.plan_eligible_field_count, 3u);
  EXPECT_EQ(timings.plan_blocked_field_count, 1u);
  // Only tag fields have ranked values: Genre and Style make 2, and Genre alone has more than one
  // value.
  EXPECT_EQ(timings.plan_ranked_value_field_count, 2u);
  EXPECT_EQ(timings.plan_multi_ranked_value_field_count, 1u);
  EXPECT_EQ(timings.plan_max_ranked_value_count, 3u);
  EXPECT_EQ(timings.plan_ranked_change_count, 2u);
  EXPECT_EQ(timings.plan_multi_ranked_change_count, 1u);
  // Counts the ranked values behind a change, not those written: Genre has 3 although the limit
  // allows 2 in its text.
  EXPECT_EQ(timings.plan_max_ranked_change_value_count, 3u);
}

// Three cases are covered: a fillable field with a skipped value, one without, and one that was
// already blocked.
TEST(NonEmptyPlanFields, OnlyFillableFieldsMatchingASkippedValueAreBlocked) {
  auto row = [](std::string path, bool fillable, std::optional<std::string> reason = std::nullopt) {
    AutoFillPlanField f;
    f.field_path = std::move(path);
    f.fillable = fillable;
    f.blocked_reason = std::move(reason);
    // Starts out empty so that the checks can tell whether the marking wrote a current value.
    f.current_value = "";
    return f;
  };
  std::vector<AutoFillPlanField> fields = {row("item_specifics.Record Label", true), row("title", true),
                                           row("description", false, "below_consensus_min_support")};
  const std::vector<FieldPathValue> skipped = {{"item_specifics.label", "EMI"},
                                               {"item_specifics.Record Label", "Later"},
                                               {"description", "Kept"}};
  // Paths are matched by key, so the skipped "item_specifics.label" meets the plan's "Record
  // Label". Two entries fit and the earlier one gives the current value. Description also matches,
  // but it isn't fillable, so it keeps its first reason and its empty value.
  mark_non_empty_plan_fields(fields, skipped);
  EXPECT_FALSE(fields[0].fillable);
  EXPECT_EQ(fields[0].blocked_reason, "non_empty");
  EXPECT_EQ(fields[0].current_value, "EMI");  // the first match
  EXPECT_TRUE(fields[1].fillable);
  EXPECT_EQ(fields[2].blocked_reason, "below_consensus_min_support");
  EXPECT_EQ(fields[2].current_value, "");
}

// The trigger is trimmed and compared as a whole word without regard to case, so "manual-ish"
// doesn't count. A missing trigger is treated as the system's.
TEST(AutoFillActor, ManualRunsAreTheUsersOwn) {
  const std::pair<std::optional<std::string>, AutoFillDecisionActor> cases[] = {
      {" Manual ", {"user", "user_override"}},
      {"MANUAL", {"user", "user_override"}},
      {"auto", {"system", "system_pick"}},
      {"manual-ish", {"system", "system_pick"}},
      {std::nullopt, {"system", "system_pick"}},
  };
  for (const auto& [trigger, expected] : cases) {
    EXPECT_EQ(auto_fill_actor_for_trigger(trigger), expected) << trigger.value_or("<none>");
  }
  const Planned p = foundation_of({field("title", {{"Lamp", "kerboai"}})});
  AutoFillGatesPlan plan = gate(p, policy_for("one_source"));
  // The actor can be replaced on a finished plan, so the same gates serve both kinds of run
  // without being computed again.
  set_plan_field_actor(plan, {"user", "user_override"});
  EXPECT_EQ(plan.eligibility[0].actor, "user");
  EXPECT_EQ(plan.eligibility[0].decision_kind, "user_override");
}

// The operation id is derived from the core id and the full policy. The function sets the recorded
// mode and limit on the listing's policy, works out the id again and gives the policy back only if
// the ids agree.
TEST(ProjectionPolicy, RebuildsOnlyTheRecordedProjection) {
  const auto listing_policy = policy_for("agreeing_sources", "5", "false");
  auto expected = listing_policy;
  // three_agreeing_sources has no support kind of its own; it is agreeing_sources with both
  // minimums raised to 3. The switch for custom item specifics stays as the listing has it.
  expected.support_kind = auto_fill::model::AutoFillSupportKind::agreeing_sources;
  expected.min_sources = 3;
  expected.consensus_min_support = 3;
  expected.max_values_per_field = 7;
  const std::string id = auto_fill::model::auto_fill_policy_operation_id("core-1", expected);

  EXPECT_EQ(policy_for_projection(listing_policy, "core-1", "three_agreeing_sources", 7, id), expected);
  // Another core or another mode leads to a different id, and an unknown mode gives no policy at
  // all.
  EXPECT_EQ(policy_for_projection(listing_policy, "core-2", "three_agreeing_sources", 7, id), std::nullopt);
  EXPECT_EQ(policy_for_projection(listing_policy, "core-1", "agreeing_sources", 7, id), std::nullopt);
  EXPECT_EQ(policy_for_projection(listing_policy, "core-1", "no_such_mode", 7, id), std::nullopt);

  // A recorded limit of 0 is raised to 1, so the id has to be made with 1 for the two to match.
  expected.max_values_per_field = 1;
  const std::string one = auto_fill::model::auto_fill_policy_operation_id("core-1", expected);
  EXPECT_EQ(policy_for_projection(listing_policy, "core-1", "three_agreeing_sources", 0, one), expected);
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan

namespace kerbonix::auto_fill::plan {
namespace {

using namespace testing;

// The text covers what a plan would write, together with its flags. Clearing the eligibility rows
// must therefore leave it unchanged, while another value or flag must change it.
TEST(GatesPlanText, EqualForPlansThatWriteAlikeAndApartOtherwise) {
  const Planned p = foundation_of({field("item_specifics.Brand", {{"Acme", "discogs", 50, {"b", "a"}}}),
                                   field("title", {{"Lamp", "kerboai"}})});
  const AutoFillGatesPlan plan = gate(p, policy_for("one_source"));
  const std::string text = auto_fill_gates_plan_text(plan);

  // The order inside a change's lists doesn't matter.
  AutoFillGatesPlan shuffled = plan;
  std::ranges::reverse(shuffled.changes[0].reasons);
  std::ranges::reverse(*shuffled.changes[0].candidates);
  shuffled.eligibility.clear();  // what the plan shows, not what it writes
  EXPECT_EQ(auto_fill_gates_plan_text(shuffled), text);

  AutoFillGatesPlan other_value = plan;
  // Changes follow key order, so index 0 is the brand and index 1 the title.
  other_value.changes[1].value = "Desk Lamp";
  EXPECT_NE(auto_fill_gates_plan_text(other_value), text);
  AutoFillGatesPlan unfill = plan;
  // The changes stay the same here; the flag alone is enough to set the texts apart.
  unfill.flags.authorities_current = !unfill.flags.authorities_current;
  EXPECT_NE(auto_fill_gates_plan_text(unfill), text);
  // A stricter rule that blocks the brand writes less.
  EXPECT_NE(auto_fill_gates_plan_text(gate(p, policy_for("agreeing_sources"))), text);
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan

namespace kerbonix::auto_fill::plan {
namespace {

using auto_fill::inputs::AutoFillPreparedProjectionCore;
using auto_fill::inputs::AutoFillProjectionOverlay;
using auto_fill::inputs::AutoFillProjectionRow;

AutoFillProjectionRow projection_row(std::uint32_t id, std::string path, std::string value) {
  AutoFillProjectionRow row;
  row.row_id = id;
  // The path is copied here before the next line moves it away; swapping the two would leave the
  // field id without its text.
  row.field_id = path;
  row.field_path = std::move(path);
  row.final_value = std::move(value);
  row.reason = "backend_auto_fill";
  row.provenance.source = "discogs";
  row.provenance.reasons = {"matched"};
  row.provenance.decision_kind = "system_pick";
  return row;
}

// A plan is rebuilt from stored rows in three steps: the projection id leads to a row set, the
// overlay's patches adjust the rows to the listing, and the variant removes the rows it
// suppresses.
TEST(GatesFromProjection, TheProjectionsRowsWithoutTheSuppressedOnes) {
  AutoFillPreparedProjectionCore core;
  core.core_id = "core-1";
  core.rows = {projection_row(1, "title", "Lamp"), projection_row(2, "item_specifics.brand", "Acme"),
               projection_row(3, "item_specifics.Genre", "Rock, Pop")};
  core.rows[2].ranked_values = {"Rock", "Pop", "Jazz"};
  core.rows[2].related_values = std::map<std::string, std::string>{{"x", "y"}};
  core.row_sets = {{1, {1, 2, 3}}, {2, {1}}};
  core.variants.resize(1);
  // The last number in each entry is the row set. projection-a points to set 2 with only the
  // title, projection-b to set 1 with all three rows.
  core.variants[0].max_values_projection_ids = {{1, "projection-a", 2}, {2, "projection-b", 1}};
  AutoFillProjectionOverlay overlay;
  // The patch replaces row 2's path with the listing's spelling and adds its current value. Fields
  // left as nullopt keep what the core row has.
  overlay.row_patches = {{2, std::string("item_specifics.Brand"), std::string("Old"), std::nullopt, std::nullopt}};
  // The second variant suppresses row 1, the title; the first suppresses nothing.
  overlay.variants = {{"variant-all", "current", true, {}, {}}, {"variant-no-title", "current", true, {1}, {}}};

  const AutoFillDecisionActor user{"user", "user_override"};
  const auto plan = build_auto_fill_gates_plan_from_projection(core, overlay, "projection-b", "variant-no-title", user);
  ASSERT_TRUE(plan.has_value());
  // Set 1 holds rows 1, 2 and 3, and the variant takes out row 1, so Brand and Genre remain in
  // that order.
  ASSERT_EQ(plan->changes.size(), 2u);
  EXPECT_EQ(plan->changes[0].field_path, "item_specifics.Brand");  // as this listing spells it
  EXPECT_EQ(plan->eligibility[0].current_value, "Old");
  EXPECT_EQ(plan->changes[0].actor, "user");
  // The row was stored with system_pick; the caller's actor takes its place, so one stored
  // projection can serve both user and system runs.
  EXPECT_EQ(plan->changes[0].decision_kind, "user_override");
  EXPECT_EQ(plan->changes[1].value, "Rock, Pop");
  EXPECT_EQ(plan->changes[1].related_values, core.rows[2].related_values);
  // The full ranking of three is kept although the stored final value names only Rock and Pop.
  EXPECT_EQ(plan->ranked_values.at("item_specifics.genre"), (std::vector<std::string>{"Rock", "Pop", "Jazz"}));
  EXPECT_EQ(find_gates_plan_change(*plan, "item_specifics.brand"), &plan->changes[0]);
  for (const auto& field : plan->eligibility) EXPECT_TRUE(field.fillable);

  const auto small = build_auto_fill_gates_plan_from_projection(core, overlay, "projection-a", "variant-all", user);
  ASSERT_TRUE(small.has_value());
  ASSERT_EQ(small->changes.size(), 1u);
  EXPECT_EQ(small->changes[0].field_path, "title");

  // An unknown projection or variant gives no plan at all, which a caller can tell apart from a
  // valid plan without changes.
  EXPECT_FALSE(build_auto_fill_gates_plan_from_projection(core, overlay, "projection-z", "variant-all", user));
  EXPECT_FALSE(build_auto_fill_gates_plan_from_projection(core, overlay, "projection-a", "variant-z", user));
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan

namespace kerbonix::auto_fill::plan {
namespace {

using namespace testing;

// agreeing_sources asks for two sources. KerboAI is one; the artist in the title, which Discogs
// confirms, gives the second, so the title passes although no other source supplied it.
TEST(GatesTitleCorroboration, KerboAiTitleBuiltFromBackedFieldsPassesAgreeingSources) {
  const std::vector<AutoFillPlanSnapshotField> artist = {
      field("title", {{"Abbey Road The Beatles LP", "kerboai"}}),
      field("item_specifics.Artist", {{"The Beatles", "kerboai"}, {"The Beatles", "discogs"}})};
  const AutoFillGatesPlan plan = gate(foundation_of(artist), policy_for("agreeing_sources"));
  ASSERT_NE(find_gates_plan_change(plan, "title"), nullptr);
  EXPECT_EQ(find_gates_plan_change(plan, "title")->value, "Abbey Road The Beatles LP");

  // The same title with an uncorroborated catalogue code stays KerboAI's word alone.
  const std::vector<AutoFillPlanSnapshotField> coded = {
      field("title", {{"Abbey Road The Beatles PCS7088", "kerboai"}}),
      field("item_specifics.Artist", {{"The Beatles", "kerboai"}, {"The Beatles", "discogs"}})};
  const AutoFillGatesPlan blocked = gate(foundation_of(coded), policy_for("agreeing_sources"));
  EXPECT_EQ(find_gates_plan_change(blocked, "title"), nullptr);
  // The artist has a row of its own and passes, so the loop picks out the title before it checks
  // the reason.
  for (const auto& row : blocked.eligibility) {
    if (row.field_path == "title") { EXPECT_EQ(row.blocked_reason, std::string(kBlockedBelowConsensus)); }
  }
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
