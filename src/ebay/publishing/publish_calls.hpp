#pragma once
// The Trading calls of a publish as the worker judges them: each answers the
// issues, fees and item id eBay sent (the add answers read as leniently as the
// answer readers allow), or the transport's failure text unchanged.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/trading_records.hpp"
#include "ebay/api/trading_xml.hpp"
#include "listings/listing.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::publishing {

// VerifyAddFixedPriceItem for a fixed-price listing, else VerifyAddItem.
Result<api::TradingCallResult> trading_verify_add_item_call(const services::HttpClientHandle& client,
                                                            const api::EbayProxyContext& context,
                                                            const listings::Listing& listing,
                                                            std::string_view item_xml, std::string_view message_id);
// AddFixedPriceItem for a fixed-price listing, else AddItem.
Result<api::TradingCallResult> trading_add_item_call(const services::HttpClientHandle& client,
                                                     const api::EbayProxyContext& context,
                                                     const listings::Listing& listing, std::string_view item_xml,
                                                     std::string_view message_id);
// One AddItems call on the site, its items in the given order.
Result<api::AddItemsCallResult> trading_add_items_call(const services::HttpClientHandle& client,
                                                       const api::EbayProxyContext& context, std::int64_t site_id,
                                                       const std::vector<api::AddItemsEntry>& entries);

}  // namespace kerbonix::ebay::publishing
