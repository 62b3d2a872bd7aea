// Committing a source result of 200 evidence entries over a stored one: the
// store's commit_source_result_material (split, two canonical forms, upsert,
// first-authority insert, revision read) beside the bare SQLite upsert of the
// same material text plus parsing both texts, to show what the store adds.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include <fmt/format.h>

#include "bench_db.hpp"
#include "db/sqlite.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace {

using namespace kerbonix;
using namespace kerbonix::sources::pipeline;

constexpr int kEvidenceCount = 200;

SourceResultSnapshot snapshot_of(int variant) {
  SourceResultSnapshot s;
  s.status = SourceStatus::success;
  s.notes = {"bench"};
  s.request_context = SourceRequestContext{.query = "vintage lamp", .query_source = "discogs.search"};
  s.updated_at = "2025-01-01T00:00:00+00:00";
  for (int i = 0; i < kEvidenceCount; ++i) {
    SourceEvidenceCandidate e;
    e.source_id = "discogs";
    e.source_family = "discogs";
    e.display_label = "Discogs";
    e.result_id = fmt::format("release:{}", i);
    e.evidence_kind = i % 2 ? "cached_result" : "scored_result";
    e.field_values = {{"title", fmt::format("Title {} {}", i, variant)},
                      {"artist", fmt::format("Artist {}", i % 17)},
                      {"year", fmt::format("{}", 1950 + i % 60)}};
    e.support_count = i % 5;
    e.score = 50.0 + i % 50;
    e.raw_ref = fmt::format("discogs.candidates.{}", i);
    s.evidence.push_back(std::move(e));
  }
  SourceSelection pick;
  pick.candidate_id = "release:3";
  pick.reasons = {"picked"};
  pick.use_origin = SourceSelectionUseOrigin::manual;
  s.selections = {pick};
  s.selection = pick;
  return s;
}


// Alternates two snapshots so every commit is a change of material.
void BM_CommitSourceResultMaterial(benchmark::State& state) {
  bench::BenchSchemaDb bench;
  const SourceResultSnapshot snapshots[2] = {snapshot_of(0), snapshot_of(1)};
  auto conn = bench.pool->acquire();
  (void)(*conn)->exec("BEGIN IMMEDIATE");
  (void)commit_source_result_material(**conn, "L1", SourceId::discogs, snapshots[0], false);
  int i = 1;
  for (auto _ : state) {
    auto revisions = commit_source_result_material(**conn, "L1", SourceId::discogs, snapshots[i % 2], false);
    if (!revisions) state.SkipWithError(revisions.error().message.c_str());
    benchmark::DoNotOptimize(revisions);
    ++i;
  }
  (void)(*conn)->exec("COMMIT");
}
BENCHMARK(BM_CommitSourceResultMaterial)->Unit(benchmark::kMicrosecond);

// The floor: the same material texts upserted with one statement, and both
// texts parsed as JSON, with no record work, split or canonical comparison.
void BM_BareUpsertAndParse(benchmark::State& state) {
  bench::BenchSchemaDb bench;
  std::string texts[2];
  for (int v = 0; v < 2; ++v) texts[v] = records::encode_text(split_source_selection_authority(snapshot_of(v)).first);
  auto conn = bench.pool->acquire();
  (void)(*conn)->exec("BEGIN IMMEDIATE");
  constexpr std::string_view kUpsert =
      "INSERT INTO listing_source_results (listing_id, source_id, status, run_id, snapshot_json, material_revision, "
      "projection_revision, updated_at, created_at) VALUES (?1, ?2, 'success', NULL, ?3, 1, 1, 't', 't') "
      "ON CONFLICT(listing_id, source_id) DO UPDATE SET snapshot_json = excluded.snapshot_json, "
      "projection_revision = listing_source_results.projection_revision + 1";
  int i = 1;
  for (auto _ : state) {
    const std::string& next = texts[i % 2];
    auto stored = (*conn)->query_one("SELECT snapshot_json FROM listing_source_results WHERE listing_id = 'L1'");
    Json old_doc = Json::parse(stored && *stored ? (*stored)->get_text(0) : std::string("null"));
    Json new_doc = Json::parse(next);
    benchmark::DoNotOptimize(old_doc);
    benchmark::DoNotOptimize(new_doc);
    auto done = (*conn)->execute(kUpsert, "L1", "discogs", next);
    if (!done) state.SkipWithError(done.error().message.c_str());
    ++i;
  }
  (void)(*conn)->exec("COMMIT");
}
BENCHMARK(BM_BareUpsertAndParse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
