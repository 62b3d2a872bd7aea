#pragma once
// The aspect refinement part of eBay's Catalog product-summary search reply:
// per aspect, how many catalog products carry each value. Every other key of
// the reply is skipped. Every field is optional: a missing key and null both
// leave it absent, while `[]` is a present, empty list. Only read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::ebay::api {

struct CatalogAspectValueDistribution {
  std::optional<std::string> localizedAspectValue;
  std::optional<std::int64_t> matchCount;
};

struct CatalogAspectDistribution {
  std::optional<std::string> localizedAspectName;
  std::optional<std::vector<CatalogAspectValueDistribution>> aspectValueDistributions;
};

struct CatalogRefinement {
  std::optional<std::vector<CatalogAspectDistribution>> aspectDistributions;
};

struct CatalogSearchResponse {
  std::optional<CatalogRefinement> refinement;
};

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::CatalogAspectValueDistribution> =
    records::fields("CatalogAspectValueDistribution",
                    records::field("localizedAspectValue",
                                   &ebay::api::CatalogAspectValueDistribution::localizedAspectValue),
                    records::field("matchCount", &ebay::api::CatalogAspectValueDistribution::matchCount));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::CatalogAspectDistribution> = records::fields(
    "CatalogAspectDistribution",
    records::field("localizedAspectName", &ebay::api::CatalogAspectDistribution::localizedAspectName),
    records::field("aspectValueDistributions", &ebay::api::CatalogAspectDistribution::aspectValueDistributions));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::CatalogRefinement> = records::fields(
    "CatalogRefinement", records::field("aspectDistributions", &ebay::api::CatalogRefinement::aspectDistributions));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::CatalogSearchResponse> =
    records::fields("CatalogSearchResponse", records::field("refinement", &ebay::api::CatalogSearchResponse::refinement));
