// The diagnostic lines written for the issues of an eBay answer.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ebay/api/trading_records.hpp"

namespace kerbonix::ebay::api {
namespace issue_log_test {

TEST(LogEbayIssues, OneLinePerIssueInOrder) {
  ::testing::internal::CaptureStderr();
  log_ebay_issues("end-warning", "L1",
                  {EbayIssue{"C7", "Shipping changed", "Warning"}, EbayIssue{"21", "Bad", "Error"}});
  log_ebay_issues("end-warning", "L1", {});
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written,
            "[ebay][end-warning] listing=L1 Warning C7: Shipping changed\n"
            "[ebay][end-warning] listing=L1 Error 21: Bad\n");
}

}  // namespace issue_log_test
}  // namespace kerbonix::ebay::api
