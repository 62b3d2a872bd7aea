// eBay Metadata replies: item condition policies and category policies, and
// the identifier names read from a category policy.

#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/api/metadata_condition_records.hpp"
#include "ebay/api/metadata_policy_records.hpp"
#include "records/decode.hpp"

namespace kerbonix::ebay::api {
namespace metadata_records_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Names = std::vector<std::string>;

// Turns a result into text that matchers can take whether or not decoding worked. If a reply that
// should be refused decodes, the matcher sees "(decoded)" and the test fails with that word,
// instead of reading an error that is not there.
template <class T>
std::string metadata_error_of(const Result<T>& result) {
  return result ? std::string("(decoded)") : result.error().message;
}

// A record may come as an object or as an array of its members in order. The list may be left out
// of either form, and "[[]]" passes it as the first array element; the newline after it shows that
// trailing white space is accepted.
TEST(MetadataItemConditionPoliciesResponse, EmptyForms) {
  for (const char* body : {"{}", "[]", R"({"itemConditionPolicies":[]})", "[[]]\n"}) {
    auto reply = parse_item_condition_policies_response(body);
    ASSERT_TRUE(reply) << body << ": " << reply.error();
    EXPECT_TRUE(reply->itemConditionPolicies.empty()) << body;
  }
}

TEST(MetadataItemConditionPolicy, KeepsWhetherTheConditionListWasSent) {
  // Two policies are objects and two are arrays of category id, required flag and condition list.
  // The array form may stop after the flag, which leaves the list absent, and the flag may be
  // null.
  auto reply = parse_item_condition_policies_response(
      R"({"itemConditionPolicies":[{"categoryId":"1"},{"categoryId":"1","itemConditions":[]},)"
      R"(["123",true],["9",null,[]]]})");
  ASSERT_TRUE(reply) << reply.error();
  const auto& policies = reply->itemConditionPolicies;
  // The checks below index four policies, so a different count has to end the test here.
  ASSERT_EQ(policies.size(), 4u);
  EXPECT_EQ(policies[0].itemConditionRequired, std::nullopt);
  EXPECT_FALSE(policies[0].itemConditions.has_value());
  ASSERT_TRUE(policies[1].itemConditions.has_value());
  // An empty list that was sent stays distinct from one that was not: this policy has a value with
  // no entries, while the first has no value.
  EXPECT_TRUE(policies[1].itemConditions->empty());
  EXPECT_EQ(policies[2].itemConditionRequired, true);
  EXPECT_FALSE(policies[2].itemConditions.has_value());
  EXPECT_TRUE(policies[3].itemConditions.has_value());

  // Null is refused like any other list of the reply, though absence is kept.
  EXPECT_THAT(metadata_error_of(parse_item_condition_policies_response(
                  R"({"itemConditionPolicies":[{"itemConditions":null}]})")),
              HasSubstr("invalid type: null, expected a sequence"));
  // One element is too few although two were accepted above: the trailing list may be left out,
  // the flag may not.
  EXPECT_THAT(metadata_error_of(parse_item_condition_policies_response(R"({"itemConditionPolicies":[["123"]]})")),
              HasSubstr("invalid length 1, expected struct MetadataItemConditionPolicy with 3 elements"));
}

TEST(MetadataItemCondition, NestedRecords) {
  // Member names are matched with their case, so "ConditionId" is an unknown name and is ignored.
  // It neither overwrites the empty "conditionId" nor counts as a duplicate of it.
  auto reply = parse_item_condition_policies_response(
      R"({"itemConditionPolicies":[{"itemConditions":[{"conditionId":"","ConditionId":"5","conditionDescriptors":[)"
      R"({"conditionDescriptorId":"27501","conditionDescriptorConstraint":null,)"
      R"("conditionDescriptorValues":[{"conditionDescriptorValueAdditionalHelpText":["a","b"]}]},)"
      R"({"conditionDescriptorConstraint":{"maxLength":-5}},)"
      R"({"conditionDescriptorConstraint":{}}]}]}]})");
  ASSERT_TRUE(reply) << reply.error();
  const auto& condition = (*reply->itemConditionPolicies[0].itemConditions)[0];
  EXPECT_EQ(condition.conditionId, "");
  EXPECT_EQ(condition.conditionDescription, std::nullopt);
  const auto& descriptors = condition.conditionDescriptors;
  ASSERT_EQ(descriptors.size(), 3u);
  // A null constraint reads as no constraint, unlike the empty object of the third descriptor,
  // which gives a constraint record with nothing set.
  EXPECT_FALSE(descriptors[0].conditionDescriptorConstraint);
  EXPECT_THAT(descriptors[0].conditionDescriptorValues[0].conditionDescriptorValueAdditionalHelpText,
              ElementsAre("a", "b"));
  // This list was not in the reply and reads as empty. Unlike itemConditions, it does not record
  // whether it was sent.
  EXPECT_TRUE(descriptors[0].conditionDescriptorValues[0].conditionDescriptorValueConstraints.empty());
  // The length is a signed number and is kept as sent; decoding applies no lower bound.
  EXPECT_EQ(descriptors[1].conditionDescriptorConstraint->maxLength, -5);
  EXPECT_TRUE(descriptors[2].conditionDescriptorConstraint->applicableToConditionDescriptorIds.empty());
  EXPECT_EQ(descriptors[2].conditionDescriptorConstraint->mode, std::nullopt);
}

TEST(MetadataItemCondition, Refusals) {
  // Puts one condition into an otherwise minimal reply. The second helper builds on it, so
  // within_descriptor("X") gives
  // {"itemConditionPolicies":[{"itemConditions":[{"conditionDescriptors":[X]}]}]}, and a refusal
  // can come only from the piece under test.
  const auto within_condition = [](const std::string& condition) {
    return R"({"itemConditionPolicies":[{"itemConditions":[)" + condition + "]}]}";
  };
  const auto within_descriptor = [&](const std::string& descriptor) {
    return within_condition(R"({"conditionDescriptors":[)" + descriptor + "]}");
  };
  // Numbers are not converted: 30.0 and "30" are refused for an integer, and 9223372036854775808
  // is one more than a signed 64-bit integer can hold. The number in "invalid length" is the
  // zero-based position of the first element that may not be left out, which need not be the
  // array's size: an empty constraint array gives 1 because its first member, a list, may be
  // absent.
  const std::pair<std::string, const char*> cases[] = {
      {within_condition(R"({"conditionId":1000})"), "invalid type: integer `1000`, expected a string"},
      {R"({"itemConditionPolicies":[{"itemConditionRequired":"true"}]})",
       "invalid type: string \"true\", expected a boolean"},
      {within_descriptor(R"({"conditionDescriptorConstraint":"x"})"),
       "expected struct MetadataItemConditionDescriptorConstraint"},
      {within_descriptor(R"({"conditionDescriptorConstraint":[]})"),
       "invalid length 1, expected struct MetadataItemConditionDescriptorConstraint with 6 elements"},
      {within_descriptor(R"({"conditionDescriptorConstraint":{"maxLength":30.0}})"), "expected i64"},
      {within_descriptor(R"({"conditionDescriptorConstraint":{"maxLength":"30"}})"), "expected i64"},
      {within_descriptor(R"({"conditionDescriptorConstraint":{"maxLength":9223372036854775808}})"), "expected i64"},
      {within_descriptor(R"({"conditionDescriptorValues":[{"conditionDescriptorValueAdditionalHelpText":[null]}]})"),
       "invalid type: null, expected a string"},
      {within_descriptor(R"({"conditionDescriptorValues":[["1","n"]]})"),
       "invalid length 2, expected struct MetadataItemConditionDescriptorValue with 5 elements"},
      {within_condition(R"(["1","New"])"), "invalid length 2, expected struct MetadataItemCondition with 4 elements"},
      {R"({"itemConditionPolicies":[]} x)", "trailing characters"},
  };
  // Compares by substring, so text that the decoder puts around the message does not matter.
  for (const auto& [text, message] : cases) {
    EXPECT_THAT(metadata_error_of(parse_item_condition_policies_response(text)), HasSubstr(message)) << text;
  }
  // The descriptor array form needs four elements; the value constraint one.
  EXPECT_TRUE(parse_item_condition_policies_response(
      within_descriptor(R"(["1","n",null,null])").c_str()));
  // The innermost array is a value constraint in array form, inside the constraint list that is
  // the fifth element of the value. So array forms are accepted at each depth below the
  // descriptor.
  EXPECT_TRUE(parse_item_condition_policies_response(
      within_descriptor(R"({"conditionDescriptorValues":[["1","n",null,[],[["d"]]]]})").c_str()));
}

TEST(MetadataCategoryPolicyResponse, ReadsTextsOnly) {
  for (const char* body : {"{}", "[]", R"({"categoryPolicies":[]})"}) {
    auto reply = parse_category_policy_response(body);
    ASSERT_TRUE(reply) << body;
    EXPECT_TRUE(reply->categoryPolicies.empty());
  }
  // "upcenabled" differs from "UPCEnabled" by case alone and is ignored as unknown. The array form
  // takes null for a text member, and its seventh place is isbnSupport.
  auto reply = parse_category_policy_response(
      R"({"categoryPolicies":[{"UPCEnabled":"REQUIRED","upcSupport":"","upcenabled":"x"},[null,null,null,null,null,null,"E"]]})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->categoryPolicies[0].UPCEnabled, "REQUIRED");
  EXPECT_EQ(reply->categoryPolicies[0].upcSupport, "");
  EXPECT_EQ(reply->categoryPolicies[1].isbnSupport, "E");

  // Null is accepted for a text member but not for the list. A short array is refused even though
  // the object form may leave members out, and a repeated member is an error, not a case of the
  // last one winning.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"categoryPolicies":null})", "invalid type: null, expected a sequence"},
      {R"({"categoryPolicies":[{"EANEnabled":true}]})", "invalid type: boolean `true`, expected a string"},
      {R"({"categoryPolicies":[["1"]]})", "invalid length 1, expected struct MetadataCategoryPolicy with 7 elements"},
      {R"({"categoryPolicies":[{"upcSupport":"a","upcSupport":"b"}]})", "duplicate field `upcSupport`"},
      {R"("x")", "expected struct MetadataCategoryPolicyResponse"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_THAT(metadata_error_of(parse_category_policy_response(text)), HasSubstr(message)) << text;
  }
}

TEST(CategoryIdentifierNames, SupportWordsAndThePolicyChosen) {
  // For each identifier the "Support" word is used when it is present and not null, even if empty;
  // otherwise the "Enabled" word is. The word is trimmed and compared without case: "required"
  // puts the name in one list, "enabled" in the other, and other words in neither. So " Required "
  // under UPCEnabled counts, but only because upcSupport is null in that row.
  struct Case {
    const char* name;
    const char* reply;
    const char* category_id;
    Names required;
    Names enabled;
  } cases[] = {
      {"no policies", "{}", "1", {}, {}},
      {"the newer word wins", R"({"categoryPolicies":[{"UPCEnabled":"REQUIRED","upcSupport":"ENABLED"}]})", "1", {},
       {"UPC"}},
      {"a null newer word gives way", R"({"categoryPolicies":[{"upcSupport":null,"UPCEnabled":" Required "}]})", "1",
       {"UPC"}, {}},
      {"an empty newer word still counts",
       R"({"categoryPolicies":[{"upcSupport":"","UPCEnabled":"REQUIRED"}]})", "1", {}, {}},
      {"other words count for nothing", R"({"categoryPolicies":[{"EANEnabled":"optional"}]})", "1", {}, {}},
      {"all required, sorted",
       R"({"categoryPolicies":[{"upcSupport":"required","eanSupport":"REQUIRED","ISBNEnabled":"required"}]})", "1",
       {"EAN", "ISBN", "UPC"}, {}},
      {"the asked category, trimmed, is preferred",
       R"({"categoryPolicies":[{"categoryId":"2","upcSupport":"REQUIRED"},{"categoryId":" 1 ","eanSupport":"ENABLED"}]})",
       " 1", {}, {"EAN"}},
      {"otherwise the first policy",
       R"({"categoryPolicies":[{"categoryId":"2","upcSupport":"REQUIRED"},{"eanSupport":"ENABLED"}]})", "1", {"UPC"},
       {}},
  };
  for (const auto& c : cases) {
    auto reply = parse_category_policy_response(c.reply);
    ASSERT_TRUE(reply) << c.name;
    // Picks one policy and reads the names from it alone. Ids are trimmed on both sides, so " 1"
    // finds " 1 "; with no match the first policy is used, which is why asking for "1" can return
    // the words of category "2".
    const auto names = category_identifier_names(*reply, c.category_id);
    // Vectors compare in order, so the sorting EAN, ISBN, UPC is part of what is checked.
    EXPECT_EQ(names.required, c.required) << c.name;
    EXPECT_EQ(names.enabled, c.enabled) << c.name;
  }
}

TEST(IdentifierNameLists, RemovalRules) {
  // This removal trims the listed name and folds ASCII case, so the first three entries go. Whole
  // names are compared, which keeps "UPCs", and the non-ASCII letter in "UPÇ" matches nothing in
  // "upc".
  Names names{"UPC", "upc", " upc\t", "UPCs", "UPÇ", "EAN"};
  remove_name_ignoring_ascii_case(names, "upc");
  EXPECT_EQ(names, (Names{"UPCs", "UPÇ", "EAN"}));

  // This removal folds case but does not trim: "EAN", "Ean" and "ean" are found in the set, while
  // " EAN" keeps its space and stays. The names left keep their order.
  Names optional{"EAN", "Ean", " EAN", "ISBN", "ean"};
  remove_names_in_lowercase_set(optional, std::set<std::string>{"ean"});
  EXPECT_EQ(optional, (Names{" EAN", "ISBN"}));
}

}  // namespace metadata_records_test
}  // namespace kerbonix::ebay::api
