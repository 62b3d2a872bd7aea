// Appending one full batch of 500 recorded events (event rows, attribute index,
// flow steps, one transaction) beside a bare loop that inserts the same 500
// event rows with one prepared statement in one transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_db.hpp"
#include "db/pool_statements.hpp"
#include "diagnostic_log/append.hpp"
#include "diagnostic_log/db.hpp"
#include "diagnostic_log/event_record.hpp"

namespace {

using namespace kerbonix;
using diagnostic_log::DiagnosticLogEntry;

// Appends batches of 500 generated events to a new diagnostics database, once through
// store_diagnostic_event_batch and once with direct SQLite inserts of the event rows alone. Each
// iteration pauses the clock, generates the next batch and resumes before storing it. Sequence
// numbers run on from batch to batch, so the tables grow while the benchmark runs. All events
// belong to the session 'bench', whose row the database fixture inserts first.
constexpr std::int64_t kBatch = 500;

// A recorder's batch: field edits with durations, statuses and nested
// details, every third event a flow step.
std::vector<DiagnosticLogEntry> make_batch(std::int64_t first_seq) {
  std::vector<DiagnosticLogEntry> batch;
  for (std::int64_t seq = first_seq; seq < first_seq + kBatch; ++seq) {
    DiagnosticLogEntry e;
    e.schema_version = 1;
    // Seconds advance every 60 events and minutes every 3,600, while the milliseconds follow seq
    // directly: seq 3725 gives 10:01:02.725.
    e.ts = fmt::format("2026-05-17T10:{:02}:{:02}.{:03}Z", seq / 3600 % 60, seq / 60 % 60, seq % 1000);
    e.seq = seq;
    e.session_id = "bench";
    e.trace_id = fmt::format("trace-{}", seq / 10);
    // Ten events share a trace whose parent is the trace before it, so seq 27 has trace-2 and
    // parent trace-1. Every tenth event has no parent, which exercises the null case.
    if (seq % 10) e.parent_trace_id = fmt::format("trace-{}", seq / 10 - 1);
    e.workflow = seq % 2 ? "auto_fill" : "listing_edit";
    e.listing_id = fmt::format("listing-{}", seq % 40);
    // Runs change every 100 events, so the first batch, seq 1 to 500, touches runs 0 to 5.
    e.run_id = fmt::format("run-{}", seq / 100);
    e.source_kind = "discogs";
    e.field_path = "item_specifics.Artist";
    e.route = "/listings/edit";
    e.app_version = "2.0.3";
    e.scope = "ui";
    e.event = "field_value_applied";
    e.category = "automation";
    // Mixes numbers, texts, an array and a nested object, and varies by seq so that the payloads
    // of a batch are not all alike.
    Json payload = {{"durationMs", seq % 250},
                    {"status", seq % 7 ? "ok" : "skipped"},
                    {"fieldPath", "item_specifics.Artist"},
                    {"candidate", {{"score", 0.82}, {"source", "discogs"}, {"releaseId", 123456 + seq}}},
                    {"values", Json::array({"Miles Davis", "Kind of Blue"})},
                    {"message", "Applied the value the resolver picked for this field."}};
    if (seq % 3 == 0) {
      // Ten consecutive steps share a flow, apart from flow-0, which has nine because seq starts
      // at 1. Seq 36 belongs to flow-1 with entity index 0.
      payload["flowStep"] = {{"flowId", fmt::format("flow-{}", seq / 30)},
                             {"phase", "apply"},
                             {"entityKind", "listing"},
                             {"entityIndex", seq % 12},
                             {"decision", "keep"},
                             {"expectedNext", "publish"}};
    }
    e.payload = std::move(payload);
    batch.push_back(std::move(e));
  }
  return batch;
}

// Owns a private directory and the diagnostics database in it, and removes the directory at the
// end.
struct DiagnosticsBenchDb {
  DiagnosticsBenchDb() : dir(bench::make_bench_dir("kerbonix-diagnostics-bench")) {
    auto opened = diagnostic_log::open_diagnostics_database(dir);
    if (!opened) fatal(opened.error().message);
    pool = *opened;
    // Without a column list the values must match the table's columns in number and order. The id
    // 'bench' is the session_id that make_batch gives every event.
    auto added = db::pool_execute(*pool,
                                  "INSERT INTO diagnostic_log_sessions VALUES ('bench', '2026-05-17T10:00:00Z', NULL, "
                                  "'2.0.3', NULL, '[]', '{}', '2026-05-17T10:00:00Z', '2026-05-17T10:00:00Z')");
    if (!added) fatal(added.error().message);
  }
  ~DiagnosticsBenchDb() {
    // The fixture gives up its pool before the directory is deleted, so that the database can
    // close while its files still exist.
    pool.reset();
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(dir, ec);
  }
  // A copy would delete the directory while the other object still used it.
  DiagnosticsBenchDb(const DiagnosticsBenchDb&) = delete;
  DiagnosticsBenchDb& operator=(const DiagnosticsBenchDb&) = delete;

  std::filesystem::path dir;
  db::PoolPtr pool;
};

void BM_DiagnosticAppendBatch(benchmark::State& state) {
  DiagnosticsBenchDb fixture;
  // Kept outside the loop so that batches start at 1, 501, 1001 and so on, and no number repeats
  // within the session.
  std::int64_t next_seq = 1;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DiagnosticLogEntry> batch = make_batch(next_seq);
    next_seq += kBatch;
    state.ResumeTiming();
    auto stored = diagnostic_log::store_diagnostic_event_batch(*fixture.pool, "bench", batch);
    if (!stored) fatal(stored.error().message);
  }
  // Counts events, not batches, so the rate compares directly with the bare loop's.
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_DiagnosticAppendBatch)->Unit(benchmark::kMillisecond);

void check(sqlite3* db, int rc, int expected = SQLITE_OK) {
  if (rc != expected) fatal(sqlite3_errmsg(db));
}

// The text is bound without a copy, so the caller's string has to live unchanged until the
// statement has been stepped.
void bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// The explicit null matters because a reset keeps old bindings: seq 20 has no parent and would
// otherwise be stored with trace-0 from seq 19.
void bind_optional(sqlite3_stmt* stmt, int index, const std::optional<std::string>& text) {
  if (text) {
    bind_text(stmt, index, *text);
  } else {
    sqlite3_bind_null(stmt, index);
  }
}

// The same event rows, payload texts made beforehand, no attributes or flow steps.
void BM_BareEventInsertLoop(benchmark::State& state) {
  DiagnosticsBenchDb fixture;
  // Declared after the fixture, so it is destroyed before the fixture drops the pool and removes
  // the files.
  auto conn = fixture.pool->acquire();
  if (!conn) fatal(conn.error().message);
  sqlite3* raw = (*conn)->raw();
  sqlite3_stmt* insert = nullptr;
  check(raw, sqlite3_prepare_v2(raw,
                                "INSERT INTO diagnostic_log_events (session_id, seq, ts, schema_version, trace_id, "
                                "parent_trace_id, workflow, listing_id, run_id, source_kind, field_path, route, "
                                "app_version, scope, event, category, payload_json, created_at) VALUES (?1, ?2, ?3, "
                                "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
                                -1, &insert, nullptr));
  const std::string created_at = "2026-05-17T10:00:00.123+00:00";
  std::int64_t next_seq = 1;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DiagnosticLogEntry> batch = make_batch(next_seq);
    std::vector<std::string> payloads;
    // Serialized while the clock is paused, so the loop times only the inserts. The texts stay in
    // this vector, matched to the batch by index, because the bindings point into them.
    for (const auto& e : batch) payloads.push_back(diagnostic_log::diagnostic_payload_text(e.payload));
    next_seq += kBatch;
    state.ResumeTiming();
    // One transaction around the whole batch means a single commit for 500 rows; with separate
    // commits that cost would dominate.
    check(raw, sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const DiagnosticLogEntry& e = batch[i];
      bind_text(insert, 1, e.session_id);
      sqlite3_bind_int64(insert, 2, e.seq);
      bind_text(insert, 3, e.ts);
      sqlite3_bind_int64(insert, 4, e.schema_version);
      bind_text(insert, 5, e.trace_id);
      bind_optional(insert, 6, e.parent_trace_id);
      bind_text(insert, 7, e.workflow);
      bind_optional(insert, 8, e.listing_id);
      bind_optional(insert, 9, e.run_id);
      bind_optional(insert, 10, e.source_kind);
      bind_optional(insert, 11, e.field_path);
      bind_optional(insert, 12, e.route);
      bind_text(insert, 13, e.app_version);
      bind_text(insert, 14, e.scope);
      bind_text(insert, 15, e.event);
      bind_text(insert, 16, e.category);
      bind_text(insert, 17, payloads[i]);
      bind_text(insert, 18, created_at);
      check(raw, sqlite3_step(insert), SQLITE_DONE);
      // Makes the statement ready for the next event; every parameter is bound again, so nothing
      // carries over.
      sqlite3_reset(insert);
    }
    check(raw, sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr));
  }
  // The statement belongs to the borrowed connection and has to be finalized before that
  // connection is given back.
  sqlite3_finalize(insert);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareEventInsertLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
