/*
 * Reads one listing's field decisions back from SQLite a page at a time and turns the stored rows
 * into the records callers use. One query fetches the page; then each decision that decodes
 * triggers two further queries, for its candidates and its chain steps, and decision_record joins
 * the three parts. Damage is handled at three levels: a failed query ends the whole call with its
 * error, a row that does not decode is logged and skipped, and a JSON list that does not parse
 * becomes an empty list inside an otherwise good record.
 */
#include "decision_ledger/ledger_reads.hpp"

#include <algorithm>
#include <utility>

#include "core/log.hpp"
#include "db/column_reader.hpp"
#include "db/pool_statements.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::decision_ledger {

namespace {

// A `field_decisions` row as read: texts NULL read as "", the optional
// columns keep NULL as none.
struct StoredDecisionRow {
  std::string id;
  std::string operation_id;
  std::optional<std::string> workflow_owner;
  std::string listing_id;
  std::string field_key;
  std::string field_path;
  std::string value;
  std::string previous_value;
  std::string source;
  std::optional<double> score;
  std::optional<std::string> evidence_strength;
  std::string reasons_json;
  std::string action;
  std::string actor;
  std::optional<std::string> evidence_ref;
  std::optional<std::string> evidence_anchors_json;
  std::optional<std::string> explain_json;
  std::optional<std::string> decision_kind;
  // An integer flag, turned into a bool in decision_record; NULL counts as not stale.
  std::optional<std::int64_t> stale;
  std::optional<std::string> stale_reason;
  std::optional<std::string> stale_since;
  std::optional<std::string> trace_artifact_kind;
  std::optional<double> trace_completeness_score;
  std::optional<std::string> trace_gap_codes_json;
  std::optional<std::string> conflict_summary_json;
  std::optional<std::string> confidence_formula_json;
  std::string created_at;
};

}  // namespace
}  // namespace kerbonix::decision_ledger

namespace kerbonix::records {

// A specialization has to be declared in a namespace enclosing its template and before its first
// use. That is why the anonymous namespace closes above and opens again below, ahead of the
// ColumnReader for this type. A column added to the struct needs an entry here and a place in
// kSelectDecisions too.
template <>
inline constexpr auto kFields<decision_ledger::StoredDecisionRow> =
    fields("StoredDecisionRow", field("id", &decision_ledger::StoredDecisionRow::id),
           field("operation_id", &decision_ledger::StoredDecisionRow::operation_id),
           field("workflow_owner", &decision_ledger::StoredDecisionRow::workflow_owner),
           field("listing_id", &decision_ledger::StoredDecisionRow::listing_id),
           field("field_key", &decision_ledger::StoredDecisionRow::field_key),
           field("field_path", &decision_ledger::StoredDecisionRow::field_path),
           field("value", &decision_ledger::StoredDecisionRow::value),
           field("previous_value", &decision_ledger::StoredDecisionRow::previous_value),
           field("source", &decision_ledger::StoredDecisionRow::source),
           field("score", &decision_ledger::StoredDecisionRow::score),
           field("evidence_strength", &decision_ledger::StoredDecisionRow::evidence_strength),
           field("reasons_json", &decision_ledger::StoredDecisionRow::reasons_json),
           field("action", &decision_ledger::StoredDecisionRow::action),
           field("actor", &decision_ledger::StoredDecisionRow::actor),
           field("evidence_ref", &decision_ledger::StoredDecisionRow::evidence_ref),
           field("evidence_anchors_json", &decision_ledger::StoredDecisionRow::evidence_anchors_json),
           field("explain_json", &decision_ledger::StoredDecisionRow::explain_json),
           field("decision_kind", &decision_ledger::StoredDecisionRow::decision_kind),
           field("stale", &decision_ledger::StoredDecisionRow::stale),
           field("stale_reason", &decision_ledger::StoredDecisionRow::stale_reason),
           field("stale_since", &decision_ledger::StoredDecisionRow::stale_since),
           field("trace_artifact_kind", &decision_ledger::StoredDecisionRow::trace_artifact_kind),
           field("trace_completeness_score", &decision_ledger::StoredDecisionRow::trace_completeness_score),
           field("trace_gap_codes_json", &decision_ledger::StoredDecisionRow::trace_gap_codes_json),
           field("conflict_summary_json", &decision_ledger::StoredDecisionRow::conflict_summary_json),
           field("confidence_formula_json", &decision_ledger::StoredDecisionRow::confidence_formula_json),
           field("created_at", &decision_ledger::StoredDecisionRow::created_at));

}  // namespace kerbonix::records

namespace kerbonix::decision_ledger {

namespace {

// The id is the tie-breaker for decisions that share a created_at; without it SQLite could order
// them differently from one page query to the next, and a row could show up twice or not at all.
constexpr std::string_view kSelectDecisions =
    "SELECT id, operation_id, workflow_owner, listing_id, field_key, field_path, value, previous_value, source, "
    "score, evidence_strength, reasons_json, action, actor, evidence_ref, evidence_anchors_json, explain_json, "
    "decision_kind, stale, stale_reason, stale_since, trace_artifact_kind, trace_completeness_score, "
    "trace_gap_codes_json, conflict_summary_json, confidence_formula_json, created_at FROM field_decisions "
    "WHERE listing_id = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2 OFFSET ?3";

// The writer numbers candidates from 0 in the order it was given them, so sorting by rank restores
// that order.
constexpr std::string_view kSelectCandidates =
    "SELECT id, rank, source, value, score, evidence_strength, reasons_json, evidence_ref, evidence_anchors_json, "
    "won, created_at FROM field_decision_candidates WHERE decision_id = ?1 ORDER BY rank ASC, created_at ASC";

// The step_index values are likewise assigned by the writer from 0, which makes this the order in
// which the steps were handed over.
constexpr std::string_view kSelectChainSteps =
    "SELECT id, step_index, step_type, step_label, input_refs_json, output_json, rationale, created_at "
    "FROM field_decision_chain_steps WHERE decision_id = ?1 ORDER BY step_index ASC, created_at ASC";

// The row is named through db::row_id_for_report because it did not decode, so there is no typed
// id to print. The message has list_field_decisions fixed in its text, so a helper used from
// another entry point would report under the wrong name.
void report_left_out(std::string_view what, const db::Row& row, std::string_view listing_id, std::string_view error) {
  log_warn("[decisions] list_field_decisions: left out {} {} of listing {}: {}", what, db::row_id_for_report(row),
           listing_id, error);
}

// Reads every row of `sql` for one decision, leaving out the unreadable ones.
template <class T>
Result<std::vector<T>> read_decision_rows(db::Pool& pool, std::string_view sql, const std::string& decision_id,
                                          std::string_view what, std::string_view listing_id) {
  // A failing query leaves the function here with its error, unlike a single damaged row, which
  // costs just that row.
  const std::vector<db::Row> rows = TRY(db::pool_query(pool, sql, decision_id));
  std::vector<T> out;
  if (rows.empty()) return out;
  // All rows of one statement share their columns, so one reader built from the first row's names
  // serves the whole loop. The empty check above has to come first, since front() on an empty
  // vector is undefined.
  const db::ColumnReader<T> reader(rows.front().names());
  for (const db::Row& row : rows) {
    auto read = reader.read(row);
    if (!read) {
      report_left_out(what, row, listing_id, read.error().message);
      continue;
    }
    out.push_back(std::move(*read));
  }
  return out;
}

// Takes its three parts by value and moves the texts out of them, so callers should pass
// temporaries or moved objects. The JSON columns are parsed from the row instead of moved, except
// explain_json.
FieldDecisionRecord decision_record(StoredDecisionRow row, std::vector<FieldDecisionCandidateRecord> candidates,
                                    std::vector<FieldDecisionChainStepRecord> steps) {
  FieldDecisionRecord r;
  r.id = std::move(row.id);
  r.operation_id = std::move(row.operation_id);
  r.workflow_owner = std::move(row.workflow_owner);
  r.listing_id = std::move(row.listing_id);
  r.field_key = std::move(row.field_key);
  r.field_path = std::move(row.field_path);
  r.value = std::move(row.value);
  r.previous_value = std::move(row.previous_value);
  r.source = std::move(row.source);
  r.score = row.score;
  r.evidence_strength = std::move(row.evidence_strength);
  r.reasons = parse_text_list_json(row.reasons_json);
  r.action = std::move(row.action);
  r.actor = std::move(row.actor);
  r.evidence_ref = std::move(row.evidence_ref);
  r.evidence_anchors = parse_optional_evidence_anchors_json_or_empty(row.evidence_anchors_json);
  // Handed on as stored text; the front end parses it itself.
  r.explain_json = std::move(row.explain_json);
  r.decision_kind = std::move(row.decision_kind);
  // NULL and 0 give false, any other number gives true.
  r.stale = row.stale.value_or(0) != 0;
  r.stale_reason = std::move(row.stale_reason);
  r.stale_since = std::move(row.stale_since);
  r.trace_artifact_kind = std::move(row.trace_artifact_kind);
  r.trace_completeness_score = row.trace_completeness_score;
  r.trace_gap_codes = parse_optional_string_list_json_or_empty(row.trace_gap_codes_json);
  // Unlike explain_json, this column and the next are handed on as parsed JSON values rather than
  // as text.
  r.conflict_summary_json = records::parse_optional_json_value(row.conflict_summary_json);
  r.confidence_formula_json = records::parse_optional_json_value(row.confidence_formula_json);
  r.candidates = std::move(candidates);
  r.decision_chain = std::move(steps);
  r.created_at = std::move(row.created_at);
  return r;
}

}  // namespace

// Adds the NULL case to parse_text_list_json: none gives an empty list, while a stored ["a","b"]
// gives two entries. Callers therefore cannot tell a NULL column from a stored empty list.
std::vector<std::string> parse_optional_string_list_json_or_empty(const std::optional<std::string>& text) {
  if (!text) return {};
  return parse_text_list_json(*text);
}

// The decode error is dropped on purpose of the lenient contract, so damaged anchors cost a
// decision or candidate its anchors but not its place in the result.
std::vector<FieldEvidenceAnchor> parse_optional_evidence_anchors_json_or_empty(const std::optional<std::string>& text) {
  if (!text) return {};
  auto parsed = records::decode_text<std::vector<FieldEvidenceAnchor>>(*text);
  if (!parsed) return {};
  // The dereferenced result is an lvalue, so without the move the whole vector would be copied.
  return std::move(*parsed);
}


// Empties the rows it is given, which is why it takes them by value. It drops nothing: rows that
// could not be decoded were already left out by read_decision_rows.
std::vector<FieldDecisionCandidateRecord> candidate_records_from_rows(std::vector<StoredCandidateRow> rows) {
  std::vector<FieldDecisionCandidateRecord> out;
  out.reserve(rows.size());
  for (StoredCandidateRow& row : rows) {
    FieldDecisionCandidateRecord c;
    c.id = std::move(row.id);
    c.rank = row.rank;
    c.source = std::move(row.source);
    c.value = std::move(row.value);
    c.score = row.score;
    c.evidence_strength = std::move(row.evidence_strength);
    c.reasons = parse_text_list_json(row.reasons_json);
    c.evidence_ref = std::move(row.evidence_ref);
    c.evidence_anchors = parse_optional_evidence_anchors_json_or_empty(row.evidence_anchors_json);
    c.won = row.won != 0;
    c.created_at = std::move(row.created_at);
    out.push_back(std::move(c));
  }
  return out;
}

Result<std::vector<FieldDecisionRecord>> list_field_decisions(db::Pool& pool, std::string_view listing_id,
                                                              DecisionPage page) {
  // The floor of 1 matters because SQLite reads a negative LIMIT as no limit at all and 0 as no
  // rows. No limit gives 200, -5 gives 1 and 1000 stays 1000, as there is no upper bound here.
  const std::int64_t limit = std::max<std::int64_t>(page.limit.value_or(kDefaultDecisionPageSize), 1);
  const std::int64_t offset = std::max<std::int64_t>(page.offset.value_or(0), 0);
  const std::vector<db::Row> rows = TRY(db::pool_query(pool, kSelectDecisions, listing_id, limit, offset));

  std::vector<FieldDecisionRecord> out;
  out.reserve(rows.size());
  if (rows.empty()) return out;
  const db::ColumnReader<StoredDecisionRow> reader(rows.front().names());
  for (const db::Row& row : rows) {
    // A skipped row has already used up a place in the page: with a limit of 200 and one damaged
    // row the caller gets 199 decisions. A short page is therefore no proof that the history has
    // ended, and the next offset should advance by the limit, not by the number of records
    // received.
    auto decision = reader.read(row);
    if (!decision) {
      report_left_out("decision", row, listing_id, decision.error().message);
      continue;
    }
    // Both child queries need decision->id, so they have to run before the row is moved into
    // decision_record below. They run once per decision: a full page of 200 readable rows means 1
    // + 2 * 200 = 401 queries. If either query fails, the call returns that error and the
    // decisions gathered so far are discarded.
    auto candidates = TRY(read_decision_rows<StoredCandidateRow>(pool, kSelectCandidates, decision->id, "candidate",
                                                                 listing_id));
    auto steps =
        TRY(read_decision_rows<StoredChainStepRow>(pool, kSelectChainSteps, decision->id, "chain step", listing_id));
    out.push_back(decision_record(std::move(*decision), candidate_records_from_rows(std::move(candidates)),
                                  chain_step_records_from_rows(std::move(steps))));
  }
  return out;
}

}  // namespace kerbonix::decision_ledger
