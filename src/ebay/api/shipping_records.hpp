#pragma once
// The shipping services and package kinds that eBay offers on a site (read from
// a GeteBayDetails answer, cached in settings as a compact JSON array and
// answered to the front end as that same array), and the shipping options a
// listing keeps in `ebay_shipping_services_json`. Fields in declared order;
// the same order is the key order written and the array form's element order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::ebay::api {

struct ShippingServiceDetails;
struct ShippingPackageDetails;

struct EbayShippingService {
  std::string code;  // never empty: the Trading `ShippingService`
  std::string description;
  std::optional<std::string> service_type;
  bool international = false;
  std::optional<std::int64_t> service_id;
  std::optional<std::int64_t> shipping_time_min;
  std::optional<std::int64_t> shipping_time_max;
  bool valid_for_selling_flow = false;
  std::vector<std::string> supported_packages;  // package codes, duplicates kept

  friend bool operator==(const EbayShippingService&, const EbayShippingService&) = default;
};

struct EbayShippingPackage {
  std::string code;  // never empty: the Trading `ShippingPackage`
  std::string description;
  std::optional<bool> dimensions_supported;  // absent when eBay does not say

  friend bool operator==(const EbayShippingPackage&, const EbayShippingPackage&) = default;
};

// One GeteBayDetails entry as the program keeps it; an entry without a code
// gives none. A service's description stays as eBay sent it, a package's is
// trimmed.
std::optional<EbayShippingService> ebay_shipping_service_from_details(const ShippingServiceDetails& entry);
std::optional<EbayShippingPackage> ebay_shipping_package_from_details(const ShippingPackageDetails& entry);

// Every entry of a GeteBayDetails list in document order, those without a code
// left out.
std::vector<EbayShippingService> ebay_shipping_services_from_details(const std::vector<ShippingServiceDetails>& entries);
std::vector<EbayShippingPackage> clean_shipping_package_entries(std::vector<ShippingPackageDetails> entries);

// A shipping option chosen for a listing, as the item XML reads it from the
// listing's `ebay_shipping_services_json` (a JSON array of these). Every member
// may be missing or null, both meaning absent; the item XML gives absent
// numbers their defaults. Each record is also read as an array of its five
// members in declared order.
struct ShippingServiceOptionPayload {
  std::optional<std::string> service;     // the eBay service code
  std::optional<double> cost;             // the first item; any JSON number
  std::optional<double> additional_cost;  // each further item
  std::optional<std::int64_t> priority;   // a JSON integer (2.0 fails)
  std::optional<bool> free;
};

namespace publish_check {

// The same stored options as the publish readiness check reads them: only
// what it needs to tell whether shipping is set up. `additional_cost` and
// `priority` are skipped whatever they hold, and the array form has three
// elements, so it must stay a record of its own.
struct ShippingServiceOptionPayload {
  std::optional<std::string> service;
  std::optional<double> cost;
  std::optional<bool> free;
};

}  // namespace publish_check

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayShippingService> = records::fields(
    "EbayShippingService", records::field("code", &ebay::api::EbayShippingService::code),
    records::field("description", &ebay::api::EbayShippingService::description),
    records::field("service_type", &ebay::api::EbayShippingService::service_type),
    records::field("international", &ebay::api::EbayShippingService::international),
    records::field("service_id", &ebay::api::EbayShippingService::service_id),
    records::field("shipping_time_min", &ebay::api::EbayShippingService::shipping_time_min),
    records::field("shipping_time_max", &ebay::api::EbayShippingService::shipping_time_max),
    records::field("valid_for_selling_flow", &ebay::api::EbayShippingService::valid_for_selling_flow),
    records::field("supported_packages", &ebay::api::EbayShippingService::supported_packages,
                   records::default_value));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayShippingPackage> = records::fields(
    "EbayShippingPackage", records::field("code", &ebay::api::EbayShippingPackage::code),
    records::field("description", &ebay::api::EbayShippingPackage::description),
    records::field("dimensions_supported", &ebay::api::EbayShippingPackage::dimensions_supported));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::ShippingServiceOptionPayload> = records::fields(
    "ShippingServiceOptionPayload", records::field("service", &ebay::api::ShippingServiceOptionPayload::service),
    records::field("cost", &ebay::api::ShippingServiceOptionPayload::cost),
    records::field("additional_cost", &ebay::api::ShippingServiceOptionPayload::additional_cost),
    records::field("priority", &ebay::api::ShippingServiceOptionPayload::priority),
    records::field("free", &ebay::api::ShippingServiceOptionPayload::free));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::publish_check::ShippingServiceOptionPayload> =
    records::fields("ShippingServiceOptionPayload",
                    records::field("service", &ebay::api::publish_check::ShippingServiceOptionPayload::service),
                    records::field("cost", &ebay::api::publish_check::ShippingServiceOptionPayload::cost),
                    records::field("free", &ebay::api::publish_check::ShippingServiceOptionPayload::free));
