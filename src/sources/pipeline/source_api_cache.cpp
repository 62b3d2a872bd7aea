/*
 * Keeps one payload per source and cache key in a database table and answers reads from it. Both
 * readers share one row fetch and differ only in whether the stored time is weighed, so a stale
 * entry stays in place and can still be had from the age-blind read until the next store
 * overwrites it.
 */
#include "sources/pipeline/source_api_cache.hpp"

#include "db/pool_statements.hpp"

namespace kerbonix::sources::pipeline {

Result<std::optional<SourceApiCacheRow>> fetch_source_api_cache_row(db::Pool& pool, std::string_view source,
                                                                    std::string_view cache_key) {
  auto row = TRY(db::pool_query_one(pool,
                                    "SELECT payload_json, updated_at\n         FROM source_api_cache\n         WHERE "
                                    "source = ?1 AND cache_key = ?2",
                                    source, cache_key));
  // An absent row is an empty optional, not an error, so callers can tell a cache miss from a
  // failed query.
  if (!row) return std::optional<SourceApiCacheRow>{};
  SourceApiCacheRow out;
  out.payload_json = TRY(row->text("payload_json"));
  const std::string updated_at = TRY(row->text("updated_at"));
  // An updated_at that does not parse fails the whole fetch, also for the reader that ignores the
  // age.
  out.stored_at = TRY(parse_timestamp_rfc3339(updated_at));
  return std::optional<SourceApiCacheRow>{std::move(out)};
}

Result<void> upsert_source_api_cache(db::Pool& pool, std::string_view source, std::string_view cache_key,
                                     std::string_view payload_json) {
  // SQLite accepts this conflict target only with a unique index or primary key over (source,
  // cache_key).
  TRY(db::pool_execute(pool,
                       "INSERT INTO source_api_cache (source, cache_key, payload_json, updated_at)\n         VALUES "
                       "(?1, ?2, ?3, ?4)\n         ON CONFLICT(source, cache_key) DO UPDATE SET\n           "
                       "payload_json = excluded.payload_json,\n           updated_at = excluded.updated_at",
                       source, cache_key, payload_json, now_rfc3339()));
  return {};
}

Result<std::optional<std::string>> read_fresh_source_api_cache(db::Pool& pool, std::string_view source,
                                                               std::string_view cache_key,
                                                               std::chrono::nanoseconds max_age) {
  auto row = TRY(fetch_source_api_cache_row(pool, source, cache_key));
  if (!row) return std::optional<std::string>{};
  const auto age = time_between(row->stored_at, utc_time_of(now_utc()));
  // Only a strictly greater age is stale: with kEbayCacheMaxAge an entry of exactly 21600 s is
  // still returned, one of 21601 s is not.
  if (age > max_age) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(row->payload_json)};
}

Result<std::optional<std::string>> read_source_api_cache(db::Pool& pool, std::string_view source,
                                                         std::string_view cache_key) {
  auto row = TRY(fetch_source_api_cache_row(pool, source, cache_key));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(row->payload_json)};
}

}  // namespace kerbonix::sources::pipeline
