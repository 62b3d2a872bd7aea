#pragma once
// The response cache of the outside sources asked through the cloud service
// (eBay, Best Buy, Wikipedia, Wikidata): one JSON text per (source name, cache
// key) with the time it was stored. Each operation takes its own pooled
// connection and runs one statement, outside any write transaction.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::sources::pipeline {

// How long an answer counts as fresh, per source name.
inline constexpr std::chrono::seconds kEbayCacheMaxAge{21600};
inline constexpr std::chrono::seconds kBestBuyCacheMaxAge{86400};
inline constexpr std::chrono::seconds kWikipediaCacheMaxAge{86400};
inline constexpr std::chrono::seconds kWikidataCacheMaxAge{604800};

struct SourceApiCacheRow {
  std::string payload_json;
  UtcTime stored_at;
};

Result<std::optional<SourceApiCacheRow>> fetch_source_api_cache_row(db::Pool& pool, std::string_view source,
                                                                    std::string_view cache_key);
// Stores the payload with the current time, replacing an earlier entry.
Result<void> upsert_source_api_cache(db::Pool& pool, std::string_view source, std::string_view cache_key,
                                     std::string_view payload_json);
// The payload when it is no older than `max_age` (an entry dated in the
// future is fresh); none when absent or stale.
Result<std::optional<std::string>> read_fresh_source_api_cache(db::Pool& pool, std::string_view source,
                                                               std::string_view cache_key,
                                                               std::chrono::nanoseconds max_age);
// The payload whatever its age: the fallback when the service refuses for now.
Result<std::optional<std::string>> read_source_api_cache(db::Pool& pool, std::string_view source,
                                                         std::string_view cache_key);

}  // namespace kerbonix::sources::pipeline
