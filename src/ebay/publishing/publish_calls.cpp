/*
 * Wraps three publishing requests to eBay's Trading API in the same steps: build the request XML,
 * send it under its call name to a site, and parse the reply with the reader for that call. A
 * transport failure leaves through TRY before any parsing. Verifying and adding choose between the
 * fixed-price and the general call by the same test, so an unchanged listing is added through the
 * kind of call that verified it.
 */
#include "ebay/publishing/publish_calls.hpp"

#include <string>

#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_request.hpp"
#include "listings/trading_calls.hpp"

namespace kerbonix::ebay::publishing {

Result<api::TradingCallResult> trading_verify_add_item_call(const services::HttpClientHandle& client,
                                                            const api::EbayProxyContext& context,
                                                            const listings::Listing& listing,
                                                            std::string_view item_xml, std::string_view message_id) {
  // Call name, request builder and reply reader belong together and must be changed as a set in
  // either branch.
  if (listings::uses_fixed_price_trading_calls(listing)) {
    const std::string reply =
        TRY(api::send_ebay_trading_request(client, context, "VerifyAddFixedPriceItem", listing.terms.site_id,
                                           api::build_verify_add_fixed_price_item_request(item_xml, message_id)));
    return api::parse_verify_add_fixed_price_item_response(reply);
  }
  const std::string reply = TRY(api::send_ebay_trading_request(
      client, context, "VerifyAddItem", listing.terms.site_id, api::build_verify_add_item_request(item_xml, message_id)));
  return api::parse_verify_add_item_response(reply);
}

Result<api::TradingCallResult> trading_add_item_call(const services::HttpClientHandle& client,
                                                     const api::EbayProxyContext& context,
                                                     const listings::Listing& listing, std::string_view item_xml,
                                                     std::string_view message_id) {
  // Keep this test the same as in the verify call; otherwise a listing could pass one kind of
  // check and be submitted through the other.
  if (listings::uses_fixed_price_trading_calls(listing)) {
    const std::string reply =
        TRY(api::send_ebay_trading_request(client, context, "AddFixedPriceItem", listing.terms.site_id,
                                           api::build_add_fixed_price_item_request(item_xml, message_id)));
    return api::parse_add_fixed_price_item_response(reply);
  }
  const std::string reply = TRY(api::send_ebay_trading_request(client, context, "AddItem", listing.terms.site_id,
                                                               api::build_add_item_request(item_xml, message_id)));
  return api::parse_add_item_response(reply);
}

// Takes the site from the caller because no listing is passed in. One request carries one site, so
// entries for different sites need separate calls.
Result<api::AddItemsCallResult> trading_add_items_call(const services::HttpClientHandle& client,
                                                       const api::EbayProxyContext& context, std::int64_t site_id,
                                                       const std::vector<api::AddItemsEntry>& entries) {
  const std::string reply =
      TRY(api::send_ebay_trading_request(client, context, "AddItems", site_id, api::build_add_items_request(entries)));
  return api::parse_add_items_response(reply);
}

}  // namespace kerbonix::ebay::publishing
