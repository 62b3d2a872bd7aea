#pragma once
// Turns the answer text of each Trading call into what its caller works with.
// The functions only read: they never decide whether an item call succeeded
// (the caller judges by the errors list) and they never look at Ack, only at
// the Errors entries, where a severity of exactly "Warning" is a warning and
// anything else an error. GetItem alone is judged here.
//
// An answer that cannot be read fails with the reader's text as it stands.

#include <string_view>

#include "core/result.hpp"
#include "ebay/api/item_snapshot.hpp"
#include "ebay/api/trading_records.hpp"
#include "ebay/api/trading_response_records.hpp"

namespace kerbonix::ebay::api {

// Item id, fees, errors and warnings.
Result<TradingCallResult> parse_add_item_response(std::string_view xml);
Result<TradingCallResult> parse_add_fixed_price_item_response(std::string_view xml);
Result<TradingCallResult> parse_revise_item_response(std::string_view xml);
Result<TradingCallResult> parse_revise_fixed_price_item_response(std::string_view xml);
// Never an item id.
Result<TradingCallResult> parse_verify_add_item_response(std::string_view xml);
Result<TradingCallResult> parse_verify_add_fixed_price_item_response(std::string_view xml);
// Never any fees.
Result<TradingCallResult> parse_end_item_response(std::string_view xml);
// The same of an answer already read as its record.
TradingCallResult trading_call_result(ReviseItemResponse answer);
TradingCallResult trading_call_result(ReviseFixedPriceItemResponse answer);
TradingCallResult trading_call_result(EndItemResponse answer);
// Every container in document order, none matched to an item here.
Result<AddItemsCallResult> parse_add_items_response(std::string_view xml);
// Fails with "GetItem failed [<code>]: <message>" for the first entry of
// severity "Error" (or none), then "GetItem response missing item data." and
// "GetItem response missing item id.".
Result<EbayItemSnapshot> parse_get_item_response(std::string_view xml);

}  // namespace kerbonix::ebay::api
