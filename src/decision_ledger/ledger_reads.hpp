#pragma once
// Reading a listing's field decision history back, newest first, a page at a
// time, each decision with its ranked candidates and its decision chain.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "decision_ledger/decision_records.hpp"
#include "records/fields.hpp"

namespace kerbonix::decision_ledger {

inline constexpr std::int64_t kDefaultDecisionPageSize = 200;

// A `field_decision_candidates` row as read.
struct StoredCandidateRow {
  std::string id;
  std::int64_t rank = 0;
  std::string source;
  std::string value;
  std::optional<double> score;
  std::optional<std::string> evidence_strength;
  std::string reasons_json;
  std::optional<std::string> evidence_ref;
  std::optional<std::string> evidence_anchors_json;
  std::int64_t won = 0;
  std::string created_at;
};

// One record per row, in row order: reasons and anchors parsed (empty when
// they do not parse), `won` true for any stored value but 0.
std::vector<FieldDecisionCandidateRecord> candidate_records_from_rows(std::vector<StoredCandidateRow> rows);

// Lenient readings of stored JSON columns: absent or unreadable text gives
// the empty value, never an error.
std::vector<std::string> parse_optional_string_list_json_or_empty(const std::optional<std::string>& text);
std::vector<FieldEvidenceAnchor> parse_optional_evidence_anchors_json_or_empty(const std::optional<std::string>& text);

struct DecisionPage {
  std::optional<std::int64_t> limit;   // none: 200; below 1: 1
  std::optional<std::int64_t> offset;  // none or below 1: 0
};

// The listing's decisions (id compared as given), newest first: by
// `created_at`, then by id, both descending, so the decisions of one write
// keep one order across pages. A row that cannot be read is left out and
// reported on standard error.
Result<std::vector<FieldDecisionRecord>> list_field_decisions(db::Pool& pool, std::string_view listing_id,
                                                              DecisionPage page);

}  // namespace kerbonix::decision_ledger

namespace kerbonix::records {

template <>
inline constexpr auto kFields<decision_ledger::StoredCandidateRow> =
    fields("StoredCandidateRow", field("id", &decision_ledger::StoredCandidateRow::id),
           field("rank", &decision_ledger::StoredCandidateRow::rank),
           field("source", &decision_ledger::StoredCandidateRow::source),
           field("value", &decision_ledger::StoredCandidateRow::value),
           field("score", &decision_ledger::StoredCandidateRow::score),
           field("evidence_strength", &decision_ledger::StoredCandidateRow::evidence_strength),
           field("reasons_json", &decision_ledger::StoredCandidateRow::reasons_json),
           field("evidence_ref", &decision_ledger::StoredCandidateRow::evidence_ref),
           field("evidence_anchors_json", &decision_ledger::StoredCandidateRow::evidence_anchors_json),
           field("won", &decision_ledger::StoredCandidateRow::won),
           field("created_at", &decision_ledger::StoredCandidateRow::created_at));

template <>
inline constexpr auto kFields<decision_ledger::StoredChainStepRow> =
    fields("StoredChainStepRow", field("id", &decision_ledger::StoredChainStepRow::id),
           field("step_index", &decision_ledger::StoredChainStepRow::step_index),
           field("step_type", &decision_ledger::StoredChainStepRow::step_type),
           field("step_label", &decision_ledger::StoredChainStepRow::step_label),
           field("input_refs_json", &decision_ledger::StoredChainStepRow::input_refs_json),
           field("output_json", &decision_ledger::StoredChainStepRow::output_json),
           field("rationale", &decision_ledger::StoredChainStepRow::rationale),
           field("created_at", &decision_ledger::StoredChainStepRow::created_at));

}  // namespace kerbonix::records
