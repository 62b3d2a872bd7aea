#pragma once
// Article search of one Wikipedia edition (the action API's full-text search)
// with its one-day cache, and the source snapshot a page of hits becomes. The
// front-end search and the search for a listing share the request, the cache
// keys and the snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/wikipedia/wikipedia_records.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::sources::wikipedia {

inline constexpr std::int64_t kWikipediaSearchMaxLimit = 25;
inline constexpr std::string_view kWikipediaSearchQuerySource = "wikipedia.search";

// One search as it is sent: the query trimmed, the language normalised, the
// limit clamped to 1..25 (25 when none), the offset 0 when none or negative.
struct WikipediaSearchRequest {
  std::string query;
  std::string language = "en";
  std::int64_t limit = kWikipediaSearchMaxLimit;
  std::int64_t offset = 0;
  bool fresh = false;  // skip the fresh cache and the stale fallback

  friend bool operator==(const WikipediaSearchRequest&, const WikipediaSearchRequest&) = default;
};

// The request from a command's arguments, normalised as above.
WikipediaSearchRequest make_wikipedia_search_request(std::string_view query, std::optional<std::int64_t> limit,
                                                     std::optional<std::int64_t> offset,
                                                     std::optional<std::string_view> language, bool fresh);

// sha256_hex_parts("search", query, language, limit, offset).
std::string wikipedia_search_cache_key(const WikipediaSearchRequest& request);

// The query pairs in their order; sroffset only for an offset above 0.
std::vector<std::pair<std::string, std::string>> wikipedia_search_query_pairs(const WikipediaSearchRequest& request);

// The reply body as a page: hits in order, `total_hits` from `searchinfo`,
// `next_offset` from `continue`; the JSON reader's message otherwise.
Result<WikipediaSearchResponse> parse_wikipedia_search_response(std::string_view body);

// Fresh cache (unless `fresh`), else the proxy; a 2xx reply is stored, a 429
// or 5xx falls back to a row of any age (unless `fresh`). An empty query
// answers the empty page at once. Other statuses fail with
// "Wikipedia search failed (<status>): <body>".
Result<WikipediaSearchResponse> search_wikipedia(AppState& state, const WikipediaSearchRequest& request);

// ---- the snapshot ----

std::vector<pipeline::SourceCandidate> collect_wikipedia_search_candidates(
    const std::vector<WikipediaSearchResult>& results);
// None for a hit whose trimmed title is empty.
std::optional<pipeline::SourceEvidenceCandidate> build_wikipedia_search_evidence(const WikipediaSearchResult& result);
std::vector<pipeline::SourceEvidenceCandidate> collect_wikipedia_search_evidence(
    const std::vector<WikipediaSearchResult>& results);

// Status success with hits, empty without; the page as summary; query source
// "wikipedia.search"; `updated_at` as given.
pipeline::SourceResultSnapshot build_wikipedia_search_snapshot(const WikipediaSearchResponse& response,
                                                               std::string_view query, std::string_view language,
                                                               std::string_view updated_at);

}  // namespace kerbonix::sources::wikipedia
