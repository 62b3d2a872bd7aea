#pragma once
// The three SQL expressions that make a listing's search document. Triggers use
// them with the alias "new" and the refill with "l", so both index a row alike.

#include <string>
#include <string_view>

namespace kerbonix::db::schema {

// Category name, path and id joined by single spaces, trimmed.
std::string listing_search_category_sql(std::string_view alias);
// The labelled eBay options of the listing, in a fixed order.
std::string listing_search_details_sql(std::string_view alias);
// " Item specifics " and the specifics JSON, or empty for none.
std::string listing_search_item_specifics_sql(std::string_view alias);

}  // namespace kerbonix::db::schema
