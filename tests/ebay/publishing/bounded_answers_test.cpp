// A Trading answer of thousands of entries: the listing keeps a bounded
// number of them, each message cut, whatever eBay sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ebay/api/trading_records.hpp"
#include "ebay/publishing/publish_queue_fixture.hpp"
#include "services/http_client.hpp"

namespace kerbonix {
namespace bounded_answers_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::PublishQueueTest;

class EbayBoundedAnswers : public PublishQueueTest {};

TEST_F(EbayBoundedAnswers, AnAddAnswerWithThousandsOfWarningsStoresTheBoundedEntries) {
  // About 1 MB: 5,000 warnings, the first ones with messages longer than a
  // quote keeps.
  const std::string long_message(3000, 'w');
  const std::string short_message(150, 's');
  std::vector<FakeEbay::TradingIssue> warnings;
  for (int i = 0; i < 5000; ++i) {
    warnings.push_back({std::to_string(21900 + i), i < 150 ? long_message : short_message, "Warning"});
  }
  ebay_.script_trading("VerifyAddFixedPriceItem", FakeEbay::item_call_answer("VerifyAddFixedPriceItem", std::nullopt));
  ebay_.script_trading("AddFixedPriceItem",
                       FakeEbay::item_call_answer("AddFixedPriceItem", std::string("110001"), {}, warnings));

  ASSERT_TRUE(app_.invoke("publish_listing_now", Json{{"id", id_}}));
  settle();

  EXPECT_EQ(column("status"), "published") << column("ebay_errors_json").substr(0, 600);
  EXPECT_EQ(column("ebay_item_id"), "110001");
  const std::string stored = column("ebay_warnings_json");
  EXPECT_LT(stored.size(), 300u * 1024) << "the listing keeps a bounded list, not eBay's whole answer";
  const Json kept = Json::parse(stored);
  ASSERT_EQ(kept.size(), ebay::api::kMaxTradingIssues);
  const std::string cut = services::reply_text_for_message(long_message);
  EXPECT_EQ(kept[0]["code"], "21900");
  EXPECT_EQ(kept[0]["message"], cut);
  EXPECT_EQ(kept.back()["code"], "21999");
  EXPECT_EQ(kept.back()["message"], cut + " (eBay sent 4900 more warnings, which were not kept.)");
}

}  // namespace bounded_answers_test_detail
}  // namespace kerbonix
