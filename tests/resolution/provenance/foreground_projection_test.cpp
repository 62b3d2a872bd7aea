/*
 * Drives the foreground projection of a listing through its retry loop while the inputs move at
 * chosen moments. CountingSteps supplies the load and resolve steps, with hooks that change the
 * listing between them, and its counters show how far each attempt came. A run gives up with
 * kInputsKeptChangingMessage after three unsteady attempts. The tests then read the listing row
 * and the plan snapshot table to see what was stored, kept or deleted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <nlohmann/json.hpp>

#include "db/write_retry.hpp"
#include "resolution/provenance/command_projection.hpp"
#include "resolution/provenance/provenance_db.hpp"
#include "resolution/inputs/plan_snapshots.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using testing::ProvenanceDb;

// Steps whose context load and resolution count their calls; `between_loads`
// runs after the context load (so between the first and second signature
// load) and `before_write` after the resolution, each with the attempt number.
struct CountingSteps {
  ProvenanceDb& db;
  int contexts = 0;
  int resolutions = 0;
  // The empty default bodies let steps() call both hooks without a check. on_snapshot_rebuild is
  // different: leaving it unset is what turns the plan snapshot off.
  std::function<void(int)> between_loads = [](int) {};
  std::function<void(int)> before_write = [](int) {};
  // Set to give the resolution a plan snapshot; runs on every rebuild.
  std::function<void()> on_snapshot_rebuild;
  int snapshot_rebuilds = 0;

  // The closures capture this, so the object must stay alive and in place for as long as the
  // returned steps are used.
  ProjectionSteps steps() {
    ProjectionSteps s;
    s.load_context = [this](db::Pool& pool, std::string_view id) -> Result<FieldProvenanceContext> {
      auto context = load_field_provenance_context(pool, id, {});
      // The counter rises before the hook runs, so attempts are numbered from 1. The context is
      // already loaded here, so a change made by the hook shows up only in the signatures loaded
      // next.
      between_loads(++contexts);
      return context;
    };
    s.resolve_entries = [this](db::Pool&, const FieldProvenanceContext&,
                               const resolution::inputs::ResolutionInputSignatures&) -> Result<ProjectionResolved> {
      before_write(++resolutions);
      ProjectionResolved resolved;
      // The JSON is built now and kept in the closure, so the stored text names the resolution
      // that produced it even if the counter has moved on.
      resolved.entries = [entries = Json{{"title", Json{{"chosen", "discogs"}, {"attempt", resolutions}}}}] {
        return entries;
      };
      if (on_snapshot_rebuild) {
        resolved.plan_snapshot_fields = [this](bool) {
          // Counted before the hook runs, so a hook that uses the number sees 1 on the first
          // rebuild and a new value on each later one.
          ++snapshot_rebuilds;
          on_snapshot_rebuild();
          auto_fill::model::AutoFillPlanSnapshotField field;
          field.field_path = "title";
          return std::vector<auto_fill::model::AutoFillPlanSnapshotField>{field};
        };
      }
      return resolved;
    };
    return s;
  }
};

// The title is a resolution input, so a new n changes the signatures. updated_at is left alone,
// which lets the tests tell whether the projection itself wrote it.
void retitle_in_foreground(ProvenanceDb& db, int n) {
  db.exec("UPDATE listings SET title = 'Title " + std::to_string(n) + "' WHERE id = 'L1'");
}

// Attempt 1 is given up between its two signature loads, before anything is resolved. That makes
// two context loads but one resolution, and the stored text says attempt 1.
TEST(ForegroundProjection, StoresTheProjectionOfTheFirstSteadyAttempt) {
  ProvenanceDb db;
  CountingSteps counting{db};
  counting.between_loads = [&](int attempt) {
    if (attempt == 1) retitle_in_foreground(db, attempt);
  };
  auto outcome = project_listing_field_provenance(db.memo(), db.pool(), ListingId::trusted("L1"), counting.steps(), false);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(counting.contexts, 2);
  EXPECT_EQ(counting.resolutions, 1);
  EXPECT_EQ(db.column("field_provenance_json"), *outcome);
  EXPECT_NE(outcome->find("\"attempt\":1"), std::string::npos);
  // The last argument was false, so the stored text changes but updated_at keeps its fixture
  // value.
  EXPECT_EQ(db.column("updated_at"), "2026-01-01T00:00:00+00:00");
}

TEST(ForegroundProjection, InputsMovingOnEveryAttemptStoreNothing) {
  struct Case {
    const char* name;
    bool move_between_loads;  // else after the resolution, before the checked write
    int resolutions;
  };
  // Moving between the signature loads ends each attempt before it resolves: 3 contexts, 0
  // resolutions. Moving after the resolution lets each attempt resolve and then fail the check on
  // writing: 3 and 3.
  for (const Case c : {Case{"between the signature loads", true, 0}, Case{"before the write", false, 3}}) {
    ProvenanceDb db;
    CountingSteps counting{db};
    if (c.move_between_loads) {
      counting.between_loads = [&](int attempt) { retitle_in_foreground(db, attempt); };
    } else {
      counting.before_write = [&](int attempt) { retitle_in_foreground(db, attempt); };
    }
    auto outcome = project_listing_field_provenance(db.memo(), db.pool(), ListingId::trusted("L1"), counting.steps(), true);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error(), kInputsKeptChangingMessage) << c.name;
    EXPECT_EQ(counting.contexts, 3) << c.name;
    EXPECT_EQ(counting.resolutions, c.resolutions) << c.name;
    EXPECT_EQ(db.column("field_provenance_json"), "old") << c.name;
    // The run was asked to write updated_at, but that goes together with the text: when no text is
    // stored, the time stays too.
    EXPECT_EQ(db.column("updated_at"), "2026-01-01T00:00:00+00:00") << c.name;
  }
}

// The trigger fires only on field_provenance_json and itself changes only description, so it does
// not set itself off again. Each of the three attempts therefore moves the inputs exactly once.
TEST(ForegroundProjection, InputsMovingAfterEachWriteFailButKeepTheLastText) {
  ProvenanceDb db;
  // Every stored projection moves an input in the same transaction, after the
  // writer's check: the check after the write sees it.
  db.exec(R"sql(CREATE TRIGGER move_inputs AFTER UPDATE OF field_provenance_json ON listings
    BEGIN UPDATE listings SET description = description || '.' WHERE id = NEW.id; END;)sql");
  CountingSteps counting{db};
  auto outcome = project_listing_field_provenance(db.memo(), db.pool(), ListingId::trusted("L1"), counting.steps(), false);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kInputsKeptChangingMessage);
  EXPECT_EQ(counting.resolutions, 3);
  // The third write was committed before the check that failed the run, so its text remains
  // although the caller gets an error.
  EXPECT_NE(db.column("field_provenance_json").find("\"attempt\":3"), std::string::npos);
}

TEST(ForegroundProjection, ListingWithoutTemplateFailsBeforeResolving) {
  ProvenanceDb db;
  // With enforcement on, SQLite would refuse a template id that has no row. The setting belongs to
  // a connection, so all three statements go through one call, and switching it back on does not
  // re-check existing rows.
  db.exec("PRAGMA foreign_keys = OFF; UPDATE listings SET template_id = 'gone' WHERE id = 'L1'; "
          "PRAGMA foreign_keys = ON;");
  CountingSteps counting{db};
  auto outcome = project_listing_field_provenance(db.memo(), db.pool(), ListingId::trusted("L1"), counting.steps(), true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Listing L1 has no template for resolution generation.");
  EXPECT_EQ(counting.resolutions, 0);
  EXPECT_EQ(db.column("field_provenance_json"), "old");
}

TEST(ForegroundProjection, LockedRefreshWritesUpdatedAtAndHoldsTheProvenanceLock) {
  ProvenanceDb db;
  db::ListingProvenanceLocks locks;
  CountingSteps counting{db};
  // Starts as true so that the test also fails if the hook never runs.
  bool lock_free_during_run = true;
  counting.before_write = [&](int) {
    // The id is read with spaces around it and must still lead to the lock that the run took under
    // "L1".
    auto lock = db::listing_provenance_lock(locks, ListingId::read(" L1 ").value());
    lock_free_during_run = lock->try_lock();
    if (lock_free_during_run) lock->unlock();
  };
  auto outcome = refresh_listing_field_provenance_locked(db.memo(), db.pool(), locks, ListingId::trusted("L1"), counting.steps());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(lock_free_during_run);
  EXPECT_NE(db.column("updated_at"), "2026-01-01T00:00:00+00:00");
  auto lock = db::listing_provenance_lock(locks, ListingId::trusted("L1"));
  // The lock has to be free again once the refresh has returned, or the next refresh of this
  // listing would block.
  EXPECT_TRUE(lock->try_lock());
  lock->unlock();
}

// Needs no WHERE clause because the fixture holds a single listing. A missing row and a failed
// query both read as "(none)".
std::string snapshot_generation(ProvenanceDb& db) {
  auto conn = db.pool().acquire();
  auto row = (*conn)->query_one("SELECT resolution_generation FROM listing_auto_fill_plan_snapshots");
  return row && *row ? (*row)->get_text(0) : "(none)";
}

TEST(ForegroundProjection, KeepsThePlanSnapshotOfItsResolution) {
  ProvenanceDb db;
  CountingSteps counting{db};
  // An empty function still counts as set, so this turns the snapshot on without moving any input.
  counting.on_snapshot_rebuild = [] {};
  ASSERT_TRUE(project_listing_field_provenance(db.memo(), db.pool(), ListingId::trusted("L1"), counting.steps(), true));
  EXPECT_EQ(counting.snapshot_rebuilds, 1);
  EXPECT_EQ(snapshot_generation(db), "1");
  // Nothing moved: kept as it is (updated_at written by the first run is no resolution input).
  ASSERT_TRUE(project_listing_field_provenance(db.memo(), db.pool(), ListingId::trusted("L1"), counting.steps(), false));
  // The second run found the stored snapshot still matching the inputs, so its closure was not
  // called again and the count stays at 1.
  EXPECT_EQ(counting.snapshot_rebuilds, 1);
  EXPECT_EQ(snapshot_generation(db), "1");
}

TEST(ForegroundProjection, ASnapshotThatCannotBeSavedIsDeletedAndTheRunGoesOn) {
  ProvenanceDb db;
  // Saved with signatures of the present inputs, so the save is accepted; the next line then makes
  // the snapshot stale.
  ASSERT_TRUE(resolution::inputs::save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", db.sign(), {}));
  retitle_in_foreground(db, 0);  // the stored snapshot is stale now
  CountingSteps counting{db};
  // The rebuild's save always finds the inputs moved.
  counting.on_snapshot_rebuild = [&] { retitle_in_foreground(db, counting.snapshot_rebuilds); };
  ::testing::internal::CaptureStderr();
  // The hook writes a title numbered by the rebuild count, starting at 1 after the title 0 set
  // above, so each rebuild really changes the inputs and its save is refused.
  auto outcome = project_listing_field_provenance(db.memo(), db.pool(), ListingId::trusted("L1"), counting.steps(), false);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kInputsKeptChangingMessage);
  EXPECT_EQ(counting.resolutions, 3);  // a failed snapshot never ends the run by itself
  // The stale snapshot stored at the start is gone as well, so a later reader cannot take it for a
  // current one.
  EXPECT_EQ(snapshot_generation(db), "(none)");
  EXPECT_NE(err.find("listing auto-fill plan snapshot rebuild failed for L1: Auto Fill resolution inputs changed "
                     "before snapshot save for listing L1."),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
