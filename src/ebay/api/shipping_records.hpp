#pragma once
// A shipping option chosen for a listing, as the item XML reads it from the
// listing's `ebay_shipping_services_json` (a JSON array of these). Every member
// may be missing or null, both meaning absent; the item XML gives absent
// numbers their defaults. Each record is also read as an array of its five
// members in declared order.

#include <cstdint>
#include <optional>
#include <string>

#include "records/fields.hpp"

namespace kerbonix::ebay::api {

struct ShippingServiceOptionPayload {
  std::optional<std::string> service;     // the eBay service code
  std::optional<double> cost;             // the first item; any JSON number
  std::optional<double> additional_cost;  // each further item
  std::optional<std::int64_t> priority;   // a JSON integer (2.0 fails)
  std::optional<bool> free;
};

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::ShippingServiceOptionPayload> = records::fields(
    "ShippingServiceOptionPayload", records::field("service", &ebay::api::ShippingServiceOptionPayload::service),
    records::field("cost", &ebay::api::ShippingServiceOptionPayload::cost),
    records::field("additional_cost", &ebay::api::ShippingServiceOptionPayload::additional_cost),
    records::field("priority", &ebay::api::ShippingServiceOptionPayload::priority),
    records::field("free", &ebay::api::ShippingServiceOptionPayload::free));
