#pragma once
// Moving a user's eBay match between payloads, and the item-id keys the
// results commands work with.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "ebay/api/ebay_results_records.hpp"

namespace kerbonix::ebay::results {

// Result key -> details already at hand.
using HydratedEbayItems = std::unordered_map<std::string, api::EbayBrowseItemDetails>;

// The match's selected results, or its single selected item when that list is
// empty; empty without a match.
std::vector<api::EbayBrowseItemDetails> selected_ebay_result_items(const std::optional<api::EbayResultMatchInfo>& match);

// The user's match over `items` (not empty): selected = the last one,
// match_type "selected", reason "user_selected", selected_fields derived from
// all of them (none when nothing derives).
api::EbayResultMatchInfo build_selected_match_info(std::vector<api::EbayBrowseItemDetails> items);

// The payload about to be stored takes the stored payload's match; its details
// become every selected result, with the match's `selected` in front when its
// trimmed id is not blank and no selected result has it (so each selection
// keeps its evidence), and its fields are derived from those details. Without
// a stored match its match, details and fields go.
void carry_over_ebay_match(api::EbayResultsPayload& next, const api::EbayResultsPayload& stored);

// The eBay result key of each id, in order; "Missing eBay item id." at the
// first id that gives none.
Result<std::vector<std::string>> normalize_ebay_item_ids(std::span<const std::string> item_ids);

// The (result key, item id) pairs still to fetch: keys neither hydrated nor
// taken, first occurrence only; `taken` gains the emitted keys.
std::vector<std::pair<std::string, std::string>> collect_browse_item_fetch_pairs(
    std::span<const std::string> item_ids, std::span<const std::string> keys, const HydratedEbayItems& hydrated,
    std::set<std::string>& taken);

// (item id, details) per position; "Missing hydrated eBay item <id>." at the
// first key without details.
Result<std::vector<std::pair<std::string, api::EbayBrowseItemDetails>>> collect_hydrated_ebay_items(
    std::span<const std::string> item_ids, std::span<const std::string> keys, const HydratedEbayItems& hydrated);

// Adds each item id as a normalized key (sources::pipeline::into_normalized_key),
// skipping ids that give none.
void collect_ebay_result_keys(const std::vector<api::EbayBrowseItemDetails>& items, std::set<std::string>& keys);

}  // namespace kerbonix::ebay::results
