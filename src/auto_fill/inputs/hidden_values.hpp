#pragma once
// The values Auto Fill picked earlier that still stand on the listing while a
// hide-by-setting switch is on: they are shown as hidden by the setting, with
// the listing's value as the current value. Also the changes a new plan makes
// to such standing values when the rules that capped them changed. Pure
// functions: no database, no clock.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "decision_ledger/decision_records.hpp"
#include "decision_ledger/field_change.hpp"
#include "listings/listing.hpp"
#include "auto_fill/inputs/records.hpp"

namespace kerbonix::auto_fill::inputs {

inline constexpr std::string_view kAutoFillPreviewHiddenReason = "auto_fill_preview_hidden_by_setting";
inline constexpr std::string_view kSystemCapAdjustmentReason = "system_cap_adjustment";

// The plan's two hide-by-setting switches; either one hides standing picks.
struct AutoFillHideFlags {
  bool first = false;
  bool second = false;
  bool any() const { return first || second; }
};

// One standing pick shown as hidden by the setting (the part shared by the
// plan's preview values and the prepared overlay's hidden values).
struct AutoFillHiddenPick {
  std::string field_id;
  std::string field_path;
  std::string final_value;
  std::string reason;
  std::optional<std::string> current_value;
  std::optional<std::string> paint_non_empty_reason;
  std::map<std::string, std::string> related_values;
  std::map<std::string, std::string> current_related_values;
  AutoFillValueProvenance provenance;
  friend bool operator==(const AutoFillHiddenPick&, const AutoFillHiddenPick&) = default;
};

// A field the plan proposes, with the value it proposes.
struct AutoFillProposedValue {
  std::string field_path;
  std::string value;
};

// The hidden row of one standing pick (field key, listing value). The
// condition also shows its eBay condition id and descriptors: reset in the
// final values, the listing's own as current.
AutoFillHiddenPick build_auto_fill_hidden_pick(const listings::Listing& listing, std::string_view field_key,
                                               std::string_view value);

// A standing pick as one of the plan's preview values.
AutoFillPreviewValue preview_value_from_pick(AutoFillHiddenPick pick, std::string_view plan_id,
                                             std::string_view source_snapshot_hash);

// The standing picks the plan proposes nothing for, as preview values in pick
// order; empty unless a hide-by-setting switch is on. Decisions come newest
// first.
std::vector<AutoFillPreviewValue> build_auto_fill_preview_values(
    const AutoFillHideFlags& flags, const listings::Listing& listing,
    std::span<const AutoFillProposedValue> proposed_fields,
    std::span<const decision_ledger::FieldDecisionRecord> latest_decisions, std::string_view plan_id,
    std::string_view source_snapshot_hash);

// ---- cap adjustments ----

struct CapAdjustments {
  std::vector<decision_ledger::ApplyFieldChange> changes;
  // (trimmed change path, listing text) per field key among the changes, in
  // change order, only where the listing's text is not blank.
  std::vector<std::pair<std::string, std::string>> current_values;
};

// Ranked values by canonical field path.
using RankedValuesMap = std::map<std::string, std::vector<std::string>>;

// The plan changes that replace a value Auto Fill wrote and nobody touched
// since, because the cap rules changed: the ranked list now leads with more
// (or other) values, or the new value extends the old list.
std::vector<decision_ledger::ApplyFieldChange> collect_cap_adjustment_changes(
    std::span<const decision_ledger::ApplyFieldChange> changes,
    std::span<const std::pair<std::string, std::string>> current_values,
    std::span<const decision_ledger::FieldDecisionRecord> latest_decisions, const RankedValuesMap& ranked_values);

// The cap rule's changes, plus, while a hide-by-setting switch is on, the
// change of every standing pick that the plan gives another value.
CapAdjustments collect_cap_adjustments(const listings::Listing& listing,
                                       std::span<const decision_ledger::ApplyFieldChange> changes,
                                       const RankedValuesMap& ranked_values, const AutoFillHideFlags& flags,
                                       std::span<const decision_ledger::FieldDecisionRecord> latest_decisions);

}  // namespace kerbonix::auto_fill::inputs
