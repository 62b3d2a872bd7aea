/*
 * Runs the two background projections of a listing's field provenance, the full task and the
 * cached one, against a real database with a scripted resolution. The scripted callbacks count
 * their calls and probe the provenance lock, which shows the order of a run: resolve under the
 * lock, release it, build the entries, store the text. Tests move the inputs in mid-run by
 * changing the listing from inside the resolve callback. The stored column starts out as "old", so
 * that value afterwards means nothing was written.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/provenance/projections.hpp"
#include "resolution/provenance/provenance_db.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using testing::ProvenanceDb;

// Changes the title alone and leaves updated_at as it was, so a run has to notice the move from
// the content. The number must differ between calls, since setting the same title again would move
// nothing.
void retitle(ProvenanceDb& db, int n) {
  db.exec("UPDATE listings SET title = 'Title " + std::to_string(n) + "' WHERE id = 'L1'");
}

// Answers without waiting. When the probe does get the lock it gives it back at once, so the run
// under test can still take it.
bool lock_is_free(db::ListingProvenanceLocks& locks) {
  auto lock = db::listing_provenance_lock(locks, ListingId::trusted("L1"));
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
  // Both flags start true and are combined with each observation, so one wrong call leaves them
  // false for good. They also stay true when nothing was called, so they mean something only where
  // the run is known to have resolved and built.
  bool held_while_resolving = true;
  bool free_while_building = true;
  std::optional<bool> last_identifier_rule;
  // Runs inside each resolve call with the attempt number, counted from 1. It is the place where a
  // test can move the inputs after the signatures have been taken.
  std::function<void(int)> on_resolve = [](int) {};
  bool cache_hit = false;
  // When false, the resolution carries no plan_snapshot_fields callback, so the run has no plan
  // snapshot to save.
  bool keeps_snapshot = true;
  std::vector<std::pair<std::string, auto_fill::model::ResolutionTimings>> recorded;

  // The callbacks capture this object by pointer, so it has to stay in place and outlive the
  // returned resolution and every run that uses it.
  ProjectionResolution resolution() {
    ProjectionResolution r;
    r.resolve = [this](db::Pool&, const FieldProvenanceContext&, const sources::pipeline::SourceAutoUseThresholds&,
                       const resolution::inputs::ResolutionInputSignatures&,
                       std::optional<bool> identifier) -> Result<ProjectionResolved> {
      held_while_resolving = held_while_resolving && !lock_is_free(locks);
      last_identifier_rule = identifier;
      // The signatures arrive as an argument, so they were computed before this point. A change
      // made by the hook makes them out of date for the current attempt.
      on_resolve(++resolves);
      ProjectionResolved resolved;
      resolved.entries = builder();
      // Recognisable numbers that the timings test expects to find again in the recorded timings.
      resolved.timings.field_count = 2;
      resolved.timings.candidate_count = 5;
      if (keeps_snapshot) {
        resolved.plan_snapshot_fields = [this](bool) {
          // Counted when the fields are asked for, not when the resolution is made, so a run that
          // reuses a stored snapshot leaves the count unchanged.
          ++snapshots;
          auto_fill::model::AutoFillPlanSnapshotField field;
          field.field_path = "title";
          field.current_value = "Blue Train";
          return std::vector<auto_fill::model::AutoFillPlanSnapshotField>{field};
        };
      }
      return resolved;
    };
    r.cached = [this](const FieldProvenanceContext&, const sources::pipeline::SourceAutoUseThresholds&,
                      const resolution::inputs::ResolutionInputSignatures&) -> std::optional<ProvenanceEntriesBuilder> {
      if (!cache_hit) return std::nullopt;
      return builder();
    };
    r.record_timings = [this](const ListingId&, std::string_view key, const auto_fill::model::ResolutionTimings& timings) {
      recorded.emplace_back(std::string(key), timings);
    };
    return r;
  }

  // Returns a deferred build: the lock is probed and the count raised only when the run calls it.
  // The running count goes into the entries, so the text of a second build differs from that of
  // the first.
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
  auto outcome = run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), observed.resolution());
  ASSERT_TRUE(outcome) << outcome.error();
  // The outcome is the very text that was stored, so callers need not read it back.
  EXPECT_EQ(db.column("field_provenance_json"), *outcome);
  EXPECT_TRUE(observed.held_while_resolving);
  EXPECT_TRUE(observed.free_while_building);
  EXPECT_EQ(observed.snapshots, 1);
  // The full task passes an explicit false. An unset value would differ from it, which is why the
  // whole optional is compared.
  EXPECT_EQ(observed.last_identifier_rule, std::optional<bool>(false));
  // Storing a projection does not count as an edit of the listing, so its updated_at keeps the
  // seeded time.
  EXPECT_EQ(db.column("updated_at"), "2026-01-01T00:00:00+00:00");
}

TEST(BackgroundProjections, InputsMovingOnEveryAttemptNeverStoreAStaleProjection) {
  for (const bool full : {true, false}) {
    ProvenanceDb db;
    db::ListingProvenanceLocks locks;
    ObservedResolution observed{db, locks};
    // Every attempt retitles the listing while it resolves, so the inputs have moved again each
    // time the run compares them. Both kinds of run give up after three attempts and return the
    // message instead of storing entries built from old inputs.
    observed.on_resolve = [&](int attempt) { retitle(db, attempt); };
    // A plan snapshot save would refuse the moved inputs and end the run at once.
    observed.keeps_snapshot = false;
    const auto resolution = observed.resolution();
    auto outcome = full ? run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), resolution)
                        : run_cached_provenance_projection(db.memo(), db.pool(), locks, ListingId::trusted("L1"), resolution);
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
  // Only the first attempt moves the inputs. The second resolves from the new title, finds it
  // unchanged afterwards and is the one that gets stored.
  observed.on_resolve = [&](int attempt) {
    if (attempt == 1) retitle(db, attempt);
  };
  auto outcome = run_cached_provenance_projection(db.memo(), db.pool(), locks, ListingId::trusted("L1"), observed.resolution());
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
  auto lock = db::listing_provenance_lock(locks, ListingId::trusted("L1"));
  // Stays locked until the test ends. A run that waited for this lock could not finish, so
  // returning at all already shows that the cached path does without it.
  std::unique_lock held(*lock);
  auto outcome = run_cached_provenance_projection(db.memo(), db.pool(), locks, ListingId::trusted("L1"), observed.resolution());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(observed.resolves, 0);
  EXPECT_EQ(observed.snapshots, 0);
  EXPECT_EQ(db.column("field_provenance_json"), *outcome);
}

TEST(BackgroundProjections, ListingWithoutTemplateFailsAndKeepsTheStoredText) {
  for (const bool full : {true, false}) {
    ProvenanceDb db;
    db.exec("PRAGMA foreign_keys = OFF; UPDATE listings SET template_id = 'gone' WHERE id = 'L1'; "
            "PRAGMA foreign_keys = ON;");
    db::ListingProvenanceLocks locks;
    ObservedResolution observed{db, locks};
    const auto resolution = observed.resolution();
    auto outcome = full ? run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), resolution)
                        : run_cached_provenance_projection(db.memo(), db.pool(), locks, ListingId::trusted("L1"), resolution);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Listing L1 has no template for resolution generation.");
    // Neither count can be negative, so a sum of 0 means the run stopped before resolving and
    // before asking for snapshot fields.
    EXPECT_EQ(observed.resolves + observed.snapshots, 0);
    EXPECT_EQ(db.column("field_provenance_json"), "old");
  }
}

// Uses the real base resolution in place of the scripted one. The fields looked for cover the
// listing's own columns (title, description) and an item specific (Brand); their contents are not
// checked.
TEST(BackgroundProjections, BaseResolutionProjectsTheScoringFieldSet) {
  ProvenanceDb db;
  db::ListingProvenanceLocks locks;
  auto outcome = run_cached_provenance_projection(db.memo(), db.pool(), locks, ListingId::trusted("L1"), base_projection_resolution());
  ASSERT_TRUE(outcome) << outcome.error();
  for (const char* field : {"\"title\":", "\"description\":", "\"Brand\":"}) {
    EXPECT_NE(outcome->find(field), std::string::npos) << field;
  }
}

// The column is joined into the query text because SQL cannot bind an identifier as a parameter. A
// failed query and a missing row both give "(none)", so the comparisons below fail readably in
// either case.
std::string snapshot_column(ProvenanceDb& db, std::string_view column) {
  auto conn = db.pool().acquire();
  auto row = (*conn)->query_one("SELECT " + std::string(column) +
                                " FROM listing_auto_fill_plan_snapshots WHERE listing_id = 'L1'");
  return row && *row ? (*row)->get_text(0) : "(none)";
}

TEST(FullProjection, KeepsThePlanSnapshotAndRecordsItsTimings) {
  ProvenanceDb db;
  db::ListingProvenanceLocks locks;
  ObservedResolution observed{db, locks};
  // Taken before the run, from the same inputs the run will sign, so that the key of the recorded
  // timings can be rebuilt below.
  const auto signatures = db.sign();
  ASSERT_TRUE(run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), observed.resolution()));
  EXPECT_EQ(observed.snapshots, 1);
  EXPECT_EQ(snapshot_column(db, "resolution_generation"), "1");
  EXPECT_NE(snapshot_column(db, "resolved_fields_json").find("Blue Train"), std::string::npos);

  // Stored once under the lock, and again once the projection is written.
  ASSERT_EQ(observed.recorded.size(), 2u);
  for (const auto& [key, timings] : observed.recorded) {
    // The key joins the evidence signature and the settings clock with "#", so a move of either
    // one files the timings under a new key.
    EXPECT_EQ(key, signatures.evidence_signature + "#" + signatures.settings_clock);
    EXPECT_EQ(timings.attempt_count, 1u);
    EXPECT_TRUE(timings.shared_with_provenance);
    EXPECT_FALSE(timings.snapshot_cache_hit);
    EXPECT_EQ(timings.field_count, 2u);
    EXPECT_EQ(timings.candidate_count, 5u);
  }
  EXPECT_FALSE(observed.recorded[0].second.provenance_completed);
  EXPECT_TRUE(observed.recorded[1].second.provenance_completed);

  // Unchanged inputs: the snapshot is kept as it is.
  observed.recorded.clear();
  ASSERT_TRUE(run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), observed.resolution()));
  // The same observer is used for all four runs and its counts add up. Still 1 here means the
  // second run did not ask for the fields again.
  EXPECT_EQ(observed.snapshots, 1);
  EXPECT_EQ(snapshot_column(db, "resolution_generation"), "1");
  ASSERT_FALSE(observed.recorded.empty());
  EXPECT_TRUE(observed.recorded.back().second.snapshot_cache_hit);

  // Only the settings clock moved: saved again with its fields, not rebuilt.
  db.exec("INSERT INTO settings (key, value, updated_at) VALUES ('ui_theme', 'dark', '2027-01-01T00:00:00.000Z')");
  observed.recorded.clear();
  ASSERT_TRUE(run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), observed.resolution()));
  EXPECT_EQ(observed.snapshots, 1);
  // The generation rose to 2, so the row was written again, while the count of 1 above shows that
  // its fields were reused. Such a run still counts as a snapshot cache hit.
  EXPECT_EQ(snapshot_column(db, "resolution_generation"), "2");
  EXPECT_TRUE(observed.recorded.back().second.snapshot_cache_hit);

  // A snapshot of another version is rebuilt.
  db.exec("UPDATE listing_auto_fill_plan_snapshots SET snapshot_version = 'v3'");
  observed.recorded.clear();
  ASSERT_TRUE(run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), observed.resolution()));
  EXPECT_EQ(observed.snapshots, 2);
  // The fields were asked for a second time and the row now has the current version, so the old
  // row was replaced, not reused.
  EXPECT_EQ(snapshot_column(db, "snapshot_version"), "v4");
  EXPECT_FALSE(observed.recorded.back().second.snapshot_cache_hit);
}

TEST(FullProjection, ASnapshotThatCannotBeKeptFailsTheProjection) {
  struct Case {
    const char* name;
    bool move_inputs_while_resolving;
    const char* before;
    const char* message_part;
  };
  const Case cases[] = {
      {"save refused", true, "", "Auto Fill resolution inputs changed before snapshot save for listing L1."},
      {"load failed", false, "DROP TABLE listing_auto_fill_plan_snapshots", "listing_auto_fill_plan_snapshots"},
  };
  for (const auto& c : cases) {
    ProvenanceDb db;
    if (*c.before) db.exec(c.before);
    db::ListingProvenanceLocks locks;
    ObservedResolution observed{db, locks};
    // Without a plan snapshot, moved inputs lead to another attempt. Here the save itself refuses
    // them, and that error ends the run after a single resolve.
    if (c.move_inputs_while_resolving) observed.on_resolve = [&](int attempt) { retitle(db, attempt); };
    auto outcome = run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), observed.resolution());
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_NE(outcome.error().message.find(c.message_part), std::string::npos) << c.name << ": " << outcome.error();
    EXPECT_EQ(observed.resolves, 1) << c.name;
    EXPECT_EQ(db.column("field_provenance_json"), "old") << c.name;
    // Not even the first record, normally made under the lock, may exist: it comes only after the
    // snapshot has been kept.
    EXPECT_TRUE(observed.recorded.empty()) << c.name;
  }
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
