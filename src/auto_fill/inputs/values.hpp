#pragma once
// How Auto Fill tells that two field paths name the same field and that two
// values are the same value, who it says made a decision, the changes that take
// its own values back, and the small list operations on resolved plan fields.
// Pure functions: no database, no clock.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "core/json.hpp"
#include "decision_ledger/decision_records.hpp"
#include "decision_ledger/field_change.hpp"
#include "listings/listing.hpp"

namespace kerbonix::auto_fill::inputs {

using decision_ledger::ApplyFieldChange;
using decision_ledger::ApplyFieldValuesResult;
using decision_ledger::FieldDecisionRecord;

// ---- field keys ----

// The identity of a field path across Auto Fill: the four spellings of the
// condition (any ASCII case) give "condition"; "item_specifics.<name>" (prefix
// exactly so) gives the prefix and the name's canonical key; anything else the
// trimmed path as spelled. Blank paths, and item-specific names without a key,
// have none.
std::optional<std::string> auto_fill_field_key(std::string_view field_path);

// Equal once trimmed, or both item-specific paths whose names match by key
// ("item_specifics.Record Label" and "item_specifics.label").
bool auto_fill_field_paths_match(std::string_view first, std::string_view second);
// Some path of the set names the same field as `path` (as above).
bool auto_fill_field_path_matches_any(std::string_view path, const std::set<std::string>& paths);

// ---- values ----

// The comma-separated parts of a value, each trimmed and reduced to its ASCII
// letters and digits in lower case; parts that end up empty are dropped
// ("33 RPM, Vinyl" gives "33rpm", "vinyl").
std::vector<std::string> auto_fill_value_parts(std::string_view value);

// The same text once runs of white space are collapsed, or the same non-empty
// list of value parts ("Blue,  Red" and "blue, red").
bool auto_fill_values_match(std::string_view first, std::string_view second);

// The value's parts are the leading entries of the list, each entry reduced
// the same way (not split); an empty value never leads.
bool value_parts_lead(std::string_view value, std::span<const std::string> list);

// The value is a single part equal to one reduced entry of the list.
bool value_is_one_of(std::string_view value, std::span<const std::string> list);

// One value's parts are a strict leading run of the other's ("a" and "a, b").
bool value_lists_extend(std::string_view first, std::string_view second);

// "1", "on", "yes" or "true" (trimmed, any ASCII case); absent or anything
// else is off.
bool auto_fill_flag_text(const std::optional<std::string>& text);

// The listing's text of a field on the trimmed path: its columns as stored,
// the price in its shortest decimal form, a missing category as the empty
// text, and an item specific as the first entry of the map (the listing's
// item specifics, in key order) whose name matches by key. Paths the listing
// has no column for give none.
std::optional<std::string> current_listing_field_text(const listings::Listing& listing,
                                                      const std::map<std::string, Json>& item_specifics,
                                                      std::string_view field_path);

// ---- path lists ----

// Removes, in place and keeping order, every path matching an exclusion.
void drop_matching_paths(std::vector<std::string>& paths, std::span<const std::string> exclusions);
void drop_matching_path_values(std::vector<std::pair<std::string, std::string>>& path_values,
                               std::span<const std::string> exclusions);

// One inventory key per field with a non-blank path, in field order and with
// duplicates: an item specific known to the alias table by its group's key
// (bare, without the prefix), anything else by its trimmed, lower-cased path.
std::vector<std::string> field_inventory_keys(std::span<const auto_fill::model::AutoFillPlanSnapshotField> fields);

// Copies of the changes that fall outside every field of the set: changes
// whose path has no field key, and those whose key matches none of the paths.
std::vector<ApplyFieldChange> changes_outside_paths(std::span<const ApplyFieldChange> changes,
                                                    const std::set<std::string>& field_paths);

// ---- actors and clear changes ----

struct AutoFillDecisionActor {
  std::string actor;
  std::string decision_kind;
  friend bool operator==(const AutoFillDecisionActor&, const AutoFillDecisionActor&) = default;
};

// A plan the user started ("manual", trimmed, any ASCII case) is the user's
// override; every other origin, or none, is the system's pick.
AutoFillDecisionActor auto_fill_decision_actor(const std::optional<std::string>& origin);

// The change that empties a field Auto Fill filled, with the reason
// ("auto_unfilled" or "auto_unfilled_unsupported"). Clearing "condition" also
// resets its condition id and descriptors.
ApplyFieldChange build_auto_fill_clear_change(std::string_view field_key, std::string_view reason);

// The values Auto Fill picked that still stand on the listing, as (field key,
// current text), in decision order. Decisions come newest first and the first
// one of a key decides it: a later user edit hides an earlier Auto Fill pick.
// Only decisions on the condition itself count for the condition.
std::vector<std::pair<std::string, std::string>> collect_standing_auto_fill_values(
    const listings::Listing& listing, std::span<const FieldDecisionRecord> recent_decisions);

// One "auto_unfilled" clear change per standing Auto Fill value.
std::vector<ApplyFieldChange> build_auto_unfill_changes(const listings::Listing& listing,
                                                        std::span<const FieldDecisionRecord> recent_decisions);

// The answer of a clear with nothing to clear: the given operation id, or a
// fresh one, and nothing applied or skipped.
ApplyFieldValuesResult empty_auto_fill_clear_result(std::string_view listing_id, std::string_view updated_at,
                                                    const std::optional<std::string>& operation_id);

// ---- resolved field lists ----

// Adds the decision as a candidate unless one with the same value and source
// (both trimmed) is there; the added one has no support counts or result id.
void push_unique_auto_fill_candidate(std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate>& candidates,
                                     const auto_fill::model::AutoFillPlanSnapshotDecision& decision);

// Keeps, in order, the candidates that a seller listing may supply for the
// field under both its stored path and its display path (the item-specific
// name as the listing spells it); the rest are removed.
void retain_seller_listing_allowed_candidates(std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate>& candidates,
                                              std::string_view field_path, std::string_view display_path);

struct IndexedFieldKey {
  std::string key;
  std::size_t position = 0;
  friend bool operator==(const IndexedFieldKey&, const IndexedFieldKey&) = default;
};

// Each field's key (its field key, else its path trimmed and lower-cased) with
// its position counted from `first_position`, in field order.
std::vector<IndexedFieldKey> index_field_keys(std::span<const auto_fill::model::AutoFillPlanSnapshotField> fields,
                                              std::size_t first_position);

}  // namespace kerbonix::auto_fill::inputs
