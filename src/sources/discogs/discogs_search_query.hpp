#pragma once
// The query pairs and cache keys of the Discogs database searches that the
// lookup commands send, and the check that a stored search answer was made
// for the kind it is asked for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sources/discogs/discogs_records.hpp"

namespace kerbonix::sources::discogs {

// The query pairs of a search, sent in their order.
using DiscogsQueryPairs = std::vector<std::pair<std::string, std::string>>;

// Appends ("q", text) and ("query", text) with the text trimmed, or nothing
// when the trimmed text is empty: every database search puts its free text in
// this way.
void push_discogs_query_params(DiscogsQueryPairs& pairs, std::string_view text);

// Whether the answer holds results and none of them is of the kind that the
// first "type" pair asks for (release, master, artist or label; trimmed,
// case ignored). Other types, no type pair and no results: false.
bool discogs_response_lacks_requested_type(const DiscogsQueryPairs& pairs, const DiscogsSearchResponse& response);

// A free database search as the search command sends it.
struct DiscogsDatabaseSearch {
  std::string query;                // trimmed; never empty
  std::optional<std::string> type;  // trimmed and lower-cased; none when blank
  std::optional<std::int64_t> page;  // sent only when above 0
  std::int64_t per_page = 25;
  DiscogsQueryPairs pairs;
  std::string cache_key;  // the search key, before the stored "v2|" prefix
};

// None when the query is blank after trimming (the search answers empty at
// once). `per_page` at or below 0 means 25; `page` at or below 0 is not sent
// and keys as page 1.
std::optional<DiscogsDatabaseSearch> plan_discogs_database_search(std::string_view query,
                                                                  const std::optional<std::string>& search_type,
                                                                  std::optional<std::int64_t> page,
                                                                  std::optional<std::int64_t> per_page);

// One page of an artist's or a label's releases ("artists" or "labels"),
// newest first: page defaults to 1 and per page to 50 (at or below 0 too).
struct DiscogsReleasesPage {
  std::string path;
  DiscogsQueryPairs pairs;
  std::string cache_key;
};
DiscogsReleasesPage plan_discogs_releases_page(std::string_view owner, std::int64_t id,
                                               std::optional<std::int64_t> page,
                                               std::optional<std::int64_t> per_page);

}  // namespace kerbonix::sources::discogs
