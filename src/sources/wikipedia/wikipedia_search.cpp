/*
 * Searches articles through the Wikipedia proxy and turns a page of hits into a source snapshot.
 * The cache key and the query pairs are both built from the request's fields as they stand, so a
 * request has to be normalised before either is made. A search tries the fresh cache, then the
 * proxy, and on a transient status an older cached row. The cache holds the raw reply body, so
 * stored and live answers go through the same parser. The snapshot functions work only on a
 * decoded page and touch neither database nor network.
 */
#include "sources/wikipedia/wikipedia_search.hpp"

#include <algorithm>

#include "common/hashing.hpp"
#include "core/utf8_text.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "sources/wikipedia/wikipedia_client.hpp"
#include "services/http_status.hpp"

namespace kerbonix::sources::wikipedia {

// Normalising here lets equal searches share one cache row. A limit of 100 becomes 25 and one of 0
// becomes 1; an offset of -5 becomes 0.
WikipediaSearchRequest make_wikipedia_search_request(std::string_view query, std::optional<std::int64_t> limit,
                                                     std::optional<std::int64_t> offset,
                                                     std::optional<std::string_view> language, bool fresh) {
  WikipediaSearchRequest request;
  request.query = std::string(trim_unicode_whitespace(query));
  request.language = normalize_wikipedia_language(language);
  request.limit = limit ? std::clamp<std::int64_t>(*limit, 1, kWikipediaSearchMaxLimit) : kWikipediaSearchMaxLimit;
  request.offset = offset ? std::max<std::int64_t>(*offset, 0) : 0;
  request.fresh = fresh;
  return request;
}

// The leading "search" keeps these keys apart from the section keys stored under the same source.
// `fresh` is not part of the key, so a fresh search overwrites the row that ordinary searches
// read.
std::string wikipedia_search_cache_key(const WikipediaSearchRequest& request) {
  const std::string limit = std::to_string(request.limit);
  const std::string offset = std::to_string(request.offset);
  return common::sha256_hex_parts({"search", request.query, request.language, limit, offset});
}

std::vector<std::pair<std::string, std::string>> wikipedia_search_query_pairs(const WikipediaSearchRequest& request) {
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"action", "query"},
      {"list", "search"},
      {"format", "json"},
      {"utf8", "1"},
      {"srsearch", request.query},
      {"srprop", "snippet|wordcount|timestamp"},
      {"srlimit", std::to_string(request.limit)},
  };
  // The first page is asked for without an offset, though its cache key still contains "0".
  if (request.offset > 0) pairs.emplace_back("sroffset", std::to_string(request.offset));
  return pairs;
}

// Also the decoder for cached rows, so whatever is stored under a search key must be a raw API
// body and not the program's own encoded page.
Result<WikipediaSearchResponse> parse_wikipedia_search_response(std::string_view body) {
  const WikipediaSearchResponseRaw raw = TRY(parse_wikipedia_search_response_raw(body));
  return wikipedia_search_response_from_raw(raw);
}

Result<WikipediaSearchResponse> search_wikipedia(AppState& state, const WikipediaSearchRequest& request) {
  // Only an exactly empty query stops here; a query of blanks is caught because
  // make_wikipedia_search_request has trimmed it.
  if (request.query.empty()) return WikipediaSearchResponse{};
  db::Pool& pool = *state.db;
  const std::string key = wikipedia_search_cache_key(request);
  if (!request.fresh) {
    // An error from the cache read ends the search; the proxy is not tried in its place.
    auto cached = TRY(read_fresh_wikipedia_cache(pool, key, parse_wikipedia_search_response));
    if (cached) return std::move(*cached);
  }
  const services::CloudIntegrationsAccess access = TRY(load_wikipedia_proxy_access(pool));
  const services::HttpClientHandle client = services::shared_http_client();
  const services::HttpResponse reply = TRY(send_wikipedia_request(*client, access, request.language,
                                                                  kWikipediaActionApiPath,
                                                                  wikipedia_search_query_pairs(request)));
  if (reply.status >= 200 && reply.status <= 299) {
    // Parsing comes before storing, so a body that cannot be decoded never replaces a usable row.
    // A failed store fails the search even though the page is already decoded.
    WikipediaSearchResponse response = TRY(parse_wikipedia_search_response(reply.body));
    TRY_VOID(pipeline::upsert_source_api_cache(pool, kWikipediaSource, key, reply.body));
    return response;
  }
  // Reached only with an HTTP status in hand: a request that failed without one has already
  // returned above. With no stored row, the status failure below is the answer.
  if (!request.fresh && services::is_transient_http_status(reply.status)) {
    auto stored = TRY(pipeline::read_source_api_cache(pool, kWikipediaSource, key));
    if (stored) return parse_wikipedia_search_response(*stored);
  }
  return fail(wikipedia_status_failure("Wikipedia search failed", reply.status, reply.body));
}

// ---- the snapshot ----

std::vector<pipeline::SourceCandidate> collect_wikipedia_search_candidates(
    const std::vector<WikipediaSearchResult>& results) {
  // Each hit gives a candidate, even one with a blank title, while the evidence list drops those.
  // The two lists can therefore differ in length and must not be matched by position.
  std::vector<pipeline::SourceCandidate> candidates;
  candidates.reserve(results.size());
  for (const WikipediaSearchResult& result : results) {
    pipeline::SourceCandidate candidate;
    // The id is the trimmed title, the label the title as received. The id equals the evidence's
    // `result_id`, which is what links the two.
    candidate.id = std::string(trim_unicode_whitespace(result.title));
    candidate.label = result.title;
    candidate.description = result.snippet;
    candidate.reasons = {"Wikipedia search result"};
    candidate.payload = serialize_wikipedia_search_result(result);
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::optional<pipeline::SourceEvidenceCandidate> build_wikipedia_search_evidence(const WikipediaSearchResult& result) {
  const std::string title(trim_unicode_whitespace(result.title));
  if (title.empty()) return std::nullopt;
  pipeline::SourceEvidenceCandidate evidence;
  evidence.source_id = "wikipedia";
  evidence.source_family = "wikimedia";
  evidence.display_label = "Wikipedia";
  evidence.result_id = title;
  evidence.evidence_kind = "search_result";
  evidence.field_values = {{"title", title}};
  evidence.support_count = 1;
  // Refers to the hit by page id, not title: page 736 gives "wikipedia.search.736".
  evidence.raw_ref = "wikipedia.search." + std::to_string(result.page_id);
  return evidence;
}

std::vector<pipeline::SourceEvidenceCandidate> collect_wikipedia_search_evidence(
    const std::vector<WikipediaSearchResult>& results) {
  std::vector<pipeline::SourceEvidenceCandidate> evidence;
  for (const WikipediaSearchResult& result : results) {
    if (auto entry = build_wikipedia_search_evidence(result)) evidence.push_back(std::move(*entry));
  }
  return evidence;
}

// The query is trimmed again here, so raw command input may be passed. The language is stored as
// given, so the caller has to pass the normalised code if it should match the request.
pipeline::SourceResultSnapshot build_wikipedia_search_snapshot(const WikipediaSearchResponse& response,
                                                               std::string_view query, std::string_view language,
                                                               std::string_view updated_at) {
  pipeline::SourceResultSnapshot snapshot;
  snapshot.status = response.results.empty() ? pipeline::SourceStatus::empty : pipeline::SourceStatus::success;
  snapshot.summary = serialize_wikipedia_search_response(response);
  Json metadata = Json::object();
  metadata["language"] = std::string(language);
  // The key is written even on the last page, as null, so readers find it in every snapshot.
  metadata["next_offset"] = response.next_offset ? Json(*response.next_offset) : Json(nullptr);
  metadata["total_hits"] = response.total_hits;
  pipeline::SourceRequestContext context;
  context.query = std::string(trim_unicode_whitespace(query));
  context.query_source = std::string(kWikipediaSearchQuerySource);
  context.metadata = std::move(metadata);
  snapshot.request_context = std::move(context);
  snapshot.candidates = collect_wikipedia_search_candidates(response.results);
  snapshot.evidence = collect_wikipedia_search_evidence(response.results);
  snapshot.updated_at = std::string(updated_at);
  return snapshot;
}

}  // namespace kerbonix::sources::wikipedia
