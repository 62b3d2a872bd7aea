/*
 * Turns comparable eBay items into price statistics and suggested prices, and item details into
 * field values settled by a vote. price_ebay_results picks the currency and the items that count,
 * runs compute_price_stats over their prices and over their totals, and prices the strategies from
 * the item-price series alone. derive_result_fields takes title and description from the first
 * details and gathers the other fields through add_votes before it picks a winner per key. Nothing
 * is kept between calls.
 */
#include "ebay/api/ebay_results_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::ebay::api {

namespace results_stats_detail {

// The range must not be empty, or this divides by zero. compute_price_stats meets that by
// returning early for n = 0; dropping n / 5 prices at each end then leaves at least one.
double mean_of(const double* first, const double* last) {
  double sum = 0;
  for (const double* p = first; p != last; ++p) sum += *p;
  return sum / static_cast<double>(last - first);
}

// Pieces vote by their comparison form: "Oak-wood" and "oak wood" vote alike.
std::string vote_key(std::string_view piece) { return records::normalize_match_text(piece); }

struct Candidate {
  std::string text;  // the first piece met, as written
  std::size_t votes = 0;
};

using Candidates = std::unordered_map<std::string, Candidate>;  // by vote key

void add_votes(Candidates& candidates, std::string_view value) {
  const std::string collapsed = records::collapse_whitespace(value);
  std::size_t start = 0;
  // `<=` admits the empty piece after a trailing comma: for "Oak," start becomes 4, the size, the
  // piece is empty and casts no vote, and the missing comma ends the loop.
  while (start <= collapsed.size()) {
    const std::size_t comma = collapsed.find(',', start);
    const std::size_t end = comma == std::string::npos ? collapsed.size() : comma;
    const std::string_view piece = trim_unicode_whitespace(std::string_view(collapsed).substr(start, end - start));
    if (!piece.empty()) {
      std::string key = vote_key(piece);
      if (!key.empty()) {
        auto [it, added] = candidates.try_emplace(std::move(key));
        // Later spellings add votes but never replace the first one's text.
        if (added) it->second.text = std::string(piece);
        ++it->second.votes;
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

}  // namespace results_stats_detail

EbayResultStats compute_price_stats(const std::vector<double>& prices) {
  using namespace results_stats_detail;
  std::vector<double> sorted;
  sorted.reserve(prices.size());
  for (const double price : prices) {
    // A NaN would break the ordering std::sort requires, and an infinity would swamp the mean.
    // `count` therefore counts finite prices, not the input's size.
    if (std::isfinite(price)) sorted.push_back(price);
  }
  EbayResultStats stats;
  const std::size_t n = sorted.size();
  if (n == 0) return stats;
  std::sort(sorted.begin(), sorted.end());
  const double* data = sorted.data();
  // Below five prices k is 0 and the trimmed mean equals the mean; with n = 10, k is 2 and the
  // middle six are averaged.
  const std::size_t k = n / 5;  // floor(0.2 × n)
  stats.count = static_cast<std::int64_t>(n);
  stats.min = sorted.front();
  stats.max = sorted.back();
  stats.mean = mean_of(data, data + n);
  // For 10, 20, 30, 40 the two middle prices are at indexes 2 and 1, giving 25.
  stats.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2] + sorted[n / 2 - 1]) * 0.5;
  stats.trimmed_mean_20 = mean_of(data + k, data + n - k);
  // Picks a price that occurs in the series, without interpolating: n = 5 gives 2.4, so index 2; n
  // = 4 gives 1.8, also index 2. The index stays within n - 1.
  stats.p60 = sorted[static_cast<std::size_t>(std::lround(0.6 * static_cast<double>(n - 1)))];
  return stats;
}

std::vector<EbayResultItem> filter_items_by_currency(const std::vector<EbayResultItem>& items,
                                                     std::string_view currency) {
  std::vector<EbayResultItem> kept;
  std::size_t position = 0;
  while (auto item = next_cloned_ebay_result_item(items, currency, position)) kept.push_back(std::move(*item));
  return kept;
}

std::vector<EbayPricingStrategy> ebay_pricing_strategies(const EbayResultStats& item_price) {
  std::vector<EbayPricingStrategy> strategies = unpriced_ebay_pricing_strategies();
  // The indexes rely on the order unpriced_ebay_pricing_strategies returns, so a change there must
  // be made here too. For an empty series the prices stay none.
  strategies[0].price = item_price.median;
  strategies[1].price = item_price.trimmed_mean_20;
  strategies[2].price = item_price.mean;
  strategies[3].price = item_price.p60;
  return strategies;
}

EbayResultPricing price_ebay_results(const std::vector<EbayResultItem>& items, std::string_view listing_currency) {
  // The same items as filter_items_by_currency would keep, read in place
  // rather than copied.
  const bool in_listing_currency =
      !listing_currency.empty() && std::any_of(items.begin(), items.end(), [&](const EbayResultItem& item) {
        return item.currency == listing_currency;
      });
  EbayResultPricing pricing;
  if (in_listing_currency) {
    pricing.currency = std::string(listing_currency);
  } else if (!items.empty()) {
    pricing.currency = items.front().currency;
  }
  std::vector<double> prices;
  std::vector<double> totals;
  prices.reserve(items.size());
  for (const EbayResultItem& item : items) {
    // With prices EUR 10, USD 12, EUR 14 and listing currency "EUR", only 10 and 14 count.
    if (in_listing_currency && item.currency != listing_currency) continue;
    prices.push_back(item.price);
    // Items without a total are skipped here, so this series can be shorter than `prices` and its
    // `count` lower.
    if (item.total_price) totals.push_back(*item.total_price);
  }
  pricing.stats.item_price = compute_price_stats(prices);
  // Without this check an empty series would store statistics of count 0 instead of none.
  if (!totals.empty()) pricing.stats.total_price = compute_price_stats(totals);
  pricing.strategies = ebay_pricing_strategies(pricing.stats.item_price);
  return pricing;
}

EbayTextMap derive_result_fields(const std::vector<EbayBrowseItemDetails>& details) {
  using namespace results_stats_detail;
  EbayTextMap fields;
  if (details.empty()) return fields;
  const EbayBrowseItemDetails& first = details.front();
  if (const std::string_view title = trim_unicode_whitespace(first.title); !title.empty()) {
    fields.emplace("title", std::string(title));
  }
  if (first.description) {
    if (const std::string_view text = trim_unicode_whitespace(*first.description); !text.empty()) {
      fields.emplace("description", std::string(text));
    }
  }

  std::unordered_map<std::string, Candidates> votes;  // by field key
  for (const EbayBrowseItemDetails& item : details) {
    for (const auto& [name, value] : item.item_specifics) {
      std::string key = item_specifics::normalize_item_specific_key(name);
      // These two keys belong to the first details, so a specific of the same name cannot fill
      // them even when the title or description was blank.
      if (key.empty() || key == "title" || key == "description") continue;
      add_votes(votes[std::move(key)], value);
    }
  }
  for (auto& [key, candidates] : votes) {
    const Candidate* winner = nullptr;
    for (const auto& [vote, candidate] : candidates) {
      // Most votes, then the longer text, then the byte-wise smaller one, so
      // the winner never depends on the order the votes were met in.
      if (!winner || candidate.votes > winner->votes ||
          (candidate.votes == winner->votes && candidate.text.size() > winner->text.size()) ||
          (candidate.votes == winner->votes && candidate.text.size() == winner->text.size() &&
           candidate.text < winner->text)) {
        winner = &candidate;
      }
    }
    // A key whose values held no usable piece still has an entry in `votes`, but no candidates; it
    // is left out of the fields.
    if (winner) fields.emplace(key, winner->text);
  }
  return fields;
}

}  // namespace kerbonix::ebay::api
