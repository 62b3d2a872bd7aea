/*
 * Reduces the counts behind an Auto Fill plan or write to one outcome code, with the figures that
 * explain it. A finished write first has its ledger result turned into applied, skipped and kept
 * counts, then goes through the same summary as a plan and gains the number of removed values. The
 * disabled-rules answer bypasses that choice. No state is held between calls.
 */
#include "auto_fill/inputs/outcome.hpp"

#include <algorithm>
#include <string_view>

#include "core/utf8_text.hpp"

namespace kerbonix::auto_fill::inputs {

namespace {

// Matches the whole key, case included. The map's default ordering has no string_view lookup,
// hence the temporary string.
bool has_reason(const AutoFillFieldTally& fields, std::string_view reason) {
  return fields.blocked_reasons.contains(std::string{reason});
}

// The order of the tests is the rule: one applied field gives `filled` even when five others were
// skipped.
AutoFillOutcome pick_outcome(std::size_t change_count, const AutoFillFieldTally& fields, std::uint64_t applied_count,
                             std::uint64_t skipped_count, std::uint64_t kept_count) {
  if (applied_count > 0) return AutoFillOutcome::filled;
  if (skipped_count > 0) {
    // With 2 skipped and 2 kept the result is `already_filled`; with 3 skipped and 2 kept, at
    // least one skip is not accounted for, so `existing_values_kept`.
    return kept_count >= skipped_count ? AutoFillOutcome::already_filled : AutoFillOutcome::existing_values_kept;
  }
  if (change_count > 0) return AutoFillOutcome::ready;
  if (fields.field_count == 0) return AutoFillOutcome::no_usable_listing_details;
  // One field blocked for lack of support is enough, and it outranks any number of cleared or
  // custom-specific blocks.
  if (has_reason(fields, "below_selected_value_source_support") || has_reason(fields, "below_consensus_min_support") ||
      has_reason(fields, "below_multi_value_support")) {
    return AutoFillOutcome::safety_requirements_not_met;
  }
  if (has_reason(fields, "manual_clear_current_session")) return AutoFillOutcome::previously_cleared_values_kept_empty;
  if (has_reason(fields, "custom_item_specific_disabled")) return AutoFillOutcome::custom_item_specifics_not_created;
  return AutoFillOutcome::no_fillable_values;
}

// The action is compared trimmed and in lower case, so " Cleared " counts, while the reason must
// match exactly.
bool is_unsupported_unfill(const decision_ledger::AppliedFieldChange& change) {
  return ascii_lower(trim_unicode_whitespace(change.action)) == "cleared" &&
         std::ranges::find(change.reasons, std::string_view{"auto_unfilled_unsupported"}) != change.reasons.end();
}

}  // namespace

AutoFillOutcomeSummary summarize_auto_fill_outcome(std::size_t change_count, const AutoFillFieldTally& fields,
                                                   const auto_fill::model::AutoFillPlanTimings& timings,
                                                   std::uint64_t applied_count, std::uint64_t skipped_count,
                                                   std::uint64_t kept_count) {
  AutoFillOutcomeSummary summary;
  summary.reason = pick_outcome(change_count, fields, applied_count, skipped_count, kept_count);
  summary.candidate_field_count = fields.field_count;
  summary.fillable_field_count = fields.fillable_count;
  summary.applied_field_count = applied_count;
  summary.skipped_existing_field_count = skipped_count;
  // std::map keeps its keys in ascending byte order already.
  for (const auto& [reason, count] : fields.blocked_reasons) summary.blocked_reason_counts.push_back({reason, count});
  summary.value_support_mode = timings.rules_value_support_mode;
  summary.min_sources = timings.rules_min_sources;
  return summary;
}

AutoFillOutcomeSummary summarize_applied_auto_fill_outcome(std::size_t change_count,
                                                           const AutoFillFieldTally& fields,
                                                           const auto_fill::model::AutoFillPlanTimings& timings,
                                                           const decision_ledger::ApplyFieldValuesResult& result) {
  // Confirmed unchanged values enter both sums, so they cancel out in the kept ≥ skipped test.
  // With 1 non-empty skip, 2 confirmed and `unchanged_count` 0, skipped is 3 and kept 2.
  const std::uint64_t skipped = result.skipped_non_empty_values.size() + result.confirmed_unchanged_values.size();
  const std::uint64_t kept = result.confirmed_unchanged_values.size() + result.unchanged_count;
  AutoFillOutcomeSummary summary =
      summarize_auto_fill_outcome(change_count, fields, timings, result.applied.size(), skipped, kept);
  // These clears also stay in `applied_field_count`, so a write that only clears values still
  // reads as `filled`.
  summary.removed_unsupported_field_count =
      static_cast<std::uint64_t>(std::ranges::count_if(result.applied, is_unsupported_unfill));
  return summary;
}

// Takes no tally, so every count stays 0.
AutoFillOutcomeSummary rules_disabled_outcome(const auto_fill::model::AutoFillPlanTimings& timings) {
  AutoFillOutcomeSummary summary;
  summary.reason = AutoFillOutcome::rules_disabled;
  summary.value_support_mode = timings.rules_value_support_mode;
  summary.min_sources = timings.rules_min_sources;
  return summary;
}

}  // namespace kerbonix::auto_fill::inputs
