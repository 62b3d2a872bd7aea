#pragma once
// What the program reads of one Browse item beyond its own record: its price
// objects, the category it sits in and that category's path, and whether a
// shipping type means free shipping. Tolerant readers: a missing or mistyped
// member gives nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "ebay/api/ebay_results_records.hpp"

namespace kerbonix::ebay::api {

struct ItemPrice {
  double value = 0;
  std::string currency;

  friend bool operator==(const ItemPrice&, const ItemPrice&) = default;
};

// A price object such as "price" or "shippingCost": the trimmed non-blank
// "currency" text and a "value" that is a JSON number or a text holding a
// decimal number (untrimmed). Only finite values count: "nan", "inf" or a
// number too large for a double give nothing, so such a price never enters
// the statistics.
std::optional<ItemPrice> read_item_price(const Json& price);

// Whether a shipping cost type means free shipping: its ASCII letters and
// digits, upper-cased, contain "FREE" (FREE, Free shipping, free_shipping).
bool is_free_shipping_type(std::string_view type);

// The trimmed "categoryId" text, else that of the first element of
// "categories"; none when neither is a non-blank text.
std::optional<std::string> read_item_category_id(const Json& item);

// The "categoryPath" text trimmed (pieces between "|" trimmed, blank ones
// dropped, joined with " > "), or the labels of a "categoryPath" array; else
// the labels of "categories"; none when nothing gives a path.
std::optional<std::string> read_item_category_path(const Json& item);

// The labels (extract_category_label) of the elements after the first, then
// the first's, joined with " > "; none when the first element has no label.
std::optional<std::string> join_category_labels(const Json& elements);

// ---- Browse answers as results records ----

// The usable entries of an "itemSummaries" array, in order.
std::vector<EbayResultItem> parse_browse_item_summaries(const Json& summaries);

// One summary: none without a non-blank "itemId" or a readable "price". The
// shipping cost is the cheapest of the options (and the entry's own cost) in
// the item's currency, 0 when a shipping type is free.
std::optional<EbayResultItem> parse_browse_item_summary(const Json& summary);

// A get-item answer under the id it was fetched by (kept unchanged).
EbayBrowseItemDetails parse_browse_item_details(const std::string& item_id, const Json& item);

}  // namespace kerbonix::ebay::api
