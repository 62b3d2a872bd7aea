/*
 * Judges whether a value may stand as resolved or needs review, and writes that verdict into the
 * explanation JSON. collect_field_review_reasons turns scores, source agreement and a conflict
 * mark into a list of reasons, and annotate_explain_json_with_review records the list.
 * assess_field_review drives both for a picked value: it splits the value, looks up the support
 * behind the pieces, folds them down to the weakest and passes that one on. Nothing is kept
 * between calls; what the steps share travels through their arguments.
 */
#include "resolution/runs/review.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "resolution/scoring/field_confidence_rows.hpp"
#include "resolution/scoring/taxonomy_transforms.hpp"

namespace kerbonix::resolution::runs {

double clamp_review_score(double score) {
  // std::clamp would hand a NaN straight back, because every comparison with NaN is false, so it
  // is caught first.
  if (std::isnan(score)) return 0;
  return std::clamp(score, 0.0, 100.0);
}

double compute_candidate_margin(const std::vector<std::optional<double>>& scores) {
  std::vector<double> present;
  for (const auto& score : scores) {
    // NaN has to go before the sort, since it breaks the strict ordering std::sort relies on.
    // Scores of 91, none and 74 leave 91 and 74, a margin of 17.
    if (score && !std::isnan(*score)) present.push_back(*score);
  }
  if (present.empty()) return 0;
  if (present.size() == 1) return std::max(present.front(), 0.0);
  std::ranges::sort(present, std::greater<>{});
  return std::max(present[0] - present[1], 0.0);
}

// The margin comes from all candidates' scores, not from the decided value's score. Reasons are
// appended in a fixed order, and a single one is enough to set review_needed.
FieldReviewSummary collect_field_review_reasons(std::string_view field_path,
                                                const std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate>& candidates,
                                                const std::optional<ReviewedValue>& decision,
                                                std::optional<std::uint64_t> agreeing_count,
                                                std::optional<std::string_view> conflict_marker,
                                                const ResolveFieldsOptions& options) {
  FieldReviewSummary summary;
  std::vector<std::optional<double>> scores;
  scores.reserve(candidates.size());
  for (const auto& candidate : candidates) scores.push_back(candidate.score);
  summary.margin = compute_candidate_margin(scores);

  // With neither a given count nor a decision the count stays 0, which is below the lowest
  // requirement of 1, so insufficient agreement is then reported.
  if (agreeing_count) {
    summary.agreeing_count = *agreeing_count;
  } else if (decision) {
    std::vector<resolution::scoring::SourcedValue> sourced;
    sourced.reserve(candidates.size());
    for (const auto& candidate : candidates) sourced.push_back({candidate.source, candidate.value});
    summary.agreeing_count = resolution::scoring::count_source_families_with_value(sourced, decision->value);
  }

  // An unset option counts as off. When it is on, barcode paths are exempt and every other path
  // gets the reason.
  if (options.require_identifier.value_or(false) && !resolution::scoring::is_barcode_item_specific_path(field_path)) {
    summary.reasons.emplace_back(kReasonIdentifierRequired);
  }
  if (options.review_threshold) {
    const double threshold = clamp_review_score(*options.review_threshold);
    // An absent or NaN score is read as 0, so it fails any threshold above 0. The comparison is
    // strict: at a threshold of 80 a score of 80 passes and 79.9 does not. The threshold is
    // clamped first, so 150 acts as 100.
    double score = 0;
    if (decision && decision->score && !std::isnan(*decision->score)) score = *decision->score;
    if (threshold > score) summary.reasons.emplace_back(kReasonScoreBelowThreshold);
  }
  // Agreement beyond two families is never asked for.
  const std::uint64_t required = options.min_sources && *options.min_sources >= 2 ? 2 : 1;
  // A min_sources of 5 still requires only 2, while 0, 1 or an unset option requires 1.
  if (summary.agreeing_count < required) summary.reasons.emplace_back(kReasonInsufficientAgreement);
  if (conflict_marker && *conflict_marker == "conflict") summary.reasons.emplace_back(kReasonSourceConflict);
  summary.review_needed = !summary.reasons.empty();
  return summary;
}

// Keys set here overwrite members of the same name. An optional argument left empty writes
// nothing, so a value already in the object under that key stays.
std::optional<Json> annotate_explain_json_with_review(std::optional<Json> explain, std::optional<double> threshold,
                                                      bool review_needed, std::uint64_t contender_count,
                                                      std::optional<double> margin,
                                                      std::optional<std::uint64_t> agreeing_sources,
                                                      std::optional<std::uint64_t> min_sources,
                                                      const std::vector<std::string>& reasons) {
  Json out;
  if (!explain) {
    // The one path that returns nothing. A caller that dereferences the result must therefore pass
    // a threshold or a needed review.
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
  // Recorded as the effective requirement, matching the cap in collect_field_review_reasons: 0
  // becomes 1 and 5 becomes 2.
  if (min_sources) out["min_sources"] = *min_sources < 2 ? 1 : 2;
  out["review_needed"] = review_needed;
  out["contender_count"] = contender_count;
  if (reasons.empty()) {
    // The incoming object may carry a list from an earlier annotation, which would contradict the
    // new verdict if it stayed.
    out.erase("review_reasons");
  } else {
    out["review_reasons"] = reasons;
  }
  return out;
}

namespace {

// Positive infinity also ranks lowest here, so a score that is not finite can't make a value look
// well supported.
double score_or_lowest(const std::optional<double>& score) {
  if (!score || !std::isfinite(*score)) return -std::numeric_limits<double>::infinity();
  return *score;
}

// The pieces a picked value stands for: comma-separated in a multi-valued
// field, trimmed, blanks dropped; the whole trimmed text otherwise.
std::vector<std::string> picked_values(std::string_view value, bool multi_valued) {
  std::vector<std::string> out;
  if (!multi_valued) {
    // A blank value still yields one empty string, so the caller has to test the first element as
    // well as the size.
    out.emplace_back(trim_unicode_whitespace(value));
    return out;
  }
  // Without a further comma, substr takes the whole rest, so the last piece is handled before the
  // loop ends. "Red, ,Blue" gives "Red" and "Blue".
  for (;;) {
    const std::size_t comma = value.find(',');
    const std::string_view piece = trim_unicode_whitespace(value.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return out;
}

// Reads the same "review_reasons" key that annotate_explain_json_with_review writes. A missing
// formula or one of another shape counts as no conflict.
bool formula_lists_conflict(const std::optional<Json>& formula) {
  if (!formula || !formula->is_object()) return false;
  auto reasons = formula->find("review_reasons");
  if (reasons == formula->end() || !reasons->is_array()) return false;
  return std::ranges::any_of(*reasons, [](const Json& reason) {
    // The type is checked first because get<std::string>() throws on a JSON value that is not a
    // string.
    return reason.is_string() && reason.get<std::string>() == kReasonSourceConflict;
  });
}

// True for an empty list as well, so a value with no reasons at all also passes.
bool only_below_threshold(const std::vector<std::string>& reasons) {
  return std::ranges::all_of(reasons, [](const std::string& reason) {
    return ascii_lower(trim_unicode_whitespace(reason)) == kReasonScoreBelowThreshold;
  });
}

}  // namespace

bool is_weaker_value_support(const ValueSourceSupport& a, const ValueSourceSupport& b) {
  if (a.supporting_source_count != b.supporting_source_count) {
    return a.supporting_source_count < b.supporting_source_count;
  }
  if (a.supporting_result_count != b.supporting_result_count) {
    return a.supporting_result_count < b.supporting_result_count;
  }
  // Reached only when source and result counts are equal on both sides. Totals of 6 and 4 over 3
  // results each compare as 18 and 12, which makes the first the weaker. The 128-bit products
  // leave room for two 64-bit factors.
  if (a.results_complete && b.results_complete && a.total_support != 0 && b.total_support != 0) {
    // a.total / a.results against b.total / b.results without dividing.
    const unsigned __int128 left = static_cast<unsigned __int128>(a.total_support) * b.supporting_result_count;
    const unsigned __int128 right = static_cast<unsigned __int128>(b.total_support) * a.supporting_result_count;
    if (left != right) return left > right;
  }
  return score_or_lowest(a.best_score) < score_or_lowest(b.best_score);
}

ValueSourceSupport lookup_value_support(std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates,
                                        std::span<const ValueSupportRow> support_rows, std::string_view value,
                                        bool multi_value) {
  // Only the looked-up value is normalised here, so rows must already carry normalised keys. The
  // first matching row wins.
  const std::string key = resolution::inputs::normalize_value_token(value);
  for (const auto& row : support_rows) {
    if (row.value_key == key) return row.support;
  }
  return resolution::inputs::summarize_value_source_support(candidates, value, multi_value);
}

WeakestValue fold_review_field_matches(WeakestValue running, std::span<const std::string> values,
                                       std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates,
                                       std::span<const ValueSupportRow> support_rows, bool multi_value) {
  for (const auto& value : values) {
    if (value.empty()) continue;
    ValueSourceSupport support = lookup_value_support(candidates, support_rows, value, multi_value);
    // The test is strict, so an equally supported later value does not replace the running one.
    // The caller seeds the running choice with the first value's own support.
    if (is_weaker_value_support(support, running.support)) running = WeakestValue{value, std::move(support)};
  }
  return running;
}

FieldReviewAssessment assess_field_review(const std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate>& candidates,
                                          std::span<const ValueSupportRow> support_rows,
                                          const auto_fill::model::AutoFillPlanSnapshotCandidate& selected,
                                          std::string_view field_path, std::string_view value, bool multi_valued,
                                          bool require_identifier) {
  const std::vector<std::string> values = picked_values(value, multi_valued);
  WeakestValue assessed{std::string(trim_unicode_whitespace(value)), {}};
  bool supported = false;
  // A blank single value gives one empty string and a multi-valued ",," gives no pieces. Both stay
  // unsupported, with 0 sources and no score, and so collect the threshold and agreement reasons.
  if (!values.empty() && !values.front().empty()) {
    WeakestValue first{values.front(), lookup_value_support(candidates, support_rows, values.front(), multi_valued)};
    // For "Red, Blue" with 3 sources behind Red and 1 behind Blue, Blue is the value assessed from
    // here on.
    assessed = fold_review_field_matches(std::move(first), std::span(values).subspan(1), candidates, support_rows,
                                         multi_valued);
    supported = true;
  }
  const std::uint64_t sources = supported ? assessed.support.supporting_source_count : 0;
  const std::uint64_t total_support = supported ? assessed.support.total_support : 0;
  const std::optional<double> score = supported ? assessed.support.best_score : std::nullopt;

  // The pick is the selected candidate's own value only when both compact alike.
  const bool own_value =
      !multi_valued && resolution::scoring::compact_alphanumeric_lowercase(selected.value) ==
                           resolution::scoring::compact_alphanumeric_lowercase(value);
  std::optional<std::string_view> marker;
  // A multi-valued pick never takes over the candidate's conflict, since own_value is false for
  // it.
  if (own_value && formula_lists_conflict(selected.confidence_formula_json)) marker = "conflict";

  ResolveFieldsOptions options;
  options.review_threshold = kAssessmentReviewThreshold;
  options.min_sources = kAssessmentMinSources;
  options.require_identifier = require_identifier;
  const FieldReviewSummary summary = collect_field_review_reasons(
      field_path, candidates, ReviewedValue{assessed.value, score}, sources, marker, options);

  // This is looser than review_needed: two sources and a score of 60 give a review for the low
  // score, yet still display as "confidence". An identifier or conflict reason rules that out.
  const bool confident = sources >= kAssessmentMinSources && only_below_threshold(summary.reasons) && score &&
                         std::isfinite(*score) && *score > 0;

  std::optional<Json> start;
  // Only "inputs" is carried over from the candidate's formula; the other keys are written anew
  // for the assessed value.
  if (own_value && selected.confidence_formula_json && selected.confidence_formula_json->is_object()) {
    auto inputs = selected.confidence_formula_json->find("inputs");
    if (inputs != selected.confidence_formula_json->end()) {
      start = Json::object();
      (*start)["inputs"] = *inputs;
    }
  }
  // The dereference holds because a threshold is always passed, which rules out the empty return.
  Json explain = *annotate_explain_json_with_review(std::move(start), kAssessmentReviewThreshold,
                                                    summary.review_needed, candidates.size(), summary.margin, sources,
                                                    kAssessmentMinSources, summary.reasons);
  if (score) explain["score"] = clamp_review_score(*score);
  explain["supporting_source_count"] = sources;
  explain["selected_value_evidence_count"] = total_support;
  explain["confidence_display_state"] = confident ? "confidence" : "review";
  return FieldReviewAssessment{summary.review_needed, std::move(explain)};
}

}  // namespace kerbonix::resolution::runs
