/*
 * Joins an Auto Fill plan's changes with the capped fields, standing values, ranked alternatives
 * and review flags to build the rows for display. The side inputs are matched by normalized field
 * key rather than raw path, so capped changes and current values are indexed by key before the
 * single pass over the changes. A change without a key still yields a row, just without that
 * matched data.
 */
#include "auto_fill/inputs/plan_rows.hpp"

#include <set>
#include <string_view>

#include "core/utf8_text.hpp"
#include "auto_fill/inputs/values.hpp"

namespace kerbonix::auto_fill::inputs {

namespace {

constexpr std::string_view kDefaultReason = "backend_auto_fill";
constexpr std::string_view kCapAdjustmentReason = "system_cap_adjustment";

// A condition written with no standing value resets its id and descriptors, so
// the front end shows them emptied beside the new condition.
std::map<std::string, std::string> condition_reset_values() {
  return {{"ebay_condition_id", "0"}, {"ebay_condition_descriptors_json", "{}"}};
}

}  // namespace

std::vector<AutoFillPlanRow> build_auto_fill_plan_rows(
    const std::string& plan_id, const std::string& source_snapshot_hash,
    std::span<const decision_ledger::ApplyFieldChange> changes,
    std::span<const decision_ledger::ApplyFieldChange> capped_changes,
    std::span<const decision_ledger::FieldPathValue> current_values, const AutoFillRankedValues& ranked_values,
    const AutoFillReviewMap& review_needed) {
  std::set<std::string> capped_keys;
  for (const auto& change : capped_changes) {
    if (auto key = auto_fill_field_key(change.field_path)) capped_keys.insert(std::move(*key));
  }
  std::map<std::string, std::string> current_by_key;
  for (const auto& current : current_values) {
    // When two paths share a key, the later value wins.
    if (auto key = auto_fill_field_key(current.field_path)) current_by_key.insert_or_assign(std::move(*key), current.value);
  }

  std::vector<AutoFillPlanRow> rows;
  rows.reserve(changes.size());
  for (const auto& change : changes) {
    // The trimmed path serves as both id and path of the row, and as the text compared with
    // "condition" below.
    const std::string path{trim_unicode_whitespace(change.field_path)};
    const std::optional<std::string> key = auto_fill_field_key(path);

    AutoFillPlanRow row;
    row.plan_id = plan_id;
    row.source_snapshot_hash = source_snapshot_hash;
    row.field_id = path;
    row.field_path = path;
    row.final_value = change.value;
    // Only capped rows receive a `current_value`; it stays unset when no standing value was passed
    // for the key.
    if (key && capped_keys.contains(*key)) {
      row.paint_non_empty_reason = std::string{kCapAdjustmentReason};
      if (const auto found = current_by_key.find(*key); found != current_by_key.end()) row.current_value = found->second;
    }
    // A capped condition whose standing value is blank, such as "  ", gets the reset values, and
    // one holding "Used" does not. An uncapped condition has no `current_value` here, so it gets
    // them too. This test must therefore follow the cap step.
    if (path == "condition" && (!row.current_value || trim_unicode_whitespace(*row.current_value).empty())) {
      row.current_related_values = condition_reset_values();
    }
    // A field missing from the review map counts as not needing review.
    bool review = false;
    if (key) {
      if (const auto found = ranked_values.find(*key); found != ranked_values.end()) row.ranked_values = found->second;
      if (const auto found = review_needed.find(*key); found != review_needed.end()) review = found->second;
    }
    // The first reason becomes the row's headline, so the order of `change.reasons` matters; the
    // full list goes into the provenance.
    row.reason = change.reasons.empty() ? std::string{kDefaultReason} : change.reasons.front();
    if (change.related_values) row.related_values = *change.related_values;
    // Absent candidates become an empty list because that member is not optional, while absent
    // evidence anchors stay absent.
    row.provenance = AutoFillValueProvenance{
        .source = change.source,
        .score = change.score,
        .reasons = change.reasons,
        .evidence_ref = change.evidence_ref,
        .evidence_anchors = change.evidence_anchors,
        .decision_kind = change.decision_kind,
        .review_needed = review,
        .confidence_formula_json = change.confidence_formula_json,
        .candidates = change.candidates.value_or(std::vector<decision_ledger::FieldDecisionCandidateInput>{}),
    };
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kerbonix::auto_fill::inputs
