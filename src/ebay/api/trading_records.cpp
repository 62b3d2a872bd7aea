/*
 * Turns the error entries of a parsed answer into issues, caps a long list, and reclassifies,
 * words or logs what is kept. The functions share the state of a TradingCallResult, where the kept
 * errors and the left-out codes together stand for what the call reported. A check for one error
 * code therefore has to look at both lists.
 */
#include "ebay/api/trading_records.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

std::vector<EbayIssue> collect_trading_error_issues(const std::vector<Errors>& entries) {
  std::vector<EbayIssue> issues;
  issues.reserve(entries.size());
  for (const Errors& entry : entries) {
    issues.push_back(EbayIssue{
        services::reply_text_for_message(entry.error_code.value_or("unknown")),
        services::reply_text_for_message(entry.long_message ? *entry.long_message
                                                            : entry.short_message.value_or("Unknown error")),
        services::reply_text_for_message(entry.severity_code.value_or("Error")),
    });
  }
  return issues;
}

bool is_ebay_item_id(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

void keep_first_trading_issues(std::vector<EbayIssue>& issues, std::string_view kind) {
  if (issues.size() <= kMaxTradingIssues) return;
  const std::size_t left_out = issues.size() - kMaxTradingIssues;
  // The tail is dropped without noting its codes, so a caller that needs them must gather them
  // before this call. With 103 issues, 100 stay and the hundredth's message ends by naming 3 more.
  issues.resize(kMaxTradingIssues);
  issues.back().message += fmt::format(" (eBay sent {} more {}, which were not kept.)", left_out, kind);
}

TradingCallResult single_error_result(std::string code, std::string message) {
  TradingCallResult result;
  result.errors.push_back(EbayIssue{std::move(code), std::move(message), "Error"});
  return result;
}

bool move_errors_to_warnings(TradingCallResult& result, std::string_view code) {
  // `code` must not view text inside `result`, since the erasures and moves here would invalidate
  // it. A code found just among the left-out ones still counts as held, though it adds no warning.
  bool held = std::erase(result.left_out_error_codes, code) > 0;
  for (auto it = result.errors.begin(); it != result.errors.end();) {
    if (it->code != code) {
      ++it;
      continue;
    }
    held = true;
    EbayIssue warning = std::move(*it);
    warning.severity = "Warning";
    result.warnings.push_back(std::move(warning));
    it = result.errors.erase(it);
  }
  return held;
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
