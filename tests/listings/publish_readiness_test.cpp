// The fields a listing still lacks before publishing, as labels in check order.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "listings/publish_readiness.hpp"

namespace kerbonix::listings {
namespace {

using Labels = std::vector<std::string>;

// A listing eBay would take as it stands: flat shipping with a named, paid
// service, returns accepted, a fixed-price offer.
Listing ready_listing() {
  // The base for the cases below. It must lack nothing, so that a label in a result can be traced
  // to the one change a case makes.
  Listing l;
  l.title = "Vintage lamp";
  l.description = "Brass, working.";
  l.category_id = "112581";
  l.price = 25.0;
  l.offer.listing_type = "FixedPriceItem";
  l.offer.listing_duration = "GTC";
  l.offer.quantity = 1;
  l.offer.location = "Leeds";
  // Left empty on purpose: with flat shipping the location is enough. Cases that blank the
  // location or switch to calculated shipping get the Postal code label.
  l.offer.postal_code = "";
  l.offer.dispatch_time_max = 2;
  l.offer.shipping_type = "Flat";
  // Also empty on purpose, because the named service in the list on the next line makes the
  // listing's own service unnecessary.
  l.offer.shipping_service = "";
  l.ebay_shipping_services_json = R"([{"service":"UK_RoyalMailSecondClassStandard","cost":3.5}])";
  l.terms.returns_accepted_option = "ReturnsAccepted";
  l.terms.returns_within_option = "Days_30";
  l.terms.refund_option = "MoneyBack";
  l.terms.shipping_cost_paid_by_option = "Buyer";
  return l;
}

TEST(PublishReadiness, AnEmptyListingLacksTheBasicsInCheckOrder) {
  // A default listing with no photos. The terms of a return, the promotion and the auction rules
  // are absent from the result because they apply once returns are accepted, a promotion is on or
  // the type is an auction.
  EXPECT_EQ(list_missing_publish_fields(Listing{}, 0),
            (Labels{"Photos", "Title", "Description", "Category", "Listing type", "Listing duration", "Quantity",
                    "Start price", "Postal code", "Ship time", "Shipping type", "Shipping service", "Shipping cost",
                    "Returns accepted"}));
  // Confirms that the base is complete before the cases rely on it.
  EXPECT_EQ(list_missing_publish_fields(ready_listing(), 3), Labels{});
}

TEST(PublishReadiness, EachRuleFiresOnlyOnItsOwnCondition) {
  // Each case edits a copy of the ready listing and names the exact labels expected, in check
  // order; an empty list means the change must not be reported.
  const struct {
    const char* name;
    std::function<void(Listing&)> change;
    Labels missing;
  } cases[] = {
      {"blank title", [](Listing& l) { l.title = " \t"; }, {"Title"}},
      // eBay would get an empty title once what XML can't carry is dropped.
      {"a title of control characters only", [](Listing& l) { l.title = "\x07\x0c\x1b \x01"; }, {"Title"}},
      {"a title with control characters around its words", [](Listing& l) { l.title = "\x07lamp\x0c"; }, {}},
      {"empty category id, not trimmed", [](Listing& l) { l.category_id = ""; }, {"Category"}},
      {"a blank category id is still given", [](Listing& l) { l.category_id = " "; }, {}},
      {"no category", [](Listing& l) { l.category_id.reset(); }, {"Category"}},
      {"dynamic general rate needs no rate",
       [](Listing& l) {
         l.promotion.general_enabled = 1;
         // No rate is set here, and with this strategy none is asked for.
         l.promotion.general_ad_rate_strategy = "DYNAMIC";
       },
       {}},
      {"fixed general rate under two",
       [](Listing& l) {
         l.promotion.general_enabled = 1;
         l.promotion.general_ad_rate_strategy = "FIXED";
         // With a fixed strategy the rate must reach 2, so 1.5 is reported although it is present.
         l.promotion.general_rate = 1.5;
       },
       {"Promotion: General rate"}},
      {"fixed general rate of two",
       [](Listing& l) {
         l.promotion.general_enabled = 1;
         // The limit itself passes. The strategy is left unset, so the case also shows that a
         // sufficient rate does not depend on FIXED being spelled out.
         l.promotion.general_rate = 2.0;
       },
       {}},
      {"a rate without the promotion on", [](Listing& l) { l.promotion.general_rate = 0.5; }, {}},
      {"priority without budget or bid",
       [](Listing& l) { l.promotion.priority_enabled = 1; },
       {"Promotion: Priority daily budget", "Promotion: Priority max CPC"}},
      {"no location and no postal code", [](Listing& l) { l.offer.location = "  "; }, {"Postal code"}},
      {"calculated shipping needs the postal code and a package",
       [](Listing& l) { l.offer.shipping_type = "Calculated"; },
       {"Postal code", "Shipping package", "Package weight"}},
      {"calculated with a package and a minor weight only",
       [](Listing& l) {
         l.offer.shipping_type = "Calculated";
         l.offer.postal_code = "LS1 4AP";
         l.terms.shipping_package = "PackageThickEnvelope";
         // A major weight of 0 is accepted because the minor weight of 4 is positive; one of the
         // two is enough.
         l.terms.package_weight_major = 0.0;
         l.terms.package_weight_minor = 4.0;
       },
       {}},
      {"calculated never checks the cost",
       [](Listing& l) {
         l.offer.shipping_type = "Calculated";
         l.offer.postal_code = "LS1 4AP";
         l.terms.shipping_package = "PackageThickEnvelope";
         l.terms.package_weight_major = 1.0;
         // The same unpriced service is reported as lacking a cost under flat shipping, in the
         // next case. Calculated shipping lets it pass.
         l.ebay_shipping_services_json = R"([{"service":"UK_Parcelforce48"}])";
       },
       {}},
      {"a named service neither free nor priced",
       [](Listing& l) { l.ebay_shipping_services_json = R"([{"service":"UK_Parcelforce48"}])"; },
       {"Shipping cost"}},
      {"keys the check does not read are skipped whatever they hold",
       [](Listing& l) {
         l.ebay_shipping_services_json = R"([{"service":"A","cost":2,"priority":1.5,"additional_cost":"x"}])";
       },
       {}},
      {"a free named service", [](Listing& l) { l.ebay_shipping_services_json = R"([{"service":"A","free":true}])"; },
       {}},
      {"one paid and one unpriced named service",
       [](Listing& l) { l.ebay_shipping_services_json = R"([{"service":"A","cost":2},{"service":"B","cost":0}])"; },
       {"Shipping cost"}},
      {"an unnamed entry falls back to the listing's own service and cost",
       [](Listing& l) {
         // A name made of spaces counts as no name, and the cost in that entry is ignored with it.
         // The listing's own service and its cost of 2.5 then satisfy both checks.
         l.ebay_shipping_services_json = R"([{"service":"  ","cost":0}])";
         l.offer.shipping_service = "UK_RoyalMailFirstClassStandard";
         l.terms.shipping_cost = 2.5;
       },
       {}},
      {"an unnamed entry and nothing on the listing",
       [](Listing& l) { l.ebay_shipping_services_json = R"([{"cost":4}])"; },
       {"Shipping service", "Shipping cost"}},
      {"services text that does not read counts as none, free shipping passes",
       [](Listing& l) {
         // Text that fails to parse does not stop the check. It falls back to the listing's own
         // service, and the free flag takes the place of a cost.
         l.ebay_shipping_services_json = "{not json";
         l.offer.shipping_service = "UK_RoyalMailFirstClassStandard";
         l.terms.shipping_free = 1;
       },
       {}},
      {"returns not accepted skip the return terms",
       [](Listing& l) {
         // The terms are blanked as well, so the case would fail if they were checked regardless
         // of the option.
         l.terms.returns_accepted_option = "ReturnsNotAccepted";
         l.terms.returns_within_option = "";
         l.terms.refund_option = "";
         l.terms.shipping_cost_paid_by_option = "";
       },
       {}},
      {"returns accepted in another case are not accepted",
       [](Listing& l) {
         // The comparison is exact, so this value does not turn on the checks for return terms. It
         // is not empty either, so Returns accepted itself is not reported.
         l.terms.returns_accepted_option = "returnsaccepted";
         l.terms.refund_option = "";
       },
       {}},
      {"returns accepted without their terms",
       [](Listing& l) {
         // A blank value and an empty one both count as missing here.
         l.terms.returns_within_option = " ";
         l.terms.refund_option = "";
         l.terms.shipping_cost_paid_by_option = "";
       },
       {"Returns within", "Refund option", "Return shipping paid by"}},
      {"an auction of three until cancelled",
       [](Listing& l) {
         // "Chinese" is the listing type for an auction. The quantity of 3 breaks the rule that an
         // auction sells one item, and the GTC duration taken over from the ready listing is not
         // allowed for it.
         l.offer.listing_type = "Chinese";
         l.offer.quantity = 3;
       },
       {"Auction quantity (1)", "Auction duration"}},
      {"an auction of none",
       [](Listing& l) {
         l.offer.listing_type = "Chinese";
         // A fixed duration satisfies the auction rule, leaving the quantity as the one thing
         // wrong. Zero then breaks two rules, the general one and the auction's, and both are
         // reported.
         l.offer.listing_duration = "Days_7";
         l.offer.quantity = 0;
       },
       {"Quantity", "Auction quantity (1)"}},
  };
  for (const auto& c : cases) {
    // A fresh listing for each case keeps changes from adding up. The photo count of 1 passed
    // below keeps the Photos label out of the results.
    Listing listing = ready_listing();
    c.change(listing);
    EXPECT_EQ(list_missing_publish_fields(listing, 1), c.missing) << c.name;
  }
}

TEST(PublishReadiness, MissingFieldsBecomeOneValidationError) {
  // Nothing missing must give no issue at all, not one with an empty list in its message.
  EXPECT_TRUE(missing_fields_validation_issues({}).empty());
  const auto issues = missing_fields_validation_issues({"Title", "Category"});
  // Two labels share one issue, joined by a comma and a space. The assertion stops the test on
  // another count before issues[0] is read.
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].code, "VALIDATION");
  EXPECT_EQ(issues[0].message, "Missing required fields: Title, Category");
  EXPECT_EQ(issues[0].severity, "Error");
}

}  // namespace
}  // namespace kerbonix::listings
