/*
 * Reads candidate keys, barcodes and lot results out of Discogs summaries held as Json, and writes
 * stored field values back into a summary. Keys taken from a summary feed the legacy merges, which
 * add them to a clear target, scoped to a lot item when an index is given. The lot builder makes
 * its item snapshots through the functions of source_snapshot.cpp, which in turn calls the
 * candidate, selection and barcode readers here, so a change to those readers also changes the
 * snapshots. Nothing is shared between calls; a clear target, a summary or a candidate list is
 * changed in place through its argument.
 */
#include "sources/discogs/source_result_helpers.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "resolution/scoring/identifier_codes.hpp"
#include "source_coordinator/source_key_filters.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/lot_entries.hpp"
#include "sources/discogs/match_summaries.hpp"
#include "sources/discogs/source_snapshot.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_result_keys.hpp"

namespace kerbonix::sources::discogs {

namespace {

using pipeline::SourceMatchClearTarget;
using scoring_kind = resolution::scoring::IdentifierKind;

// The pointer looks into the given object and is invalid once that object is destroyed or rebuilt.
// Null stands for both a non-object and an absent name.
const Json* object_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Drops a leading identifier label (any case) and the ": " run after it.
std::string_view without_identifier_label(std::string_view text) {
  // Seven characters are enough, since the longest label, "barcode", has seven; a shorter text
  // gives just what it holds.
  const std::string head = ascii_lower(text.substr(0, 7));
  std::size_t label = 0;
  if (head.starts_with("upc") || head.starts_with("ean")) {
    label = 3;
  } else if (head.starts_with("barcode")) {
    label = 7;
  } else if (head.starts_with("gtin")) {
    label = 4;
  }
  if (label == 0) return text;
  text.remove_prefix(label);
  // Nothing but colons and spaces after the label, as in "UPC:", gives an empty view, which the
  // caller turns down.
  const std::size_t rest = text.find_first_not_of(": ");
  return rest == std::string_view::npos ? std::string_view() : text.substr(rest);
}

// Strips the label, gathers the digits and lets the check digit decide. "UPC: 0 36000-29145 2"
// gives "036000291452", a valid UPC-A. "0036000291452" reads as an EAN-13 and loses its leading 0,
// so both spellings end as the same twelve digits.
std::optional<std::string> barcode_from_text(std::string_view raw) {
  const std::string_view text = without_identifier_label(trim_unicode_whitespace(raw));
  if (text.empty()) return std::nullopt;
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if (c != ' ' && c != '-') {
      // One other character rejects the whole text, so digits scattered through a remark are not
      // pieced together into a code.
      return std::nullopt;
    }
  }
  const auto code = resolution::scoring::classify_identifier_code(digits);
  if (!code.valid) return std::nullopt;
  if (code.kind == scoring_kind::upc_a) return digits;
  if (code.kind == scoring_kind::ean_13) return digits.front() == '0' ? digits.substr(1) : digits;
  return std::nullopt;
}

// Shared body of the two legacy merges; no lot index means the listing as a whole. The target's
// keys are a set, so merging the same keys twice adds nothing.
void add_legacy_keys(SourceMatchClearTarget& target, std::span<const std::string> keys,
                     std::optional<std::int64_t> lot_index) {
  if (target.has_stored_result || !target.covers_all_origins) return;
  if (lot_index) {
    std::set<std::string> lot_keys = source_coordinator::lot_candidate_keys(keys, *lot_index);
    target.candidate_keys.merge(lot_keys);
    return;
  }
  for (const std::string& key : keys) {
    if (auto normalized = pipeline::into_normalized_key(key)) target.candidate_keys.insert(std::move(*normalized));
  }
}

// Bytes outside ASCII must match exactly. The size test comes first and spares the two lower-cased
// copies.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Sets a member of an object whose members stand in ascending name order,
// keeping that order when the member is new.
void put_ordered_member(Json& object, const std::string& name, Json value) {
  if (auto it = object.find(name); it != object.end()) {
    *it = std::move(value);
    return;
  }
  // A new member has to go before the first greater name, so the object is rebuilt: adding
  // "fields" to match, notes, status gives fields, match, notes, status. Pointers into the old
  // object must not be used afterwards.
  Json out = Json::object();
  bool placed = false;
  for (auto& [key, existing] : object.items()) {
    if (!placed && name < key) {
      out[name] = std::move(value);
      placed = true;
    }
    out[key] = std::move(existing);
  }
  // Reached with no greater name present, which includes an empty object: the new member goes
  // last.
  if (!placed) out[name] = std::move(value);
  object = std::move(out);
}

}  // namespace

std::vector<std::string> collect_distinct_discogs_candidate_keys(std::span<const Json> values) {
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const Json& value : values) {
    // The set takes a copy of the key, so the original can then be moved into the vector, which
    // keeps the first-seen order.
    auto key = discogs_candidate_key(value);
    if (key && seen.insert(*key).second) keys.push_back(std::move(*key));
  }
  return keys;
}

std::vector<std::string> discogs_summary_selected_keys(const std::optional<Json>& summary) {
  if (!summary) return {};
  return collect_distinct_discogs_candidate_keys(collect_discogs_selected_results(*summary));
}

void merge_legacy_selected_keys(SourceMatchClearTarget& target, std::span<const std::string> keys) {
  add_legacy_keys(target, keys, std::nullopt);
}

void merge_legacy_lot_selected_keys(SourceMatchClearTarget& target, std::span<const std::string> keys,
                                    std::int64_t lot_index) {
  add_legacy_keys(target, keys, lot_index);
}

void refresh_discogs_summary_selection_fields(Json& summary, const SourceMatchClearTarget& target,
                                              std::optional<std::int64_t> lot_index) {
  if (!summary.is_object()) return;
  const Json* match = object_member(summary, "match");
  const Json* selected = match ? object_member(*match, "selected") : nullptr;
  if (selected == nullptr) return;
  // The key is held as a string of its own because put_ordered_member below may rebuild the
  // summary, which leaves match and selected dangling.
  auto key = discogs_candidate_key(*selected);
  if (!key) return;
  // Lot evidence is stored under scoped keys, so for item 2 "release:123" has to become
  // "lot:2:release:123" before the search, or it would match nothing.
  if (lot_index) key = pipeline::discogs_lot_candidate_key_text(*lot_index, ascii_lower(*key));

  const auto& evidence = target.snapshot.evidence;
  auto found = std::ranges::find_if(evidence, [&](const pipeline::SourceEvidenceCandidate& entry) {
    return entry.result_id && ascii_iequals(*entry.result_id, *key) && !entry.field_values.empty();
  });
  if (found == evidence.end()) return;

  // The old "fields" object is replaced whole, so names the evidence lacks disappear. An existing
  // suggested title stays when the evidence has no title.
  Json fields = Json::object();
  for (const auto& [name, value] : found->field_values) fields[name] = value;
  put_ordered_member(summary, "fields", std::move(fields));
  if (auto title = found->field_values.find("title"); title != found->field_values.end()) {
    put_ordered_member(summary, "suggested_title", title->second);
  }
}

// Entries are merged in array order, and the merge first drops what the lot holds for that index,
// so of two entries with the same index the later one wins.
pipeline::SourceResultSnapshot build_discogs_lot_source_result(std::span<const Json> lot_entries,
                                                               std::string updated_at) {
  pipeline::SourceResultSnapshot lot;
  for (const Json& entry : lot_entries) {
    const std::optional<std::int64_t> index = lot_integer_index(entry);
    // A negative index names no lot item: its keys could never be addressed.
    if (!index || *index < 0) continue;
    auto item = build_discogs_source_result(lot_entry_summary(entry), updated_at,
                                            pipeline::SourceSelectionUseOrigin::manual);
    merge_discogs_lot_source_result(lot, std::move(item), *index, updated_at);
  }
  return lot;
}

std::optional<std::string> extract_barcode_from_identifiers(std::span<const Json> values) {
  for (const Json& value : values) {
    if (!value.is_string()) continue;
    if (auto code = barcode_from_text(value.get_ref<const std::string&>())) return code;
  }
  return std::nullopt;
}

std::vector<pipeline::SourceCandidate> collect_discogs_candidates(std::span<const Json> values) {
  std::vector<pipeline::SourceCandidate> candidates;
  for (const Json& value : values) {
    if (auto candidate = read_candidate_summary_fields(value)) candidates.push_back(std::move(*candidate));
  }
  return candidates;
}

std::vector<pipeline::SourceSelection> collect_discogs_selections(std::span<const Json> values,
                                                                  pipeline::SourceSelectionUseOrigin use_origin) {
  std::vector<pipeline::SourceSelection> selections;
  for (const Json& value : values) {
    if (auto selection = read_candidate_score_and_reasons(value, use_origin)) selections.push_back(std::move(*selection));
  }
  return selections;
}

std::vector<std::string> collect_lot_scoped_keys(const std::set<std::string>& keys,
                                                 std::optional<std::int64_t> lot_index) {
  std::vector<std::string> scoped;
  for (const std::string& key : keys) {
    if (matches_lot_item_key(lot_index, key)) scoped.push_back(key);
  }
  return scoped;
}

void remove_discogs_candidate_by_key(std::vector<Json>& candidates, const std::optional<std::string>& key) {
  if (!key) {
    candidates.clear();
    return;
  }
  // An empty optional equals no string, which is what keeps values without a key. The comparison
  // is case-sensitive, unlike the evidence search above.
  std::erase_if(candidates, [&](const Json& candidate) { return discogs_candidate_key(candidate) == *key; });
}

}  // namespace kerbonix::sources::discogs
