// A listing's field confidence table with six stored source results (8 scored
// evidence entries each) and automatic use on for every source, so the sweep
// resolves the listing at many threshold levels: the full build beside an
// unchanged listing's request, which costs the signature and a cache look-up,
// and beside the signature alone.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bench_db.hpp"
#include "db/sqlite.hpp"
#include "resolution/runs/confidence_table.hpp"

namespace {

using namespace kerbonix;

// Six sources get a stored result, though the template's services_json below names five of them,
// without kerboai.
constexpr std::string_view kSources[] = {"bestbuy", "discogs", "ebay", "kerboai", "wikidata", "wikipedia"};

// Returns one source's snapshot as JSON text. The doubled braces are fmt's escape for literal
// ones. For "ebay" and i = 1 the entry has id "ebay:1", "Title 1", "Brand 1", support 1 and score
// 47.5. Scores climb by 7 from 40.5 to 89.5, and the moduli 5 and 7 make titles and brands repeat
// within the eight entries.
std::string snapshot_json(std::string_view source) {
  std::string evidence;
  for (int i = 0; i < 8; ++i) {
    if (i > 0) evidence += ",";
    evidence += fmt::format(
        R"({{"result_id":"{0}:{1}","evidence_kind":"scored_result","field_values":)"
        R"({{"title":"Title {2}","brand":"Brand {3}","format":"Vinyl"}},"support_count":{4},"score":{5}.5}})",
        source, i, i % 5, i % 7, i % 4, 40 + 7 * i);
  }
  return fmt::format(R"({{"status":"success","notes":[],"candidates":[],"evidence":[{}]}})", evidence);
}

// The base class sets up the pool before this constructor runs, which then adds one template, one
// listing, the settings and six source results. The connection is a local, held for the seeding
// alone, so the benchmarks go through the pool themselves.
struct BenchDb : bench::BenchSchemaDb {
  BenchDb() {
    auto conn = *pool->acquire();
    // A failed insert aborts at once, since timing a partly seeded listing would give a figure
    // that means nothing.
    auto exec = [&](const std::string& sql) {
      if (!conn->exec(sql)) std::abort();
    };
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,"
         " updated_at, services_json) VALUES ('t1', 'T', '[{\"key\":\"brand\"},{\"key\":\"format\"}]', '{}', '', "
         "'{}', 'x', 'x', '[\"discogs\",\"ebay\",\"bestbuy\",\"wikidata\",\"wikipedia\"]')");
    // Goes in after the template, whose id 't1' it refers to; the source results further down
    // refer to this row as 'L1', the id the benchmarks pass.
    exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,"
         " created_at, updated_at) VALUES ('L1', 't1', 'draft', 'Lamp', 'A lamp', 0, '', '{\"Brand\":\"Acme\"}', "
         "'x', 'x')");
    // Values are stored as text, numbers and booleans included. The threshold of 70 falls between
    // two evidence scores, 68.5 and 75.5, so there are scores on both sides of it.
    exec("INSERT INTO settings (key, value, updated_at) VALUES ('source_panel_auto_use_enabled', 'true', 'x'), "
         "('source_panel_automation_scope_mode', 'all_sources', 'x'), "
         "('source_panel_auto_use_threshold', '70', 'x'), ('source_panel_auto_use_threshold_enabled', 'true', 'x')");
    for (std::string_view source : kSources) {
      // The snapshot is pasted between single quotes, which works because the generated JSON has
      // none. Sample text with an apostrophe would have to double it or bind the value.
      exec(fmt::format("INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at,"
                       " created_at) VALUES ('L1', '{}', 'success', '{}', '2026-01-01', 'c')",
                       source, snapshot_json(source)));
    }
  }
};

void BM_FieldConfidenceTableBuild(benchmark::State& state) {
  BenchDb bench;
  resolution::inputs::SignatureHashMemo memo;  // the app's, across iterations
  // The build takes the signature as an argument, so it is computed once here and left out of the
  // timing.
  const auto signature = resolution::runs::compute_field_confidence_table_signature(memo, *bench.pool, "L1");
  if (!signature) {
    state.SkipWithError(signature.error().message.c_str());
    return;
  }
  std::uint64_t levels = 0;
  for (auto _ : state) {
    // A new cache in each round keeps a table built earlier from answering, so the full build is
    // what gets measured.
    resolution::runs::FieldConfidenceTableCache cache;
    auto table = resolution::runs::build_field_confidence_table(*bench.pool, cache, ListingId::trusted("L1"), *signature);
    if (!table) {
      state.SkipWithError(table.error().message.c_str());
      break;
    }
    // Reported as "levels", the number of cut-offs in the finished table, to show how much work
    // one build stands for. It stays 0 if the first build fails.
    levels = (*table)->cut_offs.size();
    benchmark::DoNotOptimize(table);
  }
  state.counters["levels"] = static_cast<double>(levels);
}
BENCHMARK(BM_FieldConfidenceTableBuild)->Unit(benchmark::kMillisecond);

void BM_FieldConfidenceTableUnchanged(benchmark::State& state) {
  BenchDb bench;
  resolution::inputs::SignatureHashMemo memo;  // the app's, across iterations
  resolution::runs::FieldConfidenceTables tables;
  // This first call fills the memo and the tables before timing starts. Without it the first
  // iteration would include a full build and raise the average.
  if (auto first = resolution::runs::compute_listing_field_confidence_table(memo, *bench.pool, tables, ListingId::trusted("L1")); !first) {
    state.SkipWithError(first.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto table = resolution::runs::compute_listing_field_confidence_table(memo, *bench.pool, tables, ListingId::trusted("L1"));
    if (!table) state.SkipWithError(table.error().message.c_str());
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_FieldConfidenceTableUnchanged)->Unit(benchmark::kMicrosecond);

// The memo outlives the loop, as in BM_FieldConfidenceTableUnchanged, so the difference between
// the two is what a request costs beyond its signature.
void BM_FieldConfidenceTableSignature(benchmark::State& state) {
  BenchDb bench;
  resolution::inputs::SignatureHashMemo memo;  // the app's, across iterations
  for (auto _ : state) {
    auto signature = resolution::runs::compute_field_confidence_table_signature(memo, *bench.pool, "L1");
    if (!signature) state.SkipWithError(signature.error().message.c_str());
    benchmark::DoNotOptimize(signature);
  }
}
BENCHMARK(BM_FieldConfidenceTableSignature)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
