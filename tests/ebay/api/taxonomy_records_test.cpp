// eBay Taxonomy replies: aspects, category suggestions, expired categories
// and the default tree, with their optional, defaulted and required members.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/api/taxonomy_records.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::api {
namespace taxonomy_records_test {

using ::testing::HasSubstr;

template <class T>
std::string taxonomy_error_of(const Result<T>& result) {
  return result ? std::string("(decoded)") : result.error().message;
}

TEST(TaxonomyAspectsResponse, AbsentNullAndEmptyMembers) {
  auto reply = parse_taxonomy_aspects_response(
      R"({"aspects":[{},)"
      R"({"localizedAspectName":"","aspectConstraint":null,"aspectValues":null,"LocalizedAspectName":"x"},)"
      R"({"localizedAspectName":"Color","aspectValues":[],"aspectConstraint":{"aspectRequired":true,"AspectMode":"x",)"
      R"("aspectMode":"SELECTION_ONLY","more":{"deep":[1,{"a":null}]}}},)"
      R"({"aspectValues":[{"localizedValue":"Red"},{"valueConstraints":[{"applicableForLocalizedAspectName":"Brand"}]}]}]})"
      "\n");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->aspects.size(), 4u);
  const auto& empty = reply->aspects[0];
  EXPECT_EQ(empty.localizedAspectName, std::nullopt);
  EXPECT_EQ(empty.aspectConstraint.has_value(), false);
  EXPECT_EQ(empty.aspectValues.has_value(), false);
  // An empty name stays an empty text, and a differently-cased key is skipped.
  EXPECT_EQ(reply->aspects[1].localizedAspectName, "");
  EXPECT_FALSE(reply->aspects[1].aspectValues.has_value());
  ASSERT_TRUE(reply->aspects[2].aspectValues.has_value());
  EXPECT_TRUE(reply->aspects[2].aspectValues->empty());
  ASSERT_TRUE(reply->aspects[2].aspectConstraint);
  EXPECT_EQ(reply->aspects[2].aspectConstraint->aspectRequired, true);
  EXPECT_EQ(reply->aspects[2].aspectConstraint->aspectMode, "SELECTION_ONLY");
  EXPECT_EQ(reply->aspects[2].aspectConstraint->aspectUsage, std::nullopt);
  const auto& values = *reply->aspects[3].aspectValues;
  EXPECT_TRUE(values[0].valueConstraints.empty());
  ASSERT_EQ(values[1].valueConstraints.size(), 1u);
  EXPECT_TRUE(values[1].valueConstraints[0].applicableForLocalizedAspectValues.empty());
}

TEST(TaxonomyAspectsResponse, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "missing field `aspects`"},
      {R"([])", "invalid length 0, expected struct TaxonomyAspectsResponse with 1 element"},
      {R"({"aspects":null})", "invalid type: null, expected a sequence"},
      {R"({"aspects":[null]})", "invalid type: null, expected struct TaxonomyAspect"},
      {R"({"aspects":["Color"]})", "invalid type: string \"Color\", expected struct TaxonomyAspect"},
      {R"({"aspects":[["Color",null]]})", "invalid length 2, expected struct TaxonomyAspect with 3 elements"},
      {R"({"aspects":[{"localizedAspectName":5}]})", "invalid type: integer `5`, expected a string"},
      {R"({"aspects":[{"aspectConstraint":{"aspectRequired":"true"}}]})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"aspects":[{"aspectConstraint":[true,null,null]}]})",
       "invalid length 3, expected struct TaxonomyAspectConstraint with 4 elements"},
      {R"({"aspects":[{"aspectValues":[{"valueConstraints":null}]}]})", "invalid type: null, expected a sequence"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(taxonomy_error_of(records::decode<TaxonomyAspectsResponse>(Json::parse(text))), message) << text;
  }
  EXPECT_THAT(taxonomy_error_of(parse_taxonomy_aspects_response(R"({"aspects":[]} [])")),
              HasSubstr("trailing characters"));
  EXPECT_THAT(taxonomy_error_of(parse_taxonomy_aspects_response(R"({"aspects":[],"aspects":[]})")),
              HasSubstr("duplicate field `aspects`"));
  // The positional forms that are long enough.
  EXPECT_TRUE(parse_taxonomy_aspects_response(R"([[["Color",[true,"FREE_TEXT",null,null],[["Red"]]]]])"));
}

TEST(TaxonomyCategorySuggestionResponse, SuggestionsAndAncestors) {
  for (const char* body : {"{}", R"({"categorySuggestions":null})"}) {
    auto reply = records::decode_text<TaxonomyCategorySuggestionResponse>(body);
    ASSERT_TRUE(reply) << body;
    EXPECT_FALSE(reply->categorySuggestions.has_value()) << body;
  }
  auto reply = records::decode_text<TaxonomyCategorySuggestionResponse>(
      R"({"categorySuggestions":[{"category":{"categoryId":"1","categoryName":"A"},"category_tree_id":"x",)"
      R"("categoryTreeNodeAncestors":[{"categoryId":"0"},{}]},)"
      R"([["2","B"],null]]})");
  ASSERT_TRUE(reply) << reply.error();
  const auto& suggestions = *reply->categorySuggestions;
  ASSERT_EQ(suggestions.size(), 2u);
  // The tree id is the request's to set; the reply's key of that name is skipped.
  EXPECT_EQ(suggestions[0].category_tree_id, std::nullopt);
  ASSERT_TRUE(suggestions[0].categoryTreeNodeAncestors);
  EXPECT_EQ((*suggestions[0].categoryTreeNodeAncestors)[0].categoryName, std::nullopt);
  EXPECT_EQ((*suggestions[0].categoryTreeNodeAncestors)[1].categoryId, std::nullopt);
  EXPECT_EQ(suggestions[1].category.categoryName, "B");
  EXPECT_FALSE(suggestions[1].categoryTreeNodeAncestors);

  const std::pair<const char*, const char*> refusals[] = {
      {R"({"categorySuggestions":[{}]})", "missing field `category`"},
      {R"({"categorySuggestions":[{"category":{"categoryId":"1"}}]})", "missing field `categoryName`"},
      {R"({"categorySuggestions":[{"category":{"categoryId":1,"categoryName":"A"}}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"categorySuggestions":[{"category":{"categoryid":"1","categoryName":"A"}}]})",
       "missing field `categoryId`"},
      {R"({"categorySuggestions":[{"category":["1","A"],"categoryTreeNodeAncestors":[null]}]})",
       "invalid type: null, expected struct TaxonomyCategoryAncestor"},
      {R"({"categorySuggestions":[[["1","A"]]]})",
       "invalid length 1, expected struct TaxonomyCategorySuggestion with 2 elements"},
  };
  for (const auto& [text, message] : refusals) {
    EXPECT_EQ(taxonomy_error_of(records::decode<TaxonomyCategorySuggestionResponse>(Json::parse(text))), message)
        << text;
  }
}

TEST(TaxonomyExpiredCategories, ReplyAndCachedList) {
  for (const char* body : {"{}", "[]", R"({"expiredCategories":[]})"}) {
    auto reply = parse_taxonomy_expired_categories_response(body);
    ASSERT_TRUE(reply) << body;
    EXPECT_TRUE(reply->expiredCategories.empty());
  }
  auto reply = parse_taxonomy_expired_categories_response(
      R"({"expiredCategories":[{"toCategoryId":"2","fromCategoryId":"1","x":0},["3","4"]]})");
  ASSERT_TRUE(reply) << reply.error();
  // The cache keeps eBay's keys, so the written list reads back by the same rules.
  const std::string cached = records::encode_text(reply->expiredCategories);
  EXPECT_EQ(cached, R"([{"fromCategoryId":"1","toCategoryId":"2"},{"fromCategoryId":"3","toCategoryId":"4"}])");
  auto again = records::decode_text<std::vector<TaxonomyExpiredCategory>>(cached);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, reply->expiredCategories);

  EXPECT_THAT(taxonomy_error_of(parse_taxonomy_expired_categories_response(R"({"expiredCategories":null})")),
              HasSubstr("invalid type: null, expected a sequence"));
  EXPECT_THAT(taxonomy_error_of(parse_taxonomy_expired_categories_response(
                  R"({"expiredCategories":[{"fromCategoryId":"1"}]})")),
              HasSubstr("missing field `toCategoryId`"));
  EXPECT_THAT(taxonomy_error_of(parse_taxonomy_expired_categories_response(R"({"expiredCategories":["1"]})")),
              HasSubstr("expected struct TaxonomyExpiredCategory"));
}

TEST(TaxonomyDefaultCategoryTreeIdResponse, TextsAsSent) {
  auto reply = parse_default_category_tree_id_response("{\"categoryTreeId\":\" 0 \",\"categoryTreeVersion\":\" \"}\n");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->categoryTreeId, " 0 ");  // trimming is the resolver's
  EXPECT_EQ(reply->categoryTreeVersion, " ");
  auto positional = parse_default_category_tree_id_response(R"(["100", null])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->categoryTreeVersion, std::nullopt);

  EXPECT_THAT(taxonomy_error_of(parse_default_category_tree_id_response(R"({"categoryTreeVersion":"1"})")),
              HasSubstr("missing field `categoryTreeId`"));
  EXPECT_THAT(taxonomy_error_of(parse_default_category_tree_id_response(R"(["100"])")),
              HasSubstr("invalid length 1, expected struct TaxonomyDefaultCategoryTreeIdResponse with 2 elements"));
  EXPECT_THAT(taxonomy_error_of(parse_default_category_tree_id_response(R"({"categoryTreeId":"0"} {})")),
              HasSubstr("trailing characters"));
}

}  // namespace taxonomy_records_test
}  // namespace kerbonix::ebay::api
