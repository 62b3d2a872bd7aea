#pragma once
// The records of the source results stored per listing and source: the
// snapshot a source produced, its candidates, evidence and selections, the
// selection authority kept beside it, and the revisions of a stored pair.
// Each declares its JSON form for the generic decoder and encoder
// (records/decode.hpp, records/encode.hpp).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "records/fields.hpp"

namespace kerbonix::source_pipeline {

// The outcome of one source lookup; the order is the value's ordinal.
enum class SourceStatus : std::uint8_t { idle, running, success, empty, no_match, failed, unavailable };

// Who chose a source selection: the user (`manual`) or the automation (`observed`).
enum class SourceSelectionUseOrigin : std::uint8_t { manual, observed };

// Which selections a clear removes: those of the asked origin, or all.
enum class SourceSelectionClearScope : std::uint8_t { origin, all };

// Who cleared a match: the user or the automation.
enum class SourceMatchClearOrigin : std::uint8_t { user, automation };

// What became of a stored source projection that a command wrote.
enum class SourceFinalizeStatus : std::uint8_t { applied, unchanged, stale };

// How the request behind a source result was made.
struct SourceRequestContext {
  std::optional<std::string> request_id;
  std::optional<std::string> query;
  std::optional<std::string> query_source;
  std::optional<std::string> idempotency_key;
  std::optional<Json> metadata;
};

// One chosen candidate of a source result.
struct SourceSelection {
  std::optional<std::string> candidate_id;
  std::optional<double> assessment_score;
  std::vector<std::string> supporting_source_ids;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<Json> metadata;
  std::optional<SourceSelectionUseOrigin> use_origin;
};

// One result a source offers for selection.
struct SourceCandidate {
  std::optional<std::string> id;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<Json> payload;
};

// Field values a source result contributes, with where they came from.
struct SourceEvidenceCandidate {
  std::optional<std::string> source_id;
  std::optional<std::string> source_family;
  std::optional<std::string> display_label;
  std::optional<std::string> result_id;
  std::optional<std::string> result_status;
  std::optional<std::string> evidence_kind;
  std::map<std::string, std::string> field_values;
  std::optional<std::int64_t> support_count;
  std::optional<double> score;
  std::optional<std::string> raw_ref;
};

// What one source produced for one listing, with the selections made in it.
struct SourceResultSnapshot {
  SourceStatus status = SourceStatus::idle;
  std::optional<Json> summary;
  std::vector<std::string> notes;
  std::optional<SourceRequestContext> request_context;
  std::vector<SourceCandidate> candidates;
  std::vector<SourceEvidenceCandidate> evidence;
  std::optional<SourceSelection> selection;
  std::vector<SourceSelection> selections;
  std::optional<std::string> run_id;
  std::optional<std::string> updated_at;
};

// The selections of a source result, kept apart from its material, with a
// frozen copy of the evidence behind the selected candidates.
struct SourceSelectionAuthority {
  std::optional<SourceSelection> selection;
  std::vector<SourceSelection> selections;
  std::vector<SourceEvidenceCandidate> selected_evidence;
};

// The four counters of a stored (listing, source) pair after an operation.
struct SourceResultRevisions {
  std::int64_t material_revision = 0;
  std::int64_t projection_revision = 0;
  std::int64_t authority_revision = 0;
  std::int64_t based_on_material_revision = 0;

  friend bool operator==(const SourceResultRevisions&, const SourceResultRevisions&) = default;
};

// The stored state of one pair: the effective snapshot (material with its
// authority merged back in) and the counters.
struct SourceResultStateRow {
  std::string listing_id;
  std::string source_id;
  std::string status;
  std::optional<std::string> run_id;
  Json snapshot;
  std::int64_t material_revision = 0;
  std::int64_t projection_revision = 0;
  std::string updated_at;
  std::string created_at;
  std::optional<std::int64_t> authority_revision;
  std::optional<std::int64_t> based_on_material_revision;
};

// One row written to the source event log.
struct ListingSourceEvent {
  std::string id;
  std::string listing_id;
  std::string source_id;
  std::string event_type;
  std::optional<std::string> run_id;
  Json payload;
  std::string created_at;
};

// Field-by-field equality. Numbers compare numerically (NaN equals nothing,
// 0 equals -0); JSON values by kind and value, so 1 and 1.0 differ; evidence
// field values as maps.
bool json_values_equal(const Json& a, const Json& b);
bool same_selection(const SourceSelection& a, const SourceSelection& b);
bool same_evidence(const SourceEvidenceCandidate& a, const SourceEvidenceCandidate& b);

}  // namespace kerbonix::source_pipeline

namespace kerbonix::records {

template <>
inline constexpr auto kEnumTexts<source_pipeline::SourceStatus> = enum_texts<source_pipeline::SourceStatus>(
    "idle", "running", "success", "empty", "no_match", "failed", "unavailable");

template <>
inline constexpr auto kEnumTexts<source_pipeline::SourceSelectionUseOrigin> =
    enum_texts<source_pipeline::SourceSelectionUseOrigin>("manual", "observed");

template <>
inline constexpr auto kEnumTexts<source_pipeline::SourceSelectionClearScope> =
    enum_texts<source_pipeline::SourceSelectionClearScope>("origin", "all");

template <>
inline constexpr auto kEnumTexts<source_pipeline::SourceMatchClearOrigin> =
    enum_texts<source_pipeline::SourceMatchClearOrigin>("user", "automation");

template <>
inline constexpr auto kEnumTexts<source_pipeline::SourceFinalizeStatus> =
    enum_texts<source_pipeline::SourceFinalizeStatus>("applied", "unchanged", "stale");

namespace source_records_detail {
// Optional members that an array form may leave out at its end.
inline constexpr auto kNoScore = default_with([] { return std::optional<double>{}; });
inline constexpr auto kNoOrigin =
    default_with([] { return std::optional<source_pipeline::SourceSelectionUseOrigin>{}; });
inline constexpr auto kNoSelection =
    default_with([] { return std::optional<source_pipeline::SourceSelection>{}; });
}  // namespace source_records_detail

template <>
inline constexpr auto kFields<source_pipeline::SourceRequestContext> =
    fields("SourceRequestContext", field("request_id", &source_pipeline::SourceRequestContext::request_id),
           field("query", &source_pipeline::SourceRequestContext::query),
           field("query_source", &source_pipeline::SourceRequestContext::query_source),
           field("idempotency_key", &source_pipeline::SourceRequestContext::idempotency_key),
           field("metadata", &source_pipeline::SourceRequestContext::metadata));

template <>
inline constexpr auto kFields<source_pipeline::SourceSelection> = fields(
    "SourceSelection", field("candidate_id", &source_pipeline::SourceSelection::candidate_id),
    field("assessment_score", &source_pipeline::SourceSelection::assessment_score, omit_if_none,
          source_records_detail::kNoScore),
    field("supporting_source_ids", &source_pipeline::SourceSelection::supporting_source_ids, default_value,
          omit_if_empty),
    field("score", &source_pipeline::SourceSelection::score),
    field("reasons", &source_pipeline::SourceSelection::reasons),
    field("metadata", &source_pipeline::SourceSelection::metadata),
    field("use_origin", &source_pipeline::SourceSelection::use_origin, omit_if_none,
          source_records_detail::kNoOrigin));

template <>
inline constexpr auto kFields<source_pipeline::SourceCandidate> =
    fields("SourceCandidate", field("id", &source_pipeline::SourceCandidate::id),
           field("label", &source_pipeline::SourceCandidate::label),
           field("description", &source_pipeline::SourceCandidate::description),
           field("score", &source_pipeline::SourceCandidate::score),
           field("reasons", &source_pipeline::SourceCandidate::reasons),
           field("payload", &source_pipeline::SourceCandidate::payload));

template <>
inline constexpr auto kFields<source_pipeline::SourceEvidenceCandidate> =
    fields("SourceEvidenceCandidate", field("source_id", &source_pipeline::SourceEvidenceCandidate::source_id),
           field("source_family", &source_pipeline::SourceEvidenceCandidate::source_family),
           field("display_label", &source_pipeline::SourceEvidenceCandidate::display_label),
           field("result_id", &source_pipeline::SourceEvidenceCandidate::result_id),
           field("result_status", &source_pipeline::SourceEvidenceCandidate::result_status),
           field("evidence_kind", &source_pipeline::SourceEvidenceCandidate::evidence_kind),
           field("field_values", &source_pipeline::SourceEvidenceCandidate::field_values),
           field("support_count", &source_pipeline::SourceEvidenceCandidate::support_count),
           field("score", &source_pipeline::SourceEvidenceCandidate::score),
           field("raw_ref", &source_pipeline::SourceEvidenceCandidate::raw_ref));

template <>
inline constexpr auto kFields<source_pipeline::SourceResultSnapshot> =
    fields("SourceResultSnapshot", field("status", &source_pipeline::SourceResultSnapshot::status),
           field("summary", &source_pipeline::SourceResultSnapshot::summary),
           field("notes", &source_pipeline::SourceResultSnapshot::notes),
           field("request_context", &source_pipeline::SourceResultSnapshot::request_context),
           field("candidates", &source_pipeline::SourceResultSnapshot::candidates),
           field("evidence", &source_pipeline::SourceResultSnapshot::evidence, default_value),
           field("selection", &source_pipeline::SourceResultSnapshot::selection),
           field("selections", &source_pipeline::SourceResultSnapshot::selections, default_value),
           field("run_id", &source_pipeline::SourceResultSnapshot::run_id),
           field("updated_at", &source_pipeline::SourceResultSnapshot::updated_at));

template <>
inline constexpr auto kFields<source_pipeline::SourceSelectionAuthority> =
    fields("SourceSelectionAuthority",
           field("selection", &source_pipeline::SourceSelectionAuthority::selection,
                 source_records_detail::kNoSelection),
           field("selections", &source_pipeline::SourceSelectionAuthority::selections, default_value),
           field("selected_evidence", &source_pipeline::SourceSelectionAuthority::selected_evidence,
                 default_value));

}  // namespace kerbonix::records
