// The Auto Fill plan snapshot of a listing with 200 resolved fields (three
// candidates each, a decision on every other field): the stored text written
// and read by the snapshot's own writer and reader, and the whole save and
// load against a database, beside nlohmann's dump and parse of the same
// document, to show what the fixed key order, the number rules and the strict
// decoding cost.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "bench_db.hpp"
#include "db/sqlite.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/plan_snapshots.hpp"

namespace {

using namespace kerbonix;
using auto_fill::model::AutoFillPlanSnapshotCandidate;
using auto_fill::model::AutoFillPlanSnapshotDecision;
using auto_fill::model::AutoFillPlanSnapshotField;

// Times four text operations on one generated field list, then the save and load of such a list
// through a database. The dump and parse benchmarks start from the text that
// write_plan_snapshot_fields produces, so both sides handle the same content. The database
// benchmarks load the listing's input signatures once, before timing, and pass them to every call.
// Loading also needs a snapshot saved under those same signatures before its loop begins.
constexpr int kFieldCount = 200;

// The variant only changes the digit at the end of the candidate values, and with them the
// decisions. Lists 0 and 1 therefore have the same shape and text lengths but different content.
std::vector<AutoFillPlanSnapshotField> make_fields(int variant) {
  std::vector<AutoFillPlanSnapshotField> fields;
  fields.reserve(kFieldCount);
  for (int i = 0; i < kFieldCount; ++i) {
    AutoFillPlanSnapshotField field;
    // Paths 0 and 1 are the title and description; from 2 on they are item specifics, such as
    // "item_specifics.Aspect 2".
    field.field_path = i < 2 ? (i == 0 ? "title" : "description") : fmt::format("item_specifics.Aspect {}", i);
    field.current_value = i % 3 == 0 ? "" : fmt::format("Current {}", i);
    for (int c = 0; c < 3; ++c) {
      AutoFillPlanSnapshotCandidate candidate;
      candidate.value = fmt::format("Value {} {} v{}", i, c, variant);
      candidate.source = c == 0 ? "kerboai" : (c == 1 ? "discogs" : "ebay");
      // Falls with the candidate index, so the first candidate is the best one. For i = 13 the
      // three scores are 87, 79.75 and 72.5, which gives the number writer both whole and
      // fractional values.
      candidate.score = 90.0 - c * 7.25 - (i % 10);
      candidate.reasons = {"Used source result", fmt::format("support {}", c + 1)};
      // Built from candidate.source, as is result_id below, so the source must be assigned first.
      candidate.evidence_ref = fmt::format("{}:{}", candidate.source, i);
      candidate.support_count = static_cast<std::uint64_t>(3 - c);
      candidate.source_result_count = 2;
      candidate.result_id = fmt::format("{}:result:{}", candidate.source, i);
      field.candidates.push_back(std::move(candidate));
    }
    if (i % 2 == 0) {
      // Copies the first candidate's value, so this has to come after the candidate loop. Score
      // and evidence are constants: in field 8 the candidate scores 82 while the decision says 90.
      field.decision = AutoFillPlanSnapshotDecision{.value = field.candidates.front().value,
                                                    .source = "kerboai",
                                                    .score = 90.0,
                                                    .reasons = {"Used source result"},
                                                    .evidence_ref = std::string("kerboai:0"),
                                                    .confidence_formula_json = std::nullopt};
    }
    field.review_needed = i % 5 == 0;
    fields.push_back(std::move(field));
  }
  return fields;
}

// The database with one listing and its template, so the save's signature
// check inside its transaction has something to compute.
struct SnapshotDb : bench::BenchSchemaDb {
  // The base constructor has already opened the pool and made the schema, so the tables exist when
  // these rows go in.
  SnapshotDb() {
    auto conn = *pool->acquire();
    // A failed insert ends the process, since a benchmark on an incomplete database would measure
    // something else.
    auto exec = [&](const std::string& sql) {
      if (!conn->exec(sql)) std::abort();
    };
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,"
         " updated_at, services_json) VALUES ('t1', 'T', '[\"title\"]', '{}', '', '{}', 'x', 'x', '[]')");
    // The template_id 't1' names the row inserted just before, and 'L1' is the id both database
    // benchmarks ask for.
    exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,"
         " category_id, created_at, updated_at) VALUES ('L1', 't1', 'draft', 'Lamp', 'A lamp', 0, '', '{}', '617',"
         " 'x', 'x')");
  }
};

void BM_SnapshotTextWrite(benchmark::State& state) {
  const auto fields = make_fields(0);
  for (auto _ : state) {
    std::string text = auto_fill::model::write_plan_snapshot_fields(fields);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SnapshotTextWrite)->Unit(benchmark::kMicrosecond);

void BM_NlohmannDump(benchmark::State& state) {
  // Parsed once outside the loop, so only the dump is timed. nlohmann::json keeps object keys
  // sorted, so its output may order them differently from the snapshot writer.
  const nlohmann::json document = nlohmann::json::parse(auto_fill::model::write_plan_snapshot_fields(make_fields(0)));
  for (auto _ : state) {
    std::string text = document.dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMicrosecond);

void BM_SnapshotTextRead(benchmark::State& state) {
  const std::string text = auto_fill::model::write_plan_snapshot_fields(make_fields(0));
  for (auto _ : state) {
    auto fields = auto_fill::model::read_plan_snapshot_fields(text);
    if (!fields) state.SkipWithError(fields.error().message.c_str());
    benchmark::DoNotOptimize(fields);
  }
}
BENCHMARK(BM_SnapshotTextRead)->Unit(benchmark::kMicrosecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string text = auto_fill::model::write_plan_snapshot_fields(make_fields(0));
  for (auto _ : state) {
    // Reports malformed text by throwing, not through a result, so there is no error branch here.
    auto document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMicrosecond);

// Two field lists in turn, so every save really rewrites the row.
void BM_SnapshotSave(benchmark::State& state) {
  SnapshotDb bench;
  resolution::inputs::SignatureHashMemo memo;  // the app's, across iterations
  const auto signatures = resolution::inputs::load_resolution_input_signatures(memo, *bench.pool, "L1");
  if (!signatures) {
    state.SkipWithError(signatures.error().message.c_str());
    return;
  }
  // Both lists are built up front, which keeps their generation out of the timed saves.
  const std::vector<AutoFillPlanSnapshotField> lists[] = {make_fields(0), make_fields(1)};
  std::size_t turn = 0;
  for (auto _ : state) {
    auto generation = resolution::inputs::save_auto_fill_plan_snapshot(memo, *bench.pool, "L1", *signatures, lists[turn]);
    if (!generation) state.SkipWithError(generation.error().message.c_str());
    // Flips between 0 and 1, so each save gets the list that the previous one did not write.
    turn ^= 1;
    benchmark::DoNotOptimize(generation);
  }
}
BENCHMARK(BM_SnapshotSave)->Unit(benchmark::kMicrosecond);

void BM_SnapshotLoad(benchmark::State& state) {
  SnapshotDb bench;
  resolution::inputs::SignatureHashMemo memo;  // the app's, across iterations
  const auto signatures = resolution::inputs::load_resolution_input_signatures(memo, *bench.pool, "L1");
  // The order of the two tests matters: *signatures may only be read once the first has shown that
  // it holds a value.
  if (!signatures ||
      !resolution::inputs::save_auto_fill_plan_snapshot(memo, *bench.pool, "L1", *signatures, make_fields(0))) {
    state.SkipWithError("the snapshot could not be stored");
    return;
  }
  for (auto _ : state) {
    auto load = resolution::inputs::load_auto_fill_plan_snapshot(*bench.pool, "L1", *signatures);
    // Anything but a fresh snapshot counts as a failure, because another outcome would time a
    // different path than the full load.
    if (!load || !std::holds_alternative<resolution::inputs::PlanSnapshotFresh>(*load)) {
      state.SkipWithError("the stored snapshot did not load fresh");
    }
    benchmark::DoNotOptimize(load);
  }
}
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
