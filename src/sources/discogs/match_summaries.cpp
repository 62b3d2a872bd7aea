/*
 * Keeps track of which Discogs candidates are selected for a listing or for one item of its lot.
 * Match inputs are turned into candidate keys, partitions and a common lot scope, and the lot
 * check refuses a request that names no item when a lot is stored. On the summaries, merging adds
 * a new pick to the stored ones, combining orders the picks by claim and restores the release
 * values that fit the winner, and clearing removes picks again. Throughout, the last entry of
 * "selected_results" is the one mirrored in "selected".
 */
#include "sources/discogs/match_summaries.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"

namespace kerbonix::sources::discogs {

namespace {

// "kind:id" of a request, the id in decimal; none for a blank kind.
std::optional<std::string> match_input_candidate_key(const DiscogsMatchInput& input) {
  return records::build_kind_id_key(input.kind, std::to_string(input.id));
}

// The member when the value is an object that has it and it is not null.
const Json* present_member(const Json& object, std::string_view name) {
  // A member holding null is treated like a missing one, so callers need a single check.
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

Json* mutable_match(Json& summary) {
  if (!summary.is_object()) return nullptr;
  auto it = summary.find("match");
  if (it == summary.end() || !it->is_object()) return nullptr;
  return &*it;
}

bool has_nonempty_array(const Json& object, std::string_view name) {
  const Json* member = present_member(object, name);
  return member && member->is_array() && !member->empty();
}

// The release's values a summary carries for its selected candidate.
constexpr std::string_view kSelectionFields[] = {"fields", "applied", "conflicts", "suggested_title"};

}  // namespace

// ---- keys and scopes ----

std::optional<std::string> discogs_selected_candidate_key(const Json& match) {
  const Json* selected = present_member(match, "selected");
  if (!selected) return std::nullopt;
  return discogs_candidate_key(*selected);
}

// A negative lot index is refused before the key is looked at. A blank kind and a key that does
// not normalise give the same missing-identity error. The lot index decides whether the partition
// belongs to one lot item or to the listing as a whole.
Result<SourceResultPartition> discogs_match_partition(const DiscogsMatchInput& input) {
  if (input.lot_index && *input.lot_index < 0) return fail(ErrorKind::invalid_input, std::string(kInvalidDiscogsLotIndex));
  auto key = match_input_candidate_key(input);
  std::optional<std::string> normalized;
  if (key) normalized = pipeline::normalize_source_result_id(SourceId::discogs, *key);
  if (!normalized) return fail(ErrorKind::invalid_input, std::string(kMissingDiscogsMatchIdentity));
  if (input.lot_index) return SourceResultPartition::discogs_lot_candidate(*input.lot_index, std::move(*normalized));
  return SourceResultPartition::candidate(std::move(*normalized));
}

// Keys keep the order of the inputs and repeats are not removed. One input without a key fails the
// whole call, so no partial list comes back.
Result<std::vector<std::string>> discogs_match_selection_keys(std::span<const DiscogsMatchInput> inputs) {
  std::vector<std::string> keys;
  keys.reserve(inputs.size());
  for (const auto& input : inputs) {
    auto key = match_input_candidate_key(input);
    if (!key) return fail(ErrorKind::invalid_input, std::string(kMissingDiscogsMatchIdentity));
    if (input.lot_index) {
      keys.push_back(pipeline::discogs_lot_candidate_key_text(*input.lot_index, *key));
    } else {
      keys.push_back(std::move(*key));
    }
  }
  return keys;
}

// A successful empty optional means the whole listing, not a failure. Inputs for lots 2 and 2 give
// 2; 2 and 3 fail, and so do 2 and no lot, because an absent index differs from any number.
Result<std::optional<std::int64_t>> discogs_match_lot_scope(std::span<const DiscogsMatchInput> inputs) {
  if (inputs.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingDiscogsMatches));
  const std::optional<std::int64_t> lot = inputs.front().lot_index;
  for (const auto& input : inputs) {
    if (input.lot_index != lot) return fail(ErrorKind::invalid_input, std::string(kDiscogsBatchScopeMixed));
  }
  return lot;
}

// ---- lot checks ----

bool discogs_lot_item_required(std::optional<std::int64_t> lot_index, const std::optional<std::string>& stored_lot_json) {
  if (lot_index || !stored_lot_json) return false;
  const std::string_view text = trim_unicode_whitespace(*stored_lot_json);
  if (text.empty()) return false;
  auto parsed = records::parse_json_text(text);
  // Only a readable empty array counts as having no lot. Unreadable text or JSON of another type
  // still demands an item index.
  return !(parsed && parsed->is_array() && parsed->empty());
}

Result<void> require_lot_item_for_discogs_lot(std::optional<std::int64_t> lot_index,
                                              const std::optional<std::string>& stored_lot_json) {
  if (discogs_lot_item_required(lot_index, stored_lot_json))
    return fail(ErrorKind::invalid_input, std::string(kChooseDiscogsLotItem));
  return {};
}

// ---- summary edits ----

std::vector<Json> collect_discogs_selected_results(const Json& summary) {
  const Json* match = present_member(summary, "match");
  if (!match || !match->is_object()) return {};
  // The list takes precedence; a summary with only "selected" is read as a list of one.
  if (has_nonempty_array(*match, "selected_results")) {
    const Json& list = (*match)["selected_results"];
    return std::vector<Json>(list.begin(), list.end());
  }
  if (const Json* selected = present_member(*match, "selected")) return {*selected};
  return {};
}

void merge_discogs_match_selection(const std::optional<Json>& stored, Json& summary) {
  Json* match = mutable_match(summary);
  if (!match) return;
  const Json* selected = present_member(*match, "selected");
  if (!selected) return;

  // A copy, since the entry moves into the list below while the match keeps its own "selected".
  Json current = *selected;
  const std::optional<std::string> current_key = discogs_candidate_key(current);
  std::vector<Json> chosen = stored ? collect_discogs_selected_results(*stored) : std::vector<Json>{};
  // Removing the same candidate before appending keeps it unique and puts it last: stored A, B and
  // a new A give B, A. Two absent keys compare equal, so a pick without a key replaces stored ones
  // without a key.
  std::erase_if(chosen, [&](const Json& entry) { return discogs_candidate_key(entry) == current_key; });
  chosen.push_back(std::move(current));

  Json candidates = Json::array();
  std::set<std::string> candidate_keys;
  if (const Json* listed = present_member(*match, "candidates"); listed && listed->is_array()) {
    candidates = *listed;
    for (const Json& entry : candidates) {
      if (auto key = discogs_candidate_key(entry)) candidate_keys.insert(std::move(*key));
    }
  }
  // A chosen candidate stays offered even when the new search did not find it.
  for (const Json& entry : chosen) {
    auto key = discogs_candidate_key(entry);
    // Entries without a key, already listed, or lacking a non-blank title are not added to the
    // candidates, though they remain in "selected_results".
    if (!key || candidate_keys.contains(*key)) continue;
    const Json* title = present_member(entry, "title");
    if (!title || !title->is_string() || is_unicode_blank(title->get_ref<const std::string&>())) continue;
    candidates.push_back(entry);
    candidate_keys.insert(std::move(*key));
  }
  if (!candidates.empty()) (*match)["candidates"] = std::move(candidates);
  (*match)["selected_results"] = Json(std::move(chosen));
}

void combine_discogs_match_summary(SourceCoordinator& coordinator, const ListingId& listing_id,
                                   std::optional<std::int64_t> lot_index, const std::optional<Json>& stored,
                                   Json& summary) {
  std::vector<Json> chosen = collect_discogs_selected_results(summary);
  // The claim order matters only between two or more picks. Inside a lot, the key needs the lot
  // prefix to name that item's candidate rather than one of the whole listing.
  if (chosen.size() >= 2) {
    pipeline::sort_by_latest_claim(coordinator, listing_id, SourceId::discogs, chosen, [&](const Json& entry) {
      auto key = discogs_candidate_key(entry);
      if (key && lot_index) key = pipeline::discogs_lot_candidate_key_text(*lot_index, *key);
      return key;
    });
  }
  if (chosen.empty()) return;

  if (!summary.is_object()) fatal("Discogs summaries are JSON objects");
  Json& match = summary["match"];
  if (match.is_null()) match = Json::object();
  if (!match.is_object()) fatal("Discogs match summaries are JSON objects");
  // The key and the "selected" copy must be taken before the list is moved from.
  const std::optional<std::string> new_key = discogs_candidate_key(chosen.back());
  match["selected"] = chosen.back();
  match["selected_results"] = Json(std::move(chosen));

  if (!stored) return;
  const Json* stored_match = present_member(*stored, "match");
  const std::optional<std::string> stored_key =
      stored_match ? discogs_selected_candidate_key(*stored_match) : std::nullopt;
  // The new summary's values describe the candidate its search picked, which may not be the one
  // that won by claim. If B won and was also the stored selection, B's stored values replace those
  // just found for A. Members the stored summary lacks are left as they are.
  if (stored_key != new_key) return;
  for (std::string_view name : {"fields", "applied", "conflicts", "suggested_title", "status"}) {
    auto it = stored->find(name);
    if (it != stored->end()) summary[std::string(name)] = *it;
  }
}

// Keys are plain candidate keys without a lot prefix, trimmed and lower-cased before comparing.
// They are handled one after another, each on the result of the one before; an absent summary or
// one that is not an object is returned unchanged.
std::optional<Json> clear_discogs_summary_matches(std::optional<Json> summary, std::span<const std::string> keys) {
  if (!summary || !summary->is_object()) return summary;
  Json& doc = *summary;
  for (const std::string& key : keys) {
    // A blank key names no candidate, so it clears nothing.
    std::optional<std::string> cleared = ascii_lower(trim_unicode_whitespace(key));
    if (cleared->empty()) cleared.reset();

    Json* match = mutable_match(doc);
    const bool had_candidates = match && has_nonempty_array(*match, "candidates");
    const std::optional<std::string> before = match ? discogs_selected_candidate_key(*match) : std::nullopt;
    std::optional<std::string> after;
    bool selection_remains = false;
    if (match) {
      std::vector<Json> chosen = collect_discogs_selected_results(doc);
      // Without this check, an absent key would equal that of every entry that has none and remove
      // them all.
      if (cleared) {
        std::erase_if(chosen, [&](const Json& entry) { return discogs_candidate_key(entry) == cleared; });
      }
      if (chosen.empty()) {
        match->erase("selected");
        match->erase("selected_results");
      } else {
        after = discogs_candidate_key(chosen.back());
        (*match)["selected"] = chosen.back();
        (*match)["selected_results"] = Json(std::move(chosen));
        selection_remains = true;
      }
    }
    // The release values belong to the selected candidate and go only when that changes. With
    // picks A, B, clearing A keeps B and its values; clearing B makes A the selection and drops
    // them.
    if (before != after) {
      for (std::string_view name : kSelectionFields) doc.erase(std::string(name));
    }
    // With no pick left, the status tells whether there are still candidates to choose from ("ok")
    // or none ("empty").
    doc["status"] = selection_remains ? "matched" : had_candidates ? "ok" : "empty";
  }
  return summary;
}

// Selected keys are first narrowed to the given scope, so clearing one lot item does not reach the
// picks of another.
std::set<std::string> collect_discogs_clear_keys(const std::set<std::string>& selected_keys,
                                                 std::optional<std::int64_t> lot_index,
                                                 const std::optional<std::string>& candidate_key) {
  std::set<std::string> in_scope;
  for (const std::string& key : selected_keys) {
    if (matches_lot_item_key(lot_index, key)) in_scope.insert(key);
  }
  std::vector<std::string> requested;
  if (candidate_key) {
    if (lot_index) {
      // The candidate key is trimmed and lower-cased before the lot prefix is joined to it;
      // without a lot it is passed on as given.
      requested.push_back(
          pipeline::discogs_lot_candidate_key_text(*lot_index, ascii_lower(trim_unicode_whitespace(*candidate_key))));
    } else {
      requested.push_back(*candidate_key);
    }
  }
  return pipeline::collect_candidate_key_set(SourceId::discogs, requested, in_scope);
}

}  // namespace kerbonix::sources::discogs
