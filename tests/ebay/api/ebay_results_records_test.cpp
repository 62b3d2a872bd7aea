// The eBay results records in their JSON forms: one table of texts, each
// decoded by its record and written back (or refused), then what a text can't
// show: non-finite prices, the value tree's member order, the empty payload,
// the tolerant read of the stored column and the list copies.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ebay/api/ebay_results_records.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::api {
namespace results_records_test {

// The text written back, or "error: " and the decoder's message.
template <class T>
std::string round_trip(const std::string& text) {
  // Decodes the text into T and encodes that record again, so one call shows both what the reader
  // accepts and the form the writer gives it. A refusal comes back as text too, which lets the
  // table hold both outcomes in one column. The records are written as JSON objects, beginning
  // with a brace, so a written record cannot be mistaken for the "error: " prefix.
  auto decoded = records::decode_text<T>(text);
  if (!decoded) return "error: " + decoded.error().message;
  return records::encode_text(*decoded);
}

using RoundTrip = std::string (*)(const std::string&);

// The record is a plain function pointer because the round_trip instantiations share one
// signature, which lets cases for different record types sit in one vector.
struct CodecCase {
  const char* name;
  RoundTrip record;
  std::string input;
  std::string expected;  // the text written back, or "error: " and a part of the message
};

// A run of members without braces, to be placed between the title and the item specifics in an
// expected details text.
const std::string kNullDetails =
    R"("description":null,"price":null,"currency":null,"category_id":null,"category_path":null,"condition":null)";
// What {"count":0} turns into when written back: the absent figures appear as null instead of
// being left out.
const std::string kZeroStats =
    R"({"count":0,"min":null,"max":null,"mean":null,"median":null,"trimmed_mean_20":null,"p60":null})";
// Opens the object without closing it; kPayloadTail supplies the closing brace. A text built from
// these pieces is valid JSON only if it starts with the one and ends with the other, with commas
// between.
const std::string kPayloadHead = R"({"status":"ok","notes":[],"queries":[],"items":[])";
// The short input form of the stats, with just the required count; kPayloadWritten holds the long
// form the writer makes of it.
const std::string kPayloadStats = R"("stats":{"item_price":{"count":0}},"strategies":[])";
const std::string kPayloadTail = R"("updated_at":"2026-01-01T00:00:00+00:00"})";
// Built from kPayloadHead and kZeroStats, so it must stay below them: constants in one source file
// are initialized from top to bottom. It ends in a comma, and the cases go on with has_more or
// other members.
const std::string kPayloadWritten = kPayloadHead + R"(,"stats":{"item_price":)" + kZeroStats +
                                    R"(,"total_price":null},"strategies":[],"currency":null,"marketplace_id":null,)";

// A payload text with `extra` members among the required ones.
std::string payload_text(const std::string& extra) {
  // A non-empty `extra` must end with a comma, because the tail follows it directly. It is added
  // after the head, so a "notes" member passed here is the second one in the object and gives the
  // duplicate field error.
  return kPayloadHead + "," + kPayloadStats + "," + extra + kPayloadTail;
}

std::vector<CodecCase> codec_cases() {
  // Unknown members are skipped, but a repeated member of the record is refused. Inside
  // item_specifics, which holds free names, a repeated name is allowed and the later value wins.
  // An integer price is accepted and written as 12.0, while "12" in quotes is not converted.
  const RoundTrip details = &round_trip<EbayBrowseItemDetails>;
  // The count must be written as an integer, so 3.0 is refused although its value is whole.
  // 9223372036854775808 is 2 to the power 63, one more than a signed 64-bit integer can hold.
  const RoundTrip stats = &round_trip<EbayResultStats>;
  // A missing total_price and a null one read the same, and both are written as null; item_price
  // has no such default.
  const RoundTrip bundle = &round_trip<EbayResultStatsBundle>;
  // An array is read as the members in order, so ["median","Median",12] is accepted, but the
  // record is written back as an object. Two of the three values are refused, not filled up with a
  // default.
  const RoundTrip strategy = &round_trip<EbayPricingStrategy>;
  // Apart from match_type, absent members are left out when written. An empty selected_results is
  // dropped as well, so a missing list and an empty one give the same text, yet an explicit null
  // for it is refused.
  const RoundTrip match = &round_trip<EbayResultMatchInfo>;
  // Unlike the match info, absent optional members are written as null. Shipping cost 0 stays 0.0
  // and must not collapse into null, which would turn free shipping into an unknown cost.
  const RoundTrip item = &round_trip<EbayResultItem>;
  const RoundTrip query = &round_trip<EbayResultQuery>;
  // An empty object is enough, with the flag defaulting to false, but an explicit null flag is
  // refused. The positional form may stop early: ["7"] gives an id and defaults for the rest,
  // while an empty array is refused. When absent, category_id is written as null and category_name
  // is left out.
  const RoundTrip category = &round_trip<EbayResultsSearchCategory>;
  // The writer treats absent members in two ways: currency and marketplace_id appear as null,
  // while fields, details, match_info, the page numbers and search_category are left out. has_more
  // is written even when it was missing, as false. Page numbers must be integers but their range
  // is not checked, so -1 passes through. After the closing brace whitespace is accepted and other
  // characters are refused.
  const RoundTrip payload = &round_trip<EbayResultsPayload>;
  // Shared by the cases that spell the same record differently. It has the members in the record's
  // own order, whatever order the input used, and includes the empty item_specifics.
  const std::string minimal_details_out =
      R"({"item_id":"1","title":"T",)" + kNullDetails + R"(,"item_specifics":{},"item_url":null,"image_url":null})";
  // Expected errors give the part of the message that identifies the refusal, not the full text.
  // In the positional cases the count matters: ten of eleven values report an invalid length,
  // while a twelfth reports trailing characters. The case with 200 nested brackets sits under an
  // unknown member, so the depth limit applies to skipped values too.
  return {
      {"details with only the required members", details, R"({"title":"T","item_specifics":{},"item_id":"1"})",
       minimal_details_out},
      {"details unknown member skipped", details,
       R"({"item_id":"1","title":"T","item_specifics":{},"extra":{"deep":[1,2]}})", minimal_details_out},
      {"details positional", details, R"(["1","T",null,null,null,null,null,null,{},null,null])",
       minimal_details_out},
      {"details positional short", details, R"(["1","T",null,null,null,null,null,null,{},null])",
       "error: invalid length 10, expected struct EbayBrowseItemDetails with 11 elements"},
      {"details positional long", details, R"(["1","T",null,null,null,null,null,null,{},null,null,null])",
       "error: trailing characters"},
      {"details without item_specifics", details, R"({"item_id":"1","title":"T"})",
       "error: missing field `item_specifics`"},
      {"details specific that is a number", details, R"({"item_id":"1","title":"T","item_specifics":{"A":5}})",
       "error: invalid type: integer `5`"},
      {"details repeated specific keeps the later", details,
       R"({"item_id":"1","title":"T","item_specifics":{"Brand":"A","Brand":"B"}})",
       R"({"item_id":"1","title":"T",)" + kNullDetails +
           R"(,"item_specifics":{"Brand":"B"},"item_url":null,"image_url":null})"},
      {"details integer price reads as float", details, R"({"item_id":"1","title":"T","price":12,"item_specifics":{}})",
       R"({"item_id":"1","title":"T","description":null,"price":12.0,"currency":null,"category_id":null,)"
       R"("category_path":null,"condition":null,"item_specifics":{},"item_url":null,"image_url":null})"},
      {"details price in a string", details, R"({"item_id":"1","title":"T","price":"12","item_specifics":{}})",
       "error: invalid type: string"},
      {"details null title", details, R"({"item_id":"1","title":null,"item_specifics":{}})",
       "error: invalid type: null"},
      {"details duplicate member", details, R"({"item_id":"1","item_id":"2","title":"T","item_specifics":{}})",
       "error: duplicate field `item_id`"},
      {"stats with only a zero count", stats, R"({"count":0})", kZeroStats},
      {"stats fractional count", stats, R"({"count":3.0})", "error: invalid type"},
      {"stats count beyond 64 bits", stats, R"({"count":9223372036854775808})", "error: invalid"},
      {"stats positional", stats, R"([2,1,3,2,2,2,2.5])",
       R"({"count":2,"min":1.0,"max":3.0,"mean":2.0,"median":2.0,"trimmed_mean_20":2.0,"p60":2.5})"},
      {"bundle without total_price", bundle, R"({"item_price":{"count":0}})",
       R"({"item_price":)" + kZeroStats + R"(,"total_price":null})"},
      {"bundle with null total_price", bundle, R"({"item_price":{"count":0},"total_price":null})",
       R"({"item_price":)" + kZeroStats + R"(,"total_price":null})"},
      {"bundle that is a text", bundle, R"("stats")", "error: invalid type: string \"stats\", expected struct EbayResultStatsBundle"},
      {"bundle without item_price", bundle, R"({"total_price":null})", "error: missing field `item_price`"},
      {"strategy positional", strategy, R"(["median","Median",12])", R"({"key":"median","label":"Median","price":12.0})"},
      {"strategy positional short", strategy, R"(["median","Median"])",
       "error: invalid length 2, expected struct EbayPricingStrategy with 3 elements"},
      {"match with only match_type", match, R"({"match_type":"selected","other":1})", R"({"match_type":"selected"})"},
      {"match null selected_results", match, R"({"match_type":"selected","selected_results":null})",
       "error: invalid type: null"},
      {"match keeps stored texts and fields", match,
       R"({"match_type":"manual","reason":"old","selected_results":[],"selected_fields":{"title":"T"}})",
       R"({"match_type":"manual","reason":"old","selected_fields":{"title":"T"}})"},
      {"match selected field that is a number", match, R"({"match_type":"selected","selected_fields":{"title":1}})",
       "error: invalid type: integer `1`"},
      {"match positional short", match, R"(["selected",null,null,[]])",
       "error: invalid length 4, expected struct EbayResultMatchInfo with 5 elements"},
      {"item with missing optionals", item, R"({"item_id":"1","title":"T","price":12,"currency":"USD"})",
       R"({"item_id":"1","title":"T","price":12.0,"currency":"USD","shipping_cost":null,"total_price":null,)"
       R"("condition":null,"category_id":null,"category_path":null,"buying_options":null,"item_url":null,"image_url":null})"},
      {"item free shipping", item,
       R"({"item_id":"1","title":"T","price":12.5,"currency":"USD","shipping_cost":0,"total_price":12.5,)"
       R"("buying_options":["FIXED_PRICE"]})",
       R"({"item_id":"1","title":"T","price":12.5,"currency":"USD","shipping_cost":0.0,"total_price":12.5,)"
       R"("condition":null,"category_id":null,"category_path":null,"buying_options":["FIXED_PRICE"],"item_url":null,"image_url":null})"},
      {"item price in a string", item, R"({"item_id":"1","title":"T","price":"12","currency":"USD"})",
       "error: invalid type: string"},
      {"item without currency", item, R"({"item_id":"1","title":"T","price":12})", "error: missing field `currency`"},
      {"item positional short", item, R"(["1","T",12,"USD",null,null,null,null,null,null,null])",
       "error: invalid length 11, expected struct EbayResultItem with 12 elements"},
      {"query with only a source", query, R"({"source":"title"})",
       R"({"source":"title","query":null,"gtin":null,"category_id":null})"},
      {"query without source", query, R"({"query":"x"})", "error: missing field `source`"},
      {"query positional short", query, R"(["title",null,null])",
       "error: invalid length 3, expected struct EbayResultQuery with 4 elements"},
      {"search category empty object", category, R"({})", R"({"category_id":null,"fallback_to_all_ebay":false})"},
      {"search category with a name", category, R"({"category_id":"7","category_name":"Cameras"})",
       R"({"category_id":"7","category_name":"Cameras","fallback_to_all_ebay":false})"},
      {"search category positional with the id alone", category, R"(["7"])",
       R"({"category_id":"7","fallback_to_all_ebay":false})"},
      {"search category empty array", category, R"([])",
       "error: invalid length 0, expected struct EbayResultsSearchCategory with 3 elements"},
      {"search category null flag", category, R"({"fallback_to_all_ebay":null})", "error: invalid type: null"},
      {"payload with only the required members", payload, payload_text("") + " \n\t\r",
       kPayloadWritten + R"("has_more":false,)" + kPayloadTail},
      {"payload trailing characters", payload, payload_text("") + " x", "error: trailing characters"},
      {"payload with everything optional", payload,
       payload_text(R"("fields":{},"details":[],"currency":"USD","marketplace_id":"EBAY_US",)"
                    R"("match_info":{"match_type":"selected"},"current_page":-1,"page_size":50,"total_pages":3,)"
                    R"("has_more":true,"search_category":{"category_id":"7"},)"),
       kPayloadHead + R"(,"fields":{},"details":[],"stats":{"item_price":)" + kZeroStats +
           R"(,"total_price":null},"strategies":[],"currency":"USD","marketplace_id":"EBAY_US",)"
           R"("match_info":{"match_type":"selected"},"current_page":-1,"page_size":50,"total_pages":3,)"
           R"("has_more":true,"search_category":{"category_id":"7","fallback_to_all_ebay":false},)" +
           kPayloadTail},
      {"payload null currency", payload, payload_text(R"("currency":null,"marketplace_id":null,)"),
       kPayloadWritten + R"("has_more":false,)" + kPayloadTail},
      {"payload fractional page", payload, payload_text(R"("current_page":2.0,)"), "error: invalid type"},
      {"payload page in a string", payload, payload_text(R"("current_page":"2",)"), "error: invalid type: string"},
      {"payload page beyond 64 bits", payload, payload_text(R"("current_page":9223372036854775808,)"),
       "error: invalid"},
      {"payload null has_more", payload, payload_text(R"("has_more":null,)"), "error: invalid type: null"},
      {"payload second notes member", payload, payload_text(R"("notes":null,)"), "error: duplicate field `notes`"},
      {"payload fields value that is a number", payload, payload_text(R"("fields":{"title":1},)"),
       "error: invalid type: integer `1`"},
      {"payload without updated_at", payload, kPayloadHead + "," + kPayloadStats + "}",
       "error: missing field `updated_at`"},
      {"payload without stats", payload, kPayloadHead + R"(,"strategies":[],)" + kPayloadTail,
       "error: missing field `stats`"},
      {"payload nested too deep", payload, payload_text(R"("x":)" + std::string(200, '[') + std::string(200, ']') + ","),
       "error: "},
      {"payload positional without updated_at", payload,
       R"(["ok",[],[],[],null,null,{"item_price":{"count":0}},[],null,null,null,null,null,null,false,null])",
       "error: invalid length 16, expected struct EbayResultsPayload with 17 elements"},
      {"payload positional", payload,
       R"(["ok",[],[],[],null,null,{"item_price":{"count":0}},[],null,null,null,null,null,null,false,null,)"
       R"("2026-01-01T00:00:00+00:00"])",
       kPayloadWritten + R"("has_more":false,)" + kPayloadTail},
  };
}

TEST(EbayResultsRecordsJson, TextsDecodeAndWriteBackOrAreRefused) {
  for (const CodecCase& c : codec_cases()) {
    const std::string got = c.record(c.input);
    // The prefix decides the kind of comparison: refusals match on a part of the message, written
    // records must match exactly.
    if (c.expected.starts_with("error: ")) {
      // substr(7) cuts off the seven characters of "error: ". If nothing follows the prefix, the
      // search is for an empty string, which is found at once, so any refusal passes. Checking the
      // prefix on the result as well keeps a successfully written text from passing because it
      // happens to contain the fragment.
      EXPECT_TRUE(got.starts_with("error: ") && got.find(c.expected.substr(7)) != std::string::npos)
          << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

TEST(EbayResultsRecordsJson, NonFinitePricesAreWrittenAsNullAndReadBackAsNone) {
  // The values go in member order: count 2, min NaN, max infinity, then mean, median, trimmed mean
  // and p60 at 1.5. JSON has no notation for the first two figures.
  EbayResultStats stats{2, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        1.5, 1.5, 1.5, 1.5};
  const std::string text = records::encode_text(stats);
  EXPECT_EQ(text, R"({"count":2,"min":null,"max":null,"mean":1.5,"median":1.5,"trimmed_mean_20":1.5,"p60":1.5})");
  const auto back = records::decode_text<EbayResultStats>(text);
  ASSERT_TRUE(back);
  // The optional figures accept null, so the record can still be read, with the non-finite values
  // lost.
  EXPECT_FALSE(back->min.has_value());
  EXPECT_FALSE(back->max.has_value());

  // A required price that is not finite is written as null, which the reader refuses.
  EbayResultsPayload payload = empty_ebay_results_payload("2026-01-01T00:00:00+00:00");
  payload.items.push_back({.item_id = "1", .title = "T", .price = std::nan(""), .currency = "USD"});
  EXPECT_FALSE(decode_ebay_results_payload(serialize_ebay_results_payload(payload)));
}

TEST(EbayResultsRecordsJson, EmptyPayloadAndItsValueTree) {
  const EbayResultsPayload empty = empty_ebay_results_payload("2026-01-01T00:00:00.123+00:00");
  // The empty payload still lists its four strategies, with null prices, and repeats the given
  // time unchanged, milliseconds included. One piece uses the R"x( delimiter because its label
  // ends in a parenthesis followed by a quote, which would close a plain raw string.
  EXPECT_EQ(serialize_ebay_results_payload(empty),
            kPayloadHead + R"(,"stats":{"item_price":)" + kZeroStats +
                R"(,"total_price":null},"strategies":[{"key":"median","label":"Median","price":null},)"
                R"x({"key":"trimmed_mean_20","label":"Trimmed mean (20%)","price":null},)x"
                R"({"key":"mean","label":"Mean","price":null},{"key":"p60","label":"60th percentile","price":null}],)"
                R"("currency":null,"marketplace_id":null,"has_more":false,"updated_at":"2026-01-01T00:00:00.123+00:00"})");

  EbayResultsPayload payload = empty;
  // Title is given before brand on purpose, so that finding brand first in the tree shows sorting
  // by name.
  payload.fields = EbayTextMap{{"title", "T"}, {"brand", "B"}};
  payload.search_category = EbayResultsSearchCategory{.category_id = "7", .category_name = std::nullopt};
  // The value tree orders its members by name, whereas the serialized text keeps the record's
  // order, starting with status. Code that needs the written order must not go through the tree.
  const Json tree = ebay_results_payload_to_json_value(payload);
  std::vector<std::string> keys;
  for (const auto& [key, value] : tree.items()) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(tree.at("fields").begin().key(), "brand");
  // An absent category name is left out of the tree too, as in the text form.
  EXPECT_EQ(tree.at("search_category").dump(), R"({"category_id":"7","fallback_to_all_ebay":false})");
  const auto back = ebay_results_payload_from_json_value(tree);
  ASSERT_TRUE(back);
  // Reading finds members by name, so the changed order loses nothing and the record comes back
  // equal.
  EXPECT_EQ(*back, payload);
}

TEST(EbayResultsRecordsJson, AValueTreeArrayTooLongIsRefused) {
  // Four values for a record of three members. From text, an overlong array is reported as
  // trailing characters; from a value tree the message speaks of fewer elements expected.
  const Json strategy = Json::array({"median", "Median", 12, "extra"});
  const auto decoded = records::decode<EbayPricingStrategy>(strategy);
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().message.find("fewer elements in array"), std::string::npos) << decoded.error().message;
}

TEST(EbayResultsRecordsJson, StoredColumnReadsTolerantly) {
  // An absent column, text that is not JSON and JSON without the required members all give an
  // empty result, so a caller cannot tell them apart and gets no message.
  EXPECT_FALSE(parse_optional_ebay_results_payload(std::nullopt));
  EXPECT_FALSE(parse_optional_ebay_results_payload(std::string("{not json")));
  EXPECT_FALSE(parse_optional_ebay_results_payload(std::string(R"({"status":"ok"})")));
  const EbayResultsPayload empty = empty_ebay_results_payload("2026-01-01T00:00:00+00:00");
  // The strict writer's output must pass the tolerant reader unchanged.
  EXPECT_EQ(parse_optional_ebay_results_payload(serialize_ebay_results_payload(empty)), empty);
}

TEST(EbayResultsRecordsCopies, QueriesLoseTheirCategoryAndItemsFollowTheCurrency) {
  const std::vector<EbayResultQuery> queries{{"title", "Nikon F3", std::nullopt, "15230"},
                                             {"barcode", std::nullopt, "0012345678905", std::nullopt}};
  // The target starts with an entry that has its own category, to show that copying appends and
  // leaves earlier entries alone.
  std::vector<EbayResultQuery> out{{"manual", "x", std::nullopt, "1"}};
  extend_cloned_ebay_result_queries(queries, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].category_id, "1");
  // The copy loses category 15230 but keeps source and text; the source list still has it
  // afterwards.
  EXPECT_EQ(out[1], (EbayResultQuery{"title", "Nikon F3", std::nullopt, std::nullopt}));
  EXPECT_EQ(out[2], queries[1]);
  EXPECT_EQ(queries[0].category_id, "15230");

  std::vector<EbayResultItem> items(3);
  items[0] = {.item_id = "a", .currency = "EUR"};
  items[1] = {.item_id = "b", .currency = "USD"};
  items[2] = {.item_id = "c", .currency = "USD"};
  // The position is the caller's cursor, which the function moves past what it has looked at. With
  // USD, the first call skips a and returns b, the second returns c, and the third finds nothing,
  // ending the loop.
  std::size_t position = 0;
  std::vector<std::string> seen;
  while (auto next = next_cloned_ebay_result_item(items, "USD", position)) seen.push_back(next->item_id);
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
  // Without this reset the next check would pass simply because the list was used up. Starting
  // from the front shows that the currency is compared with case, so "usd" matches none of the USD
  // items.
  position = 0;
  EXPECT_FALSE(next_cloned_ebay_result_item(items, "usd", position));
}

}  // namespace results_records_test
}  // namespace kerbonix::ebay::api
