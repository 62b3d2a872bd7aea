#pragma once
// The promoted-listings data kept outside the listing rows: the seller's
// advertising eligibility as eBay's Account API reports it (cached per
// marketplace in the settings) and a summary of each Marketing campaign (the
// campaign list command's answer and its cache).

#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::ebay::api {

// One Marketing campaign. The two optional members are left out of the JSON
// when absent, never written as null.
struct EbayCampaignSummary {
  std::string campaign_id;
  std::string campaign_name;
  std::string funding_model;
  std::optional<std::string> ad_rate_strategy;
  std::optional<std::string> status;
};

// One advertising programme of an eligibility answer, with eBay's camelCase
// keys; every member is written, an absent one as null.
struct SellerEligibilityResponse {
  std::optional<std::string> program_type;
  std::optional<std::string> status;
  std::optional<std::string> reason;
};

// The whole eligibility answer; a missing list is an empty one.
struct SellerEligibilityMultiProgramResponse {
  std::vector<SellerEligibilityResponse> advertising_eligibility;
};

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayCampaignSummary> = records::fields(
    "EbayCampaignSummary", records::field("campaign_id", &ebay::api::EbayCampaignSummary::campaign_id),
    records::field("campaign_name", &ebay::api::EbayCampaignSummary::campaign_name),
    records::field("funding_model", &ebay::api::EbayCampaignSummary::funding_model),
    records::field("ad_rate_strategy", &ebay::api::EbayCampaignSummary::ad_rate_strategy, records::omit_if_none),
    records::field("status", &ebay::api::EbayCampaignSummary::status, records::omit_if_none));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::SellerEligibilityResponse> = records::fields(
    "SellerEligibilityResponse", records::field("programType", &ebay::api::SellerEligibilityResponse::program_type),
    records::field("status", &ebay::api::SellerEligibilityResponse::status),
    records::field("reason", &ebay::api::SellerEligibilityResponse::reason));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::SellerEligibilityMultiProgramResponse> =
    records::fields("SellerEligibilityMultiProgramResponse",
                    records::field("advertisingEligibility",
                                   &ebay::api::SellerEligibilityMultiProgramResponse::advertising_eligibility,
                                   records::default_value));
