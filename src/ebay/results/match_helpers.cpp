/*
 * Reads, builds and carries over the user's match in a payload, and turns item ids into the keys
 * that decide which items still need fetching. Fetching runs in three steps that share positions:
 * normalize the ids to keys, collect the pairs to fetch, then join the hydrated details back to
 * the ids. Keys serve for comparing and lookup, while the ids as given go into the fetch pairs and
 * the answer.
 */
#include "ebay/results/match_helpers.hpp"

#include <algorithm>

#include "core/utf8_text.hpp"
#include "ebay/api/ebay_results_stats.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_result_keys.hpp"

namespace kerbonix::ebay::results {

namespace {

// Some item's trimmed id equals `trimmed_id` byte for byte.
bool has_item_with_id(const std::vector<api::EbayBrowseItemDetails>& items, std::string_view trimmed_id) {
  // Just the item's side is trimmed here; the caller has to pass an id that is already trimmed.
  return std::ranges::any_of(items, [&](const api::EbayBrowseItemDetails& item) {
    return trim_unicode_whitespace(item.item_id) == trimmed_id;
  });
}

// Every selected result, with `selected` in front when the list lacks it, so
// that each selection the match names keeps its details.
std::vector<api::EbayBrowseItemDetails> carried_match_items(const api::EbayResultMatchInfo& match) {
  std::vector<api::EbayBrowseItemDetails> items = match.selected_results;
  if (match.selected) {
    const std::string_view selected_id = trim_unicode_whitespace(match.selected->item_id);
    if (!selected_id.empty() && !has_item_with_id(items, selected_id)) items.insert(items.begin(), *match.selected);
  }
  return items;
}

}  // namespace

std::vector<api::EbayBrowseItemDetails> selected_ebay_result_items(
    const std::optional<api::EbayResultMatchInfo>& match) {
  if (!match) return {};
  if (!match->selected_results.empty()) return match->selected_results;
  if (match->selected) return {*match->selected};
  return {};
}

api::EbayResultMatchInfo build_selected_match_info(std::vector<api::EbayBrowseItemDetails> items) {
  api::EbayResultMatchInfo match;
  match.match_type = "selected";
  match.reason = "user_selected";
  // The last item and the derived fields are read before the list is moved into the match below.
  if (!items.empty()) match.selected = items.back();
  api::EbayTextMap fields = api::derive_result_fields(items);
  if (!fields.empty()) match.selected_fields = std::move(fields);
  match.selected_results = std::move(items);
  return match;
}

void carry_over_ebay_match(api::EbayResultsPayload& next, const api::EbayResultsPayload& stored) {
  if (!stored.match_info) {
    next.match_info.reset();
    next.details.reset();
    next.fields.reset();
    return;
  }
  // The match itself is copied unchanged; adding a missing selected item to the front affects the
  // details and fields alone.
  next.match_info = stored.match_info;
  std::vector<api::EbayBrowseItemDetails> items = carried_match_items(*stored.match_info);
  api::EbayTextMap fields = api::derive_result_fields(items);
  next.fields = fields.empty() ? std::nullopt : std::optional<api::EbayTextMap>(std::move(fields));
  next.details = items.empty() ? std::nullopt : std::optional(std::move(items));
}

Result<std::vector<std::string>> normalize_ebay_item_ids(std::span<const std::string> item_ids) {
  std::vector<std::string> keys;
  keys.reserve(item_ids.size());
  for (const std::string& id : item_ids) {
    auto key = sources::pipeline::normalize_source_result_id(SourceId::ebay, id);
    // One unusable id fails the whole call, so on success the keys line up with the ids by
    // position.
    if (!key) return fail(ErrorKind::invalid_input, "Missing eBay item id.");
    keys.push_back(std::move(*key));
  }
  return keys;
}

std::vector<std::pair<std::string, std::string>> collect_browse_item_fetch_pairs(
    std::span<const std::string> item_ids, std::span<const std::string> keys, const HydratedEbayItems& hydrated,
    std::set<std::string>& taken) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::size_t count = std::min(item_ids.size(), keys.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& key = keys[i];
    // A hydrated key is skipped before it reaches taken. With keys k1, k2, k1 and k2 hydrated, one
    // pair comes out, k1 with the first id, and taken gains k1. Passing the same set to several
    // calls keeps a key from being fetched twice.
    if (hydrated.contains(key) || !taken.insert(key).second) continue;
    pairs.emplace_back(key, item_ids[i]);
  }
  return pairs;
}

Result<std::vector<std::pair<std::string, api::EbayBrowseItemDetails>>> collect_hydrated_ebay_items(
    std::span<const std::string> item_ids, std::span<const std::string> keys, const HydratedEbayItems& hydrated) {
  std::vector<std::pair<std::string, api::EbayBrowseItemDetails>> items;
  const std::size_t count = std::min(item_ids.size(), keys.size());
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto found = hydrated.find(keys[i]);
    if (found == hydrated.end()) return fail(ErrorKind::internal, "Missing hydrated eBay item " + item_ids[i] + ".");
    // Details are copied, so two ids that share a key both get an entry.
    items.emplace_back(item_ids[i], found->second);
  }
  return items;
}

void collect_ebay_result_keys(const std::vector<api::EbayBrowseItemDetails>& items, std::set<std::string>& keys) {
  for (const api::EbayBrowseItemDetails& item : items) {
    if (auto key = sources::pipeline::into_normalized_key(item.item_id)) keys.insert(std::move(*key));
  }
}

}  // namespace kerbonix::ebay::results
