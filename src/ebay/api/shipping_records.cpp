/*
 * Converts the shipping services and packages decoded from eBay's details answer into the records
 * the program keeps. The single-entry converters trim the code and give nothing when it is missing
 * or blank; the list functions run them over each entry and keep what comes back. The results own
 * their texts, so they may outlive the entries.
 */
#include "ebay/api/shipping_records.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "core/utf8_text.hpp"
#include "ebay/api/trading_response_records.hpp"

namespace kerbonix::ebay::api {

std::optional<EbayShippingService> ebay_shipping_service_from_details(const ShippingServiceDetails& entry) {
  if (!entry.shipping_service) return std::nullopt;
  const std::string_view code = trim_unicode_whitespace(*entry.shipping_service);
  if (code.empty()) return std::nullopt;
  EbayShippingService service;
  service.code = std::string(code);
  // The code stands in only for an absent description; one that is present but empty stays empty.
  service.description = entry.description ? *entry.description : service.code;
  // A blank `ShippingServiceType` decides on its own: no type, whatever the
  // `ServiceType` entries say.
  std::optional<std::string_view> type;
  if (entry.shipping_service_type) {
    type = trim_unicode_whitespace(*entry.shipping_service_type);
  } else {
    for (const auto& word : entry.service_type) {
      const std::string_view trimmed = trim_unicode_whitespace(word);
      if (!trimmed.empty()) {
        type = trimmed;
        break;
      }
    }
  }
  // The view still points into the entry, so it is copied here. The emptiness test matters for a
  // blank ShippingServiceType, since the loop above picks only non-blank words.
  if (type && !type->empty()) service.service_type = std::string(*type);
  // An absent flag reads as false, while the id and the shipping times below stay absent, so an
  // unknown time is not mistaken for 0.
  service.international = entry.international_service.value_or(false);
  service.service_id = entry.shipping_service_id;
  service.shipping_time_min = entry.shipping_time_min;
  service.shipping_time_max = entry.shipping_time_max;
  service.valid_for_selling_flow = entry.valid_for_selling_flow.value_or(false);
  for (const auto& package : entry.shipping_package) {
    const std::string_view trimmed = trim_unicode_whitespace(package);
    // Blank package words are dropped and the others keep their order: " Letter ", "" and "Letter"
    // give "Letter" twice.
    if (!trimmed.empty()) service.supported_packages.emplace_back(trimmed);
  }
  return service;
}

std::optional<EbayShippingPackage> ebay_shipping_package_from_details(const ShippingPackageDetails& entry) {
  if (!entry.shipping_package) return std::nullopt;
  const std::string_view code = trim_unicode_whitespace(*entry.shipping_package);
  if (code.empty()) return std::nullopt;
  // As with services, only an absent description falls back to the code; a blank one is trimmed to
  // an empty text.
  EbayShippingPackage package;
  package.code = std::string(code);
  package.description = entry.description ? std::string(trim_unicode_whitespace(*entry.description)) : package.code;
  package.dimensions_supported = entry.dimensions_supported;
  return package;
}

std::vector<EbayShippingService> ebay_shipping_services_from_details(const std::vector<ShippingServiceDetails>& entries) {
  std::vector<EbayShippingService> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    if (auto service = ebay_shipping_service_from_details(entry)) out.push_back(std::move(*service));
  }
  return out;
}

std::vector<EbayShippingPackage> clean_shipping_package_entries(std::vector<ShippingPackageDetails> entries) {
  std::vector<EbayShippingPackage> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    if (auto package = ebay_shipping_package_from_details(entry)) out.push_back(std::move(*package));
  }
  return out;
}

}  // namespace kerbonix::ebay::api
