// Publishing a listing that already holds an item: while the item may be live
// the publish goes under the UUID it was listed under, so eBay names it and no
// second item is listed; once the item is known to have ended, a UUID of the
// publish's own lists a new one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ebay/publishing/publish_execution.hpp"
#include "ebay/publishing/publish_queue_fixture.hpp"
#include "listings/listing_reads.hpp"
#include "listings/save_form.hpp"
#include "support/fake_registry.hpp"

namespace kerbonix {
namespace republish_test_detail {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeRegistry;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::PublishQueueTest;
using kerbonix::testing::ScriptedAnswer;
using ebay::publishing::listing_item_uuid;
using ::testing::HasSubstr;

class EbayRepublish : public PublishQueueTest {
 public:
  EbayRepublish() {
    ebay_.script_trading("VerifyAddFixedPriceItem",
                         FakeEbay::item_call_answer("VerifyAddFixedPriceItem", std::nullopt,
                                                    {FakeEbay::TradingFee{"InsertionFee", "0.35", "USD"}}));
    ebay_.script_trading("EndItem", FakeEbay::trading_answer("EndItem"));
  }

  // Each add that lists an item lists the next of these.
  void adds_list(const std::vector<std::string>& item_ids) {
    std::vector<ScriptedAnswer> answers;
    for (const auto& item : item_ids) answers.push_back({FakeEbay::added_item_answer("AddFixedPriceItem", item), {}});
    ebay_.script_trading("AddFixedPriceItem", std::move(answers));
  }
  // The listing whose item `ended` is known to have ended, published again:
  // on `next`, listed under the UUID derived from the ended item, its one
  // live item.
  void expect_next_publish_relists(const std::string& id, const std::string& ended, const std::string& next) {
    publish(id);
    const std::string relist_uuid = listing_item_uuid(id, ended);
    EXPECT_EQ(state_of(id), "published|" + next) << column_of(id, "ebay_errors_json");
    EXPECT_EQ(column_of(id, "ebay_item_uuid"), relist_uuid);
    EXPECT_EQ(FakeEbay::message_ids(ebay_.trading_requests("AddFixedPriceItem").back()),
              std::vector<std::string>{relist_uuid});
    EXPECT_EQ(live_under({listing_item_uuid(id), relist_uuid}),
              (std::vector<FakeEbay::ListedItem>{{relist_uuid, next}}));
  }
  void publish(const std::string& id) {
    auto answer = app_.invoke("publish_listing_now", Json{{"id", id}});
    ASSERT_TRUE(answer) << answer.error();
    settle();
  }
  void end(const std::string& id) {
    auto answer = app_.invoke("end_listing_on_ebay", Json{{"id", id}});
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(column_of(id, "status"), "ended");
  }
  // The editor's form saved back with the status "draft", as a seller may.
  void save_as_draft(const std::string& id) {
    auto listing = listings::read_listing(*app_.state().db, id);
    ASSERT_TRUE(listing && *listing);
    Json form = listings::testing::save_form_of(**listing);
    form["status"] = "draft";
    auto saved = app_.invoke("save_listing", form);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(column_of(id, "status"), "draft");
  }
  std::string state_of(const std::string& id) { return column_of(id, "status") + "|" + column_of(id, "ebay_item_id"); }
  // The live items on eBay listed under one of these UUIDs.
  std::vector<FakeEbay::ListedItem> live_under(const std::vector<std::string>& uuids) {
    std::vector<FakeEbay::ListedItem> out;
    for (const auto& item : ebay_.live_items()) {
      if (std::ranges::find(uuids, item.uuid) != uuids.end()) out.push_back(item);
    }
    return out;
  }
  std::string add_count() { return std::to_string(ebay_.trading_requests("AddFixedPriceItem").size()); }
  // The item ids the GetItem requests asked for, in order.
  std::vector<std::string> items_asked() {
    std::vector<std::string> out;
    for (const auto& request : ebay_.trading_requests("GetItem")) {
      const std::string& body = request.body;
      const auto open = body.find("<ItemID>");
      const auto close = body.find("</ItemID>");
      out.push_back(open == std::string::npos || close == std::string::npos
                        ? std::string("?")
                        : body.substr(open + 8, close - open - 8));
    }
    return out;
  }
  // The Trading calls since the first `before`, in order, and the message ids
  // of each but the GetItems.
  struct TradingCalls {
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> uuids;
  };
  TradingCalls trading_calls_since(std::size_t before) {
    TradingCalls out;
    const auto requests = ebay_.trading_requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      const std::string call = requests[i].header("X-EBAY-API-CALL-NAME").value_or("?");
      out.calls.push_back(call);
      if (call != "GetItem") out.uuids.push_back(FakeEbay::message_ids(requests[i]));
    }
    return out;
  }
  void resume() {
    ASSERT_TRUE(app_.invoke("resume_publish_worker", Json::object()));
    settle();
  }
  Json warnings_of(const std::string& id) { return Json::parse(column_of(id, "ebay_warnings_json")); }
  static Json already_listed(const std::string& item) {
    return Json{{"code", "488"},
                {"message", "eBay had already listed this item (item ID " + item +
                                ", sent before under this listing's UUID)."},
                {"severity", "Warning"}};
  }
};

// Saved back to "draft" while its item is live and published again, a listing
// ends on that item with the "already listed" warning, whether the item came
// from its first publish or from a relist after an end. Before the UUID went
// with the item, the first history listed 120002 and the second 130003. An
// item stored without its UUID went under the listing's own.
TEST_F(EbayRepublish, ADraftSavedAndPublishedAgainEndsOnItsLiveItem) {
  struct History {
    std::string name;
    std::vector<std::string> adds;  // what eBay would list, in order
    bool relisted;
    bool uuid_unrecorded = false;  // stored by a build that kept no UUID
  };
  const std::vector<History> histories{
      {"first publish", {"120001", "120002"}, false},
      {"a relist after an end", {"130001", "130002", "130003"}, true},
      {"an item stored before its UUID was kept", {"190001", "190002"}, false, true},
  };
  for (const auto& h : histories) {
    SCOPED_TRACE(h.name);
    const std::string id = new_ready_listing();
    adds_list(h.adds);
    publish(id);
    ASSERT_EQ(state_of(id), "published|" + h.adds[0]);
    std::string live = h.adds[0];
    std::string uuid = listing_item_uuid(id);
    if (h.relisted) {
      end(id);
      publish(id);
      live = h.adds[1];
      uuid = listing_item_uuid(id, h.adds[0]);
      ASSERT_EQ(state_of(id), "published|" + live);
    }
    EXPECT_EQ(column_of(id, "ebay_item_uuid"), uuid);
    if (h.uuid_unrecorded) exec("UPDATE listings SET ebay_item_uuid = NULL WHERE id = '" + id + "'");
    const std::string adds_before = add_count();
    const std::size_t asked_before = items_asked().size();

    save_as_draft(id);
    publish(id);

    EXPECT_EQ(state_of(id), "published|" + live) << column_of(id, "ebay_errors_json");
    EXPECT_EQ(live_under({listing_item_uuid(id), listing_item_uuid(id, h.adds[0]), listing_item_uuid(id, live)}),
              (std::vector<FakeEbay::ListedItem>{{uuid, live}}));
    // eBay refused the verify under the item's own UUID, naming it: no add went out.
    EXPECT_EQ(add_count(), adds_before);
    EXPECT_EQ(FakeEbay::message_ids(ebay_.trading_requests("VerifyAddFixedPriceItem").back()),
              std::vector<std::string>{uuid});
    // eBay was asked once whether that item is still live, and it is.
    const std::vector<std::string> asked = items_asked();
    EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<std::ptrdiff_t>(asked_before), asked.end()),
              std::vector<std::string>{live});
    EXPECT_EQ(warnings_of(id), Json::array({already_listed(live)}));
    EXPECT_EQ(job_of(id), "done|done|100|<none>");
  }
}

// Its item ended on eBay (sold out, or ended there by the seller) without the
// program hearing of it, a listing saved back to "draft" and published gets
// eBay's 488 naming that item: eBay says the item has ended, so the end is
// recorded and the publish goes again at once under the relist's UUID,
// verified and added, onto a new item.
TEST_F(EbayRepublish, AnItemThatEndedOnEbayUnheardOfIsFollowedByANewItem) {
  adds_list({"150001", "150002"});
  publish(id_);
  ASSERT_EQ(state_of(id_), "published|150001");
  const std::string first_uuid = listing_item_uuid(id_);
  ebay_.end_item("150001");
  save_as_draft(id_);
  const std::size_t calls_before = ebay_.trading_requests().size();

  publish(id_);

  const std::string relist_uuid = listing_item_uuid(id_, "150001");
  EXPECT_EQ(state_of(id_), "published|150002") << column_of(id_, "ebay_errors_json");
  EXPECT_EQ(column_of(id_, "ebay_item_uuid"), relist_uuid);
  EXPECT_EQ(column_of(id_, "ebay_ended_item_id"), "150001");
  const Json snapshot = Json::parse(column_of(id_, "ebay_item_snapshot_json"), nullptr, false);
  EXPECT_EQ(snapshot["item_id"], "150001");
  EXPECT_EQ(snapshot["listing_status"], "Completed");
  EXPECT_EQ(ebay_.live_items(), (std::vector<FakeEbay::ListedItem>{{relist_uuid, "150002"}}));
  const auto [calls, uuids] = trading_calls_since(calls_before);
  EXPECT_EQ(calls, (std::vector<std::string>{"VerifyAddFixedPriceItem", "GetItem", "VerifyAddFixedPriceItem",
                                             "AddFixedPriceItem"}));
  EXPECT_EQ(uuids, (std::vector<std::vector<std::string>>{{first_uuid}, {relist_uuid}, {relist_uuid}}));
  EXPECT_EQ(items_asked(), std::vector<std::string>{"150001"});
  EXPECT_EQ(warnings_of(id_), Json::array());
  EXPECT_EQ(job_of(id_), "done|done|100|<none>");
  // The photos went up once for each publish, not again for the relist.
  EXPECT_EQ(ebay_.upload_requests().size(), 2u);
}

// eBay may pass a verify under a used UUID and refuse only its add with 488
// naming the item: that refusal is checked as the verify's is. Ended, the
// publish goes again at once under the relist's UUID, verified and added,
// onto a new item, without uploading the photos again; live, the listing
// stays on it; unreadable, it stays with a second warning. So too when the
// refusal comes to the resend after the add's answer was lost. The item is
// asked after once: a relist's own add refused as a repeat stands, naming the
// ended item (no publish) or, after its answer was lost, the relist's item.
TEST_F(EbayRepublish, AnAddRefusedAsARepeatAfterItsVerifyPassedChecksTheItemAsAVerifyRefusalDoes) {
  enum class Item { ended, live, unreadable };
  // What the relist's own add gets: its item listed; a refusal as a repeat
  // naming the ended item; its item listed with the answer lost, then the
  // resend's refusal naming that item.
  enum class RelistAdd { lists, refused_naming_the_ended_item, lost_then_refused };
  struct Case {
    std::string name;
    Item item;
    std::optional<FakeEbay::Unreadable> lost;  // the first add's answer spoiled this way
    std::string first, second;                 // what eBay lists, in order
    RelistAdd relist_add = RelistAdd::lists;
  };
  // The unreadable case comes last: its GetItem script stays.
  const std::vector<Case> cases{
      {"ended, the add refused", Item::ended, std::nullopt, "250001", "250002"},
      {"ended, the resend refused after an unreadable answer", Item::ended, FakeEbay::Unreadable::trailing_lt,
       "251001", "251002"},
      {"ended, the resend refused after an HTML page", Item::ended, FakeEbay::Unreadable::html_page, "252001",
       "252002"},
      {"live, the add refused", Item::live, std::nullopt, "253001", "253002"},
      {"live, the resend refused after an unreadable answer", Item::live, FakeEbay::Unreadable::trailing_lt,
       "254001", "254002"},
      {"ended, the relist's own add refused naming the ended item", Item::ended, std::nullopt, "256001", "256002",
       RelistAdd::refused_naming_the_ended_item},
      {"ended, the relist's resend refused after its answer was lost", Item::ended, std::nullopt, "257001",
       "257002", RelistAdd::lost_then_refused},
      {"unreadable, the add refused", Item::unreadable, std::nullopt, "255001", "255002"},
  };
  ebay_.verifies_check_used_uuids(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = new_ready_listing();
    const std::string own_uuid = listing_item_uuid(id);
    const std::string relist_uuid = listing_item_uuid(id, c.first);
    switch (c.relist_add) {
      case RelistAdd::lists:
        adds_list({c.first, c.second});
        break;
      case RelistAdd::refused_naming_the_ended_item:
        ebay_.script_trading("AddFixedPriceItem",
                             {{FakeEbay::added_item_answer("AddFixedPriceItem", c.first), {}},
                              {FakeEbay::duplicate_uuid_answer("AddFixedPriceItem", relist_uuid, c.first), {}}});
        break;
      case RelistAdd::lost_then_refused:
        ebay_.script_trading("AddFixedPriceItem", {{FakeEbay::added_item_answer("AddFixedPriceItem", c.first), {}},
                                                   {FakeEbay::lost_add_answer(c.second), {}}});
        break;
    }
    publish(id);
    ASSERT_EQ(state_of(id), "published|" + c.first);
    if (c.item == Item::ended) ebay_.end_item(c.first);
    if (c.item == Item::unreadable) ebay_.script_trading("GetItem", FakeEbay::broken_transfer());
    save_as_draft(id);
    if (c.lost) ebay_.spoil_trading_answers("AddFixedPriceItem", {*c.lost});
    const std::size_t calls_before = ebay_.trading_requests().size();
    const std::size_t asked_before = items_asked().size();
    const std::size_t uploads_before = ebay_.upload_requests().size();

    publish(id);

    const auto [calls, uuids] = trading_calls_since(calls_before);
    std::vector<std::string> expected_calls{"VerifyAddFixedPriceItem", "AddFixedPriceItem"};
    std::vector<std::vector<std::string>> expected_uuids{{own_uuid}, {own_uuid}};
    if (c.lost) {
      expected_calls.push_back("AddFixedPriceItem");
      expected_uuids.push_back({own_uuid});
    }
    expected_calls.push_back("GetItem");
    if (c.item == Item::ended) {
      expected_calls.insert(expected_calls.end(), {"VerifyAddFixedPriceItem", "AddFixedPriceItem"});
      expected_uuids.insert(expected_uuids.end(), {{relist_uuid}, {relist_uuid}});
    }
    if (c.relist_add == RelistAdd::lost_then_refused) {
      expected_calls.push_back("AddFixedPriceItem");
      expected_uuids.push_back({relist_uuid});
    }
    EXPECT_EQ(calls, expected_calls);
    EXPECT_EQ(uuids, expected_uuids);
    const std::vector<std::string> asked = items_asked();
    EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<std::ptrdiff_t>(asked_before), asked.end()),
              std::vector<std::string>{c.first});
    EXPECT_EQ(ebay_.upload_requests().size(), uploads_before + 1);

    const Json warnings = warnings_of(id);
    if (c.relist_add == RelistAdd::refused_naming_the_ended_item) {
      EXPECT_EQ(column_of(id, "status"), "error");
      EXPECT_THAT(job_of(id), ::testing::StartsWith("error|"));
      EXPECT_EQ(column_of(id, "ebay_ended_item_id"), c.first);
      const std::string message = std::string(ebay::publishing::kEndedItemRepeatStart) + c.first +
                                  std::string(ebay::publishing::kEndedItemRepeatEnd);
      EXPECT_THAT(column_of(id, "ebay_errors_json"), HasSubstr(message));
      EXPECT_EQ(live_under({own_uuid, relist_uuid}), std::vector<FakeEbay::ListedItem>{});
      continue;
    }
    EXPECT_EQ(job_of(id), "done|done|100|<none>");
    if (c.relist_add == RelistAdd::lost_then_refused) {
      EXPECT_EQ(state_of(id), "published|" + c.second) << column_of(id, "ebay_errors_json");
      EXPECT_EQ(column_of(id, "ebay_item_uuid"), relist_uuid);
      EXPECT_EQ(live_under({own_uuid, relist_uuid}), (std::vector<FakeEbay::ListedItem>{{relist_uuid, c.second}}));
      EXPECT_EQ(warnings, Json::array({already_listed(c.second)}));
      continue;
    }
    if (c.item == Item::ended) {
      EXPECT_EQ(state_of(id), "published|" + c.second) << column_of(id, "ebay_errors_json");
      EXPECT_EQ(column_of(id, "ebay_item_uuid"), relist_uuid);
      EXPECT_EQ(column_of(id, "ebay_ended_item_id"), c.first);
      EXPECT_EQ(live_under({own_uuid, relist_uuid}), (std::vector<FakeEbay::ListedItem>{{relist_uuid, c.second}}));
      EXPECT_EQ(warnings, Json::array());
      continue;
    }
    EXPECT_EQ(state_of(id), "published|" + c.first) << column_of(id, "ebay_errors_json");
    EXPECT_EQ(column_of(id, "ebay_item_uuid"), own_uuid);
    EXPECT_EQ(column_of(id, "ebay_ended_item_id"), "<null>");
    EXPECT_EQ(live_under({own_uuid, relist_uuid}), (std::vector<FakeEbay::ListedItem>{{own_uuid, c.first}}));
    if (c.item == Item::live) {
      EXPECT_EQ(warnings, Json::array({already_listed(c.first)}));
    } else {
      ASSERT_EQ(warnings.size(), 2u) << warnings.dump();
      EXPECT_EQ(warnings[0], already_listed(c.first));
      EXPECT_EQ(warnings[1]["code"], "GET_ITEM");
      EXPECT_THAT(std::string(warnings[1]["message"]), HasSubstr("whether item " + c.first + " has ended"));
    }
  }
}

// The same in an AddItems call: the listing whose item ended goes once more
// in a second call of its own, under its relist's UUID; the other, whose item
// is live, stays on it with the "already listed" warning.
TEST_F(EbayRepublish, AnAddItemsCallSendsTheListingsWhoseItemEndedAgainUnderTheirOwnUuids) {
  const std::string ended = id_;
  const std::string live = new_ready_listing();
  adds_list({"150101", "150102"});
  publish(ended);
  publish(live);
  ASSERT_EQ(state_of(ended), "published|150101");
  ASSERT_EQ(state_of(live), "published|150102");
  ebay_.end_item("150101");
  save_as_draft(ended);
  save_as_draft(live);
  ebay_.script_trading("AddItems",
                       FakeEbay::add_items_answer({FakeEbay::AddItemsContainer{ended, "150103"}}));
  // Staged together, as two publishes the worker takes in one pass.
  exec("UPDATE listings SET status = 'publish_staged' WHERE id IN ('" + ended + "', '" + live + "')");

  resume();

  const std::string relist_uuid = listing_item_uuid(ended, "150101");
  EXPECT_EQ(state_of(ended), "published|150103") << column_of(ended, "ebay_errors_json");
  EXPECT_EQ(column_of(ended, "ebay_item_uuid"), relist_uuid);
  EXPECT_EQ(column_of(ended, "ebay_ended_item_id"), "150101");
  EXPECT_EQ(warnings_of(ended), Json::array());
  EXPECT_EQ(state_of(live), "published|150102") << column_of(live, "ebay_errors_json");
  EXPECT_EQ(column_of(live, "ebay_item_uuid"), listing_item_uuid(live));
  EXPECT_EQ(warnings_of(live), Json::array({already_listed("150102")}));
  const auto calls = ebay_.trading_requests("AddItems");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(FakeEbay::message_ids(calls[1]), std::vector<std::string>{ended});
  EXPECT_NE(calls[1].body.find("<UUID>" + relist_uuid + "</UUID>"), std::string::npos);
  std::vector<std::string> asked = items_asked();
  std::ranges::sort(asked);
  EXPECT_EQ(asked, (std::vector<std::string>{"150101", "150102"}));
  EXPECT_EQ(ebay_.live_items(), (std::vector<FakeEbay::ListedItem>{{listing_item_uuid(live), "150102"},
                                                                   {relist_uuid, "150103"}}));
  for (const auto& id : {ended, live}) EXPECT_EQ(job_of(id), "done|done|100|<none>") << id;
}

// When eBay can't say what state the item is in, the listing stays on it as
// before, with a second warning that names the item, what went wrong and how
// to check it; nothing more goes to eBay.
TEST_F(EbayRepublish, AnItemWhoseStateCantBeReadKeepsTheListingOnItWithAWarning) {
  struct Failure {
    std::string name;
    std::string item;
    FakeResponse answer;
    std::string words;  // what the warning quotes of the failure
  };
  const std::string xml_head = R"(<?xml version="1.0" encoding="utf-8"?><GetItemResponse )"
                               R"(xmlns="urn:ebay:apis:eBLBaseComponents">)";
  const std::vector<Failure> failures{
      {"eBay's error", "200001",
       FakeEbay::trading_issues_answer(
           "GetItem", {{"17", "Item 200001 is invalid, not activated, or no longer in our database.", "Error"}}),
       "GetItem failed [17]: Item 200001 is invalid, not activated, or no longer in our database."},
      {"an answer without the item", "200002",
       FakeResponse{200, xml_head + "<Ack>Success</Ack></GetItemResponse>", "text/xml", {}},
       "GetItem response missing item data."},
      {"an unreadable answer", "200003",
       FakeEbay::spoiled(FakeResponse{200,
                                      xml_head + "<Ack>Success</Ack><Item><ItemID>200003</ItemID><SellingStatus>"
                                                 "<ListingStatus>Active</ListingStatus></SellingStatus></Item>"
                                                 "</GetItemResponse>",
                                      "text/xml",
                                      {}},
                         FakeEbay::Unreadable::trailing_lt),
       "eBay's answer could not be read"},
      {"a broken transfer", "200004", FakeEbay::broken_transfer(), ""},
      {"an item without SellingStatus", "200005",
       FakeResponse{200, xml_head + "<Ack>Success</Ack><Item><ItemID>200005</ItemID></Item></GetItemResponse>",
                    "text/xml", {}},
       "(eBay's answer gave no listing status)"},
      {"SellingStatus without ListingStatus", "200006",
       FakeResponse{200,
                    xml_head + "<Ack>Success</Ack><Item><ItemID>200006</ItemID><SellingStatus><QuantitySold>0"
                               "</QuantitySold></SellingStatus></Item></GetItemResponse>",
                    "text/xml",
                    {}},
       "(eBay's answer gave no listing status)"},
      {"a status word the program does not know", "200007",
       FakeResponse{200,
                    xml_head + "<Ack>Success</Ack><Item><ItemID>200007</ItemID><SellingStatus><ListingStatus>"
                               "Custom</ListingStatus></SellingStatus></Item></GetItemResponse>",
                    "text/xml",
                    {}},
       "(eBay's answer gave the listing status \"Custom\", which Kerbonix does not know)"},
      // Read as a GetItem answer it would say the item ended.
      {"another call's answer holding an ended item", "200008",
       FakeResponse{200,
                    R"(<?xml version="1.0" encoding="utf-8"?><EndItemResponse )"
                    R"(xmlns="urn:ebay:apis:eBLBaseComponents"><Ack>Success</Ack><Item><ItemID>200008</ItemID>)"
                    "<SellingStatus><ListingStatus>Completed</ListingStatus></SellingStatus></Item>"
                    "</EndItemResponse>",
                    "text/xml",
                    {}},
       "(eBay's answer could not be read: the answer's root element is `EndItemResponse`, not "
       "`GetItemResponse`. Try again in a few minutes.)"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    const std::string id = new_ready_listing();
    adds_list({f.item});
    publish(id);
    ASSERT_EQ(state_of(id), "published|" + f.item);
    ebay_.script_trading("GetItem", f.answer);
    save_as_draft(id);
    const std::string adds_before = add_count();

    publish(id);

    EXPECT_EQ(state_of(id), "published|" + f.item) << column_of(id, "ebay_errors_json");
    EXPECT_EQ(add_count(), adds_before);
    EXPECT_EQ(column_of(id, "ebay_ended_item_id"), "<null>");
    const std::vector<std::string> asked = items_asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), f.item);
    const Json warnings = warnings_of(id);
    ASSERT_EQ(warnings.size(), 2u) << warnings.dump();
    EXPECT_EQ(warnings[0], already_listed(f.item));
    EXPECT_EQ(warnings[1]["code"], "GET_ITEM");
    EXPECT_EQ(warnings[1]["severity"], "Warning");
    const std::string message = warnings[1]["message"];
    EXPECT_NE(message.find("item " + f.item), std::string::npos) << message;
    EXPECT_NE(message.find(f.words), std::string::npos) << message;
    EXPECT_NE(message.find("refresh_ebay_item_snapshot"), std::string::npos) << message;
    EXPECT_EQ(job_of(id), "done|done|100|<none>");
  }
}

// What the program knows of an item's end, however it learnt it: the listing's
// next publish goes under a UUID derived from the ended item and lists a new
// item, the one live item of the listing.
TEST_F(EbayRepublish, AnItemKnownToHaveEndedIsFollowedByANewItemUnderAUuidOfItsOwn) {
  struct Way {
    std::string name;
    std::string first, second;
  };
  const std::vector<Way> ways{
      {"the end command", "140001", "140002"},
      {"the registry's sync", "150001", "150002"},
      {"the item refresh", "160001", "160002"},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.name);
    const std::string id = new_ready_listing();
    adds_list({w.first, w.second});
    publish(id);
    ASSERT_EQ(state_of(id), "published|" + w.first);

    if (w.name == "the end command") {
      end(id);
    } else if (w.name == "the registry's sync") {
      ebay_.end_item(w.first);  // ended on eBay by the seller
      registry_.on_changes(FakeRegistry::changes_answer({FakeRegistry::record(id, w.first, "ended")},
                                                        "2026-03-04T05:06:07.000Z"));
      auto synced = app_.invoke("sync_marketplace_statuses", Json::object());
      ASSERT_TRUE(synced) << synced.error();
    } else {
      ebay_.end_item(w.first);
      ebay_.script_trading("GetItem",
                           FakeResponse{200,
                                        R"(<?xml version="1.0" encoding="utf-8"?><GetItemResponse )"
                                        R"(xmlns="urn:ebay:apis:eBLBaseComponents"><Ack>Success</Ack><Item><ItemID>)" +
                                            w.first +
                                            "</ItemID><SellingStatus><ListingStatus>Completed</ListingStatus>"
                                            "</SellingStatus></Item></GetItemResponse>",
                                        "text/xml",
                                        {}});
      auto refreshed = app_.invoke("refresh_ebay_item_snapshot", Json{{"id", id}});
      ASSERT_TRUE(refreshed) << refreshed.error();
    }
    ASSERT_EQ(state_of(id), "ended|" + w.first);
    EXPECT_EQ(column_of(id, "ebay_ended_item_id"), w.first);

    expect_next_publish_relists(id, w.first, w.second);
  }
}

// eBay's word that the item has ended, to an end (1047) or to a revise (291),
// is an end the program knows of, whether the seller ended the item on eBay
// or an earlier end went through without its answer arriving: the next
// publish lists a new item under a UUID of its own, with the edits the
// refused revise saved.
TEST_F(EbayRepublish, AnItemEbaySaysHasEndedIsFollowedByANewItemUnderAUuidOfItsOwn) {
  struct Way {
    std::string name;
    bool revise;    // else an end
    bool lost_end;  // ended by an end whose answer was lost, else by the seller
    std::string first, second;
  };
  const std::vector<Way> ways{
      {"an end after the seller ended the item", false, false, "210001", "210002"},
      {"an end after an end whose answer was lost", false, true, "220001", "220002"},
      {"a revise after the seller ended the item", true, false, "230001", "230002"},
      {"a revise after an end whose answer was lost", true, true, "240001", "240002"},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.name);
    const std::string id = new_ready_listing();
    adds_list({w.first, w.second});
    publish(id);
    ASSERT_EQ(state_of(id), "published|" + w.first);

    if (w.lost_end) {
      ebay_.script_trading("EndItem", FakeEbay::broken_transfer());
      auto lost = app_.invoke("end_listing_on_ebay", Json{{"id", id}});
      ASSERT_FALSE(lost);
      ASSERT_EQ(state_of(id), "published|" + w.first);
      ebay_.script_trading("EndItem", FakeEbay::trading_answer("EndItem"));
    } else {
      ebay_.end_item(w.first);
    }
    ASSERT_TRUE(live_under({listing_item_uuid(id)}).empty());

    if (w.revise) {
      auto listing = listings::read_listing(*app_.state().db, id);
      ASSERT_TRUE(listing && *listing);
      Json form = listings::testing::save_form_of(**listing);
      form["title"] = "Brass lamp, boxed";
      auto revised = app_.invoke("revise_listing", form);
      ASSERT_FALSE(revised);
      EXPECT_THAT(revised.error().message, HasSubstr("item " + w.first + " has ended"));
    } else {
      auto ended = app_.invoke("end_listing_on_ebay", Json{{"id", id}});
      ASSERT_TRUE(ended) << ended.error();
    }
    ASSERT_EQ(state_of(id), "ended|" + w.first) << column_of(id, "ebay_errors_json");
    EXPECT_EQ(column_of(id, "ebay_ended_item_id"), w.first);

    expect_next_publish_relists(id, w.first, w.second);
    if (w.revise) {
      EXPECT_THAT(ebay_.trading_requests("AddFixedPriceItem").back().body, HasSubstr("Brass lamp, boxed"));
    }
  }
}

// The record is the program's own: a save that sends the status "ended" does
// not make a live item ended, and the next publish still names it.
TEST_F(EbayRepublish, ASavedStatusIsNoEnd) {
  adds_list({"170001", "170002"});
  publish(id_);
  ASSERT_EQ(state_of(id_), "published|170001");
  auto listing = listings::read_listing(*app_.state().db, id_);
  ASSERT_TRUE(listing && *listing);
  Json form = listings::testing::save_form_of(**listing);
  form["status"] = "ended";
  form["ebayEndedItemId"] = "170001";
  form["ebayItemUuid"] = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(app_.invoke("save_listing", form));
  ASSERT_EQ(column_of(id_, "status"), "ended");
  EXPECT_EQ(column_of(id_, "ebay_ended_item_id"), "<null>");
  EXPECT_EQ(column_of(id_, "ebay_item_uuid"), listing_item_uuid(id_));

  publish(id_);
  EXPECT_EQ(state_of(id_), "published|170001") << column_of(id_, "ebay_errors_json");
  EXPECT_EQ(ebay_.live_items(), (std::vector<FakeEbay::ListedItem>{{listing_item_uuid(id_), "170001"}}));
}

// A 488 that names another item than the live one the listing holds is no
// publish of either: the listing keeps its item and says so.
TEST_F(EbayRepublish, A488NamingAnotherItemThanTheLiveOneIsNoPublish) {
  adds_list({"180001"});
  publish(id_);
  ASSERT_EQ(state_of(id_), "published|180001");
  // As an item listed under a UUID the listing no longer records leaves it.
  exec("UPDATE listings SET status = 'draft', ebay_item_uuid = NULL, ebay_item_id = '180002' WHERE id = '" + id_ +
       "'");
  publish(id_);
  EXPECT_EQ(state_of(id_), "error|180002");
  const Json errors = Json::parse(column_of(id_, "ebay_errors_json"));
  ASSERT_FALSE(errors.empty());
  const std::string message = std::string(ebay::publishing::kOtherItemRepeatStart) + "180001" +
                              std::string(ebay::publishing::kOtherItemRepeatMiddle) + "180002" +
                              std::string(ebay::publishing::kOtherItemRepeatEnd);
  EXPECT_EQ(errors[0], (Json{{"code", "VERIFY"}, {"message", message}, {"severity", "Error"}}));
  EXPECT_EQ(job_of(id_), "error|verify_error|100|VERIFY: " + message);
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);
}

}  // namespace republish_test_detail
}  // namespace kerbonix
