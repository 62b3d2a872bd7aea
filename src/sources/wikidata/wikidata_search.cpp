/*
 * Normalises the inputs of an entity search, derives its cache key and proxy query from them, and
 * runs it through the shared cached fetch. Both derivations read the same normalised request, so
 * inputs that differ only in outer white space or an out-of-range limit end at the same cache
 * entry. run_wikidata_search expects such a request, while search_wikidata_entities accepts raw
 * inputs and builds it first.
 */
#include "sources/wikidata/wikidata_search.hpp"

#include <algorithm>
#include <utility>

#include "common/hashing.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::sources::wikidata {

WikidataSearchRequest make_wikidata_search_request(std::string_view query, std::optional<std::string_view> language,
                                                   std::optional<std::int64_t> limit,
                                                   std::optional<std::int64_t> offset, bool fresh) {
  WikidataSearchRequest request;
  request.query = std::string(trim_unicode_whitespace(query));
  request.language = normalize_wikidata_language(language);
  // An absent limit becomes 25 before clamping, so 100 gives 25, 0 gives 1 and 10 stays 10.
  request.limit = std::clamp<std::int64_t>(limit.value_or(kWikidataSearchMaxLimit), 1, kWikidataSearchMaxLimit);
  request.offset = std::max<std::int64_t>(offset.value_or(0), 0);
  request.fresh = fresh;
  return request;
}

std::string wikidata_search_cache_key(const WikidataSearchRequest& request) {
  // Kept in named strings because the hashed parts are views, which need storage that outlives the
  // call. `fresh` is not part of the key, so a fresh search addresses the same entry as an
  // ordinary one.
  const std::string limit = std::to_string(request.limit);
  const std::string offset = std::to_string(request.offset);
  return common::sha256_hex_parts({std::string_view("search"), std::string_view(request.query),
                           std::string_view(request.language), std::string_view(limit), std::string_view(offset)});
}

WikidataQuery wikidata_search_query_pairs(const WikidataSearchRequest& request) {
  WikidataQuery pairs{{"action", "wbsearchentities"},
                      {"format", "json"},
                      {"language", request.language},
                      {"uselang", request.language},
                      {"search", request.query},
                      {"limit", std::to_string(request.limit)}};
  // The first page is asked for without `continue`. A page's `next_offset` can be passed back as
  // the offset unchanged: 25 is sent as continue=25.
  if (request.offset > 0) pairs.emplace_back("continue", std::to_string(request.offset));
  return pairs;
}

Result<WikidataSearchResponse> run_wikidata_search(db::Pool& pool, const WikidataSearchRequest& request) {
  WikidataCachedRequest<WikidataSearchResponse> cached;
  cached.cache_key = wikidata_search_cache_key(request);
  cached.query = wikidata_search_query_pairs(request);
  cached.failure_prefix = "Wikidata search failed (";
  cached.fresh = request.fresh;
  cached.decode = [](std::string_view payload) { return parse_wikidata_search_response(payload); };
  cached.from_body = [](std::string_view body) -> Result<std::pair<WikidataSearchResponse, std::string>> {
    auto page = TRY(parse_wikidata_search_response(body));
    // Pairs the page with the body exactly as received. That text is in the form `decode` above
    // parses, so the two functions must keep using the same parser.
    return std::pair{std::move(page), std::string(body)};
  };
  // The access check is passed as a callable and not run here, so the fetch decides when it is
  // needed.
  return fetch_cached_wikidata<WikidataSearchResponse>(
      pool, [&pool] { return require_cloud_integrations_access(pool); }, cached);
}

Result<WikidataSearchResponse> search_wikidata_entities(db::Pool& pool, std::string_view query,
                                                        std::optional<std::string_view> language,
                                                        std::optional<std::int64_t> limit,
                                                        std::optional<std::int64_t> offset, bool fresh) {
  // Without this test a blank query would go on as an empty search, since run_wikidata_search does
  // not check for one. The search for a listing treats the same input as an error instead.
  if (is_unicode_blank(query)) return WikidataSearchResponse{};
  return run_wikidata_search(pool, make_wikidata_search_request(query, language, limit, offset, fresh));
}

}  // namespace kerbonix::sources::wikidata
