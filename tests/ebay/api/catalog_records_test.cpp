// The Catalog search reply's aspect refinements: every field optional, lists
// absent rather than empty, and strict kinds.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ebay/api/catalog_records.hpp"
#include "records/decode.hpp"

namespace kerbonix::ebay::api {
namespace catalog_records_test {

using ::testing::HasSubstr;

std::string catalog_error_of(const Result<CatalogSearchResponse>& result) {
  return result ? std::string("(decoded)") : result.error().message;
}

TEST(CatalogSearchResponse, AbsentAndEmptyDiffer) {
  for (const char* body : {"{}", R"({"refinement":null})", "[null]"}) {
    auto reply = records::decode_text<CatalogSearchResponse>(body);
    ASSERT_TRUE(reply) << body;
    EXPECT_FALSE(reply->refinement) << body;
  }
  auto bare = records::decode_text<CatalogSearchResponse>(R"({"productSummaries":[{"x":1}],"refinement":{}})");
  ASSERT_TRUE(bare);
  ASSERT_TRUE(bare->refinement);
  EXPECT_FALSE(bare->refinement->aspectDistributions.has_value());

  auto reply = records::decode_text<CatalogSearchResponse>(
      R"({"refinement":{"aspectDistributions":[{"localizedAspectName":""},)"
      R"({"localizedAspectName":"Color","aspectValueDistributions":null},)"
      R"(["Brand",[{"localizedAspectValue":"Acme"},["Zed",-3]]]]}})");
  ASSERT_TRUE(reply) << reply.error();
  const auto& aspects = *reply->refinement->aspectDistributions;
  ASSERT_EQ(aspects.size(), 3u);
  EXPECT_EQ(aspects[0].localizedAspectName, "");
  EXPECT_FALSE(aspects[0].aspectValueDistributions.has_value());
  EXPECT_FALSE(aspects[1].aspectValueDistributions.has_value());
  const auto& values = *aspects[2].aspectValueDistributions;
  EXPECT_EQ(values[0].matchCount, std::nullopt);
  EXPECT_EQ(values[1].matchCount, -3);

  auto empty_list = records::decode_text<CatalogSearchResponse>(R"({"refinement":{"aspectDistributions":[]}})");
  ASSERT_TRUE(empty_list);
  ASSERT_TRUE(empty_list->refinement->aspectDistributions.has_value());
  EXPECT_TRUE(empty_list->refinement->aspectDistributions->empty());
}

TEST(CatalogSearchResponse, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "invalid length 0, expected struct CatalogSearchResponse with 1 element"},
      {R"({"refinement":{"aspectDistributions":[null]}})", "expected struct CatalogAspectDistribution"},
      {R"({"refinement":{"aspectDistributions":[{"localizedAspectName":7}]}})", "expected a string"},
      {R"({"refinement":{"aspectDistributions":[["A",[["v"]]]]}})",
       "invalid length 1, expected struct CatalogAspectValueDistribution with 2 elements"},
      {R"({"refinement":{"aspectDistributions":[{"aspectValueDistributions":[{"matchCount":12.0}]}]}})",
       "expected i64"},
      {R"({"refinement":{"aspectDistributions":[{"aspectValueDistributions":[{"matchCount":"12"}]}]}})",
       "expected i64"},
      {R"({"refinement":{"aspectDistributions":[{"aspectValueDistributions":[{"matchCount":9223372036854775808}]}]}})",
       "expected i64"},
      {R"({"refinement":{},"refinement":{}})", "duplicate field `refinement`"},
      {R"({} x)", "trailing characters"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_THAT(catalog_error_of(records::decode_text<CatalogSearchResponse>(text)), HasSubstr(message)) << text;
  }
}

}  // namespace catalog_records_test
}  // namespace kerbonix::ebay::api
