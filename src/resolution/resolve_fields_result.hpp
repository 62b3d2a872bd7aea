#pragma once
// A finished resolution as callers show it: per field the listing's current
// value, the ranked candidates, the value the resolution would choose and
// whether a person must look at it; and one suggestion per field whose chosen
// value differs from the current one.

#include <optional>
#include <string>
#include <vector>

#include "auto_fill/plan_snapshot_records.hpp"
#include "core/json.hpp"
#include "records/fields.hpp"
#include "resolution/request.hpp"
#include "resolution/resolved_fields.hpp"

namespace kerbonix::resolution {

struct FieldValueSuggestion {
  std::string field_path;
  std::string current_value;
  std::string value;
  std::string source;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<Json> confidence_formula_json;
  bool review_needed = false;
};

struct ResolveFieldsResult {
  std::string listing_id;
  std::vector<auto_fill::AutoFillPlanSnapshotField> fields;
  std::vector<FieldValueSuggestion> suggestions;
};

auto_fill::AutoFillPlanSnapshotCandidate snapshot_candidate_from(const RankedFieldCandidate& candidate, bool explain);

ResolveFieldsResult build_resolve_fields_result(const ResolvedListingFields& resolution,
                                                const ResolutionListingRow& listing,
                                                const ResolveFieldsOptions& options);

}  // namespace kerbonix::resolution

namespace kerbonix::records {

template <>
inline constexpr auto kFields<resolution::FieldValueSuggestion> = fields(
    "FieldValueSuggestion", field("field_path", &resolution::FieldValueSuggestion::field_path),
    field("current_value", &resolution::FieldValueSuggestion::current_value),
    field("value", &resolution::FieldValueSuggestion::value),
    field("source", &resolution::FieldValueSuggestion::source),
    field("score", &resolution::FieldValueSuggestion::score),
    field("reasons", &resolution::FieldValueSuggestion::reasons),
    field("evidence_ref", &resolution::FieldValueSuggestion::evidence_ref),
    field("confidence_formula_json", &resolution::FieldValueSuggestion::confidence_formula_json),
    field("review_needed", &resolution::FieldValueSuggestion::review_needed));

template <>
inline constexpr auto kFields<resolution::ResolveFieldsResult> =
    fields("ResolveFieldsResult", field("listing_id", &resolution::ResolveFieldsResult::listing_id),
           field("fields", &resolution::ResolveFieldsResult::fields),
           field("suggestions", &resolution::ResolveFieldsResult::suggestions));

}  // namespace kerbonix::records
