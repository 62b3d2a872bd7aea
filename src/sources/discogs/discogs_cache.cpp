/*
 * Keeps Discogs replies in a table with one row per key and judges their age when they are read.
 * An expired row is not deleted: the fresh read passes over it, while the payload read can still
 * return it as a fallback.
 */
#include "sources/discogs/discogs_cache.hpp"

#include "db/pool_statements.hpp"

namespace kerbonix::sources::discogs {

bool is_discogs_cache_fresh(const UtcTime& written, const UtcTime& now) {
  // The cast drops fractions, so an age of 608399.9 seconds counts as 608399 and is fresh, while
  // 608400 is stale.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(time_between(written, now));
  return age <= kDiscogsCacheFreshFor;
}

Result<std::optional<std::string>> read_discogs_cache_entry(db::Pool& pool, std::string_view key) {
  auto row = TRY(db::pool_query_one(pool, "SELECT payload_json, updated_at FROM discogs_cache WHERE key = ?1", key));
  if (!row) return std::optional<std::string>{};
  const std::string updated_at = TRY(row->text("updated_at"));
  auto written = parse_timestamp_rfc3339(updated_at);
  // An unreadable time stamp counts as a miss, so the caller can fetch and overwrite the row. A
  // database or column error is returned as a failure instead.
  if (!written) return std::optional<std::string>{};
  if (!is_discogs_cache_fresh(*written, utc_time_of(now_utc()))) return std::optional<std::string>{};
  return std::optional<std::string>{TRY(row->text("payload_json"))};
}

Result<std::optional<std::string>> read_discogs_cache_payload(db::Pool& pool, std::string_view key) {
  auto row = TRY(db::pool_query_one(pool, "SELECT payload_json FROM discogs_cache WHERE key = ?1", key));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>{TRY(row->text("payload_json"))};
}

Result<void> write_discogs_cache_entry(db::Pool& pool, std::string_view key, std::string_view payload_json) {
  const std::string updated_at = now_rfc3339();
  // Insert and replace are one statement, so two writers of the same key cannot collide on it; the
  // later one wins. Payload and time change together, which stops an old payload from looking
  // fresh.
  TRY(db::pool_execute(pool,
                       "INSERT INTO discogs_cache (key, payload_json, updated_at)\n     VALUES (?1, ?2, ?3)\n     "
                       "ON CONFLICT(key) DO UPDATE SET payload_json = excluded.payload_json, updated_at = "
                       "excluded.updated_at",
                       key, payload_json, updated_at));
  return {};
}

}  // namespace kerbonix::sources::discogs
