#pragma once
// Whether a resolved field may be used as resolved or must be put before the
// seller, and the annotations that record that verdict in the field's
// explanation JSON. The resolve_fields answer and the Auto Fill review
// assessment share this one rule.
//
// The Auto Fill assessment judges a picked value by its weakest part: in a
// multi-valued field every comma-separated value is measured by the sources
// behind it, and the least supported one decides.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "core/json.hpp"
#include "resolution/inputs/resolve_fields_options.hpp"
#include "resolution/inputs/value_support.hpp"

namespace kerbonix::resolution::runs {

using resolution::inputs::ResolveFieldsOptions;
using resolution::inputs::ValueSourceSupport;
using resolution::inputs::ValueSupportRow;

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
                                                const std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate>& candidates,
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

// The Auto Fill review of a picked value uses these, whatever the resolution's
// own options say; only the identifier requirement is the caller's.
inline constexpr double kAssessmentReviewThreshold = 80;
inline constexpr std::uint64_t kAssessmentMinSources = 2;

// A value of a field with the support behind it.
struct WeakestValue {
  std::string value;
  ValueSourceSupport support;
};

// Whether `a` is less supported than `b`: fewer (sources, results) as a pair;
// then, both complete with some support, more support per result; then a
// lower best score (absent or not finite counts as the lowest). Equal is not weaker.
bool is_weaker_value_support(const ValueSourceSupport& a, const ValueSourceSupport& b);

// The support of one value: the precomputed row under the value's token, else
// summarised from the candidates.
ValueSourceSupport lookup_value_support(std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates,
                                        std::span<const ValueSupportRow> support_rows, std::string_view value,
                                        bool multi_value);

// Walks the values in order (blank ones skipped) and keeps the weakest; ties
// keep the earlier one, so the running choice stays unless beaten.
WeakestValue fold_review_field_matches(WeakestValue running, std::span<const std::string> values,
                                       std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates,
                                       std::span<const ValueSupportRow> support_rows, bool multi_value);

struct FieldReviewAssessment {
  bool review_needed = false;
  Json explain_json;  // always an object
};

// Whether Auto Fill's picked `value` for a field can be shown as confident:
// the review reasons of its weakest part under the fixed review options, and
// the explanation the front end reads ("confidence_display_state" is
// "confidence" or "review"). `selected` is the candidate behind the pick.
FieldReviewAssessment assess_field_review(const std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate>& candidates,
                                          std::span<const ValueSupportRow> support_rows,
                                          const auto_fill::model::AutoFillPlanSnapshotCandidate& selected,
                                          std::string_view field_path, std::string_view value, bool multi_valued,
                                          bool require_identifier);

}  // namespace kerbonix::resolution::runs
