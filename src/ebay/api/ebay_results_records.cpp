#include "ebay/api/ebay_results_records.hpp"

#include <utility>

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::api {

std::vector<EbayPricingStrategy> unpriced_ebay_pricing_strategies() {
  return {
      {"median", "Median", std::nullopt},
      {"trimmed_mean_20", "Trimmed mean (20%)", std::nullopt},
      {"mean", "Mean", std::nullopt},
      {"p60", "60th percentile", std::nullopt},
  };
}

EbayResultsPayload empty_ebay_results_payload(std::string updated_at) {
  EbayResultsPayload payload;
  payload.status = "ok";
  payload.strategies = unpriced_ebay_pricing_strategies();
  payload.updated_at = std::move(updated_at);
  return payload;
}

std::string serialize_ebay_results_payload(const EbayResultsPayload& payload) {
  return records::encode_text(payload);
}

Json ebay_results_payload_to_json_value(const EbayResultsPayload& payload) {
  return records::to_json_value(payload);
}

Result<EbayResultsPayload> decode_ebay_results_payload(std::string_view text) {
  return records::decode_text<EbayResultsPayload>(text);
}

Result<EbayResultsPayload> ebay_results_payload_from_json_value(const Json& value) {
  return records::decode<EbayResultsPayload>(value);
}

std::optional<EbayResultsPayload> parse_optional_ebay_results_payload(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = decode_ebay_results_payload(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

void extend_cloned_ebay_result_queries(const std::vector<EbayResultQuery>& queries,
                                       std::vector<EbayResultQuery>& out) {
  out.reserve(out.size() + queries.size());
  for (const EbayResultQuery& query : queries) {
    EbayResultQuery& copy = out.emplace_back(query);
    copy.category_id.reset();
  }
}

std::optional<EbayResultItem> next_cloned_ebay_result_item(const std::vector<EbayResultItem>& items,
                                                           std::string_view currency, std::size_t& position) {
  while (position < items.size()) {
    const EbayResultItem& item = items[position++];
    if (item.currency == currency) return item;
  }
  return std::nullopt;
}

}  // namespace kerbonix::ebay::api
