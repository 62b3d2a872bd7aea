#pragma once
// The confidence and reasons a query source implies, and the request as
// match evidence carries it. Pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace kerbonix::sources::discogs {

struct DiscogsListingSearchRequest;

// By the whole query source text, case-sensitive: "release_id" 99,
// "master_id" 98, "barcode" 98, "catalog_number" 92, "text" 86, "title" 70,
// anything else 65.
double default_discogs_match_score(std::string_view query_source);
// The one reason code of the same table ("release_id_match", …, "discogs_match").
std::vector<std::string> default_discogs_match_reasons(std::string_view query_source);

// The request as match evidence carries it under "query": "artist",
// "barcode", "catalog_number", "format", "master_id", "record_label" (the
// label), "release_id", "release_title" and "source", each null when absent;
// texts as held.
Json build_discogs_query_json(const DiscogsListingSearchRequest& request, std::optional<std::string_view> source);

}  // namespace kerbonix::sources::discogs
