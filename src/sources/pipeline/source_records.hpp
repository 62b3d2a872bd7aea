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

namespace kerbonix::sources::pipeline {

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

}  // namespace kerbonix::sources::pipeline

namespace kerbonix::records {

template <>
inline constexpr auto kEnumTexts<sources::pipeline::SourceStatus> = enum_texts<sources::pipeline::SourceStatus>(
    "idle", "running", "success", "empty", "no_match", "failed", "unavailable");

template <>
inline constexpr auto kEnumTexts<sources::pipeline::SourceSelectionUseOrigin> =
    enum_texts<sources::pipeline::SourceSelectionUseOrigin>("manual", "observed");

template <>
inline constexpr auto kEnumTexts<sources::pipeline::SourceSelectionClearScope> =
    enum_texts<sources::pipeline::SourceSelectionClearScope>("origin", "all");

template <>
inline constexpr auto kEnumTexts<sources::pipeline::SourceMatchClearOrigin> =
    enum_texts<sources::pipeline::SourceMatchClearOrigin>("user", "automation");

template <>
inline constexpr auto kEnumTexts<sources::pipeline::SourceFinalizeStatus> =
    enum_texts<sources::pipeline::SourceFinalizeStatus>("applied", "unchanged", "stale");

namespace source_records_detail {
// Optional members that an array form may leave out at its end.
inline constexpr auto kNoScore = default_with([] { return std::optional<double>{}; });
inline constexpr auto kNoOrigin =
    default_with([] { return std::optional<sources::pipeline::SourceSelectionUseOrigin>{}; });
inline constexpr auto kNoSelection =
    default_with([] { return std::optional<sources::pipeline::SourceSelection>{}; });
}  // namespace source_records_detail

template <>
inline constexpr auto kFields<sources::pipeline::SourceRequestContext> =
    fields("SourceRequestContext", field("request_id", &sources::pipeline::SourceRequestContext::request_id),
           field("query", &sources::pipeline::SourceRequestContext::query),
           field("query_source", &sources::pipeline::SourceRequestContext::query_source),
           field("idempotency_key", &sources::pipeline::SourceRequestContext::idempotency_key),
           field("metadata", &sources::pipeline::SourceRequestContext::metadata));

template <>
inline constexpr auto kFields<sources::pipeline::SourceSelection> = fields(
    "SourceSelection", field("candidate_id", &sources::pipeline::SourceSelection::candidate_id),
    field("assessment_score", &sources::pipeline::SourceSelection::assessment_score, omit_if_none,
          source_records_detail::kNoScore),
    field("supporting_source_ids", &sources::pipeline::SourceSelection::supporting_source_ids, default_value,
          omit_if_empty),
    field("score", &sources::pipeline::SourceSelection::score),
    field("reasons", &sources::pipeline::SourceSelection::reasons),
    field("metadata", &sources::pipeline::SourceSelection::metadata),
    field("use_origin", &sources::pipeline::SourceSelection::use_origin, omit_if_none,
          source_records_detail::kNoOrigin));

template <>
inline constexpr auto kFields<sources::pipeline::SourceCandidate> =
    fields("SourceCandidate", field("id", &sources::pipeline::SourceCandidate::id),
           field("label", &sources::pipeline::SourceCandidate::label),
           field("description", &sources::pipeline::SourceCandidate::description),
           field("score", &sources::pipeline::SourceCandidate::score),
           field("reasons", &sources::pipeline::SourceCandidate::reasons),
           field("payload", &sources::pipeline::SourceCandidate::payload));

template <>
inline constexpr auto kFields<sources::pipeline::SourceEvidenceCandidate> =
    fields("SourceEvidenceCandidate", field("source_id", &sources::pipeline::SourceEvidenceCandidate::source_id),
           field("source_family", &sources::pipeline::SourceEvidenceCandidate::source_family),
           field("display_label", &sources::pipeline::SourceEvidenceCandidate::display_label),
           field("result_id", &sources::pipeline::SourceEvidenceCandidate::result_id),
           field("result_status", &sources::pipeline::SourceEvidenceCandidate::result_status),
           field("evidence_kind", &sources::pipeline::SourceEvidenceCandidate::evidence_kind),
           field("field_values", &sources::pipeline::SourceEvidenceCandidate::field_values),
           field("support_count", &sources::pipeline::SourceEvidenceCandidate::support_count),
           field("score", &sources::pipeline::SourceEvidenceCandidate::score),
           field("raw_ref", &sources::pipeline::SourceEvidenceCandidate::raw_ref));

template <>
inline constexpr auto kFields<sources::pipeline::SourceResultSnapshot> =
    fields("SourceResultSnapshot", field("status", &sources::pipeline::SourceResultSnapshot::status),
           field("summary", &sources::pipeline::SourceResultSnapshot::summary),
           field("notes", &sources::pipeline::SourceResultSnapshot::notes),
           field("request_context", &sources::pipeline::SourceResultSnapshot::request_context),
           field("candidates", &sources::pipeline::SourceResultSnapshot::candidates),
           field("evidence", &sources::pipeline::SourceResultSnapshot::evidence, default_value),
           field("selection", &sources::pipeline::SourceResultSnapshot::selection),
           field("selections", &sources::pipeline::SourceResultSnapshot::selections, default_value),
           field("run_id", &sources::pipeline::SourceResultSnapshot::run_id),
           field("updated_at", &sources::pipeline::SourceResultSnapshot::updated_at));

template <>
inline constexpr auto kFields<sources::pipeline::SourceSelectionAuthority> =
    fields("SourceSelectionAuthority",
           field("selection", &sources::pipeline::SourceSelectionAuthority::selection,
                 source_records_detail::kNoSelection),
           field("selections", &sources::pipeline::SourceSelectionAuthority::selections, default_value),
           field("selected_evidence", &sources::pipeline::SourceSelectionAuthority::selected_evidence,
                 default_value));

}  // namespace kerbonix::records
