#pragma once
// Which fields of a found listing hold the words of a search query, and the
// full-text expression built from the same words.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "listings/listing.hpp"
#include "listings/listing_views.hpp"

namespace kerbonix::listings {

// The search terms of a query: its words, lower-cased (see search_words).
std::vector<std::string> listing_search_terms(std::string_view query);

// The FTS5 expression: each word of the query that the index can hold
// (index_search_words) as a quoted string token with a prefix star, joined
// with " AND " ("blue-ray" gives "blue"* AND "ray"*); a word with more than
// one spelling is their OR in parentheses. Absent when the query has no
// terms, or none of its words can be in the index ("ⓐ"). The
// expression is bound as a parameter, never spliced into SQL, and quoting
// keeps every term a plain token for FTS5 whatever it holds: no operator,
// column filter or syntax error can come from user text.
std::optional<std::string> build_listing_fts_query(std::string_view query);

// The listing's fields that hold every term, in the fixed field order and then
// the item specifics by name; each field path and value once.
std::vector<ListingSearchMatch> listing_matched_fields(const Listing& listing, std::string_view query);
std::vector<ListingSearchMatch> listing_matched_fields_for_terms(const Listing& listing,
                                                                 std::span<const std::string> terms);

// Every term occurs in the row's "path label value", normalised.
bool matches_all_search_terms(const ListingSearchMatch& row, std::span<const std::string> terms);

// Appends the row with its value trimmed, unless the trimmed value is empty.
void push_search_match(std::vector<ListingSearchMatch>& rows, std::string_view field_path, std::string_view label,
                       std::string_view value);

// Display texts of stored values.
std::string json_text_display(std::string_view text);
std::string json_value_display_text(const Json& value);
std::string format_display_number(double value);
std::string integer_to_string(std::int64_t value);

// Labels made from names: "brand_name" gives "Brand Name", "upc" gives "UPC".
std::string humanize_field_key(std::string_view word);
std::string humanize_key_words(std::string_view name);

}  // namespace kerbonix::listings
