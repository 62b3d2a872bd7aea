/*
 * Stores an applied field change as one decision row followed by its candidate rows and its chain
 * step rows. The decision's new id links the three tables, and all rows of one call carry the same
 * created_at. Lists and free-form values are turned into JSON text on the way in, and scores of
 * decisions and candidates are clamped to 0 to 100. The first failing insert ends the call, and
 * since nothing is undone here, the caller's transaction has to be rolled back to remove the rows
 * already written.
 */
#include "decision_ledger/ledger_write.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/uuid.hpp"
#include "core/json_text.hpp"
#include "decision_ledger/prepared_insert.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::decision_ledger {

namespace {

// Parameters are bound by position, so this column list, the numbers ?1 to ?27 and the argument
// list in FieldDecisionWriter::insert must change together. Many neighbours are texts, and the
// compiler would not notice two of them swapped.
constexpr std::string_view kInsertDecision =
    "INSERT INTO field_decisions (id, operation_id, workflow_owner, listing_id, field_key, field_path, value,\n"
    "    previous_value, source, score, evidence_strength, reasons_json, action, actor, evidence_ref,\n"
    "    evidence_anchors_json, explain_json, decision_kind, stale, stale_reason, stale_since,\n"
    "    trace_artifact_kind, trace_completeness_score, trace_gap_codes_json, conflict_summary_json,\n"
    "    confidence_formula_json, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21,\n"
    "        ?22, ?23, ?24, ?25, ?26, ?27)";

constexpr std::string_view kInsertCandidate =
    "INSERT INTO field_decision_candidates (id, decision_id, rank, source, value, score, evidence_strength,\n"
    "    reasons_json, evidence_ref, evidence_anchors_json, won, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

constexpr std::string_view kInsertChainStep =
    "INSERT INTO field_decision_chain_steps (id, decision_id, step_index, step_type, step_label,\n"
    "    input_refs_json, output_json, rationale, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// Written directly: a JSON value tree per list would cost more than the insert.
std::string text_list_json(const std::vector<std::string>& texts) {
  // An empty list gives [] and the texts a and b give ["a","b"], so list columns written through
  // this hold JSON text even when there is nothing to list.
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
  return out;
}

// Keeps "no anchors recorded" apart from "an empty list of anchors": the first stays none, the
// second is encoded as JSON.
std::optional<std::string> anchors_json(const std::optional<std::vector<FieldEvidenceAnchor>>& anchors) {
  if (!anchors) return std::nullopt;
  return records::encode_text(*anchors);
}

// Free-form objects are stored with their members in key order.
std::optional<std::string> free_json(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  return records::json_text(records::normalized_json(*value));
}

// Prepares the statement on first use and keeps it in the given slot, so a change without
// candidates or steps never prepares those inserts. Once the slot is filled `sql` is ignored, so
// each slot must be paired with one and the same text.
template <class... Args>
db::DbResult<void> run(db::Connection& conn, std::optional<db::Statement>& stmt, std::string_view sql,
                       const Args&... args) {
  if (!stmt) stmt = TRY(conn.prepare(sql));
  return run_prepared(*stmt, args...);
}

}  // namespace

// Gives 0 for -3 and 100 for 120. NaN is handed back unchanged, unlike in clamp_points of the run
// artifacts, which turns it into 0.
double clamp_score(double score) {
  if (std::isnan(score)) return score;
  return std::clamp(score, 0.0, 100.0);
}

// A missing score stays missing instead of becoming 0. The dereferenced value is a plain double,
// so the call picks the overload above and does not recurse.
std::optional<double> clamp_score(std::optional<double> score) {
  if (!score) return std::nullopt;
  return clamp_score(*score);
}

db::DbResult<std::string> FieldDecisionWriter::insert(const AppliedFieldChange& change,
                                                      std::optional<std::string_view> workflow_owner,
                                                      std::string_view listing_id, std::string_view operation_id,
                                                      std::string_view created_at) {
  std::string decision_id = common::new_uuid_v4();
  // Both forms are stored: the key without its namespace prefix and the full path as given.
  const std::string field_key = records::strip_field_namespace_prefix(change.field_path);
  const std::optional<std::string> owner =
      workflow_owner ? std::optional<std::string>(std::string(*workflow_owner)) : std::nullopt;
  // The decision goes in first because the rows below refer to its id. The score is clamped here,
  // while trace_completeness_score is stored as given.
  TRY(run(conn_, decision_, kInsertDecision, decision_id, operation_id, owner, listing_id, field_key,
          change.field_path, change.value, change.previous_value, change.source, clamp_score(change.score),
          change.evidence_strength, text_list_json(change.reasons), change.action, change.actor, change.evidence_ref,
          anchors_json(change.evidence_anchors), change.explain_json, change.decision_kind,
          static_cast<std::int64_t>(change.stale ? 1 : 0), change.stale_reason, change.stale_since,
          change.trace_artifact_kind, change.trace_completeness_score, text_list_json(change.trace_gap_codes),
          free_json(change.conflict_summary_json), free_json(change.confidence_formula_json), created_at));

  std::int64_t rank = 0;
  for (const auto& candidate : change.candidates) {
    // An explicit flag is taken as it stands; without one, the first candidate counts as the
    // winner. Three candidates with no flags are stored as 1, 0, 0.
    const bool won = candidate.won.value_or(rank == 0);
    TRY(run(conn_, candidate_, kInsertCandidate, common::new_uuid_v4(), decision_id, rank, candidate.source,
            candidate.value, clamp_score(candidate.score), candidate.evidence_strength,
            text_list_json(candidate.reasons), candidate.evidence_ref, anchors_json(candidate.evidence_anchors),
            static_cast<std::int64_t>(won ? 1 : 0), created_at));
    ++rank;
  }

  std::int64_t index = 0;
  for (const auto& step : change.decision_chain) {
    // Missing references are stored as an empty list, not as NULL, so a reader sees the same text
    // for both.
    const std::string input_refs = step.input_refs ? text_list_json(*step.input_refs) : std::string("[]");
    TRY(run(conn_, chain_step_, kInsertChainStep, common::new_uuid_v4(), decision_id, index, step.step_type,
            step.step_label, input_refs, free_json(step.output_json), step.rationale, created_at));
    ++index;
  }
  return decision_id;
}

db::DbResult<std::string> insert_field_decision(db::Connection& conn, const AppliedFieldChange& change,
                                                std::optional<std::string_view> workflow_owner,
                                                std::string_view listing_id, std::string_view operation_id,
                                                std::string_view created_at) {
  // The prepared statements last only for this one call. For many changes in one write, keep a
  // single FieldDecisionWriter and call insert on it, so that each statement is prepared once.
  FieldDecisionWriter writer(conn);
  return writer.insert(change, workflow_owner, listing_id, operation_id, created_at);
}

}  // namespace kerbonix::decision_ledger
