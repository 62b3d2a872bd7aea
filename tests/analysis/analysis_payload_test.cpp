/*
 * Checks the JSON that goes into an analysis request and the text stored once the answer is back.
 * The schema and options tests compare canonical text, so member order in their inputs does not
 * matter. The payload test compares the plain dump, because there the order is what is being
 * tested. The last test parses the stored text back to see that request and answer both survive.
 */
#include "analysis/analysis_payload.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"

namespace kerbonix::analysis {
namespace {

Json parse(std::string_view text) { return Json::parse(text); }

// `schema` is the template's schema as given and `shaped` is what it must become. Both go through
// canonical_json_string before they are compared.
struct ShapeCase {
  const char* schema;
  const char* shaped;
};

class ShapeLotItemsSchema : public ::testing::TestWithParam<ShapeCase> {};

// The cloud fills exactly what the schema names, so a wrong shape loses lot
// items or invents members the template never asked for.
TEST_P(ShapeLotItemsSchema, ShapesTheSchemaForSeveralItems) {
  Json schema = parse(GetParam().schema);
  shape_lot_items_schema(schema);
  EXPECT_EQ(common::canonical_json_string(schema), common::canonical_json_string(parse(GetParam().shaped)));
}

// Without `lot_items`, one entry is built from the top-level members: title and item_specifics in
// the first case. In the last, description 5 and tracklist null stay as they are on top but become
// "string" in the entry, which also gains an empty item_specifics. An empty or non-array
// `lot_items` becomes one entry with a tracklist. In an existing array, objects gain a missing
// tracklist, a tracklist of 7 is kept, and the non-object 5 is left alone. A schema that is no
// object at all is replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeLotItemsSchema,
    ::testing::Values(
        ShapeCase{R"({"title":"string","item_specifics":{"Brand":"string"}})",
                  R"({"item_specifics":{"Brand":"string"},"lot_items":[{"item_specifics":{"Brand":"string"},"title":"string"}],"title":"string"})"},
        ShapeCase{R"({"lot_items":[]})", R"({"lot_items":[{"tracklist":"string"}]})"},
        ShapeCase{R"({"lot_items":"x"})", R"({"lot_items":[{"tracklist":"string"}]})"},
        ShapeCase{R"({"lot_items":[{"title":"string"},5]})", R"({"lot_items":[{"title":"string","tracklist":"string"},5]})"},
        ShapeCase{R"({"lot_items":[{"tracklist":7}]})", R"({"lot_items":[{"tracklist":7}]})"},
        ShapeCase{R"("x")", R"({"lot_items":[{"item_specifics":{}}]})"},
        ShapeCase{R"({"description":5,"tracklist":null,"product_details":{"Year":"string"}})",
                  R"({"description":5,"lot_items":[{"description":"string","item_specifics":{},"product_details":{"Year":"string"},"tracklist":"string"}],"product_details":{"Year":"string"},"tracklist":null})"}));

// With no category and no aspects both members are left out, not written as null or an empty list;
// the language is always there.
TEST(AnalysisOptions, CarriesCategoryAndAspectsOnlyWhenGiven) {
  EXPECT_EQ(common::canonical_json_string(build_analysis_options(std::nullopt, {})), R"({"language":"en"})");
  EXPECT_EQ(common::canonical_json_string(build_analysis_options("Music > Vinyl", {"Artist", "Format"})),
            R"({"category":"Music > Vinyl","item_specifics":["Artist","Format"],"language":"en"})");
}

// The digest and the stored text are compared byte for byte, so the payload's
// member order and the photos' order must not depend on how it was built.
TEST(AnalysisPayload, ListsPhotosInOrderByFileNameAndKey) {
  // The names are out of alphabetical order on purpose: b.jpg must stay first, as given, since the
  // photos are not sorted. The two lie in different folders, and only the file name may remain of
  // each path.
  const std::vector<kerboai::PreparedAnalysisImage> images{{"/tmp/private/x/b.jpg", "prepared:v1:bb"},
                                                           {"/home/u/photos/a.jpg", "photo:v1:aa"}};
  Json schema = parse(R"({"title":"string","description":"string"})");
  Json payload = build_analysis_payload("Records", "Describe it.", schema, images, build_analysis_options("Vinyl", {}));
  // Dumped as built, without the canonical form. The schema went in with title first and must come
  // out with description first.
  EXPECT_EQ(payload.dump(),
            R"({"image_paths":["b.jpg","a.jpg"],"images":[{"hash":"prepared:v1:bb","path":"b.jpg"},)"
            R"({"hash":"photo:v1:aa","path":"a.jpg"}],"options":{"category":"Vinyl","language":"en"},)"
            R"("template":{"ai_prompt":"Describe it.","ai_schema":{"description":"string","title":"string"},)"
            R"("name":"Records"}})");
  EXPECT_EQ(payload.dump().find("/home"), std::string::npos) << "local folders must not leave the machine";
}

TEST(StoredAnalysisText, WrapsRequestAndAnswerCompactly) {
  kerboai::AnalyzeResponse answer;
  answer.success = true;
  answer.data = kerboai::AnalyzeData{};
  answer.data->title = "Vase";
  const Json payload = parse(R"({"options":{"language":"en"}})");
  const std::string stored = build_stored_analysis_json(payload, answer);
  // Works as a test of compactness only because no value here contains a space; a title of two
  // words would break it.
  EXPECT_EQ(stored.find(' '), std::string::npos);
  const Json back = Json::parse(stored);
  EXPECT_EQ(back.at("request"), payload);
  EXPECT_EQ(back.at("response").at("data").at("title"), "Vase");
  EXPECT_TRUE(back.at("response").at("success").get<bool>());
  // The answer never set this member, so it must be absent from the text and not present as null.
  EXPECT_FALSE(back.at("response").contains("ebay_category_suggestion_json"));
  EXPECT_LT(stored.find("\"request\""), stored.find("\"response\""));
}

}  // namespace
}  // namespace kerbonix::analysis
