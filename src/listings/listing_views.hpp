/*
 * Declares plain records and, for each, a kFields table that pairs a JSON member name with a C++
 * member. The encoder works from these tables, so the structs carry no code of their own.
 * ListingSearchResult holds ListingSearchMatch rows, and ListingDetail holds a listing, its
 * template, photos and ListingSourceMatchOverride rows, so encoding an outer record also goes
 * through the tables of the inner ones. A change to a struct needs the matching change in its
 * table.
 */
#pragma once
// The forms in which the listing reads answer: the list-view summary, search
// hits with their matched fields, and the whole listing as the editor opens it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "listings/listing.hpp"
#include "listings/photo.hpp"
#include "listings/template_record.hpp"
#include "records/fields.hpp"

namespace kerbonix::listings {

// One row of the listings sidebar.
struct ListingSummary {
  std::string id;
  std::string template_id;
  std::string status;
  std::string title;
  double price = 0.0;
  std::string updated_at;
  bool promotion_active = false;
  // The has_ flags tell the list whether a part of the listing is filled in without carrying the
  // part itself, such as the description text.
  bool has_title = false;
  bool has_description = false;
  bool has_price = false;
  bool has_category = false;
  bool has_photos = false;
  std::int64_t photo_count = 0;
  bool has_item_specifics = false;
  bool has_kerboai_data = false;
  bool has_discogs_summary = false;
  bool has_bestbuy_summary = false;
  bool has_wikipedia_summary = false;
  bool has_wikidata_summary = false;
  bool has_ebay_results = false;
  bool has_ebay_category_suggestion = false;
  // The job_ members are optional one by one, so a reader must check each of them rather than
  // infer the others from job_type.
  std::optional<std::string> job_type;
  std::optional<std::string> job_status;
  std::optional<std::string> job_stage;
  std::optional<std::int64_t> job_progress;
  std::optional<std::string> job_error;
  std::optional<std::string> job_started_at;
  std::optional<std::string> job_updated_at;
  // Empty when there is no photo to show, so test it before use.
  std::optional<Photo> preview_photo;
};

// Where a search query was found: a listing column, or "item_specifics." and a name.
struct ListingSearchMatch {
  // The path follows the column name, which can differ from the C++ member: "ebay_sku" is read
  // from offer.sku.
  std::string field_path;
  // Labels are not unique: "ebay_package_weight_major" and "ebay_package_weight_minor" are both
  // "Package weight", so tell rows apart by field_path.
  std::string label;
  std::string value;  // display text, trimmed, never empty
};

// One hit of a search, with enough of the listing to show a line and the rows that explain why it
// was found.
struct ListingSearchResult {
  std::string id;
  std::string template_id;
  std::string status;
  std::string title;
  std::string updated_at;
  // A row kept by listing_matched_fields must hold all the words by itself. A listing with one
  // word in its title and the other in its description can therefore be a hit and still have no
  // rows here.
  std::vector<ListingSearchMatch> matched_fields;
};

// One row of `listing_source_match_overrides`.
struct ListingSourceMatchOverride {
  std::string listing_id;
  std::string source_id;
  std::string candidate_key;
  std::string action;  // as stored: "cleared", "auto_cleared", …
  std::string created_at;
  std::string updated_at;
};

// Everything the editor needs to open one listing.
struct ListingDetail {
  Listing listing;
  // The trailing underscore is needed because "template" is a C++ keyword; the JSON member is
  // named "template" without it.
  Template template_;
  std::vector<Photo> photos;  // by order_index
  std::vector<ListingSourceMatchOverride> source_match_overrides;  // newest first
  // An ordered map, so the sources come out sorted by id whatever order they were inserted in.
  std::map<std::string, std::int64_t> source_projection_revisions;  // source id -> revision
};

}  // namespace kerbonix::listings

namespace kerbonix::records {
// The quoted names are what readers of the JSON see, so renaming a C++ member leaves the output
// alone as long as its string stays. A member added to the struct but not here is left out of the
// JSON.
template <>
inline constexpr auto kFields<listings::ListingSummary> = fields(
    "ListingSummary", field("id", &listings::ListingSummary::id),
    field("template_id", &listings::ListingSummary::template_id), field("status", &listings::ListingSummary::status),
    field("title", &listings::ListingSummary::title), field("price", &listings::ListingSummary::price),
    field("updated_at", &listings::ListingSummary::updated_at),
    field("promotion_active", &listings::ListingSummary::promotion_active),
    field("has_title", &listings::ListingSummary::has_title),
    field("has_description", &listings::ListingSummary::has_description),
    field("has_price", &listings::ListingSummary::has_price),
    field("has_category", &listings::ListingSummary::has_category),
    field("has_photos", &listings::ListingSummary::has_photos),
    field("photo_count", &listings::ListingSummary::photo_count),
    field("has_item_specifics", &listings::ListingSummary::has_item_specifics),
    field("has_kerboai_data", &listings::ListingSummary::has_kerboai_data),
    field("has_discogs_summary", &listings::ListingSummary::has_discogs_summary),
    field("has_bestbuy_summary", &listings::ListingSummary::has_bestbuy_summary),
    field("has_wikipedia_summary", &listings::ListingSummary::has_wikipedia_summary),
    field("has_wikidata_summary", &listings::ListingSummary::has_wikidata_summary),
    field("has_ebay_results", &listings::ListingSummary::has_ebay_results),
    field("has_ebay_category_suggestion", &listings::ListingSummary::has_ebay_category_suggestion),
    field("job_type", &listings::ListingSummary::job_type), field("job_status", &listings::ListingSummary::job_status),
    field("job_stage", &listings::ListingSummary::job_stage),
    field("job_progress", &listings::ListingSummary::job_progress),
    field("job_error", &listings::ListingSummary::job_error),
    field("job_started_at", &listings::ListingSummary::job_started_at),
    field("job_updated_at", &listings::ListingSummary::job_updated_at),
    field("preview_photo", &listings::ListingSummary::preview_photo));

// Serves a match encoded alone and also the elements of matched_fields inside a search result.
template <>
inline constexpr auto kFields<listings::ListingSearchMatch> =
    fields("ListingSearchMatch", field("field_path", &listings::ListingSearchMatch::field_path),
           field("label", &listings::ListingSearchMatch::label), field("value", &listings::ListingSearchMatch::value));

template <>
inline constexpr auto kFields<listings::ListingSearchResult> =
    fields("ListingSearchResult", field("id", &listings::ListingSearchResult::id),
           field("template_id", &listings::ListingSearchResult::template_id),
           field("status", &listings::ListingSearchResult::status),
           field("title", &listings::ListingSearchResult::title),
           field("updated_at", &listings::ListingSearchResult::updated_at),
           field("matched_fields", &listings::ListingSearchResult::matched_fields));

template <>
inline constexpr auto kFields<listings::ListingSourceMatchOverride> = fields(
    "ListingSourceMatchOverride", field("listing_id", &listings::ListingSourceMatchOverride::listing_id),
    field("source_id", &listings::ListingSourceMatchOverride::source_id),
    field("candidate_key", &listings::ListingSourceMatchOverride::candidate_key),
    field("action", &listings::ListingSourceMatchOverride::action),
    field("created_at", &listings::ListingSourceMatchOverride::created_at),
    field("updated_at", &listings::ListingSourceMatchOverride::updated_at));

// The one table here where a JSON name and its member differ: "template" maps to template_.
template <>
inline constexpr auto kFields<listings::ListingDetail> =
    fields("ListingDetail", field("listing", &listings::ListingDetail::listing),
           field("template", &listings::ListingDetail::template_), field("photos", &listings::ListingDetail::photos),
           field("source_match_overrides", &listings::ListingDetail::source_match_overrides),
           field("source_projection_revisions", &listings::ListingDetail::source_projection_revisions));
}  // namespace kerbonix::records
