// The category cache replies and the category list answer: defaults, the
// nulls and kinds refused, positional forms and what follows the value.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/api/category_records.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::api {
namespace category_records_test {

// Feeds JSON texts to the parsers for the category metadata, the category snapshot and the
// category list, then checks either the decoded members or the refusal. Replies that parse are
// read through the returned Result, and the list is also encoded again to pin its exact output
// text. Refusals mostly go through this helper, which turns a Result into one string, so an
// unexpected success shows as "(decoded)" in the failure. The tests share no state and can run in
// any order.
template <class T>
std::string category_error_of(const Result<T>& result) {
  return result ? std::string("(decoded)") : result.error().message;
}

TEST(CloudCategoryMetaResponse, EveryMemberHasADefault) {
  // The record can be read by name or by position, so an empty object and an empty array must give
  // the same defaults, with or without blanks around them.
  for (const char* body : {"{}", "[]", " [ ] \r\n\t"}) {
    auto meta = parse_cloud_category_meta_response(body);
    ASSERT_TRUE(meta) << body << ": " << meta.error();
    EXPECT_FALSE(meta->available);
    EXPECT_EQ(meta->node_count, 0);
    EXPECT_EQ(meta->total, std::nullopt);
    EXPECT_EQ(meta->category_tree_id, std::nullopt);
    EXPECT_EQ(meta->warning, std::nullopt);
  }
  // The array is shorter than the record: true, 12 and "0" land in available, node_count and
  // category_tree_id by position, the null is accepted, and items missing at the end fall back to
  // defaults.
  auto partial = parse_cloud_category_meta_response(R"([true, 12, null, "0"])");
  ASSERT_TRUE(partial) << partial.error();
  EXPECT_TRUE(partial->available);
  EXPECT_EQ(partial->node_count, 12);
  EXPECT_EQ(partial->category_tree_id, "0");
  EXPECT_EQ(partial->checked_at, std::nullopt);

  // A default covers a missing member, not a null one. Null is refused for the flag and the count
  // but accepted for the optional members.
  EXPECT_FALSE(parse_cloud_category_meta_response(R"({"available":null})"));
  EXPECT_FALSE(parse_cloud_category_meta_response(R"({"node_count":null})"));
  EXPECT_TRUE(parse_cloud_category_meta_response(R"({"total":null,"warning":null})"));
}

TEST(EbayCategoryNode, ParentIsOptionalButWrittenAsNull) {
  // The bodies carry the same node in three ways: parent_id left out, parent_id null beside an
  // unknown member, and positional. All must encode to one text, with the nulls written out.
  for (const char* body : {R"({"categories":[{"category_id":"1","name":"A","leaf":false,"path":"A","level":-1}]})",
                           R"({"categories":[{"category_id":"1","name":"A","parent_id":null,"leaf":false,)"
                           R"("path":"A","level":-1,"extra":{"x":[1]}}],"warning":null})",
                           R"([[["1","A",null,false,"A",-1]],null])"}) {
    auto list = parse_ebay_category_list_response(body);
    ASSERT_TRUE(list) << body << ": " << list.error();
    EXPECT_EQ(encode_ebay_category_list_response_json(*list),
              R"({"categories":[{"category_id":"1","name":"A","parent_id":null,"leaf":false,"path":"A","level":-1}],)"
              R"("warning":null})");
  }
  auto empty = parse_ebay_category_list_response(R"({"categories":[]})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(encode_ebay_category_list_response_json(*empty), R"({"categories":[],"warning":null})");
}

TEST(EbayCategoryNode, Refusals) {
  // Whole messages are compared. A level of 2.0 is refused although it has no fraction, and five
  // of six positional items is an error, because a node does not fill a short array with defaults.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"category_id":1,"name":"A","leaf":true,"path":"A","level":1})", "invalid type: integer `1`, expected a string"},
      {R"({"category_id":"1","name":"A","path":"A","level":1})", "missing field `leaf`"},
      {R"({"category_id":"1","name":"A","leaf":1,"path":"A","level":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"category_id":"1","name":"A","leaf":true,"path":"A","level":2.0})",
       "invalid type: floating point `2.0`, expected i64"},
      {R"(["1","A",null,true,"A"])", "invalid length 5, expected struct EbayCategoryNode with 6 elements"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(category_error_of(records::decode<EbayCategoryNode>(Json::parse(text))), message) << text;
  }
}

TEST(CloudCategorySnapshotResponse, RequiredAndDefaultedMembers) {
  // Two items, categories and total, are enough in positional form.
  auto positional = parse_cloud_category_snapshot_response(R"([[], 0])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_TRUE(positional->categories.empty());
  EXPECT_EQ(positional->category_tree_id, std::nullopt);
  EXPECT_EQ(positional->warning, std::nullopt);

  auto page = parse_cloud_category_snapshot_response(
      R"({"categories":[],"total":0,"category_tree_version":"9","warning":{"message":"m","failed_at":"t"}})");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->category_tree_version, "9");
  ASSERT_TRUE(page->warning);
  EXPECT_EQ(page->warning->failed_at, "t");
  EXPECT_EQ(page->warning->saved_at, std::nullopt);

  EXPECT_THAT(category_error_of(parse_cloud_category_snapshot_response(R"({"categories":[]})")),
              ::testing::HasSubstr("missing field `total`"));
  EXPECT_THAT(category_error_of(parse_cloud_category_snapshot_response(R"({"categories":null,"total":0})")),
              ::testing::HasSubstr("invalid type: null, expected a sequence"));
  // A warning without its message fails the whole reply.
  EXPECT_THAT(category_error_of(parse_cloud_category_snapshot_response(R"({"categories":[],"total":0,"warning":{}})")),
              ::testing::HasSubstr("missing field `message`"));
}

TEST(CategoryCacheReplies, OnlyBlanksMayFollowTheValue) {
  // JSON's own blanks may trail the value. A letter or even a second complete object may not, and
  // a repeated member is refused instead of the last one winning.
  EXPECT_TRUE(parse_ebay_category_list_response("{\"categories\":[]} \n\t\r"));
  EXPECT_THAT(category_error_of(parse_ebay_category_list_response(R"({"categories":[]} x)")),
              ::testing::HasSubstr("trailing characters"));
  EXPECT_FALSE(parse_ebay_category_list_response(R"({"categories":[]}{})"));
  EXPECT_THAT(category_error_of(parse_ebay_category_list_response(R"({"categories":[],"categories":[]})")),
              ::testing::HasSubstr("duplicate field `categories`"));
}

}  // namespace category_records_test
}  // namespace kerbonix::ebay::api
