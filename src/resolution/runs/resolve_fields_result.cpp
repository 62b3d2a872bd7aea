/*
 * Converts a finished resolution into per-field records and, for callers that want them,
 * suggestions. One shared routine does the work for both the command result and the plan snapshot,
 * so the two agree on candidates, decision and review state. For each field it copies the
 * candidates, takes the first as the decision, collects the review reasons and then writes these
 * into the decision's explanation. The listing is only read, to supply current values.
 */
#include "resolution/runs/resolve_fields_result.hpp"

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "resolution/runs/review.hpp"
#include "resolution/scoring/panel_comparison.hpp"

namespace kerbonix::resolution::runs {

auto_fill::model::AutoFillPlanSnapshotCandidate snapshot_candidate_from(const RankedFieldCandidate& candidate, bool explain) {
  auto_fill::model::AutoFillPlanSnapshotCandidate out;
  out.value = candidate.value;
  out.source = candidate.source;
  // Clamped here so that the decision, the review and the suggestions, which all copy from this
  // record, see the same score.
  out.score = clamp_review_score(candidate.score);
  out.reasons = candidate.reasons;
  out.evidence_ref = candidate.evidence_ref;
  if (explain) out.confidence_formula_json = candidate.confidence_formula;
  out.support_count = candidate.support_count;
  out.source_result_count = candidate.source_result_count;
  out.result_id = candidate.result_id;
  return out;
}

namespace {

// The fields as the snapshot stores them, and the suggestions when asked for.
std::vector<auto_fill::model::AutoFillPlanSnapshotField> resolve_snapshot_fields(
    const ResolvedListingFields& resolution, const ResolutionListingRow& listing, const ResolveFieldsOptions& options,
    std::vector<ResolvedFieldSuggestion>* suggestions) {
  // Explanations are included unless the caller turns them off explicitly.
  const bool explain = options.include_explanation_payloads.value_or(true);
  // Parsed once before the loop, since the same map serves the current value of every field.
  const resolution::scoring::TextMap specifics = resolution::scoring::parse_item_specifics_text_map(listing.scoring.item_specifics_json);
  std::vector<auto_fill::model::AutoFillPlanSnapshotField> fields;
  fields.reserve(resolution.fields.size());
  for (const auto& field : resolution.fields) {
    auto_fill::model::AutoFillPlanSnapshotField entry;
    entry.field_path = field.path;
    entry.current_value = resolution::provenance::listing_field_value(listing, specifics, field.path);
    for (const auto& candidate : field.candidates) entry.candidates.push_back(snapshot_candidate_from(candidate, explain));

    // These stay empty for a field without candidates. The review is still collected for it, so
    // such a field gets a review flag although it has no decision.
    std::optional<ReviewedValue> reviewed;
    std::optional<std::uint64_t> agreeing;
    std::optional<std::string_view> marker;
    if (!field.candidates.empty()) {
      const RankedFieldCandidate& best = field.candidates.front();
      // The decision is copied from the converted candidate rather than the ranked one, which
      // gives it the clamped score and leaves out the formula when explanations are off. Candidate
      // order is preserved, so both front elements describe the same candidate.
      const auto_fill::model::AutoFillPlanSnapshotCandidate& first = entry.candidates.front();
      entry.decision = auto_fill::model::AutoFillPlanSnapshotDecision{
          first.value, first.source, first.score, first.reasons, first.evidence_ref, first.confidence_formula_json};
      reviewed = ReviewedValue{first.value, first.score};
      agreeing = best.agreeing_family_count;
      marker = best.agreement_status;
    }
    const FieldReviewSummary review =
        collect_field_review_reasons(field.path, entry.candidates, reviewed, agreeing, marker, options);
    entry.review_needed = review.review_needed;

    if (entry.decision) {
      auto_fill::model::AutoFillPlanSnapshotDecision& decision = *entry.decision;
      // Annotation changes only the decision's copy of the explanation; the first candidate keeps
      // its own text. It must happen before the suggestion is built, because the suggestion copies
      // the annotated version.
      decision.confidence_formula_json = annotate_explain_json_with_review(
          decision.confidence_formula_json, options.review_threshold, review.review_needed, entry.candidates.size(),
          review.margin, review.agreeing_count, options.min_sources, review.reasons);
      const std::string_view chosen = trim_unicode_whitespace(decision.value);
      // Surrounding whitespace does not count as a difference: a choice of " Red " against a
      // current "Red" yields no suggestion, and neither does a blank choice. When a suggestion is
      // made, it carries the untrimmed value.
      if (suggestions && !chosen.empty() && chosen != trim_unicode_whitespace(entry.current_value)) {
        suggestions->push_back(ResolvedFieldSuggestion{entry.field_path, entry.current_value, decision.value,
                                                          decision.source, decision.score, decision.reasons,
                                                          decision.evidence_ref, decision.confidence_formula_json,
                                                          review.review_needed});
      }
    }
    // Moved last, because the suggestion above copies from the entry and the decision reference
    // points into it.
    fields.push_back(std::move(entry));
  }
  return fields;
}

}  // namespace

ResolveFieldsResult build_resolve_fields_result(const ResolvedListingFields& resolution,
                                                const ResolutionListingRow& listing,
                                                const ResolveFieldsOptions& options) {
  ResolveFieldsResult result;
  result.listing_id = resolution.listing_id;
  // This call also fills the result's suggestions through the pointer, in field order.
  const auto fields = resolve_snapshot_fields(resolution, listing, options, &result.suggestions);
  result.fields = resolution::inputs::entries_from_snapshot_fields(fields);
  return result;
}

std::vector<auto_fill::model::AutoFillPlanSnapshotField> build_plan_snapshot_fields(const ResolvedListingFields& resolution,
                                                                             const ResolutionListingRow& listing,
                                                                             const ResolveFieldsOptions& options) {
  // The null pointer turns suggestions off; the fields come out as they would for the command
  // result under the same options.
  return resolve_snapshot_fields(resolution, listing, options, nullptr);
}

Result<std::string> encode_resolve_fields_result(ResolveFieldsResult result) {
  return records::encode_text(result);
}

}  // namespace kerbonix::resolution::runs
