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

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "listings/listing.hpp"
#include "listings/listing_views.hpp"
#include "listings/photo.hpp"
#include "records/fields.hpp"
#include "services/not_found.hpp"

namespace kerbonix::db {
class Connection;
class Pool;
class Row;
}  // namespace kerbonix::db

namespace kerbonix::listings {

inline constexpr std::int64_t kDefaultSearchLimit = 40;
inline constexpr std::int64_t kMaxSearchLimit = 200;

inline constexpr std::string_view kListingNotFoundRefreshList = services::kListingNotFound;
inline constexpr std::string_view kTemplateNotFoundForListing = services::kListingTemplateNotFound;
inline constexpr std::string_view kCustomPicksNotJson = "Custom picks must be valid JSON.";
inline constexpr std::string_view kCustomPicksNotObject = "Custom picks must be a JSON object keyed by source.";
inline constexpr std::string_view kListingNotFoundRefreshAndRetry = "Listing not found. Refresh and try again.";
inline constexpr std::string_view kQueryReturnedNoRows = "Query returned no rows";

// All listings, or those of one status (exact text), or those with the given
// ids (an empty list gives none); newest `updated_at` first.
Result<std::vector<ListingSummary>> list_listings(db::Pool& pool, const std::optional<std::string>& status,
                                                  const std::optional<std::vector<ListingId>>& ids);

// The same as JSON text, written row by row as the faces write answers: what
// the faces would write for records::encode of the list, without holding the
// rows or a JSON tree of them.
Result<std::string> list_listings_json(db::Pool& pool, const std::optional<std::string>& status,
                                       const std::optional<std::vector<ListingId>>& ids);

// Listings whose indexed text holds every word of the query as a word prefix:
// titles that begin with the typed text first, then by relevance, then newest
// first. No words: an empty answer without reading the database. Words the
// index never holds ("ⓐ") do not narrow the search; when every word is one,
// the indexed documents are read through and kept when they hold each word,
// titles that begin with the typed text first, then newest first.
Result<std::vector<ListingSearchResult>> search_listings(db::Pool& pool, std::string_view query,
                                                         std::optional<std::int64_t> limit);
// The same as JSON text, as list_listings_json writes it.
Result<std::string> search_listings_json(db::Pool& pool, std::string_view query, std::optional<std::int64_t> limit);

// The listing with its template, photos (missing files tidied away), match
// overrides and source projection revisions.
Result<ListingDetail> get_listing(db::Pool& pool, std::string_view id);

// The listing row read by its id exactly as given; none when no row has it.
Result<std::optional<Listing>> read_listing(db::Pool& pool, std::string_view id);
Result<std::optional<Listing>> read_listing(db::Connection& conn, std::string_view id);

struct ListingWithPhotos {
  Listing listing;
  std::vector<Photo> photos;  // by order_index, files not checked
};
Result<ListingWithPhotos> load_listing_with_photos(db::Pool& pool, std::string_view id);
// The same on the caller's connection, so a write can read what it copies.
Result<ListingWithPhotos> load_listing_with_photos(db::Connection& conn, std::string_view id);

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
// The list statement: ?1 the status or NULL, ?2 a JSON array of ids or NULL.
std::string_view list_listings_sql();

// A JSON object with at least one member that is true, a number, or a text
// that is not blank.
bool json_object_has_set_value(std::string_view text);

}  // namespace kerbonix::listings

