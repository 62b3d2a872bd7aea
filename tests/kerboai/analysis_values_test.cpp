/*
 * Turns JSON answers into flat name-to-value maps, merges pairs of answers, completes the answer
 * schema and fills search templates, checking exact results at each stage. Response inputs pass
 * through answer(), so the JSON reader runs ahead of the function under test. One primary and
 * follow_up pair goes through both merge functions, which shows where their precedence differs.
 * The schema and template cases skip the response type and work on plain JSON and string maps.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kerboai/analysis_values.hpp"

namespace kerbonix::kerboai {
namespace {

// A rejected answer is recorded as a test failure with the reader's message, and an empty response
// goes back so the helper itself never reads a missing value.
AnalyzeResponse answer(const char* json) {
  auto r = analyze_response_from_json_value(Json::parse(json));
  if (!r) ADD_FAILURE() << r.error();
  return r.value_or(AnalyzeResponse{});
}

TEST(AnalysisValueMaps, NormalisedNamesIdentityTitleAndBarcodes) {
  // Upper case sorts before lower case, so "Brand" precedes "brand" and "Color" precedes "color".
  // The two maps settle such clashes in opposite ways.
  auto a = answer(R"({"success":true,"data":{"title":"  Vase ","description":" ",
      "product_details":{"Brand":"Big","brand":"small","model_number":"M-1","title":"PD title"},
      "item_specifics":{"Color":"Red","color":"blue","Barcode":"4006 3811 0101","Catalog Number":"4006381101 01"}}})");
  auto fields = analysis_field_values(a);
  EXPECT_EQ(fields.at("brand"), "small");  // of two spellings the one sorting last wins in product details
  EXPECT_EQ(fields.at("model_number"), "M-1");
  EXPECT_EQ(fields.at("model"), "M-1");
  // Both "4006 3811 0101" and "4006381101 01" become these twelve digits once their spaces are
  // removed.
  EXPECT_EQ(fields.at("upc_ean"), "400638110101");
  EXPECT_EQ(fields.at("title"), "PD title");  // a product detail "title" is not replaced
  EXPECT_FALSE(fields.contains("description"));
  auto specifics = analysis_item_specific_values(a);
  EXPECT_EQ(specifics.at("color"), "Red");  // ...and the one sorting first in item specifics
  EXPECT_FALSE(specifics.contains("catalog_number"));

  // The first text wraps its answer in "response" and the second does not; both layouts are read.
  // Field values prefer the first and fill gaps such as "kind" from the second, while for
  // specifics the second wins, so Size is "XL".
  auto [v, s] = stored_analysis_field_values(
      R"({"response":{"success":true,"data":{"title":"Primary","item_specifics":{"Size":"L"},"product_details":{"brand":"P"}}}})",
      R"({"success":true,"data":{"title":"Second","item_specifics":{"Size":"XL"},"product_details":{"brand":"S","kind":"k"}}})");
  EXPECT_EQ(v.at("title"), "Primary");
  EXPECT_EQ(v.at("brand"), "P");
  EXPECT_EQ(v.at("kind"), "k");
  EXPECT_EQ(s.at("size"), "XL");
}

TEST(AnalysisMerging, FilledSpecificsDeepMergeAndNotes) {
  // "Color" and "color " meet under the key "color", where the second value wins. The empty Size
  // and the false Material count as unfilled and drop out.
  EXPECT_EQ(merge_filled_item_specifics(Json::parse(R"({"Color":"Red","Size":""})"),
                                        Json::parse(R"({"color ":"Blue","Material":false})")),
            Json::parse(R"({"color":"Blue"})"));
  EXPECT_EQ(merge_filled_item_specifics(Json::parse(R"({"Size":""})"), std::nullopt), std::nullopt);

  // A null on the right neither erases nor adds: y stays 2 and n is absent. Objects merge by key,
  // but arrays are replaced whole, so [1,2] becomes [3].
  EXPECT_EQ(deep_merge_json(Json::parse(R"({"a":{"x":1,"y":2},"arr":[1,2]})"),
                            Json::parse(R"({"a":{"y":null,"z":3},"arr":[3],"n":null})")),
            Json::parse(R"({"a":{"x":1,"y":2,"z":3},"arr":[3]})"));
  EXPECT_EQ(deep_merge_json(std::nullopt, Json()), std::nullopt);
  EXPECT_EQ(deep_merge_json(Json(1), Json::parse(R"({"a":1})")), Json::parse(R"({"a":1})"));

  // Trimming comes before the duplicate check, which respects case: " a " and "a" become one note,
  // while "A" stays.
  EXPECT_EQ(union_note_lists(std::vector<std::string>{" a ", "", "A"}, std::vector<std::string>{"a", "b "}),
            (std::vector<std::string>{"a", "A", "b"}));
  EXPECT_EQ(union_note_lists(std::vector<std::string>{}, std::nullopt), std::nullopt);
}

TEST(AnalysisMerging, PrimaryKeepsItsFieldsAndGainsSpecifics) {
  auto primary = answer(R"({"success":false,"notes":["n1"],"data":{"title":"Primary","item_specifics":{"Brand":"A"},
      "confidence":{"title":0.9}}})");
  auto follow_up = answer(R"({"success":true,"notes":["n1","n2"],"cached":true,"data":{"title":"Other",
      "item_specifics":{"Color":"Red"},"confidence":{"Color":0.5}}})");
  auto combined = combine_primary_and_item_specifics(primary, follow_up);
  EXPECT_TRUE(combined.success);
  EXPECT_EQ(combined.data->title, "Primary");
  EXPECT_EQ(combined.data->item_specifics, Json::parse(R"({"Brand":"A","Color":"Red"})"));
  EXPECT_EQ(combined.data->confidence, Json::parse(R"({"Color":0.5,"title":0.9})"));
  EXPECT_EQ(combined.notes, (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(combined.cached, true);

  // Without a primary the follow-up stands alone, still losing its blank specifics.
  auto alone = combine_primary_and_item_specifics(
      std::nullopt, answer(R"({"success":true,"data":{"item_specifics":{"A":"","B":"x"}}})"));
  EXPECT_EQ(alone.data->item_specifics, Json::parse(R"({"B":"x"})"));

  // In a rerun the newer title wins, yet Brand survives from the primary because specifics are
  // still combined.
  auto rerun = merge_rerun_item_specifics(primary, follow_up);
  EXPECT_EQ(rerun.data->title, "Other");
  EXPECT_EQ(rerun.data->item_specifics, Json::parse(R"({"Brand":"A","Color":"Red"})"));
  EXPECT_EQ(rerun.notes, follow_up.notes);
}

TEST(AnalysisSchema, CompletesTracklistAndProductDetails) {
  // A schema that is not an object is replaced by one holding just the two required entries.
  for (const char* odd : {"\"text\"", "null", "[1]"}) {
    Json done = complete_analysis_schema(Json::parse(odd));
    EXPECT_EQ(done.size(), 2u) << odd;
    EXPECT_EQ(done["tracklist"], "string");
    EXPECT_EQ(done["product_details"].size(), 17u);
  }
  Json kept = complete_analysis_schema(
      Json::parse(R"({"tracklist":[1],"title":"x","product_details":{"brand":{"k":1},"Brand":"B"}})"));
  EXPECT_EQ(kept["tracklist"], Json::parse("[1]"));
  EXPECT_EQ(kept["product_details"]["brand"], Json::parse(R"({"k":1})"));
  // Keys are case-sensitive here: the 17 standard names include "brand", and the extra "Brand"
  // makes 18.
  EXPECT_EQ(kept["product_details"].size(), 18u);
  EXPECT_EQ(complete_analysis_schema(Json::parse(R"({"product_details":"x"})"))["product_details"].size(), 17u);
}

TEST(QueryTemplate, FillsDropsAndCollapses) {
  const ValueMap values{{"brand", "Acme"}, {"model", "X1"}, {"product_type", "Lamp"}};
  // A placeholder without a value vanishes and the spaces around it collapse to one. Names ignore
  // case, inner spaces and the product_details prefix; an unclosed "{{model" stays as literal
  // text.
  struct Case {
    const char* tmpl;
    ValueMap map;
    std::string out;
  } cases[] = {
      {"{{brand}} {{product_type}} {{model}}", {{"brand", "Acme"}, {"model", "X1"}}, "Acme X1"},
      {"{{ PRODUCT_TYPE }} by {{product_details. brand}} {{nothing}}!", values, "Lamp by Acme !"},
      {"{{brand}} {{model", values, "Acme {{model"},
      {"  a   {{brand}}  ", {}, "a"},
      {" \t ", values, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(render_query_template(c.tmpl, c.map), c.out) << c.tmpl;

  // "12-34" has too few digits, and "color" is no barcode name even with eight digits.
  EXPECT_EQ(find_barcode_identifier({{"upc", "12-34"}, {"color", "12345678"}}), std::nullopt);
  EXPECT_EQ(find_barcode_identifier({{"ean", "40063811"}, {"upc", "12"}}), "40063811");
}

}  // namespace
}  // namespace kerbonix::kerboai
