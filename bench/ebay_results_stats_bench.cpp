// The statistics and strategies of 2,000 result items, and the fields voted
// from 2,000 item details, beside a bare anchor: copying the prices, one
// std::sort and one summing loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ebay/api/ebay_results_stats.hpp"

namespace {

using namespace kerbonix;

// Makes the items for both the pricing and the sorting benchmark, so the two start from the same
// prices in the same order.
std::vector<ebay::api::EbayResultItem> result_items() {
  std::vector<ebay::api::EbayResultItem> items;
  for (int i = 0; i < 2000; ++i) {
    ebay::api::EbayResultItem item;
    item.item_id = fmt::format("v1|{}|0", 110000000000 + i);
    // 7919 shares no factor with 2000, so the remainder takes each value from 0 to 1999 once:
    // distinct prices from 50.00 to 789.63 in scattered order. Item 1 gives 1919 and a price of
    // 760.03. The largest product, about 15.8 million, fits an int.
    item.price = 50.0 + (i * 7919 % 2000) * 0.37;
    // 200 of the items are in EUR while the pricing call asks for USD. BM_SortAndSum ignores
    // currency and takes all 2,000 prices.
    item.currency = i % 10 == 0 ? "EUR" : "USD";
    if (i % 3 != 0) {
      item.shipping_cost = 4.5;
      item.total_price = item.price + 4.5;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<ebay::api::EbayBrowseItemDetails> item_details() {
  std::vector<ebay::api::EbayBrowseItemDetails> details;
  for (int i = 0; i < 2000; ++i) {
    ebay::api::EbayBrowseItemDetails item;
    item.item_id = std::to_string(i);
    item.title = fmt::format("Nikon F3 35mm film camera #{}", i);
    // The votes are made to disagree: 500 items spell the brand "nikon" and 1,500 "Nikon". Some
    // values are comma lists, such as "F3, F3HP" when i is a multiple of 5 and "F3, F3", with a
    // repeated part, otherwise.
    item.item_specifics = {{"Brand", i % 4 == 0 ? "nikon" : "Nikon"},
                           {"Model", fmt::format("F3, F3{}", i % 5 == 0 ? "HP" : "")},
                           {"Color", i % 2 == 0 ? "Black, Silver" : "Black"},
                           {"Film Format", "35mm"},
                           {"Type", "SLR"},
                           {"Country/Region of Manufacture", "Japan"}};
    details.push_back(std::move(item));
  }
  return details;
}

void BM_PriceResults(benchmark::State& state) {
  const auto items = result_items();
  for (auto _ : state) {
    auto pricing = ebay::api::price_ebay_results(items, "USD");
    benchmark::DoNotOptimize(pricing);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
}
BENCHMARK(BM_PriceResults)->Unit(benchmark::kMicrosecond);

void BM_SortAndSum(benchmark::State& state) {
  const auto items = result_items();
  for (auto _ : state) {
    // A new copy each round is part of the anchor: std::sort works in place, so a reused vector
    // would already be sorted from the second round on.
    std::vector<double> prices;
    prices.reserve(items.size());
    for (const auto& item : items) prices.push_back(item.price);
    std::sort(prices.begin(), prices.end());
    double sum = 0;
    for (const double price : prices) sum += price;
    // Keeping the sum alive stops the optimizer from dropping the summing loop as unused work.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
}
BENCHMARK(BM_SortAndSum)->Unit(benchmark::kMicrosecond);

void BM_DeriveResultFields(benchmark::State& state) {
  const auto details = item_details();
  for (auto _ : state) {
    auto fields = ebay::api::derive_result_fields(details);
    // Guards the input as much as the result: the items carry six specifics, and seven fields are
    // expected back. A different count marks the run as failed, so a timing of other work is not
    // reported.
    if (fields.size() != 7) state.SkipWithError("unexpected fields");
    benchmark::DoNotOptimize(fields);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * details.size()));
}
BENCHMARK(BM_DeriveResultFields)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
