#pragma once
// The page summary of one article from the proxy's REST interface, cached
// for a day (an older answer stands in on 429 or 5xx), as a WikipediaSummary:
// "ready" with its field map, or "not_found" when the proxy answers 404.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sources/wikipedia/wikipedia_records.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::sources::wikipedia {

// sha256_hex_parts("summary", lookup title, language).
std::string wikipedia_summary_cache_key(std::string_view lookup_title, std::string_view language);

// The "ready" summary of a reply: texts as received, `fields` always present.
WikipediaSummary build_ready_wikipedia_summary(const WikipediaSummaryResponse& reply, std::string_view language,
                                               const std::optional<std::vector<std::string>>& notes);
// The "not_found" summary: the requested title untrimmed, an empty field map.
WikipediaSummary build_not_found_wikipedia_summary(std::string_view requested_title, std::string_view language,
                                                   const std::optional<std::vector<std::string>>& notes);

// `language` is already normalised. Fails with "Missing Wikipedia title." for
// a blank title, with the access message before the cache is read, and with
// "Wikipedia summary failed (<status>): <body>" for other failed statuses.
Result<WikipediaSummary> fetch_wikipedia_page_summary(AppState& state, std::string_view requested_title,
                                                      std::string_view language,
                                                      const std::optional<std::vector<std::string>>& notes);

}  // namespace kerbonix::sources::wikipedia
