// What writing each plan of a cached prepared projection would do, against a
// real listing: the projections a bundle's core names, the rules each one
// stands for, the filter the plan command uses, and that nothing stays behind.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "auto_fill/model/policy.hpp"
#include "auto_fill/model/projection_ids.hpp"
#include "auto_fill/plan/bundle.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/foundation.hpp"
#include "auto_fill/plan/write_outcomes.hpp"
#include "db/pool_statements.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "auto_fill/inputs/records.hpp"
#include "services/app_state.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;
using auto_fill::model::AutoFillPlanSnapshotField;
using auto_fill::model::AutoFillPolicy;
using auto_fill::model::AutoFillSupportKind;
using auto_fill::inputs::AutoFillWriteOutcome;
using ::testing::ElementsAre;

// The cached record and the default request both use the bundle id and hash, so a plain call to
// outcomes() hits. The core id goes into the projection ids instead, which is why expected ids
// must be built from the same constant.
constexpr std::string_view kCoreId = "core-1";
constexpr std::string_view kBundleId = "bundle-1";
constexpr std::string_view kSnapshotHash = "hash-1";

// Score and counts are the same for all candidates, so only the number of candidates agreeing on a
// value, and their sources, sets one field apart from another.
AutoFillPlanSnapshotCandidate outcome_candidate(std::string value, std::string source) {
  AutoFillPlanSnapshotCandidate c;
  c.value = std::move(value);
  c.source = std::move(source);
  c.score = 80.0;
  c.support_count = 1;
  c.source_result_count = 1;
  return c;
}

AutoFillPlanSnapshotField outcome_field(std::string path, std::vector<AutoFillPlanSnapshotCandidate> candidates) {
  AutoFillPlanSnapshotField f;
  f.field_path = std::move(path);
  f.candidates = std::move(candidates);
  return f;
}

// The rules a safety step stands for, as the core records them.
struct Step {
  // The name recorded in the core, which may differ from the mode reported back:
  // three_agreeing_sources comes out as agreeing_sources with min_sources 3.
  const char* mode;
  AutoFillSupportKind kind;
  std::uint64_t min_sources;
  // Empty for one_source, where there is no agreement to ask for.
  std::optional<std::uint64_t> consensus;
};
// The order matters: tests find a step by its position here, and outcomes are expected in this
// order.
constexpr Step kSteps[] = {
    {"one_source", AutoFillSupportKind::one_source, 1, std::nullopt},
    {"matching_results", AutoFillSupportKind::matching_results, 2, 2},
    {"agreeing_sources", AutoFillSupportKind::agreeing_sources, 2, 2},
    {"three_agreeing_sources", AutoFillSupportKind::agreeing_sources, 3, 3},
};

// Starts from the listing's own policy and overrides only the rules that a step and a limit
// decide, so other settings still shape the id. The result has to equal the id rebuilt by the code
// under test; a projection whose recorded id differs is left out of the answer.
std::string projection_id(const AutoFillPolicy& listing, const Step& step, std::uint64_t max_values) {
  AutoFillPolicy policy = listing;
  policy.support_kind = step.kind;
  policy.min_sources = step.min_sources;
  policy.consensus_min_support = step.consensus;
  policy.max_values_per_field = max_values;
  return auto_fill::model::auto_fill_policy_operation_id(kCoreId, policy);
}

// Puts a handmade bundle straight into the app's plan state, then asks for outcomes against the
// real listing row in the database. The ids in the core are computed with the same policy
// functions, so they match as long as the settings do not change in between.
class ProjectionWriteOutcomes : public kerbonix::testing::NewListingTest {
 protected:
  // A bundle of this listing whose core names the projections of `limits` under
  // every safety step: the title backed by two sources, the description by one.
  // `held_step` is the one step whose projections the core holds rows for.
  void cache_bundle(std::vector<std::uint64_t> limits, std::optional<std::size_t> held_step = std::nullopt) {
    // The listing and template are read from the database at this moment, and the record keeps the
    // listing together with its updated_at. A test that edits the listing therefore has to do so
    // before calling this.
    auto conn = app_.state().db->acquire();
    ASSERT_TRUE(conn);
    auto listing_row = (*conn)->query_one("SELECT * FROM listings WHERE id = ?1", id_);
    ASSERT_TRUE(listing_row && *listing_row);
    auto listing = listings::decode_listing_row(**listing_row);
    ASSERT_TRUE(listing) << listing.error();
    auto template_row = (*conn)->query_one("SELECT * FROM templates WHERE id = ?1", listing->template_id);
    ASSERT_TRUE(template_row && *template_row);
    auto tmpl = listings::decode_template_row(**template_row);
    ASSERT_TRUE(tmpl) << tmpl.error();

    // The title has the same value from two sources, so it meets a minimum of 1 or 2 but not 3.
    // The description has a single source and passes only under one_source.
    const std::vector<AutoFillPlanSnapshotField> resolved = {
        outcome_field("title", {outcome_candidate("Blue Train", "kerboai"), outcome_candidate("Blue Train", "discogs")}),
        outcome_field("description", {outcome_candidate("A hard bop record", "kerboai")}),
    };
    const item_specifics::CategoryAspectIndex aspects;
    PreparedProjectionBundleRecord record;
    record.bundle_id = std::string(kBundleId);
    record.core_id = std::string(kCoreId);
    record.current_overlay_variant_id = "variant-a";
    record.listing_id = id_;
    record.listing_updated_at = listing->updated_at;
    record.source_snapshot_hash = std::string(kSnapshotHash);
    record.listing = *listing;
    record.template_row = std::make_shared<const listings::Template>(*tmpl);
    record.aspect_index = std::make_shared<const item_specifics::CategoryAspectIndex>(aspects);
    record.foundation = std::make_shared<const AutoFillPlanFoundation>(
        build_auto_fill_plan_foundation(resolved, *tmpl, aspects, true));

    const AutoFillPolicy listing_policy = listing_policy_now();
    auto_fill::inputs::AutoFillPreparedProjectionCore core;
    core.core_id = std::string(kCoreId);
    // Writes one projection per step and limit, with the limits inside the step. Limits {1, 5}
    // give 4 x 2 = 8 projections: one_source at 1, one_source at 5, matching_results at 1, and so
    // on.
    for (std::size_t s = 0; s < std::size(kSteps); ++s) {
      auto_fill::inputs::AutoFillProjectionRuleVariant variant;
      variant.safety_step = kSteps[s].mode;
      variant.value_support_mode = kSteps[s].mode;
      variant.min_sources = kSteps[s].min_sources;
      variant.consensus_min_support = kSteps[s].consensus;
      for (std::uint64_t limit : limits) {
        // Every limit of the held step points at row set 1; the other projections get 0, an id
        // that no row set in this core has.
        const bool held = held_step && *held_step == s;
        variant.max_values_projection_ids.push_back(
            {.max_values_per_field = limit,
             .projection_id = projection_id(listing_policy, kSteps[s], limit),
             .row_set_id = held ? 1u : 0u});
      }
      core.variants.push_back(std::move(variant));
    }
    // The set exists but lists no row ids; the filter test still expects a projection that points
    // at it to be kept.
    if (held_step) core.row_sets.push_back({.row_set_id = 1, .row_ids = {}});
    record.core = std::make_shared<const auto_fill::inputs::AutoFillPreparedProjectionCore>(std::move(core));

    // Two variants the same as far as a write goes, and one that is not.
    auto_fill::inputs::AutoFillProjectionOverlay overlay;
    overlay.variants.push_back({.overlay_variant_id = "variant-a", .enable_policy = "current"});
    overlay.variants.push_back({.overlay_variant_id = "variant-b",
                                .enable_policy = "current",
                                .allow_custom_item_specifics = true});
    overlay.variants.push_back({.overlay_variant_id = "variant-c", .enable_policy = "next_enable"});
    record.overlay = std::move(overlay);
    store_prepared_projection_bundle(auto_fill_plan_state(app_.state()).bundles, kBundleId, std::move(record));
  }

  AutoFillPolicy listing_policy_now() {
    auto values = settings_values();
    return auto_fill::model::parse_auto_fill_policy(values, std::nullopt);
  }
  // Collects the policy settings as they stand in the database, so expected ids follow the app's
  // defaults instead of fixed numbers.
  auto_fill::model::AutoFillSettingTexts settings_values() {
    auto_fill::model::AutoFillSettingTexts values;
    for (std::string_view key : auto_fill::model::kAutoFillPolicySettingKeys) {
      // The listing's own row is the first half of the union and the general one the second, so
      // LIMIT 1 takes the listing's value where there is one.
      const std::string value = text("SELECT value FROM settings WHERE key = 'listing_automation:" + id_ + ":" +
                                     std::string(key) + "' UNION ALL SELECT value FROM settings WHERE key = '" +
                                     std::string(key) + "' LIMIT 1");
      // A key with no row in either place stays out of the map, so the parser sees it as missing
      // rather than as the marker text.
      if (value != "<no row>") values[std::string(key)] = value;
    }
    return values;
  }

  // Goes through the command, not the function behind it, and pads the listing id, so each hit
  // also depends on the command trimming that id.
  Result<Json> outcomes(std::string bundle = std::string(kBundleId), std::string hash = std::string(kSnapshotHash)) {
    return app_.invoke("get_auto_fill_projection_write_outcomes",
                       Json{{"listingId", " " + id_ + " "}, {"bundleId", bundle}, {"sourceSnapshotHash", hash}});
  }
};

TEST_F(ProjectionWriteOutcomes, EachProjectionCarriesItsOwnRulesAndWhatItsWriteWouldApply) {
  cache_bundle({1, 5});
  // Both values are read after the bundle is cached and before the command runs, so a difference
  // at the end could only come from the command.
  const std::string decisions_before = text("SELECT count(*) FROM field_decisions");
  const std::string updated_before = column("updated_at");

  auto out = outcomes();
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), 8u);
  const AutoFillPolicy policy = listing_policy_now();
  struct Expected {
    const char* mode;
    std::uint64_t min_sources;
    std::uint64_t applied;
  };
  // One source fills both fields; two agreeing sources only the title; three none.
  const Expected expected[] = {{"one_source", 1, 2}, {"matching_results", 2, 1}, {"agreeing_sources", 2, 1},
                               {"agreeing_sources", 3, 0}};
  for (std::size_t i = 0; i < out->size(); ++i) {
    const Json& outcome = (*out)[i];
    // Two limits per step make i / 2 the step and i % 2 the limit: outcome 5 is step 2,
    // agreeing_sources, at limit 5. Both limits expect the same applied count, since no field has
    // more than one distinct value.
    const Expected& want = expected[i / 2];
    SCOPED_TRACE(outcome.dump());
    EXPECT_EQ(outcome["plan_id"], projection_id(policy, kSteps[i / 2], i % 2 == 0 ? 1 : 5));
    // The variant that differs only in its enable policy writes the same.
    EXPECT_EQ(outcome["overlay_variant_ids"], Json::array({"variant-a", "variant-c"}));
    EXPECT_EQ(outcome["outcome"]["value_support_mode"], want.mode);
    EXPECT_EQ(outcome["outcome"]["min_sources"], want.min_sources);
    EXPECT_EQ(outcome["outcome"]["applied_field_count"], want.applied);
  }

  // Every write was simulated and rolled back.
  EXPECT_EQ(text("SELECT count(*) FROM field_decisions"), decisions_before);
  EXPECT_EQ(column("updated_at"), updated_before);
  EXPECT_EQ(column("title"), "");
}

TEST_F(ProjectionWriteOutcomes, AFilledFieldIsCountedAsKeptNotApplied) {
  // Has to come before cache_bundle, which copies the listing row into the record.
  exec("UPDATE listings SET title = 'Giant Steps' WHERE id = '" + id_ + "'");
  cache_bundle({1});
  auto out = outcomes();
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), 4u);
  // With one limit the index is the step, so 2 is agreeing_sources. Only the title has two sources
  // there, and as it is already filled, nothing is applied and one field is counted as kept.
  EXPECT_EQ((*out)[2]["outcome"]["applied_field_count"], 0);
  EXPECT_EQ((*out)[2]["outcome"]["skipped_existing_field_count"], 1);
  EXPECT_EQ(column("title"), "Giant Steps");
}

TEST_F(ProjectionWriteOutcomes, AnUnknownBundleOrAnotherListingOrHashGivesNothing) {
  cache_bundle({1});
  // The rows are a wrong bundle id, a wrong hash, and both blank. A miss is a normal answer: the
  // call succeeds with an empty array instead of an error.
  for (const auto& [bundle, hash] : std::vector<std::pair<std::string, std::string>>{
           {"bundle-2", std::string(kSnapshotHash)}, {std::string(kBundleId), "hash-2"}, {"", ""}}) {
    auto out = outcomes(bundle, hash);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, Json::array()) << bundle << " " << hash;
  }
  // Bundle id and hash are right here, so the listing id alone has to cause the miss.
  auto other = app_.invoke("get_auto_fill_projection_write_outcomes",
                           Json{{"listingId", "someone-else"}, {"bundleId", kBundleId},
                                {"sourceSnapshotHash", kSnapshotHash}});
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(*other, Json::array());
}

TEST_F(ProjectionWriteOutcomes, ProjectionsTheRulesCannotRebuildAreLeftOut) {
  cache_bundle({1, 5});
  auto cached =
      find_cached_prepared_projection_bundle(auto_fill_plan_state(app_.state()).bundles, kBundleId, kSnapshotHash, id_);
  ASSERT_TRUE(cached);
  // The record shares its core as const, so the test changes a copy and wraps it in a new pointer
  // before storing the record again under the same id.
  auto core = *cached->record.core;
  // A mode no rule names, and a projection recorded under other rules.
  core.variants[0].value_support_mode = "two_sources";
  core.variants[1].max_values_projection_ids[0].projection_id += "|stale";
  // A limit beyond the cap is read as the cap, which is not what was recorded.
  core.variants[2].max_values_projection_ids[1].max_values_per_field = 40;
  cached->record.core = std::make_shared<const auto_fill::inputs::AutoFillPreparedProjectionCore>(core);
  store_prepared_projection_bundle(auto_fill_plan_state(app_.state()).bundles, kBundleId, cached->record);

  auto out = outcomes();
  ASSERT_TRUE(out) << out.error();
  std::vector<std::string> plans;
  for (const Json& outcome : *out) plans.push_back(outcome["plan_id"]);
  const AutoFillPolicy policy = listing_policy_now();
  // Of the eight projections, step 0 loses both, step 1 loses limit 1 and step 2 loses its second
  // limit, which leaves these four in their recorded order. One bad projection does not take the
  // rest of its step with it.
  EXPECT_THAT(plans, ElementsAre(projection_id(policy, kSteps[1], 5), projection_id(policy, kSteps[2], 1),
                                 projection_id(policy, kSteps[3], 1), projection_id(policy, kSteps[3], 5)));
}

TEST_F(ProjectionWriteOutcomes, ThePlanCommandsFilterKeepsOnlyProjectionsWithRows) {
  const AutoFillPolicy policy = listing_policy_now();
  // Looks for the step whose support kind and minimum match the listing's current policy; the
  // index stays 0 if none does.
  std::size_t held = 0;
  for (std::size_t s = 0; s < std::size(kSteps); ++s) {
    if (kSteps[s].kind == policy.support_kind && kSteps[s].min_sources == policy.min_sources) held = s;
  }
  // The second limit is the policy's own, so one projection matches the policy in both step and
  // limit. The held step's projection at limit 1 points at the same row set, yet the filtered
  // result has no place for it.
  cache_bundle({1, policy.max_values_per_field}, held);
  // Calls the function directly because the last argument is what is being tested: false applies
  // the filter, while true, further down, returns all 4 x 2 projections.
  auto filtered = compute_projection_write_outcomes(app_.state(), ListingId::trusted(id_), kBundleId, kSnapshotHash, false);
  ASSERT_TRUE(filtered) << filtered.error();
  ASSERT_EQ(filtered->size(), 1u);
  EXPECT_EQ((*filtered)[0].plan_id, projection_id(policy, kSteps[held], policy.max_values_per_field));
  auto all = compute_projection_write_outcomes(app_.state(), ListingId::trusted(id_), kBundleId, kSnapshotHash, true);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->size(), 8u);
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
