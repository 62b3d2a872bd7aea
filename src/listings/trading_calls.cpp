/*
 * Builds an eBay Trading request for a listing, sends it through the proxy and reads the reply
 * into a record. The listing type picks the call, and the request builder, call name and answer
 * type must then all belong to that same call. Ending, verifying and revising share one
 * send-and-read helper, while the two adds do these steps themselves because they also check that
 * the reply answers the call made. The first step that fails ends the function with its error.
 */
#include "listings/trading_calls.hpp"

#include <string>
#include <utility>

#include "common/uuid.hpp"
#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_request.hpp"

namespace kerbonix::listings {
namespace trading_calls {

// Sends one call and reads its reply as the record `Answer`, answered as the
// alternative `Answer` of `Out`.
template <class Out, class Answer>
Result<Out> send_and_read(const services::HttpClientHandle& client, const ebay::api::EbayProxyContext& context,
                          std::string_view call_name, std::int64_t site_id, const std::string& request) {
  // TRY returns the error at once, so a failed send never reaches the reader. Nothing is sent a
  // second time here.
  const std::string reply = TRY(ebay::api::send_ebay_trading_request(client, context, call_name, site_id, request));
  Answer answer = TRY(ebay::api::read_trading_response<Answer>(reply));
  // Works for both uses of `Out`: a variant takes the answer as its matching alternative, and when
  // `Out` is `Answer` itself this is a plain move.
  return Out{std::move(answer)};
}

}  // namespace trading_calls

bool uses_fixed_price_trading_calls(const Listing& listing) {
  return listing.offer.listing_type == kFixedPriceListingType;
}

Result<ebay::api::EndItemResponse> end_ebay_item(const services::HttpClientHandle& client,
                                                 const ebay::api::EbayProxyContext& context, const Listing& listing,
                                                 std::string_view ending_reason) {
  // Made anew on each call, so ending the same item twice sends two different message ids. The
  // verify, add and revise calls take theirs from the caller instead.
  const std::string message_id = common::new_uuid_v4();
  const std::string request =
      ebay::api::build_end_item_request(listing.ebay_item_id.value_or(""), ending_reason, message_id);
  // EndItem has one form for both listing types, so the record type stands as both result and
  // answer and no variant is needed.
  return trading_calls::send_and_read<ebay::api::EndItemResponse, ebay::api::EndItemResponse>(
      client, context, "EndItem", listing.terms.site_id, request);
}

Result<ebay::api::AddItemsCallResult> add_ebay_items(const services::HttpClientHandle& client,
                                                     const ebay::api::EbayProxyContext& context, std::int64_t site_id,
                                                     const std::vector<ebay::api::AddItemsEntry>& entries) {
  // The site id covers the whole batch, so entries for different sites cannot share a call. It
  // comes as an argument because there is no single listing to take it from.
  const std::string reply = TRY(ebay::api::send_ebay_trading_request(client, context, "AddItems", site_id,
                                                                      ebay::api::build_add_items_request(entries)));
  ebay::api::AddItemsCallResult answer = TRY(ebay::api::read_add_items_answer(reply));
  // Reading comes first, so a reply that cannot be read fails in the reader's words. This check
  // then refuses one that reads well but is not an AddItems answer; without it such a reply would
  // pass as a result, though items may have gone live.
  TRY_VOID(ebay::api::check_trading_answer_of(reply, "AddItems"));
  return answer;
}

Result<VerifyAddEbayItemResponse> verify_add_ebay_item(const services::HttpClientHandle& client,
                                                       const ebay::api::EbayProxyContext& context,
                                                       const Listing& listing, std::string_view item_xml,
                                                       std::string_view message_id) {
  // The branch decides which alternative the variant holds, so a caller must apply the same test
  // to the same listing before taking the record out.
  if (uses_fixed_price_trading_calls(listing)) {
    return trading_calls::send_and_read<VerifyAddEbayItemResponse, ebay::api::VerifyAddFixedPriceItemResponse>(
        client, context, "VerifyAddFixedPriceItem", listing.terms.site_id,
        ebay::api::build_verify_add_fixed_price_item_request(item_xml, message_id));
  }
  return trading_calls::send_and_read<VerifyAddEbayItemResponse, ebay::api::VerifyAddItemResponse>(
      client, context, "VerifyAddItem", listing.terms.site_id,
      ebay::api::build_verify_add_item_request(item_xml, message_id));
}

Result<ebay::api::TradingCallResult> add_ebay_item(const services::HttpClientHandle& client,
                                                   const ebay::api::EbayProxyContext& context, const Listing& listing,
                                                   std::string_view item_xml, std::string_view message_id) {
  // Tested once and kept, so the request body and the call name below cannot disagree. Both forms
  // answer with the same record type, which is why no variant is needed here.
  const bool fixed_price = uses_fixed_price_trading_calls(listing);
  const std::string request = fixed_price ? ebay::api::build_add_fixed_price_item_request(item_xml, message_id)
                                          : ebay::api::build_add_item_request(item_xml, message_id);
  const std::string_view call_name = fixed_price ? "AddFixedPriceItem" : "AddItem";
  const std::string reply =
      TRY(ebay::api::send_ebay_trading_request(client, context, call_name, listing.terms.site_id, request));
  ebay::api::TradingCallResult answer = TRY(ebay::api::read_add_item_answer(reply));
  // Checked against the name actually sent: an AddItem listing needs an AddItem answer. The result
  // is handed out only after this passes.
  TRY_VOID(ebay::api::check_trading_answer_of(reply, call_name));
  return answer;
}

Result<ReviseEbayItemResponse> revise_ebay_item(const services::HttpClientHandle& client,
                                                const ebay::api::EbayProxyContext& context, const Listing& listing,
                                                std::string_view item_xml, std::string_view message_id) {
  // Mirrors the verify call, with the message id and item XML passed straight to the builder. The
  // item id to revise is not taken from the listing here, so `item_xml` has to carry it.
  if (uses_fixed_price_trading_calls(listing)) {
    return trading_calls::send_and_read<ReviseEbayItemResponse, ebay::api::ReviseFixedPriceItemResponse>(
        client, context, "ReviseFixedPriceItem", listing.terms.site_id,
        ebay::api::build_revise_fixed_price_item_request(item_xml, message_id));
  }
  return trading_calls::send_and_read<ReviseEbayItemResponse, ebay::api::ReviseItemResponse>(
      client, context, "ReviseItem", listing.terms.site_id, ebay::api::build_revise_item_request(item_xml, message_id));
}

}  // namespace kerbonix::listings
