// The prepared projection core from its parts: row identity and interning,
// pooling the four safety steps in step order, the index beside the core, and
// the small overlay, source-component and field-record steps the bundle and
// write paths use.

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auto_fill/plan/projection_core.hpp"
#include "records/encode.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using auto_fill::inputs::AutoFillMaxValuesProjection;
using auto_fill::inputs::AutoFillRowSetHiddenValues;

// Rows made here with the same path and value are equal in all that counts for identity, because
// reason and provenance are fixed. A test that wants two different rows changes one of these parts
// afterwards.
AutoFillProjectionRow row(std::string path, std::string value, std::uint32_t id = 0) {
  AutoFillProjectionRow r;
  r.row_id = id;
  // Copies the path before the next line moves it away; the other way round the field id could
  // come out empty.
  r.field_id = path;
  r.field_path = std::move(path);
  r.final_value = std::move(value);
  r.reason = "fill";
  r.provenance.source = "kerboai";
  r.provenance.score = 90.0;
  r.provenance.reasons = {"backend_auto_fill"};
  return r;
}

// The ids are local to one step and start at 1. Pooling replaces them with ids of the core.
AutoFillProjectionRowSet row_set(std::uint32_t id, std::vector<std::uint32_t> row_ids) {
  AutoFillProjectionRowSet s;
  s.row_set_id = id;
  s.row_ids = std::move(row_ids);
  return s;
}

// A step whose limit 1 is `first_set` and whose limits 2..25 are `other_set`.
SafetyStepProjection step(std::size_t index, std::vector<AutoFillProjectionRow> rows,
                          std::vector<AutoFillProjectionRowSet> row_sets, std::uint32_t first_set,
                          std::uint32_t other_set) {
  SafetyStepProjection p;
  // Name and source count come from the shared table of steps, so a step made for an index matches
  // what the real builder would call it.
  p.variant.safety_step = std::string(kSafetySteps[index].safety_step);
  p.variant.min_sources = kSafetySteps[index].min_sources;
  for (std::uint64_t limit = 1; limit <= 25; ++limit) {
    AutoFillMaxValuesProjection entry;
    entry.max_values_per_field = limit;
    entry.projection_id = "p" + std::to_string(limit);
    // Limit 1 can name a set of its own, which lets a test see that pooling translates each entry
    // and not just the first or the last.
    entry.row_set_id = limit == 1 ? first_set : other_set;
    p.variant.max_values_projection_ids.push_back(entry);
  }
  p.rows = std::move(rows);
  p.row_sets = std::move(row_sets);
  return p;
}

// Brings the 25 entries of a variant down to their row set ids, in the order of the limits, so a
// whole variant can be compared at once.
std::vector<std::uint32_t> row_set_ids_of(const AutoFillProjectionRuleVariant& variant) {
  std::vector<std::uint32_t> ids;
  for (const auto& entry : variant.max_values_projection_ids) ids.push_back(entry.row_set_id);
  return ids;
}

TEST(ProjectionRowIdentity, CompactTextWithRelatedValuesAsSortedPairs) {
  // The row id 7 doesn't appear in the expected text: it says where a row is stored, not what it
  // is.
  auto r = row("condition", "Used", 7);
  r.related_values = std::map<std::string, std::string>{{"ebay_condition_id", "3000"}, {"a", "1"}};
  r.ranked_values = {"Used"};
  // This text is what equal rows are found by, so its exact form matters, down to the null for a
  // missing evidence reference and the score written as 90.0. Related values become a list of
  // pairs sorted by name, "a" first, though they were given the other way round.
  EXPECT_EQ(projection_row_identity_json(r),
            R"({"field_id":"condition","field_path":"condition","final_value":"Used","ranked_values":["Used"],)"
            R"("reason":"fill","related_values":[["a","1"],["ebay_condition_id","3000"]],)"
            R"("provenance":{"source":"kerboai","score":90.0,"reasons":["backend_auto_fill"],"evidence_ref":null,)"
            R"("evidence_anchors":null,"decision_kind":null,"review_needed":false,"candidates":[]}})");
  // No map at all is null, not an empty list; the row id never counts.
  auto plain = row("title", "Lamp", 3);
  // Differs from `plain` in the row id alone, 9 against 3.
  auto same = row("title", "Lamp", 9);
  EXPECT_NE(projection_row_identity_json(plain)->find(R"("related_values":null)"), std::string::npos);
  EXPECT_EQ(projection_row_identity_json(plain), projection_row_identity_json(same));
}

TEST(ProjectionRowInterning, EqualRowsShareAnIdAndRowsWithoutIdentityNever) {
  std::vector<AutoFillProjectionRow> rows;
  ProjectionInterner interner;
  // The id a row arrives with is ignored: 55 becomes 1, the first free place. The third call
  // brings the same title without that id and finds row 1 again.
  EXPECT_EQ(*intern_projection_row(rows, interner, row("title", "Lamp", 55)), 1U);
  EXPECT_EQ(*intern_projection_row(rows, interner, row("brand", "Acme")), 2U);
  EXPECT_EQ(*intern_projection_row(rows, interner, row("title", "Lamp")), 1U);
  auto other_source = row("title", "Lamp");
  // Where a value comes from is part of the row, so the same title from another source gets a row
  // of its own.
  other_source.provenance.source = "discogs";
  EXPECT_EQ(*intern_projection_row(rows, interner, other_source), 3U);

  // A score that isn't a number can't be written: each such row stands alone.
  auto unscored = row("price", "10");
  // JSON has no way to write NaN, so this row has no identity text to be found by. Interning the
  // same row twice therefore stores it twice, as rows 4 and 5, instead of merging rows that can't
  // be compared.
  unscored.provenance.score = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(projection_row_identity_json(unscored));
  EXPECT_EQ(*intern_projection_row(rows, interner, unscored), 4U);
  EXPECT_EQ(*intern_projection_row(rows, interner, unscored), 5U);
  ASSERT_EQ(rows.size(), 5U);
  // A row's id is its position plus one. References rely on this to find a row without searching.
  for (std::uint32_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].row_id, i + 1);

  // Row sets are numbered apart from rows: the first is 1 although the same interner has already
  // seen five rows. Order and repetition both count, so {1, 2}, {2, 1} and {1, 1} are three sets,
  // and the empty set is one as well.
  std::vector<AutoFillProjectionRowSet> sets;
  EXPECT_EQ(*intern_projection_row_set(sets, interner, {1, 2}), 1U);
  EXPECT_EQ(*intern_projection_row_set(sets, interner, {2, 1}), 2U);
  EXPECT_EQ(*intern_projection_row_set(sets, interner, {1, 2}), 1U);
  EXPECT_EQ(*intern_projection_row_set(sets, interner, {}), 3U);
  EXPECT_EQ(*intern_projection_row_set(sets, interner, {1, 1}), 4U);
}

TEST(ProjectionCorePooling, RowsAndRowSetsAreSharedAcrossStepsInStepOrder) {
  // Step 0: title A and brand X; limit 1 shows only the title. Its row 3 is
  // in no row set and must not reach the core.
  auto step0 = step(0, {row("title", "A", 1), row("brand", "X", 2), row("unused", "U", 3)},
                    {row_set(1, {1, 2}), row_set(2, {1})}, 2, 1);
  // Step 1 numbers its rows its own way and adds title B.
  auto step1 = step(1, {row("title", "B", 1), row("brand", "X", 2)}, {row_set(1, {1, 2})}, 1, 1);
  // Steps 2 and 3 repeat step 0 exactly.
  auto step2 = step0;
  // The copy still carries the name of step 0. Only the name is changed, so that the rows and row
  // sets have to fall together with those of step 0.
  step2.variant.safety_step = "agreeing_sources";
  auto step3 = step0;
  step3.variant.safety_step = "three_agreeing_sources";
  // The largest count there is. Adding to it would wrap round to a small number, so the sum has to
  // stop at the maximum.
  step3.plan_build_count = std::numeric_limits<std::uint64_t>::max();

  auto built = pool_safety_step_projections("core-1", {step0, step1, step2, step3});
  ASSERT_TRUE(built) << built.error();
  const auto& core = *built->core;
  EXPECT_EQ(core.core_id, "core-1");
  // Three rows remain: A and X from step 0 and B from step 1. Rows enter the core through the row
  // sets that name them, which is how the unused row stays out.
  ASSERT_EQ(core.rows.size(), 3U);
  EXPECT_EQ(core.rows[0].final_value, "A");
  EXPECT_EQ(core.rows[1].final_value, "X");
  EXPECT_EQ(core.rows[2].final_value, "B");
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(core.rows[i].row_id, i + 1);
  ASSERT_EQ(core.row_sets.size(), 3U);
  EXPECT_EQ(core.row_sets[0].row_ids, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(core.row_sets[1].row_ids, (std::vector<std::uint32_t>{1}));
  // Step 1 calls its rows 1 and 2. B is new and becomes 3, X is already row 2, so its local set
  // {1, 2} turns into {3, 2}. The set keeps its own order and isn't sorted.
  EXPECT_EQ(core.row_sets[2].row_ids, (std::vector<std::uint32_t>{3, 2}));
  ASSERT_EQ(core.variants.size(), 4U);
  EXPECT_EQ(core.variants[1].safety_step, "matching_results");
  // Step 0 points limit 1 at its second set and the other limits at its first. Its sets are pooled
  // first and keep their numbers, so the ids are 2 and then twenty-four times 1.
  std::vector<std::uint32_t> step0_sets(25, 1);
  step0_sets[0] = 2;
  EXPECT_EQ(row_set_ids_of(core.variants[0]), step0_sets);
  // The local set 1 of step 1 is set 3 of the core, because step 0 has already taken 1 and 2.
  EXPECT_EQ(row_set_ids_of(core.variants[1]), std::vector<std::uint32_t>(25, 3));
  EXPECT_EQ(row_set_ids_of(core.variants[3]), step0_sets);
  EXPECT_EQ(built->plan_build_count, std::numeric_limits<std::uint64_t>::max());  // saturates
}

TEST(ProjectionCorePooling, ABrokenLocalReferenceFailsTheBuild) {
  struct Case {
    const char* name;
    SafetyStepProjection broken;
    std::string message;
  };
  // The first case has a single row, but its set names rows 1 and 2. In the second the limits 2 to
  // 25 name set 2, where set 1 is the only one. Each breaks one kind of reference and keeps the
  // other whole, so the message shows which check spoke.
  const std::vector<Case> cases = {
      {"row set names a missing row", step(0, {row("title", "A", 1)}, {row_set(1, {1, 2})}, 1, 1),
       "prepared Auto Fill local row set must reference an existing row"},
      {"variant names a missing row set", step(0, {row("title", "A", 1)}, {row_set(1, {1})}, 1, 2),
       "prepared Auto Fill variant must reference an existing local row set"},
  };
  const auto good = step(0, {row("title", "A", 1)}, {row_set(1, {1})}, 1, 1);
  for (const auto& c : cases) {
    // The broken step stands third among good ones. One bad reference fails the whole core; the
    // good steps aren't kept on their own.
    auto built = pool_safety_step_projections("core", {good, good, c.broken, good});
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error(), c.message) << c.name;
  }
}

TEST(ProjectionCoreIndex, CanonicalFieldKeysAndRowPositions) {
  auto_fill::inputs::AutoFillPreparedProjectionCore core;
  // The blank path of the second row gives no field key, so the row falls back to the field id set
  // on the next line.
  core.rows = {row("item_specifics.Record Label", "Blue Note", 1), row(" ", "x", 2), row("Title", "Lamp", 3)};
  core.rows[1].field_id = "fallback-id";
  core.row_sets = {row_set(1, {3, 1}), row_set(2, {})};
  auto index = index_projection_core(core);
  ASSERT_TRUE(index) << index.error();
  ASSERT_EQ(index->row_field_keys.size(), 3U);
  // Record Label and release_label are two names for one field, and the index stores the canonical
  // one. Lookups have to use canonical keys too, or they miss the row.
  EXPECT_EQ(index->row_field_keys[0], "item_specifics.release_label");
  EXPECT_EQ(index->row_field_keys[1], "fallback-id");
  EXPECT_EQ(index->row_field_keys[2], "Title");
  ASSERT_EQ(index->row_sets.size(), 2U);
  // Ids start at 1 and positions at 0, so the ids {3, 1} become the positions {2, 0}, in the order
  // of the set.
  EXPECT_EQ(index->row_sets[0].positions, (std::vector<std::size_t>{2, 0}));
  EXPECT_TRUE(index->row_sets[1].positions.empty());

  // The core has three rows, so row 4 doesn't exist. The index is refused as a whole rather than
  // built with a gap.
  core.row_sets.push_back(row_set(3, {4}));
  auto broken = index_projection_core(core);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "prepared Auto Fill row-set references an interned row");
}

TEST(SafetyStepWorkers, ResultsComeInStepOrderAndTheFirstFailingStepDecides) {
  // Stands in for the real builder and doesn't look at the inputs, so empty ones are enough for
  // these calls.
  const auto named = [](std::size_t index, const ProjectionCoreBuildInputs&,
                        std::string_view core_id) -> Result<SafetyStepProjection> {
    auto p = step(index, {row("title", std::string(core_id), 1)}, {row_set(1, {1})}, 1, 1);
    return p;
  };
  auto steps = run_safety_step_workers({}, "c", named);
  ASSERT_TRUE(steps);
  for (std::size_t i = 0; i < kSafetyStepCount; ++i) {
    // The steps may finish in any order. Each result still has to lie at the index of its step, as
    // pooling goes by position.
    EXPECT_EQ((*steps)[i].variant.safety_step, kSafetySteps[i].safety_step);
  }

  const auto failing = [&](std::size_t index, const ProjectionCoreBuildInputs& inputs,
                           std::string_view core_id) -> Result<SafetyStepProjection> {
    // Two steps fail in different ways, the third by returning an error and the first by throwing.
    // The lower index decides which is reported, so the message doesn't depend on which step
    // finishes first.
    if (index == 3) return fail(std::string("step three failed"));
    if (index == 1) throw std::runtime_error("step one threw");
    return named(index, inputs, core_id);
  };
  auto failed = run_safety_step_workers({}, "c", failing);
  ASSERT_FALSE(failed);
  // The exception doesn't leave the workers. Its text is put behind a fixed beginning and comes
  // back as an ordinary error.
  EXPECT_EQ(failed.error(), "prepared Auto Fill safety-step build must not panic: step one threw");
}

TEST(SafetyStepPolicies, TheStepDecidesSupportAndTheListingTheRest) {
  // Three settings that have nothing to do with support are given values of their own, so the test
  // notices if a step's policy drops them or starts from defaults.
  auto_fill::model::AutoFillPolicy listing;
  listing.require_identifier = true;
  listing.create_custom_item_specifics = false;
  listing.refill_source = "discogs";
  struct Case {
    std::size_t step;
    std::uint64_t max;
    auto_fill::model::AutoFillSupportKind kind;
    std::uint64_t min_sources;
    std::optional<std::uint64_t> consensus;
    std::uint64_t expected_max;
  };
  // The limit is kept between 1 and 25: 0 is raised to 1 and 40 brought down to 25, while 7 and 25
  // pass unchanged. The last two steps share a support kind and differ in the number of sources, 2
  // against 3.
  const std::vector<Case> cases = {
      {0, 0, auto_fill::model::AutoFillSupportKind::one_source, 1, std::nullopt, 1},
      {1, 7, auto_fill::model::AutoFillSupportKind::matching_results, 2, 2, 7},
      {2, 25, auto_fill::model::AutoFillSupportKind::agreeing_sources, 2, 2, 25},
      {3, 40, auto_fill::model::AutoFillSupportKind::agreeing_sources, 3, 3, 25},
  };
  for (const auto& c : cases) {
    const auto policy = safety_step_policy(listing, c.step, c.max);
    EXPECT_EQ(policy.support_kind, c.kind) << c.step;
    EXPECT_EQ(policy.min_sources, c.min_sources) << c.step;
    EXPECT_EQ(policy.consensus_min_support, c.consensus) << c.step;
    EXPECT_EQ(policy.max_values_per_field, c.expected_max) << c.step;
    EXPECT_TRUE(policy.require_identifier);
    EXPECT_FALSE(policy.create_custom_item_specifics);
    EXPECT_EQ(policy.refill_source, "discogs");
  }
}

TEST(HiddenValueNumbering, IdsContinueTheCounterInTheGivenOrder) {
  // The counter holds the last id given out, not the next one. From 3 the two values get 4 and 5,
  // and the counter is left at 5, so a further call carries on without using an id twice.
  std::uint32_t counter = 3;
  // The keys "a" and "b" serve the caller; the numbered values come back without them, in the same
  // order.
  std::vector<std::pair<std::string, AutoFillProjectionHiddenValue>> keyed(2);
  keyed[0].first = "a";
  keyed[0].second.field_path = "title";
  keyed[1].first = "b";
  keyed[1].second.field_path = "brand";
  const auto numbered = number_hidden_values(keyed, counter);
  ASSERT_EQ(numbered.size(), 2U);
  EXPECT_EQ(numbered[0].hidden_value_id, 4U);
  EXPECT_EQ(numbered[0].field_path, "title");
  EXPECT_EQ(numbered[1].hidden_value_id, 5U);
  EXPECT_EQ(counter, 5U);
}

TEST(OverlayVariantEquality, OnlyTheRulesAndTheirRowsCount) {
  AutoFillProjectionOverlayVariant base;
  base.overlay_variant_id = "v1";
  base.enable_policy = "current";
  base.allow_custom_item_specifics = true;
  base.suppressed_row_ids = {2, 5};
  // Row set 3 hides values 1 and 2, row set 1 hides value 4. They are listed out of numerical
  // order, as the order of the row sets isn't meant to count.
  base.hidden_values_by_row_set = {AutoFillRowSetHiddenValues{3, {1, 2}}, AutoFillRowSetHiddenValues{1, {4}}};

  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the cases capture nothing.
    void (*change)(AutoFillProjectionOverlayVariant&);
    bool equal;
  };
  // Order is treated in two ways. The hidden values are matched by row set id, so listing the sets
  // differently changes nothing. Within one set, and among the suppressed rows, the ids are
  // compared one by one in sequence, so {5, 2} isn't {2, 5}.
  const std::vector<Case> cases = {
      {"other id and enable policy",
       [](auto& v) {
         v.overlay_variant_id = "v2";
         v.enable_policy = "next_enable";
       },
       true},
      {"row sets listed in another order", [](auto& v) { std::swap(v.hidden_values_by_row_set[0], v.hidden_values_by_row_set[1]); },
       true},
      {"custom item specifics", [](auto& v) { v.allow_custom_item_specifics = false; }, false},
      {"suppressed rows in another order", [](auto& v) { v.suppressed_row_ids = {5, 2}; }, false},
      {"hidden values in another order", [](auto& v) { v.hidden_values_by_row_set[0].hidden_value_ids = {2, 1}; },
       false},
      {"one row set fewer", [](auto& v) { v.hidden_values_by_row_set.pop_back(); }, false},
  };
  for (const auto& c : cases) {
    auto other = base;
    c.change(other);
    EXPECT_EQ(overlay_variants_equal(base, other), c.equal) << c.name;
    // Compared both ways round, which matters most for the case with one row set fewer: a check
    // that walked just the shorter side would find a match for all it has.
    EXPECT_EQ(overlay_variants_equal(other, base), c.equal) << c.name;
  }
}

TEST(SourceComponentDifference, ChangedOrMissingSourcesAreDescribed) {
  // The values follow the order of the members, which the expected text below repeats: material
  // revision 3 with digest m1, authority revision 2 based on material revision 3 with digest a1,
  // then the selections.
  SourceSnapshotComponent ebay{"ebay", 3, "m1", 2, 3, "a1", {Json::object({{"resultId", "r1"}})}};
  auto ebay_moved = ebay;
  // The material stays as it was. A new authority revision is a difference by itself.
  ebay_moved.authority_revision = 4;
  SourceSnapshotComponent discogs{"discogs", 1, "m2", 1, 1, "a2", {}};
  const std::vector<SourceSnapshotComponent> expected = {ebay, discogs};

  EXPECT_FALSE(source_component_difference(expected, expected, "ebay"));
  // A source found on neither side has nothing to differ in, so it counts as unchanged and not as
  // missing.
  EXPECT_FALSE(source_component_difference(expected, expected, "wikidata"));

  const std::vector<SourceSnapshotComponent> current = {ebay_moved};
  const auto changed = source_component_difference(expected, current, "ebay");
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)["sourceId"], "ebay");
  EXPECT_EQ((*changed)["expected"]["authorityRevision"], 2);
  EXPECT_EQ((*changed)["current"]["authorityRevision"], 4);
  // The description carries the whole component and not just the part that moved, with its keys in
  // a fixed order.
  EXPECT_EQ(records::json_text((*changed)["expected"]),
            R"({"sourceId":"ebay","materialRevision":3,"materialDigest":"m1","authorityRevision":2,)"
            R"("basedOnMaterialRevision":3,"authorityDigest":"a1","selections":[{"resultId":"r1"}]})");
  // discogs is expected but not in the current list: the description is still made, with null as
  // its current side.
  const auto gone = source_component_difference(expected, current, "discogs");
  ASSERT_TRUE(gone);
  EXPECT_TRUE((*gone)["current"].is_null());
  EXPECT_EQ((*gone)["expected"]["materialDigest"], "m2");
}

TEST(FieldRecordSteps, PairsDecisionsAndCurrentValuesSkipExcludedFields) {
  // A type made up for this test, with a path and a value and nothing else. The pairing is a
  // template and needs no particular record type.
  struct Entry {
    std::string field_path;
    std::string value;
  };
  const std::vector<Entry> entries = {{"title", "Desk  Lamp"}, {"item_specifics.Record Label", "Blue Note"}};
  const std::span<const Entry> list(entries);
  // Same field and value (white space aside): dropped.
  EXPECT_FALSE(pair_field_value_with_entry<Entry>({" title ", "Desk Lamp"}, list));
  // label and Record Label are the same item specific, so the entry is found under its other name.
  // Verve against Blue Note is a real difference, so the pair is kept along with that entry.
  const auto changed = pair_field_value_with_entry<Entry>({"item_specifics.label", "Verve"}, list);
  ASSERT_TRUE(changed);
  ASSERT_NE(changed->entry, nullptr);
  EXPECT_EQ(changed->entry->value, "Blue Note");
  const auto unmatched = pair_field_value_with_entry<Entry>({"brand", "Acme"}, list);
  ASSERT_TRUE(unmatched);
  // A field without an entry isn't dropped. It comes back with a null pointer, so callers have to
  // check before they read the entry.
  EXPECT_EQ(unmatched->entry, nullptr);

  decision_ledger::FieldDecisionRecord decision;
  // Path and value carry outer spaces that have to be gone from the identity, and the path belongs
  // to the condition field, whose key isn't the path itself.
  decision.field_path = " ebay_condition_id ";
  decision.value = " 3000 ";
  decision.source = "kerboai";
  decision.action = "applied";
  decision.actor = "system";
  decision.decision_kind = "system_pick";
  decision.workflow_owner = "auto_fill";
  // The identity starts with the field key and then gives the trimmed path, so condition and
  // ebay_condition_id both appear. The closing bar is followed by an empty last part.
  EXPECT_EQ(decision_identity_text(decision, {}), "condition|ebay_condition_id|3000|kerboai|applied|system|system_pick|auto_fill|");
  // Exclusion goes by the field key: excluding "condition" also takes out a decision stored under
  // ebay_condition_id.
  EXPECT_FALSE(decision_identity_text(decision, {"condition"}));
  EXPECT_FALSE(keep_unexcluded_decision(decision, {"condition"}));
  EXPECT_TRUE(keep_unexcluded_decision(decision, {"title"}));
  // A blank path leads to no field key. Such a decision can't be excluded by field and is kept,
  // but it has no identity either, not even with nothing excluded.
  decision.field_path = "  ";
  EXPECT_TRUE(keep_unexcluded_decision(decision, {"condition"}));
  EXPECT_FALSE(decision_identity_text(decision, {}));

  listings::Listing listing;
  listing.title = "Desk Lamp";
  // Nothing but white space, which counts as having no value: the last check gets no pair for the
  // description.
  listing.description = "   ";
  decision_ledger::ApplyFieldChange change;
  change.field_path = " title ";
  const auto current = current_field_value_pair(change, listing, {}, {});
  // The value is read from the listing and not from the change, which has none set here. The path
  // comes back trimmed.
  ASSERT_TRUE(current);
  EXPECT_EQ(current->field_path, "title");
  EXPECT_EQ(current->value, "Desk Lamp");
  // The path is still " title " with its spaces, and excluding "title" matches it all the same.
  EXPECT_FALSE(current_field_value_pair(change, listing, {}, {"title"}));
  change.field_path = "description";
  EXPECT_FALSE(current_field_value_pair(change, listing, {}, {}));
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
