/*
 * Pins which JSON texts decode into the analysis, cache check and upload records, and the exact
 * text those records encode to. Decoding gives a record or an error and is strict about the fields
 * it knows, while unknown keys and free-form values pass through loosely. Encoding an analysis has
 * two forms: text in field order, and a JSON value with sorted keys. A round trip through the
 * second form ties both directions together.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kerboai/analysis_records.hpp"
#include "kerboai/upload_cache.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::kerboai {
namespace {

// Builds a valid text of the given nesting: a depth of 2 gives [[]].
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The success field is required and must be a real boolean. White space may follow the value, but
// other text may not. A repeated key is refused where it names a field of a record, yet accepted
// inside a free value such as item_specifics. Keys are case-sensitive, so "Success" is just an
// unknown key and its 5 is ignored.
TEST(AnalyzeResponseDecoding, AcceptsAndRefusesStrictly) {
  // A quantity is a signed 64-bit whole number: -1 passes, while 2.0, "2" and 9223372036854775808,
  // one past the largest value, are refused. Source indices must be whole numbers of zero or more.
  // A record may also come as an array holding its fields by position, which is why six entries
  // decode and a lone true does not.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"success":true})", true},
      {R"({"success":true}  )"
       "\n\t",
       true},
      {R"({"success":true} x)", false},
      {R"({"success":true}{"success":true})", false},
      {R"({})", false},
      {R"({"success":null})", false},
      {R"({"success":"true"})", false},
      {R"({"success":true,"data":{},"data":{}})", false},
      {R"({"success":true,"data":{"title":"a","title":"a"}})", false},
      {R"({"success":true,"data":{"item_specifics":{"A":1,"A":2}}})", true},
      {R"({"success":true,"Success":5,"extra":{"deep":[null,{"x":[1,{}]}]}})", true},
      {R"({"success":true,"data":{"unknown":[{"a":null}],"lot_items":[{"what":{"x":1}}]}})", true},
      {R"({"success":true,"data":{"tracklist":["a","b"]}})", false},
      {R"({"success":true,"data":{"lot_items":{}}})", false},
      {R"({"success":true,"data":{"lot_items":[{"quantity":2}]}})", true},
      {R"({"success":true,"data":{"lot_items":[{"quantity":-1}]}})", true},
      {R"({"success":true,"data":{"lot_items":[{"quantity":2.0}]}})", false},
      {R"({"success":true,"data":{"lot_items":[{"quantity":"2"}]}})", false},
      {R"({"success":true,"data":{"lot_items":[{"quantity":9223372036854775808}]}})", false},
      {R"({"success":true,"data":{"lot_items":[{"source_indices":[0,2]}]}})", true},
      {R"({"success":true,"data":{"lot_items":[{"source_indices":[-1]}]}})", false},
      {R"({"success":true,"data":{"lot_items":[{"source_indices":[1.5]}]}})", false},
      {R"({"success":true,"data":{"lot_items":[{"source_indices":[null]}]}})", false},
      {R"({"success":true,"data":{"lot_items":[{"source_indices":1}]}})", false},
      {R"({"success":true,"data":{"item_specifics":"text","product_details":[1],"confidence":0.82}})", true},
      {R"([true,null,null,null,null,null])", true},
      {R"([true])", false},
      {R"("success")", false},
      // Deep values are fine up to the reader's nesting limit, and refused past it.
      {R"({"success":true,"data":{"item_specifics":)" + nested_arrays(120) + "}}", true},
      {R"({"success":true,"data":{"item_specifics":)" + nested_arrays(200) + "}}", false},
  };
  for (const auto& c : cases) {
    auto decoded = parse_analyze_response_text(c.text);
    // The text is cut at 120 characters because the nested cases run to hundreds of brackets.
    EXPECT_EQ(decoded.has_value(), c.ok) << c.text.substr(0, 120) << (decoded ? "" : " -> " + decoded.error().message);
  }
}

// A null and a missing key both decode to none, but an empty list stays a present, empty list.
// Code that reads notes can thus tell "none given" from "given, but empty".
TEST(AnalyzeResponseDecoding, NullAndAbsentAreNoneButEmptyListsStay) {
  auto r = parse_analyze_response_text(
      R"({"success":true,"notes":[],"missing":null,"data":{"item_specifics":{"A":1,"A":2}}})");
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->notes);
  EXPECT_TRUE(r->notes->empty());
  EXPECT_FALSE(r->missing);
  EXPECT_FALSE(r->cached);
  ASSERT_TRUE(r->data && r->data->item_specifics);
  EXPECT_EQ((*r->data->item_specifics)["A"], 2);  // a repeated key inside a free value keeps the last
}

// Absent fields are written as null, so an empty data object comes back with all ten of its keys.
// The category suggestion is the exception: its key is left out when there is no value.
TEST(AnalyzeResponseEncoding, WritesEveryFieldButAnAbsentSuggestion) {
  auto r = parse_analyze_response_text(R"({"success":true,"data":{},"notes":[]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(analyze_response_json_text(*r),
            R"({"success":true,"data":{"title":null,"description":null,"tracklist":null,"product_details":null,)"
            R"("item_specifics":null,"lot_items":null,"lot_items_found":null,"lot_items_recommended":null,)"
            R"("lot_mode_effective":null,"confidence":null},"notes":[],"missing":null,"cached":null})");

  AnalyzeLotItem item;
  item.quantity = 3;
  // The keys are given as b, a and expected as a, b: objects inside free values are sorted even in
  // the text form, where the record's own fields keep their order.
  item.item_specifics = Json::parse(R"({"b":1,"a":2})");
  AnalyzeResponse full;
  full.success = false;
  full.cached = true;
  // The suggestion is a string that happens to hold JSON, so it is written escaped, not as a
  // nested object.
  full.ebay_category_suggestion_json = "{\"id\":1}";
  // data is optional and has to hold a record before lot_items can be set through it.
  full.data = AnalyzeData{};
  full.data->lot_items = std::vector<AnalyzeLotItem>{item};
  // Text from the record keeps field order (item_specifics before product_details in a lot item).
  const std::string text = analyze_response_json_text(full);
  EXPECT_NE(text.find(R"("item_specifics":{"a":2,"b":1},"product_details":null,"quantity":3)"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("cached":true,"ebay_category_suggestion_json":"{\"id\":1}")"), std::string::npos) << text;
  // The stored form sorts every object's keys.
  EXPECT_EQ(analyze_response_to_json_value(full).begin().key(), "cached");
  // Decoding what was written gives the same record back.
  auto back = analyze_response_from_json_value(analyze_response_to_json_value(full));
  ASSERT_TRUE(back) << back.error();
  // Comparing the encoded texts covers the written fields in one go. As the value in between had
  // its keys sorted, it also shows that object fields are decoded by name and not by position.
  EXPECT_EQ(analyze_response_json_text(*back), text);
}

// An empty object is a valid answer with all flags false, which amounts to a cache miss.
TEST(CacheCheckDecoding, DefaultsNullsAndArrayForm) {
  auto empty = parse_cloud_kerboai_cache_check_response_text("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->cached || empty->running || empty->failed);
  EXPECT_FALSE(empty->request_key || empty->response);

  // The default covers only a missing key; an explicit null for a flag is refused.
  EXPECT_FALSE(parse_cloud_kerboai_cache_check_response_text(R"({"cached":null})"));
  EXPECT_FALSE(parse_cloud_kerboai_cache_check_response_text(R"({"requestKey":5})"));
  // Only requestKey is a known name. The snake-case spelling is skipped as unknown, so its number
  // does no harm, although requestKey with the same 5 fails above.
  auto snake = parse_cloud_kerboai_cache_check_response_text(R"({"request_key":5,"cached":true,"response":null})");
  ASSERT_TRUE(snake);
  EXPECT_TRUE(snake->cached);
  EXPECT_FALSE(snake->response);

  // In array form the three flags come first, then the request key and the response. The response
  // may be left off, so four entries decode, but three are too few and six too many.
  auto four = parse_cloud_kerboai_cache_check_response_text(R"([true,false,false,"k"])");
  ASSERT_TRUE(four) << four.error();
  EXPECT_EQ(four->request_key, "k");
  EXPECT_FALSE(four->response);
  EXPECT_FALSE(parse_cloud_kerboai_cache_check_response_text(R"([true,false,false,"k",{"success":true},1])"));
  EXPECT_FALSE(parse_cloud_kerboai_cache_check_response_text(R"([true,false,false])"));
}

TEST(UploadAnswersDecoding, VerifyAndSign) {
  auto verify =
      parse_verify_uploads_response_text(R"({"results":[{"gcsUri":"gs://a"},{"gcsUri":"gs://b","exists":true}]})");
  ASSERT_TRUE(verify);
  ASSERT_EQ(verify->results.size(), 2u);
  // A result without an exists flag counts as not uploaded.
  EXPECT_FALSE(verify->results[0].exists);
  EXPECT_TRUE(verify->results[1].exists);
  // Missing results mean an empty list, in object and array form alike, but an explicit null is
  // refused.
  EXPECT_TRUE(parse_verify_uploads_response_text("{}"));
  EXPECT_TRUE(parse_verify_uploads_response_text("[]"));
  EXPECT_FALSE(parse_verify_uploads_response_text(R"({"results":null})"));

  // Signing has no such defaults: the uploads list must be there, and each entry needs its
  // contentType.
  EXPECT_FALSE(parse_cloud_sign_response_text("{}"));
  EXPECT_FALSE(parse_cloud_sign_response_text(R"({"uploads":[{"uploadUrl":"u","gcsUri":"g"}]})"));
  auto sign =
      parse_cloud_sign_response_text(R"({"uploads":[{"uploadUrl":"u","gcsUri":"g","contentType":"image/png"}]})");
  ASSERT_TRUE(sign);
  EXPECT_EQ(sign->uploads.at(0).content_type, "image/png");
}

// Keys come out in field order instead of sorted, and counters that were never set are written as
// 0.
TEST(UploadStatsAndAnswers, KeysInOrder) {
  CloudUploadStats stats;
  stats.files = 2;
  stats.total_ms = 7;
  EXPECT_EQ(records::encode_text(stats),
            R"({"files":2,"cache_hits":0,"cache_misses":0,"cache_stale":0,"uploaded":0,"verify_ms":0,"sign_ms":0,)"
            R"("upload_ms":0,"total_ms":7})");
  ShortTitleSuggestions titles{"not_needed", {}, {}};
  // Empty lists are written as [], not as null.
  EXPECT_EQ(records::encode_text(titles), R"({"status":"not_needed","suggestions":[],"notes":[]})");
  titles.suggestions = {"A \"quoted\"\nline"};
  EXPECT_EQ(records::encode_text(titles), R"({"status":"not_needed","suggestions":["A \"quoted\"\nline"],"notes":[]})");
  // These records are filled by position, so the arguments must follow the order in which the
  // fields are declared. Inside the answer the response keeps its own rule: the absent suggestion
  // is left out, while the absent signature is null.
  AnalyzeItemSpecificsAnswer answer{"superseded", AnalyzeResponse{true, {}, {}, {}, {}, {}}, "sig", std::nullopt};
  EXPECT_EQ(records::encode_text(answer),
            R"({"outcome":"superseded","response":{"success":true,"data":null,"notes":null,"missing":null,)"
            R"("cached":null},"request_signature":"sig","material_signature":null})");
}

}  // namespace
}  // namespace kerbonix::kerboai
