#pragma once
// Turns the answer text of each Trading call into what its caller works with.
// The functions only read: they never decide whether an item call succeeded
// (the caller judges by the errors list) and they never look at Ack, only at
// the Errors entries, where a severity of exactly "Warning" is a warning and
// anything else an error. GetItem alone is judged here.
//
// An answer that cannot be read fails as read_trading_response does: the
// message says that eBay's answer could not be read, then the reader's words.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ebay/api/item_snapshot.hpp"
#include "ebay/api/shipping_records.hpp"
#include "ebay/api/trading_records.hpp"
#include "ebay/api/trading_response_records.hpp"

namespace kerbonix::ebay::api {

// Item id, fees, errors and warnings.
Result<TradingCallResult> parse_add_item_response(std::string_view xml);
Result<TradingCallResult> parse_add_fixed_price_item_response(std::string_view xml);
Result<TradingCallResult> parse_revise_item_response(std::string_view xml);
Result<TradingCallResult> parse_revise_fixed_price_item_response(std::string_view xml);
// The issue codes of the add calls' own issues: AddItem and AddFixedPriceItem,
// and AddItems.
inline constexpr std::string_view kAddIssueCode = "ADD";
inline constexpr std::string_view kAddItemsIssueCode = "ADD_ITEMS";

// An AddItem or AddFixedPriceItem answer as the publishing path judges it.
// Read in full, as parse_add_item_response; an answer that reading refuses is
// read again for its ItemID, Errors and DuplicateInvocationDetails alone and
// answered by those, with the refusal kept as the warning {kAddIssueCode,
// add_answer_read_warning(text), "Warning"} and no fees. Fails only when the
// second reading finds neither a non-blank item id nor an Errors entry, as
// read_trading_record does, with the full reading's own words: the publishing
// path words the refusal itself, since the item may be live.
Result<TradingCallResult> read_add_item_answer(std::string_view xml);
// The same for an AddItems answer: read again for each container's ItemID,
// CorrelationID and Errors and the top-level Errors; the warning (code
// kAddItemsIssueCode) goes to every container. Fails only when the second
// reading finds no container with anything in it and no top-level entry.
Result<AddItemsCallResult> read_add_items_answer(std::string_view xml);
// The warning's message for the text of a refused full reading.
std::string add_answer_read_warning(std::string_view read_failure);

// Never an item id; the items a 488 names are read as an add's are.
Result<TradingCallResult> parse_verify_add_item_response(std::string_view xml);
Result<TradingCallResult> parse_verify_add_fixed_price_item_response(std::string_view xml);
// Never any fees.
Result<TradingCallResult> parse_end_item_response(std::string_view xml);
// The same of an answer already read as its record.
TradingCallResult trading_call_result(ReviseItemResponse answer);
TradingCallResult trading_call_result(ReviseFixedPriceItemResponse answer);
TradingCallResult trading_call_result(EndItemResponse answer);
TradingCallResult trading_call_result(VerifyAddItemResponse answer);
TradingCallResult trading_call_result(VerifyAddFixedPriceItemResponse answer);
// Every container in document order, none matched to an item here.
Result<AddItemsCallResult> parse_add_items_response(std::string_view xml);
// Fails with "GetItem failed [<code>]: <message>" for the first entry of
// severity "Error" (or none), then "GetItem response missing item data." and
// "GetItem response missing item id.".
Result<EbayItemSnapshot> parse_get_item_response(std::string_view xml);
// The shipping services or package kinds of a GeteBayDetails answer, in
// document order. Trading errors in these answers are not read: an answer
// without entries is an empty list.
Result<std::vector<EbayShippingService>> parse_shipping_service_details_response(std::string_view xml);
Result<std::vector<EbayShippingPackage>> parse_shipping_package_details_response(std::string_view xml);

}  // namespace kerbonix::ebay::api
