// Which trees are tried for a marketplace and site, and which of them holds a
// category: the default tree and its week-long identity cache, the eBay Motors
// tree "100" from the marketplace, the site or the hints, the retry on it after
// the default tree said no, expired-category mappings and how failures join.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ebay/api/ebay_proxy_fixture.hpp"
#include "ebay/categories/tree_resolution.hpp"
#include "support/fake_ebay_categories.hpp"

namespace kerbonix::ebay::categories {
namespace tree_resolution_test_detail {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeResponse;

// Drives the category tree resolver against scripted taxonomy replies and compares its result or
// failure text, and the membership requests it sent, with a table of cases. Rows start from
// make_case, which presets a working default tree, and then change only what they are about. For
// each row the fixture first drops what the previous one left, then scripts the replies, so
// staging must come before the resolve call and the request log is read after it. The other tests
// script the fixture directly and look at the candidate list, the stored settings rows and the
// effect of moving the clock.
FakeResponse default_tree(std::string_view id, std::optional<std::string_view> version = "130") {
  Json body{{"categoryTreeId", id}};
  if (version) body["categoryTreeVersion"] = *version;
  return FakeEbayCategories::json_answer(body);
}

// What a case expects: a result (tree, marketplace, site, source, confidence,
// category, mapped from) or a failure text.
struct Expected {
  std::string tree;
  std::string marketplace;
  std::int64_t site;
  std::string source;
  double confidence;
  std::string category;
  // The category the caller asked for when an expired-category mapping led to another one; nullopt
  // when the category was found as asked.
  std::optional<std::string> mapped_from;
};

// One row of the table. When result is set the failure text is not looked at; when it is empty the
// call must fail with exactly that text.
struct ResolutionCase {
  const char* name;
  std::string marketplace;
  std::int64_t site;
  CategoryTreeHints hints;
  std::string category;
  // nullopt leaves the default tree route unscripted and makes the test demand that no request
  // went there.
  std::optional<FakeResponse> default_answer;
  // A tree missing here is scripted as holding nothing. An entry for the same tree in
  // subtree_answers wins over this one.
  std::map<std::string, std::set<std::string>> members;  // tree -> categories it holds
  std::map<std::string, FakeResponse> subtree_answers;    // instead of members
  std::map<std::string, FakeResponse> expired_answers;    // unscripted: 204
  std::optional<Expected> result;
  std::string failure;
  // An id appears twice in a row when the tree was asked again about the mapped category.
  std::vector<std::string> trees_asked;  // subtree requests, in order
};

class TreeResolution : public kerbonix::testing::EbayProxyFixture {
 protected:
  FakeEbayCategories categories{cloud};

  // The key prefix covers the stored tree identities, their _updated_at rows and the membership
  // rows, so no answer cached by one case can stand in for a request the next case expects. A
  // failed ASSERT here leaves only this helper, not the calling test.
  void clear_caches() {
    auto conn = db.pool().acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->exec("DELETE FROM settings WHERE key LIKE 'ebay_%'"));
  }

  // Clearing comes before scripting. Without the cleared request log, trees_asked would also
  // return the ids of earlier cases.
  void stage(const ResolutionCase& c) {
    categories.reset();
    cloud.clear_requests();
    clear_caches();
    if (c.default_answer) categories.script(FakeEbayCategories::kDefaultTreeRoute, *c.default_answer);
    // Trees the case does not mention are scripted too, holding nothing, so an unexpected question
    // gets an ordinary "no" and shows up as a difference in trees_asked.
    for (const std::string tree : {"0", "3", "100", "7"}) {
      if (auto it = c.subtree_answers.find(tree); it != c.subtree_answers.end()) {
        categories.script(FakeEbayCategories::subtree_route(tree), it->second);
      } else {
        auto held = c.members.find(tree);
        categories.script_tree_members(tree, held == c.members.end() ? std::set<std::string>{} : held->second);
      }
      auto expired = c.expired_answers.find(tree);
      // The 204 with an empty body stands for "no expired categories": the cases that rely on it
      // expect the plain "No candidate category tree" failure, with no lookup error in the text.
      categories.script(FakeEbayCategories::expired_route(tree),
                        expired == c.expired_answers.end() ? FakeResponse{204, ""} : expired->second);
    }
  }

  // The tree ids of the membership requests, in the order sent.
  std::vector<std::string> trees_asked() {
    std::vector<std::string> out;
    for (const auto& request : cloud.requests()) {
      const std::string marker = "/category_tree/";
      const auto at = request.path.find(marker);
      // Both the marker and the ending must match, which keeps lookups of the default tree and of
      // expired categories out of the list.
      if (at == std::string::npos || !request.path.ends_with("/get_category_subtree")) continue;
      const auto start = at + marker.size();
      // In ".../category_tree/100/get_category_subtree" start points at the 1 and the next slash
      // is three characters on, so the id is "100".
      out.push_back(request.path.substr(start, request.path.find('/', start) - start));
    }
    return out;
  }

  // Runs only the step that proposes trees, with no category to look for. The settings keys
  // checked in this file carry "prod" for context(false).
  CategoryTreeCandidates candidates(std::string_view marketplace, std::int64_t site, const CategoryTreeHints& hints) {
    return resolve_category_tree_candidates(context(false), marketplace, site, hints, db.pool(),
                                            *services::shared_http_client());
  }
};

// The preset hints have a source but no name or path, so they give no reason to try the motors
// tree. A row that needs another default tree, or none, replaces default_answer afterwards.
ResolutionCase make_case(const char* name, std::string marketplace, std::int64_t site, std::string category) {
  ResolutionCase c;
  c.name = name;
  c.marketplace = std::move(marketplace);
  c.site = site;
  c.category = std::move(category);
  c.hints.source = "category_requirements";
  c.default_answer = default_tree("0");
  return c;
}

// The confidences tell how a tree was chosen: 0.96 from the marketplace or site, 0.92 from motors
// wording in the hints, 0.9 for the default tree and 0.86 for the retry.
std::vector<ResolutionCase> resolution_cases() {
  std::vector<ResolutionCase> cases;
  {
    // The marketplace is trimmed and put in upper case before it is compared, and the result
    // reports site 100 although the caller passed 0.
    auto c = make_case("motors marketplace in lower case needs no default tree", " ebay_motors_us ", 0, "6001");
    c.default_answer.reset();
    c.members["100"] = {"6001"};
    c.result = Expected{"100", "EBAY_MOTORS_US", 100, "marketplace_tree_provider", 0.96, "6001", std::nullopt};
    c.trees_asked = {"100"};
    cases.push_back(std::move(c));
  }
  {
    // Trees are asked in candidate order, not by confidence: the default tree at 0.9 comes before
    // the motors tree at 0.96.
    auto c = make_case("US default tree first, then the site's motors tree", "EBAY_US", 100, "6001");
    c.members["100"] = {"6001"};
    c.result = Expected{"100", "EBAY_MOTORS_US", 100, "site_tree_hint", 0.96, "6001", std::nullopt};
    c.trees_asked = {"0", "100"};
    cases.push_back(std::move(c));
  }
  {
    // Site 100 also makes the motors tree a candidate, but the first tree that holds the category
    // ends the search. The result keeps the caller's site, here 100, with marketplace EBAY_US.
    auto c = make_case("the default tree holds it", "EBAY_US", 100, " 9355 ");
    c.members["0"] = {"9355"};
    c.result = Expected{"0", "EBAY_US", 100, "default_category_tree", 0.9, "9355", std::nullopt};
    c.trees_asked = {"0"};
    cases.push_back(std::move(c));
  }
  {
    auto c = make_case("a motors path in the hints", "EBAY_US", 0, "6001");
    // The source in the hints is passed through as the source of the motors candidate, so the
    // result tells which feature supplied the path.
    c.hints = CategoryTreeHints{"category_inference", "Car parts", "eBay Motors > Parts"};
    c.members["100"] = {"6001"};
    c.result = Expected{"100", "EBAY_MOTORS_US", 100, "category_inference", 0.92, "6001", std::nullopt};
    c.trees_asked = {"0", "100"};
    cases.push_back(std::move(c));
  }
  {
    auto c = make_case("not in the US tree: one retry on the motors tree", "EBAY_US", 0, "6001");
    c.members["100"] = {"6001"};
    c.result = Expected{"100", "EBAY_MOTORS_US", 100, "taxonomy_mismatch_retry", 0.86, "6001", std::nullopt};
    c.trees_asked = {"0", "100"};
    cases.push_back(std::move(c));
  }
  {
    auto c = make_case("the retry follows a mapping too", "EBAY_US", 0, "6001");
    c.members["100"] = {"6002"};
    // Tree 0 says no and has no mapping. Tree 100 says no to 6001, maps it to 6002 and is then
    // asked about 6002, which gives the order 0, 100, 100. The mapping adds a suffix to the source
    // and leaves the confidence at 0.86.
    c.expired_answers["100"] =
        FakeEbayCategories::json_answer({{"expiredCategories", {{{"fromCategoryId", "6001"}, {"toCategoryId", "6002"}}}}});
    c.result = Expected{"100", "EBAY_MOTORS_US", 100, "taxonomy_mismatch_retry+expired_category_mapping", 0.86, "6002",
                        "6001"};
    c.trees_asked = {"0", "100", "100"};
    cases.push_back(std::move(c));
  }
  {
    // Site 100 has already put the motors tree among the candidates, so "100" must appear once,
    // not a second time as a retry.
    auto c = make_case("both trees tried already: no retry", "EBAY_US", 100, "6001");
    c.failure = "No candidate category tree contained the category.";
    c.trees_asked = {"0", "100"};
    cases.push_back(std::move(c));
  }
  {
    // Neither site 100 nor the mismatch retry brings in tree 100 for a marketplace outside the US.
    auto c = make_case("outside the US there is no motors tree", "EBAY_GB", 100, "6001");
    c.default_answer = default_tree("3");
    c.failure = "No candidate category tree contained the category.";
    c.trees_asked = {"3"};
    cases.push_back(std::move(c));
  }
  {
    auto c = make_case("an expired category mapped in the default tree", "EBAY_US", 0, "111");
    c.members["0"] = {"222"};
    c.expired_answers["0"] =
        FakeEbayCategories::json_answer({{"expiredCategories", {{{"fromCategoryId", "111"}, {"toCategoryId", "222"}}}}});
    c.result = Expected{"0", "EBAY_US", 0, "default_category_tree+expired_category_mapping", 0.9, "222", "111"};
    c.trees_asked = {"0", "0"};
    cases.push_back(std::move(c));
  }
  {
    // A default tree with id 100 gets the motors marketplace and site, while its source and
    // confidence stay those of a default tree.
    auto c = make_case("eBay names tree 100 the default", "EBAY_US", 0, "6001");
    c.default_answer = default_tree("100");
    c.members["100"] = {"6001"};
    c.result = Expected{"100", "EBAY_MOTORS_US", 100, "default_category_tree", 0.9, "6001", std::nullopt};
    c.trees_asked = {"100"};
    cases.push_back(std::move(c));
  }
  {
    // An error from the first tree does not stop the search. Only when no later tree holds the
    // category are the messages joined, in the order the trees were asked.
    auto c = make_case("two failing trees join their messages", "EBAY_US", 100, "6001");
    c.subtree_answers["0"] = FakeResponse{500, "zero"};
    c.subtree_answers["100"] = FakeResponse{503, "motors"};
    c.failure =
        "Taxonomy API get_category_subtree failed (500 Internal Server Error): zero; "
        "Taxonomy API get_category_subtree failed (503 Service Unavailable): motors";
    c.trees_asked = {"0", "100"};
    cases.push_back(std::move(c));
  }
  {
    auto c = make_case("a failing retry drops the messages met before", "EBAY_US", 0, "6001");
    // Tree 0 answers the membership question with a plain no and only its expired lookup fails, so
    // the retry still runs. Its own 502 is then the whole failure text.
    c.expired_answers["0"] = FakeResponse{500, "expired"};
    c.subtree_answers["100"] = FakeResponse{502, "retry"};
    c.failure = "Taxonomy API get_category_subtree failed (502 Bad Gateway): retry";
    c.trees_asked = {"0", "100"};
    cases.push_back(std::move(c));
  }
  {
    // With no default tree there is no candidate at all, and the empty trees_asked shows that the
    // motors retry does not run either.
    auto c = make_case("a failed default tree lookup heads the messages", "EBAY_US", 0, "6001");
    c.default_answer = FakeResponse{500, "no tree"};
    c.failure = "Taxonomy API get_default_category_tree_id failed (500 Internal Server Error): no tree";
    cases.push_back(std::move(c));
  }
  {
    auto c = make_case("a blank category asks nothing", "EBAY_US", 0, "  ");
    c.failure = "Category ID is required.";
    cases.push_back(std::move(c));
  }
  {
    auto c = make_case("a blank marketplace", " ", 0, "6001");
    c.failure = "Marketplace ID is required.";
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST_F(TreeResolution, FindsTheTreeThatHoldsTheCategory) {
  for (const auto& c : resolution_cases()) {
    SCOPED_TRACE(c.name);
    stage(c);
    auto resolved = resolve_category_tree_for_category(context(false), c.marketplace, c.site, c.category, c.hints,
                                                       db.pool(), *services::shared_http_client(), false);
    if (c.result) {
      // ASSERT, because the lines below read through resolved, which holds no value after a
      // failure. It also ends the cases still to come.
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(resolved->category_tree_id, c.result->tree);
      EXPECT_EQ(resolved->marketplace_id, c.result->marketplace);
      EXPECT_EQ(resolved->site_id, c.result->site);
      EXPECT_EQ(resolved->source, c.result->source);
      EXPECT_DOUBLE_EQ(resolved->confidence, c.result->confidence);
      EXPECT_EQ(resolved->category_id, c.result->category);
      EXPECT_EQ(resolved->mapped_from_category_id, c.result->mapped_from);
    } else {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error().message, c.failure);
    }
    EXPECT_EQ(trees_asked(), c.trees_asked);
    if (!c.default_answer) {
      EXPECT_EQ(categories.request_count(FakeEbayCategories::kDefaultTreeRoute), 0u);
    }
  }
}

TEST_F(TreeResolution, TheResultKeepsTheDefaultTreesVersionAndTheTrimmedCategory) {
  categories.script(FakeEbayCategories::kDefaultTreeRoute, default_tree("0", "130"));
  categories.script_tree_members("0", {"9355"});
  auto resolved = resolve_category_tree_for_category(context(false), "EBAY_US", 0, " 9355\t", {"x", {}, {}},
                                                     db.pool(), *services::shared_http_client(), false);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->category_tree_version, "130");
  const auto asked = categories.requests(FakeEbayCategories::subtree_route("0"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("category_id"), "9355");
  // The row's key ends in the tree version and the trimmed category, so a new version of the tree
  // reads a different row instead of an old answer.
  EXPECT_EQ(db.row("ebay_category_tree_membership_v1_prod_EBAY_US_0_0_130_9355"), "true");
}

TEST_F(TreeResolution, CandidatesFollowMarketplaceSiteAndHints) {
  categories.script(FakeEbayCategories::kDefaultTreeRoute, default_tree("0"));
  struct Case {
    const char* name;
    std::string marketplace;
    std::int64_t site;
    CategoryTreeHints hints;
    std::vector<std::pair<std::string, double>> sources;  // source, confidence
  };
  // Motors wording is matched in either the name or the path and in any of the letter cases used
  // here. The source "site_tree_hint" raises such a candidate from 0.92 to 0.96 even at site 0.
  const std::vector<Case> cases = {
      {"US site 0 without hints", "EBAY_US", 0, {"category_suggestion", {}, {}}, {{"default_category_tree", 0.9}}},
      {"a name that says eBay Motors", "ebay_us", 0, {"category_conditions", "EBAY MOTORS", {}},
       {{"default_category_tree", 0.9}, {"category_conditions", 0.92}}},
      {"the hints say site_tree_hint", "EBAY_US", 0, {"site_tree_hint", {}, "ebay motors"},
       {{"default_category_tree", 0.9}, {"site_tree_hint", 0.96}}},
      {"GB site 100", "EBAY_GB", 100, {"x", {}, {}}, {{"default_category_tree", 0.9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = candidates(c.marketplace, c.site, c.hints);
    EXPECT_TRUE(found.errors.empty());
    std::vector<std::pair<std::string, double>> sources;
    for (const auto& candidate : found.candidates) sources.emplace_back(candidate.source, candidate.confidence);
    EXPECT_EQ(sources, c.sources);
  }
  const auto browse = resolve_category_tree_for_source(context(false), "EBAY_US", 0, true, db.pool(),
                                                       *services::shared_http_client());
  ASSERT_EQ(browse.candidates.size(), 2u);
  // The motors candidate has no version, although the default tree looked up in the same call has
  // one.
  EXPECT_EQ(browse.candidates[1], (CategoryTreeCandidate{"100", "EBAY_MOTORS_US", "browse_category_path",
                                                         std::nullopt, 100, 0.92}));
  EXPECT_EQ(resolve_category_tree_for_source(context(false), "EBAY_US", 0, false, db.pool(),
                                             *services::shared_http_client())
                .candidates.size(),
            1u);
}

TEST_F(TreeResolution, TheDefaultTreeIsStoredTrimmedAndReusedForAWeek) {
  categories.script(FakeEbayCategories::kDefaultTreeRoute,
                    FakeEbayCategories::json_answer({{"categoryTreeId", " 0 "}, {"categoryTreeVersion", "  "}}));
  const std::string key = "ebay_taxonomy_category_tree_identity_v1_prod_EBAY_US";
  const auto first = candidates(" EBAY_US ", 0, {"x", {}, {}});
  ASSERT_EQ(first.candidates.size(), 1u) << (first.errors.empty() ? "" : first.errors[0]);
  EXPECT_EQ(first.candidates[0],
            (CategoryTreeCandidate{"0", "EBAY_US", "default_category_tree", std::nullopt, 0, 0.9}));
  // The tree id is stored without its blanks, and a version made only of blanks becomes null
  // rather than an empty text.
  EXPECT_EQ(db.row(key), R"({"category_tree_id":"0","category_tree_version":null})");
  // The exact comparison works because the test clock stands still until advance moves it.
  EXPECT_EQ(db.row(key + "_updated_at"), format_timestamp_rfc3339(now()));
  const auto sent = categories.requests(FakeEbayCategories::kDefaultTreeRoute);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "marketplace_id=EBAY_US");

  // 6 days and 23 hours are 167 hours, one short of a week, so the stored identity still answers
  // and the request count stays at 1.
  advance(6 * 24h + 23h);
  EXPECT_EQ(candidates("EBAY_US", 0, {"x", {}, {}}).candidates, first.candidates);
  EXPECT_EQ(categories.request_count(FakeEbayCategories::kDefaultTreeRoute), 1u);

  // The age is now exactly 168 hours, which already counts as too old. Version 131 lets the new
  // reply be told from the stored one, and the rewritten timestamp starts another week.
  advance(1h);
  categories.script(FakeEbayCategories::kDefaultTreeRoute, default_tree("0", "131"));
  const auto renewed = candidates("EBAY_US", 0, {"x", {}, {}});
  ASSERT_EQ(renewed.candidates.size(), 1u);
  EXPECT_EQ(renewed.candidates[0].category_tree_version, "131");
  EXPECT_EQ(categories.request_count(FakeEbayCategories::kDefaultTreeRoute), 2u);
  EXPECT_EQ(db.row(key + "_updated_at"), format_timestamp_rfc3339(now()));
}

TEST_F(TreeResolution, UnusableDefaultTreeAnswersBecomeErrorsWithoutACandidate) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // a fresh stored identity
    FakeResponse reply;
    // "?" asks for exactly one error without fixing its wording.
    std::string error;  // empty: a candidate is made
  };
  const std::vector<Case> cases = {
      {"a blank tree id", std::nullopt, FakeEbayCategories::json_answer({{"categoryTreeId", "  "}}),
       "Taxonomy API returned an empty category tree ID."},
      {"a stored identity that does not read is asked again", "{\"category_tree_id\":5}", default_tree("0"), ""},
      {"a reply without a tree id", std::nullopt, FakeEbayCategories::json_answer({{"x", 1}}), "?"},
  };
  const std::string key = "ebay_taxonomy_category_tree_identity_v1_prod_EBAY_US";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_caches();
    if (c.stored) {
      db.put_row(key, *c.stored);
      // The current time rules out age as the reason for asking again, so only the unreadable
      // value can cause the new request.
      db.put_row(key + "_updated_at", format_timestamp_rfc3339(now()));
    }
    categories.script(FakeEbayCategories::kDefaultTreeRoute, c.reply);
    const auto found = candidates("EBAY_US", 0, {"x", {}, {}});
    if (c.error.empty()) {
      EXPECT_TRUE(found.errors.empty());
      EXPECT_EQ(found.candidates.size(), 1u);
      // The unreadable row is overwritten by the new identity, so the next call can use it.
      EXPECT_EQ(db.row(key), R"({"category_tree_id":"0","category_tree_version":"130"})");
    } else {
      EXPECT_TRUE(found.candidates.empty());
      ASSERT_EQ(found.errors.size(), 1u);
      if (c.error != "?") {
        EXPECT_EQ(found.errors[0], c.error);
      }
      // A failed lookup stores nothing: the row must be as it was before the call, which in both
      // error cases means absent.
      EXPECT_EQ(db.row(key), c.stored);
    }
  }
}

}  // namespace tree_resolution_test_detail
}  // namespace kerbonix::ebay::categories
