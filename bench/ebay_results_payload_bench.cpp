// A stored eBay results payload of 2,000 items decoded into its record and
// written back to text, beside nlohmann::json parsing the same text into a
// value and dumping that value, to show what the record rules add.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include <fmt/format.h>

#include "ebay/api/ebay_results_records.hpp"

namespace {

using namespace kerbonix;

// Fills the record and lets the serializer write it, so the decoder reads text in the serializer's
// own form. The result depends on nothing but constants, which gives the four benchmarks the same
// input.
std::string payload_text() {
  ebay::api::EbayResultsPayload payload = ebay::api::empty_ebay_results_payload("2026-01-01T00:00:00.123+00:00");
  payload.queries.push_back({"title", "Nikon F3 35mm film camera body", std::nullopt, "15230"});
  for (int i = 0; i < 2000; ++i) {
    ebay::api::EbayResultItem item;
    // The literal is too large for 32 bits, so the sum is done in a wider integer type and does
    // not overflow.
    item.item_id = fmt::format("v1|{}|0", 110000000000 + i);
    // The quotes around "tested" must be escaped in JSON, so each item makes the writers and
    // parsers go through their escape handling.
    item.title = fmt::format("Nikon F3 35mm SLR film camera body \"tested\" #{}", i);
    item.price = 100.0 + i * 0.25;
    item.currency = "USD";
    // Every third item, 667 of the 2,000, is given neither shipping nor total, so the absent case
    // is covered too. Among the others even indexes ship for 0.0, a set value and not a missing
    // one. Item 1 costs 100.25, ships for 12.5 and totals 112.75.
    if (i % 3 != 0) {
      item.shipping_cost = i % 2 == 0 ? 0.0 : 12.5;
      item.total_price = item.price + *item.shipping_cost;
    }
    item.condition = "Used";
    item.category_id = "15230";
    item.category_path = "Cameras & Photo > Film Photography > Film Cameras";
    item.buying_options = std::vector<std::string>{"FIXED_PRICE", "BEST_OFFER"};
    item.item_url = fmt::format("https://www.ebay.com/itm/{}", 110000000000 + i);
    item.image_url = fmt::format("https://i.ebayimg.com/images/g/{}/s-l1600.jpg", i);
    payload.items.push_back(std::move(item));
  }
  return ebay::api::serialize_ebay_results_payload(payload);
}

void BM_DecodeResultsPayload(benchmark::State& state) {
  const std::string text = payload_text();
  for (auto _ : state) {
    auto decoded = ebay::api::decode_ebay_results_payload(text);
    // The null test comes first so the size is read from a decoded record only. The check is
    // inside the timed loop, but costs next to nothing beside 2,000 items.
    if (!decoded || decoded->items.size() != 2000) state.SkipWithError("the payload did not decode");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeResultsPayload)->Unit(benchmark::kMicrosecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string text = payload_text();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMicrosecond);

void BM_SerializeResultsPayload(benchmark::State& state) {
  const std::string text = payload_text();
  // Decoded once ahead of the loop, so the timing covers writing alone. The early return below is
  // needed because the loop dereferences the result.
  const auto payload = ebay::api::decode_ebay_results_payload(text);
  if (!payload) {
    state.SkipWithError("the payload did not decode");
    return;
  }
  for (auto _ : state) {
    std::string written = ebay::api::serialize_ebay_results_payload(*payload);
    benchmark::DoNotOptimize(written);
  }
  // The rate counts the length of the input text, not that of the string written in each round.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SerializeResultsPayload)->Unit(benchmark::kMicrosecond);

// Sets no byte count, so compare it with BM_SerializeResultsPayload by time per iteration. dump()
// without arguments writes compact text with no indentation.
void BM_NlohmannDump(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(payload_text());
  for (auto _ : state) {
    std::string written = value.dump();
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
