#include "ebay/api/trading_records.hpp"

#include <algorithm>
#include <utility>

#include "core/log.hpp"

namespace kerbonix::ebay::api {

std::vector<EbayIssue> collect_trading_error_issues(const std::vector<Errors>& entries) {
  std::vector<EbayIssue> issues;
  issues.reserve(entries.size());
  for (const Errors& entry : entries) {
    issues.push_back(EbayIssue{
        entry.error_code.value_or("unknown"),
        entry.long_message ? *entry.long_message : entry.short_message.value_or("Unknown error"),
        entry.severity_code.value_or("Error"),
    });
  }
  return issues;
}

bool is_ebay_item_id(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

TradingCallResult single_error_result(std::string code, std::string message) {
  TradingCallResult result;
  result.errors.push_back(EbayIssue{std::move(code), std::move(message), "Error"});
  return result;
}

std::string first_error_text(const TradingCallResult& result) {
  if (result.errors.empty()) return {};
  return result.errors.front().code + ": " + result.errors.front().message;
}

void log_ebay_issues(std::string_view label, std::string_view listing_id, const std::vector<EbayIssue>& issues) {
  for (const EbayIssue& issue : issues) {
    log_warn("[ebay][{}] listing={} {} {}: {}", label, listing_id, issue.severity, issue.code, issue.message);
  }
}

}  // namespace kerbonix::ebay::api
