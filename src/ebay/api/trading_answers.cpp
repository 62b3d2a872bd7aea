/*
 * Reads Trading answers in layers: a record reader turns the XML into a typed answer,
 * build_trading_call_result brings item id, fees and errors into one shape, and the public
 * functions choose the record type. Refusals take two routes. Functions built on
 * read_trading_response return its failure as it is, while those built on read_trading_record get
 * the reader's raw words, which are either put through worded or kept as the reason for a second,
 * narrower reading of an add answer. No state is kept between calls.
 */
#include "ebay/api/trading_answers.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8_text.hpp"

namespace kerbonix::ebay::api {
namespace trading_answers {

// Keeps the fee lines in eBay's order. Only a missing amount drops a line; an amount of zero that
// was sent stays.
std::vector<EbayFee> ebay_fees_from_trading_fees(const std::vector<Fee>& fees) {
  std::vector<EbayFee> out;
  out.reserve(fees.size());
  for (const Fee& fee : fees) {
    // A fee line needs both its name and an amount; eBay's odd entries are dropped.
    if (!fee.name || !fee.fee || !fee.fee->amount) continue;
    // The currency takes no part in the test above, so a line is not dropped for want of one.
    out.push_back(EbayFee{*fee.name, *fee.fee->amount, fee.fee->currency});
  }
  return out;
}

// Parameter 1 of each "Duplicate UUID used" error: the item listed before.
std::vector<std::string> already_listed_item_ids(const std::vector<Errors>& errors) {
  std::vector<std::string> ids;
  for (const Errors& entry : errors) {
    // Other errors may carry parameters too, but theirs do not name an earlier item.
    if (entry.error_code != kDuplicateUuidErrorCode) continue;
    for (const ErrorParameter& parameter : entry.error_parameters) {
      // Ids are taken as sent, neither trimmed nor checked for repeats: an item named by two
      // entries appears twice.
      if (parameter.param_id == kDuplicateUuidItemParam && parameter.value) ids.push_back(*parameter.value);
    }
  }
  return ids;
}

// The common last step for item calls. A caller passes nullopt for an item id or fees that its
// call does not yield; without fees the list is left as a new result has it.
TradingCallResult build_trading_call_result(std::optional<std::string> item_id, const std::optional<FeesType>& fees,
                                            const std::vector<Errors>& errors) {
  TradingCallResult result;
  result.item_id = std::move(item_id);
  if (fees) result.fees = ebay_fees_from_trading_fees(fees->fee);
  // Each list keeps the order of the collected issues. The match is exact, so a severity of
  // "warning" in lower case would land among the errors.
  for (EbayIssue& issue : collect_trading_error_issues(errors)) {
    (issue.severity == "Warning" ? result.warnings : result.errors).push_back(std::move(issue));
  }
  result.already_listed_item_ids = already_listed_item_ids(errors);
  // Has to run before the lists are cut below, while the errors past the limit are still there.
  // Each code is noted once, even if a kept error has it too: with a limit of 2 and codes A, B, C,
  // C, A the result is C, A.
  for (std::size_t i = kMaxTradingIssues; i < result.errors.size(); ++i) {
    const std::string& code = result.errors[i].code;
    if (std::ranges::find(result.left_out_error_codes, code) == result.left_out_error_codes.end()) {
      result.left_out_error_codes.push_back(code);
    }
  }
  keep_first_trading_issues(result.errors, "errors");
  // Only errors have their left-out codes noted; warnings past the limit leave no such trace.
  keep_first_trading_issues(result.warnings, "warnings");
  return result;
}

// The item an earlier call with the same UUID created, unless eBay says that
// call did not succeed.
void add_duplicate_invocation(const std::optional<DuplicateInvocationDetails>& details, TradingCallResult& result) {
  // Without the details or the id there is no item to name, and the result stays as it was.
  if (!details || !details->invocation_tracking_id) return;
  // A missing status counts as success; any text other than exactly "Success" keeps the id out.
  if (details->status && *details->status != "Success") return;
  // Appended after the ids taken from the errors without a check for repeats, so one item can
  // stand in the list twice.
  result.already_listed_item_ids.push_back(*details->invocation_tracking_id);
}

// The readings below fail with the reader's own words: the add answers'
// second reading quotes them, and the public functions word them.
template <class Answer>
Result<TradingCallResult> item_call_result(std::string_view xml) {
  Answer answer = TRY(read_trading_record<Answer>(xml));
  TradingCallResult result = build_trading_call_result(std::move(answer.item_id), answer.fees, answer.errors);
  // Answer types without this member skip the step at compile time, which lets one template serve
  // both add and revise answers.
  if constexpr (requires { answer.duplicate_invocation_details; }) {
    add_duplicate_invocation(answer.duplicate_invocation_details, result);
  }
  return result;
}

// A verify call lists nothing, so the item id is fixed as nullopt. Items listed earlier still
// count and are read from both the errors and the invocation details.
template <class Answer>
TradingCallResult verify_result(const Answer& answer) {
  TradingCallResult result = build_trading_call_result(std::nullopt, answer.fees, answer.errors);
  add_duplicate_invocation(answer.duplicate_invocation_details, result);
  return result;
}

// Uses read_trading_response, unlike item_call_result, so its callers return the failure without
// passing it through worded.
template <class Answer>
Result<TradingCallResult> verify_call_result(std::string_view xml) {
  return verify_result(TRY(read_trading_response<Answer>(xml)));
}

// Fails with the reader's raw words, which read_add_items_answer needs; parse_add_items_response
// words them afterwards.
Result<AddItemsCallResult> add_items_call_result(std::string_view xml) {
  AddItemsResponse answer = TRY(read_trading_record<AddItemsResponse>(xml));
  AddItemsCallResult out;
  out.containers.reserve(answer.add_item_response_container.size());
  for (AddItemResponseContainer& container : answer.add_item_response_container) {
    // A missing correlation id becomes an empty text, so the container is kept although it cannot
    // be matched by that id.
    out.containers.push_back(AddItemsContainerResult{
        container.correlation_id.value_or(std::string()),
        build_trading_call_result(std::move(container.item_id), container.fees, container.errors),
    });
  }
  // Top-level issues all go into errors whatever their severity, so a "Warning" is found there
  // too; the containers sort theirs.
  out.errors = collect_trading_error_issues(answer.errors);
  keep_first_trading_issues(out.errors, "errors");
  return out;
}

// A refusal in the reader's words, as the user reads it.
template <class T>
Result<T> worded(Result<T> read) {
  // Only a failure recognised as an unreadable answer is reworded; any other error passes through
  // unchanged.
  if (!read && is_unreadable_trading_answer(read.error())) return fail(unreadable_trading_answer(read.error().message));
  return read;
}

// Absent and blank texts both come out empty, so callers need a single test for either.
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(trim_unicode_whitespace(*text)) : std::string();
}

bool has_text(const std::optional<std::string>& text) { return !trimmed(text).empty(); }

EbayIssue read_warning(std::string_view code, std::string_view read_failure) {
  return EbayIssue{std::string(code), add_answer_read_warning(read_failure), "Warning"};
}

}  // namespace trading_answers

// A single full reading: one unreadable part refuses the whole answer, where read_add_item_answer
// would try again for less.
Result<TradingCallResult> parse_add_item_response(std::string_view xml) {
  return trading_answers::worded(trading_answers::item_call_result<AddItemResponse>(xml));
}

Result<TradingCallResult> parse_add_fixed_price_item_response(std::string_view xml) {
  return trading_answers::worded(trading_answers::item_call_result<AddFixedPriceItemResponse>(xml));
}

Result<TradingCallResult> parse_revise_item_response(std::string_view xml) {
  return trading_answers::worded(trading_answers::item_call_result<ReviseItemResponse>(xml));
}

Result<TradingCallResult> parse_revise_fixed_price_item_response(std::string_view xml) {
  return trading_answers::worded(trading_answers::item_call_result<ReviseFixedPriceItemResponse>(xml));
}

Result<TradingCallResult> parse_verify_add_item_response(std::string_view xml) {
  return trading_answers::verify_call_result<VerifyAddItemResponse>(xml);
}

Result<TradingCallResult> parse_verify_add_fixed_price_item_response(std::string_view xml) {
  return trading_answers::verify_call_result<VerifyAddFixedPriceItemResponse>(xml);
}

// The record type picks the trading_call_result overload, here the one that passes no fees.
Result<TradingCallResult> parse_end_item_response(std::string_view xml) {
  return trading_call_result(TRY(read_trading_response<EndItemResponse>(xml)));
}

// Takes the answer by value so that the item id can be moved out. Invocation details are not
// consulted here.
TradingCallResult trading_call_result(ReviseItemResponse answer) {
  return trading_answers::build_trading_call_result(std::move(answer.item_id), answer.fees, answer.errors);
}

TradingCallResult trading_call_result(ReviseFixedPriceItemResponse answer) {
  return trading_answers::build_trading_call_result(std::move(answer.item_id), answer.fees, answer.errors);
}

TradingCallResult trading_call_result(EndItemResponse answer) {
  return trading_answers::build_trading_call_result(std::move(answer.item_id), std::nullopt, answer.errors);
}

TradingCallResult trading_call_result(VerifyAddItemResponse answer) { return trading_answers::verify_result(answer); }

TradingCallResult trading_call_result(VerifyAddFixedPriceItemResponse answer) {
  return trading_answers::verify_result(answer);
}

Result<AddItemsCallResult> parse_add_items_response(std::string_view xml) {
  return trading_answers::worded(trading_answers::add_items_call_result(xml));
}

// The checks run in a fixed order: errors, then the item, then its id. The snapshot is filled only
// after all three, so no caller receives one without an id.
Result<EbayItemSnapshot> parse_get_item_response(std::string_view xml) {
  GetItemResponse answer = TRY(read_trading_response<GetItemResponse>(xml));
  for (const EbayIssue& issue : collect_trading_error_issues(answer.errors)) {
    // An error fails the call even if an item came with it. Issues of another severity, such as
    // warnings, are passed over and do not reach the snapshot.
    if (issue.severity == "Error") {
      return fail(ErrorKind::remote, "GetItem failed [" + issue.code + "]: " + issue.message);
    }
  }
  if (!answer.item) return fail(ErrorKind::invalid_input, "GetItem response missing item data.");
  const GetItemItem& item = *answer.item;
  // Trimmed before the test, so an id made only of white space counts as missing.
  std::string item_id = trading_answers::trimmed(item.item_id);
  if (item_id.empty()) return fail(ErrorKind::invalid_input, "GetItem response missing item id.");

  EbayItemSnapshot snapshot;
  snapshot.item_id = std::move(item_id);
  snapshot.listing_type = trading_answers::trimmed(item.listing_type);
  snapshot.listing_duration = trading_answers::trimmed(item.listing_duration);
  // A missing count becomes 0, so the snapshot cannot tell "not sent" from "none".
  snapshot.quantity = item.quantity.value_or(0);
  // Without this block the sold count, bid count and status keep the snapshot's initial values.
  if (item.selling_status) {
    snapshot.quantity_sold = item.selling_status->quantity_sold.value_or(0);
    snapshot.bid_count = item.selling_status->bid_count.value_or(0);
    snapshot.listing_status = trading_answers::trimmed(item.selling_status->listing_status);
  }
  if (item.listing_details) {
    // The times are handed on as read, without the trimming the other texts get.
    snapshot.start_time = item.listing_details->start_time;
    snapshot.end_time = item.listing_details->end_time;
  }
  return snapshot;
}

Result<std::vector<EbayShippingService>> parse_shipping_service_details_response(std::string_view xml) {
  const GetEbayDetailsResponse answer = TRY(read_trading_response<GetEbayDetailsResponse>(xml));
  return ebay_shipping_services_from_details(answer.shipping_service_details);
}

// The answer is not const, unlike the one for services, because its entries are moved into the
// cleaning step.
Result<std::vector<EbayShippingPackage>> parse_shipping_package_details_response(std::string_view xml) {
  GetEbayDetailsShippingPackageResponse answer =
      TRY(read_trading_response<GetEbayDetailsShippingPackageResponse>(xml));
  return clean_shipping_package_entries(std::move(answer.shipping_package_details));
}

}  // namespace kerbonix::ebay::api

namespace kerbonix::ebay::api {

std::string add_answer_read_warning(std::string_view read_failure) {
  return "eBay's answer could not be read in full (" + std::string(read_failure) +
         "), so only its item ID and errors were taken from it.";
}

// Tries the full record first and falls back to a narrower one, so that trouble in a part such as
// the fees does not hide an item id that may belong to a live listing.
Result<TradingCallResult> read_add_item_answer(std::string_view xml) {
  auto full = trading_answers::item_call_result<AddItemResponse>(xml);
  if (full) return full;
  auto outcome = read_trading_record<AddItemOutcomeResponse>(xml);
  // Invocation details alone are not enough to accept the second reading. The first failure is the
  // one returned, as it tells why the full answer was refused.
  if (!outcome || (!trading_answers::has_text(outcome->item_id) && outcome->errors.empty())) {
    return std::unexpected(std::move(full.error()));
  }
  TradingCallResult result =
      trading_answers::build_trading_call_result(std::move(outcome->item_id), std::nullopt, outcome->errors);
  // An earlier item is recorded here as in a full reading.
  trading_answers::add_duplicate_invocation(outcome->duplicate_invocation_details, result);
  // Added after build_trading_call_result has cut the warnings, so the limit cannot drop it.
  result.warnings.push_back(trading_answers::read_warning(kAddIssueCode, full.error().message));
  return result;
}

Result<AddItemsCallResult> read_add_items_answer(std::string_view xml) {
  auto full = trading_answers::add_items_call_result(xml);
  if (full) return full;
  auto outcome = read_trading_record<AddItemsOutcomeResponse>(xml);
  if (!outcome) return std::unexpected(std::move(full.error()));
  AddItemsCallResult out;
  for (AddItemOutcomeContainer& container : outcome->add_item_response_container) {
    // A correlation id alone keeps a container: it still tells which item the answer was for. One
    // with no id, no correlation id and no errors says nothing and is skipped.
    if (!trading_answers::has_text(container.item_id) && !trading_answers::has_text(container.correlation_id) &&
        container.errors.empty()) {
      continue;
    }
    TradingCallResult result =
        trading_answers::build_trading_call_result(std::move(container.item_id), std::nullopt, container.errors);
    // Every kept container repeats the same refusal. The text is only read here, since the final
    // check may still have to return that error.
    result.warnings.push_back(trading_answers::read_warning(kAddItemsIssueCode, full.error().message));
    out.containers.push_back(
        AddItemsContainerResult{container.correlation_id.value_or(std::string()), std::move(result)});
  }
  out.errors = collect_trading_error_issues(outcome->errors);
  keep_first_trading_issues(out.errors, "errors");
  // Tested after the empty containers were skipped: three blank containers and no top-level entry
  // fail, while a single top-level error with no container is an answer.
  if (out.containers.empty() && out.errors.empty()) return std::unexpected(std::move(full.error()));
  return out;
}

}  // namespace kerbonix::ebay::api
