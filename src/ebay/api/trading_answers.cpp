#include "ebay/api/trading_answers.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8_text.hpp"

namespace kerbonix::ebay::api {
namespace trading_answers {

std::vector<EbayFee> ebay_fees_from_trading_fees(const std::vector<Fee>& fees) {
  std::vector<EbayFee> out;
  out.reserve(fees.size());
  for (const Fee& fee : fees) {
    // A fee line needs both its name and an amount; eBay's odd entries are dropped.
    if (!fee.name || !fee.fee || !fee.fee->amount) continue;
    out.push_back(EbayFee{*fee.name, *fee.fee->amount, fee.fee->currency});
  }
  return out;
}

TradingCallResult build_trading_call_result(std::optional<std::string> item_id, const std::optional<FeesType>& fees,
                                            const std::vector<Errors>& errors) {
  TradingCallResult result;
  result.item_id = std::move(item_id);
  if (fees) result.fees = ebay_fees_from_trading_fees(fees->fee);
  for (EbayIssue& issue : collect_trading_error_issues(errors)) {
    (issue.severity == "Warning" ? result.warnings : result.errors).push_back(std::move(issue));
  }
  return result;
}

template <class Answer>
Result<TradingCallResult> item_call_result(std::string_view xml) {
  Answer answer = TRY(read_trading_response<Answer>(xml));
  return build_trading_call_result(std::move(answer.item_id), answer.fees, answer.errors);
}

template <class Answer>
Result<TradingCallResult> verify_call_result(std::string_view xml) {
  Answer answer = TRY(read_trading_response<Answer>(xml));
  return build_trading_call_result(std::nullopt, answer.fees, answer.errors);
}

std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(trim_unicode_whitespace(*text)) : std::string();
}

}  // namespace trading_answers

Result<TradingCallResult> parse_add_item_response(std::string_view xml) {
  return trading_answers::item_call_result<AddItemResponse>(xml);
}

Result<TradingCallResult> parse_add_fixed_price_item_response(std::string_view xml) {
  return trading_answers::item_call_result<AddFixedPriceItemResponse>(xml);
}

Result<TradingCallResult> parse_revise_item_response(std::string_view xml) {
  return trading_answers::item_call_result<ReviseItemResponse>(xml);
}

Result<TradingCallResult> parse_revise_fixed_price_item_response(std::string_view xml) {
  return trading_answers::item_call_result<ReviseFixedPriceItemResponse>(xml);
}

Result<TradingCallResult> parse_verify_add_item_response(std::string_view xml) {
  return trading_answers::verify_call_result<VerifyAddItemResponse>(xml);
}

Result<TradingCallResult> parse_verify_add_fixed_price_item_response(std::string_view xml) {
  return trading_answers::verify_call_result<VerifyAddFixedPriceItemResponse>(xml);
}

Result<TradingCallResult> parse_end_item_response(std::string_view xml) {
  return trading_call_result(TRY(read_trading_response<EndItemResponse>(xml)));
}

TradingCallResult trading_call_result(ReviseItemResponse answer) {
  return trading_answers::build_trading_call_result(std::move(answer.item_id), answer.fees, answer.errors);
}

TradingCallResult trading_call_result(ReviseFixedPriceItemResponse answer) {
  return trading_answers::build_trading_call_result(std::move(answer.item_id), answer.fees, answer.errors);
}

TradingCallResult trading_call_result(EndItemResponse answer) {
  return trading_answers::build_trading_call_result(std::move(answer.item_id), std::nullopt, answer.errors);
}

Result<AddItemsCallResult> parse_add_items_response(std::string_view xml) {
  AddItemsResponse answer = TRY(read_trading_response<AddItemsResponse>(xml));
  AddItemsCallResult out;
  out.containers.reserve(answer.add_item_response_container.size());
  for (AddItemResponseContainer& container : answer.add_item_response_container) {
    out.containers.push_back(AddItemsContainerResult{
        container.correlation_id.value_or(std::string()),
        trading_answers::build_trading_call_result(std::move(container.item_id), container.fees, container.errors),
    });
  }
  out.errors = collect_trading_error_issues(answer.errors);
  return out;
}

Result<EbayItemSnapshot> parse_get_item_response(std::string_view xml) {
  GetItemResponse answer = TRY(read_trading_response<GetItemResponse>(xml));
  for (const EbayIssue& issue : collect_trading_error_issues(answer.errors)) {
    if (issue.severity == "Error") {
      return fail(ErrorKind::remote, "GetItem failed [" + issue.code + "]: " + issue.message);
    }
  }
  if (!answer.item) return fail(ErrorKind::invalid_input, "GetItem response missing item data.");
  const GetItemItem& item = *answer.item;
  std::string item_id = trading_answers::trimmed(item.item_id);
  if (item_id.empty()) return fail(ErrorKind::invalid_input, "GetItem response missing item id.");

  EbayItemSnapshot snapshot;
  snapshot.item_id = std::move(item_id);
  snapshot.listing_type = trading_answers::trimmed(item.listing_type);
  snapshot.listing_duration = trading_answers::trimmed(item.listing_duration);
  snapshot.quantity = item.quantity.value_or(0);
  if (item.selling_status) {
    snapshot.quantity_sold = item.selling_status->quantity_sold.value_or(0);
    snapshot.bid_count = item.selling_status->bid_count.value_or(0);
    snapshot.listing_status = trading_answers::trimmed(item.selling_status->listing_status);
  }
  if (item.listing_details) {
    snapshot.start_time = item.listing_details->start_time;
    snapshot.end_time = item.listing_details->end_time;
  }
  return snapshot;
}

}  // namespace kerbonix::ebay::api
