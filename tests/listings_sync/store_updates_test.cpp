/*
 * Runs the functions that write publish, end, revise, status, promotion and warning updates to a
 * listing, then reads the changed columns back as text. Every test starts with one row, L1, and a
 * clock that the tests move by hand, so stored times can be compared exactly. result_with supplies
 * a call result with fees, one error and one warning; what reaches the row then depends on the
 * function called and the status passed beside the result. Much of the checking is about what an
 * absent argument does, since it empties one column and leaves another alone.
 */
#include <gtest/gtest.h>

#include "listings/store_updates.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "listings_sync/listing_db.hpp"

namespace kerbonix::listings {
namespace {

using ebay::api::EbayFee;
using ebay::api::EbayIssue;
using ebay::api::TradingCallResult;
using kerbonix::testing::FixedClock;
using kerbonix::testing::ListingDb;

// googletest builds a new fixture for each TEST_F, so rows and clock moves do not carry over from
// one test to the next. Within a test, loops share the row and must reset the columns they read.
class StoreUpdates : public ::testing::Test {
 protected:
  FixedClock clock;
  ListingDb db;

  void SetUp() override { db.add_listing("L1"); }
  // A NULL column comes back as nullopt, which is unequal to any string, so an unset column fails
  // a comparison with text instead of passing as "".
  std::optional<std::string> col(const std::string& column) { return db.text("L1", column); }

  // The error and the warning are there whatever the item id, even when a test passes "published".
  // That lets a test tell whether the status or the result decides which lists are stored.
  static TradingCallResult result_with(std::optional<std::string> item_id) {
    TradingCallResult r;
    r.item_id = std::move(item_id);
    // The second fee has no currency, which must be stored as an explicit null, and its amount of
    // 12.0 must keep its decimal point in the JSON text.
    r.fees = {EbayFee{"InsertionFee", 0.35, "USD"}, EbayFee{"FinalValueFee", 12.0, std::nullopt}};
    r.errors = {EbayIssue{"21916", "Bad category", "Error"}};
    r.warnings = {EbayIssue{"W1", "Shipping changed", "Warning"}};
    return r;
  }
};

TEST_F(StoreUpdates, PublishedResultClearsErrorsAndValidationAndStoresEverythingElse) {
  // A validation entry is put in first; otherwise the "[]" expected below would not show that the
  // publish cleared it.
  db.set("L1", "ebay_validation_json", std::string(R"(["Title"])"));
  auto done = record_listing_publish_result(db.pool(), "L1", "published", result_with("110"),
                                            std::vector<std::string>{"https://i/1.jpg", "https://i/2.jpg"});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(col("status"), "published");
  EXPECT_EQ(col("ebay_item_id"), "110");
  EXPECT_EQ(col("ebay_fees_json"),
            R"([{"name":"InsertionFee","amount":0.35,"currency":"USD"},{"name":"FinalValueFee","amount":12.0,"currency":null}])");
  EXPECT_EQ(col("ebay_warnings_json"), R"([{"code":"W1","message":"Shipping changed","severity":"Warning"}])");
  // The result did carry error 21916. The status "published" makes the stored error list empty,
  // while the warning from the same result is kept.
  EXPECT_EQ(col("ebay_errors_json"), "[]");
  EXPECT_EQ(col("ebay_validation_json"), "[]");
  EXPECT_EQ(col("ebay_image_urls_json"), R"(["https://i/1.jpg","https://i/2.jpg"])");
  EXPECT_EQ(col("ebay_last_posted_at"), clock.text());
  EXPECT_EQ(col("updated_at"), clock.text());
}

TEST_F(StoreUpdates, FailedPublishKeepsValidationAndStoresErrors) {
  db.set("L1", "ebay_validation_json", std::string(R"(["Title"])"));
  // An old picture is stored so that emptying the list can be seen.
  db.set("L1", "ebay_image_urls_json", std::string(R"(["https://old"])"));
  ASSERT_TRUE(record_listing_publish_result(db.pool(), "L1", "error", result_with(std::nullopt), std::nullopt));
  EXPECT_EQ(col("status"), "error");
  EXPECT_EQ(col("ebay_errors_json"), R"([{"code":"21916","message":"Bad category","severity":"Error"}])");
  EXPECT_EQ(col("ebay_validation_json"), R"(["Title"])");
  EXPECT_EQ(col("ebay_image_urls_json"), "[]");  // no pictures given: the list is emptied
  // The posting time marks the attempt, so a failed publish sets it too.
  EXPECT_EQ(col("ebay_last_posted_at"), clock.text());
}

TEST_F(StoreUpdates, FailedRepublishKeepsTheStoredItemId) {
  ASSERT_TRUE(record_listing_publish_result(db.pool(), "L1", "published", result_with("110"), std::nullopt));
  clock.advance(std::chrono::seconds(5));
  // This result has no item id. Writing it through as NULL would lose 110, the only link from the
  // row to the item published before.
  ASSERT_TRUE(record_listing_publish_result(db.pool(), "L1", "error", result_with(std::nullopt), std::nullopt));
  EXPECT_EQ(col("status"), "error");
  EXPECT_EQ(col("ebay_item_id"), "110");
  // A new id replaces the old one.
  ASSERT_TRUE(record_listing_publish_result(db.pool(), "L1", "published", result_with("220"), std::nullopt));
  EXPECT_EQ(col("ebay_item_id"), "220");
}

// The ads stored are the item's: a publish that stores another item drops
// them with the id, in one statement; the campaigns stay. The UUID goes and
// stays with the item it listed.
TEST_F(StoreUpdates, ANewItemDropsTheOldItemsAdsAndKeepsItsUuid) {
  // One round: the row before, the result's item id, and the row after. In the expected texts "-"
  // stands for NULL.
  struct Case {
    std::string name;
    std::optional<std::string> held;  // the stored item id before
    std::optional<std::string> stored;  // the result's item id
    std::string ads;  // general ad|priority ad after
    std::string item_and_uuid;
  };
  // Ids are compared without surrounding white space: " 110001\t" equals "110001", so the ads A1
  // and A2 stay and the id is stored trimmed. A first item counts as a change from NULL and drops
  // the ads. With no item named, the id, the ads and U1 all stay.
  const std::vector<Case> cases{
      {"a new item", "110001", "110002", "-|-", "110002|U2"},
      {"the same item", "110001", "110001", "A1|A2", "110001|U2"},
      {"the same item stored with spaces", " 110001\t", "110001", "A1|A2", "110001|U2"},
      {"the first item", std::nullopt, "110001", "-|-", "110001|U2"},
      {"no item named", "110001", std::nullopt, "A1|A2", "110001|U1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rounds share one row, so each sets again all six columns that are checked below.
    db.set("L1", "ebay_item_id", c.held);
    db.set("L1", "ebay_item_uuid", std::string("U1"));
    db.set("L1", "ebay_promotion_general_campaign_id", std::string("C1"));
    db.set("L1", "ebay_promotion_general_ad_id", std::string("A1"));
    db.set("L1", "ebay_promotion_priority_campaign_id", std::string("C2"));
    db.set("L1", "ebay_promotion_priority_ad_id", std::string("A2"));
    TradingCallResult result = result_with(c.stored);
    result.errors.clear();
    // U2 is offered in every round, but it is stored only when the result names an item.
    ASSERT_TRUE(record_listing_publish_result(db.pool(), "L1", "published", result, std::nullopt, "U2"));
    EXPECT_EQ(col("ebay_promotion_general_ad_id").value_or("-") + "|" +
                  col("ebay_promotion_priority_ad_id").value_or("-"),
              c.ads);
    EXPECT_EQ(col("ebay_promotion_general_campaign_id").value_or("-") + "|" +
                  col("ebay_promotion_priority_campaign_id").value_or("-"),
              "C1|C2");
    EXPECT_EQ(col("ebay_item_id").value_or("-") + "|" + col("ebay_item_uuid").value_or("-"), c.item_and_uuid);
  }
}

TEST_F(StoreUpdates, AnEndRecordsTheItemThatEndedOnlyWhenGiven) {
  db.set("L1", "ebay_item_id", std::string("110001"));
  // The row holds item 110001, yet the ended id stays NULL: it is taken from the last argument and
  // is not derived from ebay_item_id.
  ASSERT_TRUE(record_listing_end_result(db.pool(), "L1", "published", result_with(std::nullopt)));
  EXPECT_EQ(col("ebay_ended_item_id"), std::nullopt);
  ASSERT_TRUE(record_listing_end_result(db.pool(), "L1", "ended", TradingCallResult{}, "110001"));
  EXPECT_EQ(col("status"), "ended");
  EXPECT_EQ(col("ebay_ended_item_id"), "110001");
  // Leaving the argument out later does not erase the ended id already recorded.
  ASSERT_TRUE(record_listing_end_result(db.pool(), "L1", "ended", TradingCallResult{}));
  EXPECT_EQ(col("ebay_ended_item_id"), "110001");
}

TEST_F(StoreUpdates, ReviseReplacesListsAndKeepsPicturesAndRevisedTimeUnlessGiven) {
  db.set("L1", "ebay_image_urls_json", std::string(R"(["https://old"])"));
  // "earlier" is no clock time, so finding it again proves that the column was not written.
  db.set("L1", "ebay_last_revised_at", std::string("earlier"));
  db.set("L1", "ebay_item_id", std::string("110"));
  db.set("L1", "status", std::string("published"));
  TradingCallResult empty;
  // For a revise, nullopt keeps the stored pictures, whereas a publish empties them. The final
  // false keeps the revised time.
  ASSERT_TRUE(record_listing_revise_result(db.pool(), "L1", empty, std::nullopt, false));
  EXPECT_EQ(col("ebay_fees_json"), "[]");
  EXPECT_EQ(col("ebay_errors_json"), "[]");
  EXPECT_EQ(col("ebay_warnings_json"), "[]");
  EXPECT_EQ(col("ebay_image_urls_json"), R"(["https://old"])");
  EXPECT_EQ(col("ebay_last_revised_at"), "earlier");
  EXPECT_EQ(col("updated_at"), clock.text());

  clock.advance(std::chrono::milliseconds(1500));
  // A revise takes no status, so the result's errors are stored as they come. The id 999 is there
  // to show that it is ignored.
  ASSERT_TRUE(record_listing_revise_result(db.pool(), "L1", result_with("999"),
                                           std::vector<std::string>{"https://new"}, true));
  EXPECT_EQ(col("ebay_image_urls_json"), R"(["https://new"])");
  EXPECT_EQ(col("ebay_last_revised_at"), clock.text());
  EXPECT_EQ(col("ebay_errors_json"), R"([{"code":"21916","message":"Bad category","severity":"Error"}])");
  EXPECT_EQ(col("ebay_item_id"), "110");  // never touched by a revise
  EXPECT_EQ(col("status"), "published");
}

TEST_F(StoreUpdates, AppendedWarningsAccumulate) {
  // Stored text that does not decode as a list of issues counts as empty. In [{"code":1}] the JSON
  // is valid but the code is a number, so the whole old list gives way to the new entry.
  struct Case {
    std::optional<std::string> stored;
    std::string expected;
  } cases[] = {
      {std::nullopt, R"([{"code":"PROMOTION","message":"No campaign","severity":"Warning"}])"},
      {"not json", R"([{"code":"PROMOTION","message":"No campaign","severity":"Warning"}])"},
      {R"([{"code":1}])", R"([{"code":"PROMOTION","message":"No campaign","severity":"Warning"}])"},
      {R"([{"code":"W1","message":"m","severity":"Warning"}])",
       R"([{"code":"W1","message":"m","severity":"Warning"},{"code":"PROMOTION","message":"No campaign","severity":"Warning"}])"},
  };
  for (const auto& c : cases) {
    db.set("L1", "ebay_warnings_json", c.stored);
    // Only the message is passed in; the code PROMOTION and the severity Warning are added by the
    // function.
    ASSERT_TRUE(append_listing_ebay_warnings(db.pool(), "L1", "No campaign"));
    EXPECT_EQ(col("ebay_warnings_json"), c.expected) << c.stored.value_or("NULL");
  }
  // The same message twice gives two entries.
  db.set("L1", "ebay_warnings_json", std::optional<std::string>{});
  ASSERT_TRUE(append_listing_ebay_warnings(db.pool(), "L1", "x"));
  ASSERT_TRUE(append_listing_ebay_warnings(db.pool(), "L1", "x"));
  EXPECT_EQ(decode_issues_json(col("ebay_warnings_json")).size(), 2u);
}

TEST_F(StoreUpdates, MissingListing) {
  // A plain update of an unknown id is no error and changes nothing ...
  EXPECT_TRUE(set_listing_status(db.pool(), "nope", "published"));
  // Success here means that the statement ran, not that a row was changed.
  EXPECT_TRUE(set_general_promotion_ids(db.pool(), "nope", "c", "a"));
  EXPECT_EQ(col("status"), "draft");
  // ... while the warning append must find the row.
  auto appended = append_listing_ebay_warnings(db.pool(), "nope", "x");
  // The append builds on the warnings already stored, so without a row it reports an error.
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), kNoRowsMessage);
}

TEST_F(StoreUpdates, StatusAndPromotionIds) {
  ASSERT_TRUE(set_listing_status(db.pool(), "L1", "publish_staged"));
  EXPECT_EQ(col("status"), "publish_staged");
  EXPECT_EQ(col("updated_at"), clock.text());

  ASSERT_TRUE(set_general_promotion_ids(db.pool(), "L1", "C1", "A1"));
  ASSERT_TRUE(set_priority_promotion_ids(db.pool(), "L1", "C2", "A2"));
  EXPECT_EQ(col("ebay_promotion_general_campaign_id"), "C1");
  EXPECT_EQ(col("ebay_promotion_general_ad_id"), "A1");
  EXPECT_EQ(col("ebay_promotion_priority_campaign_id"), "C2");
  EXPECT_EQ(col("ebay_promotion_priority_ad_id"), "A2");

  // Without this step the last updated_at check would also pass on the time left by the earlier
  // calls.
  clock.advance(std::chrono::seconds(1));
  // Here nullopt writes NULL and does not mean "keep". The general and priority pairs are set
  // apart, so C2 and A2 must survive.
  ASSERT_TRUE(set_general_promotion_ids(db.pool(), "L1", std::nullopt, std::nullopt));
  EXPECT_EQ(col("ebay_promotion_general_campaign_id"), std::nullopt);
  EXPECT_EQ(col("ebay_promotion_general_ad_id"), std::nullopt);
  EXPECT_EQ(col("ebay_promotion_priority_campaign_id"), "C2");
  EXPECT_EQ(col("updated_at"), clock.text());
}

}  // namespace
}  // namespace kerbonix::listings
