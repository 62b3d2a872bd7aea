/*
 * Answers which values are common for each catalog aspect, from the settings when possible and
 * from eBay otherwise. The request is reduced to a trimmed query, a category and a marketplace,
 * which together with the environment give the cache key. A stored map that decodes and is young
 * enough ends the work there; if not, the connection is ensured, one GET is sent and the reply is
 * cut down to a few values per aspect and stored. A failed request or an unreadable reply is
 * returned as the failure and leaves the stored pair untouched.
 */
#include "ebay/categories/catalog_refinements.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "common/hashing.hpp"
#include "common/url_text.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/marketplace_codes.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/browse_request.hpp"
#include "ebay/api/catalog_records.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/categories/cache_pairs.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {

bool catalog_value_count_before(const CatalogValueCount& a, const CatalogValueCount& b) {
  if (a.count != b.count) return a.count > b.count;
  return a.lower < b.lower;
}

namespace catalog_refinements_detail {

// At most 5 values, highest count first (ties by the lower-cased value), a
// value equal to one taken ignoring case left out.
std::vector<std::string> top_values(const std::vector<api::CatalogAspectValueDistribution>& distributions) {
  std::vector<CatalogValueCount> counted;
  for (const auto& distribution : distributions) {
    if (!distribution.localizedAspectValue) continue;
    const std::string_view value = trim_unicode_whitespace(*distribution.localizedAspectValue);
    if (value.empty()) continue;
    counted.push_back(
        CatalogValueCount{std::string(value), unicode_lowercase(value), distribution.matchCount.value_or(0)});
  }
  // The sort is stable, so of two spellings with equal counts the one that came first in the reply
  // is kept. "Red" with 4, "blue" with 9 and "RED" with 7 sort to blue, RED, Red and give blue,
  // RED: the counts of two spellings are not added up.
  std::stable_sort(counted.begin(), counted.end(), catalog_value_count_before);
  std::vector<std::string> taken;
  std::unordered_set<std::string> seen;
  for (auto& entry : counted) {
    if (taken.size() >= kCatalogValuesPerAspect) break;
    if (!seen.insert(entry.lower).second) continue;
    taken.push_back(std::move(entry.value));
  }
  return taken;
}

// Whether the stored map is young enough: 24 hours with an aspect, 6 without.
bool is_current(const std::string& stamp, const CatalogAspectRefinements& refinements) {
  const auto then = parse_timestamp_rfc3339(stamp);
  if (!then) return false;
  // An empty map gets the shorter limit, so a search that eBay had nothing for is asked again
  // sooner.
  const std::int64_t limit =
      refinements.empty() ? kCatalogEmptyRefinementsFreshSeconds : kCatalogRefinementsFreshSeconds;
  // A time in the future gives a negative age and counts as current; an age of exactly the limit
  // does not.
  return time_between(*then, utc_time_of(now_utc())) < std::chrono::seconds(limit);
}

}  // namespace catalog_refinements_detail

// Both separators are written even around an empty part, so the same text as query and as category
// gives different keys: "123||" plus the marketplace against "|123|" plus the marketplace. Hashing
// keeps the key's length independent of the query, while the environment stays readable in front
// of the hash.
std::string catalog_refinements_cache_key(std::string_view used_query, std::string_view used_category,
                                          std::string_view marketplace_id, bool sandbox) {
  std::string text = unicode_lowercase(used_query);
  text += '|';
  text += used_category;
  text += '|';
  text += marketplace_id;
  std::string key(kCatalogRefinementsKeyPrefix);
  key += ebay_environment_word(sandbox);
  key += '_';
  key += common::lower_hex(common::sha256_digest(text));
  return key;
}

Result<CatalogAspectRefinements> parse_catalog_aspect_refinements_reply(std::string_view reply) {
  CatalogAspectRefinements refinements;
  if (is_unicode_blank(reply)) return refinements;
  auto decoded = records::decode_text<api::CatalogSearchResponse>(reply);
  if (!decoded) {
    return fail(ErrorKind::remote, "Catalog API aspect refinements returned an unreadable reply (" +
                                       decoded.error().message +
                                       "): " + truncate_code_points(reply, kCatalogReplyQuoteChars));
  }
  // A readable reply without the refinement part means no aspects and is not a failure.
  if (!decoded->refinement || !decoded->refinement->aspectDistributions) return refinements;
  for (const auto& distribution : *decoded->refinement->aspectDistributions) {
    if (!distribution.localizedAspectName || !distribution.aspectValueDistributions) continue;
    const std::string_view name = trim_unicode_whitespace(*distribution.localizedAspectName);
    if (name.empty()) continue;
    auto values = catalog_refinements_detail::top_values(*distribution.aspectValueDistributions);
    // An aspect without a usable value is left out, so each name in the map has at least one value
    // and an empty map means no aspect at all. If two names are equal after trimming, the later
    // one replaces the earlier.
    if (!values.empty()) refinements[std::string(name)] = std::move(values);
  }
  return refinements;
}

Result<CatalogAspectRefinements> get_ebay_catalog_aspect_refinements(AppState& state, std::string_view query,
                                                                     const std::optional<std::string>& category_id,
                                                                     const std::optional<std::string>& marketplace_id,
                                                                     bool force_refresh) {
  const std::string_view trimmed_query = trim_unicode_whitespace(query);
  // The limit is in bytes, so a single "é", two bytes in UTF-8, is enough. A shorter query is
  // dropped rather than refused, and the category is then searched alone.
  const std::optional<std::string> used_query =
      trimmed_query.size() >= 2 ? std::optional<std::string>(trimmed_query) : std::nullopt;
  const std::optional<std::string> used_category = records::trim_optional_text(category_id);
  if (!used_query && !used_category) return CatalogAspectRefinements{};

  db::Pool& pool = *state.db;
  const auto stored_marketplace = TRY(services::read_setting_value(pool, api::kDefaultMarketplaceIdKey));
  // The caller's marketplace goes before the stored one. It is settled before the key is built and
  // is also sent with the request, so a stored map belongs to the marketplace it was asked for.
  std::optional<std::string> found = records::trim_optional_text(marketplace_id);
  if (!found) found = records::trim_optional_text(stored_marketplace);
  std::string marketplace = api::marketplace_id_or_default(std::move(found));

  // Only the environment of this context is used, for the key. The connection is ensured further
  // down, so an answer from the settings does without that step.
  const api::EbayProxyContext proxy = TRY(api::load_ebay_proxy_context(pool));
  const std::string key =
      catalog_refinements_cache_key(used_query.value_or(""), used_category.value_or(""), marketplace, proxy.sandbox);
  const CacheKeys keys{key, key + "_updated_at"};

  if (!force_refresh) {
    // The rows are read one by one instead of through read_fresh_cache_pair, because the age limit
    // depends on whether the decoded map is empty.
    const auto cached = TRY(services::read_setting_value(pool, keys.key));
    if (cached) {
      const auto stamp = TRY(services::read_setting_value(pool, keys.updated_at_key));
      auto refinements = records::decode_text<CatalogAspectRefinements>(*cached);
      if (!refinements) {
        log_warn("The stored aspect refinements under {} could not be read and are asked for again: {}", keys.key,
                 refinements.error().message);
      } else if (stamp && catalog_refinements_detail::is_current(*stamp, *refinements)) {
        return std::move(*refinements);
      }
    }
  }

  const api::EbayProxyContext connection = TRY(api::ensure_ebay_connected(pool));
  api::BrowseQueryPairs pairs{{"fieldgroups", "ASPECT_REFINEMENTS"}};
  if (used_query) pairs.emplace_back("q", *used_query);
  if (used_category) pairs.emplace_back("category_ids", *used_category);
  services::HttpRequest request;
  request.method = "GET";
  request.url = api::build_ebay_user_base_url(connection.integrations_base_url) +
                std::string(kCatalogProductSearchPath) + "?" + common::form_url_encode_pairs(pairs);
  api::apply_ebay_proxy_headers(request, connection.app_token, connection.sandbox);
  request.set_header(api::kUsageActionHeader, api::kEbayUserUsageAction);
  request.set_header(api::kUsageActionDetailHeader, kCatalogRefinementsUsageDetail);
  request.set_header(api::kEbayMarketplaceHeader, marketplace);

  const auto response = TRY(services::shared_http_client()->send(request));
  if (response.status < 200 || response.status > 299) {
    return fail(api::ebay_status_failure("Catalog API aspect refinements", response));
  }
  CatalogAspectRefinements refinements = TRY(parse_catalog_aspect_refinements_reply(response.body));
  // An empty map is stored as well, which spares repeated requests for a search without aspects.
  // If storing fails, that failure is returned in place of the map.
  TRY_VOID(write_cache_pair(pool, keys, records::encode_text(refinements)));
  return refinements;
}

}  // namespace kerbonix::ebay::categories
