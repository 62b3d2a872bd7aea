/*
 * Finds values that Auto Fill wrote earlier and that still stand on a listing, and derives preview
 * rows and replacing changes from them. For the previews, standing values whose field the plan
 * proposes are dropped, and the others become hidden picks that are moved into preview rows. For
 * the adjustments, the listing's text is gathered for the changed fields, then the changes are
 * filtered against that text, the latest decisions and the ranked values. Field keys tie together
 * the paths of changes, decisions and listing, and no state is kept between calls.
 */
#include "auto_fill/inputs/hidden_values.hpp"

#include <algorithm>
#include <set>

#include "auto_fill/model/decision_reads.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"
#include "auto_fill/inputs/values.hpp"

namespace kerbonix::auto_fill::inputs {

using decision_ledger::ApplyFieldChange;
using decision_ledger::FieldDecisionRecord;

namespace {

// Only the first argument is trimmed and lowered, so the expected text must be given in lower case
// without outer whitespace.
bool trimmed_equals_ignoring_case(std::string_view text, std::string_view expected) {
  return ascii_lower(trim_unicode_whitespace(text)) == expected;
}

bool is_auto_fill_written_change(const ApplyFieldChange& change) {
  // All three markers must match. A change without a decision kind fails before the optional is
  // read.
  return trimmed_equals_ignoring_case(change.actor, "system") &&
         trimmed_equals_ignoring_case(change.action, "applied") && change.decision_kind &&
         trimmed_equals_ignoring_case(*change.decision_kind, "system_pick");
}

std::vector<std::string> parts_of(std::string_view value) { return auto_fill_value_parts(value); }

// Decides whether a change may replace a value already known to be Auto Fill's own. With a ranked
// list for the field, both the current and the new value are checked against that list; without
// one, only the comparison of the two values counts.
bool should_adjust(std::string_view current, std::string_view change_value, const RankedValuesMap& ranked_values,
                   const std::string& key) {
  if (const auto ranked = ranked_values.find(key); ranked != ranked_values.end()) {
    const std::vector<std::string>& list = ranked->second;
    // The same parts on both sides mean there is nothing to adjust, even if the two texts are
    // written differently.
    if (parts_of(current) == parts_of(change_value)) return false;
    // The current value may also be a single entry from further down the list, so a pick that no
    // longer ranks first can be replaced. A value that fits neither test is left alone, even when
    // the new one leads the list.
    if (value_parts_lead(current, list) || value_is_one_of(current, list)) {
      return value_parts_lead(change_value, list);
    }
    return false;
  }
  return value_lists_extend(current, change_value);
}

}  // namespace

AutoFillHiddenPick build_auto_fill_hidden_pick(const listings::Listing& listing, std::string_view field_key,
                                               std::string_view value) {
  AutoFillHiddenPick pick;
  pick.field_id = std::string(field_key);
  pick.field_path = std::string(field_key);
  pick.reason = std::string(kAutoFillPreviewHiddenReason);
  // The final value is left empty, so the row pairs a blank result with the text that stands on
  // the listing.
  pick.current_value = std::string(value);
  pick.paint_non_empty_reason = std::string(kSystemCapAdjustmentReason);
  if (field_key == "condition") {
    // Both maps use the same two keys, so each reset value has its current counterpart.
    pick.related_values = {{"ebay_condition_id", "0"}, {"ebay_condition_descriptors_json", "{}"}};
    pick.current_related_values = {{"ebay_condition_id", std::to_string(listing.offer.condition_id)},
                                   {"ebay_condition_descriptors_json", listing.offer.condition_descriptors_json}};
  }
  pick.provenance.source = "auto_fill";
  pick.provenance.reasons = {std::string(kAutoFillPreviewHiddenReason)};
  pick.provenance.decision_kind = "system_pick";
  return pick;
}

AutoFillPreviewValue preview_value_from_pick(AutoFillHiddenPick pick, std::string_view plan_id,
                                             std::string_view source_snapshot_hash) {
  AutoFillPreviewValue preview;
  preview.plan_id = std::string(plan_id);
  preview.source_snapshot_hash = std::string(source_snapshot_hash);
  preview.field_id = std::move(pick.field_id);
  preview.field_path = std::move(pick.field_path);
  preview.final_value = std::move(pick.final_value);
  preview.reason = std::move(pick.reason);
  preview.current_value = std::move(pick.current_value);
  preview.paint_non_empty_reason = std::move(pick.paint_non_empty_reason);
  preview.related_values = std::move(pick.related_values);
  // Only the condition has companions; other picks leave the key out.
  if (!pick.current_related_values.empty()) preview.current_related_values = std::move(pick.current_related_values);
  preview.provenance = std::move(pick.provenance);
  return preview;
}

std::vector<AutoFillPreviewValue> build_auto_fill_preview_values(const AutoFillHideFlags& flags,
                                                                 const listings::Listing& listing,
                                                                 std::span<const AutoFillProposedValue> proposed_fields,
                                                                 std::span<const FieldDecisionRecord> latest_decisions,
                                                                 std::string_view plan_id,
                                                                 std::string_view source_snapshot_hash) {
  std::vector<AutoFillPreviewValue> previews;
  if (!flags.any()) return previews;
  for (const auto& [key, value] : collect_standing_auto_fill_values(listing, latest_decisions)) {
    // A field the plan proposes anything for shows the plan's row instead.
    const bool proposed = std::ranges::any_of(proposed_fields, [&](const AutoFillProposedValue& field) {
      // The proposed value plays no part: proposing the very text that stands also suppresses the
      // hidden row. A proposed path without a field key matches nothing.
      const auto field_key = auto_fill_field_key(field.field_path);
      return field_key && *field_key == key;
    });
    if (proposed) continue;
    previews.push_back(preview_value_from_pick(build_auto_fill_hidden_pick(listing, key, value), plan_id,
                                               source_snapshot_hash));
  }
  return previews;
}

std::vector<ApplyFieldChange> collect_cap_adjustment_changes(
    std::span<const ApplyFieldChange> changes, std::span<const std::pair<std::string, std::string>> current_values,
    std::span<const FieldDecisionRecord> latest_decisions, const RankedValuesMap& ranked_values) {
  std::vector<ApplyFieldChange> adjusting;
  std::set<std::string> appended;
  for (const ApplyFieldChange& change : changes) {
    if (!is_auto_fill_written_change(change)) continue;
    const auto current = std::ranges::find_if(current_values, [&](const auto& path_value) {
      return auto_fill_field_paths_match(path_value.first, change.field_path);
    });
    // The caller in this file leaves blank fields out of the current values, so filling an empty
    // field never counts as an adjustment.
    if (current == current_values.end()) continue;
    const auto key = auto_fill_field_key(change.field_path);
    if (!key) continue;
    // The first row for the field is taken, so decisions must come newest first. An older Auto
    // Fill row further down does not count once a newer row exists.
    const auto decision = std::ranges::find_if(latest_decisions, [&](const FieldDecisionRecord& row) {
      const auto row_key = auto_fill_field_key(row.field_path);
      return row_key && *row_key == *key;
    });
    if (decision == latest_decisions.end()) continue;
    // Only a value Auto Fill wrote, still standing as written, may be replaced.
    if (!auto_fill::model::is_auto_fill_system_pick(decision->actor, decision->action, decision->workflow_owner,
                                             decision->decision_kind) ||
        records::collapse_whitespace(current->second) != records::collapse_whitespace(decision->value)) {
      // Whitespace is collapsed on both sides before comparing, so a difference in spacing alone
      // does not make the value count as edited.
      continue;
    }
    if (!should_adjust(current->second, change.value, ranked_values, *key)) continue;
    // The key is recorded only after all checks have passed, so a rejected change does not block a
    // later one for the same field. The first that passes is kept.
    if (appended.insert(*key).second) adjusting.push_back(change);
  }
  return adjusting;
}

CapAdjustments collect_cap_adjustments(const listings::Listing& listing, std::span<const ApplyFieldChange> changes,
                                       const RankedValuesMap& ranked_values, const AutoFillHideFlags& flags,
                                       std::span<const FieldDecisionRecord> latest_decisions) {
  CapAdjustments result;
  const std::map<std::string, Json> item_specifics = records::parse_json_object_text(listing.item_specifics_json);
  std::set<std::string> seen;
  for (const ApplyFieldChange& change : changes) {
    const auto key = auto_fill_field_key(change.field_path);
    // The key is marked as seen before the text is read, so each field is looked up once, under
    // the path of its first change.
    if (!key || !seen.insert(*key).second) continue;
    const std::string path(trim_unicode_whitespace(change.field_path));
    auto text = current_listing_field_text(listing, item_specifics, path);
    if (!text || trim_unicode_whitespace(*text).empty()) continue;
    result.current_values.emplace_back(path, std::move(*text));
  }
  // With no standing text under any change there is nothing to replace, so the hide switches add
  // nothing either.
  if (changes.empty() || result.current_values.empty()) return result;
  result.changes = collect_cap_adjustment_changes(changes, result.current_values, latest_decisions, ranked_values);
  if (flags.any()) {
    for (const auto& [key, value] : collect_standing_auto_fill_values(listing, latest_decisions)) {
      // This second route skips the ranked list and the markers on the change: a standing pick
      // needs only a change on its field with a value that does not match.
      const auto change = std::ranges::find_if(
          changes, [&](const ApplyFieldChange& c) { return auto_fill_field_paths_match(c.field_path, key); });
      if (change == changes.end() || auto_fill_values_match(change->value, value)) continue;
      // The cap rule may already have taken a change for this field; adding another would list the
      // field twice.
      const bool listed = std::ranges::any_of(result.changes, [&](const ApplyFieldChange& c) {
        return auto_fill_field_paths_match(c.field_path, change->field_path);
      });
      if (!listed) result.changes.push_back(*change);
    }
  }
  return result;
}

}  // namespace kerbonix::auto_fill::inputs
