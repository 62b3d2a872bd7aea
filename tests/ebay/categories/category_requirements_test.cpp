// A category's item-specific requirements: the aspects built from eBay's
// Taxonomy reply, the product identifiers merged in from its Metadata policy,
// the settings keys and their week-long freshness, and the order of the
// sources (settings, the cloud's cache, eBay) with what each failure leads to.

#include "ebay/categories/category_requirements.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/pool_statements.hpp"
#include "ebay/api/ebay_proxy_fixture.hpp"
#include "ebay/categories/category_policies.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/settings_access.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::ebay::categories {
namespace category_requirements_test_detail {

using namespace std::chrono_literals;
using item_specifics::EbayCategoryRequirements;
using kerbonix::testing::FakeEbayCategories;
using kerbonix::testing::FakeResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace routes = kerbonix::testing::category_policy_routes;

// Works upwards from pure functions to the whole lookup. Aspect building, settings keys and the
// identifier merge are checked on literals; CategoryPolicyFlow then runs the lookup against a
// scripted cloud and a temporary database, and the last test calls the policy request by itself. A
// flow test scripts its routes, calls get, and inspects the answer, the requests sent and the
// settings left behind. Reading a stored record back depends on a local tree row, so tests of
// reuse call local_tree first, and time passes when they call advance.
api::TaxonomyAspect taxonomy_aspect(const char* json) {
  auto aspect = records::decode_text<api::TaxonomyAspect>(json);
  EXPECT_TRUE(aspect) << json << ": " << aspect.error();
  return aspect ? *aspect : api::TaxonomyAspect{};
}

TEST(CategoryAspectFromTaxonomy, FlagsFollowTheConstraint) {
  struct Case {
    const char* aspect;
    bool required;
    bool multiple;
    bool custom;
  };
  // A missing or null constraint means optional, single-valued and open to custom values. The mode
  // is compared without regard to case but is not trimmed: Selection_Only closes the value list,
  // while the same word with a trailing space leaves it open. A usage of multi-use allows several
  // values; RECOMMENDED does not.
  const Case cases[] = {
      {R"({"localizedAspectName":"Brand"})", false, false, true},
      {R"({"localizedAspectName":"Brand","aspectConstraint":null})", false, false, true},
      {R"({"localizedAspectName":"Brand","aspectConstraint":{"aspectRequired":true,"aspectMode":"Selection_Only"}})",
       true, false, false},
      {R"({"localizedAspectName":"Brand","aspectConstraint":{"aspectMode":"selection_only "}})", false, false, true},
      {R"({"localizedAspectName":"Brand","aspectConstraint":{"aspectMode":"FREE_TEXT","itemToAspectCardinality":"MULTI"}})",
       false, true, true},
      {R"({"localizedAspectName":"Brand","aspectConstraint":{"aspectUsage":"RECOMMENDED"}})", false, false, true},
      {R"({"localizedAspectName":"Brand","aspectConstraint":{"aspectUsage":"multi-use"}})", false, true, true},
      // The cardinality wins over the usage when both are there.
      {R"({"localizedAspectName":"Brand","aspectConstraint":{"itemToAspectCardinality":"SINGLE","aspectUsage":"MULTI"}})",
       false, false, true},
  };
  for (const auto& c : cases) {
    auto built = build_category_aspect(taxonomy_aspect(c.aspect));
    // Stops the test here, as the checks below read through the optional.
    ASSERT_TRUE(built) << c.aspect;
    EXPECT_EQ(built->required, c.required) << c.aspect;
    EXPECT_EQ(built->allows_multiple, c.multiple) << c.aspect;
    EXPECT_EQ(built->allows_custom_value, c.custom) << c.aspect;
  }
  // An aspect with a blank name, or none, yields nothing, even when it has values.
  EXPECT_FALSE(build_category_aspect(taxonomy_aspect(R"({"localizedAspectName":"  "})")));
  EXPECT_FALSE(build_category_aspect(taxonomy_aspect(R"({"aspectValues":[{"localizedValue":"x"}]})")));
}

TEST(CategoryAspectFromTaxonomy, ValuesAndTheirConstraints) {
  // Red, "red " and RED are one value after trimming and ignoring case, and the blank value is
  // dropped. Of Amber's three constraints the first has a blank name and the second only blank
  // values, so just the one on brand survives.
  auto built = build_category_aspect(taxonomy_aspect(R"({"localizedAspectName":" Colour ","aspectValues":[
      {"localizedValue":"Red"},
      {"localizedValue":"blue"},
      {"localizedValue":"red ","valueConstraints":[
          {"applicableForLocalizedAspectName":" Type ","applicableForLocalizedAspectValues":[" Paint ",""," "]}]},
      {"localizedValue":"RED"},
      {"localizedValue":"  "},
      {"localizedValue":"Amber","valueConstraints":[
          {"applicableForLocalizedAspectName":"  ","applicableForLocalizedAspectValues":["Paint"]},
          {"applicableForLocalizedAspectName":"Type","applicableForLocalizedAspectValues":[" ",""]},
          {"applicableForLocalizedAspectName":"brand","applicableForLocalizedAspectValues":["Acme"]}]}]})"));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->name, "Colour");
  // The first spelling of a value stays; the later spellings' constraints are kept.
  EXPECT_THAT(built->values, ElementsAre("Amber", "blue", "Red"));
  // Constraints are ordered by value, so Amber's comes before the one for red although it was read
  // later. The constraint keeps its own trimmed spelling, red, while the value list shows Red.
  ASSERT_EQ(built->value_constraints.size(), 2u);
  EXPECT_EQ(records::encode_text(built->value_constraints[0]),
            R"({"value":"Amber","depends_on":"brand","values":["Acme"]})");
  EXPECT_EQ(records::encode_text(built->value_constraints[1]),
            R"({"value":"red","depends_on":"Type","values":["Paint"]})");
}

TEST(CategoryAspectFromTaxonomy, NameListsAreByteSortedWithoutRepeats) {
  auto reply = records::decode_text<api::TaxonomyAspectsResponse>(R"({"aspects":[
      {"localizedAspectName":"Zeta","aspectConstraint":{"aspectRequired":true}},
      {"localizedAspectName":"alpha","aspectConstraint":{"aspectRequired":true}},
      {"localizedAspectName":"Beta","aspectConstraint":{"aspectRequired":true}},
      {"localizedAspectName":"Size"},
      {"localizedAspectName":"Size","aspectConstraint":{"itemToAspectCardinality":"MULTI"}}]})");
  ASSERT_TRUE(reply) << reply.error();
  EbayCategoryRequirements record;
  add_taxonomy_aspects(record, *reply);
  // Byte order puts capitals before small letters, hence alpha after Zeta. This differs from the
  // order after an identifier merge, which ignores case.
  EXPECT_THAT(record.required_specifics, ElementsAre("Beta", "Zeta", "alpha"));
  EXPECT_THAT(record.optional_specifics, ElementsAre("Size"));
  // Only the name lists drop repeats: both Size aspects remain in the record, the last one with
  // its own MULTI flag.
  ASSERT_EQ(record.aspects.size(), 5u);
  EXPECT_TRUE(record.aspects[4].allows_multiple);
}

TEST(CategoryRequirementsKeys, PartsAndVersion) {
  // The parts follow in the order prod or sandbox, marketplace, site, tree, tree version,
  // category. The time of storing has the same key with _updated_at appended.
  EXPECT_EQ(build_category_requirements_cache_keys("prod", "EBAY_US", 0, "0", "130", "9355"),
            (CacheKeys{"ebay_category_requirements_v8_prod_EBAY_US_0_0_130_9355",
                       "ebay_category_requirements_v8_prod_EBAY_US_0_0_130_9355_updated_at"}));
  // The marketplace keeps the case it was given and a negative site keeps its sign. An absent
  // version is written as unversioned, as is a blank one below, so the key never has an empty part
  // there.
  EXPECT_EQ(build_category_requirements_cache_keys("sandbox", "ebay_gb", -3, "3", std::nullopt, "1").key,
            "ebay_category_requirements_v8_sandbox_ebay_gb_-3_3_unversioned_1");
  EXPECT_EQ(build_category_requirements_cache_keys("prod", "EBAY_US", 0, "0", " \t", "1").key,
            "ebay_category_requirements_v8_prod_EBAY_US_0_0_unversioned_1");
  EXPECT_EQ(build_category_requirements_cache_keys("prod", "EBAY_US", 0, "0", " 131 ", "1").key,
            "ebay_category_requirements_v8_prod_EBAY_US_0_0_131_1");

  // A record's key is built from its trimmed fields. Without a resolved tree there is no version
  // to use, so the first key is unversioned; once the resolved tree says 130, the key does too.
  EbayCategoryRequirements record;
  record.category_id = " 9355 ";
  record.marketplace_id = "EBAY_US";
  record.category_tree_id = " 0";
  EXPECT_EQ(category_requirements_cache_keys_for_record("prod", record)->key,
            "ebay_category_requirements_v8_prod_EBAY_US_0_0_unversioned_9355");
  record.resolved_category_tree = item_specifics::ResolvedEbayCategoryTree{};
  record.resolved_category_tree->category_tree_version = "130";
  EXPECT_EQ(category_requirements_cache_keys_for_record("prod", record)->key,
            "ebay_category_requirements_v8_prod_EBAY_US_0_0_130_9355");
  // Goes through the three fields by pointer to member, blanking one at a time in a fresh copy. A
  // record lacking any of them has no key and so cannot be stored.
  for (auto blank : {&EbayCategoryRequirements::category_id, &EbayCategoryRequirements::marketplace_id,
                     &EbayCategoryRequirements::category_tree_id}) {
    EbayCategoryRequirements without = record;
    without.*blank = " ";
    EXPECT_FALSE(category_requirements_cache_keys_for_record("prod", without));
  }
}

TEST(IdentifierMerge, MovesNamesAndResortsEverything) {
  struct Case {
    const char* what;
    std::vector<std::string> required;
    std::vector<std::string> optional;
    // The first list holds identifiers the category requires, the second those it merely enables.
    api::CategoryIdentifierNames identifiers;
    std::vector<std::string> required_after;
    std::vector<std::string> optional_after;
  };
  // Names are matched without regard to case, and a required name keeps the spelling it already
  // has, as Ean does against EAN. They are not trimmed: in the fourth case ZETA is dropped because
  // Zeta is required, but "Alpha " stays optional beside alpha because of its trailing space.
  const std::vector<Case> cases = {
      {"a required identifier leaves the optional names",
       {"Brand"},
       {"upc", "Colour"},
       {{"UPC"}, {}},
       {"Brand", "UPC"},
       {"Colour"}},
      {"an enabled identifier already required stays required", {"Ean"}, {}, {{}, {"EAN"}}, {"Ean"}, {}},
      {"repeats in another case collapse to the first", {"Brand", "brand"}, {}, {}, {"Brand"}, {}},
      {"nothing to add still sorts and drops optional names that are required",
       {"Zeta", "alpha"},
       {"ZETA", "beta", "Alpha "},
       {},
       {"alpha", "Zeta"},
       {"Alpha ", "beta"}},
      {"enabled identifiers join the optional names", {}, {"Size"}, {{}, {"EAN", "ISBN"}}, {}, {"EAN", "ISBN", "Size"}},
  };
  // Takes a copy of the case, because the merge changes both name lists in place.
  for (auto c : cases) {
    merge_identifier_specifics(c.required, c.optional, c.identifiers);
    EXPECT_EQ(c.required, c.required_after) << c.what;
    EXPECT_EQ(c.optional, c.optional_after) << c.what;
  }
}

class CategoryPolicyFlow : public kerbonix::testing::EbayProxyFixture {
 protected:
  kerbonix::testing::TempSchemaDb full{"kerbonix-catpolicy"};
  // Attached to the base fixture's cloud, which exists by now because a base class is built before
  // the members of the derived one.
  FakeEbayCategories categories{cloud};

  void SetUp() override {
    // The base must be set up first: the next line takes the address of its fake service and
    // writes it to the settings, from where the lookup learns where to send its requests.
    EbayProxyFixture::SetUp();
    put("cloud_integrations_base_url", ebay.integrations_base_url());
    put("ebay_sandbox", "false");
  }
  db::Pool& pool() { return full.pool(); }
  void put(std::string_view key, std::string_view value) {
    // A failed assertion leaves this helper only, not the test that called it, though the failure
    // is still recorded.
    ASSERT_TRUE(services::write_setting_value(pool(), key, value));
  }
  // Absent and unreadable both come back as nullopt, but a failed read is also recorded as a test
  // failure, so a check that a key is absent cannot pass by mistake.
  std::optional<std::string> setting(std::string_view key) {
    auto value = services::read_setting_value(pool(), key);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  }
  // Records which tree and version the site has locally. The lookup needs both to work out a
  // settings key before it asks anyone; without this row it goes to the cloud even when a matching
  // record is stored.
  void local_tree(std::int64_t site, std::string_view tree, std::optional<std::string> version) {
    ASSERT_TRUE(db::pool_execute(pool(),
                                 "INSERT INTO ebay_category_meta (site_id, updated_at, marketplace_id, "
                                 "category_tree_id, category_tree_version, row_count) VALUES (?1, ?2, 'EBAY_US', ?3, "
                                 "?4, 0)",
                                 site, now_rfc3339(), tree, version));
  }
  // eBay's default tree "0" version 130 holding the given categories.
  void serve_tree(std::set<std::string> members) {
    categories.script(FakeEbayCategories::kDefaultTreeRoute,
                      FakeEbayCategories::json_answer(Json{{"categoryTreeId", "0"}, {"categoryTreeVersion", "130"}}));
    categories.script_tree_members("0", std::move(members));
    categories.script(FakeEbayCategories::expired_route("0"), FakeResponse{204, ""});
  }
  // Scripting a route again replaces its earlier answer, so these helpers can be called midway
  // through a test to change what eBay says.
  void serve_aspects(const Json& aspects) {
    categories.script(routes::item_aspects_route("0"), FakeEbayCategories::json_answer(Json{{"aspects", aspects}}));
  }
  void serve_policies(const Json& words) {
    categories.script(routes::category_policies_route("EBAY_US"), routes::category_policies_answer("9355", words));
  }
  // The defaults describe the ordinary call: site 0, EBAY_US, not forced. Passing nullopt for site
  // or marketplace leaves the choice to the lookup.
  Result<EbayCategoryRequirements> get(std::string_view category, std::optional<std::int64_t> site = 0,
                                       std::optional<std::string> marketplace = std::string("EBAY_US"),
                                       bool force = false) {
    return get_ebay_category_requirements(pool(), category, site, marketplace, force);
  }
  // The tree argument changes the record's own tree id only; the resolved tree inside always says
  // 0 and 130. The optional upc is in small letters so that merging a required UPC has something
  // to move.
  static std::string cloud_record(std::string_view category, std::string_view tree = "0") {
    return R"({"category_id":")" + std::string(category) +
           R"(","site_id":0,"marketplace_id":"EBAY_US","category_tree_id":")" + std::string(tree) +
           R"(","resolved_category_tree":{"category_id":")" + std::string(category) +
           R"(","category_tree_id":"0","category_tree_version":"130","marketplace_id":"EBAY_US","site_id":0,)"
           R"("source":"cloud","confidence":1.0},"notes":["from the cloud"],"optional_specifics":["upc"],)"
           R"("required_specifics":["Brand"],"aspects":[{"name":"Brand","required":true}]})";
  }
  // The key for category 9355 in tree 0, version 130, with the sandbox setting false as SetUp
  // leaves it.
  static constexpr const char* kKey = "ebay_category_requirements_v8_prod_EBAY_US_0_0_130_9355";
};

TEST_F(CategoryPolicyFlow, ABlankCategoryIsRefusedBeforeAnything) {
  auto answer = get(" \t ");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Category ID is required.");
  EXPECT_EQ(cloud.request_count(), 0u);
}

TEST_F(CategoryPolicyFlow, TheCloudRecordIsStoredWithItsIdentifiers) {
  // There is no local tree row in this test, so the key the record is stored under has to come
  // from the record itself.
  categories.script(routes::kRequirementsRoute, FakeResponse{200, cloud_record("9355")});
  serve_policies(Json{{"upcSupport", "REQUIRED"}});
  auto answer = get(" 9355 ");
  ASSERT_TRUE(answer) << answer.error();
  // The policy requires UPC, so upc leaves the optional names and appears among the required ones
  // in the policy's spelling.
  EXPECT_THAT(answer->required_specifics, ElementsAre("Brand", "UPC"));
  EXPECT_THAT(answer->optional_specifics, IsEmpty());
  EXPECT_THAT(answer->notes, ElementsAre("from the cloud"));
  const auto sent = categories.requests(routes::kRequirementsRoute);
  ASSERT_EQ(sent.size(), 1u);
  // Compares the whole query, which pins the trimmed id, the order of the parameters and the
  // explicit false.
  EXPECT_EQ(sent[0].query, "category_id=9355&site_id=0&marketplace_id=EBAY_US&force_refresh=false");
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kToken);
  const auto policy_requests = categories.requests(routes::category_policies_route("EBAY_US"));
  ASSERT_EQ(policy_requests.size(), 1u);
  EXPECT_EQ(policy_requests[0].param("filter"), "categoryIds:{9355}");

  // What is stored is the record after the merge, identical to the answer.
  EXPECT_EQ(setting(kKey), item_specifics::serialize_ebay_category_requirements(*answer));
  EXPECT_EQ(setting(std::string(kKey) + "_updated_at"), format_timestamp_rfc3339(now()));
  // A second time is kept for the identifiers, because they can grow old separately from the
  // record.
  EXPECT_EQ(setting(std::string(kKey) + "_product_identifier_specifics_updated_at"), format_timestamp_rfc3339(now()));

  // The aspect index finds the stored record for a listing of that category.
  auto index = item_specifics::load_cached_category_aspect_index(pool(), {"9355", 0, "ebay_us"});
  // The listing gives its marketplace in small letters and still finds the record stored under
  // EBAY_US. UPC is in the index though the record's aspects list just Brand, so the required
  // names count as well.
  ASSERT_TRUE(index) << index.error();
  EXPECT_THAT(index->aspect_names, ElementsAre("Brand", "UPC"));
}

TEST_F(CategoryPolicyFlow, ACloudRecordWithoutATreeIsAnsweredButNotStored) {
  // The blank tree id leaves the record without a key, although its resolved tree does name one.
  categories.script(routes::kRequirementsRoute, FakeResponse{200, cloud_record("9355", " ")});
  // The value is no timestamp: finding it unchanged shows that the marker is neither rewritten nor
  // removed when nothing is stored.
  put(std::string(kKey) + "_product_identifier_specifics_updated_at", "kept");
  auto answer = get("9355");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(setting(kKey), std::nullopt);
  EXPECT_EQ(setting(std::string(kKey) + "_product_identifier_specifics_updated_at"), "kept");
}

TEST_F(CategoryPolicyFlow, EbayIsAskedWhenTheCloudFails) {
  // Three ways for the cloud to fail: an error status, a 200 whose JSON has categoryId where
  // category_id is expected, and a good record followed by extra text. Each has to lead to eBay
  // and not to an error.
  const std::vector<FakeResponse> failures = {
      FakeResponse{500, "cloud down"},
      FakeResponse{200, R"({"categoryId":"9355"})"},
      FakeResponse{200, cloud_record("9355") + " trailing"},
  };
  serve_tree({"9355"});
  serve_aspects(Json::array({Json{{"localizedAspectName", "Zeta"}, {"aspectConstraint", {{"aspectRequired", true}}}},
                             Json{{"localizedAspectName", "alpha"}, {"aspectConstraint", {{"aspectRequired", true}}}},
                             Json{{"localizedAspectName", "Beta"}, {"aspectConstraint", {{"aspectRequired", true}}}}}));
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.body);
    categories.script(routes::kRequirementsRoute, failure);
    // Without the policies, the names keep byte order and the marker goes.
    put(std::string(kKey) + "_product_identifier_specifics_updated_at", "old");
    categories.script(routes::category_policies_route("EBAY_US"), FakeResponse{500, "no"});
    // Forced, so that a record stored in an earlier round cannot answer in place of this round's
    // failure.
    auto answer = get("9355", 0, std::string("EBAY_US"), true);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_THAT(answer->required_specifics, ElementsAre("Beta", "Zeta", "alpha"));
    // The cloud's failure leaves no trace in the notes once eBay has answered.
    EXPECT_THAT(answer->notes, IsEmpty());
    ASSERT_TRUE(answer->resolved_category_tree);
    EXPECT_EQ(answer->resolved_category_tree->category_tree_version, "130");
    EXPECT_EQ(setting(kKey), item_specifics::serialize_ebay_category_requirements(*answer));
    // The record is stored without identifiers, so the old marker is removed; left in place, it
    // would claim that they had been merged.
    EXPECT_EQ(setting(std::string(kKey) + "_product_identifier_specifics_updated_at"), std::nullopt);
  }
  // With them, the names are sorted without regard to case.
  serve_policies(Json{{"EANEnabled", "Enabled"}});
  // The cloud still gives the last failure of the loop, so this record is eBay's as well. The
  // merge sorts again, turning Beta, Zeta, alpha into alpha, Beta, Zeta, and the enabled EAN
  // becomes optional.
  auto answer = get("9355", 0, std::string("EBAY_US"), true);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_THAT(answer->required_specifics, ElementsAre("alpha", "Beta", "Zeta"));
  EXPECT_THAT(answer->optional_specifics, ElementsAre("EAN"));
  EXPECT_TRUE(setting(std::string(kKey) + "_product_identifier_specifics_updated_at"));
}

TEST_F(CategoryPolicyFlow, FailuresOnTheWayToEbayAnswerANote) {
  categories.script(routes::kRequirementsRoute, FakeResponse{503, "busy"});
  // Fails the first step, finding the tree. The call still succeeds, with a note that carries
  // eBay's message and with no tree filled in.
  categories.script(FakeEbayCategories::kDefaultTreeRoute, FakeResponse{500, "tree down"});
  auto answer = get("9355");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->notes.size(), 1u);
  EXPECT_THAT(answer->notes[0], HasSubstr("eBay category details are unavailable: "));
  EXPECT_THAT(answer->notes[0], HasSubstr("tree down"));
  EXPECT_FALSE(answer->resolved_category_tree);
  EXPECT_EQ(answer->category_tree_id, "");

  // The tree now resolves and the aspects request fails instead. The answer therefore has its tree
  // but no specifics, and its note names the step that failed.
  serve_tree({"9355"});
  categories.script(routes::item_aspects_route("0"), FakeResponse{404, R"({"errors":[]})"});
  answer = get("9355");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_THAT(answer->notes,
              ElementsAre("eBay item specifics are unavailable: Taxonomy API get_item_aspects_for_category failed "
                          "(404 Not Found): {\"errors\":[]}"));
  EXPECT_EQ(answer->category_tree_id, "0");
  EXPECT_THAT(answer->required_specifics, IsEmpty());
  EXPECT_TRUE(answer->resolved_category_tree);
  // A stored note would otherwise be served from the settings until it aged out, long after eBay
  // had recovered.
  EXPECT_EQ(setting(kKey), std::nullopt);  // never stored
}

TEST_F(CategoryPolicyFlow, AnExpiredCategoryIsDescribedAndStoredAsItsReplacement) {
  categories.script(routes::kRequirementsRoute, FakeResponse{500, "no"});
  // The tree holds 9356 but not 9355, so the id asked for has to be looked up among the expired
  // categories, where it maps to 9356.
  serve_tree({"9356"});
  categories.script(
      FakeEbayCategories::expired_route("0"),
      FakeEbayCategories::json_answer(
          Json{{"expiredCategories", Json::array({Json{{"fromCategoryId", "9355"}, {"toCategoryId", "9356"}}})}}));
  serve_aspects(Json::array({Json{{"localizedAspectName", "Brand"}}}));
  serve_policies(Json::object());
  auto answer = get("9355");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->category_id, "9356");
  ASSERT_TRUE(answer->resolved_category_tree);
  EXPECT_EQ(answer->resolved_category_tree->mapped_from_category_id, "9355");
  // The aspects are requested for the replacement, since the old id is no longer in the tree.
  EXPECT_EQ(categories.requests(routes::item_aspects_route("0")).at(0).param("category_id"), "9356");
  // The key follows the record's category, so the replacement's key is filled and the one for 9355
  // stays empty.
  EXPECT_EQ(setting("ebay_category_requirements_v8_prod_EBAY_US_0_0_130_9356"),
            item_specifics::serialize_ebay_category_requirements(*answer));
  EXPECT_EQ(setting(kKey), std::nullopt);
}

TEST_F(CategoryPolicyFlow, ALocalTreeKeyCountsForAWeek) {
  // The spaces around the tree id have to be trimmed; otherwise the key made from this row would
  // not match the one the record is stored under.
  local_tree(0, " 0 ", "130");
  categories.script(routes::kRequirementsRoute, FakeResponse{200, cloud_record("9355")});
  serve_policies(Json::object());
  ASSERT_TRUE(get("9355"));
  ASSERT_EQ(categories.request_count(routes::kRequirementsRoute), 1u);

  // That is 167 hours of a 168-hour week, so the stored record still answers. One hour later its
  // age is exactly a week, which already counts as too old, and the cloud is asked a second time.
  advance(6 * 24h + 23h);
  ASSERT_TRUE(get("9355"));
  EXPECT_EQ(categories.request_count(routes::kRequirementsRoute), 1u);
  advance(1h);
  ASSERT_TRUE(get("9355"));
  EXPECT_EQ(categories.request_count(routes::kRequirementsRoute), 2u);

  // A forced call goes to the cloud with force_refresh=true.
  ASSERT_TRUE(get("9355", 0, std::string("EBAY_US"), true));
  const auto sent = categories.requests(routes::kRequirementsRoute);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.back().param("force_refresh"), "true");

  // A stored value that no longer reads is fetched again.
  put(kKey, "{not json");
  ASSERT_TRUE(get("9355"));
  EXPECT_EQ(categories.request_count(routes::kRequirementsRoute), 4u);
}

TEST_F(CategoryPolicyFlow, AnOldIdentifierMarkerFetchesThePolicyAgain) {
  local_tree(0, "0", "130");
  categories.script(routes::kRequirementsRoute, FakeResponse{200, cloud_record("9355")});
  serve_policies(Json::object());
  ASSERT_TRUE(get("9355"));
  const std::string marker = std::string(kKey) + "_product_identifier_specifics_updated_at";
  // Kept aside to show below that a failed policy request leaves the stored text exactly as it
  // was.
  const std::string stored = *setting(kKey);

  // A failed policy request leaves the record and the marker as they were.
  put(marker, format_timestamp_rfc3339(now() - 8 * 24h));
  categories.script(routes::category_policies_route("EBAY_US"), FakeResponse{500, "no"});
  auto answer = get("9355");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_THAT(answer->required_specifics, ElementsAre("Brand"));
  EXPECT_EQ(setting(kKey), stored);
  EXPECT_EQ(setting(marker), format_timestamp_rfc3339(now() - 8 * 24h));

  // Moves the clock on, so that times written from here differ from those of the first call.
  advance(1h);
  serve_policies(Json{{"isbnSupport", "Required"}});
  answer = get("9355");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_THAT(answer->required_specifics, ElementsAre("Brand", "ISBN"));
  EXPECT_EQ(setting(kKey), item_specifics::serialize_ebay_category_requirements(*answer));
  // Merging new identifiers renews the record's own time too, not just the marker, so its week
  // starts again.
  EXPECT_EQ(setting(std::string(kKey) + "_updated_at"), format_timestamp_rfc3339(now()));
  EXPECT_EQ(setting(marker), format_timestamp_rfc3339(now()));
  // The names were merged into the stored record; the cloud was not asked for it again.
  EXPECT_EQ(categories.request_count(routes::kRequirementsRoute), 1u);
}

TEST_F(CategoryPolicyFlow, DefaultsForSiteAndMarketplace) {
  categories.script(routes::kRequirementsRoute, FakeResponse{200, cloud_record("9355")});
  serve_policies(Json::object());
  // A default site that is not a number falls back to 0, as the first query below shows. No
  // default marketplace is written here, and EBAY_US is used.
  put("ebay_default_site_id", "abc");
  ASSERT_TRUE(get("9355", std::nullopt, std::nullopt));
  // A blank marketplace counts as none given.
  ASSERT_TRUE(get("9355", std::nullopt, std::string("  ")));
  // Given values win over the defaults; the marketplace is trimmed but keeps its small letters.
  ASSERT_TRUE(get("9355", 3, std::string(" ebay_gb ")));
  // All three calls reach the cloud, although the first two ask for the same thing, because there
  // is no local tree row to find the stored record by.
  const auto sent = categories.requests(routes::kRequirementsRoute);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, "category_id=9355&site_id=0&marketplace_id=EBAY_US&force_refresh=false");
  EXPECT_EQ(sent[1].param("marketplace_id"), "EBAY_US");
  EXPECT_EQ(sent[2].query, "category_id=9355&site_id=3&marketplace_id=ebay_gb&force_refresh=false");
}

TEST(CategoryPoliciesRequest, StatusesAndUrl) {
  struct Case {
    FakeResponse answer;
    std::optional<std::vector<std::string>> required;  // none: a failure
    std::string failure;
  };
  kerbonix::testing::FakeCloud cloud;
  FakeEbayCategories categories{cloud};
  // The last value asks for the sandbox, which the request passes on as the header checked at the
  // end.
  const api::EbayProxyContext context{categories.integrations_base_url(), "tok", true};
  // A 204 means no policy and succeeds with no names. In the second case REQUIRED wins although
  // the older-looking UPCEnabled says Disabled. Text after valid JSON is a decoding failure, and
  // an error status is reported with its body.
  const std::vector<Case> cases = {
      {FakeResponse{204, ""}, std::vector<std::string>{}, ""},
      {routes::category_policies_answer("1", Json{{"upcSupport", "REQUIRED"}, {"UPCEnabled", "Disabled"}}),
       std::vector<std::string>{"UPC"}, ""},
      {FakeResponse{200, R"({"categoryPolicies":[]} x)"}, std::nullopt, "error decoding response body"},
      {FakeResponse{500, "boom"}, std::nullopt,
       "Metadata API get_category_policies failed (500 Internal Server Error): boom"},
  };
  for (const auto& c : cases) {
    categories.script(routes::category_policies_route("EBAY_GB"), c.answer);
    // The id and marketplace are padded here; the scripted route and the query below have them
    // trimmed.
    auto names = fetch_ebay_category_policies(" 1 ", " EBAY_GB ", context, *services::shared_http_client());
    if (c.required) {
      ASSERT_TRUE(names) << names.error();
      EXPECT_EQ(names->required, *c.required);
    } else {
      ASSERT_FALSE(names);
      EXPECT_EQ(names.error().message, c.failure);
    }
  }
  const auto sent = categories.requests(routes::category_policies_route("EBAY_GB"));
  // One request for each case: an error status is not tried again.
  ASSERT_EQ(sent.size(), cases.size());
  // The raw query shows the colon and braces percent-encoded, so it stands for categoryIds:{1}.
  EXPECT_EQ(sent[0].query, "filter=categoryIds%3A%7B1%7D");
  EXPECT_EQ(sent[0].header("X-EBAY-Sandbox"), "true");
}

}  // namespace category_requirements_test_detail
}  // namespace kerbonix::ebay::categories
