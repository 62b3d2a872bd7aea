// The resolved category tree inside the requirements record, and the cached
// default tree identity: which members may be left off, and how absent ones
// are written.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "item_specifics/category_requirements.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::item_specifics {
namespace category_tree_records_test {

using ::testing::HasSubstr;

// Gives the error message, or "(decoded)" for a success, so a case that should be refused but
// decodes fails its comparison with a readable text.
template <class T>
std::string tree_error_of(const Result<T>& result) {
  return result ? std::string("(decoded)") : result.error().message;
}

// Splices the tree in as raw JSON text, so an object, an array or null can all stand there. The
// record's own category_id is "9" while the trees use "1", which keeps the two apart.
std::string requirements_with_tree(const std::string& tree) {
  return R"({"category_id":"9","site_id":0,"required_specifics":[],"resolved_category_tree":)" + tree + "}";
}

TEST(ResolvedEbayCategoryTree, OptionalMembersAndPositionalForm) {
  // The one text that both forms must come back as. Absent optional members are written as null,
  // and a confidence given as the integer 1 is written as 1.0.
  const std::string written =
      R"({"category_id":"1","category_tree_id":"0","category_tree_version":null,"marketplace_id":"EBAY_US",)"
      R"("site_id":0,"source":"default_category_tree","confidence":1.0,"mapped_from_category_id":null})";
  // The object form leaves both optional members out. The positional form goes by place: the
  // version at index 2 needs a null to keep EBAY_US at index 3, while the eighth element, being
  // last, can be dropped.
  for (const std::string tree :
       {R"({"category_id":"1","category_tree_id":"0","marketplace_id":"EBAY_US","site_id":0,)"
        R"("source":"default_category_tree","confidence":1})",
        R"(["1","0",null,"EBAY_US",0,"default_category_tree",1])"}) {
    auto requirements = parse_ebay_category_requirements(requirements_with_tree(tree));
    ASSERT_TRUE(requirements) << tree << ": " << requirements.error();
    ASSERT_TRUE(requirements->resolved_category_tree);
    EXPECT_EQ(requirements->resolved_category_tree->confidence, 1.0);
    EXPECT_EQ(requirements->resolved_category_tree->mapped_from_category_id, std::nullopt);
    EXPECT_EQ(records::encode_text(*requirements->resolved_category_tree), written);
    // The same JSON from a parsed value reads the same.
    auto from_value = records::decode<ResolvedEbayCategoryTree>(Json::parse(tree));
    ASSERT_TRUE(from_value);
    EXPECT_EQ(records::encode_text(*from_value), written);
  }
  // A null tree makes a valid record without a tree, and is written back as null instead of being
  // left out.
  auto without = parse_ebay_category_requirements(requirements_with_tree("null"));
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->resolved_category_tree);
  EXPECT_THAT(serialize_ebay_category_requirements(*without), HasSubstr(R"("resolved_category_tree":null)"));
}

TEST(ResolvedEbayCategoryTree, Refusals) {
  // The length in the positional messages is the index of the first required element that is
  // missing. ["1","0"] has two elements yet reports 3, because the absent version at index 2 is
  // allowed and marketplace_id at index 3 is not. With six elements the gap is confidence at index
  // 6, so index and count agree.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"category_tree_id":"0","marketplace_id":"M","site_id":0,"source":"s","confidence":1})",
       "missing field `category_id`"},
      {R"({"category_id":"1","category_tree_id":"0","site_id":0,"source":"s","confidence":1})",
       "missing field `marketplace_id`"},
      {R"({"category_id":"1","category_tree_id":"0","marketplace_id":"M","site_id":"0","source":"s","confidence":1})",
       "invalid type: string \"0\", expected i64"},
      {R"({"category_id":"1","category_tree_id":"0","marketplace_id":"M","site_id":0,"source":"s","confidence":null})",
       "invalid type: null, expected f64"},
      {R"(["1","0"])", "invalid length 3, expected struct ResolvedEbayCategoryTree with 8 elements"},
      {R"(["1","0",null,"M",0,"s"])", "invalid length 6, expected struct ResolvedEbayCategoryTree with 8 elements"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(tree_error_of(records::decode<ResolvedEbayCategoryTree>(Json::parse(text))), message) << text;
    // A malformed tree fails the record that holds it.
    EXPECT_FALSE(parse_ebay_category_requirements(requirements_with_tree(text))) << text;
  }
}

TEST(TaxonomyCategoryTreeIdentity, CachedText) {
  // The third text ends in a space and a newline: white space after the value is accepted, unlike
  // the x tested below.
  for (const char* text : {R"({"category_tree_id":"0"})", R"(["0"])", "[\"0\",null] \n"}) {
    auto identity = parse_taxonomy_category_tree_identity(text);
    ASSERT_TRUE(identity) << text << ": " << identity.error();
    EXPECT_EQ(identity->category_tree_version, std::nullopt);
    EXPECT_EQ(serialize_taxonomy_category_tree_identity(*identity),
              R"({"category_tree_id":"0","category_tree_version":null})");
  }
  const TaxonomyCategoryTreeIdentity versioned{"100", "119"};
  auto again = parse_taxonomy_category_tree_identity(serialize_taxonomy_category_tree_identity(versioned));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, versioned);

  // Only the snake_case name counts, so categoryTreeId leaves the required member missing.
  EXPECT_THAT(tree_error_of(parse_taxonomy_category_tree_identity(R"({"categoryTreeId":"0"})")),
              HasSubstr("missing field `category_tree_id`"));
  EXPECT_THAT(tree_error_of(parse_taxonomy_category_tree_identity("[]")),
              HasSubstr("invalid length 0, expected struct TaxonomyCategoryTreeIdentity with 2 elements"));
  EXPECT_THAT(tree_error_of(parse_taxonomy_category_tree_identity(R"({"category_tree_id":"0"}x)")),
              HasSubstr("trailing characters"));
}

}  // namespace category_tree_records_test
}  // namespace kerbonix::item_specifics
