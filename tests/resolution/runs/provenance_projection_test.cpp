// The background projection with the resolution installed: it keeps the
// listing's Auto Fill plan snapshot from the same resolution, under Auto Fill's
// review rules, and leaves its timing record beside the cached resolution.

#include <gtest/gtest.h>

#include <string>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "resolution/provenance/projections.hpp"
#include "resolution/runs/provenance_steps.hpp"
#include "resolution/inputs/signature_db.hpp"

namespace kerbonix::resolution::runs {
namespace {

std::string snapshot_text(testing::SignatureDb& db) {
  auto conn = db.pool().acquire();
  auto row = (*conn)->query_one("SELECT resolved_fields_json FROM listing_auto_fill_plan_snapshots");
  return row && *row ? (*row)->get_text(0) : "(none)";
}

TEST(ProvenanceProjectionWithResolution, KeepsThePlanSnapshotAndTheTimingRecord) {
  testing::SignatureDb db;
  // Candidates from the listing's stored source summaries.
  db.exec(R"sql(
    INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
      updated_at, services_json)
    VALUES ('t1', 'Music', '[{"key":"record_label"},{"key":"format"}]', '{}', '', '{}', 'x', 'x', '["discogs"]');
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
      discogs_summary_json, wikidata_summary_json, created_at, updated_at)
    VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{"Record Label":"Blue Note","Format":"CD"}',
      '{"fields":{"record_label":"Blue Note","format":"Vinyl"}}',
      '{"fields":{"record_label":"Blue Note","format":"Vinyl"}}', 'x', '2026-01-01T00:00:00.000Z');
  )sql");
  ResolutionCache cache;
  db::ListingProvenanceLocks locks;
  const auto resolution = cached_projection_resolution(cache);
  const auto signatures = db.sign();

  auto outcome = resolution::provenance::run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), resolution);
  ASSERT_TRUE(outcome) << outcome.error();

  const std::string key = signatures.evidence_signature + "#" + signatures.settings_clock;
  const auto timings = cache.timings_for(ListingId::trusted("L1"), key);
  ASSERT_TRUE(timings);
  EXPECT_EQ(timings->attempt_count, 1u);
  EXPECT_TRUE(timings->shared_with_provenance);
  EXPECT_TRUE(timings->provenance_completed);
  EXPECT_FALSE(timings->snapshot_cache_hit);
  EXPECT_GE(timings->field_count, 1u);

  // The snapshot's fields are reviewed as Auto Fill reviews them (threshold
  // 80, two sources) and carry no explanations of their candidates.
  const auto fields = auto_fill::model::read_plan_snapshot_fields(snapshot_text(db));
  ASSERT_TRUE(fields) << snapshot_text(db);
  bool decided = false;
  for (const auto& field : *fields) {
    for (const auto& candidate : field.candidates) EXPECT_FALSE(candidate.confidence_formula_json) << field.field_path;
    if (!field.decision) continue;
    decided = true;
    ASSERT_TRUE(field.decision->confidence_formula_json) << field.field_path;
    EXPECT_EQ(field.decision->confidence_formula_json->value("threshold", 0.0), 80.0);
    EXPECT_EQ(field.decision->confidence_formula_json->value("min_sources", 0), 2);
  }
  EXPECT_TRUE(decided);

  // A second run keeps the snapshot and says so.
  ASSERT_TRUE(resolution::provenance::run_provenance_projection_task(db.memo(), db.pool(), locks, ListingId::trusted("L1"), resolution));
  const auto again = cache.timings_for(ListingId::trusted("L1"), key);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->snapshot_cache_hit);
}

}  // namespace
}  // namespace kerbonix::resolution::runs
