#pragma once
// Creating, saving, duplicating and deleting a listing. Each writes in one
// "BEGIN IMMEDIATE" transaction that is tried again while the database is
// locked, and announces the change after its commit. Saving holds the
// listing's write lock from before it reads the listing until after its
// announcement, so two saves of one listing follow one another.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "listings/listing_views.hpp"
#include "records/fields.hpp"
#include "services/not_found.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::listings {

inline constexpr std::string_view kTemplateNotFoundForCreate = services::kTemplateNotFound;

// The listing editor's whole form, as `save_listing` receives it.
struct SaveListingRequest {
  std::string id;
  std::string template_id;
  std::string status;
  std::string field_sources_override_json;
  std::string title;
  std::string description;
  double price = 0.0;
  std::string condition;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  std::string item_specifics_json;
  std::string ebay_listing_type;
  std::string ebay_listing_duration;
  std::int64_t ebay_quantity = 0;
  std::int64_t ebay_condition_id = 0;
  std::string ebay_condition_descriptors_json;
  std::string ebay_sku;
  std::string ebay_country;
  std::string ebay_currency;
  std::string ebay_location;
  std::string ebay_postal_code;
  std::int64_t ebay_dispatch_time_max = 0;
  std::string ebay_shipping_type;
  std::string ebay_shipping_service;
  std::string ebay_shipping_services_json;
  double ebay_shipping_cost = 0.0;
  double ebay_shipping_additional_cost = 0.0;
  std::int64_t ebay_shipping_service_priority = 0;
  bool ebay_shipping_free = false;
  bool ebay_best_offer_enabled = false;
  std::string ebay_shipping_package;
  double ebay_package_weight_major = 0.0;
  double ebay_package_weight_minor = 0.0;
  double ebay_package_length = 0.0;
  double ebay_package_width = 0.0;
  double ebay_package_depth = 0.0;
  std::string ebay_returns_accepted_option;
  std::string ebay_returns_within_option;
  std::string ebay_refund_option;
  std::string ebay_shipping_cost_paid_by_option;
  std::string ebay_return_description;
  std::string ebay_payment_methods_json;
  std::string ebay_paypal_email;
  double ebay_buy_it_now_price = 0.0;
  double ebay_reserve_price = 0.0;
  std::string ebay_marketplace_id;
  std::int64_t ebay_site_id = 0;
  bool ebay_promotion_general_enabled = false;
  double ebay_promotion_general_rate = 0.0;
  std::string ebay_promotion_general_ad_rate_strategy;
  std::string ebay_promotion_general_campaign_id;
  std::string ebay_promotion_general_ad_id;
  bool ebay_promotion_priority_enabled = false;
  double ebay_promotion_priority_daily_budget = 0.0;
  double ebay_promotion_priority_max_cpc = 0.0;
  std::string ebay_promotion_priority_campaign_id;
  std::string ebay_promotion_priority_ad_id;
  std::optional<bool> emit_changes;
  std::optional<std::string> if_updated_at;
  std::optional<bool> skip_value_fields;
};

// Saves the form and answers the listing's new `updated_at`. A form loaded
// before the last save (`ifUpdatedAt` differs) is refused and nothing changes.
Result<std::string> save_listing(platform::AppHandle& app, AppState& state, const SaveListingRequest& request);

// A new draft from the template (looked up by the id exactly as given), with
// the template's defaults, the eBay defaults of its marketplace and its own
// copy of the automation settings.
Result<ListingSummary> create_listing(platform::AppHandle& app, AppState& state, std::string_view template_id);

struct DuplicateListingHooks {
  // Once the source listing and its photos are read, before the copy is written.
  std::function<void()> after_source_read;
};

// A new draft copying the listing's own values, photo rows (naming the same
// image files) and effective automation settings; nothing of its life on eBay.
Result<ListingSummary> duplicate_listing(platform::AppHandle& app, AppState& state, const ListingId& id,
                                         const DuplicateListingHooks& hooks = {});

// Removes the listing and its automation settings; its photos go back to the
// library. An id (trimmed by the caller) that names no listing changes nothing
// and is refused.
Result<void> delete_listing(platform::AppHandle& app, AppState& state, const ListingId& id);

// Writes the new listing's own rows of the per-listing automation settings:
// frozen from the global settings, or, given a source listing, copied from
// what is in effect for it. Runs on the caller's transaction.
db::DbResult<void> seed_listing_automation_settings(db::Connection& conn, const ListingId& listing_id,
                                                    const std::optional<ListingId>& source_listing_id,
                                                    std::string_view now);

}  // namespace kerbonix::listings

namespace kerbonix::records {
template <>
inline constexpr auto kFields<listings::SaveListingRequest> = fields(
    "SaveListingRequest",
    field("id", &listings::SaveListingRequest::id),
    field("templateId", &listings::SaveListingRequest::template_id),
    field("status", &listings::SaveListingRequest::status),
    field("fieldSourcesOverrideJson", &listings::SaveListingRequest::field_sources_override_json),
    field("title", &listings::SaveListingRequest::title),
    field("description", &listings::SaveListingRequest::description),
    field("price", &listings::SaveListingRequest::price),
    field("condition", &listings::SaveListingRequest::condition),
    field("categoryId", &listings::SaveListingRequest::category_id),
    field("categoryName", &listings::SaveListingRequest::category_name),
    field("categoryPath", &listings::SaveListingRequest::category_path),
    field("itemSpecificsJson", &listings::SaveListingRequest::item_specifics_json),
    field("ebayListingType", &listings::SaveListingRequest::ebay_listing_type),
    field("ebayListingDuration", &listings::SaveListingRequest::ebay_listing_duration),
    field("ebayQuantity", &listings::SaveListingRequest::ebay_quantity),
    field("ebayConditionId", &listings::SaveListingRequest::ebay_condition_id),
    field("ebayConditionDescriptorsJson", &listings::SaveListingRequest::ebay_condition_descriptors_json),
    field("ebaySku", &listings::SaveListingRequest::ebay_sku),
    field("ebayCountry", &listings::SaveListingRequest::ebay_country),
    field("ebayCurrency", &listings::SaveListingRequest::ebay_currency),
    field("ebayLocation", &listings::SaveListingRequest::ebay_location),
    field("ebayPostalCode", &listings::SaveListingRequest::ebay_postal_code),
    field("ebayDispatchTimeMax", &listings::SaveListingRequest::ebay_dispatch_time_max),
    field("ebayShippingType", &listings::SaveListingRequest::ebay_shipping_type),
    field("ebayShippingService", &listings::SaveListingRequest::ebay_shipping_service),
    field("ebayShippingServicesJson", &listings::SaveListingRequest::ebay_shipping_services_json),
    field("ebayShippingCost", &listings::SaveListingRequest::ebay_shipping_cost),
    field("ebayShippingAdditionalCost", &listings::SaveListingRequest::ebay_shipping_additional_cost),
    field("ebayShippingServicePriority", &listings::SaveListingRequest::ebay_shipping_service_priority),
    field("ebayShippingFree", &listings::SaveListingRequest::ebay_shipping_free),
    field("ebayBestOfferEnabled", &listings::SaveListingRequest::ebay_best_offer_enabled),
    field("ebayShippingPackage", &listings::SaveListingRequest::ebay_shipping_package),
    field("ebayPackageWeightMajor", &listings::SaveListingRequest::ebay_package_weight_major),
    field("ebayPackageWeightMinor", &listings::SaveListingRequest::ebay_package_weight_minor),
    field("ebayPackageLength", &listings::SaveListingRequest::ebay_package_length),
    field("ebayPackageWidth", &listings::SaveListingRequest::ebay_package_width),
    field("ebayPackageDepth", &listings::SaveListingRequest::ebay_package_depth),
    field("ebayReturnsAcceptedOption", &listings::SaveListingRequest::ebay_returns_accepted_option),
    field("ebayReturnsWithinOption", &listings::SaveListingRequest::ebay_returns_within_option),
    field("ebayRefundOption", &listings::SaveListingRequest::ebay_refund_option),
    field("ebayShippingCostPaidByOption", &listings::SaveListingRequest::ebay_shipping_cost_paid_by_option),
    field("ebayReturnDescription", &listings::SaveListingRequest::ebay_return_description),
    field("ebayPaymentMethodsJson", &listings::SaveListingRequest::ebay_payment_methods_json),
    field("ebayPaypalEmail", &listings::SaveListingRequest::ebay_paypal_email),
    field("ebayBuyItNowPrice", &listings::SaveListingRequest::ebay_buy_it_now_price),
    field("ebayReservePrice", &listings::SaveListingRequest::ebay_reserve_price),
    field("ebayMarketplaceId", &listings::SaveListingRequest::ebay_marketplace_id),
    field("ebaySiteId", &listings::SaveListingRequest::ebay_site_id),
    field("ebayPromotionGeneralEnabled", &listings::SaveListingRequest::ebay_promotion_general_enabled),
    field("ebayPromotionGeneralRate", &listings::SaveListingRequest::ebay_promotion_general_rate),
    field("ebayPromotionGeneralAdRateStrategy", &listings::SaveListingRequest::ebay_promotion_general_ad_rate_strategy),
    field("ebayPromotionGeneralCampaignId", &listings::SaveListingRequest::ebay_promotion_general_campaign_id),
    field("ebayPromotionGeneralAdId", &listings::SaveListingRequest::ebay_promotion_general_ad_id),
    field("ebayPromotionPriorityEnabled", &listings::SaveListingRequest::ebay_promotion_priority_enabled),
    field("ebayPromotionPriorityDailyBudget", &listings::SaveListingRequest::ebay_promotion_priority_daily_budget),
    field("ebayPromotionPriorityMaxCpc", &listings::SaveListingRequest::ebay_promotion_priority_max_cpc),
    field("ebayPromotionPriorityCampaignId", &listings::SaveListingRequest::ebay_promotion_priority_campaign_id),
    field("ebayPromotionPriorityAdId", &listings::SaveListingRequest::ebay_promotion_priority_ad_id),
    field("emitChanges", &listings::SaveListingRequest::emit_changes),
    field("ifUpdatedAt", &listings::SaveListingRequest::if_updated_at),
    field("skipValueFields", &listings::SaveListingRequest::skip_value_fields));
}  // namespace kerbonix::records
