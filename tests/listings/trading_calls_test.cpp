// The Trading calls of a listing: which call a listing's type picks, what is
// sent with it, and how eBay's reply and the proxy's failures come back.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "ebay/api/ebay_proxy_fixture.hpp"
#include "ebay/api/trading_request.hpp"
#include "ebay/api/trading_response_records.hpp"
#include "ebay/api/trading_xml.hpp"
#include "listings/trading_calls.hpp"
#include "services/http_client.hpp"

namespace kerbonix::listings {
namespace {

using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;

// Sends Trading calls for listings to a fake eBay behind the proxy and checks both the request
// that arrived and the answer that came back. Each test first scripts a reply for a call name,
// then runs the function under test, then reads the recorded requests. Expected bodies come from
// the request builders and expected failures from the lower-level functions, so the tests check
// the choice and the passing on, not the XML or the wording. Recorded requests pile up within a
// test, so loops clear them before each round.
constexpr std::string_view kItemXml = "<Item><Title>Lamp &amp; shade</Title></Item>";
// The angle brackets cannot stand as they are in XML text, so this id also exercises how a request
// carries special characters.
constexpr std::string_view kMessageId = "msg <1>";

class TradingCalls : public kerbonix::testing::EbayProxyFixture {
 protected:
  // Sets just what the calls here depend on. The eBay item id stays unset unless a test fills it
  // in.
  Listing listing(std::string listing_type, std::int64_t site_id) {
    Listing l;
    l.id = "listing-1";
    l.offer.listing_type = std::move(listing_type);
    l.terms.site_id = site_id;
    return l;
  }

  // The one request the fake received for `call_name`.
  kerbonix::testing::FakeRequest only_request(std::string_view call_name) {
    // The count for the call name and the total count must both be 1, so an extra request under
    // another name fails too. With nothing recorded an empty request is returned, which lets the
    // caller's comparisons fail without touching an empty list.
    auto sent = ebay.trading_requests(call_name);
    EXPECT_EQ(sent.size(), 1u) << call_name;
    EXPECT_EQ(cloud.request_count(), 1u);
    return sent.empty() ? kerbonix::testing::FakeRequest{} : sent.front();
  }

  // The MessageID element's text of a request document.
  static std::string message_id_of(const std::string& body) {
    // The match points into body, so the text is copied out before returning. It is the raw text
    // between the tags, without unescaping, and is empty when there is no such element.
    std::smatch m;
    static const std::regex pattern("<MessageID>([^<]*)</MessageID>");
    return std::regex_search(body, m, pattern) ? m[1].str() : std::string();
  }
};

TEST_F(TradingCalls, OnlyTheExactFixedPriceTypePicksTheFixedPriceCalls) {
  struct Call {
    std::function<Result<std::size_t>(const Listing&)> run;  // the alternative answered
    std::string plain, fixed_price;
    std::function<std::string(std::string_view, std::string_view)> build;
    std::function<std::string(std::string_view, std::string_view)> build_fixed_price;
  };
  // The alternative answered, for the calls that answer their record; the
  // add call answers the judged result, whose call shows in the request only.
  auto index = [](const auto& r) -> Result<std::size_t> {
    if (!r) return std::unexpected(r.error());
    // The judged result takes the first branch, and if constexpr keeps index() from being compiled
    // for it. The value 2 is neither of the indexes checked below, 0 for the plain call and 1 for
    // the fixed-price one, and so marks an answer with no alternative to compare.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*r)>, ebay::api::TradingCallResult>) {
      return std::size_t{2};
    } else {
      return r->index();
    }
  };
  const auto client = services::shared_http_client();
  const std::vector<Call> calls = {
      {[&](const Listing& l) { return index(verify_add_ebay_item(client, context(), l, kItemXml, kMessageId)); },
       "VerifyAddItem", "VerifyAddFixedPriceItem", ebay::api::build_verify_add_item_request,
       ebay::api::build_verify_add_fixed_price_item_request},
      {[&](const Listing& l) { return index(add_ebay_item(client, context(), l, kItemXml, kMessageId)); }, "AddItem",
       "AddFixedPriceItem", ebay::api::build_add_item_request, ebay::api::build_add_fixed_price_item_request},
      {[&](const Listing& l) { return index(revise_ebay_item(client, context(), l, kItemXml, kMessageId)); },
       "ReviseItem", "ReviseFixedPriceItem", ebay::api::build_revise_item_request,
       ebay::api::build_revise_fixed_price_item_request},
  };
  struct Type {
    std::string listing_type;
    std::int64_t site_id;
    bool fixed_price;
  };
  // Only the exact spelling counts: other case or a leading space picks the plain call. The site
  // ids vary, down to -1, to show that they are sent as stored whatever the type.
  const std::vector<Type> types = {
      {"FixedPriceItem", 3, true}, {"fixedpriceitem", 0, false}, {" FixedPriceItem", 77, false},
      {"Chinese", -1, false},      {"", 100, false},
  };
  for (const auto& call : calls) {
    // Both calls get a reply, so a wrong choice is answered as well and is then caught by the
    // check on the request name.
    ebay.script_trading(call.plain, FakeEbay::trading_answer(call.plain));
    ebay.script_trading(call.fixed_price, FakeEbay::trading_answer(call.fixed_price));
    for (const auto& type : types) {
      SCOPED_TRACE(call.plain + " for '" + type.listing_type + "'");
      // only_request expects a total of one, so requests of the previous round must go first.
      cloud.clear_requests();

      auto answered = call.run(listing(type.listing_type, type.site_id));

      ASSERT_TRUE(answered) << answered.error();
      // For the add call, the request name and body below are the proof of which call was picked.
      if (*answered != 2u) {
        EXPECT_EQ(*answered, type.fixed_price ? 1u : 0u);
      }
      const auto& name = type.fixed_price ? call.fixed_price : call.plain;
      const auto sent = only_request(name);
      EXPECT_EQ(sent.header("X-EBAY-API-SITEID"), std::to_string(type.site_id));
      EXPECT_EQ(sent.body, (type.fixed_price ? call.build_fixed_price : call.build)(kItemXml, kMessageId));
    }
  }
}

TEST_F(TradingCalls, EndingSendsTheStoredItemIdWithAFreshVersionFourMessageId) {
  // One script serves all four calls of the two rounds.
  ebay.script_trading("EndItem", FakeEbay::trading_answer("EndItem"));
  struct Case {
    std::optional<std::string> item_id;
    std::string sent_item_id;
  };
  // A listing without a stored item id is still sent, with an empty id in the request.
  const std::vector<Case> cases = {{"110551234567", "110551234567"}, {std::nullopt, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item_id.value_or("no item id"));
    cloud.clear_requests();
    Listing l = listing("FixedPriceItem", 3);
    l.ebay_item_id = c.item_id;

    // Two calls with the same arguments, so the message id is the only thing that may differ
    // between the requests.
    auto first = end_ebay_item(services::shared_http_client(), context(), l, "NotAvailable");
    auto second = end_ebay_item(services::shared_http_client(), context(), l, "NotAvailable");

    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    const auto sent = ebay.trading_requests("EndItem");
    ASSERT_EQ(sent.size(), 2u);
    std::vector<std::string> ids;
    for (const auto& r : sent) {
      // The id is made inside the call and cannot be known beforehand. It is read from the sent
      // body and put into the builder to rebuild the expected request.
      const std::string id = message_id_of(r.body);
      ids.push_back(id);
      EXPECT_EQ(r.header("X-EBAY-API-SITEID"), "3");
      EXPECT_EQ(r.body, ebay::api::build_end_item_request(c.sent_item_id, "NotAvailable", id));
      ASSERT_EQ(id.size(), 36u) << id;
      // The third group starts with 4, the version, and the fourth with 8, 9, a or b, the variant.
      // The 36 characters are 32 hex digits and 4 hyphens.
      EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
          << id;
    }
    EXPECT_NE(ids[0], ids[1]);
  }
}

TEST_F(TradingCalls, ABatchGoesWithTheGivenSiteIdAndItsItemsInOrder) {
  ebay.script_trading("AddItems", FakeResponse{200,
                                               "<AddItemsResponse><Ack>Success</Ack>"
                                               "<AddItemResponseContainer><ItemID>1</ItemID>"
                                               "<CorrelationID>b</CorrelationID></AddItemResponseContainer>"
                                               "<AddItemResponseContainer><CorrelationID>a</CorrelationID>"
                                               "</AddItemResponseContainer></AddItemsResponse>"});
  // The correlation ids run "b" then "a", so sorting the entries would change the body and fail
  // the test.
  const std::vector<ebay::api::AddItemsEntry> entries = {{"b", "<Item>2</Item>"}, {"a", "<Item>1</Item>"}};

  auto answer = add_ebay_items(services::shared_http_client(), context(), 15, entries);

  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->containers.size(), 2u);
  // Containers keep the order of the reply. The second has no ItemID and is still read, with its
  // correlation id.
  EXPECT_EQ(answer->containers[0].result.item_id, "1");
  EXPECT_EQ(answer->containers[1].correlation_id, "a");
  const auto sent = only_request("AddItems");
  EXPECT_EQ(sent.header("X-EBAY-API-SITEID"), "15");
  EXPECT_EQ(sent.body, ebay::api::build_add_items_request(entries));
}

TEST_F(TradingCalls, EbayErrorsInAReplyComeBackInTheRecord) {
  // The reply has HTTP status 200 but reports a failure inside. That counts as an answered call,
  // so the issues arrive in the record and not as an error of the result.
  ebay.script_trading("AddFixedPriceItem",
                      FakeResponse{200,
                                   "<AddFixedPriceItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
                                   "<Ack>Failure</Ack><Errors><ErrorCode>21919303</ErrorCode>"
                                   "<ShortMessage>Missing specific</ShortMessage><SeverityCode>Error</SeverityCode>"
                                   "</Errors><Errors><ErrorCode>1</ErrorCode><SeverityCode>Warning</SeverityCode>"
                                   "</Errors></AddFixedPriceItemResponse>"});

  auto answer = add_ebay_item(services::shared_http_client(), context(), listing("FixedPriceItem", 3), kItemXml,
                              kMessageId);

  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->item_id);
  // The severity sorts the issues into two lists. The second one has no message in the reply and
  // gets "Unknown error".
  EXPECT_EQ(answer->errors, (std::vector<ebay::api::EbayIssue>{{"21919303", "Missing specific", "Error"}}));
  EXPECT_EQ(answer->warnings, (std::vector<ebay::api::EbayIssue>{{"1", "Unknown error", "Warning"}}));
}

TEST_F(TradingCalls, FailuresOfTheRequestAndTheReaderPassThroughUnchanged) {
  struct Case {
    std::string name;
    FakeResponse reply;
    std::function<Result<void>(std::string_view)> expected;  // the failure the lower layer gives
  };
  const auto client = services::shared_http_client();
  const std::vector<Case> cases = {
      {"a status failure", FakeResponse{400, "bad"},
       [&](std::string_view) -> Result<void> {
         // Sends a dummy body to the same call name, so the scripted 400 produces the same failure
         // without going through the listing function.
         auto r = ebay::api::send_ebay_trading_request(client, context(), "ReviseItem", 0, "<x/>");
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"an unreadable reply", FakeResponse{200, "<ReviseItemResponse><ItemID>1</ItemID><ItemID>2</ItemID>"},
       [](std::string_view body) -> Result<void> {
         // Runs the reader alone on the reply, which repeats ItemID and lacks its closing tag.
         auto r = ebay::api::read_trading_response<ebay::api::ReviseItemResponse>(body);
         if (!r) return std::unexpected(r.error());
         return {};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before c.expected, because the first case sends a request of its own and needs
    // the scripted reply.
    ebay.script_trading("ReviseItem", c.reply);
    const auto expected = c.expected(c.reply.body);
    ASSERT_FALSE(expected);

    // "Chinese" is not the fixed-price type, so this goes out as ReviseItem, the call that was
    // scripted.
    auto answer = revise_ebay_item(client, context(), listing("Chinese", 0), kItemXml, kMessageId);

    ASSERT_FALSE(answer);
    // Message, kind and code are compared one by one, so wrapping or rewording the lower layer's
    // error would fail here.
    EXPECT_EQ(answer.error().message, expected.error().message);
    EXPECT_EQ(answer.error().kind, expected.error().kind);
    EXPECT_EQ(answer.error().code, expected.error().code);
  }
}

}  // namespace
}  // namespace kerbonix::listings
