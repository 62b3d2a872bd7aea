// A category's item-condition policy: which of eBay's policies is taken, how
// conditions, descriptors and their values are cleaned and ordered, and how
// the week-long table cache, the connection check, the site and marketplace
// defaults and eBay's failures shape the answer.

#include "ebay/categories/condition_policies.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/pool_statements.hpp"
#include "ebay/api/ebay_proxy_fixture.hpp"
#include "ebay/categories/condition_descriptors.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::ebay::categories {
namespace condition_policies_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace routes = kerbonix::testing::category_policy_routes;

// Returns a value, so it cannot use a fatal assertion. A reply that does not parse is recorded as
// a failure and an empty response takes its place, which avoids reading the value of a failed
// result.
api::EbayCategoryConditionPolicy policy_from(const char* reply, std::string_view category = "9355") {
  auto read = api::parse_item_condition_policies_response(reply);
  EXPECT_TRUE(read) << reply << ": " << read.error();
  return build_ebay_category_condition_policy(read ? *read : api::MetadataItemConditionPoliciesResponse{}, category);
}

// Joins id and name in list order, as in "1000:New;3000:Used;", so one string comparison covers
// content, order and number of conditions. No conditions give an empty string.
std::string conditions_of(const api::EbayCategoryConditionPolicy& policy) {
  std::string out;
  for (const auto& c : policy.conditions) out += std::to_string(c.condition_id) + ":" + c.name + ";";
  return out;
}

TEST(ConditionPolicyBuild, WhichPolicyAndWhichConditions) {
  struct Case {
    const char* what;
    const char* reply;
    std::string conditions;
    bool required;
    bool supported;
  };
  // The first policy for the category that carries a condition list wins, even an empty list; a
  // match lacking the list is skipped along with its required flag. Conditions with a non-numeric
  // id, no id or a blank name are dropped, "+1000" reads as 1000, and the rest is sorted by id. Of
  // the two entries for 3000 the result carries "Used", not the earlier "used". A policy counts as
  // supported when conditions remain or when it is marked required, hence true in the last case
  // with an empty list.
  const Case cases[] = {
      {"another category first, then this one",
       R"({"itemConditionPolicies":[
           {"categoryId":"1","itemConditions":[{"conditionId":"1","conditionDescription":"A"}]},
           {"categoryId":" 9355 ","itemConditions":[{"conditionId":"1000","conditionDescription":"New"}]}]})",
       "1000:New;", false, true},
      {"a match without a list is passed over",
       R"({"itemConditionPolicies":[{"categoryId":"9355","itemConditionRequired":true},
           {"categoryId":"9355","itemConditions":[{"conditionId":"3000","conditionDescription":"Used"}]}]})",
       "3000:Used;", false, true},
      {"a match with an empty list is taken",
       R"({"itemConditionPolicies":[{"categoryId":"9355","itemConditions":[]},
           {"categoryId":"9355","itemConditions":[{"conditionId":"3000","conditionDescription":"Used"}]}]})",
       "", false, false},
      {"no policy for the category", R"({"itemConditionPolicies":[{"categoryId":"1","itemConditions":[]}]})", "", false,
       false},
      {"ids with blanks, letters, blank names, repeated ids",
       R"({"itemConditionPolicies":[{"categoryId":"9355","itemConditionRequired":false,"itemConditions":[
           {"conditionId":" 3000 ","conditionDescription":" used "},
           {"conditionId":"30a0","conditionDescription":"Odd"},
           {"conditionId":"1500","conditionDescription":"  "},
           {"conditionDescription":"No id"},
           {"conditionId":"3000","conditionDescription":"Used"},
           {"conditionId":"+1000","conditionDescription":"New"}]}]})",
       "1000:New;3000:Used;", false, true},
      {"required without conditions",
       R"({"itemConditionPolicies":[{"categoryId":"9355","itemConditionRequired":true,"itemConditions":[
           {"conditionId":"x","conditionDescription":"Bad"}]}]})",
       "", true, true},
  };
  for (const auto& c : cases) {
    // The category is given with blanks on purpose: it must match both "9355" and " 9355 " in the
    // replies, and the policy must carry the trimmed id.
    const auto policy = policy_from(c.reply, " 9355 ");
    EXPECT_EQ(conditions_of(policy), c.conditions) << c.what;
    EXPECT_EQ(policy.item_condition_required, c.required) << c.what;
    EXPECT_EQ(policy.item_condition_supported, c.supported) << c.what;
    // Holds in every case, also where no policy matched, so an empty result can be stored and read
    // back like any other.
    EXPECT_EQ(policy.schema_version, 2) << c.what;
    EXPECT_EQ(policy.category_id, "9355") << c.what;
  }
}

TEST(ConditionDescriptors, CleanedRequiredFlagAndLiftedRules) {
  auto descriptors = records::decode_text<std::vector<api::MetadataItemConditionDescriptor>>(R"([
      {"conditionDescriptorId":" 27501 ","conditionDescriptorName":" Grade ","conditionDescriptorHelpText":"  ",
       "conditionDescriptorConstraint":{"usage":" REQUIRED ","maxLength":30,"mode":"FREE_TEXT",
         "applicableToConditionDescriptorIds":[" 1 ",""," 1"],"defaultConditionDescriptorValueId":" 7 "}},
      {"conditionDescriptorId":"2","conditionDescriptorName":"grader",
       "conditionDescriptorConstraint":{"usage":"required_if"}},
      {"conditionDescriptorId":"3","conditionDescriptorName":"GRADER X","conditionDescriptorConstraint":null},
      {"conditionDescriptorId":"  ","conditionDescriptorName":"No id",
       "conditionDescriptorValues":[{"conditionDescriptorValueId":"1","conditionDescriptorValueName":"v"}]},
      {"conditionDescriptorId":"4","conditionDescriptorName":" "},
      {"conditionDescriptorId":"2","conditionDescriptorName":"grader",
       "conditionDescriptorConstraint":{"usage":"Required"}}])");
  ASSERT_TRUE(descriptors) << descriptors.error();
  const auto converted = convert_condition_descriptors(std::move(*descriptors));
  // Six go in and three come out: the blank id, the blank name and the second descriptor with id 2
  // are dropped.
  ASSERT_EQ(converted.size(), 3u);
  // The constraint's mode, length and default value appear twice, lifted to the descriptor and
  // again inside constraints. Usage is trimmed before it decides the required flag, and blank help
  // text becomes null. The list of applicable ids loses its blank entry but keeps repeats, so " 1
  // ", "" and " 1" become "1","1".
  EXPECT_EQ(
      records::encode_text(converted[0]),
      R"({"descriptor_id":"27501","name":"Grade","help_text":null,"required":true,"mode":"FREE_TEXT",)"
      R"("cardinality":null,"max_length":30,"default_value_id":"7","constraints":[{"applicable_to_descriptor_ids":)"
      R"(["1","1"],"cardinality":null,"default_value_id":"7","max_length":30,"mode":"FREE_TEXT","usage":"REQUIRED"}],)"
      R"("values":[]})");
  // Lower-case names sort before a longer capitalised one; of repeated ids the first stays.
  EXPECT_EQ(converted[1].descriptor_id, "2");
  // Only the whole word counts, in any case of letters: "required_if" does not make a descriptor
  // required. The dropped repeat of id 2 says "Required", and that must not leak into the one that
  // stays.
  EXPECT_FALSE(converted[1].required);
  // Names are compared without regard to case, giving Grade, grader, GRADER X. A comparison by
  // bytes would put "GRADER X" first.
  EXPECT_EQ(converted[2].name, "GRADER X");
  EXPECT_FALSE(converted[2].required);
  // A null constraint gives an empty list, not a list with one empty rule, and leaves each lifted
  // field unset.
  EXPECT_THAT(converted[2].constraints, IsEmpty());
  EXPECT_FALSE(converted[2].mode || converted[2].cardinality || converted[2].max_length ||
               converted[2].default_value_id);
}

TEST(ConditionDescriptors, ValuesAreCleanedAndOrdered) {
  auto values = records::decode_text<std::vector<api::MetadataItemConditionDescriptorValue>>(R"([
      {"conditionDescriptorValueId":"b","conditionDescriptorValueName":"Mint","conditionDescriptorValueHelpText":" h ",
       "conditionDescriptorValueAdditionalHelpText":[" first ",""," ","second"],
       "conditionDescriptorValueConstraints":[{"applicableToConditionDescriptorId":" 27501 ",
         "applicableToConditionDescriptorValueIds":[" 1 ",""]},{"applicableToConditionDescriptorId":"x"}]},
      {"conditionDescriptorValueId":" ","conditionDescriptorValueName":"Blank id"},
      {"conditionDescriptorValueId":"a","conditionDescriptorValueName":"mint"},
      {"conditionDescriptorValueId":"c","conditionDescriptorValueName":"Good"}])");
  ASSERT_TRUE(values) << values.error();
  const auto converted = convert_condition_descriptor_values(std::move(*values));
  // Of the four values only the one with a blank id is dropped; "mint" and "Mint" have different
  // ids, so both stay.
  ASSERT_EQ(converted.size(), 3u);
  EXPECT_EQ(converted[0].value_id, "c");
  EXPECT_EQ(converted[1].value_id, "a");  // "mint" and "Mint" tie; "a" before "b"
  // Blank lines of the additional help text are removed and the rest keeps its order. The
  // constraint on "x" names no value ids and is left out, while the one on 27501 stays with its
  // single non-blank value.
  EXPECT_EQ(records::encode_text(converted[2]),
            R"({"value_id":"b","name":"Mint","help_text":"h","additional_help_text":["first","second"],)"
            R"("constraints":[{"descriptor_id":"27501","value_ids":["1"]}]})");
}

// Runs the whole lookup, with its stored rows, connection check and requests, against a temporary
// database and the fake cloud. The base class is built before these members, which is why the
// category fake can take its cloud here.
class ConditionPolicyFlow : public kerbonix::testing::EbayProxyFixture {
 protected:
  kerbonix::testing::TempSchemaDb full{"kerbonix-conditions"};
  FakeEbayCategories categories{cloud};

  void SetUp() override {
    // An override replaces the base version, so the base set-up runs only because it is called
    // here. Leave it first, since the lines below build on the fixture.
    EbayProxyFixture::SetUp();
    // Written to this fixture's own database, the one the lookup is given, so that its requests go
    // to the fake.
    put("cloud_integrations_base_url", ebay.integrations_base_url());
    ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
    // No tree answers: the ids stay as asked.
    categories.script(FakeEbayCategories::kDefaultTreeRoute, FakeResponse{500, "no tree"});
  }
  db::Pool& pool() { return full.pool(); }
  // A fatal assertion in a helper ends only the helper. If the write fails, the failure is
  // recorded but the calling test goes on.
  void put(std::string_view key, std::string_view value) {
    ASSERT_TRUE(services::write_setting_value(pool(), key, value));
  }
  // The route contains the marketplace, so a reply scripted for one marketplace does not answer a
  // request for another. The tests rely on this to see which one was chosen.
  void serve(std::string_view marketplace, FakeResponse answer) {
    categories.script(routes::item_condition_policies_route(marketplace), std::move(answer));
  }
  static FakeResponse used_only() {
    return routes::item_condition_policies_answer(
        "9355", false, Json::array({Json{{"conditionId", "3000"}, {"conditionDescription", "Used"}}}));
  }
  // Counts from the start of the test, not from the last call, so a test that loops compares with
  // a number taken beforehand.
  std::size_t asked(std::string_view marketplace) {
    return categories.request_count(routes::item_condition_policies_route(marketplace));
  }
  // Writes the row directly, so that a test can choose payload and age freely, including forms the
  // lookup would not write itself. A row already stored under the same key is replaced.
  void store_row(std::int64_t site, std::string_view category, std::string_view payload, std::string_view at) {
    ASSERT_TRUE(db::pool_execute(pool(),
                                 "INSERT OR REPLACE INTO ebay_category_conditions (site_id, category_id, payload_json, "
                                 "updated_at) VALUES (?1, ?2, ?3, ?4)",
                                 site, category, payload, at));
  }
  std::string stored_payload(std::int64_t site, std::string_view category) {
    auto row = db::pool_query_one(pool(),
                                  "SELECT payload_json FROM ebay_category_conditions WHERE site_id = ?1 AND "
                                  "category_id = ?2",
                                  site, category);
    return row && *row ? (*row)->get_text("payload_json") : std::string("<none>");
  }
  // Leaving out the site means site 0. To ask without a site, std::nullopt has to be passed.
  Result<api::EbayCategoryConditionPolicy> get(std::string_view category, std::optional<std::int64_t> site = 0,
                                               std::optional<std::string> marketplace = std::nullopt,
                                               bool force = false) {
    return get_ebay_category_conditions(pool(), category, site, marketplace, force);
  }
};

TEST_F(ConditionPolicyFlow, ABlankCategoryAnswersTheEmptyPolicyWithoutAsking) {
  auto policy = get("  ");
  ASSERT_TRUE(policy) << policy.error();
  // The blank id is trimmed to an empty one, and the answer is a full policy with both flags
  // false, not an error.
  EXPECT_EQ(serialize_ebay_category_condition_policy(*policy),
            R"({"schema_version":2,"category_id":"","item_condition_required":false,"item_condition_supported":false,)"
            R"("conditions":[]})");
  // Counts over all routes, so the connection check is skipped as well, not only the policy
  // request.
  EXPECT_EQ(cloud.request_count(), 0u);
}

TEST_F(ConditionPolicyFlow, SiteAndMarketplaceDecideTheMarketplaceAsked) {
  struct Case {
    std::optional<std::int64_t> site;
    std::optional<std::string> marketplace;
    std::optional<std::string> stored_default;
    std::string asked;
  };
  // A given marketplace is trimmed, put in capitals and wins over the site: " ebay_gb " with site
  // 0 asks EBAY_GB. Otherwise the site decides, as 77 does for EBAY_DE. Site 205 yields none, so
  // the stored default is used, trimmed; when that is blank or nothing is set, EBAY_US is asked.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, "EBAY_US"},    {77, std::nullopt, std::nullopt, "EBAY_DE"},
      {205, std::nullopt, std::string(" EBAY_AU "), "EBAY_AU"}, {205, std::nullopt, std::string("  "), "EBAY_US"},
      {0, std::string(" ebay_gb "), std::nullopt, "EBAY_GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    // Each case asks for category 9355, so a policy stored by an earlier case could answer in
    // place of a request.
    ASSERT_TRUE(db::pool_execute(pool(), "DELETE FROM ebay_category_conditions"));
    if (c.stored_default) {
      put("ebay_default_marketplace_id", *c.stored_default);
    } else {
      // Removes what an earlier case has set, so that "no stored default" is really tested as an
      // absent key and not as the blank text of the case before.
      ASSERT_TRUE(services::delete_setting_value(pool(), "ebay_default_marketplace_id"));
    }
    serve(c.asked, used_only());
    // EBAY_US is asked by two of the cases, so the fourth starts with a count of 1, and only the
    // difference shows that it sent a request of its own.
    const std::size_t before = asked(c.asked);
    auto policy = get("9355", c.site, c.marketplace);
    ASSERT_TRUE(policy) << policy.error();
    EXPECT_EQ(asked(c.asked), before + 1);
  }
  const auto sent = categories.requests(routes::item_condition_policies_route("EBAY_GB"));
  ASSERT_EQ(sent.size(), 1u);
  // Percent-decoded this reads categoryIds:{9355}; colon and braces have to be encoded inside the
  // filter value.
  EXPECT_EQ(sent[0].query, "filter=categoryIds%3A%7B9355%7D");
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kToken);
}

TEST_F(ConditionPolicyFlow, AStoredPolicyIsReusedForAWeek) {
  serve("EBAY_US", used_only());
  // The category is trimmed before it becomes part of the row's key, so the later calls with
  // "9355" find the row that this one stores.
  auto first = get(" 9355 ");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(conditions_of(*first), "3000:Used;");
  EXPECT_EQ(stored_payload(0, "9355"), serialize_ebay_category_condition_policy(*first));

  // 6 days and 23 hours are 167 hours, still within the week, so the stored row answers and the
  // count stays at 1. One hour more makes exactly 168, and that already counts as too old: the
  // limit itself is not included.
  advance(6 * 24h + 23h);
  ASSERT_TRUE(get("9355"));
  EXPECT_EQ(asked("EBAY_US"), 1u);
  advance(1h);
  ASSERT_TRUE(get("9355"));
  EXPECT_EQ(asked("EBAY_US"), 2u);
  // The policy was fetched a moment ago with the clock standing still, so only the force flag can
  // cause this third request.
  ASSERT_TRUE(get("9355", 0, std::nullopt, true));  // forced
  EXPECT_EQ(asked("EBAY_US"), 3u);
}

TEST_F(ConditionPolicyFlow, OlderOrUnreadableStoredFormsAreFetchedAgain) {
  // An older version number, a bare list without the enclosing object, text that is not JSON, and
  // an object with the current version but nothing else. The last one shows that a matching
  // version number alone does not make a row usable.
  const char* forms[] = {
      R"({"schema_version":1,"category_id":"9355","conditions":[]})",
      R"([{"condition_id":1000,"name":"New"}])",
      "not json at all",
      R"({"schema_version":2})",
  };
  serve("EBAY_US", used_only());
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    // Stamped with the current time, so age cannot be the reason for the new request; only the
    // form of the payload can.
    store_row(0, "9355", form, format_timestamp_rfc3339(now()));
    const std::size_t before = asked("EBAY_US");
    auto policy = get("9355");
    ASSERT_TRUE(policy) << policy.error();
    EXPECT_EQ(conditions_of(*policy), "3000:Used;");
    EXPECT_EQ(asked("EBAY_US"), before + 1);
    // The unusable row is overwritten by the fetched policy. Otherwise each later lookup would
    // have to ask eBay again.
    EXPECT_EQ(stored_payload(0, "9355"), serialize_ebay_category_condition_policy(*policy));
  }
}

TEST_F(ConditionPolicyFlow, FailuresAreTheAnswer) {
  store_row(0, "9355", R"({"schema_version":2,"category_id":"9355"})", "2020-01-01T00:00:00+00:00");
  serve("EBAY_US", FakeResponse{500, "eBay down"});
  auto failed = get("9355");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "Metadata API get_item_condition_policies failed (500 Internal Server Error): eBay down");

  // A 200 status is not enough: the reply names the same key twice, which counts as a decoding
  // error even though both lists are empty.
  serve("EBAY_US", FakeResponse{200, R"({"itemConditionPolicies":[],"itemConditionPolicies":[]})"});
  failed = get("9355");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "error decoding response body");

  ebay.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":false})"));
  advance(24h);  // past the trusted identity check
  const std::size_t before = asked("EBAY_US");
  failed = get("9355");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "eBay is not connected. Connect eBay in Settings.");
  // The connection is checked before the policy request goes out, so a disconnected account costs
  // no request to the Metadata API, and its own message is returned instead of an API failure.
  EXPECT_EQ(asked("EBAY_US"), before);
}

TEST_F(ConditionPolicyFlow, TheCategoryTreeDecidesSiteAndCategory) {
  // Category 6001 lives in the eBay Motors tree: kept under site 100.
  categories.script(FakeEbayCategories::kDefaultTreeRoute,
                    FakeEbayCategories::json_answer(Json{{"categoryTreeId", "0"}, {"categoryTreeVersion", "130"}}));
  // Tree 0 has no members, so 6001 can be found only in tree 100. The 204 replies on the expired
  // routes carry no body, so they name no replacement for the category.
  categories.script_tree_members("0", {});
  categories.script(FakeEbayCategories::expired_route("0"), FakeResponse{204, ""});
  categories.script_tree_members("100", {"6001"});
  categories.script(FakeEbayCategories::expired_route("100"), FakeResponse{204, ""});
  // Only EBAY_MOTORS_US gets a policy reply. A request to the EBAY_US that the caller names would
  // not bring back this condition.
  serve("EBAY_MOTORS_US",
        routes::item_condition_policies_answer(
            "6001", true, Json::array({Json{{"conditionId", "1000"}, {"conditionDescription", "New"}}})));
  // Site and marketplace are both given and both point to the US site, yet the tree that holds the
  // category overrules them.
  auto policy = get("6001", 0, std::string("EBAY_US"));
  ASSERT_TRUE(policy) << policy.error();
  EXPECT_EQ(conditions_of(*policy), "1000:New;");
  EXPECT_EQ(stored_payload(100, "6001"), serialize_ebay_category_condition_policy(*policy));
  // Nothing is stored under the site that was asked for. Code that reads this table directly has
  // to use the resolved site, 100, or it finds no row.
  EXPECT_EQ(stored_payload(0, "6001"), "<none>");
}

}  // namespace condition_policies_test_detail
}  // namespace kerbonix::ebay::categories
