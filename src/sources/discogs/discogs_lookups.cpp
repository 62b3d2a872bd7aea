/*
 * Answers direct Discogs browsing by turning each question into a cache key, a path and query
 * pairs, then passing them to the cached fetch. The public lookups obtain the access first, so
 * without a connection they fail even when a fresh row is stored. Search results are ranked after
 * the fetch, while entities and release pages return as the JSON they were stored or received as.
 */
#include "sources/discogs/discogs_lookups.hpp"

#include "sources/discogs/discogs_connection.hpp"
#include "sources/discogs/discogs_fetch.hpp"
#include "sources/discogs/discogs_ranking.hpp"

namespace kerbonix::sources::discogs {

Result<DiscogsSearchResponse> search_discogs_database(db::Pool& pool, std::string_view query,
                                                      const std::optional<std::string>& search_type,
                                                      std::optional<std::int64_t> page,
                                                      std::optional<std::int64_t> per_page) {
  // Planning comes before the connection check because a blank query yields no plan and must be
  // answered without one.
  auto search = plan_discogs_database_search(query, search_type, page, per_page);
  if (!search) return DiscogsSearchResponse{};
  const DiscogsAccess access = TRY(::kerbonix::discogs::require_discogs_connected(pool));
  return answer_discogs_database_search(pool, access, *search);
}

// Takes access and a plan ready made, so it makes no connection check of its own.
Result<DiscogsSearchResponse> answer_discogs_database_search(db::Pool& pool, const DiscogsAccess& access,
                                                             const DiscogsDatabaseSearch& search) {
  DiscogsSearchResponse response = TRY(fetch_discogs_search(pool, access, search.cache_key, search.pairs));
  // The view points into `search.type`, which outlives the ranking call; nothing is copied.
  const std::optional<std::string_view> type =
      search.type ? std::optional<std::string_view>(*search.type) : std::nullopt;
  // Ranking works on this call's own response, so the cached row keeps its order.
  return rank_discogs_search_results(std::move(response), search.query, type);
}

namespace {

// The two prefixes differ in form: for id 12 an artist is stored under "artist:12" and requested
// from "artists/12". The key prefix must stay distinct for each kind, since masters and releases
// go through the same cached fetch. The id is not range checked.
Result<Json> lookup_entity(db::Pool& pool, std::string_view key_prefix, std::string_view path_prefix,
                           std::int64_t id) {
  const DiscogsAccess access = TRY(::kerbonix::discogs::require_discogs_connected(pool));
  const std::string number = std::to_string(id);
  return fetch_discogs_cached_json(pool, access, std::string(key_prefix) + number, std::string(path_prefix) + number);
}

Result<Json> lookup_releases(db::Pool& pool, std::string_view owner, std::int64_t id,
                             std::optional<std::int64_t> page, std::optional<std::int64_t> per_page) {
  const DiscogsAccess access = TRY(::kerbonix::discogs::require_discogs_connected(pool));
  const DiscogsReleasesPage plan = plan_discogs_releases_page(owner, id, page, per_page);
  // `plan` owns the texts passed as views, so it must live until the fetch returns.
  return fetch_discogs_cached_json(pool, access, plan.cache_key, plan.path, plan.pairs);
}

}  // namespace

Result<Json> lookup_discogs_artist(db::Pool& pool, std::int64_t id) {
  return lookup_entity(pool, "artist:", "artists/", id);
}

Result<Json> lookup_discogs_label(db::Pool& pool, std::int64_t id) {
  return lookup_entity(pool, "label:", "labels/", id);
}

// The owner word "artists" is what separates these pages from a label's with the same id.
Result<Json> lookup_discogs_artist_releases(db::Pool& pool, std::int64_t id, std::optional<std::int64_t> page,
                                            std::optional<std::int64_t> per_page) {
  return lookup_releases(pool, "artists", id, page, per_page);
}

Result<Json> lookup_discogs_label_releases(db::Pool& pool, std::int64_t id, std::optional<std::int64_t> page,
                                           std::optional<std::int64_t> per_page) {
  return lookup_releases(pool, "labels", id, page, per_page);
}

}  // namespace kerbonix::sources::discogs
