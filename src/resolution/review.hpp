#pragma once
// Whether a resolved field may be used as resolved or must be put before the
// seller, and the annotations that record that verdict in the field's
// explanation JSON. The resolve_fields answer and the Auto Fill review
// assessment share this one rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auto_fill/plan_snapshot_records.hpp"
#include "core/json.hpp"
#include "resolution_inputs/resolve_fields_options.hpp"

namespace kerbonix::resolution {

using resolution_inputs::ResolveFieldsOptions;

inline constexpr std::string_view kReasonIdentifierRequired = "identifier_required";
inline constexpr std::string_view kReasonScoreBelowThreshold = "score_below_threshold";
inline constexpr std::string_view kReasonInsufficientAgreement = "insufficient_source_agreement";
inline constexpr std::string_view kReasonSourceConflict = "source_conflict";

struct FieldReviewSummary {
  double margin = 0;
  std::uint64_t agreeing_count = 0;
  bool review_needed = false;
  std::vector<std::string> reasons;  // in the fixed order of the constants above
};

// The value a field would take, as the review reads it.
struct ReviewedValue {
  std::string value;
  std::optional<double> score;
};

// The best present score minus the second best, at least 0; one score gives
// itself (at least 0), none gives 0. NaN scores count as absent.
double compute_candidate_margin(const std::vector<std::optional<double>>& scores);

// `agreeing_count` given is used as is; otherwise the distinct source families
// among the candidates that offer the decided value are counted.
FieldReviewSummary collect_field_review_reasons(std::string_view field_path,
                                                const std::vector<auto_fill::AutoFillPlanSnapshotCandidate>& candidates,
                                                const std::optional<ReviewedValue>& decision,
                                                std::optional<std::uint64_t> agreeing_count,
                                                std::optional<std::string_view> conflict_marker,
                                                const ResolveFieldsOptions& options);

// Lays the review keys over an explanation: an object keeps its members, any
// other value is kept under "raw", and nothing stays nothing only when there is
// neither a threshold nor a review to record.
std::optional<Json> annotate_explain_json_with_review(std::optional<Json> explain, std::optional<double> threshold,
                                                      bool review_needed, std::uint64_t contender_count,
                                                      std::optional<double> margin,
                                                      std::optional<std::uint64_t> agreeing_sources,
                                                      std::optional<std::uint64_t> min_sources,
                                                      const std::vector<std::string>& reasons);

// A score in the 0..100 band; NaN becomes the floor.
double clamp_review_score(double score);

}  // namespace kerbonix::resolution
