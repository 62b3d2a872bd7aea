/*
 * Serves the campaign list from the settings or from eBay. list_ebay_campaigns checks the scope,
 * then the connection, then the fresh cache, and only then fetches; a fetched list is written
 * back, and a failed fetch falls back on the stored one. List and check time are separate
 * settings, paired per environment.
 */
#include "ebay/api/campaign_cache.hpp"

#include <string>
#include <utility>

#include "common/setting_words.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/marketing_campaigns.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::api {

namespace campaign_cache_detail {

// The two settings that belong together for one environment.
struct CacheKeys {
  std::string_view list;
  std::string_view checked_at;
};

CacheKeys campaign_cache_keys(bool sandbox) {
  if (sandbox) return {kCampaignsCacheSandboxKey, kCampaignsCacheSandboxCheckedAtKey};
  return {kCampaignsCacheProductionKey, kCampaignsCacheProductionCheckedAtKey};
}

}  // namespace campaign_cache_detail

Result<std::optional<std::vector<EbayCampaignSummary>>> read_ebay_campaign_cache(db::Pool& pool, bool sandbox,
                                                                                 bool ignore_age) {
  using List = std::optional<std::vector<EbayCampaignSummary>>;
  const auto keys = campaign_cache_detail::campaign_cache_keys(sandbox);
  const auto checked_at = TRY(services::read_setting_value(pool, keys.checked_at));
  // Age is judged before the list is read, so an expired cache costs no decoding.
  if (!ignore_age && !is_timestamp_within_ms(checked_at, kCampaignsCacheFreshMs)) return List{};
  const auto stored = TRY(services::read_setting_value(pool, keys.list));
  if (!stored) return List{};
  // A stored list that cannot be decoded is an error, not an absent list.
  return List{TRY(records::decode_text<std::vector<EbayCampaignSummary>>(*stored))};
}

void clear_ebay_campaign_caches(db::Pool& pool) {
  for (std::string_view key : {kCampaignsCacheSandboxKey, kCampaignsCacheSandboxCheckedAtKey,
                               kCampaignsCacheProductionKey, kCampaignsCacheProductionCheckedAtKey}) {
    (void)services::delete_setting_value(pool, key);
  }
}

Result<std::vector<EbayCampaignSummary>> list_ebay_campaigns(db::Pool& pool, const services::HttpClient& client) {
  // Only the exact word "false" withholds the scope; a missing setting lets
  // the list be asked for.
  if (common::is_false_setting(TRY(services::read_setting_value(pool, kMarketingScopeGrantedKey))).value_or(false)) {
    return std::vector<EbayCampaignSummary>{};
  }
  const EbayProxyContext context = TRY(ensure_ebay_connected(pool));
  if (auto fresh = TRY(read_ebay_campaign_cache(pool, context.sandbox, false))) return std::move(*fresh);

  auto fetched = fetch_ebay_campaigns(client, context);
  if (!fetched) {
    // Any stored list, however old, beats showing the failure.
    auto stale = read_ebay_campaign_cache(pool, context.sandbox, true);
    // The first test asks whether the read succeeded, the second whether a list was there. If
    // either fails, the caller gets the fetch's error, not the cache's.
    if (stale && *stale) return std::move(**stale);
    return fail(std::move(fetched.error()));
  }
  const auto keys = campaign_cache_detail::campaign_cache_keys(context.sandbox);
  // The list goes in before its time. If the second write fails, the new list merely keeps an old
  // stamp; in the reverse order an old list could pass as fresh.
  TRY_VOID(services::write_setting_value(pool, keys.list, records::encode_text(*fetched)));
  TRY_VOID(services::write_setting_value(pool, keys.checked_at, now_rfc3339()));
  return std::move(*fetched);
}

}  // namespace kerbonix::ebay::api
