/*
 * Adapts a prepared core to one listing in a single call, using small helpers for hidden values,
 * cap checks and id text. A first pass over the core rows settles, by row position, which are
 * custom item specifics, which were cleared and which need a patch. The hidden values are numbered
 * next, and only then are the variants put together, since they refer to hidden values by number.
 * Each variant's id is computed last, from its finished lists and the keys of the inputs.
 */
#include "auto_fill/plan/overlay.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "auto_fill/model/decision_reads.hpp"
#include "auto_fill/model/projection_ids.hpp"
#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/projection_core.hpp"
#include "core/result.hpp"
#include "core/utf8_text.hpp"
#include "records/record_lookup.hpp"
#include "records/text_helpers.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/values.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

using auto_fill::inputs::AutoFillProjectionHiddenValue;
using auto_fill::inputs::AutoFillProjectionOverlayVariant;
using auto_fill::inputs::AutoFillProjectionRow;
using auto_fill::inputs::AutoFillProjectionRowPatch;
using auto_fill::inputs::AutoFillRowSetHiddenValues;
using auto_fill::inputs::LatestFieldDecisionRow;

// An empty map becomes no value at all, so a hidden value has one form for "no related values" and
// not two.
std::optional<std::map<std::string, std::string>> unless_empty(std::map<std::string, std::string> values) {
  if (values.empty()) return std::nullopt;
  return values;
}

// Without a hide flag the list is empty, and neither the decisions nor the standing values are
// looked at.
std::vector<AutoFillProjectionHiddenValue> build_hidden_values(const PreparedOverlayInputs& in) {
  if (!in.hide_flags.any()) return {};
  const std::vector<decision_ledger::FieldDecisionRecord> decisions =
      auto_fill::inputs::as_decision_records(in.latest_decisions);
  std::vector<AutoFillProjectionHiddenValue> values;
  for (const auto& [key, value] : auto_fill::inputs::collect_standing_auto_fill_values(*in.listing, decisions)) {
    auto_fill::inputs::AutoFillHiddenPick pick = auto_fill::inputs::build_auto_fill_hidden_pick(*in.listing, key, value);
    AutoFillProjectionHiddenValue hidden;
    hidden.field_id = std::move(pick.field_id);
    hidden.field_path = std::move(pick.field_path);
    hidden.final_value = std::move(pick.final_value);
    hidden.reason = std::move(pick.reason);
    hidden.current_value = std::move(pick.current_value);
    hidden.paint_non_empty_reason = std::move(pick.paint_non_empty_reason);
    hidden.related_values = unless_empty(std::move(pick.related_values));
    hidden.current_related_values = unless_empty(std::move(pick.current_related_values));
    hidden.provenance = std::move(pick.provenance);
    values.push_back(std::move(hidden));
  }
  // Sorting comes before numbering, so the numbers do not hang on the order in which the standing
  // values were collected.
  std::ranges::stable_sort(values, overlay_hidden_value_before);
  // The counter below has 32 bits, so a list that it could not number stops the program here.
  if (values.size() > std::numeric_limits<std::uint32_t>::max()) {
    fatal("prepared Auto Fill hidden-value count must fit u32");
  }
  std::vector<std::pair<std::string, AutoFillProjectionHiddenValue>> keyed;
  keyed.reserve(values.size());
  for (AutoFillProjectionHiddenValue& value : values) {
    // The separator keeps different pairs apart: without it, path "ab" with id "c" and path "a"
    // with id "bc" would both give "abc". Both parts are copied because the value itself is moved
    // into the pair.
    std::string key = value.field_path;
    key += '\x1f';
    key += value.field_id;
    keyed.emplace_back(std::move(key), std::move(value));
  }
  std::uint32_t counter = 0;
  return number_hidden_values(std::move(keyed), counter);
}

// Whether a value Auto Fill wrote and nobody touched since should show as
// capped: the rules now give the row fewer, more or other values.
bool needs_cap_adjustment(const auto_fill::inputs::AutoFillHideFlags& flags, std::string_view current,
                          const AutoFillProjectionRow& row) {
  // With a flag set, a plain difference between the two values decides. Without one, equal values
  // end here with false, and only differing ones go on to the checks below.
  if (flags.any() || auto_fill::inputs::auto_fill_values_match(current, row.final_value)) {
    return !auto_fill::inputs::auto_fill_values_match(current, row.final_value);
  }
  if (!row.ranked_values.empty()) {
    // The current text has to pass one of these two tests against the ranked values before the
    // row's final value is tested against the same list. If it passes neither, the row is not
    // capped.
    if (auto_fill::inputs::value_parts_lead(current, row.ranked_values) ||
        auto_fill::inputs::value_is_one_of(current, row.ranked_values)) {
      return auto_fill::inputs::value_parts_lead(row.final_value, row.ranked_values);
    }
    // Stops here so that a row with ranked values is not judged by the list comparison below.
    return false;
  }
  return auto_fill::inputs::value_lists_extend(current, row.final_value);
}

// Ids 3 and 7 give "3,7"; no ids give an empty text.
std::string join_ids(std::span<const std::uint32_t> ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out;
}

// Trimmed and lowered because the text goes into the variant ids, where a change of ASCII case or
// outer spaces alone should not make a new id.
std::string lowered_refill_source(const auto_fill::model::AutoFillPolicy& policy) {
  return policy.refill_source ? ascii_lower(trim_unicode_whitespace(*policy.refill_source)) : std::string();
}

}  // namespace

bool overlay_hidden_value_before(const AutoFillProjectionHiddenValue& a, const AutoFillProjectionHiddenValue& b) {
  return std::tie(a.field_path, a.field_id) < std::tie(b.field_path, b.field_id);
}

// Row set 1 with hidden values 2 and 5, then row set 4 with 2, gives "1:2,5;4:2". The ids are
// plain digits, so the separators cannot be mistaken for part of one.
std::string format_row_set_hidden_ids(std::span<const AutoFillRowSetHiddenValues> entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ';';
    out += std::to_string(entries[i].row_set_id);
    out += ':';
    out += join_ids(entries[i].hidden_value_ids);
  }
  return out;
}

// The index must have been built for this very core, because its field keys and row set positions
// are used as positions in the core's rows.
PreparedOverlay build_auto_fill_prepared_overlay(const PreparedOverlayInputs& in) {
  const auto_fill::inputs::AutoFillPreparedProjectionCore& core = *in.core;
  const AutoFillPreparedCoreIndex& index = *in.index;
  const listings::Listing& listing = *in.listing;

  const std::vector<std::string> aspect_names(in.aspect_names.begin(), in.aspect_names.end());
  const auto_fill::inputs::ItemSpecificAliasIndex known_names = auto_fill::inputs::build_item_specific_name_index(
      listing.item_specifics_json, in.template_row->fields_json, aspect_names);
  std::unordered_set<std::string> known_keys;
  known_keys.reserve(known_names.size());
  for (const auto& [alias, _] : known_names) known_keys.insert(alias);
  // Parsed once here and handed to the lookup of each field's text in the row loop.
  const std::map<std::string, Json> item_specifics = records::parse_json_object_text(listing.item_specifics_json);

  // Newest first: the first decision of a field key stands for it.
  std::unordered_map<std::string, const LatestFieldDecisionRow*> decision_by_key;
  // The map points into the caller's decisions, which must stay in place until this call returns.
  // A path that yields no field key is passed over.
  for (const LatestFieldDecisionRow& decision : in.latest_decisions) {
    if (auto key = auto_fill::inputs::auto_fill_field_key(decision.field_path)) {
      decision_by_key.try_emplace(std::move(*key), &decision);
    }
  }

  const std::size_t row_count = core.rows.size();
  // Both flags depend on the row alone, so they are worked out once and then reused by the four
  // variants.
  std::vector<bool> custom(row_count, false);
  std::vector<bool> cleared(row_count, false);
  // Ordered by row id, so the patches come out in ascending order with at most one for each id.
  std::map<std::uint32_t, AutoFillProjectionRowPatch> patches;
  std::unordered_map<std::string, std::optional<std::string>> current_by_key;

  for (std::size_t i = 0; i < row_count; ++i) {
    const AutoFillProjectionRow& row = core.rows[i];
    // If the index has fewer keys than the core has rows, the row's own field id stands in.
    const std::string& canonical = i < index.row_field_keys.size() ? index.row_field_keys[i] : row.field_id;
    const std::string display_path = auto_fill::inputs::resolve_item_specific_field_path(row.field_path, known_names);
    // Rows with the same key share one reading of the listing, made with the display path of the
    // first of them.
    auto [slot, first] = current_by_key.try_emplace(canonical);
    if (first) slot->second = auto_fill::inputs::current_listing_field_text(listing, item_specifics, display_path);
    const std::optional<std::string>& current = slot->second;

    custom[i] = auto_fill::inputs::is_custom_item_specific_path(display_path, known_keys);
    cleared[i] = is_cleared_field(*in.user_blocks, display_path, row.provenance.source,
                                                     in.policy->refill_source);

    bool adjust = false;
    const auto decision = decision_by_key.find(canonical);
    // A missing or blank current value cannot be capped, so such a row can only get a path patch.
    if (decision != decision_by_key.end() && current && !trim_unicode_whitespace(*current).empty()) {
      const LatestFieldDecisionRow& d = *decision->second;
      // The text must still be what the system pick wrote, apart from whitespace. Once someone has
      // changed it, it counts as theirs and is not marked as capped.
      if (auto_fill::model::is_auto_fill_system_pick(d.actor, d.action, d.workflow_owner, d.decision_kind) &&
          records::collapse_whitespace(*current) == records::collapse_whitespace(d.value)) {
        adjust = needs_cap_adjustment(in.hide_flags, *current, row);
      }
    }
    // This exit comes after the two flags are set, so they cover rows without a patch as well.
    if (display_path == row.field_path && !adjust) continue;
    AutoFillProjectionRowPatch patch;
    patch.row_id = row.row_id;
    if (display_path != row.field_path) patch.field_path = display_path;
    if (adjust) {
      patch.current_value = *current;
      patch.paint_non_empty_reason = std::string(auto_fill::inputs::kSystemCapAdjustmentReason);
    }
    patches.insert_or_assign(row.row_id, std::move(patch));
  }

  PreparedOverlay out;
  for (auto& [_, patch] : patches) out.overlay.row_patches.push_back(std::move(patch));
  // Has to run before the variant loop, which copies the hidden value ids found here.
  out.overlay.hidden_values = build_hidden_values(in);

  const std::string refill = lowered_refill_source(*in.policy);
  for (const std::string_view enable_policy :
       {auto_fill::inputs::kOverlayEnablePolicyCurrent, auto_fill::inputs::kOverlayEnablePolicyNextEnable}) {
    const bool current_policy = enable_policy == auto_fill::inputs::kOverlayEnablePolicyCurrent;
    for (const bool allow_custom : {false, true}) {
      AutoFillProjectionOverlayVariant variant;
      variant.enable_policy = std::string(enable_policy);
      variant.allow_custom_item_specifics = allow_custom;
      std::vector<bool> suppressed(row_count, false);
      for (std::size_t i = 0; i < row_count; ++i) {
        // Clearing counts only under the current policy, the custom rule under both. A row that is
        // custom and cleared is therefore left out of three variants and shows only in
        // "next_enable" with custom names allowed.
        suppressed[i] = (!allow_custom && custom[i]) || (current_policy && cleared[i]);
        if (suppressed[i]) variant.suppressed_row_ids.push_back(core.rows[i].row_id);
      }
      for (const AutoFillPreparedCoreIndex::RowSetPositions& row_set : index.row_sets) {
        // A hidden value is listed for a row set only when no visible row there has its field id.
        // Suppressing a row can thus bring a hidden value into the list.
        std::unordered_set<std::string> visible_keys;
        for (const std::size_t position : row_set.positions) {
          if (position < row_count && !suppressed[position]) visible_keys.insert(index.row_field_keys[position]);
        }
        AutoFillRowSetHiddenValues entry{.row_set_id = row_set.row_set_id, .hidden_value_ids = {}};
        for (const AutoFillProjectionHiddenValue& hidden : out.overlay.hidden_values) {
          if (!visible_keys.contains(hidden.field_id)) entry.hidden_value_ids.push_back(hidden.hidden_value_id);
        }
        // A row set with nothing to list gets no entry, so a missing entry means no hidden values.
        if (!entry.hidden_value_ids.empty()) variant.hidden_values_by_row_set.push_back(std::move(entry));
      }
      const std::string_view foundation_component =
          current_policy && in.foundation_key ? trim_unicode_whitespace(*in.foundation_key)
                                              : kNextEnableFoundationComponent;
      const std::string suppressed_text = join_ids(variant.suppressed_row_ids);
      const std::string hidden_text = format_row_set_hidden_ids(variant.hidden_values_by_row_set);
      // The two lists are part of the id, so it can only be made once both are complete.
      variant.overlay_variant_id = auto_fill::model::make_projection_id(
          auto_fill::model::kOverlayVariantIdPrefix,
          auto_fill::model::canonical_projection_component_text(
              {trim_unicode_whitespace(core.core_id), trim_unicode_whitespace(listing.updated_at),
               trim_unicode_whitespace(in.source_snapshot_hash), trim_unicode_whitespace(in.decisions_id), refill,
               foundation_component, enable_policy, allow_custom ? "true" : "false", suppressed_text, hidden_text}));
      out.overlay.variants.push_back(std::move(variant));
    }
  }

  // The loops above build the current policy with both permissions, so one of the two matches
  // whatever the policy says. The check guards that promise if the loops are changed.
  const auto persisted = std::ranges::find_if(out.overlay.variants, [&](const AutoFillProjectionOverlayVariant& v) {
    return v.enable_policy == auto_fill::inputs::kOverlayEnablePolicyCurrent &&
           v.allow_custom_item_specifics == in.policy->create_custom_item_specifics;
  });
  if (persisted == out.overlay.variants.end()) {
    fatal("prepared Auto Fill overlay always includes the persisted-current variant");
  }
  out.current_overlay_variant_id = persisted->overlay_variant_id;
  return out;
}

// Takes two passes: one finds the variant with the given id, the other holds each variant against
// it with overlay_variants_equal.
std::vector<std::string> matching_overlay_variant_ids(std::span<const AutoFillProjectionOverlayVariant> variants,
                                                      std::string_view overlay_variant_id) {
  auto position = variants.begin();
  const auto* given = records::find_next_record_with_key(position, variants.end(),
                                                         &AutoFillProjectionOverlayVariant::overlay_variant_id,
                                                         overlay_variant_id);
  if (given == nullptr) return {};
  std::vector<std::string> ids;
  for (const AutoFillProjectionOverlayVariant& variant : variants) {
    if (overlay_variants_equal(variant, *given)) ids.push_back(variant.overlay_variant_id);
  }
  return ids;
}

}  // namespace kerbonix::auto_fill::plan
