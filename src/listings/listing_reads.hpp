#pragma once
// The reads of listings behind the listing commands: the sidebar list, the
// full-text search, one listing as the editor opens it, the plain load used by
// publishing, and the one small write of custom picks.
//
// A listing row that cannot be read is left out of a list or a search and
// reported on standard error: one damaged row must not hide every other
// listing. Reading one listing fails with the row's message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "listings/listing.hpp"
#include "listings/listing_views.hpp"
#include "listings/photo.hpp"
#include "records/fields.hpp"

namespace kerbonix::db {
class Pool;
class Row;
}  // namespace kerbonix::db

namespace kerbonix::listings {

inline constexpr std::int64_t kDefaultSearchLimit = 40;
inline constexpr std::int64_t kMaxSearchLimit = 200;

inline constexpr std::string_view kListingNotFoundRefreshList = "Listing not found. Refresh the list.";
inline constexpr std::string_view kTemplateNotFoundForListing =
    "Template not found for this listing. Restore the template or choose another listing.";
inline constexpr std::string_view kCustomPicksNotJson = "Custom picks must be valid JSON.";
inline constexpr std::string_view kCustomPicksNotObject = "Custom picks must be a JSON object keyed by source.";
inline constexpr std::string_view kListingNotFoundRefreshAndRetry = "Listing not found. Refresh and try again.";
inline constexpr std::string_view kQueryReturnedNoRows = "Query returned no rows";

// All listings, or those of one status (exact text), or those with the given
// ids (an empty list gives none); newest `updated_at` first.
Result<std::vector<ListingSummary>> list_listings(db::Pool& pool, const std::optional<std::string>& status,
                                                  const std::optional<std::vector<std::string>>& ids);

// Listings whose indexed text holds every word of the query as a word prefix:
// titles that begin with the typed text first, then by relevance, then newest
// first. No words: an empty answer without reading the database.
Result<std::vector<ListingSearchResult>> search_listings(db::Pool& pool, std::string_view query,
                                                         std::optional<std::int64_t> limit);

// The listing with its template, photos (missing files tidied away), match
// overrides and source projection revisions.
Result<ListingDetail> get_listing(db::Pool& pool, std::string_view id);

struct ListingWithPhotos {
  Listing listing;
  std::vector<Photo> photos;  // by order_index, files not checked
};
Result<ListingWithPhotos> load_listing_with_photos(db::Pool& pool, std::string_view id);

// Stores the custom picks text (blank becomes "{}") after checking it is a JSON
// object; `updated_at` is left alone.
Result<void> save_listing_source_custom_picks(db::Pool& pool, std::string_view id, std::string_view picks_json);

// ---- pieces, for tests and the benchmark ----

// 40 when absent, else clamped to 1..200.
std::int64_t search_limit(std::optional<std::int64_t> limit);
// The query trimmed, lower-cased and followed by "%": a title beginning with the
// typed text ("%" and "_" typed by the user stay LIKE wildcards).
std::string search_title_pattern(std::string_view query);
// The search statement: ?1 the FTS5 expression, ?2 the title pattern, ?3 the limit.
std::string_view search_listings_sql();

// A JSON object with at least one member that is true, a number, or a text
// that is not blank.
bool json_object_has_set_value(std::string_view text);

// One row of the list query.
struct ListingSummaryRow {
  std::string id;
  std::string template_id;
  std::string status;
  std::string title;
  double price = 0.0;
  std::string updated_at;
  std::string item_specifics_json;
  std::optional<std::string> job_type;
  std::optional<std::string> job_status;
  std::optional<std::string> job_stage;
  std::optional<std::int64_t> job_progress;
  std::optional<std::string> job_error;
  std::optional<std::string> job_started_at;
  std::optional<std::string> job_updated_at;
  std::optional<std::string> ebay_promotion_general_ad_id;
  std::optional<std::string> ebay_promotion_priority_ad_id;
  bool has_title = false;
  bool has_description = false;
  bool has_price = false;
  bool has_category = false;
  bool has_kerboai_data = false;
  bool has_discogs_summary = false;
  bool has_bestbuy_summary = false;
  bool has_wikipedia_summary = false;
  bool has_wikidata_summary = false;
  bool has_ebay_results = false;
  bool has_ebay_category_suggestion = false;
  bool has_photos = false;
  std::int64_t photo_count = 0;
  std::optional<std::string> photo_id;
  std::optional<std::string> photo_listing_id;
  std::optional<std::string> photo_file_path;
  std::optional<std::string> photo_hash;
  std::optional<std::string> photo_created_at;
  std::optional<std::int64_t> photo_image_width;
  std::optional<std::int64_t> photo_image_height;
  std::optional<std::int64_t> photo_rotation_degrees;
  std::optional<std::int64_t> photo_order_index;
  std::optional<double> photo_crop_x;
  std::optional<double> photo_crop_y;
  std::optional<double> photo_crop_width;
  std::optional<double> photo_crop_height;
};

Result<ListingSummaryRow> decode_listing_summary_row(const db::Row& row);
ListingSummary listing_summary_from_row(const ListingSummaryRow& row);

}  // namespace kerbonix::listings

namespace kerbonix::records {
template <>
inline constexpr auto kFields<listings::ListingSummaryRow> = fields(
    "ListingSummaryRow", field("id", &listings::ListingSummaryRow::id),
    field("template_id", &listings::ListingSummaryRow::template_id),
    field("status", &listings::ListingSummaryRow::status), field("title", &listings::ListingSummaryRow::title),
    field("price", &listings::ListingSummaryRow::price), field("updated_at", &listings::ListingSummaryRow::updated_at),
    field("item_specifics_json", &listings::ListingSummaryRow::item_specifics_json),
    field("job_type", &listings::ListingSummaryRow::job_type),
    field("job_status", &listings::ListingSummaryRow::job_status),
    field("job_stage", &listings::ListingSummaryRow::job_stage),
    field("job_progress", &listings::ListingSummaryRow::job_progress),
    field("job_error", &listings::ListingSummaryRow::job_error),
    field("job_started_at", &listings::ListingSummaryRow::job_started_at),
    field("job_updated_at", &listings::ListingSummaryRow::job_updated_at),
    field("ebay_promotion_general_ad_id", &listings::ListingSummaryRow::ebay_promotion_general_ad_id),
    field("ebay_promotion_priority_ad_id", &listings::ListingSummaryRow::ebay_promotion_priority_ad_id),
    field("has_title", &listings::ListingSummaryRow::has_title),
    field("has_description", &listings::ListingSummaryRow::has_description),
    field("has_price", &listings::ListingSummaryRow::has_price),
    field("has_category", &listings::ListingSummaryRow::has_category),
    field("has_kerboai_data", &listings::ListingSummaryRow::has_kerboai_data),
    field("has_discogs_summary", &listings::ListingSummaryRow::has_discogs_summary),
    field("has_bestbuy_summary", &listings::ListingSummaryRow::has_bestbuy_summary),
    field("has_wikipedia_summary", &listings::ListingSummaryRow::has_wikipedia_summary),
    field("has_wikidata_summary", &listings::ListingSummaryRow::has_wikidata_summary),
    field("has_ebay_results", &listings::ListingSummaryRow::has_ebay_results),
    field("has_ebay_category_suggestion", &listings::ListingSummaryRow::has_ebay_category_suggestion),
    field("has_photos", &listings::ListingSummaryRow::has_photos),
    field("photo_count", &listings::ListingSummaryRow::photo_count),
    field("photo_id", &listings::ListingSummaryRow::photo_id),
    field("photo_listing_id", &listings::ListingSummaryRow::photo_listing_id),
    field("photo_file_path", &listings::ListingSummaryRow::photo_file_path),
    field("photo_hash", &listings::ListingSummaryRow::photo_hash),
    field("photo_created_at", &listings::ListingSummaryRow::photo_created_at),
    field("photo_image_width", &listings::ListingSummaryRow::photo_image_width),
    field("photo_image_height", &listings::ListingSummaryRow::photo_image_height),
    field("photo_rotation_degrees", &listings::ListingSummaryRow::photo_rotation_degrees),
    field("photo_order_index", &listings::ListingSummaryRow::photo_order_index),
    field("photo_crop_x", &listings::ListingSummaryRow::photo_crop_x),
    field("photo_crop_y", &listings::ListingSummaryRow::photo_crop_y),
    field("photo_crop_width", &listings::ListingSummaryRow::photo_crop_width),
    field("photo_crop_height", &listings::ListingSummaryRow::photo_crop_height));
}  // namespace kerbonix::records
