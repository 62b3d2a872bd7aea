/*
 * Checks Best Buy product records on their two ways in and on their one written form. Catalogue
 * elements go through the lenient reader, which turns an unusable optional member into null and
 * drops an element without a usable sku. Stored summaries and matches go through a strict reader,
 * which fails with a message naming the bad member or type. Both end in the same records, and the
 * encoders write these with a fixed member order and explicit nulls, so expected texts are
 * compared character by character. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/bestbuy/bestbuy_records.hpp"

namespace kerbonix::sources::bestbuy {
namespace bestbuy_records_test_detail {

// The tail of a product text in which each optional member is null, in the order the encoder
// writes them. It starts right after the comma that follows the name and brings the closing brace,
// so a case only puts sku and name in front of it.
constexpr const char* kAllNull =
    R"("url":null,"upc":null,"model_number":null,"manufacturer":null,"short_description":null,)"
    R"("long_description":null,"category_path":null,"image":null,"thumbnail":null,)"
    R"("customer_review_average":null,"customer_review_count":null})";

// What one catalogue element becomes, written as the stored product text (or
// "dropped" when it yields no product).
TEST(BestBuyApiProduct, CatalogueElementsBecomeProductsOrAreDropped) {
  struct Case {
    const char* element;
    std::string written;
  };
  // The expected text for sku 7 with nothing else usable. An absent or wrongly typed name is
  // written as an empty string, while the other members fall back to null.
  const std::string minimal = std::string(R"({"sku":7,"name":"",)") + kAllNull;
  // The sku must be a JSON integer that fits a signed 64-bit value: "123" is a string, 12.0 is a
  // float, and 9223372036854775808 is one past the maximum, so all three drop the element, while
  // -5 is kept. Numbers are not turned into text, so upc 12345 becomes null. The average accepts
  // an integer and writes 4 as 4.0, but the count refuses the float 12.0. In a category path,
  // {"id":5} and "loose" keep their places as pairs of nulls, and an empty path stays [] where an
  // absent one is null.
  const Case cases[] = {
      {R"({"sku":"123","name":"x"})", "dropped"},
      {R"({"sku":12.5,"name":"x"})", "dropped"},
      {R"({"sku":12.0,"name":"x"})", "dropped"},
      {R"({"sku":9223372036854775808,"name":"x"})", "dropped"},
      {R"({"name":"no sku"})", "dropped"},
      {R"([7])", "dropped"},
      {R"({"sku":-5,"name":"  Neg  "})", std::string(R"({"sku":-5,"name":"Neg",)") + kAllNull},
      {R"({"sku":7})", minimal},
      {R"({"sku":7,"name":12,"url":"   ","upc":12345,"modelNumber":null,"image":""})", minimal},
      {R"({"sku":7,"customerReviewAverage":4,"customerReviewCount":12.0})",
       std::string(R"({"sku":7,"name":"",)") +
           R"("url":null,"upc":null,"model_number":null,"manufacturer":null,"short_description":null,)"
           R"("long_description":null,"category_path":null,"image":null,"thumbnail":null,)"
           R"("customer_review_average":4.0,"customer_review_count":null})"},
      {R"({"sku":7,"name":" TV set ","url":" https://b.example/p ","upc":" 0123 ","modelNumber":"M-1",)"
       R"("manufacturer":"Acme","shortDescription":"s","longDescription":"l","image":"i","thumbnailImage":"t",)"
       R"("thumbnail":"ignored","customerReviewAverage":4.25,"customerReviewCount":31,)"
       R"("categoryPath":[{"id":"abcat1","name":" TV "},{"id":5},"loose"]})",
       R"({"sku":7,"name":"TV set","url":"https://b.example/p","upc":"0123","model_number":"M-1",)"
       R"("manufacturer":"Acme","short_description":"s","long_description":"l",)"
       R"("category_path":[{"id":"abcat1","name":"TV"},{"id":null,"name":null},{"id":null,"name":null}],)"
       R"("image":"i","thumbnail":"t","customer_review_average":4.25,"customer_review_count":31})"},
      {R"({"sku":7,"categoryPath":[]})", std::string(R"({"sku":7,"name":"",)") +
                                            R"("url":null,"upc":null,"model_number":null,"manufacturer":null,)"
                                            R"("short_description":null,"long_description":null,"category_path":[],)"
                                            R"("image":null,"thumbnail":null,"customer_review_average":null,)"
                                            R"("customer_review_count":null})"},
  };
  for (const Case& c : cases) {
    const auto product = parse_bestbuy_api_product(Json::parse(c.element));
    // An element without a product is compared as the word "dropped", so both outcomes fit in one
    // expected column.
    EXPECT_EQ(product ? encode_bestbuy_product_json(*product) : "dropped", c.written) << c.element;
  }
}

TEST(BestBuyApiProduct, AListKeepsTheUsableElementsInOrder) {
  // Of four elements, "4" fails as a string sku and null is not an object, which leaves 3 and 1 in
  // their original order. A single object that is not wrapped in an array gives an empty list, not
  // a list of one.
  const auto products = parse_bestbuy_products(Json::parse(R"([{"sku":3},{"sku":"4"},null,{"sku":1}])"));
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[0].sku, 3);
  EXPECT_EQ(products[1].sku, 1);
  EXPECT_TRUE(parse_bestbuy_products(Json::parse(R"({"sku":3})")).empty());
}

// The lookup keeps the answer's first products as its candidates, appended
// after whatever the list already holds.
TEST(BestBuyProductCopies, TheFirstProductsUpToTheLimitAreAppendedInOrder) {
  struct Case {
    std::size_t available;
    std::size_t limit;
    std::vector<std::int64_t> skus;
  };
  // The expected skus begin with 100, the product that was in the list beforehand. The limit
  // counts the copied products and not the final length: 8 available with limit 5 gives 1 to 5
  // after the 100, so six entries. Limit 0 and an empty source both leave the list as it was.
  const std::vector<Case> cases = {
      {3, 5, {100, 1, 2, 3}},
      {8, 5, {100, 1, 2, 3, 4, 5}},
      {0, 5, {100}},
      {4, 0, {100}},
  };
  for (const Case& c : cases) {
    std::vector<BestBuyProduct> products;
    for (std::size_t i = 1; i <= c.available; ++i) {
      BestBuyProduct product;
      product.sku = static_cast<std::int64_t>(i);
      product.name = "Product " + std::to_string(i);
      products.push_back(product);
    }
    // One product is put in first, so that replacing the list instead of appending to it would
    // show as a missing 100.
    std::vector<BestBuyProduct> out(1);
    out[0].sku = 100;
    extend_cloned_bestbuy_products(products, c.limit, out);
    std::vector<std::int64_t> skus;
    for (const BestBuyProduct& product : out) skus.push_back(product.sku);
    EXPECT_EQ(skus, c.skus) << c.available << " products, limit " << c.limit;
    EXPECT_EQ(products.size(), c.available);
  }
}

// Stored summaries: what reads, and what the error says when not (a missing
// or doubled member is named; a wrong type is described).
TEST(BestBuyStoredSummary, ReadsOrNamesWhatIsWrong) {
  const char* product = R"({"sku":1,"name":"A"})";
  // Leaves out reason, selected and selected_results, which the reader accepts as absent. The
  // match type, the candidates and the query are required, as the rows below that lack one of them
  // show.
  const std::string match = std::string(R"({"match_type":"upc","candidates":[)") + product + R"(],"query":{}})";
  // Paired by position with the expected messages below. Null is accepted for match_info, fields
  // and notes, an unknown member is skipped, and whitespace around the object is fine. Null for
  // selected_results is an error even though leaving it out is not. A stored product is held to
  // stricter rules than a catalogue one: a missing name or a numeric upc fails the whole summary.
  const std::string cases_text[] = {
      R"({"status":"ok"})",
      R"({"status":"ok","match_info":null,"fields":null,"notes":null,"extra":[1]})",
      " \t\r\n" + std::string(R"({"status":"ok"})") + " \n",
      std::string(R"({"status":"ok","match_info":)") + match + "}",
      R"({"status":"ok"} x)",
      R"({"status":"ok","status":"ok"})",
      R"({"match_info":null})",
      R"({"status":"ok","match_info":{"match_type":"upc","query":{}}})",
      R"({"status":"ok","match_info":{"match_type":"upc","candidates":[]}})",
      R"({"status":"ok","match_info":{"candidates":[]}})",
      R"({"status":"ok","match_info":{"match_type":"upc","selected_results":null,"candidates":[],"query":{}}})",
      R"({"status":"ok","match_info":{"match_type":"m","candidates":[{"sku":"1","name":"A"}],"query":{}}})",
      R"({"status":"ok","match_info":{"match_type":"m","candidates":[{"sku":1,"name":"A","upc":5}],"query":{}}})",
      R"({"status":"ok","match_info":{"match_type":"m","candidates":[{"sku":1}],"query":{}}})",
      R"({"status":"ok","fields":{"name":3}})",
  };
  // A null pointer marks a text that must read. Otherwise the entry is a part of the message to
  // look for, so the rest of the wording is free to change.
  const char* expected[] = {
      nullptr, nullptr, nullptr, nullptr, "trailing", "status", "status", "candidates", "query", "match_type",
      "invalid type: null, expected a sequence", "invalid type: string \"1\", expected i64",
      "invalid type: integer `5`, expected a string", "name", "invalid type: integer `3`, expected a string",
  };
  // The two arrays are matched by index alone, so a row added to one of them must stop the build
  // instead of shifting the pairs.
  static_assert(std::size(cases_text) == std::size(expected));
  for (std::size_t i = 0; i < std::size(cases_text); ++i) {
    const auto read = parse_bestbuy_summary_json(cases_text[i]);
    if (!expected[i]) {
      EXPECT_TRUE(read) << cases_text[i] << ": " << read.error();
    } else {
      // Stops here if the text did read, because the next line takes the error out of the result.
      ASSERT_FALSE(read) << cases_text[i];
      EXPECT_NE(read.error().message.find(expected[i]), std::string::npos) << cases_text[i] << ": " << read.error();
    }
  }
}

// The input has its members in a different order from the written form, so the expected text shows
// that the encoder sets the order and does not echo the input. The integer average 4 is read as a
// double and comes back as 4.0.
TEST(BestBuyStoredSummary, AMatchWithoutSelectionsReadsEmptyAndIsWrittenBackWithAllMembers) {
  const auto read = parse_bestbuy_summary_json(
      R"({"notes":["n"],"status":"ok","match_info":{"query":{"upc":"1"},"candidates":[{"name":"A","sku":1,)"
      R"("customer_review_average":4}],"match_type":"upc"}})");
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->match_info);
  EXPECT_TRUE(read->match_info->selected_results.empty());
  EXPECT_EQ(read->match_info->candidates.at(0).customer_review_average, 4.0);
  EXPECT_EQ(encode_bestbuy_summary_json(*read),
            std::string(R"({"status":"ok","match_info":{"match_type":"upc","reason":null,"selected":null,)"
                        R"("selected_results":[],"candidates":[{"sku":1,"name":"A",)"
                        R"("url":null,"upc":null,"model_number":null,"manufacturer":null,"short_description":null,)"
                        R"("long_description":null,"category_path":null,"image":null,"thumbnail":null,)"
                        R"("customer_review_average":4.0,"customer_review_count":null}],)"
                        R"("query":{"upc":"1","model_number":null,"query":null}},"fields":null,"notes":["n"]})"));
}

TEST(BestBuyStoredMatch, AnAbsentMatchIsTheLiteralNull) {
  EXPECT_EQ(encode_bestbuy_match_json(std::nullopt).value(), "null");
  BestBuyMatch match{"manual", "Manual selection", BestBuyProduct{1, "A"}, {}, {}, {}};
  const auto text = encode_bestbuy_match_json(match);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with(R"({"match_type":"manual","reason":"Manual selection","selected":{"sku":1,)"))
      << *text;
  // A JSON null decodes to a successful result that holds no match, which is different from a
  // failed decode. The two layers are why value() is compared with nullopt.
  EXPECT_EQ(decode_optional_bestbuy_match(Json(nullptr)).value(), std::nullopt);
  EXPECT_EQ(decode_optional_bestbuy_match(Json::parse(*text)).value(), match);
}

TEST(BestBuyStoredProduct, RoundTripsExceptANonFiniteAverage) {
  // Picks values that a careless round trip would damage: negative sku and count, quotes and a
  // non-ASCII letter in the name, category entries that each lack one half, and 0.1, which has no
  // exact binary form and must be written with enough digits to read back equal.
  BestBuyProduct product{-7, "Café \"TV\"", "u", "012", "M", "Acme", "s", "l",
                         std::vector<BestBuyCategoryPath>{{"a", std::nullopt}, {std::nullopt, "Audio"}},
                         "i", "t", 0.1, -3};
  const Json text_form = Json::parse(encode_bestbuy_product_json(product));
  EXPECT_EQ(decode_bestbuy_product(text_form).value(), product);
  EXPECT_EQ(decode_bestbuy_product(bestbuy_product_to_json_value(product)).value(), product);

  // JSON has no notation for infinity. The product must still be written as text that parses and
  // decodes, with the average lost and read back as absent.
  product.customer_review_average = std::numeric_limits<double>::infinity();
  auto back = decode_bestbuy_product(Json::parse(encode_bestbuy_product_json(product))).value();
  EXPECT_EQ(back.customer_review_average, std::nullopt);
}

TEST(BestBuySearchReply, IsWrittenWithEveryMember) {
  // A default reply has a total of 0 but null page numbers, so a reader can tell "no paging known"
  // from a page with a number.
  const BestBuySearchResponse empty;
  EXPECT_EQ(encode_bestbuy_search_response(empty).value(),
            R"({"products":[],"total":0,"current_page":null,"total_pages":null})");
}

}  // namespace bestbuy_records_test_detail
}  // namespace kerbonix::sources::bestbuy
