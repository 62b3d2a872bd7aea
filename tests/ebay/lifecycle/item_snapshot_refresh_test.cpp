// Refreshing a listing's eBay item snapshot as the front end calls it: the
// registry's snapshot when it holds one, else eBay's GetItem answer, stored
// with the status it implies and announced only when the row changed.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/listing_id.hpp"
#include "support/fake_ebay.hpp"
#include "support/fake_registry.hpp"
#include "support/listing_app_fixture.hpp"

namespace kerbonix::ebay::lifecycle {
namespace snapshot_refresh_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeRegistry;
using kerbonix::testing::FakeResponse;

// A GetItem answer around the given body (the Item element, Errors entries).
FakeResponse get_item_answer(const std::string& body) {
  // The Ack is "Success" whatever the body holds, so a test that adds an Error entry shows that
  // the entry itself fails the refresh, not the Ack.
  return FakeResponse{200,
                      R"(<?xml version="1.0" encoding="utf-8"?>)"
                      R"(<GetItemResponse xmlns="urn:ebay:apis:eBLBaseComponents"><Ack>Success</Ack>)" +
                          body + "</GetItemResponse>",
                      "text/xml",
                      {}};
}

// An Item element; a null status leaves SellingStatus out.
std::string item_xml(const std::optional<std::string>& status, const std::string& item_id = "110",
                     int quantity_sold = 1) {
  // The defaults describe item 110 with one of four sold, which is what kActiveSnapshot spells
  // out; changing them here means changing that text too.
  std::string xml = "<Item><ItemID>" + item_id +
                    "</ItemID><ListingType>FixedPriceItem</ListingType><ListingDuration>GTC</ListingDuration>"
                    "<Quantity>4</Quantity>";
  // The bid count and the sold quantity sit in the same element, so a null status drops them as
  // well. An empty string is another case: the element is there with an empty ListingStatus.
  if (status) {
    xml += "<SellingStatus><BidCount>0</BidCount><QuantitySold>" + std::to_string(quantity_sold) +
           "</QuantitySold><ListingStatus>" + *status + "</ListingStatus></SellingStatus>";
  }
  return xml +
         "<ListingDetails><StartTime>2026-01-02T03:04:05.000Z</StartTime>"
         "<EndTime>2026-02-01T03:04:05.000Z</EndTime></ListingDetails></Item>";
}

std::string error_entry(const std::string& code, const std::string& severity) {
  // The short and long texts differ so that a test can tell which one an error message quotes; the
  // refresh is expected to use the long one.
  return "<Errors><ShortMessage>short " + code + "</ShortMessage><LongMessage>long " + code +
         "</LongMessage><ErrorCode>" + code + "</ErrorCode><SeverityCode>" + severity + "</SeverityCode></Errors>";
}

// What the program stores for item_xml("Active").
constexpr std::string_view kActiveSnapshot =
    R"({"bid_count":0,"end_time":"2026-02-01T03:04:05.000Z","item_id":"110","listing_duration":"GTC",)"
    R"("listing_status":"Active","listing_type":"FixedPriceItem","quantity":4,"quantity_sold":1,)"
    R"("start_time":"2026-01-02T03:04:05.000Z"})";

// Starts each test with a published listing for item 110 on site 3, eBay connected, and a registry
// that knows the item but has no snapshot of it. With these defaults a refresh goes all the way to
// GetItem, so most tests only script that answer. Both fakes attach to the cloud of app_, which
// the base class has already built.
class ItemSnapshotRefresh : public kerbonix::testing::NewListingTest {
 protected:
  FakeEbay ebay_{app_.cloud()};
  FakeRegistry registry_{app_.cloud()};

  void SetUp() override {
    // Being connected comes first: without it the refresh stops before it asks either the registry
    // or eBay.
    ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
    // A registry record without a snapshot: the refresh goes on to eBay.
    registry_.on_reconcile(FakeRegistry::listing_answer(FakeRegistry::record(id_, "110", std::nullopt)));
    // A snapshot read from eBay is passed on to the registry, so the register call needs a reply
    // as well.
    registry_.on_register(FakeResponse{200, "{}"});
    exec("UPDATE listings SET ebay_item_id = '110', ebay_site_id = 3, ebay_marketplace_id = 'EBAY_GB', "
         "status = 'published' WHERE id = '" + id_ + "'");
  }

  Result<Json> refresh() { return app_.invoke("refresh_ebay_item_snapshot", Json{{"id", id_}}); }
  // The count covers the whole life of the app, so tests compare it with a value taken just before
  // the call.
  std::size_t changed_events() { return app_.app().events_named("listings:changed").size(); }
};

TEST_F(ItemSnapshotRefresh, ARegistrySnapshotIsTheAnswerAndEbayIsNotAsked) {
  // The keys are deliberately out of order and start_time is null: the answer must come back
  // sorted, with the null kept and not dropped.
  const std::string snapshot =
      R"({"item_id":"110","listing_type":"Chinese","listing_duration":"Days_7","quantity":1,"quantity_sold":1,)"
      R"("bid_count":3,"listing_status":"Completed","start_time":null,"end_time":"2026-03-01T00:00:00.000Z"})";
  // As the program stores it: keys ascending.
  const std::string stored =
      R"({"bid_count":3,"end_time":"2026-03-01T00:00:00.000Z","item_id":"110","listing_duration":"Days_7",)"
      R"("listing_status":"Completed","listing_type":"Chinese","quantity":1,"quantity_sold":1,"start_time":null})";
  registry_.on_reconcile(FakeRegistry::listing_answer(
      FakeRegistry::record(id_, "110", "ended", snapshot, "2026-03-02T00:00:00+00:00")));
  // Taken after the fixture's own updates, so that the later difference belongs to the refresh
  // alone.
  const std::size_t before = changed_events();

  auto answer = refresh();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), stored);
  EXPECT_TRUE(ebay_.trading_requests().empty());
  // What came from the registry is not sent back to it.
  EXPECT_TRUE(registry_.register_requests().empty());

  const auto asked = registry_.reconcile_requests();
  ASSERT_EQ(asked.size(), 1u);
  const Json body = Json::parse(asked[0].body);
  EXPECT_EQ(body["provider_listing_id"], "110");
  EXPECT_EQ(body["local_listing_id"], id_);
  EXPECT_EQ(body["provider_site_id"], 3);
  // The registry's reconcile wrote the row and announced it; the refresh adds nothing.
  EXPECT_EQ(column("status"), "ended");
  EXPECT_EQ(column("ebay_item_snapshot_json"), stored);
  // Exactly one event: a second would mean that the refresh had announced again what the reconcile
  // already did.
  EXPECT_EQ(changed_events(), before + 1);
}

TEST_F(ItemSnapshotRefresh, AGetItemSnapshotIsStoredWithItsStatusAndAnnounced) {
  // "Completed" contradicts the row's 'published', so this one answer has to change both the
  // snapshot and the status.
  ebay_.script_trading("GetItem", get_item_answer(item_xml("Completed")));
  const std::size_t before = changed_events();

  auto answer = refresh();
  ASSERT_TRUE(answer) << answer.error();
  const std::string stored = column("ebay_item_snapshot_json");
  // Answered as stored: keys ascending, both times kept as eBay wrote them.
  EXPECT_EQ(answer->dump(), stored);
  EXPECT_EQ((*answer)["listing_status"], "Completed");
  EXPECT_EQ((*answer)["quantity_sold"], 1);
  EXPECT_EQ((*answer)["start_time"], "2026-01-02T03:04:05.000Z");
  EXPECT_EQ(column("status"), "ended");
  // One moment is used for the whole write: the snapshot, the verification and the row's update
  // carry the same text. The "<null>" check comes first because three NULL columns would also be
  // equal to each other.
  const std::string at = column("ebay_item_snapshot_at");
  EXPECT_NE(at, "<null>");
  EXPECT_EQ(column("ebay_last_verified_at"), at);
  EXPECT_EQ(column("updated_at"), at);
  EXPECT_EQ(changed_events(), before + 1);

  const auto calls = ebay_.trading_requests("GetItem");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].header("X-EBAY-API-SITEID"), "3");
  EXPECT_NE(calls[0].body.find("<ItemID>110</ItemID>"), std::string::npos) << calls[0].body;
  EXPECT_NE(calls[0].body.find("<DetailLevel>ReturnAll</DetailLevel>"), std::string::npos) << calls[0].body;

  // The registry hears eBay's own status word and the snapshot.
  const auto registered = registry_.register_requests();
  ASSERT_EQ(registered.size(), 1u);
  const Json body = Json::parse(registered[0].body);
  EXPECT_EQ(body["provider_status"], "Completed");
  EXPECT_EQ(body["provider_listing_id"], "110");
  // The registry receives the same snapshot the caller got, compared as JSON and not as text.
  EXPECT_EQ(body["snapshot"], *answer);
}

TEST_F(ItemSnapshotRefresh, EbaysStatusWordSetsTheListingStatus) {
  // Three words mean the item is over and give 'ended'. "Active", an empty word and a missing
  // SellingStatus all give 'published', so a missing word is not taken as an end.
  struct Case {
    std::optional<std::string> word;
    std::string status;
  } cases[] = {
      {"Completed", "ended"}, {"Ended", "ended"}, {"EndedWithSales", "ended"},
      {"Active", "published"}, {"", "published"}, {std::nullopt, "published"},
  };
  // A registry that fails is passed over like one without a snapshot.
  registry_.on_reconcile(FakeResponse{503, "{}"});
  for (const auto& c : cases) {
    const std::string label = c.word.value_or("<no SellingStatus>");
    // From a status neither answer gives, so every case has to write.
    exec("UPDATE listings SET status = 'draft' WHERE id = '" + id_ + "'");
    ebay_.script_trading("GetItem", get_item_answer(item_xml(c.word)));
    auto answer = refresh();
    ASSERT_TRUE(answer) << label << ": " << answer.error();
    EXPECT_EQ(column("status"), c.status) << label;
    // A missing SellingStatus is answered as an empty listing_status, just like an empty one; the
    // key is present either way.
    EXPECT_EQ((*answer)["listing_status"], c.word.value_or("")) << label;
  }
}

TEST_F(ItemSnapshotRefresh, AnUnchangedAnswerWritesNothingAndEmitsNothing) {
  ebay_.script_trading("GetItem", get_item_answer(item_xml("Active")));
  ASSERT_TRUE(refresh());
  // Makes sure the first refresh really stored the snapshot, since the second is only "unchanged"
  // against that text.
  ASSERT_EQ(column("ebay_item_snapshot_json"), kActiveSnapshot);
  // Marks that only a write would move.
  const std::string mark = "2020-01-01T00:00:00+00:00";
  // A fixed old time is used because two refreshes in quick succession could write timestamps too
  // close to tell apart. Any write in the second one would replace 2020 with the current time.
  exec("UPDATE listings SET ebay_last_verified_at = '" + mark + "', ebay_item_snapshot_at = '" + mark +
       "', updated_at = '" + mark + "' WHERE id = '" + id_ + "'");
  const std::size_t before = changed_events();

  auto again = refresh();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->dump(), kActiveSnapshot);
  // Only the write is skipped: eBay is still asked on each refresh, and the comparison is made
  // with its fresh answer.
  EXPECT_EQ(ebay_.trading_requests("GetItem").size(), 2u);
  EXPECT_EQ(column("ebay_last_verified_at"), mark);
  EXPECT_EQ(column("ebay_item_snapshot_at"), mark);
  EXPECT_EQ(column("updated_at"), mark);
  EXPECT_EQ(changed_events(), before);

  // One more sale is a change even though the status stays.
  ebay_.script_trading("GetItem", get_item_answer(item_xml("Active", "110", 2)));
  // The sold quantity goes from 1 to 2 while the rest stays the same, which is enough to store the
  // row, move the verification time and announce it once.
  ASSERT_TRUE(refresh());
  EXPECT_NE(column("ebay_last_verified_at"), mark);
  EXPECT_EQ(column("status"), "published");
  EXPECT_EQ(changed_events(), before + 1);
}

TEST_F(ItemSnapshotRefresh, EbayErrorsFailTheRefreshAndWarningsAreDropped) {
  // The first case puts warning 21917 before error 17 and expects the message to name 17, so the
  // errors are picked by severity and not by position. A complete Item in the same answer does not
  // save it.
  struct Case {
    const char* name;
    FakeResponse answer;
    std::optional<std::string> error;  // none: accepted
  } cases[] = {
      {"an error after a warning",
       get_item_answer(item_xml("Active") + error_entry("21917", "Warning") + error_entry("17", "Error")),
       "GetItem failed [17]: long 17"},
      {"no Item", get_item_answer(""), "GetItem response missing item data."},
      {"an Item without ItemID", get_item_answer("<Item><Quantity>1</Quantity></Item>"),
       "GetItem response missing item id."},
      {"the proxy refuses", FakeResponse{400, "bad request", "text/plain", {}},
       "Trading API GetItem failed (400 Bad Request): bad request"},
      // Documents that are no GetItem answer, though they hold an Item to read.
      {"another call's answer",
       FakeResponse{200,
                    R"(<?xml version="1.0" encoding="utf-8"?><EndItemResponse )"
                    R"(xmlns="urn:ebay:apis:eBLBaseComponents"><Ack>Success</Ack>)" +
                        item_xml("Completed") + "</EndItemResponse>",
                    "text/xml",
                    {}},
       "eBay's answer could not be read: the answer's root element is `EndItemResponse`, not `GetItemResponse`. "
       "Try again in a few minutes."},
      {"an answer without Ack",
       FakeResponse{200,
                    R"(<?xml version="1.0" encoding="utf-8"?><GetItemResponse )"
                    R"(xmlns="urn:ebay:apis:eBLBaseComponents">)" +
                        item_xml("Completed") + "</GetItemResponse>",
                    "text/xml",
                    {}},
       "eBay's answer could not be read: the answer has no `Ack`. Try again in a few minutes."},
      {"warnings only", get_item_answer(item_xml("Active") + error_entry("21917", "Warning")), std::nullopt},
  };
  // The row is not reset between cases, and each failing one expects the snapshot column to be
  // still NULL. The accepted answer therefore has to stay last in the table; a new failing case
  // belongs before it.
  for (const auto& c : cases) {
    ebay_.script_trading("GetItem", c.answer);
    // Both counts are taken inside the loop, so that each case answers only for its own events and
    // register calls.
    const std::size_t events = changed_events();
    const std::size_t registered = registry_.register_requests().size();
    auto answer = refresh();
    if (c.error) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().message, *c.error) << c.name;
      EXPECT_EQ(column("ebay_item_snapshot_json"), "<null>") << c.name;
      EXPECT_EQ(registry_.register_requests().size(), registered) << c.name;
      EXPECT_EQ(changed_events(), events) << c.name;
    } else {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error();
      // The text is the same as for an answer without issues: the warning leaves no mark in the
      // stored snapshot.
      EXPECT_EQ(column("ebay_item_snapshot_json"), kActiveSnapshot) << c.name;
      EXPECT_EQ(changed_events(), events + 1) << c.name;
    }
  }
}

TEST_F(ItemSnapshotRefresh, WithoutAConnectedAccountNeitherTheRegistryNorEbayIsAsked) {
  ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  // A usable answer is ready, so a refresh that went on regardless would have a snapshot to store,
  // and the last check would notice it.
  ebay_.script_trading("GetItem", get_item_answer(item_xml("Active")));
  auto answer = refresh();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "eBay is not connected. Connect eBay in Settings.");
  EXPECT_TRUE(registry_.reconcile_requests().empty());
  EXPECT_TRUE(ebay_.trading_requests().empty());
  EXPECT_EQ(column("ebay_item_snapshot_json"), "<null>");
}

// The stored id keeps its spaces: eBay is asked for the trimmed id, but the
// row holds another text than eBay's item id, so nothing is written.
TEST_F(ItemSnapshotRefresh, AStoredIdWithSpacesIsAskedTrimmedAndNothingIsStored) {
  // The WHERE matches on the listing's id, so only the item id text changes, from "110" to " 110
  // ".
  exec("UPDATE listings SET ebay_item_id = ' 110 ' WHERE id = '" + id_ + "'");
  ebay_.script_trading("GetItem", get_item_answer(item_xml("Completed")));
  const std::size_t before = changed_events();

  auto answer = refresh();
  // The refresh still succeeds and answers with eBay's snapshot; the mismatch only keeps it out of
  // the row.
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["item_id"], "110");
  const auto calls = ebay_.trading_requests("GetItem");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].body.find("<ItemID>110</ItemID>"), std::string::npos) << calls[0].body;
  EXPECT_EQ(column("ebay_item_snapshot_json"), "<null>");
  // "Completed" would have made this 'ended' had the answer been written.
  EXPECT_EQ(column("status"), "published");
  EXPECT_EQ(changed_events(), before);
}

TEST_F(ItemSnapshotRefresh, ListingsThatCannotBeRefreshedAreRefusedBeforeAnythingIsAsked) {
  // The Default template is the one the listing hangs on, as the last case shows: changing its
  // marketplace is enough to have the listing refused.
  const std::string other = text("SELECT id FROM templates WHERE name = 'Default'");
  // The changes made by sql stay in place for the cases after it. The last case thus runs with the
  // item id still blank and expects the marketplace message, which shows that the marketplace is
  // checked before the item id.
  struct Case {
    const char* name;
    std::string sql;  // run before the call
    std::string id;
    std::string error;
  } cases[] = {
      {"an overlong id", "", std::string(ListingId::kMaxBytes + 1, 'x'), std::string(ListingId::kTooLong)},
      {"an unknown id", "", "no-such-listing", "Listing not found. Refresh the list."},
      {"a blank item id", "UPDATE listings SET ebay_item_id = ' ' WHERE id = '" + id_ + "'", id_,
       "Listing is missing an eBay item ID."},
      {"another marketplace", "UPDATE templates SET marketplace = 'etsy' WHERE id = '" + other + "'", id_,
       "Only eBay listings can be published right now."},
  };
  for (const auto& c : cases) {
    if (!c.sql.empty()) exec(c.sql);
    // Calls the app directly because refresh() can only send the fixture's own id.
    auto answer = app_.invoke("refresh_ebay_item_snapshot", Json{{"id", c.id}});
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, c.error) << c.name;
  }
  // Checked once after the loop, so it covers all the cases together: none of these refusals came
  // after a request.
  EXPECT_TRUE(registry_.reconcile_requests().empty());
  EXPECT_TRUE(ebay_.trading_requests().empty());
}

}  // namespace snapshot_refresh_test_detail
}  // namespace kerbonix::ebay::lifecycle
