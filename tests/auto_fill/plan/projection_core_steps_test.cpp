// The prepared projection core built from a real plan foundation: what one
// safety step projects for the 25 values-per-field limits, and the whole core
// being the same bytes whether its steps ran on the pool or one after another.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auto_fill/model/projection_ids.hpp"
#include "auto_fill/plan/core_builds.hpp"
#include "auto_fill/plan/foundation.hpp"
#include "auto_fill/plan/projection_core.hpp"
#include "records/encode.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;
using auto_fill::model::AutoFillPlanSnapshotField;

// Each candidate counts as one result from one source. Support for a value can thus come only from
// a second candidate with the same value, not from a count set here.
AutoFillPlanSnapshotCandidate candidate(std::string source, std::string value, double score) {
  AutoFillPlanSnapshotCandidate c;
  c.source = std::move(source);
  c.value = std::move(value);
  c.score = score;
  c.reasons = {"source_value"};
  // Reads `c.source` and not the parameter, which has been moved from by now. For "kerboai" the
  // reference is "kerboai:1" and the result id "kerboai-result".
  c.evidence_ref = c.source + ":1";
  c.result_id = c.source + "-result";
  c.support_count = 1;
  c.source_result_count = 1;
  return c;
}

AutoFillPlanSnapshotField field(std::string path, std::vector<AutoFillPlanSnapshotCandidate> candidates) {
  AutoFillPlanSnapshotField f;
  f.field_path = std::move(path);
  f.candidates = std::move(candidates);
  return f;
}

// Seven values in one text. The seven sets the number of distinct row sets in the limit test
// below.
constexpr const char* kGenres = "Rock, Jazz, Blues, Soul, Funk, Pop, Folk";

// A title two sources agree on, a seven-valued tag field both offer, a brand
// only one source names, and an item specific neither template nor category
// knows.
ProjectionCoreBuildInputs lamp_inputs(bool allow_custom_item_specifics) {
  // The number of sources decides which step fills a field: Brand has one and drops out as soon as
  // two are asked for, while the others have two and drop out at three.
  std::vector<AutoFillPlanSnapshotField> fields = {
      field("title", {candidate("kerboai", "Desk Lamp", 90), candidate("discogs", "Desk Lamp", 80)}),
      field("item_specifics.Genre", {candidate("kerboai", kGenres, 88), candidate("discogs", kGenres, 70)}),
      field("item_specifics.Brand", {candidate("kerboai", "Acme", 75)}),
      field("item_specifics.Shade Fabric", {candidate("kerboai", "Linen", 85), candidate("discogs", "Linen", 60)}),
  };
  ProjectionCoreBuildInputs inputs;
  inputs.listing.id = "listing-1";
  inputs.template_row.id = "template-1";
  // Genre is declared as tags and so can hold several values, Brand as text. Shade Fabric is left
  // out on purpose, which makes it a custom item specific.
  inputs.template_row.fields_json = R"([{"key":"Genre","type":"tags"},{"key":"Brand","type":"text"}])";
  inputs.policy.create_custom_item_specifics = allow_custom_item_specifics;
  // Built last because it reads the template row set above. It is shared as const, so steps
  // running at the same time can read one foundation without a copy or a lock.
  inputs.foundation = std::make_shared<const AutoFillPlanFoundation>(
      build_auto_fill_plan_foundation(fields, inputs.template_row, inputs.aspect_index, true));
  return inputs;
}

// The pointer goes into the step's own rows and holds as long as the step lives and its rows don't
// move. An unknown id gives null.
const AutoFillProjectionRow* find_row(const SafetyStepProjection& step, std::uint32_t row_id) {
  const auto it = std::ranges::find(step.rows, row_id, &AutoFillProjectionRow::row_id);
  return it == step.rows.end() ? nullptr : &*it;
}

// Resolves a row set to its rows in the set's order. An id without a row stays in the list as
// null, and an unknown row set gives an empty list, which is why row_for() checks for null.
std::vector<const AutoFillProjectionRow*> rows_of(const SafetyStepProjection& step, std::uint32_t row_set_id) {
  std::vector<const AutoFillProjectionRow*> rows;
  for (const auto& set : step.row_sets) {
    if (set.row_set_id != row_set_id) continue;
    for (const auto id : set.row_ids) rows.push_back(find_row(step, id));
  }
  return rows;
}

const AutoFillProjectionRow* row_for(const std::vector<const AutoFillProjectionRow*>& rows, std::string_view path) {
  for (const auto* row : rows) {
    if (row != nullptr && row->field_path == path) return row;
  }
  return nullptr;
}

// Counts commas and adds one, so "Rock, Jazz" is two and an empty text is none. This holds because
// no value used here contains a comma itself.
std::size_t value_count(std::string_view value) {
  return value.empty() ? 0 : static_cast<std::size_t>(std::ranges::count(value, ',')) + 1;
}

TEST(SafetyStepProjection, EachLimitUpToTheLongestRankedListHasItsRowSetAndTheRestShareIt) {
  const auto inputs = lamp_inputs(true);
  // Step 2 asks for two agreeing sources, which title, Genre and Shade Fabric have.
  auto step = build_safety_step_projection(2, inputs, "core-x");
  ASSERT_TRUE(step) << step.error();
  const auto& variant = step->variant;
  EXPECT_EQ(variant.safety_step, "agreeing_sources");
  EXPECT_EQ(variant.value_support_mode, "agreeing_sources");
  EXPECT_EQ(variant.min_sources, 2U);
  EXPECT_EQ(variant.consensus_min_support, 2U);
  ASSERT_EQ(variant.max_values_projection_ids.size(), 25U);

  std::set<std::uint32_t> distinct;
  for (std::size_t i = 0; i < 25; ++i) {
    const auto& entry = variant.max_values_projection_ids[i];
    // The entries go by ascending limit from 1 to 25, so entry i belongs to limit i + 1.
    EXPECT_EQ(entry.max_values_per_field, i + 1);
    // The id spells out the core and each rule that shaped the rows. Limits that share a row set
    // still have different projection ids.
    EXPECT_EQ(entry.projection_id,
              "core-x|mode=agreeing_sources|min=2|consensus=2|max=" + std::to_string(i + 1));
    const auto rows = rows_of(*step, entry.row_set_id);
    const auto* genre = row_for(rows, "item_specifics.Genre");
    ASSERT_NE(genre, nullptr) << "limit " << i + 1;
    // Limit 3 shows three genres and limit 7 all seven; from 8 on there is nothing more to show.
    // The ranked list checked on the next line keeps its seven values under every limit.
    EXPECT_EQ(value_count(genre->final_value), std::min<std::size_t>(i + 1, 7)) << genre->final_value;
    EXPECT_EQ(genre->ranked_values.size(), 7U);
    // The single-valued title is one shared row under every limit.
    ASSERT_NE(row_for(rows, "title"), nullptr);
    // Compares row ids, not contents: the title row under limit 1 has to be the very row the other
    // limits point to.
    EXPECT_EQ(row_for(rows, "title")->row_id, row_for(rows_of(*step, variant.max_values_projection_ids[0].row_set_id), "title")->row_id);
    if (i < 7) distinct.insert(entry.row_set_id);
    // Limits 8 to 25 give the same rows as limit 7, so they name its row set, which is entry 6.
    if (i >= 7) { EXPECT_EQ(entry.row_set_id, variant.max_values_projection_ids[6].row_set_id); }
  }
  EXPECT_EQ(distinct.size(), 7U);
  // Equal row sets are stored once, so 25 limits leave seven sets behind.
  EXPECT_EQ(step->row_sets.size(), 7U);
}

TEST(SafetyStepProjection, SupportRulesFollowTheStepAndCustomItemSpecificsStayInTheRows) {
  // The listing forbids custom item specifics; the rows keep them for the
  // overlay to hide.
  const auto inputs = lamp_inputs(false);
  // The three steps ask for one, two and three sources.
  auto one_source = build_safety_step_projection(0, inputs, "core-x");
  auto agreeing = build_safety_step_projection(2, inputs, "core-x");
  auto three = build_safety_step_projection(3, inputs, "core-x");
  ASSERT_TRUE(one_source && agreeing && three);

  // Looks at limit 1, which is enough here: the test asks which fields have a row at all, not how
  // many values they show.
  const auto first = [](const SafetyStepProjection& s) {
    return rows_of(s, s.variant.max_values_projection_ids[0].row_set_id);
  };
  // Brand has kerboai as its one source, so it is filled in the first step and missing as soon as
  // two sources have to agree.
  EXPECT_NE(row_for(first(*one_source), "item_specifics.Brand"), nullptr);
  EXPECT_EQ(row_for(first(*agreeing), "item_specifics.Brand"), nullptr);
  EXPECT_NE(row_for(first(*agreeing), "item_specifics.Shade Fabric"), nullptr);
  EXPECT_NE(row_for(first(*one_source), "item_specifics.Shade Fabric"), nullptr);
  // Two agreeing sources don't reach three.
  EXPECT_EQ(row_for(first(*three), "title"), nullptr);
  // Where a single source is enough there is no consensus to reach. The variant then holds no
  // number, and the projection id writes "off" in its place.
  EXPECT_EQ(one_source->variant.consensus_min_support, std::nullopt);
  // Entry 4 is limit 5.
  EXPECT_EQ(one_source->variant.max_values_projection_ids[4].projection_id,
            "core-x|mode=one_source|min=1|consensus=off|max=5");
  EXPECT_EQ(three->variant.max_values_projection_ids[0].projection_id,
            "core-x|mode=agreeing_sources|min=3|consensus=3|max=1");
}

TEST(SafetyStepProjection, AListingWithoutMultiValuedFieldsHasOneRowSetForEveryLimit) {
  auto inputs = lamp_inputs(true);
  // Replaces the lamp fields by the title alone. A single value reads the same under each limit,
  // so the 25 results fall together into row set 1.
  std::vector<AutoFillPlanSnapshotField> fields = {
      field("title", {candidate("kerboai", "Desk Lamp", 90), candidate("discogs", "Desk Lamp", 80)})};
  inputs.foundation = std::make_shared<const AutoFillPlanFoundation>(
      build_auto_fill_plan_foundation(fields, inputs.template_row, inputs.aspect_index, true));
  auto step = build_safety_step_projection(1, inputs, "c");
  ASSERT_TRUE(step) << step.error();
  ASSERT_EQ(step->row_sets.size(), 1U);
  for (const auto& entry : step->variant.max_values_projection_ids) EXPECT_EQ(entry.row_set_id, 1U);
}

TEST(PreparedProjectionCoreBuild, APlanWithNothingToFillIsOneEmptyRowSetForAllHundredCombinations) {
  auto inputs = lamp_inputs(true);
  // The foundation is still there but holds no fields. That is a valid plan with nothing in it,
  // unlike a missing foundation, which fails the build.
  inputs.foundation = std::make_shared<const AutoFillPlanFoundation>(
      build_auto_fill_plan_foundation({}, inputs.template_row, inputs.aspect_index, true));
  auto built = build_prepared_projection_core("c", inputs, build_safety_step_projection);
  ASSERT_TRUE(built) << built.error();
  const auto& core = *built->core;
  EXPECT_TRUE(core.rows.empty());
  // The empty row set is stored like any other, so each of the 4 times 25 entries has a set to
  // name and readers need no special case for an empty plan.
  ASSERT_EQ(core.row_sets.size(), 1U);
  EXPECT_TRUE(core.row_sets[0].row_ids.empty());
  ASSERT_EQ(core.variants.size(), 4U);
  for (const auto& variant : core.variants) {
    ASSERT_EQ(variant.max_values_projection_ids.size(), 25U);
    for (const auto& entry : variant.max_values_projection_ids) EXPECT_EQ(entry.row_set_id, 1U);
  }
}

TEST(PreparedProjectionCoreBuild, TheSameBytesOnThePoolAndOneStepAfterAnother) {
  const auto inputs = lamp_inputs(false);
  // Both ways get the same core id. It goes into each projection id, so another one would already
  // make the bytes differ.
  const std::string core_id = "auto-fill-projection-core-v1-0123456789abcdef0123456789abcdef";
  auto pooled = build_prepared_projection_core(core_id, inputs, build_safety_step_projection);
  ASSERT_TRUE(pooled) << pooled.error();

  // Filled by index, since the place in the array is what tells pooling which step it has in hand.
  std::array<SafetyStepProjection, kSafetyStepCount> steps;
  for (std::size_t i = 0; i < kSafetyStepCount; ++i) {
    auto step = build_safety_step_projection(i, inputs, core_id);
    ASSERT_TRUE(step);
    steps[i] = std::move(*step);
  }
  // The same pooling that the core build ends in, so the comparison is about how the steps were
  // run and not about how they were joined.
  auto sequential = pool_safety_step_projections(core_id, std::move(steps));
  ASSERT_TRUE(sequential);

  EXPECT_EQ(records::encode_text(*pooled->core), records::encode_text(*sequential->core));
  // One plan build for each of the four steps.
  EXPECT_EQ(pooled->plan_build_count, 4U);
  const auto& core = *pooled->core;
  ASSERT_EQ(core.variants.size(), 4U);
  // Rows equal across steps are stored once: the title row of the first step
  // is the one every other step names.
  std::size_t title_rows = 0;
  // Several steps fill the title with the same row. Were rows carried over step by step without
  // comparing them, it would be counted once for each of these.
  for (const auto& row : core.rows) title_rows += row.field_path == "title" ? 1 : 0;
  EXPECT_EQ(title_rows, 1U);
  // The index resolves each row id a row set names, so its success also shows that the pooled
  // references hold.
  auto index = index_projection_core(core);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->row_sets.size(), core.row_sets.size());
}

TEST(PreparedProjectionCoreBuild, TheRealBuilderMakesAResidentCoreWithItsIndex) {
  ProjectionCoreBuilds builds;
  const auto inputs = lamp_inputs(true);
  // A key of five parts joined by byte 1: the listing, two signatures, the rules and the field
  // path. The escapes need no split literals here, as none is followed by a hex digit.
  const std::string key = "listing-1\x01sig-a\x01sig-b\x01rules\x01title";
  auto built = builds.prepare_projection_core(key, inputs);
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->outcome, "built");
  EXPECT_EQ(built->plan_build_count, 4U);
  const auto& resident = *built->core;
  EXPECT_EQ(resident.key, key);
  // The core id is derived from the key, so the same key leads to the same core id and to the same
  // projection ids.
  EXPECT_EQ(resident.core->core_id, projection_core_id(key));
  ASSERT_EQ(resident.core->variants.size(), 4U);
  ASSERT_NE(resident.row_index, nullptr);
  // The index lies beside the core and has one field key per row, in the order of the rows.
  EXPECT_EQ(resident.row_index->row_field_keys.size(), resident.core->rows.size());
  EXPECT_EQ(resident.template_row.fields_json, inputs.template_row.fields_json);
  EXPECT_EQ(resident.core->variants[0].max_values_projection_ids[0].projection_id,
            projection_core_id(key) + "|mode=one_source|min=1|consensus=off|max=1");

  // The key decides whether anything is built. The same key again finds the core that is already
  // there and hands it back without new plan builds.
  auto again = builds.prepare_projection_core(key, inputs);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outcome, "resident");
  EXPECT_EQ(again->core, built->core);

  // Without a foundation there is nothing to build from: the build fails
  // and leaves nothing behind.
  auto empty = builds.prepare_projection_core("other key", ProjectionCoreBuildInputs{});
  ASSERT_FALSE(empty);
  // Compares the start of the message alone; the rest depends on what made the build fail.
  EXPECT_TRUE(empty.error().message.starts_with("Auto Fill projection build failed: ")) << empty.error();
  // The one core is the one built above. The failed key takes no place, so a later call with it
  // starts afresh.
  EXPECT_EQ(builds.resident_core_count(), 1U);
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
