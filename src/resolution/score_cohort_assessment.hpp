#pragma once
// A scored panel candidate in short: a confidence label, a status and a
// sentence for the page, whether its values may be used automatically, and a
// trace of the evidence behind the score.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "resolver/panel_records.hpp"
#include "source_pipeline/resolver_panel_result.hpp"

namespace kerbonix::resolution {

struct ResolverPanelResultConfidence {
  std::int64_t result_score = 0;
  std::string label;        // "high", "medium", "low", "review"
  std::string status;       // "missing", "review", "conflict", "supported", "weak"
  std::string explanation;
};

struct ResolverPanelAutoUse {
  bool eligible = false;
  std::optional<std::string> blocked_reason;
  bool used = false;
};

struct ResolverPanelScoreTrace {
  std::string evidence_key;
  std::optional<std::string> source_hint;
  std::vector<Json> source_values;
  std::vector<Json> score_breakdown;
};

struct ResolverPanelCandidateAssessment {
  std::string source;
  std::string result_key;
  resolver::FieldValueMap values;
  ResolverPanelResultConfidence confidence;
  std::vector<source_pipeline::ResolverPanelFieldAssessment> fields;
  ResolverPanelAutoUse auto_use;
  ResolverPanelScoreTrace trace;
};

// Trimmed, ASCII lower case, "-" and " " as "_"; one of the five named sources,
// else "kerboai".
std::string canonical_confidence_source_id(std::string_view source);

// Why the candidate's values may not be used automatically; none when some
// field may be used with a value, or when there is no result.
std::optional<std::string> auto_use_blocked_reason(
    const std::optional<source_pipeline::ResolverPanelConfidenceResult>& confidence);

ResolverPanelCandidateAssessment compute_field_confidence_assessment(
    const resolver::ResolverPanelCandidateInput& candidate,
    const std::optional<source_pipeline::ResolverPanelConfidenceResult>& confidence,
    const std::optional<std::map<std::string, std::vector<std::string>>>& candidate_persist_keys);

// {"source", "resultKey", "values", "confidence", "fields", "autoUse", "trace"}.
Json candidate_assessment_to_json(const ResolverPanelCandidateAssessment& assessment);

}  // namespace kerbonix::resolution
