#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/provenance/command_projection.hpp"
#include "resolution/provenance/projections.hpp"
#include "resolution/provenance/provenance_db.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using testing::ProvenanceDb;

// The foreground refresh and both background projections of one listing run
// at once while a writer keeps changing the listing's title. Every run either
// stores the projection of the inputs it saw or gives up with the
// kept-changing message; none deadlocks, and once the writer stops every form
// stores the same text for the final inputs.
TEST(ProjectionStress, ForegroundAndBackgroundRunsOfOneListing) {
  ProvenanceDb db;
  db::ListingProvenanceLocks locks;
  const ProjectionResolution resolution = base_projection_resolution();
  ProjectionSteps steps;
  steps.load_context = [](db::Pool& pool, std::string_view id) { return load_field_provenance_context(pool, id, {}); };
  steps.resolve_entries = [](db::Pool&, const FieldProvenanceContext& context,
                             const resolution::inputs::ResolutionInputSignatures&) -> Result<ProjectionResolved> {
    ProjectionResolved resolved;
    resolved.entries = [context] {
      return build_base_field_provenance(context.listing, context.tuning, context.comparison);
    };
    return resolved;
  };

  std::atomic<bool> writing{true};
  std::atomic<int> unexpected{0};
  auto check = [&](const ProvenanceProjectionOutcome& outcome) {
    if (!outcome && outcome.error() != kInputsKeptChangingMessage) ++unexpected;
  };
  std::vector<std::thread> runners;
  runners.emplace_back([&] {
    for (int i = 0; i < 3; ++i) check(refresh_listing_field_provenance_locked(db.memo(), db.pool(), locks, ListingId::trusted("L1"), steps));
  });
  runners.emplace_back([&] {
    for (int i = 0; i < 3; ++i) check(run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), resolution));
  });
  runners.emplace_back([&] {
    for (int i = 0; i < 3; ++i) check(run_cached_provenance_projection(db.memo(), db.pool(), locks, ListingId::trusted("L1"), resolution));
  });
  std::thread writer([&] {
    for (int n = 0; writing.load(); ++n) {
      db.exec("UPDATE listings SET title = 'Title " + std::to_string(n % 5) + "' WHERE id = 'L1'");
      std::this_thread::yield();
    }
  });
  for (auto& runner : runners) runner.join();
  writing = false;
  writer.join();
  EXPECT_EQ(unexpected.load(), 0);

  auto last = run_cached_provenance_projection(db.memo(), db.pool(), locks, ListingId::trusted("L1"), resolution);
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(db.column("field_provenance_json"), *last);
  auto again = refresh_listing_field_provenance_locked(db.memo(), db.pool(), locks, ListingId::trusted("L1"), steps);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *last);
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
