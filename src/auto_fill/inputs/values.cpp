/*
 * Reduces field paths to keys and value texts to compact parts, and builds the remaining list and
 * decision helpers on those two forms. Path matching goes through canonical item-specific keys,
 * while value matching compares lower-cased ASCII letters and digits part by part. Taking back
 * automatic picks chains several helpers: recent decisions are keyed, the first one for a key is
 * checked against the listing's present text, and those still standing become clear changes. The
 * functions share no mutable state, but the decision list must arrive newest first.
 */
#include "auto_fill/inputs/values.hpp"

#include <algorithm>

#include "auto_fill/model/decision_reads.hpp"
#include "common/setting_text.hpp"
#include "common/uuid.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::auto_fill::inputs {

using records::collapse_whitespace;
using records::compact_alphanumeric;

namespace {

constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";

// The name after "item_specifics." (prefix exactly so, on the trimmed path),
// or none; the name is not trimmed.
std::optional<std::string_view> item_specific_rest(std::string_view trimmed_path) {
  // A path that is just the prefix gives a present but empty name, not none, so callers check for
  // emptiness themselves. The result is a view into the caller's text.
  if (trimmed_path.size() < kItemSpecificsPrefix.size() || !trimmed_path.starts_with(kItemSpecificsPrefix)) {
    return std::nullopt;
  }
  return trimmed_path.substr(kItemSpecificsPrefix.size());
}

// ASCII letters (lower-cased) and digits only.
std::string compact_lower(std::string_view text) { return ascii_lower(compact_alphanumeric(text)); }

// Entries are reduced whole, so "Blue, Red" becomes the single entry "bluered". An entry that
// reduces to nothing is dropped and later ones move up, which matters to the leading-run
// comparison.
std::vector<std::string> compacted_list(std::span<const std::string> list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const std::string& entry : list) {
    std::string compact = compact_lower(entry);
    if (!compact.empty()) out.push_back(std::move(compact));
  }
  return out;
}

// The canonical key of a path's item-specific name, none when the path names
// no item specific or the name has no key.
std::optional<std::string> item_specific_match_key(std::string_view path) {
  const auto rest = item_specific_rest(trim_unicode_whitespace(path));
  if (!rest) return std::nullopt;
  const std::string_view name = trim_unicode_whitespace(*rest);
  if (name.empty()) return std::nullopt;
  std::string key = item_specifics::canonical_item_specific_key(name);
  if (key.empty()) return std::nullopt;
  return key;
}

// Works for both the set and the span of exclusions. It scans linearly because alias matches
// cannot be found by a plain set lookup; an empty list matches nothing.
template <class Paths>
bool matches_any(std::string_view path, const Paths& exclusions) {
  return std::ranges::any_of(exclusions,
                             [&](const std::string& exclusion) { return auto_fill_field_paths_match(path, exclusion); });
}

// Whether a leading run of `longer` equals `shorter`.
bool leads(std::span<const std::string> shorter, std::span<const std::string> longer) {
  // The size test must come first, since `std::equal` reads as many entries from `longer` as
  // `shorter` has. An empty `shorter` leads everything, so callers rule it out beforehand.
  return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

}  // namespace

std::optional<std::string> auto_fill_field_key(std::string_view field_path) {
  const std::string_view trimmed = trim_unicode_whitespace(field_path);
  if (trimmed.empty()) return std::nullopt;
  const std::string lowered = ascii_lower(trimmed);
  // Lower-casing serves only this test. The prefix check and the returned path below use the
  // original case, so "Title" and "title" stay different keys.
  if (lowered == "condition" || lowered == "ebay_condition_id" || lowered == "ebay_condition_descriptors" ||
      lowered == "ebay_condition_descriptors_json") {
    return std::string("condition");
  }
  if (const auto rest = item_specific_rest(trimmed)) {
    std::string key = item_specifics::canonical_item_specific_key(*rest);
    if (key.empty()) return std::nullopt;
    return std::string(kItemSpecificsPrefix) + key;
  }
  return std::string(trimmed);
}

bool auto_fill_field_paths_match(std::string_view first, std::string_view second) {
  // Paths outside the item specifics can match only here, by exact trimmed text. "condition" and
  // "ebay_condition_id" therefore do not match, although they share a field key; callers that want
  // them joined convert to the key first.
  if (trim_unicode_whitespace(first) == trim_unicode_whitespace(second)) return true;
  const auto first_key = item_specific_match_key(first);
  const auto second_key = item_specific_match_key(second);
  // Both keys must exist, so two differently spelled names without a key do not match each other.
  return first_key && second_key && item_specifics::item_specific_keys_match(*first_key, *second_key);
}

std::optional<std::string> current_listing_field_text(const listings::Listing& listing,
                                                      const std::map<std::string, Json>& item_specifics,
                                                      std::string_view field_path) {
  const std::string_view path = trim_unicode_whitespace(field_path);
  if (path == "title") return listing.title;
  if (path == "description") return listing.description;
  if (path == "condition") return listing.condition;
  if (path == "price") return common::format_plain_number(listing.price);
  // A missing category gives present, empty text, which callers can tell apart from the none
  // returned for an unknown path.
  if (path == "category_id") return listing.category_id.value_or("");
  if (path == "category_name") return listing.category_name.value_or("");
  if (path == "category_path") return listing.category_path.value_or("");
  if (path == "ebay_condition_id") return std::to_string(listing.offer.condition_id);
  if (path == "ebay_condition_descriptors" || path == "ebay_condition_descriptors_json") {
    return listing.offer.condition_descriptors_json;
  }
  // The size check sends a bare "item_specifics." on to the final none instead of matching an
  // empty name against the listing's keys.
  if (const auto rest = item_specific_rest(path); rest && path.size() > kItemSpecificsPrefix.size()) {
    const std::string_view name = trim_unicode_whitespace(*rest);
    for (const auto& [key, value] : item_specifics) {
      if (item_specifics::item_specific_keys_match(key, name)) return records::stringify_json_value(value);
    }
  }
  return std::nullopt;
}

std::vector<std::string> auto_fill_value_parts(std::string_view value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Reaching `start == value.size()` is allowed and ends after one empty part. "Blue,,Red" gives
  // "blue" and "red", as the blank middle part is dropped.
  while (start <= value.size()) {
    const std::size_t comma = value.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? value.size() : comma;
    std::string part = compact_lower(trim_unicode_whitespace(value.substr(start, end - start)));
    if (!part.empty()) parts.push_back(std::move(part));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

bool auto_fill_values_match(std::string_view first, std::string_view second) {
  // Comparing the collapsed text first lets values without ASCII letters or digits equal
  // themselves, as their part lists are empty.
  if (collapse_whitespace(first) == collapse_whitespace(second)) return true;
  const std::vector<std::string> first_parts = auto_fill_value_parts(first);
  // Without the emptiness check, two different texts that both reduce to nothing would count as
  // the same value. Part order matters: "Blue, Red" matches "blue,red" but not "Red, Blue".
  return !first_parts.empty() && first_parts == auto_fill_value_parts(second);
}

bool value_parts_lead(std::string_view value, std::span<const std::string> list) {
  const std::vector<std::string> parts = auto_fill_value_parts(value);
  // "Blue, Red" leads the list "blue", "red", "green"; "Red" alone does not, because the
  // comparison starts at the first entry.
  return !parts.empty() && leads(parts, compacted_list(list));
}

bool value_is_one_of(std::string_view value, std::span<const std::string> list) {
  const std::vector<std::string> parts = auto_fill_value_parts(value);
  // A value with several parts is refused even if each part is in the list, and so is one that
  // reduces to nothing.
  if (parts.size() != 1) return false;
  const std::vector<std::string> entries = compacted_list(list);
  return std::ranges::find(entries, parts.front()) != entries.end();
}

bool value_lists_extend(std::string_view first, std::string_view second) {
  const std::vector<std::string> a = auto_fill_value_parts(first);
  const std::vector<std::string> b = auto_fill_value_parts(second);
  // Lists of equal length are either the same or different, never an extension. For "a" and "a, b"
  // the sizes are 1 and 2, so the shorter is tested as the start of the longer, whichever argument
  // it came from.
  if (a.empty() || b.empty() || a.size() == b.size()) return false;
  return a.size() < b.size() ? leads(a, b) : leads(b, a);
}

bool auto_fill_flag_text(const std::optional<std::string>& text) {
  if (!text) return false;
  const std::string lowered = ascii_lower(trim_unicode_whitespace(*text));
  return lowered == "1" || lowered == "on" || lowered == "yes" || lowered == "true";
}

bool auto_fill_field_path_matches_any(std::string_view path, const std::set<std::string>& paths) {
  return matches_any(path, paths);
}

void drop_matching_paths(std::vector<std::string>& paths, std::span<const std::string> exclusions) {
  // `std::erase_if` keeps the remaining order, and alias spellings of an excluded item specific
  // are removed too.
  std::erase_if(paths, [&](const std::string& path) { return matches_any(path, exclusions); });
}

void drop_matching_path_values(std::vector<std::pair<std::string, std::string>>& path_values,
                               std::span<const std::string> exclusions) {
  std::erase_if(path_values, [&](const auto& entry) { return matches_any(entry.first, exclusions); });
}

std::vector<std::string> field_inventory_keys(std::span<const auto_fill::model::AutoFillPlanSnapshotField> fields) {
  std::vector<std::string> keys;
  keys.reserve(fields.size());
  for (const auto_fill::model::AutoFillPlanSnapshotField& field : fields) {
    const std::string_view trimmed = trim_unicode_whitespace(field.field_path);
    if (trimmed.empty()) continue;
    if (const auto rest = item_specific_rest(trimmed)) {
      // Three outcomes: a usable group contributes its first name, a group with no usable first
      // name drops the field, and a name unknown to the table falls through to the lower-cased
      // path with its prefix. The result can thus be shorter than `fields`, so its indexes are not
      // field positions.
      const auto* group = item_specifics::item_specific_alias_group(item_specifics::normalize_item_specific_key(*rest));
      if (group != nullptr) {
        if (group->empty() || group->front().empty()) continue;
        keys.push_back(group->front());
        continue;
      }
    }
    keys.push_back(ascii_lower(trimmed));
  }
  return keys;
}

std::vector<ApplyFieldChange> changes_outside_paths(std::span<const ApplyFieldChange> changes,
                                                    const std::set<std::string>& field_paths) {
  std::vector<ApplyFieldChange> outside;
  for (const ApplyFieldChange& change : changes) {
    // The change's path becomes its field key before matching, so a change on "ebay_condition_id"
    // falls inside a set that lists "condition". A path without a key cannot be inside the set,
    // and its change is kept.
    const auto key = auto_fill_field_key(change.field_path);
    if (!key || !auto_fill_field_path_matches_any(*key, field_paths)) outside.push_back(change);
  }
  return outside;
}

AutoFillDecisionActor auto_fill_decision_actor(const std::optional<std::string>& origin) {
  if (origin && ascii_lower(trim_unicode_whitespace(*origin)) == "manual") return {"user", "user_override"};
  return {"system", "system_pick"};
}

ApplyFieldChange build_auto_fill_clear_change(std::string_view field_key, std::string_view reason) {
  ApplyFieldChange change;
  change.field_path = std::string(field_key);
  change.source = "auto_fill";
  change.reasons = {std::string(reason)};
  change.action = "cleared";
  change.actor = "system";
  change.decision_kind = "system_clear";
  // The comparison is exact, so callers must pass the field key and not a raw path: "Condition"
  // would be cleared without resetting the related id and descriptors.
  if (field_key == "condition") {
    change.related_values = std::map<std::string, std::string>{{"ebay_condition_id", "0"},
                                                               {"ebay_condition_descriptors_json", "{}"}};
  }
  return change;
}

std::vector<std::pair<std::string, std::string>> collect_standing_auto_fill_values(
    const listings::Listing& listing, std::span<const FieldDecisionRecord> recent_decisions) {
  // Parsed once, ahead of the loop, and reused for each item-specific lookup.
  const std::map<std::string, Json> item_specifics = records::parse_json_object_text(listing.item_specifics_json);
  std::set<std::string> decided;
  std::vector<std::pair<std::string, std::string>> standing;
  for (const FieldDecisionRecord& decision : recent_decisions) {
    auto key = auto_fill_field_key(decision.field_path);
    // The key is claimed before the decision is judged. Given a user edit of "title" and then an
    // older system pick of it, the edit claims the key and fails the pick test, and the older pick
    // is skipped as a repeat. Claiming only after the tests would bring that pick back.
    if (!key || !decided.insert(*key).second) continue;
    if (*key == "condition" && ascii_lower(trim_unicode_whitespace(decision.field_path)) != "condition") continue;
    if (!auto_fill::model::is_auto_fill_system_pick(decision.actor, decision.action, decision.workflow_owner,
                                             decision.decision_kind) ||
        trim_unicode_whitespace(decision.value).empty()) {
      continue;
    }
    // Looked up by key, not by the decision's own path, so an alias spelling still finds the
    // listing's item specific.
    auto current = current_listing_field_text(listing, item_specifics, *key);
    if (!current || trim_unicode_whitespace(*current).empty()) continue;
    // Only white space is forgiven here, more strictly than in `auto_fill_values_match`. If the
    // pick was "33 RPM" and the listing now says "33rpm", the value counts as changed and is left
    // alone.
    if (collapse_whitespace(*current) == collapse_whitespace(decision.value)) {
      standing.emplace_back(std::move(*key), std::move(*current));
    }
  }
  return standing;
}

std::vector<ApplyFieldChange> build_auto_unfill_changes(const listings::Listing& listing,
                                                        std::span<const FieldDecisionRecord> recent_decisions) {
  std::vector<ApplyFieldChange> changes;
  // Only the key is needed, as a clear change does not carry the old value. The changes keep the
  // order of the standing values.
  for (const auto& [key, value] : collect_standing_auto_fill_values(listing, recent_decisions)) {
    changes.push_back(build_auto_fill_clear_change(key, "auto_unfilled"));
  }
  return changes;
}

ApplyFieldValuesResult empty_auto_fill_clear_result(std::string_view listing_id, std::string_view updated_at,
                                                    const std::optional<std::string>& operation_id) {
  ApplyFieldValuesResult result;
  result.listing_id = std::string(listing_id);
  result.updated_at = std::string(updated_at);
  // A given id is used as it is, even if empty; a new one is made only when the optional holds
  // nothing.
  result.operation_id = operation_id ? *operation_id : common::new_uuid_v4();
  return result;
}

void push_unique_auto_fill_candidate(std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate>& candidates,
                                     const auto_fill::model::AutoFillPlanSnapshotDecision& decision) {
  const std::string_view value = trim_unicode_whitespace(decision.value);
  const std::string_view source = trim_unicode_whitespace(decision.source);
  const bool present = std::ranges::any_of(candidates, [&](const auto_fill::model::AutoFillPlanSnapshotCandidate& c) {
    // Trimming applies to the comparison alone; the added candidate keeps the decision's text
    // untrimmed. The same value from another source is a separate candidate.
    return trim_unicode_whitespace(c.value) == value && trim_unicode_whitespace(c.source) == source;
  });
  // The candidate already there stays untouched, so the decision's score and reasons are not
  // merged into it.
  if (present) return;
  auto_fill::model::AutoFillPlanSnapshotCandidate added;
  added.value = decision.value;
  added.source = decision.source;
  added.score = decision.score;
  added.reasons = decision.reasons;
  added.evidence_ref = decision.evidence_ref;
  added.confidence_formula_json = decision.confidence_formula_json;
  candidates.push_back(std::move(added));
}

void retain_seller_listing_allowed_candidates(std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate>& candidates,
                                              std::string_view field_path, std::string_view display_path) {
  std::erase_if(candidates, [&](const auto_fill::model::AutoFillPlanSnapshotCandidate& candidate) {
    const std::string family = sources::pipeline::source_family_key(candidate.source);
    // A refusal under either path removes the candidate. Checking only one would let through a
    // value that the rules refuse under the field's other name.
    return !item_specifics::seller_listing_fill_allowed(family, field_path) ||
           !item_specifics::seller_listing_fill_allowed(family, display_path);
  });
}

std::vector<IndexedFieldKey> index_field_keys(std::span<const auto_fill::model::AutoFillPlanSnapshotField> fields,
                                              std::size_t first_position) {
  std::vector<IndexedFieldKey> keys;
  keys.reserve(fields.size());
  for (std::size_t j = 0; j < fields.size(); ++j) {
    auto key = auto_fill_field_key(fields[j].field_path);
    // A field without a key still gets an entry, unlike in `field_inventory_keys`, so entry j
    // describes `fields[j]`. With `first_position` 10 the third field has position 12. A blank
    // path gives an empty key.
    keys.push_back({key ? std::move(*key) : ascii_lower(trim_unicode_whitespace(fields[j].field_path)),
                    first_position + j});
  }
  return keys;
}

}  // namespace kerbonix::auto_fill::inputs
