#pragma once
// What eBay reports about a listing after an item call: its issues (errors and
// warnings), its fee lines and, for the calls that create or change an item,
// the item id. The listing keeps the lists as compact JSON text.

#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::ebay::api {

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
