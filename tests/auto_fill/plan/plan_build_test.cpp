// The plan build's stages up to the gates on a real database: when the rules
// switch it off, how the resolved fields are found (stored plan snapshot or a
// live resolution) and what the snapshot row looks like afterwards; and the
// timing helpers that fold a resolution into the plan's timings.

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "auto_fill/plan/music_listing_fixture.hpp"
#include "auto_fill/plan/plan_build.hpp"
#include "db/pool_statements.hpp"
#include "resolution/runs/resolution_cache.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "resolution/inputs/plan_snapshots.hpp"
#include "services/app_state.hpp"
#include "support/fixture_sql.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

using auto_fill::plan::AutoFillPlanInputs;
using auto_fill::plan::AutoFillPlanRequest;
using auto_fill::plan::AutoFillRulesOff;

// Runs the real loading stage against the application and database of the base fixture. A test has
// to set the Auto Fill switch first, because it decides whether loading goes beyond the rules.
class PlanInputs : public auto_fill::plan::testing::MusicListingTest {
 protected:
  // `timings` is filled in by the call, so a test keeps its own object and reads it afterwards,
  // next to the returned result.
  Result<auto_fill::plan::AutoFillPlanInputsResult> load(const AutoFillPlanRequest& request,
                                                         auto_fill::model::AutoFillPlanTimings& timings,
                                                         std::string_view listing_id = "L1") {
    return auto_fill::plan::load_auto_fill_plan_inputs(app.state(), ListingId::trusted(std::string(listing_id)), {}, request, now_steady(), timings);
  }
  // A failed query and a missing row both come back as generation 0 with an empty time. Stored
  // generations start at 1, so 0 reads as "nothing stored".
  std::pair<std::int64_t, std::string> snapshot_row() {
    auto row = db::pool_query_one(*app.state().db,
                                  "SELECT resolution_generation, updated_at FROM listing_auto_fill_plan_snapshots "
                                  "WHERE listing_id = 'L1'");
    if (!row || !*row) return {0, ""};
    return {(*row)->get_int(0), (*row)->get_text(1)};
  }
};

// `plan_when_disabled` counts in a dry run alone: the first case sets it without one and still
// ends at the rules.
TEST_F(PlanInputs, RulesOffEndsAfterTheRulesUnlessAPlanIsAskedForAnyway) {
  set_auto_fill("false");
  struct Case {
    const char* name;
    AutoFillPlanRequest request;
    bool rules_off;
  };
  const Case cases[] = {
      {"not a dry run", {.dry_run = false, .plan_when_disabled = true}, true},
      {"dry run without the flag", {.dry_run = true, .plan_when_disabled = false}, true},
      {"dry run with the flag", {.dry_run = true, .plan_when_disabled = true}, false},
  };
  for (const Case& c : cases) {
    auto_fill::model::AutoFillPlanTimings timings;
    auto loaded = load(c.request, timings);
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error();
    EXPECT_EQ(std::holds_alternative<AutoFillRulesOff>(*loaded), c.rules_off) << c.name;
    // Stopping early still yields a total time, but no limit on values per field, as that part of
    // the timings is not filled in on this path.
    if (const auto* off = std::get_if<AutoFillRulesOff>(&*loaded)) {
      EXPECT_EQ(off->timings.snapshot_read, "rules_off") << c.name;
      EXPECT_TRUE(off->timings.backend_total.has_value()) << c.name;
      EXPECT_FALSE(off->timings.rules_max_values_per_field.has_value()) << c.name;
    } else {
      const auto& inputs = std::get<AutoFillPlanInputs>(*loaded);
      // The plan is loaded in full, yet it must still report that the rules are off, so that later
      // stages can tell a preview from an enabled run.
      EXPECT_FALSE(inputs.rules_enabled) << c.name;
      EXPECT_EQ(inputs.listing.id, "L1");
      EXPECT_EQ(inputs.template_row.id, "t1");
    }
  }
  // Rules off never reads the listing, so a missing one is not noticed here.
  auto_fill::model::AutoFillPlanTimings timings;
  auto missing = load({.dry_run = true}, timings, "nope");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_TRUE(std::holds_alternative<AutoFillRulesOff>(*missing));
}

TEST_F(PlanInputs, MissingListingIsNotFound) {
  // The switch must be on here: with the rules off the same id would end as `AutoFillRulesOff`
  // without an error.
  set_auto_fill("true");
  auto_fill::model::AutoFillPlanTimings timings;
  auto loaded = load({.dry_run = true}, timings, "nope");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Listing not found. Refresh the list.");
}

TEST_F(PlanInputs, FirstPlanResolvesAndStoresGenerationOneWhichTheSecondReuses) {
  set_auto_fill("true");
  AutoFillPlanRequest request{.operation_id = std::string(" op-1 "), .dry_run = true, .persist_plan_snapshot = true};

  auto_fill::model::AutoFillPlanTimings first_timings;
  auto first = load(request, first_timings);
  ASSERT_TRUE(first) << first.error();
  const auto& a = std::get<AutoFillPlanInputs>(*first);
  EXPECT_TRUE(a.rules_enabled);
  EXPECT_TRUE(a.resolved_live);
  EXPECT_EQ(a.operation_id, " op-1 ");  // the caller's text, untrimmed
  EXPECT_EQ(a.resolution_generation, 1);
  EXPECT_EQ(first_timings.snapshot_read, "missing_row");
  EXPECT_EQ(first_timings.resolve_live_count, 1u);
  EXPECT_FALSE(a.resolved_fields.empty());
  // The hash handed on to later stages is the evidence signature itself, not a separate digest.
  EXPECT_EQ(a.source_snapshot_hash, a.signatures.evidence_signature);
  // Keeps the update time along with the generation, so that the comparison at the end also
  // notices a row rewritten under the same number.
  const auto stored = snapshot_row();
  EXPECT_EQ(stored.first, 1);

  // A new object, so that the zero count of live resolutions below speaks for the second plan
  // alone.
  auto_fill::model::AutoFillPlanTimings second_timings;
  auto second = load({.dry_run = true, .persist_plan_snapshot = true}, second_timings);
  ASSERT_TRUE(second) << second.error();
  const auto& b = std::get<AutoFillPlanInputs>(*second);
  EXPECT_FALSE(b.resolved_live);
  EXPECT_EQ(second_timings.snapshot_read, "fresh");
  EXPECT_TRUE(second_timings.snapshot_hit);
  EXPECT_EQ(second_timings.resolve_live_count, 0u);
  EXPECT_EQ(b.resolution_generation, 1);
  // The stored text is what decides whether anything changed.
  const auto text = [](const AutoFillPlanInputs& inputs) {
    // Both lists are turned into the stored form before they are compared, because one comes from
    // a live resolution and the other was read back from the snapshot.
    return auto_fill::model::write_plan_snapshot_fields(resolution::inputs::snapshot_fields_from_entries(inputs.resolved_fields));
  };
  EXPECT_EQ(text(b), text(a));
  EXPECT_EQ(b.operation_id.size(), 36u);  // a fresh UUID
  EXPECT_EQ(snapshot_row(), stored);      // the row is untouched
}

TEST_F(PlanInputs, WithoutPersistingNothingIsStoredAndTheGenerationIsZero) {
  set_auto_fill("true");
  auto_fill::model::AutoFillPlanTimings timings;
  auto loaded = load({.dry_run = true, .persist_plan_snapshot = false}, timings);
  ASSERT_TRUE(loaded) << loaded.error();
  const auto& inputs = std::get<AutoFillPlanInputs>(*loaded);
  EXPECT_TRUE(inputs.resolved_live);
  // Zero marks a resolution that was not stored; the plan itself is still complete and resolved
  // live.
  EXPECT_EQ(inputs.resolution_generation, 0);
  EXPECT_EQ(snapshot_row().first, 0);

  // A write (not a dry run) always keeps the snapshot.
  auto_fill::model::AutoFillPlanTimings write_timings;
  // `dry_run = false` overrides `persist_plan_snapshot = false`. The number is 1 and not 2 because
  // the dry run before it left no row behind.
  auto written = load({.dry_run = false, .persist_plan_snapshot = false}, write_timings);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(std::get<AutoFillPlanInputs>(*written).resolution_generation, 1);
}

// Two plans of one listing without a snapshot: the later one waits for the
// listing's resolution lock and then takes what the earlier one stored.
TEST_F(PlanInputs, APlanWaitingForTheResolutionLockReusesTheSnapshotStoredMeanwhile) {
  set_auto_fill("true");
  const auto lock = db::listing_provenance_lock(*app.state().listing_provenance_locks, ListingId::trusted("L1"));
  // Taken before the other plan starts, so that plan cannot resolve the listing first.
  lock->lock();
  auto_fill::model::AutoFillPlanTimings timings;
  // The lambda works on `timings` by reference from another thread, so the object must not be read
  // until `get()` has returned.
  auto waiting = std::async(std::launch::async, [&] {
    return load({.dry_run = true, .persist_plan_snapshot = true}, timings);
  });
  // Two means this test as the holder plus the waiting plan. Storing the marker before that point
  // could let the plan find it on its first read, without ever having waited.
  ASSERT_TRUE(::kerbonix::testing::spin_until([&] { return lock->queued() == 2; }));

  // What the holder of the lock stores before it lets go.
  const auto signatures = resolution::inputs::load_resolution_input_signatures(resolution::inputs::signature_hash_memo(app.state()), *app.state().db, "L1");
  // The snapshot has to be saved under the listing's present signatures; otherwise the waiting
  // plan would not accept it as fresh.
  ASSERT_TRUE(signatures) << signatures.error();
  // No source summary of the fixture has this field, so a result that holds it can only have come
  // from the stored snapshot and not from a live resolution.
  auto_fill::model::AutoFillPlanSnapshotField marker;
  marker.field_path = "item_specifics.marker";
  ASSERT_TRUE(resolution::inputs::save_auto_fill_plan_snapshot(resolution::inputs::signature_hash_memo(app.state()), *app.state().db, "L1", *signatures, {marker}));
  // Has to come before `waiting.get()`, since the plan cannot finish while the lock is held.
  lock->unlock();

  auto loaded = waiting.get();
  ASSERT_TRUE(loaded) << loaded.error();
  const auto& inputs = std::get<AutoFillPlanInputs>(*loaded);
  EXPECT_FALSE(inputs.resolved_live);
  ASSERT_EQ(inputs.resolved_fields.size(), 1u);
  EXPECT_EQ(inputs.resolved_fields[0].field_path, "item_specifics.marker");
  EXPECT_EQ(inputs.resolution_generation, 1);
  EXPECT_EQ(timings.snapshot_read, "fresh");
  EXPECT_EQ(timings.resolve_live_count, 0u);
}

TEST(PlanTimings, MergedResolutionsAddUpAndSaturate) {
  auto_fill::model::AutoFillPlanTimings timings;
  auto_fill::plan::PlanResolutionSample sample;
  sample.load_parts = 3;
  // One below the maximum: the first merge fits, and the second would wrap around to a small
  // excess if the sum did not stop at the limit. The other counters simply double, 3 to 6 and 2 to
  // 4.
  sample.fields = std::numeric_limits<std::uint64_t>::max() - 1;
  sample.evidence.dropped_field_count = 2;
  sample.record = auto_fill::model::ResolutionTimings{.total = 9};
  auto_fill::plan::merge_resolution_timings(timings, sample);
  // The second merge runs without a record, to show that an absent one does not erase the total of
  // 9 taken over earlier.
  sample.record.reset();
  auto_fill::plan::merge_resolution_timings(timings, sample);
  EXPECT_EQ(timings.resolve_live_count, 2u);
  EXPECT_EQ(timings.resolve_load_parts, 6u);
  EXPECT_EQ(timings.resolve_fields, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(timings.resolve_dropped_field_count, 4u);
  // A sample without its own record keeps the one merged before.
  ASSERT_TRUE(timings.resolution_generation.has_value());
  EXPECT_EQ(timings.resolution_generation->total, 9u);
}

TEST(PlanTimings, CachedResolutionTimingsNeedTheSameSignature) {
  resolution::runs::ResolutionCache cache;
  cache.record_timings(ListingId::trusted("plan-timings-L"), "evidence#clock", auto_fill::model::ResolutionTimings{.total = 7});
  // The padded signature still matches, as outer white space is dropped before the comparison.
  const auto hit = auto_fill::plan::cached_resolution_timings(cache, ListingId::trusted("plan-timings-L"), " evidence#clock ");
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->total, 7u);
  // Listing and signature must both match: here the listing is right and the signature differs,
  // and the next check turns that around.
  EXPECT_FALSE(auto_fill::plan::cached_resolution_timings(cache, ListingId::trusted("plan-timings-L"), "evidence#later").has_value());
  EXPECT_FALSE(auto_fill::plan::cached_resolution_timings(cache, ListingId::trusted("other-listing"), "evidence#clock").has_value());
  // A signature that is blank after trimming finds nothing, even for a listing that has timings.
  EXPECT_FALSE(auto_fill::plan::cached_resolution_timings(cache, ListingId::trusted("plan-timings-L"), "  ").has_value());
}

}  // namespace
}  // namespace kerbonix
