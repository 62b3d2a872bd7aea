// Whether a tree holds a category and which id replaces a retired one: the
// week-long settings cache of each answer, eBay's error replies that mean
// "not in this tree", and the failures that store nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ebay/api/ebay_proxy_fixture.hpp"
#include "ebay/categories/tree_membership.hpp"
#include "support/fake_ebay_categories.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {
namespace tree_membership_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeResponse;

// Tree "0", marketplace EBAY_US and version "130" are the values spelled out in the fixture's
// keys. Changing them here means changing those keys as well.
CategoryTreeCandidate us_tree(std::optional<std::string> version = "130") {
  return CategoryTreeCandidate{"0", "EBAY_US", "default_category_tree", std::move(version), 0, 0.9};
}

class TreeMembership : public kerbonix::testing::EbayProxyFixture {
 protected:
  FakeEbayCategories categories{cloud};
  // Both keys are written out in full instead of being made with the key builders, so a change in
  // the key format fails these tests. Such a change would also leave answers already stored under
  // the old keys unused.
  const std::string membership_key = "ebay_category_tree_membership_v1_sandbox_EBAY_US_0_0_130_9355";
  const std::string expired_key = "ebay_expired_categories_v1_sandbox_0_130";

  // Defaults to the category that membership_key names. A test that passes another category has to
  // look under another key.
  Result<bool> check(bool force = false, std::string_view category = "9355") {
    return check_category_in_tree(context(), us_tree(), category, db.pool(), *services::shared_http_client(), force);
  }
  // The category is not part of the key here: one stored list serves all categories of the tree,
  // so lookups for different ids share it.
  Result<std::optional<std::string>> expired(std::string_view category, bool force = false) {
    return fetch_expired_categories(context(), us_tree(), category, db.pool(), *services::shared_http_client(),
                                    force);
  }
  std::size_t subtree_requests() { return categories.request_count(FakeEbayCategories::subtree_route("0")); }
  std::size_t expired_requests() { return categories.request_count(FakeEbayCategories::expired_route("0")); }
};

TEST_F(TreeMembership, KeysSpellEveryPartAndTellVersionsAndEnvironmentsApart) {
  EXPECT_EQ(build_category_tree_membership_cache_keys("prod", "EBAY_US", 0, "5", "12", "12345"),
            (CacheKeys{"ebay_category_tree_membership_v1_prod_EBAY_US_0_5_12_12345",
                       "ebay_category_tree_membership_v1_prod_EBAY_US_0_5_12_12345_updated_at"}));
  // A tree without a version gets the word "unversioned" in its place, so the key keeps the same
  // number of parts. Negative numbers are written with their sign.
  EXPECT_EQ(build_category_tree_membership_cache_keys("prod", "EBAY_X", -3, "5", std::nullopt, "1").key,
            "ebay_category_tree_membership_v1_prod_EBAY_X_-3_5_unversioned_1");
  // The version is trimmed before it goes into the key, and one that is blank after trimming is
  // the same as none.
  EXPECT_EQ(build_expired_categories_cache_keys("prod", "5", " 12 ").key, "ebay_expired_categories_v1_prod_5_12");
  EXPECT_EQ(build_expired_categories_cache_keys("prod", "5", std::nullopt),
            build_expired_categories_cache_keys("prod", "5", "   "));
  // The two environments must give different words, or an answer from the sandbox would be served
  // for production.
  EXPECT_NE(build_expired_categories_cache_keys(ebay_environment_word(true), "5", "1").key,
            build_expired_categories_cache_keys(ebay_environment_word(false), "5", "1").key);
}

TEST_F(TreeMembership, AStoredAnswerIsUsedOnlyWhileFreshAndReadable) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::optional<std::chrono::seconds> age;  // none: no updated-at row
    bool force;
    bool asks_ebay;
    bool answer;
  };
  // A week is 604800 seconds, and the limit itself is already too old: 604799 is used, 604800 is
  // not. Where a stored "true" is passed over, eBay's scripted answer is the opposite, so the
  // result shows which source was used. Surrounding spaces are tolerated in a stored answer,
  // capitals are not.
  const std::vector<Case> cases = {
      {"true with spaces", " true ", 3600s, false, false, true},
      {"false", "false", 3600s, false, false, false},
      {"capitals are not a stored answer", "TRUE", 3600s, false, true, false},
      {"no updated-at row", "true", std::nullopt, false, true, false},
      {"a week old", "true", 604800s, false, true, false},
      {"just under a week", "true", 604799s, false, false, true},
      {"forced", "false", 3600s, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    categories.reset();
    cloud.clear_requests();
    // eBay says "not in the tree" unless the forced case must see it held.
    categories.script_tree_members("0", c.force ? std::set<std::string>{"9355"} : std::set<std::string>{});
    db.put_row(membership_key, *c.value);
    if (c.age) {
      db.put_row(membership_key + "_updated_at", format_timestamp_rfc3339(now() - *c.age));
    } else {
      // An earlier case may have left a time behind, which would make the answer look fresh.
      // Writing a row first makes sure that there is one to delete.
      db.put_row(membership_key + "_updated_at", "");
      ASSERT_TRUE(services::delete_setting_value(db.pool(), membership_key + "_updated_at"));
    }
    auto held = check(c.force);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(*held, c.answer);
    EXPECT_EQ(subtree_requests(), c.asks_ebay ? 1u : 0u);
    // A new answer replaces both rows, the lower-case word and the time. If the old time stayed,
    // the next check would ask again.
    if (c.asks_ebay) {
      EXPECT_EQ(db.row(membership_key), c.answer ? "true" : "false");
      EXPECT_EQ(db.row(membership_key + "_updated_at"), format_timestamp_rfc3339(now()));
    }
  }
}

TEST_F(TreeMembership, EbaysRepliesDecideTheAnswerAndOnlyRecognisedOnesAreStored) {
  struct Case {
    int status;
    std::string body;
    std::optional<bool> answer;  // none: a failure
  };
  // Success needs no body: 200 and 204 both mean that the tree holds the category. An unknown tree
  // (62004) counts as "not in it" just like 62005. The code is looked for as text with no space or
  // one space after the colon, so the reply with two spaces is not recognised and becomes a
  // failure. Error sentences without a code are recognised too.
  const std::vector<Case> cases = {
      {200, "", true},
      {204, "", true},
      {404, R"({"errors":[{"errorId":62005}]})", false},
      {404, R"({"errors":[{"errorId": 62005}]})", false},
      {400, R"({"errors":[{"errorId":62004}]})", false},
      {404, "The Category Tree ID Was Not Found.", false},
      {400, "Category 9355 does not belong to specified category tree.", false},
      {404, R"({"errors":[{"errorId":  62005}]})", std::nullopt},
      {500, "upstream broke", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    categories.reset();
    // The answer of the previous case would still be fresh and would be returned in place of the
    // reply under test, so both rows are removed.
    ASSERT_TRUE(services::delete_setting_value(db.pool(), membership_key));
    ASSERT_TRUE(services::delete_setting_value(db.pool(), membership_key + "_updated_at"));
    categories.script(FakeEbayCategories::subtree_route("0"), FakeResponse{c.status, c.body});
    auto held = check();
    if (c.answer) {
      ASSERT_TRUE(held) << held.error();
      EXPECT_EQ(*held, *c.answer);
      EXPECT_EQ(db.row(membership_key), *c.answer ? "true" : "false");
    } else {
      ASSERT_FALSE(held);
      // Calling rfind with position 0 tests whether the message starts with this text; the status
      // that follows varies by case.
      EXPECT_EQ(held.error().message.rfind("Taxonomy API get_category_subtree failed (", 0), 0u);
      EXPECT_NE(held.error().message.find(c.body), std::string::npos);
      // An unrecognised failure must not leave a stored "false", which would hide the category for
      // a week.
      EXPECT_EQ(db.row(membership_key), std::nullopt);
    }
  }
  // No row exists after the last failing case, so this unforced check does reach eBay. The whole
  // message is compared once: the status with its reason phrase, then the body.
  categories.script(FakeEbayCategories::subtree_route("0"), FakeResponse{500, "boom"});
  auto failed = check();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Taxonomy API get_category_subtree failed (500 Internal Server Error): boom");
}

// The subtree of a top-level category can be larger than any answer the
// client reads whole; only its status matters, so its own bound applies.
TEST_F(TreeMembership, ASubtreeLargerThanTheClientsBoundStillAnswers) {
  // One byte more than the shared client reads by default. If the check used that bound, this
  // reply would end as a failure although its status is 200.
  const std::size_t past_bound = services::shared_http_client()->options().max_body_bytes + 1;
  categories.script(FakeEbayCategories::subtree_route("0"), FakeResponse{200, std::string(past_bound, ' ')});
  auto answer = check(true);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(*answer);
}

TEST_F(TreeMembership, TheRequestNamesTreeAndCategoryEncodedAndCarriesTheProxyHeaders) {
  // Without a version the key says "unversioned", and context(false) selects production, which
  // shows both in the key and in the sandbox header.
  const CategoryTreeCandidate tree{"7", "EBAY_US", "x", std::nullopt, 0, 0.9};
  categories.script(FakeEbayCategories::subtree_route("7"), FakeResponse{200, "{}"});
  auto held = check_category_in_tree(context(false), tree, "1 2", db.pool(), *services::shared_http_client(), false);
  ASSERT_TRUE(held) << held.error();
  const auto sent = cloud.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The space is percent-encoded in the request only; the settings key below keeps the plain "1
  // 2".
  EXPECT_EQ(sent[0].query, "category_id=1%202");
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(sent[0].header("X-EBAY-Sandbox"), "false");
  EXPECT_EQ(db.row("ebay_category_tree_membership_v1_prod_EBAY_US_0_7_unversioned_1 2"), "true");
}

TEST_F(TreeMembership, TheExpiredListIsStoredAsDecodedAndTheFirstMatchingEntryDecides) {
  categories.script(FakeEbayCategories::expired_route("0"),
                    FakeEbayCategories::json_answer({{"expiredCategories",
                                                      {{{"fromCategoryId", " 11 "}, {"toCategoryId", " 22 "}},
                                                       {{"fromCategoryId", "11"}, {"toCategoryId", "33"}},
                                                       {{"fromCategoryId", "44"}, {"toCategoryId", "  "}}}},
                                                     {"extra", 1}}));
  // Ids are trimmed on both sides of the comparison, so " 11" matches the stored " 11 ", and the
  // replacement comes back as "22" without its spaces. The later entry for "11" with "33" is not
  // reached. In the settings the spaces stay as received, while the extra member is dropped.
  auto first = expired(" 11");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "22");
  EXPECT_EQ(db.row(expired_key),
            R"([{"fromCategoryId":" 11 ","toCategoryId":" 22 "},{"fromCategoryId":"11","toCategoryId":"33"},)"
            R"({"fromCategoryId":"44","toCategoryId":"  "}])");
  // The stored list serves every category of the tree for a week.
  auto blank = expired("44");
  ASSERT_TRUE(blank);
  // A blank replacement means that there is none, the same answer as for an id that is not listed.
  EXPECT_EQ(*blank, std::nullopt);
  auto unknown = expired("55");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, std::nullopt);
  EXPECT_EQ(expired_requests(), 1u);

  // Exactly seven days is already too old, so the next lookup fetches the list again.
  advance(7 * 24h);
  ASSERT_TRUE(expired("11"));
  EXPECT_EQ(expired_requests(), 2u);
}

TEST_F(TreeMembership, NoExpiredCategoriesAndUnreadableStoredListsAskEbayAgain) {
  struct Case {
    const char* name;
    FakeResponse reply;
  };
  const std::vector<Case> cases = {{"204", FakeResponse{204, ""}},
                                   {"member missing", FakeResponse{200, R"({"other":[]})"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    categories.reset();
    cloud.clear_requests();
    // The time stored beside it is current, so only the number in place of a text id can be the
    // reason for asking again.
    db.put_row(expired_key, "[{\"fromCategoryId\":1}]");  // stored but unreadable
    db.put_row(expired_key + "_updated_at", format_timestamp_rfc3339(now()));
    categories.script(FakeEbayCategories::expired_route("0"), c.reply);
    auto answer = expired("11");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, std::nullopt);
    // An empty result is stored as well and replaces the unreadable text, so later lookups need
    // not ask merely because nothing has expired.
    EXPECT_EQ(db.row(expired_key), "[]");
    EXPECT_EQ(expired_requests(), 1u);
  }
}

TEST_F(TreeMembership, AFailedExpiredLookupStoresNothing) {
  categories.script(FakeEbayCategories::expired_route("0"), FakeResponse{404, "gone"});
  auto answer = expired("11");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Taxonomy API get_expired_categories failed (404 Not Found): gone");
  // A successful status is not enough: a list of numbers is not the expected object, so decoding
  // fails. The first failure stored nothing, so this call asks again without being forced.
  categories.script(FakeEbayCategories::expired_route("0"), FakeResponse{200, "[1]"});
  EXPECT_FALSE(expired("11"));
  // Checked after both kinds of failure, the refused request and the reply that did not decode.
  EXPECT_EQ(db.row(expired_key), std::nullopt);
}

TEST_F(TreeMembership, FreshnessInDaysCountsTheFutureAsFresh) {
  // A time that cannot be read counts as too old, so a damaged row leads to a new request and not
  // to an error.
  EXPECT_FALSE(is_timestamp_within_days("yesterday", 7));
  EXPECT_FALSE(is_timestamp_within_days("", 7));
  EXPECT_TRUE(is_timestamp_within_days(format_timestamp_rfc3339(now() + 1h), 7));
  // Half a second inside the week is still fresh, while the full week on the next line is not.
  EXPECT_TRUE(is_timestamp_within_days(format_timestamp_rfc3339(now() - 604800s + 500ms), 7));
  EXPECT_FALSE(is_timestamp_within_days(format_timestamp_rfc3339(now() - 604800s), 7));
  // The offset has to be applied: 07:06:07+02:00 is 05:06:07 UTC, and the age is counted from that
  // moment.
  EXPECT_TRUE(is_timestamp_within_days("2026-03-04T07:06:07+02:00", 1));  // any offset
}

TEST_F(TreeMembership, ErrorClassifiersMatchTheirOwnCodesOnly) {
  // Each classifier knows only its own code, 62005 or 62004, and the member name must match in its
  // capitals. The membership check treats a match of either one as "not in this tree", so a code
  // moved between them would go unnoticed there but fail here.
  EXPECT_TRUE(is_category_not_in_tree_error(R"("errorId":62005)"));
  EXPECT_FALSE(is_category_not_in_tree_error(R"("ErrorId":62005)"));
  EXPECT_FALSE(is_category_not_in_tree_error(R"("errorId":62004)"));
  EXPECT_TRUE(is_category_tree_not_found_error(R"("errorId": 62004)"));
  EXPECT_FALSE(is_category_tree_not_found_error("Category does not belong to specified category tree"));
}

}  // namespace tree_membership_test_detail
}  // namespace kerbonix::ebay::categories
