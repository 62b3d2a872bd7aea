// The field decision ledger, the field resolution records and the Auto Fill
// plan snapshots.

#include <array>

#include "db/schema/repair_markers.hpp"
#include "db/schema/schema_helpers.hpp"
#include "db/schema/schema_steps.hpp"

namespace kerbonix::db::schema {
namespace {

// A table created here, rather than by the baseline, holds its columns in this
// order; queries name their columns, so both orders read alike.
constexpr std::string_view kCreateFieldDecisions = R"sql(CREATE TABLE IF NOT EXISTS field_decisions (
  id TEXT PRIMARY KEY,
  operation_id TEXT NOT NULL,
  workflow_owner TEXT,
  listing_id TEXT NOT NULL,
  field_key TEXT NOT NULL,
  field_path TEXT NOT NULL,
  value TEXT NOT NULL,
  previous_value TEXT,
  source TEXT NOT NULL,
  score REAL,
  evidence_strength TEXT,
  reasons_json TEXT NOT NULL,
  action TEXT NOT NULL,
  actor TEXT NOT NULL,
  evidence_ref TEXT,
  evidence_anchors_json TEXT,
  explain_json TEXT,
  decision_kind TEXT,
  stale INTEGER NOT NULL DEFAULT 0,
  stale_reason TEXT,
  stale_since TEXT,
  trace_artifact_kind TEXT,
  trace_completeness_score REAL,
  trace_gap_codes_json TEXT,
  conflict_summary_json TEXT,
  confidence_formula_json TEXT,
  created_at TEXT NOT NULL
))sql";

// Every column here also stands in kCreateFieldDecisions, and a change to one has to be made in
// both. Rows that predate a column read NULL in it, except stale, which reads 0, so old decisions
// count as not stale. SQLite refuses to add a NOT NULL column without a non-null default, which is
// why stale carries one.
constexpr std::array<ColumnDef, 13> kFieldDecisionColumns{{
    {"workflow_owner", "TEXT"},
    {"explain_json", "TEXT"},
    {"decision_kind", "TEXT"},
    {"evidence_strength", "TEXT"},
    {"evidence_anchors_json", "TEXT"},
    {"stale", "INTEGER NOT NULL DEFAULT 0"},
    {"stale_reason", "TEXT"},
    {"stale_since", "TEXT"},
    {"trace_artifact_kind", "TEXT"},
    {"trace_completeness_score", "REAL"},
    {"trace_gap_codes_json", "TEXT"},
    {"conflict_summary_json", "TEXT"},
    {"confidence_formula_json", "TEXT"},
}};

// Auto Fill marks the operation ids of its applies with these four parameters;
// decisions recorded before workflow_owner existed are recognised by them.
constexpr std::string_view kBackfillWorkflowOwner = R"sql(UPDATE field_decisions SET workflow_owner = 'auto_fill'
WHERE workflow_owner IS NULL
  AND actor = 'system'
  AND action = 'applied'
  AND decision_kind = 'system_pick'
  AND instr(operation_id, '|mode=') > 0
  AND instr(operation_id, '|min=') > 0
  AND instr(operation_id, '|consensus=') > 0
  AND instr(operation_id, '|max=') > 0)sql";

// Yields 1 if at least one row still needs the backfill and 0 otherwise. Its conditions must stay
// identical to those of kBackfillWorkflowOwner, or the probe would report work the update doesn't
// do, or miss work it would. An operation id such as 'x|mode=a|min=1|consensus=2|max=3' passes all
// four instr tests; without '|max=3' the last one gives 0 and the row keeps its NULL owner. A NULL
// decision_kind doesn't match either, since comparing NULL with = is not true. Once updated, a row
// has an owner and no longer matches.
constexpr std::string_view kNeedsWorkflowOwnerBackfill = R"sql(SELECT EXISTS(SELECT 1 FROM field_decisions
WHERE workflow_owner IS NULL
  AND actor = 'system'
  AND action = 'applied'
  AND decision_kind = 'system_pick'
  AND instr(operation_id, '|mode=') > 0
  AND instr(operation_id, '|min=') > 0
  AND instr(operation_id, '|consensus=') > 0
  AND instr(operation_id, '|max=') > 0))sql";

// The options weighed for a decision, including those that lost. won is a plain flag: the table
// itself doesn't stop two candidates of one decision from both holding 1, nor two from sharing a
// rank, so writers have to keep both consistent. Deleting the decision deletes its candidates, but
// SQLite enforces this only on connections that have foreign keys switched on.
constexpr std::string_view kCreateCandidates = R"sql(CREATE TABLE IF NOT EXISTS field_decision_candidates (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL,
  rank INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL,
  value TEXT NOT NULL,
  score REAL,
  evidence_strength TEXT,
  reasons_json TEXT NOT NULL,
  evidence_ref TEXT,
  evidence_anchors_json TEXT,
  won INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  FOREIGN KEY(decision_id) REFERENCES field_decisions(id) ON DELETE CASCADE
))sql";
// Steps are read back in order by step_index, which is not unique within a decision and defaults
// to 0, so a writer has to number them itself. input_refs_json defaults to an empty JSON array,
// which lets readers parse it without a NULL case; output_json and rationale may be NULL.
constexpr std::string_view kCreateChainSteps = R"sql(CREATE TABLE IF NOT EXISTS field_decision_chain_steps (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL,
  step_index INTEGER NOT NULL DEFAULT 0,
  step_type TEXT NOT NULL,
  step_label TEXT NOT NULL,
  input_refs_json TEXT NOT NULL DEFAULT '[]',
  output_json TEXT,
  rationale TEXT,
  created_at TEXT NOT NULL,
  FOREIGN KEY(decision_id) REFERENCES field_decisions(id) ON DELETE CASCADE
))sql";
// Notes go with their decision when it is deleted. created_at is text, so newest first holds only
// while all writers use one timestamp format that sorts in time order.
constexpr std::string_view kCreateNotes = R"sql(CREATE TABLE IF NOT EXISTS field_decision_notes (
  id TEXT PRIMARY KEY,
  decision_id TEXT NOT NULL,
  actor TEXT NOT NULL,
  note TEXT NOT NULL,
  created_at TEXT NOT NULL,
  FOREIGN KEY(decision_id) REFERENCES field_decisions(id) ON DELETE CASCADE
))sql";

// The primary key allows one snapshot per listing, so a new plan replaces the stored one and no
// history is kept. There is no foreign key to listings: deleting a listing doesn't remove its
// snapshot through the schema.
constexpr std::string_view kCreateAutoFillPlanSnapshots =
    R"sql(CREATE TABLE IF NOT EXISTS listing_auto_fill_plan_snapshots (
  listing_id TEXT PRIMARY KEY,
  snapshot_version TEXT NOT NULL,
  inputs_signature TEXT NOT NULL,
  resolved_fields_json TEXT NOT NULL,
  resolution_generation INTEGER NOT NULL DEFAULT 1,
  updated_at TEXT NOT NULL
))sql";

// The default of 1 makes a snapshot stored before the column existed read the same as a new one
// inserted without a generation.
constexpr std::array<ColumnDef, 1> kAutoFillPlanSnapshotColumns{{
    {"resolution_generation", "INTEGER NOT NULL DEFAULT 1"},
}};

}  // namespace

// Works for an empty database and for one whose tables already exist: each table is created if
// absent, then given the columns it lacks, and only then do statements that use those columns run.
// Keep that order when adding a column, and put it in both the CREATE text and the column list.
Result<void> ensure_decision_schema(SchemaPass& pass) {
  TRY_VOID(pass.create(kCreateFieldDecisions));
  // Needed because the CREATE above does nothing when the table is already there, whatever its
  // columns. The table is certain to exist by now, so a missing one is not to be skipped.
  TRY_VOID(pass.add_missing_columns("field_decisions", kFieldDecisionColumns, /*skip_if_table_missing=*/false));
  // Has to follow the column step: the probe and the update both read workflow_owner and
  // decision_kind, and on a table without them SQLite would reject the statements. Rows that have
  // only just gained decision_kind hold NULL there and so are left alone.
  TRY_VOID(pass.mend_once(kDecisionWorkflowOwnerRepair, kNeedsWorkflowOwnerBackfill, kBackfillWorkflowOwner));
  // After the columns: two of these index stale and trace_completeness_score.
  TRY_VOID(pass.create(
      {"CREATE INDEX IF NOT EXISTS idx_field_decisions_listing ON field_decisions(listing_id, created_at DESC)",
       "CREATE INDEX IF NOT EXISTS idx_field_decisions_field ON field_decisions(listing_id, field_path, created_at "
       "DESC)",
       "CREATE INDEX IF NOT EXISTS idx_field_decisions_operation ON field_decisions(operation_id)",
       "CREATE INDEX IF NOT EXISTS idx_field_decisions_stale ON field_decisions(listing_id, stale, created_at DESC)",
       "CREATE INDEX IF NOT EXISTS idx_field_decisions_completeness ON field_decisions(listing_id, field_path, "
       "trace_completeness_score DESC, created_at DESC)"}));
  // Each table precedes its own index, since an index can't be created on a table that doesn't
  // exist. The indexes lead with decision_id, which serves both reading one decision's rows in
  // order and finding the children when a decision is deleted.
  TRY_VOID(pass.create({kCreateCandidates,
                        "CREATE INDEX IF NOT EXISTS idx_field_decision_candidates_decision ON "
                        "field_decision_candidates(decision_id, rank)",
                        kCreateChainSteps,
                        "CREATE INDEX IF NOT EXISTS idx_field_decision_chain_steps_decision ON "
                        "field_decision_chain_steps(decision_id, step_index)",
                        kCreateNotes,
                        "CREATE INDEX IF NOT EXISTS idx_field_decision_notes_decision ON "
                        "field_decision_notes(decision_id, created_at DESC)"}));
  TRY_VOID(pass.create(kCreateAutoFillPlanSnapshots));
  // Brings an existing snapshot table up to date in the same way as field_decisions above; no
  // index here depends on the added column.
  return pass.add_missing_columns("listing_auto_fill_plan_snapshots", kAutoFillPlanSnapshotColumns,
                                  /*skip_if_table_missing=*/false);
}

// Two groups of tables. Runs hang from a listing: deleting the listing deletes its runs, then
// their deltas and contracts, then each contract's components and sources. Policy snapshots and
// previews have no link to listings and outlive them; deleting a preview takes its transitions and
// risks with it. These tables are only created, never altered, so a column added to a CREATE text
// reaches new databases alone; existing ones would need an add_missing_columns step as in
// ensure_decision_schema.
Result<void> ensure_field_resolution_tables(SchemaPass& pass) {
  // ON DELETE SET NULL marks links whose loss should not remove the row. If run B has a delta
  // against run A, deleting A keeps the delta with previous_run_id NULL, while deleting B removes
  // it. A contract likewise survives its field decision, and a preview survives its rollback
  // snapshot, so readers must accept NULL in all three. SQLite lets a table name a parent that
  // doesn't exist yet, but with foreign keys on, writes to it need listings and field_decisions in
  // place.
  return pass.create({
                R"sql(CREATE TABLE IF NOT EXISTS field_resolution_runs (
  id TEXT PRIMARY KEY,
  listing_id TEXT NOT NULL,
  operation_id TEXT,
  run_timestamp_utc TEXT NOT NULL,
  summary_status TEXT NOT NULL,
  summary_because TEXT NOT NULL DEFAULT '',
  final_decision_state TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  FOREIGN KEY(listing_id) REFERENCES listings(id) ON DELETE CASCADE
))sql",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_runs_listing_timestamp ON "
                "field_resolution_runs(listing_id, run_timestamp_utc DESC)",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_runs_operation ON field_resolution_runs(operation_id)",
                R"sql(CREATE TABLE IF NOT EXISTS field_resolution_run_deltas (
  id TEXT PRIMARY KEY,
  current_run_id TEXT NOT NULL,
  previous_run_id TEXT,
  fields_changed_json TEXT NOT NULL DEFAULT '[]',
  confidence_delta_json TEXT NOT NULL DEFAULT '{}',
  setting_influence_json TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  FOREIGN KEY(current_run_id) REFERENCES field_resolution_runs(id) ON DELETE CASCADE,
  FOREIGN KEY(previous_run_id) REFERENCES field_resolution_runs(id) ON DELETE SET NULL
))sql",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_run_deltas_runs ON "
                "field_resolution_run_deltas(current_run_id, previous_run_id)",
                R"sql(CREATE TABLE IF NOT EXISTS field_resolution_decision_contracts (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL,
  field_decision_id TEXT,
  field_key TEXT NOT NULL,
  selected_value TEXT NOT NULL,
  selected_value_normalized TEXT NOT NULL DEFAULT '',
  evidence_strength TEXT,
  because_summary TEXT NOT NULL DEFAULT '',
  base_score REAL,
  boost_total REAL,
  penalty_total REAL,
  final_score REAL,
  threshold_value REAL,
  delta_to_threshold REAL,
  decision_status TEXT NOT NULL DEFAULT '',
  next_action_code TEXT,
  next_action_label TEXT,
  next_action_ui_path TEXT,
  setting_control TEXT,
  setting_current_value TEXT,
  setting_ui_path TEXT,
  uncertainty_note TEXT,
  created_at TEXT NOT NULL,
  FOREIGN KEY(run_id) REFERENCES field_resolution_runs(id) ON DELETE CASCADE,
  FOREIGN KEY(field_decision_id) REFERENCES field_decisions(id) ON DELETE SET NULL
))sql",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_decision_contracts_run_created ON "
                "field_resolution_decision_contracts(run_id, created_at DESC)",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_decision_contracts_run_field ON "
                "field_resolution_decision_contracts(run_id, field_key)",
                R"sql(CREATE TABLE IF NOT EXISTS field_resolution_decision_components (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL,
  component_type TEXT NOT NULL,
  component_code TEXT NOT NULL,
  points REAL NOT NULL DEFAULT 0,
  because TEXT NOT NULL DEFAULT '',
  sort_index INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY(contract_id) REFERENCES field_resolution_decision_contracts(id) ON DELETE CASCADE
))sql",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_decision_components_contract ON "
                "field_resolution_decision_components(contract_id, sort_index)",
                R"sql(CREATE TABLE IF NOT EXISTS field_resolution_decision_sources (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL,
  source TEXT NOT NULL,
  raw_value TEXT,
  normalized_value TEXT,
  match_class TEXT,
  freshness_hours REAL,
  trust_tier TEXT,
  quality REAL,
  FOREIGN KEY(contract_id) REFERENCES field_resolution_decision_contracts(id) ON DELETE CASCADE
))sql",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_decision_sources_contract ON "
                "field_resolution_decision_sources(contract_id, source)",
                R"sql(CREATE TABLE IF NOT EXISTS field_resolution_policy_snapshots (
  id TEXT PRIMARY KEY,
  actor_id TEXT,
  settings_json TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  restored_at TEXT,
  restored_by TEXT
))sql",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_policy_snapshots_created_at ON "
                "field_resolution_policy_snapshots(created_at DESC)",
                R"sql(CREATE TABLE IF NOT EXISTS field_resolution_policy_previews (
  id TEXT PRIMARY KEY,
  policy_change_id TEXT NOT NULL,
  setting TEXT NOT NULL,
  from_value TEXT,
  to_value TEXT NOT NULL,
  window_start_utc TEXT,
  window_end_utc TEXT,
  sample_size INTEGER NOT NULL DEFAULT 0,
  projection_confidence REAL,
  because_summary TEXT NOT NULL DEFAULT '',
  precision_delta_pct REAL,
  recall_delta_pct REAL,
  confidence_interval_pct REAL,
  rollback_snapshot_id TEXT,
  rollback_available INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  applied_at TEXT,
  confirm_token TEXT NOT NULL,
  requested_by_role TEXT NOT NULL DEFAULT 'user',
  requested_by_actor_id TEXT,
  FOREIGN KEY(rollback_snapshot_id) REFERENCES field_resolution_policy_snapshots(id) ON DELETE SET NULL
))sql",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_policy_previews_change_created ON "
                "field_resolution_policy_previews(policy_change_id, created_at DESC)",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_policy_previews_setting_created ON "
                "field_resolution_policy_previews(setting, created_at DESC)",
                R"sql(CREATE TABLE IF NOT EXISTS field_resolution_policy_preview_transitions (
  id TEXT PRIMARY KEY,
  preview_id TEXT NOT NULL,
  transition_key TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY(preview_id) REFERENCES field_resolution_policy_previews(id) ON DELETE CASCADE
))sql",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_policy_preview_transitions_preview ON "
                "field_resolution_policy_preview_transitions(preview_id, transition_key)",
                R"sql(CREATE TABLE IF NOT EXISTS field_resolution_policy_preview_risks (
  id TEXT PRIMARY KEY,
  preview_id TEXT NOT NULL,
  risk_code TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY(preview_id) REFERENCES field_resolution_policy_previews(id) ON DELETE CASCADE
))sql",
                "CREATE INDEX IF NOT EXISTS idx_field_resolution_policy_preview_risks_preview ON "
                "field_resolution_policy_preview_risks(preview_id, risk_code)"});
}

}  // namespace kerbonix::db::schema
