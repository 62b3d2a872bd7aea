#pragma once
// What eBay reports about a listing after an item call: its issues (errors and
// warnings), its fee lines and, for the calls that create or change an item,
// the item id. The listing keeps the lists as compact JSON text.

#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::ebay_api {

// One error or warning. Only a severity of exactly "Warning" is a warning.
struct EbayIssue {
  std::string code;
  std::string message;
  std::string severity;
};

// One fee line; the currency is absent when eBay names none.
struct EbayFee {
  std::string name;
  double amount = 0.0;
  std::optional<std::string> currency;
};

// The outcome of one Trading item call (add, verify, revise, end).
struct TradingCallResult {
  std::vector<EbayFee> fees;
  std::vector<EbayIssue> errors;
  std::vector<EbayIssue> warnings;
  std::optional<std::string> item_id;
};

}  // namespace kerbonix::ebay_api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay_api::EbayIssue> =
    records::fields("EbayIssue", records::field("code", &ebay_api::EbayIssue::code),
                    records::field("message", &ebay_api::EbayIssue::message),
                    records::field("severity", &ebay_api::EbayIssue::severity));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay_api::EbayFee> =
    records::fields("EbayFee", records::field("name", &ebay_api::EbayFee::name),
                    records::field("amount", &ebay_api::EbayFee::amount),
                    records::field("currency", &ebay_api::EbayFee::currency));
