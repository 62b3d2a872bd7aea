/*
 * Decides whether a person must look at a field's chosen value and writes that verdict into its
 * explanation JSON. Scores, agreement between sources and a conflict marker each contribute
 * reasons, and a single reason is enough to ask for review. The annotation step takes the results
 * as plain arguments, so it can run apart from the decision.
 */
#include "resolution/review.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "resolver/field_confidence_rows.hpp"
#include "resolver/taxonomy_transforms.hpp"

namespace kerbonix::resolution {

// NaN is handled first because std::clamp would hand it back unchanged. Infinities end up at 0 or
// 100.
double clamp_review_score(double score) {
  if (std::isnan(score)) return 0;
  return std::clamp(score, 0.0, 100.0);
}

// The lead of the best score over the second: 92, 85 and 40 give 7. A lone score is its own
// margin, and no scores give 0.
double compute_candidate_margin(const std::vector<std::optional<double>>& scores) {
  std::vector<double> present;
  for (const auto& score : scores) {
    if (score && !std::isnan(*score)) present.push_back(*score);
  }
  if (present.empty()) return 0;
  if (present.size() == 1) return std::max(present.front(), 0.0);
  // NaN values had to be filtered out above, since they break the ordering that sort relies on.
  std::ranges::sort(present, std::greater<>{});
  return std::max(present[0] - present[1], 0.0);
}

FieldReviewSummary collect_field_review_reasons(std::string_view field_path,
                                                const std::vector<auto_fill::AutoFillPlanSnapshotCandidate>& candidates,
                                                const std::optional<ReviewedValue>& decision,
                                                std::optional<std::uint64_t> agreeing_count,
                                                std::optional<std::string_view> conflict_marker,
                                                const ResolveFieldsOptions& options) {
  FieldReviewSummary summary;
  std::vector<std::optional<double>> scores;
  scores.reserve(candidates.size());
  for (const auto& candidate : candidates) scores.push_back(candidate.score);
  summary.margin = compute_candidate_margin(scores);

  // A count supplied by the caller overrides the one derived from the candidates, which needs a
  // decided value to compare against.
  if (agreeing_count) {
    summary.agreeing_count = *agreeing_count;
  } else if (decision) {
    std::vector<resolver::SourcedValue> sourced;
    sourced.reserve(candidates.size());
    for (const auto& candidate : candidates) sourced.push_back({candidate.source, candidate.value});
    summary.agreeing_count = resolver::count_source_families_with_value(sourced, decision->value);
  }

  if (options.require_identifier.value_or(false) && !resolver::is_barcode_item_specific_path(field_path)) {
    summary.reasons.emplace_back(kReasonIdentifierRequired);
  }
  if (options.review_threshold) {
    const double threshold = clamp_review_score(*options.review_threshold);
    // A missing or NaN score counts as 0, so it fails any positive threshold. A score equal to the
    // threshold passes, and a threshold of 150 acts as 100.
    double score = 0;
    if (decision && decision->score && !std::isnan(*decision->score)) score = *decision->score;
    if (threshold > score) summary.reasons.emplace_back(kReasonScoreBelowThreshold);
  }
  // Agreement beyond two families is never asked for.
  const std::uint64_t required = options.min_sources && *options.min_sources >= 2 ? 2 : 1;
  if (summary.agreeing_count < required) summary.reasons.emplace_back(kReasonInsufficientAgreement);
  if (conflict_marker && *conflict_marker == "conflict") summary.reasons.emplace_back(kReasonSourceConflict);
  summary.review_needed = !summary.reasons.empty();
  return summary;
}

// Keeps an existing explanation object and overwrites only its review members; a value of another
// type is preserved under "raw".
std::optional<Json> annotate_explain_json_with_review(std::optional<Json> explain, std::optional<double> threshold,
                                                      bool review_needed, std::uint64_t contender_count,
                                                      std::optional<double> margin,
                                                      std::optional<std::uint64_t> agreeing_sources,
                                                      std::optional<std::uint64_t> min_sources,
                                                      const std::vector<std::string>& reasons) {
  Json out;
  if (!explain) {
    // With no explanation, no threshold and no review needed, there is nothing worth recording, so
    // none is created.
    if (!threshold && !review_needed) return std::nullopt;
    out = Json::object();
  } else if (explain->is_object()) {
    out = std::move(*explain);
  } else {
    out = Json::object();
    out["raw"] = std::move(*explain);
  }
  if (threshold) out["threshold"] = clamp_review_score(*threshold);
  if (margin) out["candidate_margin"] = clamp_review_score(*margin);
  if (agreeing_sources) out["agreeing_sources"] = *agreeing_sources;
  // Reported as it is applied in the agreement check: 0 becomes 1 and 5 becomes 2.
  if (min_sources) out["min_sources"] = *min_sources < 2 ? 1 : 2;
  out["review_needed"] = review_needed;
  out["contender_count"] = contender_count;
  if (reasons.empty()) {
    // An explanation annotated earlier may still hold reasons that no longer apply.
    out.erase("review_reasons");
  } else {
    out["review_reasons"] = reasons;
  }
  return out;
}

}  // namespace kerbonix::resolution
