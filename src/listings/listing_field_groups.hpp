/*
 * Declares plain structs of listing values and, beside them, the field tables that tie each member
 * to its key. Three of the structs take a shape parameter that picks the type of their nullable
 * members and flags, so one declaration yields both a row form and an editor form. The save
 * request embeds the editor forms and flattens their tables into its own with camel-case keys, so
 * `ebay_site_id` is read there as `ebaySiteId`. Struct and table are tied only by hand: a member
 * without a table entry still compiles but has no key.
 */
#pragma once
// Groups of a listing's values, each declared once and embedded (flattened) by
// the records that carry them: the listing row, the editor's save form and the
// eBay defaults of a new listing. Keys are the `listings` column names; the
// save form reads them in camelCase. A new eBay column is one member of its
// group here and one field of its table, plus its migration.
//
// A group is held in one of two shapes: as the row holds it (optional columns,
// flags as the stored integers 0 and 1) or as the editor's form sends it (every
// value present, flags as booleans).

#include <cstdint>
#include <optional>
#include <string>

#include "records/fields.hpp"

namespace kerbonix::listings {

// The value fields of an edit form.
struct ListingValueFields {
  std::string title;
  std::string description;
  // The listing list reports a price only when the column is above zero, so the default 0.0 reads
  // there as no price.
  double price = 0.0;
  std::string condition;
  // The category members are optional in the form too, since this group takes no shape parameter.
  // The list counts a category as present only when the id is neither NULL nor made of spaces
  // alone.
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  // Text of a JSON object. The list looks for at least one set value in it:
  // {"Color":"Red","Size":" "} counts as having specifics, {"Size":" "} does not.
  std::string item_specifics_json;
};

// Carries types only, no data: a group names it as S, and Maybe<double> then becomes
// std::optional<double>, so NULL stays distinct from 0.0.
struct AsStored {
  template <class T>
  using Maybe = std::optional<T>;
  using Flag = std::int64_t;
};
// Maybe<T> is T itself here, so a group in this shape cannot express absence: a missing SKU and an
// empty one are both an empty string.
struct AsEdited {
  template <class T>
  using Maybe = T;
  using Flag = bool;
};

// What is offered and from where: `ebay_listing_type` to `ebay_shipping_service`.
template <class S>
struct ListingEbayOffer {
  std::string listing_type;
  std::string listing_duration;
  std::int64_t quantity = 0;
  // This id and the descriptors below belong with the value fields when a save skips those: the
  // stored ones then stay, although they sit in this group and not in ListingValueFields.
  std::int64_t condition_id = 0;
  std::string condition_descriptors_json;
  // S is a template parameter, so `typename` and `template` are needed for the compiler to parse
  // the nested alias. The braces give nullopt in the stored shape and an empty string in the
  // edited one.
  typename S::template Maybe<std::string> sku{};
  std::string country;
  std::string currency;
  std::string location;
  std::string postal_code;
  std::int64_t dispatch_time_max = 0;
  std::string shipping_type;
  // The JSON text of shipping services is not part of this group; the save request declares it as
  // a field of its own between the offer and the terms.
  std::string shipping_service;
};

// The terms of sale: `ebay_shipping_cost` to `ebay_site_id` (shipping costs, the
// package, returns, payment, prices, the marketplace).
template <class S>
struct ListingEbayTerms {
  double shipping_cost = 0.0;
  double shipping_additional_cost = 0.0;
  std::int64_t shipping_service_priority = 0;
  // The braces matter for flags: std::int64_t and bool have no default constructor, so without
  // them a default-initialized group would hold an indeterminate value.
  typename S::Flag shipping_free{};
  typename S::Flag best_offer_enabled{};
  typename S::template Maybe<std::string> shipping_package{};
  // Starts as nullopt in the stored shape but as 0.0 in the edited one, as do the other optional
  // measures and prices of this group.
  typename S::template Maybe<double> package_weight_major{};
  typename S::template Maybe<double> package_weight_minor{};
  typename S::template Maybe<double> package_length{};
  typename S::template Maybe<double> package_width{};
  typename S::template Maybe<double> package_depth{};
  std::string returns_accepted_option;
  std::string returns_within_option;
  std::string refund_option;
  std::string shipping_cost_paid_by_option;
  typename S::template Maybe<std::string> return_description{};
  std::string payment_methods_json;
  typename S::template Maybe<std::string> paypal_email{};
  typename S::template Maybe<double> buy_it_now_price{};
  typename S::template Maybe<double> reserve_price{};
  // A write that changes the marketplace or the site is reported as a change of resolution inputs.
  std::string marketplace_id;
  std::int64_t site_id = 0;
};

// The two promoted-listing campaigns: `ebay_promotion_general_enabled` to
// `ebay_promotion_priority_ad_id`.
template <class S>
struct ListingEbayPromotion {
  typename S::Flag general_enabled{};
  double general_rate = 0.0;
  std::string general_ad_rate_strategy;
  typename S::template Maybe<std::string> general_campaign_id{};
  // The list calls a promotion active when this or the priority ad id is not NULL. It does not
  // look at the enabled flags, and an empty string in the column would count as well.
  typename S::template Maybe<std::string> general_ad_id{};
  typename S::Flag priority_enabled{};
  double priority_daily_budget = 0.0;
  double priority_max_cpc = 0.0;
  typename S::template Maybe<std::string> priority_campaign_id{};
  typename S::template Maybe<std::string> priority_ad_id{};
};

}  // namespace kerbonix::listings

namespace kerbonix::records {
// `inline` lets every source file that includes this header share one definition of the table.
template <>
inline constexpr auto kFields<listings::ListingValueFields> = fields(
    "ListingValueFields",
    field("title", &listings::ListingValueFields::title),
    field("description", &listings::ListingValueFields::description),
    field("price", &listings::ListingValueFields::price),
    field("condition", &listings::ListingValueFields::condition),
    field("category_id", &listings::ListingValueFields::category_id),
    field("category_name", &listings::ListingValueFields::category_name),
    field("category_path", &listings::ListingValueFields::category_path),
    field("item_specifics_json", &listings::ListingValueFields::item_specifics_json));

// A partial specialization over S: the same keys serve both shapes, while the member pointers take
// their types from the shape.
template <class S>
inline constexpr auto kFields<listings::ListingEbayOffer<S>> = fields(
    "ListingEbayOffer",
    field("ebay_listing_type", &listings::ListingEbayOffer<S>::listing_type),
    field("ebay_listing_duration", &listings::ListingEbayOffer<S>::listing_duration),
    field("ebay_quantity", &listings::ListingEbayOffer<S>::quantity),
    field("ebay_condition_id", &listings::ListingEbayOffer<S>::condition_id),
    field("ebay_condition_descriptors_json", &listings::ListingEbayOffer<S>::condition_descriptors_json),
    field("ebay_sku", &listings::ListingEbayOffer<S>::sku),
    field("ebay_country", &listings::ListingEbayOffer<S>::country),
    field("ebay_currency", &listings::ListingEbayOffer<S>::currency),
    field("ebay_location", &listings::ListingEbayOffer<S>::location),
    field("ebay_postal_code", &listings::ListingEbayOffer<S>::postal_code),
    field("ebay_dispatch_time_max", &listings::ListingEbayOffer<S>::dispatch_time_max),
    field("ebay_shipping_type", &listings::ListingEbayOffer<S>::shipping_type),
    field("ebay_shipping_service", &listings::ListingEbayOffer<S>::shipping_service));

// The compiler cannot check a key against its member. Swapping the pointers of
// `ebay_package_length` and `ebay_package_width`, which have the same type, would compile and
// exchange the two values.
template <class S>
inline constexpr auto kFields<listings::ListingEbayTerms<S>> = fields(
    "ListingEbayTerms",
    field("ebay_shipping_cost", &listings::ListingEbayTerms<S>::shipping_cost),
    field("ebay_shipping_additional_cost", &listings::ListingEbayTerms<S>::shipping_additional_cost),
    field("ebay_shipping_service_priority", &listings::ListingEbayTerms<S>::shipping_service_priority),
    field("ebay_shipping_free", &listings::ListingEbayTerms<S>::shipping_free),
    field("ebay_best_offer_enabled", &listings::ListingEbayTerms<S>::best_offer_enabled),
    field("ebay_shipping_package", &listings::ListingEbayTerms<S>::shipping_package),
    field("ebay_package_weight_major", &listings::ListingEbayTerms<S>::package_weight_major),
    field("ebay_package_weight_minor", &listings::ListingEbayTerms<S>::package_weight_minor),
    field("ebay_package_length", &listings::ListingEbayTerms<S>::package_length),
    field("ebay_package_width", &listings::ListingEbayTerms<S>::package_width),
    field("ebay_package_depth", &listings::ListingEbayTerms<S>::package_depth),
    field("ebay_returns_accepted_option", &listings::ListingEbayTerms<S>::returns_accepted_option),
    field("ebay_returns_within_option", &listings::ListingEbayTerms<S>::returns_within_option),
    field("ebay_refund_option", &listings::ListingEbayTerms<S>::refund_option),
    field("ebay_shipping_cost_paid_by_option", &listings::ListingEbayTerms<S>::shipping_cost_paid_by_option),
    field("ebay_return_description", &listings::ListingEbayTerms<S>::return_description),
    field("ebay_payment_methods_json", &listings::ListingEbayTerms<S>::payment_methods_json),
    field("ebay_paypal_email", &listings::ListingEbayTerms<S>::paypal_email),
    field("ebay_buy_it_now_price", &listings::ListingEbayTerms<S>::buy_it_now_price),
    field("ebay_reserve_price", &listings::ListingEbayTerms<S>::reserve_price),
    field("ebay_marketplace_id", &listings::ListingEbayTerms<S>::marketplace_id),
    field("ebay_site_id", &listings::ListingEbayTerms<S>::site_id));

// Keys are spelled out in full, not built from member names: `general_rate` has the key
// `ebay_promotion_general_rate`, which the save form reads as `ebayPromotionGeneralRate`.
template <class S>
inline constexpr auto kFields<listings::ListingEbayPromotion<S>> = fields(
    "ListingEbayPromotion",
    field("ebay_promotion_general_enabled", &listings::ListingEbayPromotion<S>::general_enabled),
    field("ebay_promotion_general_rate", &listings::ListingEbayPromotion<S>::general_rate),
    field("ebay_promotion_general_ad_rate_strategy", &listings::ListingEbayPromotion<S>::general_ad_rate_strategy),
    field("ebay_promotion_general_campaign_id", &listings::ListingEbayPromotion<S>::general_campaign_id),
    field("ebay_promotion_general_ad_id", &listings::ListingEbayPromotion<S>::general_ad_id),
    field("ebay_promotion_priority_enabled", &listings::ListingEbayPromotion<S>::priority_enabled),
    field("ebay_promotion_priority_daily_budget", &listings::ListingEbayPromotion<S>::priority_daily_budget),
    field("ebay_promotion_priority_max_cpc", &listings::ListingEbayPromotion<S>::priority_max_cpc),
    field("ebay_promotion_priority_campaign_id", &listings::ListingEbayPromotion<S>::priority_campaign_id),
    field("ebay_promotion_priority_ad_id", &listings::ListingEbayPromotion<S>::priority_ad_id));
}  // namespace kerbonix::records
