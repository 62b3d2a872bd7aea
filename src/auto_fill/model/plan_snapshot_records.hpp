#pragma once
// The resolved fields an Auto Fill plan snapshot keeps (column
// `resolved_fields_json` of listing_auto_fill_plan_snapshots): one JSON array of
// fields, each with its ranked candidates and the decision taken, if any.
//
// The stored text is compared byte for byte by the snapshot upsert, so it has
// one writer: compact, keys in declaration order, absent optional values as
// null, whole scores with their ".0", a non-finite score as null, and
// `confidence_formula_json` (a JSON value, not the text of one) left out when
// absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::auto_fill::model {

struct AutoFillPlanSnapshotDecision {
  std::string value;
  std::string source;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<Json> confidence_formula_json;
  friend bool operator==(const AutoFillPlanSnapshotDecision&, const AutoFillPlanSnapshotDecision&) = default;
};

struct AutoFillPlanSnapshotCandidate {
  std::string value;
  std::string source;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<Json> confidence_formula_json;
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::optional<std::string> result_id;
  friend bool operator==(const AutoFillPlanSnapshotCandidate&, const AutoFillPlanSnapshotCandidate&) = default;
};

struct AutoFillPlanSnapshotField {
  std::string field_path;
  std::string current_value;
  std::vector<AutoFillPlanSnapshotCandidate> candidates;
  std::optional<AutoFillPlanSnapshotDecision> decision;
  bool review_needed = false;
  friend bool operator==(const AutoFillPlanSnapshotField&, const AutoFillPlanSnapshotField&) = default;
};

// The stored text of a field list, and the list read back from one; any
// unreadable part (a missing `field_path`, a key twice, a wrong type) fails the
// whole text with the decoder's message.
std::string write_plan_snapshot_fields(const std::vector<AutoFillPlanSnapshotField>& fields);
Result<std::vector<AutoFillPlanSnapshotField>> read_plan_snapshot_fields(std::string_view text);

}  // namespace kerbonix::auto_fill::model

namespace kerbonix::records {

// Optional members with a default may be missing from the end of the array
// form; those without one must hold their place (null is fine).
template <>
inline constexpr auto kFields<auto_fill::model::AutoFillPlanSnapshotDecision> = fields(
    "AutoFillPlanSnapshotDecision", field("value", &auto_fill::model::AutoFillPlanSnapshotDecision::value),
    field("source", &auto_fill::model::AutoFillPlanSnapshotDecision::source),
    field("score", &auto_fill::model::AutoFillPlanSnapshotDecision::score),
    field("reasons", &auto_fill::model::AutoFillPlanSnapshotDecision::reasons, default_value),
    field("evidence_ref", &auto_fill::model::AutoFillPlanSnapshotDecision::evidence_ref),
    field("confidence_formula_json", &auto_fill::model::AutoFillPlanSnapshotDecision::confidence_formula_json,
          default_value, omit_if_none));

template <>
inline constexpr auto kFields<auto_fill::model::AutoFillPlanSnapshotCandidate> = fields(
    "AutoFillPlanSnapshotCandidate", field("value", &auto_fill::model::AutoFillPlanSnapshotCandidate::value),
    field("source", &auto_fill::model::AutoFillPlanSnapshotCandidate::source),
    field("score", &auto_fill::model::AutoFillPlanSnapshotCandidate::score),
    field("reasons", &auto_fill::model::AutoFillPlanSnapshotCandidate::reasons, default_value),
    field("evidence_ref", &auto_fill::model::AutoFillPlanSnapshotCandidate::evidence_ref),
    field("confidence_formula_json", &auto_fill::model::AutoFillPlanSnapshotCandidate::confidence_formula_json,
          default_value, omit_if_none),
    field("support_count", &auto_fill::model::AutoFillPlanSnapshotCandidate::support_count, default_value),
    field("source_result_count", &auto_fill::model::AutoFillPlanSnapshotCandidate::source_result_count, default_value),
    field("result_id", &auto_fill::model::AutoFillPlanSnapshotCandidate::result_id, default_value));

template <>
inline constexpr auto kFields<auto_fill::model::AutoFillPlanSnapshotField> =
    fields("AutoFillPlanSnapshotField", field("field_path", &auto_fill::model::AutoFillPlanSnapshotField::field_path),
           field("current_value", &auto_fill::model::AutoFillPlanSnapshotField::current_value, default_value),
           field("candidates", &auto_fill::model::AutoFillPlanSnapshotField::candidates, default_value),
           field("decision", &auto_fill::model::AutoFillPlanSnapshotField::decision),
           field("review_needed", &auto_fill::model::AutoFillPlanSnapshotField::review_needed, default_value));

}  // namespace kerbonix::records
