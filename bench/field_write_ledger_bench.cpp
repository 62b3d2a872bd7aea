// Fifty field changes, each with three candidates and two chain steps, through
// the listing field write path (load, apply, listing update, ledger rows, run,
// contracts, components, sources and the delta), beside the same rows inserted
// by bare prepared SQLite statements in one transaction. Both roll back after
// each round, so every round meets the same database: one earlier run whose
// contracts the delta compares with.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_db.hpp"
#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "db/sqlite.hpp"
#include "listings/field_write.hpp"

namespace {

using namespace kerbonix;

// Both benchmarks report their rate in field changes, not rows. The summary text "50 field
// decisions captured." bound in the bare version repeats this number by hand.
constexpr int kChanges = 50;

// The round text ends up in each value, so the seeded "Value 0 seed" and the timed "Value 0 round"
// differ while their field paths are equal. The timed writes therefore change fields that the seed
// has already set.
std::vector<decision_ledger::ApplyFieldChange> make_changes(const std::string& round) {
  std::vector<decision_ledger::ApplyFieldChange> changes;
  for (int i = 0; i < kChanges; ++i) {
    decision_ledger::ApplyFieldChange change;
    // The prefix "item_specifics." is 15 characters long, and the bare benchmark cuts it off with
    // substr(15). Change the two together.
    change.field_path = "item_specifics.Key " + std::to_string(i);
    change.value = "Value " + std::to_string(i) + " " + round;
    change.source = "discogs";
    // Scores run from 60 to 99 and start again at i = 40. Against the bare version's limit of 80,
    // changes 20 to 39 reach it and the other 30 stay below.
    change.score = 60.0 + i % 40;
    change.reasons = {"matched the catalogue number", "two sources agree"};
    change.evidence_ref = "discogs:release:" + std::to_string(i);
    change.action = "applied";
    change.actor = "user";
    std::vector<decision_ledger::FieldDecisionCandidateInput> candidates;
    // Scores fall as 90, 80, 70, so the first candidate is the best one, which matches the bare
    // version marking rank 0 as the winner.
    for (int c = 0; c < 3; ++c) {
      decision_ledger::FieldDecisionCandidateInput candidate;
      candidate.source = c == 0 ? "discogs" : "kerboai";
      candidate.value = "Candidate " + std::to_string(c);
      candidate.score = 90.0 - c * 10;
      candidate.reasons = {"seen"};
      candidates.push_back(std::move(candidate));
    }
    change.candidates = std::move(candidates);
    // The two steps fill opposite optional parts: the first gives a list of inputs and leaves the
    // last two empty, the second leaves the inputs empty and gives the last two.
    change.decision_chain = std::vector<decision_ledger::FieldDecisionChainStepInput>{
        {"collect", "Collected candidates", std::vector<std::string>{"discogs", "kerboai"}, std::nullopt, std::nullopt},
        {"pick", "Picked the best", std::nullopt, Json{{"winner", 0}}, std::string("highest score")}};
    changes.push_back(std::move(change));
  }
  return changes;
}

// Each benchmark makes its own, with one committed write in it. The connection is declared after
// the database because it is taken from that database's pool: members are built in this order and
// destroyed in reverse, so the connection goes first.
struct Fixture {
  bench::BenchSchemaDb db;
  db::PooledConnection conn;

  Fixture() : conn(must_acquire(*db.pool)) {
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, "
         "created_at, updated_at) VALUES ('t1', 'Music', '[]', '{}', 'p', '{}', '2024-01-01', '2024-01-01');"
         "INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,"
         " created_at, updated_at) VALUES ('L1', 't1', 'draft', 'Lamp', '', 1, '', '{}', '2024-01-01', '2024-01-01')");
    // One committed write, so each round compares with a previous run.
    exec("BEGIN IMMEDIATE");
    // Runs inside the transaction opened just above, and the COMMIT below is what keeps it for
    // later rounds. It uses default options, whereas the timed writes set force.
    if (!listings::apply_field_changes_to_listing_task(*conn, ListingId::trusted("L1"), make_changes("seed"), {})) fatal("seed write");
    exec("COMMIT");
  }
  // Static because the constructor's initializer list calls it before conn exists. It ends the run
  // if the pool gives no connection, so the other members can use conn without a check.
  static db::PooledConnection must_acquire(db::Pool& pool) {
    auto conn = pool.acquire();
    if (!conn) fatal(conn.error().message);
    return std::move(*conn);
  }
  void exec(std::string_view sql) {
    if (auto done = conn->exec(sql); !done) fatal(done.error().message);
  }
};

void BM_FieldWritePath(benchmark::State& state) {
  Fixture fixture;
  // Built before the loop, so creating the strings and candidates is not timed. Each round gets
  // the same constant list.
  const auto changes = make_changes("round");
  decision_ledger::ApplyFieldOptions options;
  options.force = true;
  for (auto _ : state) {
    // BEGIN and ROLLBACK fall inside the timed part here and in the bare version, so their cost
    // weighs on both figures.
    fixture.exec("BEGIN IMMEDIATE");
    auto written = listings::apply_field_changes_to_listing_task(*fixture.conn, ListingId::trusted("L1"), changes, options);
    if (!written) fatal(written.error().message);
    benchmark::DoNotOptimize(written->applied.size());
    fixture.exec("ROLLBACK");
  }
  state.SetItemsProcessed(state.iterations() * kChanges);
}
BENCHMARK(BM_FieldWritePath)->Unit(benchmark::kMillisecond);

// The bare statements: prepared once, bound and stepped per row.
struct Bare {
  // Borrowed from the fixture's connection, so the destructor finalizes the statements but leaves
  // the handle open. A Bare must be declared after its Fixture, so that it is destroyed first,
  // while the connection is still held.
  sqlite3* db;
  std::vector<sqlite3_stmt*> statements;

  // Records each statement for the destructor, so callers use the returned pointer and must not
  // finalize it. The -1 tells SQLite to read the text up to its terminating zero.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) fatal(sqlite3_errmsg(db));
    statements.push_back(stmt);
    return stmt;
  }
  ~Bare() {
    for (auto* stmt : statements) sqlite3_finalize(stmt);
  }
};

// Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the text at once, which is
// needed because callers pass temporaries, such as a new UUID, that are gone before the statement
// is stepped.
void text(sqlite3_stmt* stmt, int index, const std::string& value) {
  sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}
// Expects a statement that returns no rows, so a single step has to end in SQLITE_DONE. The reset
// makes it ready for the next row but keeps its bindings: a parameter that is not bound again
// carries its former value over, and one that was not bound at all stays NULL.
void step(sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) fatal(sqlite3_errmsg(db));
  sqlite3_reset(stmt);
}

void BM_BarePreparedInserts(benchmark::State& state) {
  Fixture fixture;
  const auto changes = make_changes("round");
  Bare bare{fixture.conn->raw(), {}};
  // Parameters 7 to 9, the category columns, are left unbound and are written as NULL.
  sqlite3_stmt* update = bare.prepare(
      "UPDATE listings SET title = ?1, description = ?2, price = ?3, condition = ?4, ebay_condition_id = ?5,"
      " ebay_condition_descriptors_json = ?6, category_id = ?7, category_name = ?8, category_path = ?9,"
      " item_specifics_json = ?10, updated_at = ?11 WHERE id = ?12");
  // Nine of the 27 parameters are not bound below and go in as NULL: 3, 11, 16, 17, 18, 20, 21, 25
  // and 26. When adding a column, check the numbers in the binding code too, as they are matched
  // by position.
  sqlite3_stmt* decision = bare.prepare(
      "INSERT INTO field_decisions (id, operation_id, workflow_owner, listing_id, field_key, field_path, value,"
      " previous_value, source, score, evidence_strength, reasons_json, action, actor, evidence_ref,"
      " evidence_anchors_json, explain_json, decision_kind, stale, stale_reason, stale_since, trace_artifact_kind,"
      " trace_completeness_score, trace_gap_codes_json, conflict_summary_json, confidence_formula_json, created_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21,"
      " ?22, ?23, ?24, ?25, ?26, ?27)");
  // Parameters 7, 9 and 10 stay NULL: evidence strength, evidence reference and anchors.
  sqlite3_stmt* candidate = bare.prepare(
      "INSERT INTO field_decision_candidates (id, decision_id, rank, source, value, score, evidence_strength,"
      " reasons_json, evidence_ref, evidence_anchors_json, won, created_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  // Output and rationale, parameters 7 and 8, stay NULL, even though the second step of each
  // change has values for them.
  sqlite3_stmt* chain = bare.prepare(
      "INSERT INTO field_decision_chain_steps (id, decision_id, step_index, step_type, step_label,"
      " input_refs_json, output_json, rationale, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  sqlite3_stmt* run = bare.prepare(
      "INSERT INTO field_resolution_runs (id, listing_id, operation_id, run_timestamp_utc, summary_status,"
      " summary_because, final_decision_state, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  // ?8 appears twice, so one bound score fills both base_score and final_score. That agrees with
  // the literal zeros for boost and penalty. The literal 80 is the threshold, and the binding code
  // repeats it for the delta and the status.
  sqlite3_stmt* contract = bare.prepare(
      "INSERT INTO field_resolution_decision_contracts (id, run_id, field_decision_id, field_key, selected_value,"
      " selected_value_normalized, because_summary, base_score, boost_total, penalty_total, final_score,"
      " threshold_value, delta_to_threshold, decision_status, created_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, 0, ?8, 80, ?9, ?10, ?11)");
  sqlite3_stmt* component = bare.prepare(
      "INSERT INTO field_resolution_decision_components (id, contract_id, component_type, component_code, points,"
      " because, sort_index) VALUES (?1, ?2, 'score', 'applied_field_decision', ?3, ?4, 0)");
  sqlite3_stmt* source = bare.prepare(
      "INSERT INTO field_resolution_decision_sources (id, contract_id, source, raw_value, normalized_value,"
      " match_class, freshness_hours, trust_tier, quality) VALUES (?1, ?2, ?3, ?4, ?5, 'selected', 0, NULL, ?6)");
  // Writes a constant delta with no previous run. The comparison with the seeded run is thus part
  // of the write path's cost and absent from this one.
  sqlite3_stmt* delta = bare.prepare(
      "INSERT INTO field_resolution_run_deltas (id, current_run_id, previous_run_id, fields_changed_json,"
      " confidence_delta_json, setting_influence_json, created_at) VALUES (?1, ?2, NULL, '[]', '{}', '{}', ?3)");
  const std::string listing = "L1";

  for (auto _ : state) {
    fixture.exec("BEGIN IMMEDIATE");
    // One timestamp and one operation id are shared by the rows of a round, while each row gets
    // its own UUID, so generating those is part of the timed work.
    const std::string now = now_rfc3339();
    const std::string operation = common::new_uuid_v4();
    text(update, 1, "Lamp");
    text(update, 2, "");
    sqlite3_bind_double(update, 3, 1.0);
    text(update, 4, "");
    sqlite3_bind_int64(update, 5, 0);
    text(update, 6, "{}");
    // A fixed text with one key, so the JSON of the listing's specifics is not built or read back
    // here.
    text(update, 10, R"({"Key 0":"Value 0 round"})");
    text(update, 11, now);
    text(update, 12, listing);
    step(bare.db, update);
    // The run is inserted ahead of its contracts, which store run_id. Below, decisions likewise
    // come before their candidates, steps and contract, and each contract before its component and
    // source.
    const std::string run_id = common::new_uuid_v4();
    text(run, 1, run_id);
    text(run, 2, listing);
    text(run, 3, operation);
    text(run, 4, now);
    text(run, 5, "needs_review");
    text(run, 6, "50 field decisions captured.");
    text(run, 7, "needs_review");
    text(run, 8, now);
    step(bare.db, run);
    for (const auto& change : changes) {
      const std::string decision_id = common::new_uuid_v4();
      text(decision, 1, decision_id);
      text(decision, 2, operation);
      text(decision, 4, listing);
      // Turns "item_specifics.Key 7" into "Key 7".
      text(decision, 5, change.field_path.substr(15));
      text(decision, 6, change.field_path);
      text(decision, 7, change.value);
      text(decision, 8, "");
      text(decision, 9, change.source);
      // Dereferenced without a check, like evidence_ref, candidates and decision_chain further
      // down; this relies on make_changes setting them on each change.
      sqlite3_bind_double(decision, 10, *change.score);
      text(decision, 12, R"(["matched the catalogue number","two sources agree"])");
      text(decision, 13, change.action);
      text(decision, 14, change.actor);
      text(decision, 15, *change.evidence_ref);
      sqlite3_bind_int64(decision, 19, 0);
      text(decision, 22, "trace_artifact");
      sqlite3_bind_double(decision, 23, 100.0);
      text(decision, 24, "[]");
      text(decision, 27, now);
      step(bare.db, decision);
      std::int64_t rank = 0;
      for (const auto& c : *change.candidates) {
        text(candidate, 1, common::new_uuid_v4());
        text(candidate, 2, decision_id);
        sqlite3_bind_int64(candidate, 3, rank);
        text(candidate, 4, c.source);
        text(candidate, 5, c.value);
        sqlite3_bind_double(candidate, 6, *c.score);
        text(candidate, 8, R"(["seen"])");
        // The first candidate, rank 0, is marked as the winner and the other two get 0.
        sqlite3_bind_int64(candidate, 11, rank == 0 ? 1 : 0);
        text(candidate, 12, now);
        step(bare.db, candidate);
        ++rank;
      }
      std::int64_t index = 0;
      for (const auto& s : *change.decision_chain) {
        text(chain, 1, common::new_uuid_v4());
        text(chain, 2, decision_id);
        sqlite3_bind_int64(chain, 3, index++);
        text(chain, 4, s.step_type);
        text(chain, 5, s.step_label);
        // An empty list is bound for both steps, so the input names of the "collect" step are not
        // serialized.
        text(chain, 6, "[]");
        text(chain, 9, now);
        step(bare.db, chain);
      }
      const std::string contract_id = common::new_uuid_v4();
      text(contract, 1, contract_id);
      text(contract, 2, run_id);
      text(contract, 3, decision_id);
      text(contract, 4, change.field_path.substr(15));
      text(contract, 5, change.value);
      text(contract, 6, change.value);
      text(contract, 7, "matched the catalogue number; two sources agree");
      sqlite3_bind_double(contract, 8, *change.score);
      // The distance to the threshold is negative below it: change 0 with score 60 stores -20.
      sqlite3_bind_double(contract, 9, *change.score - 80.0);
      // A score of exactly 80 counts as reached: change 20 scores 80, stores a delta of 0 and
      // becomes "auto_applied", while change 19 with 79 becomes "needs_review".
      text(contract, 10, *change.score < 80.0 ? "needs_review" : "auto_applied");
      text(contract, 11, now);
      step(bare.db, contract);
      text(component, 1, common::new_uuid_v4());
      text(component, 2, contract_id);
      sqlite3_bind_double(component, 3, *change.score);
      text(component, 4, "matched the catalogue number; two sources agree");
      step(bare.db, component);
      text(source, 1, common::new_uuid_v4());
      text(source, 2, contract_id);
      text(source, 3, change.source);
      text(source, 4, change.value);
      text(source, 5, change.value);
      sqlite3_bind_double(source, 6, *change.score);
      step(bare.db, source);
    }
    text(delta, 1, common::new_uuid_v4());
    text(delta, 2, run_id);
    text(delta, 3, now);
    step(bare.db, delta);
    // Undoes the round's rows so tables and indexes do not grow from one iteration to the next,
    // which would make later rounds slower than earlier ones.
    fixture.exec("ROLLBACK");
  }
  // Counts changes as BM_FieldWritePath does, so the two rates can be compared directly, although
  // one change stands for several inserted rows.
  state.SetItemsProcessed(state.iterations() * kChanges);
}
BENCHMARK(BM_BarePreparedInserts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
