#pragma once
// The eBay caches kept in the settings come in pairs of rows: the value under
// a versioned key and, under the same key followed by "_updated_at", the time
// of the request that gave it. The value is written first, the time second.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::ebay::categories {

// How long a pair counts.
inline constexpr std::int64_t kCategoryCacheDays = 7;

// "sandbox" or "prod": the environment part of every eBay cache key.
std::string_view ebay_environment_word(bool sandbox);

// An RFC 3339 text (any offset) whose age in whole seconds is below
// days × 86400. A time in the future counts as fresh; unreadable text does not.
// Not the rule of ebay::api::is_timestamp_within_ms, which refuses the future.
bool is_timestamp_within_days(std::string_view text, std::int64_t days);

struct CacheKeys {
  std::string key;
  std::string updated_at_key;

  friend bool operator==(const CacheKeys&, const CacheKeys&) = default;
};

// The stored value when both rows exist and the time is within `days`; none
// otherwise. A failed read is the answer.
Result<std::optional<std::string>> read_fresh_cache_pair(db::Pool& pool, const CacheKeys& keys, std::int64_t days);

// The value, then the current time (RFC 3339, "+00:00"); the first failed
// write is the answer and the time is then not written.
Result<void> write_cache_pair(db::Pool& pool, const CacheKeys& keys, std::string_view value);

}  // namespace kerbonix::ebay::categories
