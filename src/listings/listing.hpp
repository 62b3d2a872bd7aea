#pragma once
// The listing record: one row of the `listings` table, every column as a field
// of the same name. JSON columns are carried as their text and never parsed
// here; whoever reads one decides what malformed text means.
//
// Many modules include this header, so it stays light: no JSON library, no
// database layer.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::db {
class Row;
}

namespace kerbonix::listings {

struct Listing {
  std::string id;
  std::string template_id;
  std::string status;
  std::string title;
  std::string description;
  double price = 0.0;
  std::string condition;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  std::string item_specifics_json;
  std::string ebay_listing_type;
  std::string ebay_listing_duration;
  std::int64_t ebay_quantity = 0;
  std::int64_t ebay_condition_id = 0;
  std::string ebay_condition_descriptors_json;
  std::optional<std::string> ebay_sku;
  std::string ebay_country;
  std::string ebay_currency;
  std::string ebay_location;
  std::string ebay_postal_code;
  std::int64_t ebay_dispatch_time_max = 0;
  std::string ebay_shipping_type;
  std::string ebay_shipping_service;
  std::string ebay_shipping_services_json;
  double ebay_shipping_cost = 0.0;
  double ebay_shipping_additional_cost = 0.0;
  std::int64_t ebay_shipping_service_priority = 0;
  std::int64_t ebay_shipping_free = 0;
  std::int64_t ebay_best_offer_enabled = 0;
  std::optional<std::string> ebay_shipping_package;
  std::optional<double> ebay_package_weight_major;
  std::optional<double> ebay_package_weight_minor;
  std::optional<double> ebay_package_length;
  std::optional<double> ebay_package_width;
  std::optional<double> ebay_package_depth;
  std::string ebay_returns_accepted_option;
  std::string ebay_returns_within_option;
  std::string ebay_refund_option;
  std::string ebay_shipping_cost_paid_by_option;
  std::optional<std::string> ebay_return_description;
  std::string ebay_payment_methods_json;
  std::optional<std::string> ebay_paypal_email;
  std::optional<double> ebay_buy_it_now_price;
  std::optional<double> ebay_reserve_price;
  std::string ebay_marketplace_id;
  std::int64_t ebay_site_id = 0;
  std::optional<std::string> ebay_item_id;
  std::optional<std::string> ebay_fees_json;
  std::optional<std::string> ebay_warnings_json;
  std::optional<std::string> ebay_errors_json;
  std::string ebay_validation_json;
  std::optional<std::string> ebay_last_posted_at;
  std::optional<std::string> ebay_last_verified_at;
  std::string ebay_image_urls_json;
  std::optional<std::string> ebay_item_snapshot_json;
  std::optional<std::string> ebay_item_snapshot_at;
  std::optional<std::string> ebay_last_revised_at;
  std::int64_t ebay_promotion_general_enabled = 0;
  double ebay_promotion_general_rate = 0.0;
  std::string ebay_promotion_general_ad_rate_strategy;
  std::optional<std::string> ebay_promotion_general_campaign_id;
  std::optional<std::string> ebay_promotion_general_ad_id;
  std::int64_t ebay_promotion_priority_enabled = 0;
  double ebay_promotion_priority_daily_budget = 0.0;
  double ebay_promotion_priority_max_cpc = 0.0;
  std::optional<std::string> ebay_promotion_priority_campaign_id;
  std::optional<std::string> ebay_promotion_priority_ad_id;
  std::optional<std::string> job_type;
  std::optional<std::string> job_status;
  std::optional<std::string> job_stage;
  std::optional<std::int64_t> job_progress;
  std::optional<std::string> job_error;
  std::optional<std::string> job_started_at;
  std::optional<std::string> job_updated_at;
  std::optional<std::string> ai_raw_json;
  std::optional<std::string> kerboai_lot_mode_override;
  std::optional<std::string> ai_specifics_raw_json;
  std::string field_sources_override_json;
  std::string source_custom_picks_json;
  std::optional<std::string> discogs_raw_json;
  std::optional<std::string> discogs_match_json;
  std::optional<std::string> discogs_summary_json;
  std::optional<std::string> discogs_lot_json;
  std::optional<std::string> wikipedia_summary_json;
  std::optional<std::string> wikidata_summary_json;
  std::optional<std::string> bestbuy_raw_json;
  std::optional<std::string> bestbuy_match_json;
  std::optional<std::string> bestbuy_summary_json;
  std::optional<std::string> bestbuy_updated_at;
  std::optional<std::string> field_provenance_json;
  std::optional<std::string> ebay_results_json;
  std::optional<std::string> ebay_results_updated_at;
  std::optional<std::string> ebay_category_suggestion_json;
  std::optional<double> ebay_category_confidence;
  std::optional<std::string> ebay_category_suggested_at;
  std::string created_at;
  std::string updated_at;
};

// The statuses a listing moves through. Older databases may still hold
// "queued", "posting" and "posted"; the record carries any text unchanged.
inline constexpr std::string_view kStatusDraft = "draft";
inline constexpr std::string_view kStatusPublishStaged = "publish_staged";
inline constexpr std::string_view kStatusPublishing = "publishing";
inline constexpr std::string_view kStatusPublished = "published";
inline constexpr std::string_view kStatusError = "error";
inline constexpr std::string_view kStatusEnded = "ended";

// A whole `listings` row (for instance "SELECT * FROM listings WHERE id = ?1"),
// columns found by name; further columns are ignored. A missing column, a value
// of another storage class or text that is not UTF-8 fails the row, naming the
// first such column in field order. NULL reads as "", 0 or 0.0 for a field that
// is not optional.
Result<Listing> decode_listing_row(const db::Row& row);

// The record as a JSON object value, members by ascending name.
Json listing_to_json_value(const Listing& listing);
// Appends the record as compact JSON, members in field order from `id` to `updated_at`.
void write_listing_json(const Listing& listing, std::string& out);

}  // namespace kerbonix::listings

// One table serves the row reader, both JSON encodings and JSON decoding.
namespace kerbonix::records {
template <>
inline constexpr auto kFields<listings::Listing> = fields(
    "Listing",
    field("id", &listings::Listing::id),
    field("template_id", &listings::Listing::template_id),
    field("status", &listings::Listing::status),
    field("title", &listings::Listing::title),
    field("description", &listings::Listing::description),
    field("price", &listings::Listing::price),
    field("condition", &listings::Listing::condition),
    field("category_id", &listings::Listing::category_id),
    field("category_name", &listings::Listing::category_name),
    field("category_path", &listings::Listing::category_path),
    field("item_specifics_json", &listings::Listing::item_specifics_json),
    field("ebay_listing_type", &listings::Listing::ebay_listing_type),
    field("ebay_listing_duration", &listings::Listing::ebay_listing_duration),
    field("ebay_quantity", &listings::Listing::ebay_quantity),
    field("ebay_condition_id", &listings::Listing::ebay_condition_id),
    field("ebay_condition_descriptors_json", &listings::Listing::ebay_condition_descriptors_json),
    field("ebay_sku", &listings::Listing::ebay_sku),
    field("ebay_country", &listings::Listing::ebay_country),
    field("ebay_currency", &listings::Listing::ebay_currency),
    field("ebay_location", &listings::Listing::ebay_location),
    field("ebay_postal_code", &listings::Listing::ebay_postal_code),
    field("ebay_dispatch_time_max", &listings::Listing::ebay_dispatch_time_max),
    field("ebay_shipping_type", &listings::Listing::ebay_shipping_type),
    field("ebay_shipping_service", &listings::Listing::ebay_shipping_service),
    field("ebay_shipping_services_json", &listings::Listing::ebay_shipping_services_json),
    field("ebay_shipping_cost", &listings::Listing::ebay_shipping_cost),
    field("ebay_shipping_additional_cost", &listings::Listing::ebay_shipping_additional_cost),
    field("ebay_shipping_service_priority", &listings::Listing::ebay_shipping_service_priority),
    field("ebay_shipping_free", &listings::Listing::ebay_shipping_free),
    field("ebay_best_offer_enabled", &listings::Listing::ebay_best_offer_enabled),
    field("ebay_shipping_package", &listings::Listing::ebay_shipping_package),
    field("ebay_package_weight_major", &listings::Listing::ebay_package_weight_major),
    field("ebay_package_weight_minor", &listings::Listing::ebay_package_weight_minor),
    field("ebay_package_length", &listings::Listing::ebay_package_length),
    field("ebay_package_width", &listings::Listing::ebay_package_width),
    field("ebay_package_depth", &listings::Listing::ebay_package_depth),
    field("ebay_returns_accepted_option", &listings::Listing::ebay_returns_accepted_option),
    field("ebay_returns_within_option", &listings::Listing::ebay_returns_within_option),
    field("ebay_refund_option", &listings::Listing::ebay_refund_option),
    field("ebay_shipping_cost_paid_by_option", &listings::Listing::ebay_shipping_cost_paid_by_option),
    field("ebay_return_description", &listings::Listing::ebay_return_description),
    field("ebay_payment_methods_json", &listings::Listing::ebay_payment_methods_json),
    field("ebay_paypal_email", &listings::Listing::ebay_paypal_email),
    field("ebay_buy_it_now_price", &listings::Listing::ebay_buy_it_now_price),
    field("ebay_reserve_price", &listings::Listing::ebay_reserve_price),
    field("ebay_marketplace_id", &listings::Listing::ebay_marketplace_id),
    field("ebay_site_id", &listings::Listing::ebay_site_id),
    field("ebay_item_id", &listings::Listing::ebay_item_id),
    field("ebay_fees_json", &listings::Listing::ebay_fees_json),
    field("ebay_warnings_json", &listings::Listing::ebay_warnings_json),
    field("ebay_errors_json", &listings::Listing::ebay_errors_json),
    field("ebay_validation_json", &listings::Listing::ebay_validation_json),
    field("ebay_last_posted_at", &listings::Listing::ebay_last_posted_at),
    field("ebay_last_verified_at", &listings::Listing::ebay_last_verified_at),
    field("ebay_image_urls_json", &listings::Listing::ebay_image_urls_json),
    field("ebay_item_snapshot_json", &listings::Listing::ebay_item_snapshot_json),
    field("ebay_item_snapshot_at", &listings::Listing::ebay_item_snapshot_at),
    field("ebay_last_revised_at", &listings::Listing::ebay_last_revised_at),
    field("ebay_promotion_general_enabled", &listings::Listing::ebay_promotion_general_enabled),
    field("ebay_promotion_general_rate", &listings::Listing::ebay_promotion_general_rate),
    field("ebay_promotion_general_ad_rate_strategy", &listings::Listing::ebay_promotion_general_ad_rate_strategy),
    field("ebay_promotion_general_campaign_id", &listings::Listing::ebay_promotion_general_campaign_id),
    field("ebay_promotion_general_ad_id", &listings::Listing::ebay_promotion_general_ad_id),
    field("ebay_promotion_priority_enabled", &listings::Listing::ebay_promotion_priority_enabled),
    field("ebay_promotion_priority_daily_budget", &listings::Listing::ebay_promotion_priority_daily_budget),
    field("ebay_promotion_priority_max_cpc", &listings::Listing::ebay_promotion_priority_max_cpc),
    field("ebay_promotion_priority_campaign_id", &listings::Listing::ebay_promotion_priority_campaign_id),
    field("ebay_promotion_priority_ad_id", &listings::Listing::ebay_promotion_priority_ad_id),
    field("job_type", &listings::Listing::job_type),
    field("job_status", &listings::Listing::job_status),
    field("job_stage", &listings::Listing::job_stage),
    field("job_progress", &listings::Listing::job_progress),
    field("job_error", &listings::Listing::job_error),
    field("job_started_at", &listings::Listing::job_started_at),
    field("job_updated_at", &listings::Listing::job_updated_at),
    field("ai_raw_json", &listings::Listing::ai_raw_json),
    field("kerboai_lot_mode_override", &listings::Listing::kerboai_lot_mode_override),
    field("ai_specifics_raw_json", &listings::Listing::ai_specifics_raw_json),
    field("field_sources_override_json", &listings::Listing::field_sources_override_json),
    field("source_custom_picks_json", &listings::Listing::source_custom_picks_json),
    field("discogs_raw_json", &listings::Listing::discogs_raw_json),
    field("discogs_match_json", &listings::Listing::discogs_match_json),
    field("discogs_summary_json", &listings::Listing::discogs_summary_json),
    field("discogs_lot_json", &listings::Listing::discogs_lot_json),
    field("wikipedia_summary_json", &listings::Listing::wikipedia_summary_json),
    field("wikidata_summary_json", &listings::Listing::wikidata_summary_json),
    field("bestbuy_raw_json", &listings::Listing::bestbuy_raw_json),
    field("bestbuy_match_json", &listings::Listing::bestbuy_match_json),
    field("bestbuy_summary_json", &listings::Listing::bestbuy_summary_json),
    field("bestbuy_updated_at", &listings::Listing::bestbuy_updated_at),
    field("field_provenance_json", &listings::Listing::field_provenance_json),
    field("ebay_results_json", &listings::Listing::ebay_results_json),
    field("ebay_results_updated_at", &listings::Listing::ebay_results_updated_at),
    field("ebay_category_suggestion_json", &listings::Listing::ebay_category_suggestion_json),
    field("ebay_category_confidence", &listings::Listing::ebay_category_confidence),
    field("ebay_category_suggested_at", &listings::Listing::ebay_category_suggested_at),
    field("created_at", &listings::Listing::created_at),
    field("updated_at", &listings::Listing::updated_at));
}  // namespace kerbonix::records
