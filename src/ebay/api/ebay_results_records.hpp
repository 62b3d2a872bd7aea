#pragma once
// The records of a listing's comparable eBay results: the payload stored in
// `ebay_results_json` (and sent as the results commands' `projection`), the
// items and queries it holds, its price statistics and pricing strategies,
// the user's match, and the details of one eBay item. Keys are snake_case;
// fields in declared order, which is also the array form's element order. A
// field that is optional but not defaulted must still have its element in the
// array form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::ebay::api {

// Field name to value; written in the map's own order, which readers ignore.
using EbayTextMap = std::unordered_map<std::string, std::string>;

// The detailed view of one eBay item; all eleven keys are always written.
struct EbayBrowseItemDetails {
  std::string item_id;
  std::string title;
  std::optional<std::string> description;
  std::optional<double> price;
  std::optional<std::string> currency;  // of `price`
  std::optional<std::string> category_id;
  std::optional<std::string> category_path;
  std::optional<std::string> condition;
  EbayTextMap item_specifics;  // required, `{}` when empty
  std::optional<std::string> item_url;
  std::optional<std::string> image_url;

  friend bool operator==(const EbayBrowseItemDetails&, const EbayBrowseItemDetails&) = default;
};

// The statistics of one series of prices: `count` 0 and six nones for an
// empty series, all six present otherwise. Never rounded.
struct EbayResultStats {
  std::int64_t count = 0;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> mean;
  std::optional<double> median;
  std::optional<double> trimmed_mean_20;
  std::optional<double> p60;

  friend bool operator==(const EbayResultStats&, const EbayResultStats&) = default;
};

struct EbayResultStatsBundle {
  EbayResultStats item_price;
  std::optional<EbayResultStats> total_price;  // none when no item has a total; written as null

  friend bool operator==(const EbayResultStatsBundle&, const EbayResultStatsBundle&) = default;
};

struct EbayPricingStrategy {
  std::string key;
  std::string label;
  std::optional<double> price;

  friend bool operator==(const EbayPricingStrategy&, const EbayPricingStrategy&) = default;
};

// The results the user took over. The program writes `match_type` "selected"
// with `reason` "user_selected"; other stored texts pass through unchanged.
struct EbayResultMatchInfo {
  std::string match_type;
  std::optional<std::string> reason;
  std::optional<EbayBrowseItemDetails> selected;  // the last of `selected_results`
  std::vector<EbayBrowseItemDetails> selected_results;  // one entry per item id
  std::optional<EbayTextMap> selected_fields;

  friend bool operator==(const EbayResultMatchInfo&, const EbayResultMatchInfo&) = default;
};

// One comparable listing of a Browse search. `total_price` is present exactly
// when `shipping_cost` is.
struct EbayResultItem {
  std::string item_id;
  std::string title;
  double price = 0;
  std::string currency;
  std::optional<double> shipping_cost;  // the cheapest option, 0 for free shipping
  std::optional<double> total_price;
  std::optional<std::string> condition;
  std::optional<std::string> category_id;
  std::optional<std::string> category_path;  // top level first, joined by " > "
  std::optional<std::vector<std::string>> buying_options;
  std::optional<std::string> item_url;
  std::optional<std::string> image_url;

  friend bool operator==(const EbayResultItem&, const EbayResultItem&) = default;
};

// One search that was run: `source` is "manual", "barcode", "discogs",
// "title" or "item_details" (any text is read).
struct EbayResultQuery {
  std::string source;
  std::optional<std::string> query;
  std::optional<std::string> gtin;
  std::optional<std::string> category_id;

  friend bool operator==(const EbayResultQuery&, const EbayResultQuery&) = default;
};

// The category that restricted the search. An absent id is written as null,
// an absent name is left out.
struct EbayResultsSearchCategory {
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  bool fallback_to_all_ebay = false;

  friend bool operator==(const EbayResultsSearchCategory&, const EbayResultsSearchCategory&) = default;
};

// A listing's eBay results. `status` is "ok", "empty" or "idle" (any text is
// read); `updated_at` is RFC 3339 UTC text with a "+00:00" offset.
struct EbayResultsPayload {
  std::string status;
  std::vector<std::string> notes;
  std::vector<EbayResultQuery> queries;
  std::vector<EbayResultItem> items;
  std::optional<EbayTextMap> fields;  // left out when none
  std::optional<std::vector<EbayBrowseItemDetails>> details;  // left out when none
  EbayResultStatsBundle stats;
  std::vector<EbayPricingStrategy> strategies;
  std::optional<std::string> currency;
  std::optional<std::string> marketplace_id;
  std::optional<EbayResultMatchInfo> match_info;  // this and the five below: left out when none
  std::optional<std::int64_t> current_page;
  std::optional<std::int64_t> page_size;
  std::optional<std::int64_t> total_pages;
  bool has_more = false;
  std::optional<EbayResultsSearchCategory> search_category;
  std::string updated_at;

  friend bool operator==(const EbayResultsPayload&, const EbayResultsPayload&) = default;
};

// The four strategies in their fixed order with no price: "median",
// "trimmed_mean_20", "mean", "p60".
std::vector<EbayPricingStrategy> unpriced_ebay_pricing_strategies();

// Status "ok", nothing found, item-price statistics of count 0, no total-price
// statistics, the four unpriced strategies. Stands in for a stored payload that
// is missing or unreadable.
EbayResultsPayload empty_ebay_results_payload(std::string updated_at);

// Compact JSON text in declared member order.
std::string serialize_ebay_results_payload(const EbayResultsPayload& payload);
// A value tree: every object's members in ascending name order.
Json ebay_results_payload_to_json_value(const EbayResultsPayload& payload);
// Exactly one JSON value, only white space after it.
Result<EbayResultsPayload> decode_ebay_results_payload(std::string_view text);
Result<EbayResultsPayload> ebay_results_payload_from_json_value(const Json& value);
// The stored column: none when absent or when it does not decode (the error is
// dropped, so unreadable results count as none).
std::optional<EbayResultsPayload> parse_optional_ebay_results_payload(const std::optional<std::string>& text);

// The queries copied onto the end of `out`, each without its category id
// (a fallback search runs over all of eBay).
void extend_cloned_ebay_result_queries(const std::vector<EbayResultQuery>& queries,
                                       std::vector<EbayResultQuery>& out);
// The next item from `position` on whose currency equals `currency` byte for
// byte, copied, with `position` moved past it; none when no further item has it.
std::optional<EbayResultItem> next_cloned_ebay_result_item(const std::vector<EbayResultItem>& items,
                                                           std::string_view currency, std::size_t& position);

}  // namespace kerbonix::ebay::api

namespace kerbonix::records {

template <>
inline constexpr auto kFields<ebay::api::EbayBrowseItemDetails> =
    fields("EbayBrowseItemDetails", field("item_id", &ebay::api::EbayBrowseItemDetails::item_id),
           field("title", &ebay::api::EbayBrowseItemDetails::title),
           field("description", &ebay::api::EbayBrowseItemDetails::description),
           field("price", &ebay::api::EbayBrowseItemDetails::price),
           field("currency", &ebay::api::EbayBrowseItemDetails::currency),
           field("category_id", &ebay::api::EbayBrowseItemDetails::category_id),
           field("category_path", &ebay::api::EbayBrowseItemDetails::category_path),
           field("condition", &ebay::api::EbayBrowseItemDetails::condition),
           field("item_specifics", &ebay::api::EbayBrowseItemDetails::item_specifics),
           field("item_url", &ebay::api::EbayBrowseItemDetails::item_url),
           field("image_url", &ebay::api::EbayBrowseItemDetails::image_url));

template <>
inline constexpr auto kFields<ebay::api::EbayResultStats> =
    fields("EbayResultStats", field("count", &ebay::api::EbayResultStats::count),
           field("min", &ebay::api::EbayResultStats::min), field("max", &ebay::api::EbayResultStats::max),
           field("mean", &ebay::api::EbayResultStats::mean), field("median", &ebay::api::EbayResultStats::median),
           field("trimmed_mean_20", &ebay::api::EbayResultStats::trimmed_mean_20),
           field("p60", &ebay::api::EbayResultStats::p60));

template <>
inline constexpr auto kFields<ebay::api::EbayResultStatsBundle> =
    fields("EbayResultStatsBundle", field("item_price", &ebay::api::EbayResultStatsBundle::item_price),
           field("total_price", &ebay::api::EbayResultStatsBundle::total_price));

template <>
inline constexpr auto kFields<ebay::api::EbayPricingStrategy> =
    fields("EbayPricingStrategy", field("key", &ebay::api::EbayPricingStrategy::key),
           field("label", &ebay::api::EbayPricingStrategy::label),
           field("price", &ebay::api::EbayPricingStrategy::price));

template <>
inline constexpr auto kFields<ebay::api::EbayResultMatchInfo> =
    fields("EbayResultMatchInfo", field("match_type", &ebay::api::EbayResultMatchInfo::match_type),
           field("reason", &ebay::api::EbayResultMatchInfo::reason, omit_if_none),
           field("selected", &ebay::api::EbayResultMatchInfo::selected, omit_if_none),
           field("selected_results", &ebay::api::EbayResultMatchInfo::selected_results, default_value,
                 omit_if_empty),
           field("selected_fields", &ebay::api::EbayResultMatchInfo::selected_fields, omit_if_none));

template <>
inline constexpr auto kFields<ebay::api::EbayResultItem> =
    fields("EbayResultItem", field("item_id", &ebay::api::EbayResultItem::item_id),
           field("title", &ebay::api::EbayResultItem::title), field("price", &ebay::api::EbayResultItem::price),
           field("currency", &ebay::api::EbayResultItem::currency),
           field("shipping_cost", &ebay::api::EbayResultItem::shipping_cost),
           field("total_price", &ebay::api::EbayResultItem::total_price),
           field("condition", &ebay::api::EbayResultItem::condition),
           field("category_id", &ebay::api::EbayResultItem::category_id),
           field("category_path", &ebay::api::EbayResultItem::category_path),
           field("buying_options", &ebay::api::EbayResultItem::buying_options),
           field("item_url", &ebay::api::EbayResultItem::item_url),
           field("image_url", &ebay::api::EbayResultItem::image_url));

template <>
inline constexpr auto kFields<ebay::api::EbayResultQuery> =
    fields("EbayResultQuery", field("source", &ebay::api::EbayResultQuery::source),
           field("query", &ebay::api::EbayResultQuery::query), field("gtin", &ebay::api::EbayResultQuery::gtin),
           field("category_id", &ebay::api::EbayResultQuery::category_id));

template <>
inline constexpr auto kFields<ebay::api::EbayResultsSearchCategory> = fields(
    "EbayResultsSearchCategory", field("category_id", &ebay::api::EbayResultsSearchCategory::category_id),
    field("category_name", &ebay::api::EbayResultsSearchCategory::category_name, default_value, omit_if_none),
    field("fallback_to_all_ebay", &ebay::api::EbayResultsSearchCategory::fallback_to_all_ebay, default_value));

template <>
inline constexpr auto kFields<ebay::api::EbayResultsPayload> =
    fields("EbayResultsPayload", field("status", &ebay::api::EbayResultsPayload::status),
           field("notes", &ebay::api::EbayResultsPayload::notes),
           field("queries", &ebay::api::EbayResultsPayload::queries),
           field("items", &ebay::api::EbayResultsPayload::items),
           field("fields", &ebay::api::EbayResultsPayload::fields, omit_if_none),
           field("details", &ebay::api::EbayResultsPayload::details, omit_if_none),
           field("stats", &ebay::api::EbayResultsPayload::stats),
           field("strategies", &ebay::api::EbayResultsPayload::strategies),
           field("currency", &ebay::api::EbayResultsPayload::currency),
           field("marketplace_id", &ebay::api::EbayResultsPayload::marketplace_id),
           field("match_info", &ebay::api::EbayResultsPayload::match_info, default_value, omit_if_none),
           field("current_page", &ebay::api::EbayResultsPayload::current_page, default_value, omit_if_none),
           field("page_size", &ebay::api::EbayResultsPayload::page_size, default_value, omit_if_none),
           field("total_pages", &ebay::api::EbayResultsPayload::total_pages, default_value, omit_if_none),
           field("has_more", &ebay::api::EbayResultsPayload::has_more, default_value),
           field("search_category", &ebay::api::EbayResultsPayload::search_category, default_value, omit_if_none),
           field("updated_at", &ebay::api::EbayResultsPayload::updated_at));

}  // namespace kerbonix::records
