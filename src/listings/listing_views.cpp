/*
 * Appends the JSON text of a summary, search match, search result or whole listing to the caller's
 * buffer, keeping what the buffer already holds; member names come from the kFields tables beside
 * the structs.
 */
#include "listings/listing_views.hpp"

#include <nlohmann/json.hpp>

#include "records/encode.hpp"

namespace kerbonix::listings {

void serialize_listing_summary(const ListingSummary& summary, std::string& out) {
  out += records::encode_text(summary);
}
void serialize_listing_search_match(const ListingSearchMatch& match, std::string& out) {
  out += records::encode_text(match);
}
void serialize_listing_search_result(const ListingSearchResult& result, std::string& out) {
  out += records::encode_text(result);
}
void serialize_listing_detail(const ListingDetail& detail, std::string& out) { out += records::encode_text(detail); }

}  // namespace kerbonix::listings
