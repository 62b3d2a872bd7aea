/*
 * Plans Discogs searches and release pages, and checks an answer against the type asked for. The
 * planners send nothing: they clean the arguments first, then derive both the query pairs and the
 * cache key from the cleaned values, so requests that differ only in outer white space share one
 * key.
 */
#include "sources/discogs/discogs_search_query.hpp"

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::sources::discogs {

void push_discogs_query_params(DiscogsQueryPairs& pairs, std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return;
  pairs.emplace_back("q", std::string(trimmed));
  pairs.emplace_back("query", std::string(trimmed));
}

bool discogs_response_lacks_requested_type(const DiscogsQueryPairs& pairs, const DiscogsSearchResponse& response) {
  // With no results or no pairs there is nothing to compare, and false means no mismatch was
  // shown.
  if (response.results.empty() || pairs.empty()) return false;
  const std::pair<std::string, std::string>* type_pair = nullptr;
  for (const auto& pair : pairs) {
    if (pair.first == "type") {
      type_pair = &pair;
      break;
    }
  }
  if (type_pair == nullptr) return false;
  const std::string wanted = unicode_lowercase(trim_unicode_whitespace(type_pair->second));
  // Only these four kinds can be compared with a hit's kind; a type such as "all" is never
  // reported as lacking.
  if (wanted != "label" && wanted != "master" && wanted != "artist" && wanted != "release") return false;
  for (const DiscogsSearchResult& result : response.results) {
    // One matching hit is enough, so a mixed answer passes. The hit's kind is lower-cased but not
    // trimmed.
    if (ascii_lower(result.kind) == wanted) return false;
  }
  return true;
}

std::optional<DiscogsDatabaseSearch> plan_discogs_database_search(std::string_view query,
                                                                  const std::optional<std::string>& search_type,
                                                                  std::optional<std::int64_t> page,
                                                                  std::optional<std::int64_t> per_page) {
  const std::string_view trimmed = trim_unicode_whitespace(query);
  if (trimmed.empty()) return std::nullopt;
  DiscogsDatabaseSearch out;
  out.query = std::string(trimmed);
  // Only the lower bound is checked here; a large page size passes through unchanged.
  out.per_page = per_page && *per_page > 0 ? *per_page : 25;
  if (search_type) {
    const std::string_view type = trim_unicode_whitespace(*search_type);
    if (!type.empty()) out.type = unicode_lowercase(type);
  }
  if (page && *page > 0) out.page = page;

  push_discogs_query_params(out.pairs, out.query);
  if (out.type) out.pairs.emplace_back("type", *out.type);
  out.pairs.emplace_back("per_page", std::to_string(out.per_page));
  if (out.page) out.pairs.emplace_back("page", std::to_string(*out.page));

  // Query "jazz" with type "release" and no page or size gives
  // "search:query:jazz:type:release:page:1:per:25". The query keeps its case, so "Jazz" has a key
  // of its own.
  out.cache_key = "search:query:" + out.query + ":type:" + out.type.value_or("all") +
                  ":page:" + std::to_string(out.page.value_or(1)) + ":per:" + std::to_string(out.per_page);
  return out;
}

// For "artists" and id 45 with no paging given, the path is "artists/45/releases" and the key
// "artist-releases:45:page:1:per:50". Unlike the database search, the page pair is always sent,
// even for page 1.
DiscogsReleasesPage plan_discogs_releases_page(std::string_view owner, std::int64_t id,
                                               std::optional<std::int64_t> page,
                                               std::optional<std::int64_t> per_page) {
  const std::int64_t page_number = page && *page > 0 ? *page : 1;
  const std::int64_t page_size = per_page && *per_page > 0 ? *per_page : 50;
  DiscogsReleasesPage out;
  out.path = std::string(owner) + "/" + std::to_string(id) + "/releases";
  out.pairs = {{"page", std::to_string(page_number)},
               {"per_page", std::to_string(page_size)},
               {"sort", "year"},
               {"sort_order", "desc"}};
  // "artists" keys as "artist-releases", "labels" as "label-releases".
  std::string prefix(owner);
  // The empty check must come first, as back() on an empty string is undefined. Only one closing
  // "s" is removed.
  if (!prefix.empty() && prefix.back() == 's') prefix.pop_back();
  out.cache_key = prefix + "-releases:" + std::to_string(id) + ":page:" + std::to_string(page_number) + ":per:" +
                  std::to_string(page_size);
  return out;
}

}  // namespace kerbonix::sources::discogs
