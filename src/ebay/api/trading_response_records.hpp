#pragma once
// The Trading API answers as plain records, and the reader that fills them
// from an answer's XML text.
//
// Each record's field table names the elements it reads (the table's keys are
// element names, matched by local name, case-sensitive). Every single value is
// optional: an element that does not occur leaves it absent, which is not the
// same as a present empty text; a list whose elements do not occur is empty.
// Elements no table names are passed over with all their content.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::ebay::api {

// One `ErrorParameters` entry of an `Errors` entry: the value eBay filled into
// its message, numbered by the `ParamID` attribute. Error 488 ("Duplicate UUID
// used") names the item the UUID already listed as parameter 1.
struct ErrorParameter {
  std::optional<std::string> param_id;  // the attribute: no element table names it
  std::optional<std::string> value;
};

// One `Errors` entry of any answer but GetUser's.
struct Errors {
  std::optional<std::string> error_code;
  std::optional<std::string> short_message;
  std::optional<std::string> long_message;
  std::optional<std::string> severity_code;
  std::vector<ErrorParameter> error_parameters;
};

// What eBay says of an earlier call that used the same UUID: the UUID,
// the status of that call and the item it created (InvocationTrackingID).
struct DuplicateInvocationDetails {
  std::optional<std::string> duplicate_invocation_id;
  std::optional<std::string> status;
  std::optional<std::string> invocation_tracking_id;
};

// One `Errors` entry of the GetUser answer, which is read for its messages only.
struct GetUserErrors {
  std::optional<std::string> short_message;
  std::optional<std::string> long_message;
};

// An amount element: its own text is the amount, its `currencyID` attribute the
// currency. An amount element without text leaves the amount absent.
struct AmountType {
  std::optional<double> amount;
  std::optional<std::string> currency;
};

// One `Fee` entry of `Fees`; its amount is an inner element that is again
// named `Fee`.
struct Fee {
  std::optional<std::string> name;
  std::optional<AmountType> fee;
};

struct FeesType {
  std::vector<Fee> fee;
};

struct AddItemResponse {
  std::optional<std::string> item_id;
  std::optional<FeesType> fees;
  std::vector<Errors> errors;
  std::optional<DuplicateInvocationDetails> duplicate_invocation_details;
};

struct AddFixedPriceItemResponse {
  std::optional<std::string> item_id;
  std::optional<FeesType> fees;
  std::vector<Errors> errors;
  std::optional<DuplicateInvocationDetails> duplicate_invocation_details;
};

struct ReviseItemResponse {
  std::optional<std::string> item_id;
  std::optional<FeesType> fees;
  std::vector<Errors> errors;
};

struct ReviseFixedPriceItemResponse {
  std::optional<std::string> item_id;
  std::optional<FeesType> fees;
  std::vector<Errors> errors;
};

// A verify under a UUID that listed an item before is refused as an add is
// (error 488), with the same details.
struct VerifyAddItemResponse {
  std::optional<FeesType> fees;
  std::vector<Errors> errors;
  std::optional<DuplicateInvocationDetails> duplicate_invocation_details;
};

struct VerifyAddFixedPriceItemResponse {
  std::optional<FeesType> fees;
  std::vector<Errors> errors;
  std::optional<DuplicateInvocationDetails> duplicate_invocation_details;
};

// One item's answer inside an AddItems answer; `CorrelationID` echoes the
// `MessageID` its request carried.
struct AddItemResponseContainer {
  std::optional<std::string> item_id;
  std::optional<std::string> correlation_id;
  std::optional<FeesType> fees;
  std::vector<Errors> errors;
};

struct AddItemsResponse {
  std::vector<AddItemResponseContainer> add_item_response_container;
  std::vector<Errors> errors;
};

// What decides an add answer's outcome, and nothing else: an answer whose
// full record is refused (a fee amount that does not parse, say) is read again
// as these, so a live item's id is not lost over a part the outcome does not
// need. Elements these records do not name are passed over unread.
struct AddItemOutcomeResponse {
  std::optional<std::string> item_id;
  std::vector<Errors> errors;
  std::optional<DuplicateInvocationDetails> duplicate_invocation_details;
};

struct AddItemOutcomeContainer {
  std::optional<std::string> item_id;
  std::optional<std::string> correlation_id;
  std::vector<Errors> errors;
};

struct AddItemsOutcomeResponse {
  std::vector<AddItemOutcomeContainer> add_item_response_container;
  std::vector<Errors> errors;
};

struct EndItemResponse {
  std::optional<std::string> item_id;
  std::vector<Errors> errors;
};

struct GetItemSellingStatus {
  std::optional<std::int64_t> bid_count;
  std::optional<std::int64_t> quantity_sold;
  std::optional<std::string> listing_status;
};

// Times stay text exactly as eBay writes them.
struct GetItemListingDetails {
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
};

struct GetItemItem {
  std::optional<std::string> item_id;
  std::optional<std::string> listing_type;
  std::optional<std::string> listing_duration;
  std::optional<std::int64_t> quantity;
  std::optional<GetItemSellingStatus> selling_status;
  std::optional<GetItemListingDetails> listing_details;
};

struct GetItemResponse {
  std::optional<GetItemItem> item;
  std::vector<Errors> errors;
};

struct GetUserRegistrationAddress {
  std::optional<std::string> country;
};

struct GetUserUser {
  std::optional<std::string> user_id;
  std::optional<std::string> site;
  std::optional<std::string> registration_site;
  std::optional<GetUserRegistrationAddress> registration_address;
};

// The only answer whose `Ack` is read: the account code judges it.
struct GetUserResponse {
  std::optional<std::string> ack;
  std::optional<GetUserUser> user;
  std::vector<GetUserErrors> errors;
};

// One shipping service of a GeteBayDetails answer. `ServiceType` and
// `ShippingPackage` are lists of texts here.
struct ShippingServiceDetails {
  std::optional<std::string> shipping_service;
  std::optional<std::string> description;
  std::optional<bool> international_service;
  std::optional<std::string> shipping_service_type;
  std::vector<std::string> service_type;
  std::optional<std::int64_t> shipping_service_id;
  std::optional<std::int64_t> shipping_time_min;
  std::optional<std::int64_t> shipping_time_max;
  std::optional<bool> valid_for_selling_flow;
  std::vector<std::string> shipping_package;
};

// One shipping package kind; here `ShippingPackage` is a single text.
struct ShippingPackageDetails {
  std::optional<std::string> shipping_package;
  std::optional<std::string> description;
  std::optional<bool> dimensions_supported;
};

// GeteBayDetails read for its shipping services. Trading errors in these
// answers are passed over like any element the record does not name.
struct GetEbayDetailsResponse {
  std::vector<ShippingServiceDetails> shipping_service_details;
};

// GeteBayDetails read for its shipping packages.
struct GetEbayDetailsShippingPackageResponse {
  std::vector<ShippingPackageDetails> shipping_package_details;
};

// Reads a whole answer into the record T, one of the top-level records above.
// The root element's name is not checked: the answer is read as T whatever it
// is called. Fails, with nothing read, on malformed XML (anywhere in the
// answer, a NUL byte and anything after the root but white space, comments and
// processing instructions included), a second element for a
// field already filled ("duplicate field `Name`"), a number or flag that does
// not parse, and an element where text belongs or text where an element belongs.
//
// A refusal is an unreadable_trading_answer: its message says that eBay's
// answer could not be read, then gives the reader's own words.
template <class T>
Result<T> read_trading_response(std::string_view xml);

// The same reading, failing with the reader's own words alone (the same kind
// and code), for a caller that words the refusal itself.
template <class T>
Result<T> read_trading_record(std::string_view xml);

// A refused answer fails with kind invalid_input and this code: the answer
// arrived, and it is not a document the reader can take. It differs from the
// shared client's services::kAnswerPastBoundCode.
inline constexpr int kUnreadableTradingAnswerCode = 2;
bool is_unreadable_trading_answer(const Error& error);
// The refusal `words` as a failure of the reading itself, worded as they stand.
Error trading_answer_refusal(std::string words);
// The refusal as the user reads it: kUnreadableTradingAnswerStart, the words
// (cut as a quote from a reply is) and kUnreadableTradingAnswerEnd.
Error unreadable_trading_answer(std::string_view words);
inline constexpr std::string_view kUnreadableTradingAnswerStart = "eBay's answer could not be read: ";
inline constexpr std::string_view kUnreadableTradingAnswerEnd = ". Try again in a few minutes.";

// Whether an answer the reader took is eBay's answer to `call_name` ("AddItem",
// "AddItems"…): its root element's local name is the call's name followed by
// "Response", and the root holds an `Ack` element, which every answer of eBay's
// carries. An error page that happens to be well-formed XML is neither. Fails
// with a trading_answer_refusal in words of its own: "the answer's root
// element is `html`, not `AddItemResponse`", "the answer has no `Ack`".
Result<void> check_trading_answer_of(std::string_view xml, std::string_view call_name);

// The GetUser answer, for the account code that judges `Ack` itself.
Result<GetUserResponse> parse_trading_get_user_response(std::string_view xml);

#define KERBONIX_TRADING_RESPONSE_RECORDS(X)                                                                     \
  X(AddItemResponse)                                                                                            \
  X(AddFixedPriceItemResponse)                                                                                  \
  X(ReviseItemResponse)                                                                                         \
  X(ReviseFixedPriceItemResponse)                                                                               \
  X(VerifyAddItemResponse)                                                                                      \
  X(VerifyAddFixedPriceItemResponse)                                                                            \
  X(AddItemsResponse)                                                                                           \
  X(AddItemOutcomeResponse)                                                                                     \
  X(AddItemsOutcomeResponse)                                                                                    \
  X(EndItemResponse)                                                                                            \
  X(GetItemResponse)                                                                                            \
  X(GetUserResponse)                                                                                            \
  X(GetEbayDetailsResponse)                                                                                     \
  X(GetEbayDetailsShippingPackageResponse)

// The readers are built once, in trading_response_records.cpp.
#define KERBONIX_DECLARE_TRADING_READER(T)                                  \
  extern template Result<T> read_trading_response<T>(std::string_view xml); \
  extern template Result<T> read_trading_record<T>(std::string_view xml);
KERBONIX_TRADING_RESPONSE_RECORDS(KERBONIX_DECLARE_TRADING_READER)
#undef KERBONIX_DECLARE_TRADING_READER

}  // namespace kerbonix::ebay::api

// The element tables. A record's keys are the element names it reads, in the
// answer's vocabulary; AmountType's two keys name its text and its attribute.
#define KERBONIX_TRADING_FIELD(T, key, member) records::field(key, &ebay::api::T::member)

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::ErrorParameter> =
    records::fields("ErrorParameter", KERBONIX_TRADING_FIELD(ErrorParameter, "Value", value));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::Errors> =
    records::fields("Errors", KERBONIX_TRADING_FIELD(Errors, "ErrorCode", error_code),
                    KERBONIX_TRADING_FIELD(Errors, "ShortMessage", short_message),
                    KERBONIX_TRADING_FIELD(Errors, "LongMessage", long_message),
                    KERBONIX_TRADING_FIELD(Errors, "SeverityCode", severity_code),
                    KERBONIX_TRADING_FIELD(Errors, "ErrorParameters", error_parameters));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::DuplicateInvocationDetails> = records::fields(
    "DuplicateInvocationDetails",
    KERBONIX_TRADING_FIELD(DuplicateInvocationDetails, "DuplicateInvocationID", duplicate_invocation_id),
    KERBONIX_TRADING_FIELD(DuplicateInvocationDetails, "Status", status),
    KERBONIX_TRADING_FIELD(DuplicateInvocationDetails, "InvocationTrackingID", invocation_tracking_id));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::GetUserErrors> =
    records::fields("GetUserErrors", KERBONIX_TRADING_FIELD(GetUserErrors, "ShortMessage", short_message),
                    KERBONIX_TRADING_FIELD(GetUserErrors, "LongMessage", long_message));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::AmountType> =
    records::fields("AmountType", KERBONIX_TRADING_FIELD(AmountType, "amount", amount),
                    KERBONIX_TRADING_FIELD(AmountType, "currencyID", currency));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::Fee> = records::fields(
    "Fee", KERBONIX_TRADING_FIELD(Fee, "Name", name), KERBONIX_TRADING_FIELD(Fee, "Fee", fee));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::FeesType> =
    records::fields("FeesType", KERBONIX_TRADING_FIELD(FeesType, "Fee", fee));

#define KERBONIX_TRADING_ITEM_ANSWER_FIELDS(T)                                                                   \
  template <>                                                                                                    \
  inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::T> =                                     \
      records::fields(#T, KERBONIX_TRADING_FIELD(T, "ItemID", item_id), KERBONIX_TRADING_FIELD(T, "Fees", fees), \
                      KERBONIX_TRADING_FIELD(T, "Errors", errors));
KERBONIX_TRADING_ITEM_ANSWER_FIELDS(ReviseItemResponse)
KERBONIX_TRADING_ITEM_ANSWER_FIELDS(ReviseFixedPriceItemResponse)
#undef KERBONIX_TRADING_ITEM_ANSWER_FIELDS

#define KERBONIX_TRADING_ADD_ANSWER_FIELDS(T)                                                                    \
  template <>                                                                                                    \
  inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::T> =                                     \
      records::fields(#T, KERBONIX_TRADING_FIELD(T, "ItemID", item_id), KERBONIX_TRADING_FIELD(T, "Fees", fees), \
                      KERBONIX_TRADING_FIELD(T, "Errors", errors),                                               \
                      KERBONIX_TRADING_FIELD(T, "DuplicateInvocationDetails", duplicate_invocation_details));
KERBONIX_TRADING_ADD_ANSWER_FIELDS(AddItemResponse)
KERBONIX_TRADING_ADD_ANSWER_FIELDS(AddFixedPriceItemResponse)
#undef KERBONIX_TRADING_ADD_ANSWER_FIELDS

#define KERBONIX_TRADING_VERIFY_ANSWER_FIELDS(T)                                                    \
  template <>                                                                                       \
  inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::T> = records::fields(       \
      #T, KERBONIX_TRADING_FIELD(T, "Fees", fees), KERBONIX_TRADING_FIELD(T, "Errors", errors), \
      KERBONIX_TRADING_FIELD(T, "DuplicateInvocationDetails", duplicate_invocation_details));
KERBONIX_TRADING_VERIFY_ANSWER_FIELDS(VerifyAddItemResponse)
KERBONIX_TRADING_VERIFY_ANSWER_FIELDS(VerifyAddFixedPriceItemResponse)
#undef KERBONIX_TRADING_VERIFY_ANSWER_FIELDS

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::AddItemResponseContainer> =
    records::fields("AddItemResponseContainer", KERBONIX_TRADING_FIELD(AddItemResponseContainer, "ItemID", item_id),
                    KERBONIX_TRADING_FIELD(AddItemResponseContainer, "CorrelationID", correlation_id),
                    KERBONIX_TRADING_FIELD(AddItemResponseContainer, "Fees", fees),
                    KERBONIX_TRADING_FIELD(AddItemResponseContainer, "Errors", errors));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::AddItemsResponse> = records::fields(
    "AddItemsResponse",
    KERBONIX_TRADING_FIELD(AddItemsResponse, "AddItemResponseContainer", add_item_response_container),
    KERBONIX_TRADING_FIELD(AddItemsResponse, "Errors", errors));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::AddItemOutcomeResponse> =
    records::fields("AddItemOutcomeResponse", KERBONIX_TRADING_FIELD(AddItemOutcomeResponse, "ItemID", item_id),
                    KERBONIX_TRADING_FIELD(AddItemOutcomeResponse, "Errors", errors),
                    KERBONIX_TRADING_FIELD(AddItemOutcomeResponse, "DuplicateInvocationDetails",
                                           duplicate_invocation_details));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::AddItemOutcomeContainer> =
    records::fields("AddItemOutcomeContainer", KERBONIX_TRADING_FIELD(AddItemOutcomeContainer, "ItemID", item_id),
                    KERBONIX_TRADING_FIELD(AddItemOutcomeContainer, "CorrelationID", correlation_id),
                    KERBONIX_TRADING_FIELD(AddItemOutcomeContainer, "Errors", errors));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::AddItemsOutcomeResponse> = records::fields(
    "AddItemsOutcomeResponse",
    KERBONIX_TRADING_FIELD(AddItemsOutcomeResponse, "AddItemResponseContainer", add_item_response_container),
    KERBONIX_TRADING_FIELD(AddItemsOutcomeResponse, "Errors", errors));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EndItemResponse> =
    records::fields("EndItemResponse", KERBONIX_TRADING_FIELD(EndItemResponse, "ItemID", item_id),
                    KERBONIX_TRADING_FIELD(EndItemResponse, "Errors", errors));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::GetItemSellingStatus> =
    records::fields("GetItemSellingStatus", KERBONIX_TRADING_FIELD(GetItemSellingStatus, "BidCount", bid_count),
                    KERBONIX_TRADING_FIELD(GetItemSellingStatus, "QuantitySold", quantity_sold),
                    KERBONIX_TRADING_FIELD(GetItemSellingStatus, "ListingStatus", listing_status));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::GetItemListingDetails> =
    records::fields("GetItemListingDetails", KERBONIX_TRADING_FIELD(GetItemListingDetails, "StartTime", start_time),
                    KERBONIX_TRADING_FIELD(GetItemListingDetails, "EndTime", end_time));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::GetItemItem> =
    records::fields("GetItemItem", KERBONIX_TRADING_FIELD(GetItemItem, "ItemID", item_id),
                    KERBONIX_TRADING_FIELD(GetItemItem, "ListingType", listing_type),
                    KERBONIX_TRADING_FIELD(GetItemItem, "ListingDuration", listing_duration),
                    KERBONIX_TRADING_FIELD(GetItemItem, "Quantity", quantity),
                    KERBONIX_TRADING_FIELD(GetItemItem, "SellingStatus", selling_status),
                    KERBONIX_TRADING_FIELD(GetItemItem, "ListingDetails", listing_details));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::GetItemResponse> =
    records::fields("GetItemResponse", KERBONIX_TRADING_FIELD(GetItemResponse, "Item", item),
                    KERBONIX_TRADING_FIELD(GetItemResponse, "Errors", errors));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::GetUserRegistrationAddress> =
    records::fields("GetUserRegistrationAddress", KERBONIX_TRADING_FIELD(GetUserRegistrationAddress, "Country", country));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::GetUserUser> =
    records::fields("GetUserUser", KERBONIX_TRADING_FIELD(GetUserUser, "UserID", user_id),
                    KERBONIX_TRADING_FIELD(GetUserUser, "Site", site),
                    KERBONIX_TRADING_FIELD(GetUserUser, "RegistrationSite", registration_site),
                    KERBONIX_TRADING_FIELD(GetUserUser, "RegistrationAddress", registration_address));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::GetUserResponse> =
    records::fields("GetUserResponse", KERBONIX_TRADING_FIELD(GetUserResponse, "Ack", ack),
                    KERBONIX_TRADING_FIELD(GetUserResponse, "User", user),
                    KERBONIX_TRADING_FIELD(GetUserResponse, "Errors", errors));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::ShippingServiceDetails> = records::fields(
    "ShippingServiceDetails", KERBONIX_TRADING_FIELD(ShippingServiceDetails, "ShippingService", shipping_service),
    KERBONIX_TRADING_FIELD(ShippingServiceDetails, "Description", description),
    KERBONIX_TRADING_FIELD(ShippingServiceDetails, "InternationalService", international_service),
    KERBONIX_TRADING_FIELD(ShippingServiceDetails, "ShippingServiceType", shipping_service_type),
    KERBONIX_TRADING_FIELD(ShippingServiceDetails, "ServiceType", service_type),
    KERBONIX_TRADING_FIELD(ShippingServiceDetails, "ShippingServiceID", shipping_service_id),
    KERBONIX_TRADING_FIELD(ShippingServiceDetails, "ShippingTimeMin", shipping_time_min),
    KERBONIX_TRADING_FIELD(ShippingServiceDetails, "ShippingTimeMax", shipping_time_max),
    KERBONIX_TRADING_FIELD(ShippingServiceDetails, "ValidForSellingFlow", valid_for_selling_flow),
    KERBONIX_TRADING_FIELD(ShippingServiceDetails, "ShippingPackage", shipping_package));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::ShippingPackageDetails> = records::fields(
    "ShippingPackageDetails", KERBONIX_TRADING_FIELD(ShippingPackageDetails, "ShippingPackage", shipping_package),
    KERBONIX_TRADING_FIELD(ShippingPackageDetails, "Description", description),
    KERBONIX_TRADING_FIELD(ShippingPackageDetails, "DimensionsSupported", dimensions_supported));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::GetEbayDetailsResponse> =
    records::fields("GetEbayDetailsResponse",
                    KERBONIX_TRADING_FIELD(GetEbayDetailsResponse, "ShippingServiceDetails", shipping_service_details));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::GetEbayDetailsShippingPackageResponse> =
    records::fields("GetEbayDetailsShippingPackageResponse",
                    KERBONIX_TRADING_FIELD(GetEbayDetailsShippingPackageResponse, "ShippingPackageDetails",
                                           shipping_package_details));

#undef KERBONIX_TRADING_FIELD
