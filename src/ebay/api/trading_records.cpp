#include "ebay/api/trading_records.hpp"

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

}  // namespace kerbonix::ebay::api
