/*
 * Works out which details a listing lacks before it can be sent to eBay, and turns the resulting
 * labels into one validation issue. The checks run in a fixed order over the listing's own fields,
 * its promotion, shipping, returns and auction settings, and each failing check adds its label.
 * Some checks depend on an earlier choice, such as the shipping type or whether returns are
 * accepted. Nothing is written or sent here, and the labels are plain text that both functions
 * share.
 */
#include "listings/publish_readiness.hpp"

#include <optional>
#include <string_view>

#include "core/utf8_text.hpp"
#include "ebay/api/shipping_records.hpp"
#include "ebay/api/trading_xml.hpp"
#include "records/decode.hpp"

namespace kerbonix::listings {

namespace publish_readiness_detail {

bool absent_or_blank(const std::optional<std::string>& text) { return !text || is_unicode_blank(*text); }

bool above_zero(const std::optional<double>& value) { return value && *value > 0; }

constexpr std::string_view kCalculated = "Calculated";
constexpr std::string_view kReturnsAccepted = "ReturnsAccepted";
// Below this a general promotion at a fixed rate is refused by eBay.
constexpr double kMinimumGeneralRate = 2.0;

// The shipping services that name a service; the rest count for nothing.
std::vector<ebay::api::publish_check::ShippingServiceOptionPayload> named_services(const std::string& services_json) {
  // Text that can't be decoded gives an empty list, which makes the later checks fall back on the
  // listing's single service and cost fields.
  auto services = records::decode_text<std::vector<ebay::api::publish_check::ShippingServiceOptionPayload>>(services_json);
  std::vector<ebay::api::publish_check::ShippingServiceOptionPayload> named;
  if (!services) return named;
  for (auto& service : *services) {
    if (!absent_or_blank(service.service)) named.push_back(std::move(service));
  }
  return named;
}

// With no named service the listing's own cost fields decide. Otherwise they are ignored and each
// named service must be free or cost more than 0: one free service beside one with no cost gives
// false.
bool shipping_cost_given(const Listing& listing, const std::vector<ebay::api::publish_check::ShippingServiceOptionPayload>& named) {
  if (named.empty()) return listing.terms.shipping_free != 0 || listing.terms.shipping_cost > 0;
  for (const auto& service : named) {
    if (!service.free.value_or(false) && !above_zero(service.cost)) return false;
  }
  return true;
}

}  // namespace publish_readiness_detail

std::vector<std::string> list_missing_publish_fields(const Listing& listing, std::size_t photo_count) {
  using namespace publish_readiness_detail;
  const ListingEbayOffer<AsStored>& offer = listing.offer;
  const ListingEbayTerms<AsStored>& terms = listing.terms;
  const ListingEbayPromotion<AsStored>& promotion = listing.promotion;

  std::vector<std::string> missing;
  // Adds the label when the condition holds and it isn't in the list yet, so the order of the
  // calls below is the order of the result.
  auto require = [&](bool missing_when, std::string_view label) {
    if (!missing_when) return;
    for (const std::string& seen : missing) {
      if (seen == label) return;
    }
    missing.emplace_back(label);
  };

  require(photo_count == 0, "Photos");
  // A title eBay would get blank once the characters XML can't carry are spaces.
  require(is_unicode_blank(ebay::api::xml_sendable_text(listing.title)), "Title");
  require(is_unicode_blank(listing.description), "Description");
  require(!listing.category_id || listing.category_id->empty(), "Category");
  require(is_unicode_blank(offer.listing_type), "Listing type");
  require(is_unicode_blank(offer.listing_duration), "Listing duration");
  require(offer.quantity <= 0, "Quantity");
  require(listing.price <= 0, "Start price");

  const bool general = promotion.general_enabled != 0;
  const bool priority = promotion.priority_enabled != 0;
  // The minimum applies to fixed rates only: 1.9 is reported, 2.0 passes, and a DYNAMIC strategy
  // passes whatever rate is stored.
  require(general && promotion.general_ad_rate_strategy != "DYNAMIC" && promotion.general_rate < kMinimumGeneralRate,
          "Promotion: General rate");
  require(priority && promotion.priority_daily_budget <= 0, "Promotion: Priority daily budget");
  require(priority && promotion.priority_max_cpc <= 0, "Promotion: Priority max CPC");

  const bool calculated = offer.shipping_type == kCalculated;
  // A location can stand in for the postal code except with calculated shipping, where the postal
  // code itself is required.
  require(is_unicode_blank(offer.postal_code) && (is_unicode_blank(offer.location) || calculated), "Postal code");
  require(offer.dispatch_time_max <= 0, "Ship time");
  require(is_unicode_blank(offer.shipping_type), "Shipping type");

  const auto named = named_services(listing.ebay_shipping_services_json);
  require(named.empty() && is_unicode_blank(offer.shipping_service), "Shipping service");
  if (calculated) {
    require(absent_or_blank(terms.shipping_package), "Shipping package");
    // One weight part above zero is enough: 0 major and 8 minor passes, while both absent or zero
    // is reported.
    require(!above_zero(terms.package_weight_major) && !above_zero(terms.package_weight_minor), "Package weight");
  } else {
    require(!shipping_cost_given(listing, named), "Shipping cost");
  }

  require(is_unicode_blank(terms.returns_accepted_option), "Returns accepted");
  // The three return details are asked for only when this exact value is stored. A blank option is
  // reported by the check above and leaves them out.
  const bool returns_accepted = terms.returns_accepted_option == kReturnsAccepted;
  require(returns_accepted && is_unicode_blank(terms.returns_within_option), "Returns within");
  require(returns_accepted && is_unicode_blank(terms.refund_option), "Refund option");
  require(returns_accepted && is_unicode_blank(terms.shipping_cost_paid_by_option), "Return shipping paid by");

  // "Chinese" is eBay's listing type for an auction. A quantity of 0 in an auction gives both the
  // general quantity label and this one, since the labels differ.
  const bool auction = offer.listing_type == "Chinese";
  require(auction && offer.quantity != 1, "Auction quantity (1)");
  require(auction && offer.listing_duration == "GTC", "Auction duration");
  return missing;
}

std::vector<ebay::api::EbayIssue> missing_fields_validation_issues(const std::vector<std::string>& labels) {
  if (labels.empty()) return {};
  // The labels are joined in the order given: "Photos" and "Title" give "Missing required fields:
  // Photos, Title".
  std::string message = "Missing required fields: ";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) message += ", ";
    message += labels[i];
  }
  return {ebay::api::EbayIssue{"VALIDATION", std::move(message), "Error"}};
}

}  // namespace kerbonix::listings
