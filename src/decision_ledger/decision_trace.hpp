#pragma once
// How complete the reasoning behind a field change is: what the trace lacks
// (gap codes), whether its candidates disagree, the confidence formula it
// carries and a completeness score. Pure; the ledger stores the result with
// the decision.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "decision_ledger/field_change.hpp"

namespace kerbonix::decision_ledger {

inline constexpr std::string_view kDefaultTraceArtifactKind = "trace_artifact";

struct DecisionTraceAssessment {
  std::string trace_artifact_kind;           // never empty
  std::vector<std::string> trace_gap_codes;  // ascending, no repeats
  std::optional<Json> conflict_summary_json;
  std::optional<Json> confidence_formula_json;
  double trace_completeness_score = 0.0;  // 0..100
};

// What the change states itself wins over what is worked out from it.
DecisionTraceAssessment assess_decision_trace_completeness(const ApplyFieldChange& change);

}  // namespace kerbonix::decision_ledger
