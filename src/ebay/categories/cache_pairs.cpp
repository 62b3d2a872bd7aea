/*
 * Keeps a cached text as two settings rows and hands it out only when both are there and the time
 * is recent enough.
 */
#include "ebay/categories/cache_pairs.hpp"

#include <chrono>

#include "core/clock.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {

std::string_view ebay_environment_word(bool sandbox) { return sandbox ? "sandbox" : "prod"; }

bool is_timestamp_within_days(std::string_view text, std::int64_t days) {
  auto then = parse_timestamp_rfc3339(text);
  if (!then) return false;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(time_between(*then, utc_time_of(now_utc())));
  // With 7 days the limit is 604800 seconds: an age of 604799 passes, one of 604800 does not.
  return age.count() < days * 86400;
}

Result<std::optional<std::string>> read_fresh_cache_pair(db::Pool& pool, const CacheKeys& keys, std::int64_t days) {
  auto value = TRY(services::read_setting_value(pool, keys.key));
  if (!value) return std::optional<std::string>{};
  const auto updated_at = TRY(services::read_setting_value(pool, keys.updated_at_key));
  if (!updated_at || !is_timestamp_within_days(*updated_at, days)) return std::optional<std::string>{};
  return value;
}

Result<void> write_cache_pair(db::Pool& pool, const CacheKeys& keys, std::string_view value) {
  TRY_VOID(services::write_setting_value(pool, keys.key, value));
  // Reached only when the value was stored, so a failed value write never renews the time of the
  // old value.
  return services::write_setting_value(pool, keys.updated_at_key, now_rfc3339());
}

}  // namespace kerbonix::ebay::categories
