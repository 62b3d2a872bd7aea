#pragma once
// The Trading calls that publish, verify, revise and end a listing on eBay.
// Each picks the call that fits the listing (the fixed-price variant for a
// fixed-price listing), sends it once through the cloud's eBay proxy with the
// listing's site id and answers eBay's reply as it reads. eBay's own errors
// and warnings in a reply are not judged here: the caller finds them in the
// record. A failed request fails with the transport's message unchanged.

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/trading_records.hpp"
#include "ebay/api/trading_response_records.hpp"
#include "ebay/api/trading_xml.hpp"
#include "listings/listing.hpp"
#include "services/http_client.hpp"

namespace kerbonix::listings {

// The listing type whose listings go through the fixed-price calls; compared
// exactly, without trimming or case folding.
inline constexpr std::string_view kFixedPriceListingType = "FixedPriceItem";

bool uses_fixed_price_trading_calls(const Listing& listing);

// The caller knows which alternative it gets by the listing's type.
using VerifyAddEbayItemResponse =
    std::variant<ebay::api::VerifyAddItemResponse, ebay::api::VerifyAddFixedPriceItemResponse>;
using ReviseEbayItemResponse = std::variant<ebay::api::ReviseItemResponse, ebay::api::ReviseFixedPriceItemResponse>;

// EndItem for the listing's stored item id (the empty text when it has none),
// stamped with a fresh message id; the reason goes to eBay as given.
Result<ebay::api::EndItemResponse> end_ebay_item(const services::HttpClientHandle& client,
                                                 const ebay::api::EbayProxyContext& context, const Listing& listing,
                                                 std::string_view ending_reason);

// An add's answer (below) must be eBay's readable document, since the item
// may be live whatever else arrived: a reply the reader refuses even at its
// second reading, or one that is not the call's own answer
// (check_trading_answer_of: an error page that is well-formed XML, say),
// fails as ebay::api::is_unreadable_trading_answer, in the reader's own words.
//
// One AddItems batch, its items in the given order. The answer is read with
// read_add_items_answer.
Result<ebay::api::AddItemsCallResult> add_ebay_items(const services::HttpClientHandle& client,
                                                   const ebay::api::EbayProxyContext& context, std::int64_t site_id,
                                                   const std::vector<ebay::api::AddItemsEntry>& entries);

// `item_xml` is the listing's <Item> element and goes in unchanged.
Result<VerifyAddEbayItemResponse> verify_add_ebay_item(const services::HttpClientHandle& client,
                                                       const ebay::api::EbayProxyContext& context,
                                                       const Listing& listing, std::string_view item_xml,
                                                       std::string_view message_id);
// AddItem or AddFixedPriceItem, the answer read with read_add_item_answer.
Result<ebay::api::TradingCallResult> add_ebay_item(const services::HttpClientHandle& client,
                                          const ebay::api::EbayProxyContext& context, const Listing& listing,
                                          std::string_view item_xml, std::string_view message_id);
Result<ReviseEbayItemResponse> revise_ebay_item(const services::HttpClientHandle& client,
                                                const ebay::api::EbayProxyContext& context, const Listing& listing,
                                                std::string_view item_xml, std::string_view message_id);

}  // namespace kerbonix::listings
