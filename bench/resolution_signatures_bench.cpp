// The resolution input signatures of a listing with six stored source results
// (80 evidence entries each, with authorities), a template, a category with
// cached requirements and the scoring settings: compute_resolution_input_
// signatures beside the same statements run bare on SQLite, rows stepped and
// texts read but nothing hashed, to show what the fingerprints and the memo
// lookups add.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bench_db.hpp"
#include "db/sqlite.hpp"
#include "resolution/inputs/input_signatures.hpp"

namespace {

using namespace kerbonix;

// Each benchmark fills a database of its own with the same rows and keeps one connection for all
// iterations. The first makes a single call that loads the signatures of listing L1, passing a
// memo that outlives the iterations. The second builds its SQL texts beforehand, then runs them in
// turn and adds up the length of every column's text. The rows are never changed during the
// measurement, so every iteration reads the same data.
constexpr std::string_view kSources[] = {"bestbuy", "discogs", "ebay", "kerboai", "wikidata", "wikipedia"};

// Builds the stored JSON of one source by formatting, with doubled braces standing for literal
// ones. For discogs, entry 9 has result_id "discogs:9", "Brand 2" (9 % 7), year "1969",
// support_count 1 (9 % 4) and score 49.5. The text holds no single quote, which lets the
// constructor place it directly inside an SQL literal.
std::string snapshot_json(std::string_view source) {
  std::string evidence;
  for (int i = 0; i < 80; ++i) {
    // The comma goes before every entry but the first, so the array has no trailing comma.
    if (i > 0) evidence += ",";
    evidence += fmt::format(
        R"({{"source_id":"{0}","result_id":"{0}:{1}","evidence_kind":"cached_result","field_values":)"
        R"({{"title":"Title {1}","brand":"Brand {2}","year":"{3}"}},"support_count":{4},"score":{5}.5}})",
        source, i, i % 7, 1960 + i, i % 4, 40 + i % 50);
  }
  return fmt::format(R"({{"status":"success","request_context":{{"query_source":"search"}},"evidence":[{}]}})",
                     evidence);
}

// The schema database with the listing, its template, settings and sources.
struct BenchDb : bench::BenchSchemaDb {
  // The rows refer to each other by fixed ids: the listing names template t1, and the source and
  // authority rows name listing L1. The bare statements carry the same ids in their text, so
  // changing one here means changing it there too.
  BenchDb() {
    auto conn = *pool->acquire();
    // A failed insert aborts the process, so nothing is measured on a partly filled database.
    auto exec = [&](const std::string& sql) {
      if (!conn->exec(sql)) std::abort();
    };
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,"
         " updated_at, services_json) VALUES ('t1', 'T', '[\"title\",\"brand\"]', '{}', '', '{}', 'x', 'x', "
         "'[\"discogs\"]')");
    exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,"
         " category_id, created_at, updated_at) VALUES ('L1', 't1', 'draft', 'Lamp', 'A lamp', 0, '', "
         "'{\"Brand\":\"Acme\"}', '617', 'x', 'x')");
    // OR REPLACE lets the value take the place of a row that already has this key.
    for (std::string_view key : resolution::inputs::resolution_signature_setting_keys()) {
      exec(fmt::format("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('{}', 'true', 'x')", key));
    }
    // These keys match neither the automation prefix nor the requirements prefix in the bare
    // statements; they give the count over the remaining settings rows to go through. Their dates
    // cycle through the months: i = 11 gives 2026-12 and i = 12 starts again at 2026-01.
    for (int i = 0; i < 60; ++i) {
      exec(fmt::format("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('ui_{}', 'v', '2026-{:02}')",
                       i, i % 12 + 1));
    }
    // The key ends in 617, the listing's category_id, and begins with the prefix that the last
    // bare statement looks for.
    exec("INSERT INTO settings (key, value, updated_at) VALUES ('ebay_category_requirements_v8_EBAY_US_617', "
         "'{\"aspects\":[]}', 'x')");
    for (std::string_view source : kSources) {
      exec(fmt::format("INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at,"
                       " created_at) VALUES ('L1', '{}', 'success', '{}', '2026-01-01', 'c')",
                       source, snapshot_json(source)));
      // The chosen candidate is entry 3 of the same source, such as "discogs:3", so the selection
      // points at evidence that exists in the snapshot. With one authority per source, the join in
      // the bare statements yields six rows, each with both texts.
      exec(fmt::format("INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, "
                       "created_at, updated_at) VALUES ('L1', '{0}', '{{\"selection\":{{\"candidate_id\":\"{0}:3\","
                       "\"reasons\":[],\"use_origin\":\"manual\"}}}}', 'c', '2026-01-02')",
                       source));
    }
  }
};

void BM_ComputeResolutionInputSignatures(benchmark::State& state) {
  // Declared before the connection, so the connection is destroyed first and never outlives the
  // pool it came from.
  BenchDb bench;
  // Only the first iteration starts with a newly made memo; the reported time is therefore mostly
  // that of repeated calls on unchanged rows.
  resolution::inputs::SignatureHashMemo memo;  // the app's, across iterations
  auto conn = *bench.pool->acquire();
  for (auto _ : state) {
    auto signatures = resolution::inputs::load_resolution_input_signatures_on_connection(memo, *conn, "L1");
    if (!signatures) state.SkipWithError(signatures.error().message.c_str());
    benchmark::DoNotOptimize(signatures);
  }
}
BENCHMARK(BM_ComputeResolutionInputSignatures)->Unit(benchmark::kMicrosecond);

// The floor: the signature's statements, each row stepped and its texts read.
void BM_BareSignatureStatements(benchmark::State& state) {
  BenchDb bench;
  auto conn = *bench.pool->acquire();
  std::string keys;
  for (std::string_view key : resolution::inputs::resolution_signature_setting_keys()) {
    // The separator is added only once the list has content, so keys a and b become 'a', 'b'
    // without a leading comma.
    keys += keys.empty() ? "" : ", ";
    keys += fmt::format("'{}'", key);
  }
  // The texts are formatted once, outside the timing. The key list serves the first statement with
  // IN and the second with NOT IN, so a listed setting is read by the first and left out of the
  // second's count. In the first, the joined pieces form the JSON array ["x"], whose single value
  // gives the key listing_automation:L1:x.
  const std::string statements[] = {
      fmt::format("SELECT key, value FROM settings WHERE key IN ({0}) OR key IN (SELECT 'listing_automation:L1:' || "
                  "k.value FROM json_each('[' || '\"x\"' || ']') AS k)",
                  keys),
      fmt::format("SELECT COUNT(*), COALESCE(MAX(updated_at), '') FROM settings WHERE key NOT IN ({}) AND "
                  "instr(key, 'listing_automation:') != 1",
                  keys),
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'listing_source_selection_authority' LIMIT 1",
      "SELECT result.source_id, result.updated_at, result.material_revision, result.snapshot_json, "
      "authority.authority_json, authority.updated_at, authority.authority_revision, "
      "authority.based_on_material_revision FROM listing_source_results AS result LEFT JOIN "
      "listing_source_selection_authority AS authority ON authority.listing_id = result.listing_id AND "
      "authority.source_id = result.source_id WHERE result.listing_id = 'L1' ORDER BY result.source_id ASC",
      "SELECT template_id, title, description, item_specifics_json, field_sources_override_json, category_id, "
      "category_name, category_path, ebay_marketplace_id, ai_raw_json, ai_specifics_raw_json, discogs_summary_json, "
      "wikipedia_summary_json, wikidata_summary_json, bestbuy_summary_json, bestbuy_updated_at, ebay_results_json, "
      "ebay_results_updated_at, job_updated_at, ebay_site_id FROM listings WHERE id = 'L1'",
      "SELECT value, actor, action, workflow_owner, decision_kind FROM field_decisions WHERE listing_id = 'L1' AND "
      "field_path = 'title' ORDER BY created_at DESC, id DESC LIMIT 1",
      "SELECT fields_json, services_json FROM templates WHERE id = 't1'",
      "SELECT key, value FROM settings WHERE key LIKE 'ebay_category_requirements_v8_%' AND key NOT LIKE "
      "'%_updated_at'",
  };
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const std::string& sql : statements) {
      auto rows = conn->query(sql);
      if (!rows) state.SkipWithError(rows.error().message.c_str());
      // A failed statement supplies an empty list here, so the loop never reads rows from an
      // error.
      for (const db::Row& row : rows.value_or(std::vector<db::Row>{})) {
        for (std::size_t i = 0; i < row.size(); ++i) bytes += row.get_text(i).size();
      }
    }
    // Handing over the total keeps the compiler from dropping the text reads that feed it.
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_BareSignatureStatements)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
