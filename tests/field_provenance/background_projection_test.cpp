#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "field_provenance/projections.hpp"
#include "field_provenance/provenance_db.hpp"

namespace kerbonix::field_provenance {
namespace {

using testing::ProvenanceDb;

// Changes one of the resolution's inputs. The number has to differ from call to call, since
// writing the same title again would leave the inputs as they were.
void retitle(ProvenanceDb& db, int n) {
  db.exec("UPDATE listings SET title = 'Title " + std::to_string(n) + "' WHERE id = 'L1'");
}

// Probes by trying to take L1's lock without waiting, and gives it back at once so that the probe
// doesn't hold up the projection.
bool lock_is_free(db::ListingProvenanceLocks& locks) {
  auto lock = db::listing_provenance_lock(locks, "L1");
  if (!lock->try_lock()) return false;
  lock->unlock();
  return true;
}

// A resolution whose calls are counted and observed: whether the provenance
// lock was held while it resolved and while its entries were built.
struct ObservedResolution {
  ProvenanceDb& db;
  db::ListingProvenanceLocks& locks;
  int resolves = 0;
  int builds = 0;
  int snapshots = 0;
  // Both flags start true and are and-ed on each call, so one bad call keeps them false for good.
  // They also stay true if the call never happens.
  bool held_while_resolving = true;
  bool free_while_building = true;
  std::optional<bool> last_identifier_rule;
  std::function<void(int)> on_resolve = [](int) {};
  bool cache_hit = false;

  // The callbacks capture this object by pointer, so it has to outlive the resolution made from it
  // and mustn't be moved in between.
  ProjectionResolution resolution() {
    ProjectionResolution r;
    r.resolve = [this](db::Pool&, const FieldProvenanceContext&, const source_pipeline::SourceAutoUseThresholds&,
                       const resolution_inputs::ResolutionInputSignatures&,
                       std::optional<bool> identifier) -> Result<ProvenanceEntriesBuilder> {
      held_while_resolving = held_while_resolving && !lock_is_free(locks);
      last_identifier_rule = identifier;
      // Runs once the signatures have been read and before the result is handed back, which is
      // where a test can slip in an edit. The first attempt is number 1.
      on_resolve(++resolves);
      return builder();
    };
    r.cached = [this](const FieldProvenanceContext&, const source_pipeline::SourceAutoUseThresholds&,
                      const resolution_inputs::ResolutionInputSignatures&) -> std::optional<ProvenanceEntriesBuilder> {
      // An empty optional is a miss and sends the light projection on to resolve.
      if (!cache_hit) return std::nullopt;
      return builder();
    };
    r.keep_plan_snapshot = [this](db::Pool&, const FieldProvenanceContext&,
                                  const resolution_inputs::ResolutionInputSignatures&, bool) -> Result<void> {
      ++snapshots;
      return {};
    };
    return r;
  }

  // Does no work yet. The lock is probed and the build counted when the returned function is
  // called, so resolving and building can be observed apart.
  ProvenanceEntriesBuilder builder() {
    return [this] {
      free_while_building = free_while_building && lock_is_free(locks);
      ++builds;
      return Json{{"title", Json{{"chosen", "discogs"}, {"build", builds}}}};
    };
  }
};

TEST(FullProjection, ResolvesUnderTheLockAndBuildsAfterReleasingIt) {
  ProvenanceDb db;
  db::ListingProvenanceLocks locks;
  ObservedResolution observed{db, locks};
  auto outcome = run_provenance_projection_task(db.pool(), locks, "L1", observed.resolution());
  ASSERT_TRUE(outcome) << outcome.error();
  // The outcome is the very text that was written to the listing.
  EXPECT_EQ(db.column("field_provenance_json"), *outcome);
  EXPECT_TRUE(observed.held_while_resolving);
  EXPECT_TRUE(observed.free_while_building);
  EXPECT_EQ(observed.snapshots, 1);
  // Compared as an optional, so that an explicit false is told apart from a value that was never
  // passed.
  EXPECT_EQ(observed.last_identifier_rule, std::optional<bool>(false));
  EXPECT_EQ(db.column("updated_at"), "2026-01-01T00:00:00+00:00");
}

TEST(BackgroundProjections, InputsMovingOnEveryAttemptNeverStoreAStaleProjection) {
  for (const bool full : {true, false}) {
    ProvenanceDb db;
    db::ListingProvenanceLocks locks;
    ObservedResolution observed{db, locks};
    // Edits the listing in every attempt, so no attempt ends with the inputs it began with. The
    // projection gives up after three and leaves the stored "old" text alone.
    observed.on_resolve = [&](int attempt) { retitle(db, attempt); };
    const auto resolution = observed.resolution();
    auto outcome = full ? run_provenance_projection_task(db.pool(), locks, "L1", resolution)
                        : run_cached_provenance_projection(db.pool(), locks, "L1", resolution);
    ASSERT_FALSE(outcome) << full;
    EXPECT_EQ(outcome.error(), kInputsKeptChangingMessage) << full;
    EXPECT_EQ(observed.resolves, 3) << full;
    EXPECT_EQ(db.column("field_provenance_json"), "old") << full;
  }
}

TEST(BackgroundProjections, ARestartedAttemptStoresTheSteadyOne) {
  ProvenanceDb db;
  db::ListingProvenanceLocks locks;
  ObservedResolution observed{db, locks};
  observed.on_resolve = [&](int attempt) {
    // Only the first attempt is disturbed. The second finds steady inputs and its entries are
    // stored.
    if (attempt == 1) retitle(db, attempt);
  };
  auto outcome = run_cached_provenance_projection(db.pool(), locks, "L1", observed.resolution());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(observed.resolves, 2);
  EXPECT_EQ(observed.builds, 1);  // the moved attempt never built its entries
  EXPECT_EQ(db.column("field_provenance_json"), *outcome);
}

TEST(LightProjection, ACachedResolutionTakesNoLockAndResolvesNothing) {
  ProvenanceDb db;
  db::ListingProvenanceLocks locks;
  ObservedResolution observed{db, locks};
  observed.cache_hit = true;
  // Another holder of the provenance lock does not delay a cache hit.
  auto lock = db::listing_provenance_lock(locks, "L1");
  // Held for the rest of the test. A light projection that asked for this lock on a cache hit
  // couldn't get through the call below.
  std::unique_lock held(*lock);
  auto outcome = run_cached_provenance_projection(db.pool(), locks, "L1", observed.resolution());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(observed.resolves, 0);
  EXPECT_EQ(observed.snapshots, 0);
  EXPECT_EQ(db.column("field_provenance_json"), *outcome);
}

TEST(BackgroundProjections, ListingWithoutTemplateFailsAndKeepsTheStoredText) {
  for (const bool full : {true, false}) {
    ProvenanceDb db;
    // Foreign keys are switched off for the one update, since the listing is made to point at a
    // template that doesn't exist.
    db.exec("PRAGMA foreign_keys = OFF; UPDATE listings SET template_id = 'gone' WHERE id = 'L1'; "
            "PRAGMA foreign_keys = ON;");
    db::ListingProvenanceLocks locks;
    ObservedResolution observed{db, locks};
    const auto resolution = observed.resolution();
    auto outcome = full ? run_provenance_projection_task(db.pool(), locks, "L1", resolution)
                        : run_cached_provenance_projection(db.pool(), locks, "L1", resolution);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Listing L1 has no template for resolution generation.");
    // Neither count can be negative, so a sum of zero means that both are zero: the failure comes
    // before any resolving.
    EXPECT_EQ(observed.resolves + observed.snapshots, 0);
    EXPECT_EQ(db.column("field_provenance_json"), "old");
  }
}

TEST(BackgroundProjections, BaseResolutionProjectsTheScoringFieldSet) {
  ProvenanceDb db;
  db::ListingProvenanceLocks locks;
  auto outcome = run_cached_provenance_projection(db.pool(), locks, "L1", base_projection_resolution());
  ASSERT_TRUE(outcome) << outcome.error();
  // Uses the real base resolution, not the observed one. The quotes and the colon make the search
  // match a key and not the same word inside a value.
  for (const char* field : {"\"title\":", "\"description\":", "\"Brand\":"}) {
    EXPECT_NE(outcome->find(field), std::string::npos) << field;
  }
}

}  // namespace
}  // namespace kerbonix::field_provenance
