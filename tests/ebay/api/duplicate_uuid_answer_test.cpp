// eBay's refusal of an add whose UUID listed an item before (error 488): the
// items the answer names, from the error's parameter 1 and from
// DuplicateInvocationDetails, and nothing it does not state.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_records.hpp"
#include "support/fake_ebay.hpp"

namespace kerbonix::ebay::api {
namespace {

using kerbonix::testing::FakeEbay;
using Ids = std::vector<std::string>;

// Feeds add-item answers, some built here as XML and some by FakeEbay, to the response parsers and
// checks which items they report as already listed. The small builders nest: parameters go inside
// an error, and errors and invocation details go side by side inside an answer, so a case spells
// out just the part it is about. The same text goes through the parse_ functions and their read_
// counterparts, which must agree on the ids. The closing test pins down what counts as an item id
// at all.
constexpr const char* kUuid = "0123456789abcdef0123456789abcdef";

// The root element stays AddFixedPriceItemResponse even when the text goes to
// parse_add_item_response, so the table also needs that parser to accept this root.
std::string answer(const std::string& inside) {
  return "<AddFixedPriceItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Failure</Ack>" + inside +
         "</AddFixedPriceItemResponse>";
}

// The code can be replaced so that a case can put the same parameters under a different error,
// which must then name no item.
std::string error_488(const std::string& parameters, const std::string& code = "488") {
  return "<Errors><ShortMessage>Duplicate UUID used.</ShortMessage><ErrorCode>" + code +
         "</ErrorCode><SeverityCode>Error</SeverityCode>" + parameters + "</Errors>";
}

// The value goes in unescaped, so a case can pass a character reference such as &#65; and see it
// decoded.
std::string parameter(const std::string& id, const std::string& value) {
  return "<ErrorParameters ParamID=\"" + id + "\"><Value>" + value + "</Value></ErrorParameters>";
}

std::string details(const std::string& inside) {
  return "<DuplicateInvocationDetails>" + inside + "</DuplicateInvocationDetails>";
}

TEST(DuplicateUuidAnswer, NamesTheItemsEbayStatesAndNoOther) {
  struct Case {
    std::string name;
    std::string xml;
    Ids ids;
  };
  // Ids come from parameter 1 first and the details second, without de-duplication, so the whole
  // answer gives 110001 twice. A parameter value is trimmed and decoded but not checked for
  // digits: " 1100&#65;1 " becomes 1100A1. In the details, InvocationTrackingID 9 counts when no
  // status is given but not under InProgress.
  const std::vector<Case> cases = {
      {"eBay's whole answer", FakeEbay::duplicate_uuid_answer("AddFixedPriceItem", kUuid, "110001").body,
       {"110001", "110001"}},
      {"the parameter alone", FakeEbay::duplicate_uuid_answer("AddFixedPriceItem", kUuid, "110001", true, false).body,
       {"110001"}},
      {"the details alone", FakeEbay::duplicate_uuid_answer("AddFixedPriceItem", kUuid, "110001", false, true).body,
       {"110001"}},
      {"neither", FakeEbay::duplicate_uuid_answer("AddFixedPriceItem", kUuid, "110001", false, false).body, {}},
      {"parameter 0 is the listing application", answer(error_488(parameter("0", "1"))), {}},
      {"another error's parameter 1", answer(error_488(parameter("1", "110001"), "21916")), {}},
      {"a parameter without a value", answer(error_488("<ErrorParameters ParamID=\"1\"/>")), {}},
      {"a parameter as received", answer(error_488(parameter("1", " 1100&#65;1 "))), {"1100A1"}},
      {"the earlier call still running",
       answer(error_488("") + details("<Status>InProgress</Status><InvocationTrackingID>9</InvocationTrackingID>")),
       {}},
      {"details without a status",
       answer(error_488("") + details("<DuplicateInvocationID>" + std::string(kUuid) +
                                      "</DuplicateInvocationID><InvocationTrackingID>9</InvocationTrackingID>")),
       {"9"}},
      {"the UUID is not an item", answer(error_488("") + details("<DuplicateInvocationID>42</DuplicateInvocationID>")),
       {}},
      {"two errors, in document order",
       answer(error_488(parameter("1", "7")) + error_488(parameter("0", "1") + parameter("1", "8"))), {"7", "8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The braced list compiles only while the three functions share one signature.
    for (auto* parse : {parse_add_item_response, parse_add_fixed_price_item_response, read_add_item_answer}) {
      auto result = parse(c.xml);
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->already_listed_item_ids, c.ids);
      EXPECT_FALSE(result->errors.empty());
      // The earlier item's id must stay out of item_id, or a refused add would look like a new
      // listing.
      EXPECT_EQ(result->item_id, std::nullopt);
    }
  }
}

TEST(DuplicateUuidAnswer, EbaysRefusalKeepsItsErrorForTheCallerToJudge) {
  auto result = parse_add_item_response(FakeEbay::duplicate_uuid_answer("AddItem", kUuid, "110001").body);
  ASSERT_TRUE(result) << result.error();
  // The whole list is compared, so an extra issue fails too. Finding the earlier item does not
  // remove the error.
  EXPECT_EQ(result->errors,
            (std::vector<EbayIssue>{{"488",
                                     "The specified UUID has already been used; ListedByRequestAppId=1, item "
                                     "ID=110001.",
                                     "Error"}}));
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_TRUE(result->fees.empty());
}

TEST(DuplicateUuidAnswer, AnAnswerReadAgainForItsOutcomeStillNamesTheItem) {
  // A fee the full reading refuses: the second reading keeps the 488 facts.
  const std::string xml = answer("<Fees><Fee><Name>F</Name><Fee>1,5</Fee></Fee></Fees>" +
                                 error_488(parameter("1", "110001")) +
                                 details("<Status>Success</Status><InvocationTrackingID>110001</InvocationTrackingID>"));
  auto result = read_add_item_answer(xml);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->already_listed_item_ids, (Ids{"110001", "110001"}));
  // The XML holds no warning of its own, so the single ADD entry comes from the reader and marks
  // the answer as not fully read.
  ASSERT_EQ(result->warnings.size(), 1u);
  EXPECT_EQ(result->warnings[0].code, "ADD");
}

TEST(DuplicateUuidAnswer, EachAddItemsContainerNamesItsOwnItem) {
  const std::string xml =
      FakeEbay::add_items_answer({FakeEbay::AddItemsContainer{.correlation_id = "a", .listed_before = "501"},
                                  FakeEbay::AddItemsContainer{.correlation_id = "b", .item_id = "502"}})
          .body;
  // Container a was refused for item 501 and b was listed as 502; neither id may leak into the
  // other's result.
  for (auto* parse : {parse_add_items_response, read_add_items_answer}) {
    auto result = parse(xml);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->containers.size(), 2u);
    EXPECT_EQ(result->containers[0].result.already_listed_item_ids, Ids{"501"});
    EXPECT_EQ(result->containers[0].result.errors.size(), 1u);
    EXPECT_TRUE(result->containers[1].result.already_listed_item_ids.empty());
    EXPECT_EQ(result->containers[1].result.item_id, "502");
  }
}

TEST(EbayItemId, IsOneOrMoreAsciiDigits) {
  // The 24-digit id does not fit in 64 bits, so ids have to be judged as text, not converted to a
  // number.
  for (const char* good : {"0", "110001", "123456789012345678901234"}) EXPECT_TRUE(is_ebay_item_id(good)) << good;
  // The literal is split after \xff because a hex escape would otherwise swallow the digits that
  // follow it.
  for (const char* bad : {"", " 1", "1 ", "12a", "+1", "-1", "1.0", "3300\xff" "0010", "\xd9\xa1"}) {
    EXPECT_FALSE(is_ebay_item_id(bad)) << bad;
  }
}

}  // namespace
}  // namespace kerbonix::ebay::api
