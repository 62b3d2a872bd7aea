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
#include "listings/listing_field_groups.hpp"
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
  ListingEbayOffer<AsStored> offer;
  std::string ebay_shipping_services_json;
  ListingEbayTerms<AsStored> terms;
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
  // The program's own record of the listing's items, never a form field: the
  // UUID the item in `ebay_item_id` was listed under, and the item known to
  // have ended (ended by the program, or said to have ended by the registry
  // or by eBay when the item was refreshed).
  std::optional<std::string> ebay_item_uuid;
  std::optional<std::string> ebay_ended_item_id;
  ListingEbayPromotion<AsStored> promotion;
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
    flatten(&listings::Listing::offer),
    field("ebay_shipping_services_json", &listings::Listing::ebay_shipping_services_json),
    flatten(&listings::Listing::terms),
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
    field("ebay_item_uuid", &listings::Listing::ebay_item_uuid),
    field("ebay_ended_item_id", &listings::Listing::ebay_ended_item_id),
    flatten(&listings::Listing::promotion),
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
