#pragma once
// Entity search (wbsearchentities) through the proxy, one page at a time,
// with the seven-day cache in front. Shared by the `wikidata_search` command
// and the search for a listing, which therefore share cached answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "sources/wikidata/wikidata_client.hpp"
#include "sources/wikidata/wikidata_records.hpp"

namespace kerbonix::sources::wikidata {

inline constexpr std::int64_t kWikidataSearchMaxLimit = 25;

// The inputs of one search, normalised: the query trimmed (letter case kept),
// the language by normalize_wikidata_language, the limit clamped to 1 … 25
// (25 when absent), a negative or absent offset 0.
struct WikidataSearchRequest {
  std::string query;
  std::string language = "en";
  std::int64_t limit = kWikidataSearchMaxLimit;
  std::int64_t offset = 0;
  bool fresh = false;
};

WikidataSearchRequest make_wikidata_search_request(std::string_view query, std::optional<std::string_view> language,
                                                   std::optional<std::int64_t> limit,
                                                   std::optional<std::int64_t> offset, bool fresh = false);

// sha256_hex_parts of "search", query, language, limit and offset (decimal).
std::string wikidata_search_cache_key(const WikidataSearchRequest& request);
// action, format, language, uselang, search, limit, and continue when the
// offset is above 0, in that order.
WikidataQuery wikidata_search_query_pairs(const WikidataSearchRequest& request);

// The cached search of a non-blank query; failures are one message
// ("Wikidata search failed (…): …" for a refused answer without a fallback).
Result<WikidataSearchResponse> run_wikidata_search(db::Pool& pool, const WikidataSearchRequest& request);

// The `wikidata_search` command's work: a blank query answers the empty page
// at once (no cache, no token); otherwise run_wikidata_search.
Result<WikidataSearchResponse> search_wikidata_entities(db::Pool& pool, std::string_view query,
                                                        std::optional<std::string_view> language,
                                                        std::optional<std::int64_t> limit,
                                                        std::optional<std::int64_t> offset, bool fresh);

}  // namespace kerbonix::sources::wikidata
