/*
 * Answers both shipping questions through one template that tries the stored list first and asks
 * eBay only when that list is missing, out of date, unreadable or lacks its marker. A list from
 * eBay is filtered and sorted before it is stored, so a stored one is returned without further
 * work. Both public functions differ only in the ShippingList constant they pass, which ties an
 * entry type to its detail name, settings key, marker and reply parser.
 */
#include "ebay/categories/shipping_options.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "common/uuid.hpp"
#include "core/log.hpp"
#include "core/unicode_case.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_request.hpp"
#include "ebay/api/trading_xml.hpp"
#include "ebay/categories/cache_pairs.hpp"
#include "ebay/categories/category_search.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {

namespace shipping_options_detail {

// What sets one kind of list apart from the other. The entry type is a parameter, so a constant
// cannot pair a parser with the wrong record.
template <class Entry>
struct ShippingList {
  std::string_view detail_name;
  std::string_view key_prefix;
  // A member name (with its quotes) that every list stored by this program
  // holds; a list without it was stored before the entries carried it.
  std::string_view marker;
  Result<std::vector<Entry>> (*read_reply)(std::string_view xml);
};

constexpr ShippingList<api::EbayShippingService> kServices{
    "ShippingServiceDetails", kShippingServicesKeyPrefix, "\"supported_packages\"",
    api::parse_shipping_service_details_response};
constexpr ShippingList<api::EbayShippingPackage> kPackages{
    "ShippingPackageDetails", kShippingPackagesKeyPrefix, "\"dimensions_supported\"",
    api::parse_shipping_package_details_response};

// By description lower-cased (full case mapping), then by code byte for byte.
template <class Entry>
void sort_by_description(std::vector<Entry>& entries) {
  std::vector<std::pair<std::string, Entry>> keyed;
  keyed.reserve(entries.size());
  // The lower-cased key is made once per entry instead of in every comparison. Reading the
  // description beside std::move(entry) is sound, because the entry is only moved from when the
  // pair is constructed, after both arguments are evaluated.
  for (auto& entry : entries) keyed.emplace_back(unicode_lowercase(entry.description), std::move(entry));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.code < b.second.code;
  });
  entries.clear();
  for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
}

// Returns the list for one site from the settings or from eBay. With force_refresh the stored list
// is not even read, so there is no fallback and a failed connection or request is reported as an
// error.
template <class Entry>
Result<std::vector<Entry>> get_shipping_list(AppState& state, const ShippingList<Entry>& list,
                                             std::optional<std::int64_t> site_id, bool force_refresh) {
  db::Pool& pool = *state.db;
  const std::int64_t site = TRY(choose_ebay_site_id(pool, site_id));
  const std::string key = std::string(list.key_prefix) + std::to_string(site);
  const CacheKeys keys{key, key + "_updated_at"};

  std::optional<std::vector<Entry>> fallback;
  if (!force_refresh) {
    const auto cached = TRY(services::read_setting_value(pool, keys.key));
    if (cached) {
      const auto stamp = TRY(services::read_setting_value(pool, keys.updated_at_key));
      // A list without a stamp counts as out of date, and an out-of-date list is not kept as a
      // fallback either.
      if (stamp && is_timestamp_within_days(*stamp, kCategoryCacheDays)) {
        auto entries = records::decode_text<std::vector<Entry>>(*cached);
        if (!entries) {
          log_warn("The stored list under {} could not be read and is asked for again: {}", keys.key,
                   entries.error().message);
        } else if (cached->find(list.marker) != std::string::npos) {
          return std::move(*entries);
        } else {
          // Readable and recent but without the marker: held back in case eBay cannot be asked. A
          // stored empty list has no entry to carry the marker, so it takes this path too.
          fallback = std::move(*entries);
        }
      }
    }
  }

  auto context = api::ensure_ebay_connected(pool);
  if (!context) {
    if (fallback) return std::move(*fallback);
    return fail(std::move(context.error()));
  }
  const std::string xml = api::build_get_ebay_details_request(list.detail_name, common::new_uuid_v4());
  auto reply = api::send_ebay_trading_request(services::shared_http_client(), *context, "GeteBayDetails", site, xml);
  if (!reply) {
    if (fallback) return std::move(*fallback);
    return fail(std::move(reply.error()));
  }
  // From here on the fallback no longer helps: a reply that arrives but cannot be parsed is
  // returned as an error, and the stored list stays as it was.
  std::vector<Entry> entries = TRY(list.read_reply(*reply));
  // Decided at compile time because only the service list is filtered; the predicate takes a
  // service and would not compile against packages.
  if constexpr (std::is_same_v<Entry, api::EbayShippingService>) {
    std::erase_if(entries, [](const api::EbayShippingService& s) { return !s.valid_for_selling_flow; });
  }
  sort_by_description(entries);
  // A failed write fails the whole call, although the entries are already at hand.
  TRY_VOID(write_cache_pair(pool, keys, records::encode_text(entries)));
  return entries;
}

}  // namespace shipping_options_detail

Result<std::vector<api::EbayShippingService>> get_ebay_shipping_services(AppState& state,
                                                                         std::optional<std::int64_t> site_id,
                                                                         bool force_refresh) {
  return shipping_options_detail::get_shipping_list(state, shipping_options_detail::kServices, site_id, force_refresh);
}

Result<std::vector<api::EbayShippingPackage>> get_ebay_shipping_packages(AppState& state,
                                                                         std::optional<std::int64_t> site_id,
                                                                         bool force_refresh) {
  return shipping_options_detail::get_shipping_list(state, shipping_options_detail::kPackages, site_id, force_refresh);
}

}  // namespace kerbonix::ebay::categories
