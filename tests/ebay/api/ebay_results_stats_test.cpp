// The arithmetic of eBay results: statistics of price series, the currency
// the statistics are stated in, the four strategies, and the field values
// voted from item details.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ebay/api/ebay_results_stats.hpp"

namespace kerbonix::ebay::api {
namespace results_stats_test {

// The seven values of `expected` follow the member order of EbayResultStats: count, lowest,
// highest, mean, median, trimmed mean and 60th percentile.
struct StatsCase {
  const char* name;
  std::vector<double> prices;
  EbayResultStats expected;
};

// For 10, 20, 30, 40, 100 the mean is 200 / 5 = 40, while the trimmed mean drops one price at each
// end: (20 + 30 + 40) / 3 = 30. The 60th percentile is a price of the series, not an interpolated
// value: the 3rd of five, the 6th of ten, and the 2nd of two, as 60% of 2 is 1.2 and is rounded
// up. NaN and infinities go before counting, so a series of nothing else ends like an empty one,
// with count 0 and no statistics.
TEST(EbayResultsStats, PriceSeries) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<StatsCase> cases = {
      {"none", {}, {0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"one", {7}, {1, 7, 7, 7, 7, 7, 7}},
      {"two", {20, 10}, {2, 10, 20, 15, 15, 15, 20}},
      {"equal", {5, 5, 5, 5}, {4, 5, 5, 5, 5, 5, 5}},
      {"five, unsorted", {100, 30, 10, 40, 20}, {5, 10, 100, 40, 30, 30, 30}},
      {"one to ten", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {10, 1, 10, 5.5, 5.5, 5.5, 6}},
      {"not finite left out", {nan, 20, inf, 10, -inf}, {2, 10, 20, 15, 15, 15, 20}},
      {"only not finite", {nan, inf}, {0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const StatsCase& c : cases) {
    const std::vector<double> input = c.prices;
    const EbayResultStats stats = compute_price_stats(input);
    // The doubles are compared exactly, without a tolerance, so new cases need prices whose
    // results binary floating point can hold, such as 5.5.
    EXPECT_EQ(stats, c.expected) << c.name;
    EXPECT_EQ(input.size(), c.prices.size()) << c.name;
  }
  // The input keeps its order (the series is sorted in a copy).
  const std::vector<double> unsorted{3, 1, 2};
  (void)compute_price_stats(unsorted);
  // The extra parentheses keep the commas of the braced list from splitting the macro argument.
  EXPECT_EQ(unsorted, (std::vector<double>{3, 1, 2}));
}

EbayResultItem priced_item(std::string currency, double price, std::optional<double> total = std::nullopt) {
  EbayResultItem item;
  // The id is built before `currency` is moved from on the next line. It looks like
  // "USD10.000000", so two items of equal currency and price share an id.
  item.item_id = currency + std::to_string(price);
  item.currency = std::move(currency);
  item.price = price;
  item.total_price = total;
  // Shipping is what the total adds to the price: total 15 for price 10 gives 5, and total 30 for
  // price 30 gives 0, which is still a known shipping cost.
  if (total) item.shipping_cost = *total - price;
  return item;
}

// `median` is checked twice, in the item price statistics and in the first strategy. An empty
// `totals_counted` means that there are no total price statistics at all, not a count of 0.
struct PricingCase {
  const char* name;
  std::vector<EbayResultItem> items;
  std::string listing_currency;
  std::optional<std::string> currency;
  std::int64_t counted;
  std::optional<double> median;
  std::optional<std::int64_t> totals_counted;
};

// If some item has the listing currency, the others are left out: 10 and 20 USD give 15. Otherwise
// the first item's currency is stated and every item counts, whatever its own currency, so listing
// currency GBP gives EUR with the median of 10, 20 and 100.
TEST(EbayResultsStats, CountedItemsAndTheirCurrency) {
  const std::vector<PricingCase> cases = {
      {"no items", {}, "USD", std::nullopt, 0, std::nullopt, std::nullopt},
      {"only the listing currency counts",
       {priced_item("EUR", 100), priced_item("USD", 10), priced_item("USD", 20)}, "USD", "USD", 2, 15, std::nullopt},
      {"no item in the listing currency",
       {priced_item("EUR", 100), priced_item("USD", 10), priced_item("USD", 20)}, "GBP", "EUR", 3, 20, std::nullopt},
      {"no listing currency", {priced_item("USD", 10), priced_item("EUR", 30)}, "", "USD", 2, 20, std::nullopt},
      {"currencies compare exactly", {priced_item("usd", 10), priced_item("EUR", 30)}, "USD", "usd", 2, 20,
       std::nullopt},
      {"totals of the items that have one",
       {priced_item("USD", 10, 15.0), priced_item("USD", 20), priced_item("USD", 30, 30.0)}, "USD", "USD", 3, 20, 2},
  };
  for (const PricingCase& c : cases) {
    const EbayResultPricing pricing = price_ebay_results(c.items, c.listing_currency);
    EXPECT_EQ(pricing.currency, c.currency) << c.name;
    EXPECT_EQ(pricing.stats.item_price.count, c.counted) << c.name;
    EXPECT_EQ(pricing.stats.item_price.median, c.median) << c.name;
    EXPECT_EQ(pricing.stats.total_price ? std::optional(pricing.stats.total_price->count) : std::nullopt,
              c.totals_counted)
        << c.name;
    // Four strategies are expected even without items. The assertion also guards the index below.
    ASSERT_EQ(pricing.strategies.size(), 4u) << c.name;
    EXPECT_EQ(pricing.strategies[0].price, c.median) << c.name;
  }
}

TEST(EbayResultsStats, FilteringByCurrencyComparesBytes) {
  const std::vector<EbayResultItem> items{priced_item("EUR", 1), priced_item("USD", 2), priced_item("usd", 3),
                                          priced_item(" USD", 4), priced_item("USD", 5)};
  const auto kept = filter_items_by_currency(items, "USD");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], items[1]);
  EXPECT_EQ(kept[1], items[4]);
}

// The statistics used differ from one another (30, 31, 40, 32), so a strategy that read the wrong
// one would show.
TEST(EbayResultsStats, StrategiesArePricedFromTheirStatistic) {
  const EbayResultStats stats{5, 10, 100, 40, 30, 31, 32};
  const std::vector<EbayPricingStrategy> expected{{"median", "Median", 30},
                                                  {"trimmed_mean_20", "Trimmed mean (20%)", 31},
                                                  {"mean", "Mean", 40},
                                                  {"p60", "60th percentile", 32}};
  EXPECT_EQ(ebay_pricing_strategies(stats), expected);
  EXPECT_EQ(ebay_pricing_strategies(EbayResultStats{}), unpriced_ebay_pricing_strategies());
}

// All details share the item id "1", yet the cases below expect a vote from each of them.
EbayBrowseItemDetails details_with(EbayTextMap specifics, std::string title = "",
                                   std::optional<std::string> description = std::nullopt) {
  EbayBrowseItemDetails details;
  details.item_id = "1";
  details.title = std::move(title);
  details.description = std::move(description);
  details.item_specifics = std::move(specifics);
  return details;
}

struct FieldsCase {
  const char* name;
  std::vector<EbayBrowseItemDetails> details;
  EbayTextMap expected;
};

// A value is split at commas, and each part is a candidate compared without case and punctuation.
// "Red,  Blue" and "red" give Red two votes and Blue one; in a tie the longer Blue would have won.
// Keys come out in lower case, while the winning text keeps its first spelling. "--" has nothing
// left to compare, so it gives no field.
TEST(EbayResultsStats, DerivedFieldsAreVotedFromTheDetails) {
  const std::vector<FieldsCase> cases = {
      {"no details", {}, {}},
      {"title and description from the first details only",
       {details_with({{"Title", "Other"}, {"DESCRIPTION", "Other"}}, "  Nikon F3 ", " Body only "),
        details_with({}, "Second", "Second text")},
       {{"title", "Nikon F3"}, {"description", "Body only"}}},
      {"blank title and description give nothing", {details_with({}, "  ", "  ")}, {}},
      {"most votes win, first text kept",
       {details_with({{"Color", "Red,  Blue"}}), details_with({{"color", "red"}})},
       {{"color", "Red"}}},
      {"punctuation and case do not split a candidate",
       {details_with({{"Material", "Oak Wood"}}), details_with({{"Material", "Oak-wood"}}),
        details_with({{"Material", "Pine"}})},
       {{"material", "Oak Wood"}}},
      {"the longer text wins a tie", {details_with({{"Color", "Blue"}}), details_with({{"Color", "Navy Blue"}})},
       {{"color", "Navy Blue"}}},
      {"a full tie goes to the byte-wise smaller text, whatever the order",
       {details_with({{"Color", "Teal"}}), details_with({{"Color", "Blue"}})},
       {{"color", "Blue"}}},
      {"a full tie, the other way round",
       {details_with({{"Color", "Blue"}}), details_with({{"Color", "Teal"}})},
       {{"color", "Blue"}}},
      {"inner white space collapsed", {details_with({{"Brand", "  Nikon   Corp "}})}, {{"brand", "Nikon Corp"}}},
      {"commas and blanks only give no key", {details_with({{"Style", " , ,, "}, {"Era", "--"}})}, {}},
  };
  for (const FieldsCase& c : cases) EXPECT_EQ(derive_result_fields(c.details), c.expected) << c.name;
}

}  // namespace results_stats_test
}  // namespace kerbonix::ebay::api
