#pragma once
// The stored confidence of one scored resolver-panel candidate
// (resolver_panel_score_snapshots.confidence_json) and the readings the source
// pipeline makes of it: whether it is still usable, why it would need review,
// and which source families it rests on.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::sources::pipeline {

// The verdict on one field of a scored candidate.
struct ResolverPanelFieldAssessment {
  std::string key;
  std::string field_path;
  std::string label;
  std::string value;
  std::string role;
  std::optional<std::int64_t> score;
  double default_weight = 0.0;
  double effective_weight = 0.0;
  double weight = 0.0;
  std::string status;
  std::string reason;
  std::vector<std::string> supporting_sources;
  std::vector<std::string> conflicting_sources;
  std::optional<std::string> compared_source;
  std::optional<std::string> compared_value;
  std::optional<Json> source_values;
  std::optional<Json> score_breakdown;
  std::optional<Json> field_math;
  std::optional<Json> taxonomy_transformation;
  std::optional<bool> counts_toward_confidence;  // absent counts as true
  bool can_auto_use = false;
  std::optional<std::string> review_reason;
};

struct ResolverPanelConfidenceResult {
  std::int64_t percent = 0;
  std::int64_t field_count = 0;
  std::optional<std::int64_t> scoreable_field_count;
  std::optional<std::int64_t> review_field_count;
  std::int64_t supported_field_count = 0;
  std::int64_t conflicting_field_count = 0;
  std::int64_t corroboration = 0;
  std::vector<ResolverPanelFieldAssessment> fields;
  std::vector<std::string> notes;
};

// The assessment as a plain JSON object, members by ascending key: the four
// optional JSON members are left out when absent, every other absent value
// and a weight that is not finite are null.
Json resolver_panel_field_assessment_to_json_value(const ResolverPanelFieldAssessment& assessment);

// A stored text: none for "null", else the result or the decoder's message.
Result<std::optional<ResolverPanelConfidenceResult>> parse_resolver_panel_confidence_json(std::string_view text);

// False for a stored result that is saturated (percent above 99, a field score
// of 100 or more) or whose buckets are malformed (no results, above 99 percent,
// a source naming several sources); true without a result.
bool check_bucket_scores_unsaturated(const std::optional<ResolverPanelConfidenceResult>& result);

// None when some field may be used automatically with a value; otherwise the
// first field that may not gives its review reason, "conflict" or "review".
std::optional<std::string> score_result_review_reason(const std::optional<ResolverPanelConfidenceResult>& result);

// The family of the source and of every source the counted fields name.
std::set<std::string> collect_used_source_families(const std::optional<std::string>& source,
                                                   const std::optional<ResolverPanelConfidenceResult>& result);

}  // namespace kerbonix::sources::pipeline

namespace kerbonix::records {

template <>
inline constexpr auto kFields<sources::pipeline::ResolverPanelFieldAssessment> = fields(
    "ResolverPanelFieldAssessment", field("key", &sources::pipeline::ResolverPanelFieldAssessment::key),
    field("fieldPath", &sources::pipeline::ResolverPanelFieldAssessment::field_path),
    field("label", &sources::pipeline::ResolverPanelFieldAssessment::label),
    field("value", &sources::pipeline::ResolverPanelFieldAssessment::value),
    field("role", &sources::pipeline::ResolverPanelFieldAssessment::role),
    field("score", &sources::pipeline::ResolverPanelFieldAssessment::score),
    field("defaultWeight", &sources::pipeline::ResolverPanelFieldAssessment::default_weight),
    field("effectiveWeight", &sources::pipeline::ResolverPanelFieldAssessment::effective_weight),
    field("weight", &sources::pipeline::ResolverPanelFieldAssessment::weight),
    field("status", &sources::pipeline::ResolverPanelFieldAssessment::status),
    field("reason", &sources::pipeline::ResolverPanelFieldAssessment::reason),
    field("supportingSources", &sources::pipeline::ResolverPanelFieldAssessment::supporting_sources),
    field("conflictingSources", &sources::pipeline::ResolverPanelFieldAssessment::conflicting_sources),
    field("comparedSource", &sources::pipeline::ResolverPanelFieldAssessment::compared_source),
    field("comparedValue", &sources::pipeline::ResolverPanelFieldAssessment::compared_value),
    field("sourceValues", &sources::pipeline::ResolverPanelFieldAssessment::source_values, omit_if_none),
    field("scoreBreakdown", &sources::pipeline::ResolverPanelFieldAssessment::score_breakdown, omit_if_none),
    field("fieldMath", &sources::pipeline::ResolverPanelFieldAssessment::field_math, omit_if_none),
    field("taxonomyTransformation", &sources::pipeline::ResolverPanelFieldAssessment::taxonomy_transformation,
          omit_if_none, default_value),
    field("countsTowardConfidence", &sources::pipeline::ResolverPanelFieldAssessment::counts_toward_confidence),
    field("canAutoUse", &sources::pipeline::ResolverPanelFieldAssessment::can_auto_use),
    // The array form may end before reviewReason (21 elements).
    field("reviewReason", &sources::pipeline::ResolverPanelFieldAssessment::review_reason, default_value));

template <>
inline constexpr auto kFields<sources::pipeline::ResolverPanelConfidenceResult> = fields(
    "ResolverPanelConfidenceResult", field("percent", &sources::pipeline::ResolverPanelConfidenceResult::percent),
    field("fieldCount", &sources::pipeline::ResolverPanelConfidenceResult::field_count),
    field("scoreableFieldCount", &sources::pipeline::ResolverPanelConfidenceResult::scoreable_field_count),
    field("reviewFieldCount", &sources::pipeline::ResolverPanelConfidenceResult::review_field_count),
    field("supportedFieldCount", &sources::pipeline::ResolverPanelConfidenceResult::supported_field_count),
    field("conflictingFieldCount", &sources::pipeline::ResolverPanelConfidenceResult::conflicting_field_count),
    field("corroboration", &sources::pipeline::ResolverPanelConfidenceResult::corroboration),
    field("fields", &sources::pipeline::ResolverPanelConfidenceResult::fields),
    field("notes", &sources::pipeline::ResolverPanelConfidenceResult::notes));

}  // namespace kerbonix::records
