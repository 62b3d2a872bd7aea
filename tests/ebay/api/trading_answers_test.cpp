// Judging the Trading call answers: errors against warnings by SeverityCode
// alone, item ids, fee lines, AddItems containers and the GetItem snapshot.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ebay/api/trading_answers.hpp"
#include "ebay/api/trading_records.hpp"
#include "ebay/api/trading_response_records.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {
namespace {

// The inner text goes in unescaped, so a caller can pass markup and character references such as
// `&#32;`. An empty inner text gives an entry with no fields at all, which is how the tests reach
// the filled-in defaults.
std::string error_entry(const std::string& inner) { return "<Errors>" + inner + "</Errors>"; }

// Only an absent field is filled in. The message is the long text if there is one, else the short
// text, else "Unknown error"; a missing code becomes "unknown" and a missing severity "Error".
TEST(CollectTradingErrorIssues, FillsWhatEbayLeavesOutAndKeepsWhatItSends) {
  // The members stand in the order code, short message, long message, severity. The last entry
  // holds empty strings rather than nothing, apart from its absent short message.
  std::vector<Errors> entries = {
      {},
      {"21916", "short", "long", "Warning"},
      {std::nullopt, "short only", std::nullopt, "warning"},
      {"", std::nullopt, "", ""},
  };
  // One issue comes out per entry, in the order sent. The second entry has both texts and keeps
  // "long"; the fourth keeps its empty long text as "", since present but empty counts as sent.
  // The lower-case "warning" is passed on as it is, because the letter case matters when the
  // issues are later split.
  EXPECT_EQ(collect_trading_error_issues(entries), (std::vector<EbayIssue>{
                                                       {"unknown", "Unknown error", "Error"},
                                                       {"21916", "long", "Warning"},
                                                       {"unknown", "short only", "warning"},
                                                       {"", "", ""},
                                                   }));
}

// An entry is a warning only if its severity is exactly "Warning"; everything else counts as an
// error, so a spelling nobody expected cannot hide a failure. The answer says Ack Success and
// still yields three errors.
TEST(TradingItemCalls, SplitWarningsFromErrorsBySeverityCodeAloneNeverByAck) {
  // The space written as `&#32;` survives the reading while the plain blank after 110 is trimmed.
  // The same reference in entry 3 makes its severity " Warning", which is not the exact word.
  const std::string answer =
      "<AddItemResponse><Ack>Success</Ack><ItemID>&#32;110 </ItemID>" +
      error_entry("<ErrorCode>1</ErrorCode><LongMessage>w</LongMessage><SeverityCode>Warning</SeverityCode>") +
      error_entry("<ErrorCode>2</ErrorCode><ShortMessage>lower</ShortMessage><SeverityCode>warning</SeverityCode>") +
      error_entry("<ErrorCode>3</ErrorCode><SeverityCode>&#32;Warning</SeverityCode>") +
      error_entry("<ErrorCode>4</ErrorCode>") +
      error_entry("<ErrorCode>5</ErrorCode><SeverityCode>Warning</SeverityCode>") + "</AddItemResponse>";
  // The four functions share one signature, so one loop can hold pointers to them. All four get an
  // AddItemResponse document, because these functions do not look at the root element's name.
  for (auto* parse : {parse_add_item_response, parse_add_fixed_price_item_response, parse_revise_item_response,
                      parse_revise_fixed_price_item_response}) {
    auto result = parse(answer);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->item_id, " 110");  // not trimmed beyond the reading of element text
    EXPECT_EQ(result->warnings, (std::vector<EbayIssue>{{"1", "w", "Warning"}, {"5", "Unknown error", "Warning"}}));
    // Entry 2 differs by letter case, entry 3 by its leading space, and entry 4 has no severity
    // and is given "Error". Each list keeps the order of the document: 2, 3, 4 here and 1, 5 among
    // the warnings.
    EXPECT_EQ(result->errors, (std::vector<EbayIssue>{{"2", "lower", "warning"},
                                                       {"3", "Unknown error", " Warning"},
                                                       {"4", "Unknown error", "Error"}}));
  }
  // Ack Failure without any Errors entry is still a successful reading with empty lists. A caller
  // that wants to know whether the listing was made has to look at the item id, which is absent
  // here rather than an empty string.
  auto failure = parse_add_item_response("<AddItemResponse><Ack>Failure</Ack></AddItemResponse>");
  ASSERT_TRUE(failure) << failure.error();
  EXPECT_TRUE(failure->errors.empty());
  EXPECT_TRUE(failure->warnings.empty());
  EXPECT_EQ(failure->item_id, std::nullopt);
}

// An answer may carry thousands of entries and huge texts; a call keeps a
// bounded number of each kind, each cut as a quoted reply is, and the last
// kept entry says how many more there were.
TEST(TradingItemCalls, KeepABoundedNumberOfErrorsAndWarningsEachCut) {
  // The text must be longer than the quoting limit, or the cut would leave it unchanged and the
  // comparisons below would show nothing.
  const std::string long_text(5000, 'x');
  std::string entries;
  // The codes run from 0 to 249. With 100 kept, the last one kept is "99" and 250 - 100 = 150 are
  // counted as dropped.
  for (int i = 0; i < 250; ++i) {
    entries += error_entry("<ErrorCode>" + std::to_string(i) + "</ErrorCode><LongMessage>" + long_text +
                           "</LongMessage><SeverityCode>Warning</SeverityCode>");
  }
  // These have no severity and so count as errors, with a limit of their own: E0 to E99 are kept
  // and 130 - 100 = 30 are dropped. They stand after all the warnings, so a limit shared by both
  // kinds would leave no errors here.
  for (int i = 0; i < 130; ++i) entries += error_entry("<ErrorCode>E" + std::to_string(i) + "</ErrorCode>");
  // The expected text comes from the same helper that cuts quoted replies, so the test follows the
  // limit if it changes. The assertion below makes sure that something was really cut.
  const std::string cut = services::reply_text_for_message(long_text);
  ASSERT_LT(cut.size(), long_text.size());

  auto result = parse_add_fixed_price_item_response("<AddFixedPriceItemResponse>" + entries +
                                                    "</AddFixedPriceItemResponse>");
  ASSERT_TRUE(result) << result.error();
  // The sizes are asserted, not just expected, because front() and back() on an empty vector are
  // undefined.
  ASSERT_EQ(result->warnings.size(), kMaxTradingIssues);
  ASSERT_EQ(result->errors.size(), kMaxTradingIssues);
  EXPECT_EQ(result->warnings.front(), (EbayIssue{"0", cut, "Warning"}));
  // The note is added after the cut, so a long message cannot push it out. Its count covers only
  // the entries of the same kind.
  EXPECT_EQ(result->warnings.back(),
            (EbayIssue{"99", cut + " (eBay sent 150 more warnings, which were not kept.)", "Warning"}));
  EXPECT_EQ(result->errors.back(),
            (EbayIssue{"E99", "Unknown error (eBay sent 30 more errors, which were not kept.)", "Error"}));

  // The same 380 entries stand once inside the container and once at the top level. The container
  // splits them into two lists, each with its own limit, as a single-item answer does.
  auto batch = parse_add_items_response("<AddItemsResponse><AddItemResponseContainer>" + entries +
                                        "</AddItemResponseContainer>" + entries + "</AddItemsResponse>");
  ASSERT_TRUE(batch) << batch.error();
  ASSERT_EQ(batch->containers.size(), 1u);
  EXPECT_EQ(batch->containers[0].result.warnings.size(), kMaxTradingIssues);
  EXPECT_EQ(batch->containers[0].result.errors.size(), kMaxTradingIssues);
  // The top-level entries are one list whatever their severity.
  ASSERT_EQ(batch->errors.size(), kMaxTradingIssues);
  // The top level does not split by severity: 250 + 130 = 380 entries, 100 kept, 280 dropped.
  // Entry 99 is one of the long warnings, hence the cut text, yet the note speaks of errors
  // because that is the list it stands in.
  EXPECT_EQ(batch->errors.back().message, cut + " (eBay sent 280 more errors, which were not kept.)");

  // Exactly as many as are kept: nothing is said about more.
  std::string hundred;
  // The boundary case: the list is full but nothing was dropped, so the last message must stay as
  // it was. A note saying "0 more" would fail here.
  for (std::size_t i = 0; i < kMaxTradingIssues; ++i) hundred += error_entry("<ErrorCode>E</ErrorCode>");
  auto full = parse_end_item_response("<EndItemResponse>" + hundred + "</EndItemResponse>");
  ASSERT_TRUE(full) << full.error();
  ASSERT_EQ(full->errors.size(), kMaxTradingIssues);
  EXPECT_EQ(full->errors.back().message, "Unknown error");
}

// In each line the outer Fee is the record and the inner Fee the amount. A line lacking either
// part is left out without an error, while an amount that is present but unreadable refuses the
// whole answer.
TEST(TradingItemCalls, FeesNeedANameAndAnAmount) {
  auto result = parse_add_item_response(
      "<AddItemResponse><Fees>"
      "<Fee><Name>InsertionFee</Name><Fee currencyID=\"USD\">0.35</Fee></Fee>"
      "<Fee><Name>NoAmount</Name><Fee currencyID=\"USD\"/></Fee>"
      "<Fee><Name>NoInner</Name></Fee>"
      "<Fee><Fee currencyID=\"USD\">9</Fee></Fee>"
      "<Fee><Name> BoldFee </Name><Fee>0</Fee></Fee>"
      "<Fee><Name>InsertionFee</Name><Fee currencyID=\"USD\">0.35</Fee></Fee>"
      "</Fees></AddItemResponse>");
  // Three of the six lines remain. NoAmount has an empty amount element, NoInner has none, and the
  // fourth line has no name. BoldFee shows that zero is a real amount and that the currency may be
  // absent. The second InsertionFee stays, so equal lines are not merged.
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->fees, (std::vector<EbayFee>{{"InsertionFee", 0.35, "USD"},
                                                 {"BoldFee", 0.0, std::nullopt},
                                                 {"InsertionFee", 0.35, "USD"}}));

  // A comma is no decimal point, so "1,5" is not a number. The good item id beside it is lost here
  // too; read_add_item_answer is the one that recovers it.
  auto bad = parse_add_item_response("<AddItemResponse><Fees><Fee><Name>F</Name><Fee>1,5</Fee></Fee></Fees>"
                                     "<ItemID>1</ItemID></AddItemResponse>");
  ASSERT_FALSE(bad);
  // The reader's words after the sentence, no call name.
  EXPECT_EQ(bad.error(), "eBay's answer could not be read: invalid float literal. Try again in a few minutes.");
}

// One answer carries an item id, a fee and a warning, so whatever is absent from a result was left
// out by the function and not by the answer.
TEST(TradingItemCalls, VerifyHasNoItemIdAndEndItemNoFees) {
  const std::string answer =
      "<R><ItemID>110</ItemID><Fees><Fee><Name>F</Name><Fee>1</Fee></Fee></Fees>" +
      error_entry("<SeverityCode>Warning</SeverityCode>") + "</R>";
  // The item id is dropped although the answer has one, so the result of a verification cannot be
  // taken for a listing that exists. Fees and warnings still come through.
  for (auto* parse : {parse_verify_add_item_response, parse_verify_add_fixed_price_item_response}) {
    auto verified = parse(answer);
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(verified->item_id, std::nullopt);
    EXPECT_EQ(verified->fees.size(), 1u);
    EXPECT_EQ(verified->warnings.size(), 1u);
  }
  auto ended = parse_end_item_response(answer);
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(ended->item_id, "110");
  EXPECT_TRUE(ended->fees.empty());
  EXPECT_EQ(ended->warnings.size(), 1u);
}

// The ids are sent as msg-2 then msg-1 to show that containers are not sorted. A correlation id is
// carried along with its result and does not decide the position.
TEST(AddItemsAnswer, ContainersKeepTheirOrderAndCorrelationIds) {
  auto result = parse_add_items_response(
      "<AddItemsResponse>"
      "<AddItemResponseContainer><CorrelationID>msg-2</CorrelationID><ItemID>202</ItemID>"
      "<Fees><Fee><Name>F</Name><Fee currencyID=\"GBP\">2</Fee></Fee></Fees>" +
      error_entry("<ErrorCode>w</ErrorCode><SeverityCode>Warning</SeverityCode>") +
      "</AddItemResponseContainer>"
      "<AddItemResponseContainer><CorrelationID>msg-1</CorrelationID>" +
      error_entry("<ErrorCode>e</ErrorCode><SeverityCode>Error</SeverityCode>") +
      "</AddItemResponseContainer>"
      "<AddItemResponseContainer><ItemID>303</ItemID></AddItemResponseContainer>" +
      error_entry("<ErrorCode>top</ErrorCode><SeverityCode>Warning</SeverityCode>") + "</AddItemsResponse>");
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->containers.size(), 3u);
  EXPECT_EQ(result->containers[0].correlation_id, "msg-2");
  EXPECT_EQ(result->containers[0].result.item_id, "202");
  EXPECT_EQ(result->containers[0].result.fees, (std::vector<EbayFee>{{"F", 2.0, "GBP"}}));
  EXPECT_EQ(result->containers[0].result.warnings.size(), 1u);
  EXPECT_TRUE(result->containers[0].result.errors.empty());
  EXPECT_EQ(result->containers[1].correlation_id, "msg-1");
  EXPECT_EQ(result->containers[1].result.item_id, std::nullopt);
  EXPECT_EQ(result->containers[1].result.errors.size(), 1u);
  // The two missing ids differ: an absent correlation id becomes an empty string, while an absent
  // item id, as in the second container, stays without a value.
  EXPECT_EQ(result->containers[2].correlation_id, "");
  EXPECT_EQ(result->containers[2].result.item_id, "303");
  // Top-level entries are all errors of the call, warnings included.
  EXPECT_EQ(result->errors, (std::vector<EbayIssue>{{"top", "Unknown error", "Warning"}}));
}

// The fields come from three levels of the item, with outer blanks and the line feed trimmed. The
// Warning entry does not stop the snapshot from being built.
TEST(GetItemAnswer, BuildsTheSnapshotFromTheItem) {
  auto snapshot = parse_get_item_response(
      "<GetItemResponse><Item><ItemID> 110 </ItemID><ListingType> FixedPriceItem </ListingType>"
      "<Quantity>4</Quantity><SellingStatus><QuantitySold>1</QuantitySold><BidCount>0</BidCount>"
      "<ListingStatus> Active\n</ListingStatus></SellingStatus>"
      "<ListingDetails><StartTime>2026-01-01T00:00:00.000Z</StartTime></ListingDetails></Item>" +
      error_entry("<ErrorCode>w</ErrorCode><SeverityCode>Warning</SeverityCode>") + "</GetItemResponse>");
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->item_id, "110");
  EXPECT_EQ(snapshot->listing_type, "FixedPriceItem");
  // Absent texts become empty strings and absent counts zero, but an absent end time stays without
  // a value, so a listing with no end time can be told apart.
  EXPECT_EQ(snapshot->listing_duration, "");
  EXPECT_EQ(snapshot->quantity, 4);
  EXPECT_EQ(snapshot->quantity_sold, 1);
  EXPECT_EQ(snapshot->listing_status, "Active");
  EXPECT_EQ(snapshot->start_time, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(snapshot->end_time, std::nullopt);

  // The item id is all that a snapshot needs. Without SellingStatus and ListingDetails the counts
  // are still set, so a zero may mean that eBay sent nothing.
  auto bare = parse_get_item_response("<GetItemResponse><Item><ItemID>7</ItemID></Item></GetItemResponse>");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->quantity, 0);
  EXPECT_EQ(bare->quantity_sold, 0);
  EXPECT_EQ(bare->bid_count, 0);
  EXPECT_EQ(bare->listing_status, "");
}

// The first failure found decides the message: an Error entry is reported before a missing item,
// and a missing item before a missing item id. An unreadable field refuses the answer with the
// reader's sentence instead of a GetItem one.
TEST(GetItemAnswer, FailsInTheStatedOrder) {
  const std::string item = "<Item><ItemID>110</ItemID></Item>";
  // In the first row the warning is skipped, entry 17 is reported and entry 18 is not mentioned.
  // The blank id contains U+2003, which the XML reading does not trim, so the test for blankness
  // must know Unicode spaces as well.
  struct Case {
    const char* name;
    std::string xml;
    std::string error;
  } cases[] = {
      {"the first entry of severity Error",
       "<R>" + item + error_entry("<ErrorCode>w</ErrorCode><SeverityCode>Warning</SeverityCode>") +
           error_entry("<ErrorCode>17</ErrorCode><ShortMessage>gone</ShortMessage><SeverityCode>Error</SeverityCode>") +
           error_entry("<ErrorCode>18</ErrorCode>") + "</R>",
       "GetItem failed [17]: gone"},
      {"no severity counts as Error", "<R>" + item + error_entry("") + "</R>", "GetItem failed [unknown]: Unknown error"},
      {"an error comes before a missing item", "<R>" + error_entry("<ErrorCode>1</ErrorCode>") + "</R>",
       "GetItem failed [1]: Unknown error"},
      {"another answer", "<AddItemResponse><ItemID>1</ItemID></AddItemResponse>", "GetItem response missing item data."},
      {"blank item id", "<R><Item><ItemID>\xE2\x80\x83 </ItemID></Item></R>", "GetItem response missing item id."},
      {"no item id", "<R><Item/></R>", "GetItem response missing item id."},
      {"unreadable quantity", "<R><Item><ItemID>1</ItemID><Quantity/></Item></R>",
       "eBay's answer could not be read: cannot parse integer from empty string. Try again in a few minutes."},
  };
  for (const auto& c : cases) {
    auto result = parse_get_item_response(c.xml);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // Entries of other severities are dropped, not reported.
  auto lower = parse_get_item_response("<R>" + item + error_entry("<SeverityCode>error</SeverityCode>") + "</R>");
  // Here "error" in lower case is not "Error", so the snapshot is returned. That is the reverse of
  // the add calls, where any severity other than "Warning" counts as an error.
  ASSERT_TRUE(lower) << lower.error();
  EXPECT_EQ(lower->item_id, "110");
}

// A listing may exist even though one fee cannot be read, so a refused answer is read a second
// time for its item id and entries alone. If that finds neither an item id nor an error, the full
// reading's failure is returned.
TEST(AddAnswerReRead, AnAnswerTheFullReadingRefusesIsJudgedByItsItemIdAndErrors) {
  const std::string bad_fee = "<Fees><Fee><Name>F</Name><Fee currencyID=\"USD\">1,5</Fee></Fee></Fees>";
  // A second reading that succeeds adds this warning after eBay's own, with the first reading's
  // words inside, so the loss of the fees is not silent.
  const EbayIssue kept{"ADD", add_answer_read_warning("invalid float literal"), "Warning"};
  struct Case {
    std::string name;
    std::string inside;  // the answer element's content
    std::optional<std::string> item_id;
    std::vector<EbayFee> fees;
    std::vector<EbayIssue> errors;
    std::vector<EbayIssue> warnings;
    // The default lets the rows that succeed leave this member out.
    bool fails = false;
  };
  // In the third row there is no item id, but entry 9 is enough to judge by, and entry 8 comes
  // before the added warning. The last row has a repeated ItemID, which the second reading refuses
  // as well.
  const std::vector<Case> cases = {
      {"read in full", "<ItemID>110</ItemID><Fees><Fee><Name>F</Name><Fee>1.5</Fee></Fee></Fees>", "110",
       {{"F", 1.5, std::nullopt}}, {}, {}},
      {"an unparsable fee keeps the item id", "<ItemID>110</ItemID>" + bad_fee, "110", {}, {}, {kept}},
      {"an unparsable fee keeps eBay's errors",
       bad_fee + error_entry("<ErrorCode>9</ErrorCode><LongMessage>no</LongMessage><SeverityCode>Error</SeverityCode>") +
           error_entry("<ErrorCode>8</ErrorCode><SeverityCode>Warning</SeverityCode>"),
       std::nullopt, {}, {{"9", "no", "Error"}}, {{"8", "Unknown error", "Warning"}, kept}},
      {"nothing found", bad_fee, std::nullopt, {}, {}, {}, true},
      {"a blank item id is nothing found", "<ItemID> </ItemID>" + bad_fee, std::nullopt, {}, {}, {}, true},
      {"two item ids refuse the second reading too", "<ItemID>1</ItemID><ItemID>2</ItemID>", std::nullopt, {}, {},
       {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The outcome must be the same for both calls, so every row runs under both root names.
    for (const std::string root : {"AddItemResponse", "AddFixedPriceItemResponse"}) {
      const std::string xml = "<" + root + "><Ack>Success</Ack>" + c.inside + "</" + root + ">";
      auto read = read_add_item_answer(xml);
      if (c.fails) {
        // The full reading's own words, for the publishing path to word.
        ASSERT_FALSE(read);
        // The failure carries the bare words, and the parse function wraps the same words in its
        // sentence. Comparing the two keeps them from drifting apart.
        EXPECT_TRUE(is_unreadable_trading_answer(read.error()));
        EXPECT_EQ("eBay's answer could not be read: " + read.error().message + ". Try again in a few minutes.",
                  parse_add_item_response(xml).error().message);
        continue;
      }
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->item_id, c.item_id);
      EXPECT_EQ(read->fees, c.fees);
      EXPECT_EQ(read->errors, c.errors);
      EXPECT_EQ(read->warnings, c.warnings);
    }
  }
}

// A bad fee in one container refuses the whole document, so the second reading covers all the
// containers. One that yields neither an item id nor an error is dropped, and positions may
// therefore differ from those in the answer.
TEST(AddAnswerReRead, AnAddItemsAnswerKeepsItsContainersAndWarnsOnEachOfThem) {
  const std::string bad_fee = "<Fees><Fee><Name>F</Name><Fee>x</Fee></Fee></Fees>";
  auto read = read_add_items_answer(
      "<AddItemsResponse><AddItemResponseContainer><ItemID>1</ItemID>" + bad_fee +
      "<CorrelationID>b</CorrelationID></AddItemResponseContainer>"
      "<AddItemResponseContainer><CorrelationID>a</CorrelationID>" +
      error_entry("<ErrorCode>e</ErrorCode><SeverityCode>Error</SeverityCode>") +
      "</AddItemResponseContainer><AddItemResponseContainer>" + bad_fee + "</AddItemResponseContainer>" +
      error_entry("<ErrorCode>top</ErrorCode>") + "</AddItemsResponse>");
  ASSERT_TRUE(read) << read.error();
  const std::string refusal = "invalid float literal";
  const EbayIssue kept{"ADD_ITEMS", add_answer_read_warning(refusal), "Warning"};
  ASSERT_EQ(read->containers.size(), 2u);  // the empty container tells nothing
  EXPECT_EQ(read->containers[0].correlation_id, "b");
  EXPECT_EQ(read->containers[0].result.item_id, "1");
  EXPECT_TRUE(read->containers[0].result.errors.empty());
  EXPECT_EQ(read->containers[0].result.warnings, (std::vector<EbayIssue>{kept}));
  EXPECT_EQ(read->containers[1].correlation_id, "a");
  EXPECT_EQ(read->containers[1].result.errors, (std::vector<EbayIssue>{{"e", "Unknown error", "Error"}}));
  // This container had no bad fee of its own. It gets the warning too, because its result also
  // comes from the second reading.
  EXPECT_EQ(read->containers[1].result.warnings, (std::vector<EbayIssue>{kept}));
  // The added warning goes to the containers alone; the top-level list holds just what eBay sent.
  EXPECT_EQ(read->errors, (std::vector<EbayIssue>{{"top", "Unknown error", "Error"}}));

  // The only container tells nothing and there is no top-level entry, so the call fails with the
  // first reading's words.
  auto nothing = read_add_items_answer("<AddItemsResponse><AddItemResponseContainer>" + bad_fee +
                                       "</AddItemResponseContainer></AddItemsResponse>");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, refusal);

  // A container with just a correlation id is kept when the full reading succeeds. Dropping such
  // containers belongs to the second reading.
  auto whole = read_add_items_answer("<AddItemsResponse><AddItemResponseContainer><CorrelationID>a</CorrelationID>"
                                     "</AddItemResponseContainer></AddItemsResponse>");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_TRUE(whole->containers.front().result.warnings.empty());  // read in full: no warning
}

// Whatever the call, a refused answer says first that eBay's answer could not
// be read, then the reader's words, cut as a quote from a reply is. The add
// answers as the publishing path judges them keep the words alone.
TEST(TradingAnswers, ARefusedAnswerOfEveryCallSaysItCouldNotBeReadThenTheReadersWords) {
  using namespace std::string_literals;
  // The `s` suffix keeps the NUL and what follows it; built from a plain literal, the string would
  // end there. `<R>` is 3 bytes and the Ack element 18, so the NUL stands at offset 21, counted
  // from zero.
  const std::string nul = "<R><Ack>Success</Ack>\0<ItemID>1</ItemID></R>"s;
  const std::string words = "a character XML does not allow (U+0000) at offset 21";
  const auto message_of = [](const auto& read) { return read ? std::string("(read)") : read.error().message; };
  const auto unreadable = [](const auto& read) { return !read && is_unreadable_trading_answer(read.error()); };
  // The functions return different result types, so each is reduced to its message and whether the
  // failure counts as unreadable. That lets one table hold them all.
  struct Reader {
    const char* name;
    std::function<std::pair<std::string, bool>(std::string_view)> read;
  };
  // The inner lambda copies `parse`, which is a parameter here and would dangle if it were
  // captured by reference.
  const auto reader = [&](const char* name, auto parse) {
    return Reader{name, [=](std::string_view xml) {
                    auto read = parse(xml);
                    return std::pair{message_of(read), unreadable(read)};
                  }};
  };
  const std::vector<Reader> worded = {
      reader("AddItem", parse_add_item_response),
      reader("AddFixedPriceItem", parse_add_fixed_price_item_response),
      reader("ReviseItem", parse_revise_item_response),
      reader("ReviseFixedPriceItem", parse_revise_fixed_price_item_response),
      reader("VerifyAddItem", parse_verify_add_item_response),
      reader("VerifyAddFixedPriceItem", parse_verify_add_fixed_price_item_response),
      reader("EndItem", parse_end_item_response),
      reader("AddItems", parse_add_items_response),
      reader("GetItem", parse_get_item_response),
      reader("GeteBayDetails services", parse_shipping_service_details_response),
      reader("GeteBayDetails packages", parse_shipping_package_details_response),
      reader("GetUser", parse_trading_get_user_response),
  };
  for (const Reader& r : worded) {
    SCOPED_TRACE(r.name);
    // The flag is true for the full sentence and, further down, for the bare words. Callers can
    // rely on it without comparing texts.
    EXPECT_EQ(r.read(nul), std::pair("eBay's answer could not be read: " + words + ". Try again in a few minutes.",
                                     true));
  }
  for (const Reader& r : {reader("AddItem judged", read_add_item_answer),
                          reader("AddItems judged", read_add_items_answer)}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.read(nul), std::pair(words, true));
  }

  // Words that quote the answer at length are cut.
  const std::string long_name(5000, 'n');
  // The attribute name is repeated, so the fault quotes all 5000 letters of it. The quote is cut
  // and ends in an ellipsis before the closing words are added, which is why the advice to try
  // again survives.
  const auto [message, refused] =
      worded.front().read("<R " + long_name + "=\"1\" " + long_name + "=\"2\"><Ack>Success</Ack></R>");
  EXPECT_TRUE(refused);
  EXPECT_TRUE(message.starts_with("eBay's answer could not be read: a repeated attribute `nnn")) << message;
  EXPECT_TRUE(message.ends_with("\xE2\x80\xA6. Try again in a few minutes.")) << message;
  // The fixed wording around the quote takes 62 characters; the 100 leaves room for that and the
  // three bytes of the ellipsis.
  EXPECT_LT(message.size(), services::kQuotedReplyMaxChars + 100);
}

}  // namespace
}  // namespace kerbonix::ebay::api
