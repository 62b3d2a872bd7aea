#pragma once
// What eBay reports about a listing after an item call: its issues (errors and
// warnings), its fee lines and, for the calls that create or change an item,
// the item id. The listing keeps the lists as compact JSON text: an issue as
// {"code","message","severity"}, a fee as {"name","amount","currency"} with an
// amount that is not finite written as null.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ebay/api/trading_response_records.hpp"
#include "records/fields.hpp"

namespace kerbonix::ebay::api {

// One error or warning. Only a severity of exactly "Warning" is a warning.
struct EbayIssue {
  std::string code;
  std::string message;
  std::string severity;

  friend bool operator==(const EbayIssue&, const EbayIssue&) = default;
};

// One fee line; the currency is absent when eBay names none.
struct EbayFee {
  std::string name;
  double amount = 0.0;
  std::optional<std::string> currency;

  friend bool operator==(const EbayFee&, const EbayFee&) = default;
};

// The error eBay answers an add with when the item's UUID listed an item
// before ("Duplicate UUID used").
inline constexpr std::string_view kDuplicateUuidErrorCode = "488";
// The ParamID of a 488 error's parameter that holds the earlier item's id.
inline constexpr std::string_view kDuplicateUuidItemParam = "1";

// The errors by which eBay says that the item a call named has ended (sold
// out, run out of time, or ended by an earlier call): EndItem's "The auction
// has already been closed." and the revise calls' (ReviseItem,
// ReviseFixedPriceItem) "You are not allowed to revise ended listings.".
inline constexpr std::string_view kEndedItemEndErrorCode = "1047";
inline constexpr std::string_view kEndedItemReviseErrorCode = "291";

// The outcome of one Trading item call (add, verify, revise, end), or of one
// container of an AddItems answer. The caller judges it by its errors.
struct TradingCallResult {
  std::optional<std::string> item_id;  // as received, not trimmed
  std::vector<EbayFee> fees;
  std::vector<EbayIssue> errors;
  std::vector<EbayIssue> warnings;
  // The items eBay names as listed before under the call's UUID, as received,
  // in document order: parameter 1 of each 488 error, then the
  // InvocationTrackingID of DuplicateInvocationDetails when its Status is
  // absent or "Success".
  std::vector<std::string> already_listed_item_ids;
  // The codes of the errors past kMaxTradingIssues, which are not kept, each
  // once in document order: what the answer is judged on covers every error.
  std::vector<std::string> left_out_error_codes;
};

// An eBay item id: one or more ASCII digits, nothing else.
bool is_ebay_item_id(std::string_view text);

// One item's outcome in an AddItems answer. The caller matches it to the item
// whose request carried the same message id.
struct AddItemsContainerResult {
  std::string correlation_id;  // empty when the answer gives none
  TradingCallResult result;
};

// An AddItems answer: its containers in document order, and every top-level
// Errors entry whatever its severity (warnings are not split off here).
struct AddItemsCallResult {
  std::vector<AddItemsContainerResult> containers;
  std::vector<EbayIssue> errors;
};

// A result that holds only one error (severity "Error"), for a call that got
// no answer to read.
TradingCallResult single_error_result(std::string code, std::string message);
// Whether the result holds an error of `code`, among the errors kept or
// those left out. Each kept one moves to the warnings, its severity
// "Warning", and the code leaves the left-out codes: for a code that tells a
// fact about the item rather than a fault of the call. The other errors stay.
bool move_errors_to_warnings(TradingCallResult& result, std::string_view code);
// "<code>: <message>" of the first error; empty when there is none.
std::string first_error_text(const TradingCallResult& result);

// One issue per entry, in order: code ErrorCode else "unknown"; message
// LongMessage, else ShortMessage, else "Unknown error"; severity SeverityCode
// else "Error". Present texts are copied as they are, even when empty, each
// cut as a quoted reply is (services::reply_text_for_message).
std::vector<EbayIssue> collect_trading_error_issues(const std::vector<Errors>& entries);

// Of one call, at most this many errors and as many warnings are kept: an
// answer may carry thousands, and the listing stores what is kept.
inline constexpr std::size_t kMaxTradingIssues = 100;
// Keeps the first kMaxTradingIssues issues; the last one kept then ends by
// saying how many more eBay sent (`kind` names them: "errors", "warnings").
void keep_first_trading_issues(std::vector<EbayIssue>& issues, std::string_view kind);

// One standard-error line per issue, in order:
// "[ebay][<label>] listing=<id> <severity> <code>: <message>".
void log_ebay_issues(std::string_view label, std::string_view listing_id, const std::vector<EbayIssue>& issues);

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayIssue> =
    records::fields("EbayIssue", records::field("code", &ebay::api::EbayIssue::code),
                    records::field("message", &ebay::api::EbayIssue::message),
                    records::field("severity", &ebay::api::EbayIssue::severity));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayFee> =
    records::fields("EbayFee", records::field("name", &ebay::api::EbayFee::name),
                    records::field("amount", &ebay::api::EbayFee::amount),
                    records::field("currency", &ebay::api::EbayFee::currency));
