#pragma once
// The one-line verdict of an Auto Fill plan or write: an outcome code with the
// counts behind it, sent to the front end as `auto_fill_outcome`.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "auto_fill/model/plan_timings.hpp"
#include "decision_ledger/field_change.hpp"
#include "records/fields.hpp"

namespace kerbonix::auto_fill::inputs {

enum class AutoFillOutcome : std::uint8_t {
  ready,
  filled,
  no_usable_listing_details,
  safety_requirements_not_met,
  already_filled,
  existing_values_kept,
  previously_cleared_values_kept_empty,
  custom_item_specifics_not_created,
  no_fillable_values,
  rules_disabled,
};

struct AutoFillBlockedReasonCount {
  std::string reason;
  std::uint64_t count = 0;
  friend bool operator==(const AutoFillBlockedReasonCount&, const AutoFillBlockedReasonCount&) = default;
};

struct AutoFillOutcomeSummary {
  AutoFillOutcome reason = AutoFillOutcome::no_usable_listing_details;
  std::uint64_t candidate_field_count = 0;
  std::uint64_t fillable_field_count = 0;
  std::uint64_t applied_field_count = 0;
  std::uint64_t skipped_existing_field_count = 0;
  std::uint64_t removed_unsupported_field_count = 0;
  std::vector<AutoFillBlockedReasonCount> blocked_reason_counts;  // by reason, ascending bytes
  std::optional<std::string> value_support_mode;
  std::optional<std::uint64_t> min_sources;
  friend bool operator==(const AutoFillOutcomeSummary&, const AutoFillOutcomeSummary&) = default;
};

// What the summary needs of a plan's fields: how many there are, how many are
// fillable, and how often each blocked reason occurs (exact text).
struct AutoFillFieldTally {
  std::uint64_t field_count = 0;
  std::uint64_t fillable_count = 0;
  std::map<std::string, std::uint64_t> blocked_reasons;
};

// Tallies any list of plan fields that carry `fillable` and `blocked_reason`.
template <typename Field>
AutoFillFieldTally tally_auto_fill_fields(std::span<const Field> fields) {
  AutoFillFieldTally tally;
  tally.field_count = fields.size();
  for (const Field& field : fields) {
    if (field.fillable) ++tally.fillable_count;
    if (field.blocked_reason) ++tally.blocked_reasons[*field.blocked_reason];
  }
  return tally;
}

// The summary of a plan (all counts 0) or of a write: the first rule that
// holds picks the outcome — applied, skipped (kept ≥ skipped reads as already
// filled), a change to write, no fields, then the telling blocked reasons.
AutoFillOutcomeSummary summarize_auto_fill_outcome(std::size_t change_count, const AutoFillFieldTally& fields,
                                                   const auto_fill::model::AutoFillPlanTimings& timings,
                                                   std::uint64_t applied_count, std::uint64_t skipped_count,
                                                   std::uint64_t kept_count);

// The same for a finished write, counting the applied clears of values that
// lost their support.
AutoFillOutcomeSummary summarize_applied_auto_fill_outcome(std::size_t change_count,
                                                           const AutoFillFieldTally& fields,
                                                           const auto_fill::model::AutoFillPlanTimings& timings,
                                                           const decision_ledger::ApplyFieldValuesResult& result);

// The fixed answer while Auto Fill rules are off.
AutoFillOutcomeSummary rules_disabled_outcome(const auto_fill::model::AutoFillPlanTimings& timings);

}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::records {

template <>
inline constexpr auto kEnumTexts<auto_fill::inputs::AutoFillOutcome> = enum_texts<auto_fill::inputs::AutoFillOutcome>(
    "ready", "filled", "no_usable_listing_details", "safety_requirements_not_met", "already_filled",
    "existing_values_kept", "previously_cleared_values_kept_empty", "custom_item_specifics_not_created",
    "no_fillable_values", "rules_disabled");

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillBlockedReasonCount> =
    fields("AutoFillBlockedReasonCount", field("reason", &auto_fill::inputs::AutoFillBlockedReasonCount::reason),
           field("count", &auto_fill::inputs::AutoFillBlockedReasonCount::count));

template <>
inline constexpr auto kFields<auto_fill::inputs::AutoFillOutcomeSummary> = fields(
    "AutoFillOutcomeSummary", field("reason", &auto_fill::inputs::AutoFillOutcomeSummary::reason),
    field("candidate_field_count", &auto_fill::inputs::AutoFillOutcomeSummary::candidate_field_count),
    field("fillable_field_count", &auto_fill::inputs::AutoFillOutcomeSummary::fillable_field_count),
    field("applied_field_count", &auto_fill::inputs::AutoFillOutcomeSummary::applied_field_count),
    field("skipped_existing_field_count", &auto_fill::inputs::AutoFillOutcomeSummary::skipped_existing_field_count),
    field("removed_unsupported_field_count",
          &auto_fill::inputs::AutoFillOutcomeSummary::removed_unsupported_field_count),
    field("blocked_reason_counts", &auto_fill::inputs::AutoFillOutcomeSummary::blocked_reason_counts),
    field("value_support_mode", &auto_fill::inputs::AutoFillOutcomeSummary::value_support_mode, omit_if_none),
    field("min_sources", &auto_fill::inputs::AutoFillOutcomeSummary::min_sources, omit_if_none));

}  // namespace kerbonix::records
