/*
 * Exercises the code that fits a listing to its eBay category, using scripted lookups instead of
 * the network. The conforming tests start from one listing and one set of answers, change one
 * thing, then check both the returned listing and the questions asked. Requirements are asked for
 * first, and the category and site in that answer feed the conditions lookup, whose policy decides
 * what becomes of the condition and its descriptors. The later tables drive the descriptor
 * normalizer and the value id reader directly with small JSON texts.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "listings/conform_category.hpp"
#include "listings/validation.hpp"
#include "listings_sync/fake_category_lookups.hpp"
#include "records/decode.hpp"

namespace kerbonix::listings {
namespace {

using ebay::api::EbayCategoryCondition;
using ebay::api::EbayCategoryConditionPolicy;
using kerbonix::testing::FakeCategoryLookups;

// Throws on a decoding error, so a mistyped fixture fails its test with the decoder's message
// rather than running on with a bad value.
template <class T>
T decode(std::string_view json) {
  auto decoded = records::decode_text<T>(json);
  if (!decoded) throw std::runtime_error(decoded.error().message);
  return *decoded;
}

// The default marketplace and site (EBAY_GB, 3) differ from those of graded_listing (EBAY_US, 0),
// so a test can tell an adopted value from one left alone.
CategoryRequirementsSummary answered(std::string category_id = "261186", std::string marketplace = "EBAY_GB",
                                     std::int64_t site = 3, std::string tree = "3") {
  CategoryRequirementsSummary r;
  r.category_id = std::move(category_id);
  r.marketplace_id = std::move(marketplace);
  r.site_id = site;
  r.category_tree_id = std::move(tree);
  // The key is lower case while the first half of the pair keeps the display spelling, which is
  // the part the aspects test reads back.
  r.aspect_lookup = {{"brand", {"Brand", false}}};
  return r;
}

// The category id is padded with blanks to show that lookups receive it trimmed, and the "stray"
// descriptor is one that kPolicy does not declare.
Listing graded_listing() {
  Listing l;
  l.id = "L1";
  l.category_id = " 261186 ";
  l.terms.marketplace_id = "EBAY_US";
  l.terms.site_id = 0;
  l.offer.condition_id = 3000;
  l.condition = "Used";
  l.offer.condition_descriptors_json = R"({"grade":{"values":["g1"]},"stray":{"values":["x"]}})";
  return l;
}

// Lists condition 3000 alone, with the single descriptor "grade" and its value g1. Any other
// condition id therefore counts as not listed, and "stray" has to be dropped.
constexpr std::string_view kPolicy = R"({"category_id":"261186","item_condition_supported":true,
  "conditions":[{"condition_id":3000,"name":"Used","descriptors":[
    {"descriptor_id":"grade","name":"Grade","values":[{"value_id":"g1","name":"G1"}]}]}]})";

TEST(ConformListingToCategory, TakesTheAnsweredCategoryMarketplaceAndSite) {
  FakeCategoryLookups lookups;
  // The answered id differs from the one asked for, as when a category has been replaced, so the
  // test can follow which of the two is used afterwards.
  auto req = answered("261187", "  ", 3);
  lookups.requirements = req;
  lookups.conditions = decode<EbayCategoryConditionPolicy>(kPolicy);

  Listing out = conform_listing_to_category(graded_listing(), lookups);
  EXPECT_EQ(out.category_id, "261187");
  EXPECT_EQ(out.terms.marketplace_id, "EBAY_US");  // a blank answer keeps the listing's
  EXPECT_EQ(out.terms.site_id, 3);
  EXPECT_EQ(out.offer.condition_id, 3000);
  EXPECT_EQ(out.condition, "Used");
  // "stray" is gone because condition 3000 declares only "grade", while g1 stays as a declared
  // value.
  EXPECT_EQ(out.offer.condition_descriptors_json, R"({"grade":{"values":["g1"]}})");

  // The question carries the listing's own site and marketplace, with the category id trimmed from
  // " 261186 ".
  ASSERT_EQ(lookups.requirements_calls.size(), 1u);
  EXPECT_EQ(lookups.requirements_calls[0].category_id, "261186");
  EXPECT_EQ(lookups.requirements_calls[0].site_id, 0);
  EXPECT_EQ(lookups.requirements_calls[0].marketplace_id, "EBAY_US");
  ASSERT_EQ(lookups.conditions_calls.size(), 1u);
  // The second question must use the answered category and site. Asking with the listing's old
  // 261186 and site 0 would fetch conditions for a category it is leaving.
  EXPECT_EQ(lookups.conditions_calls[0].category_id, "261187");
  EXPECT_EQ(lookups.conditions_calls[0].site_id, std::optional<std::int64_t>(3));
  EXPECT_FALSE(lookups.conditions_calls[0].force_refresh);

  // A marketplace that is not blank is adopted with its padding removed.
  lookups.requirements = answered("261187", " EBAY_GB ", 3);
  EXPECT_EQ(conform_listing_to_category(graded_listing(), lookups).terms.marketplace_id, "EBAY_GB");
}

TEST(ConformListingToCategory, LeavesTheListingWhenTheCategoryIsUnknown) {
  struct Case {
    const char* name;
    std::optional<std::string> category;
    Result<CategoryRequirementsSummary> requirements;
    // Aspects need just a successful requirements answer. The last row has one without a category
    // tree, so aspects load although the listing is not conformed.
    bool has_aspects;
  } cases[] = {
      {"no category", std::nullopt, answered(), false},
      {"blank category", " ", answered(), false},
      {"requirements unavailable", "261186", fail("offline"), false},
      {"no category tree", "261186", answered("999", "EBAY_GB", 3, "  "), true},
  };
  for (auto& c : cases) {
    FakeCategoryLookups lookups;
    lookups.requirements = c.requirements;
    // A usable policy is scripted on purpose: if conforming went on when it should stop, the
    // "stray" descriptor would vanish and the comparison below would show it.
    lookups.conditions = decode<EbayCategoryConditionPolicy>(kPolicy);
    Listing in = graded_listing();
    in.category_id = c.category;
    Listing out = conform_listing_to_category(in, lookups);
    // Compared with the input as given, so an untouched id keeps its blanks: " 261186 " must not
    // come back trimmed.
    EXPECT_EQ(out.category_id, in.category_id) << c.name;
    EXPECT_EQ(out.terms.site_id, 0) << c.name;
    EXPECT_EQ(out.offer.condition_descriptors_json, in.offer.condition_descriptors_json) << c.name;
    // Checked before the aspects call, and it proves that conforming stopped at the requirements
    // step, since the fake records failed lookups as well.
    EXPECT_TRUE(lookups.conditions_calls.empty()) << c.name;
    EXPECT_EQ(load_listing_category_aspects(in, lookups).has_value(), c.has_aspects) << c.name;
  }
  // A resolved tree is enough without a tree id.
  FakeCategoryLookups lookups;
  auto req = answered("999", "EBAY_GB", 3, "");
  // The tree id stays empty here, so the flag is the sole reason the answered category 999 is
  // accepted.
  req.has_resolved_category_tree = true;
  lookups.requirements = req;
  EXPECT_EQ(conform_listing_to_category(graded_listing(), lookups).category_id, "999");
}

// Three routes lead to the same cleared state: id 0, descriptors "{}" and an empty condition text.
// The three values are reset together, so no descriptor outlives the condition it belonged to.
TEST(ConformListingToCategory, ClearsAConditionTheCategoryDoesNotTake) {
  struct Case {
    const char* name;
    std::int64_t condition_id;
    bool supported;
  } cases[] = {
      {"no condition", 0, true},
      {"condition not listed", 1000, true},
      {"conditions not supported", 3000, false},
  };
  for (const auto& c : cases) {
    FakeCategoryLookups lookups;
    lookups.requirements = answered();
    auto policy = decode<EbayCategoryConditionPolicy>(kPolicy);
    // In the last row condition 3000 is still listed in the policy, so the flag by itself causes
    // the clearing.
    policy.item_condition_supported = c.supported;
    lookups.conditions = policy;
    Listing in = graded_listing();
    in.offer.condition_id = c.condition_id;
    Listing out = conform_listing_to_category(in, lookups);
    EXPECT_EQ(out.offer.condition_id, 0) << c.name;
    EXPECT_EQ(out.offer.condition_descriptors_json, "{}") << c.name;
    EXPECT_EQ(out.condition, "") << c.name;
    // Clearing the condition does not undo the move to the answered category.
    EXPECT_EQ(out.category_id, "261186") << c.name;
  }
  // Without a policy the condition values stay, while the category values move.
  FakeCategoryLookups offline;
  // The conditions answer is left at the fake's initial failure. An unknown policy must not be
  // read as one that refuses the condition, or an outage would wipe the seller's choice.
  offline.requirements = answered();
  Listing out = conform_listing_to_category(graded_listing(), offline);
  EXPECT_EQ(out.terms.site_id, 3);
  EXPECT_EQ(out.offer.condition_id, 3000);
  EXPECT_EQ(out.condition, "Used");
  // Kept exactly as it was, "stray" included, because there is no policy to judge it by.
  EXPECT_EQ(out.offer.condition_descriptors_json, graded_listing().offer.condition_descriptors_json);
}

TEST(LoadListingCategoryAspects, GivesTheLookupOfTheAnsweredRequirements) {
  FakeCategoryLookups lookups;
  lookups.requirements = answered();
  auto aspects = load_listing_category_aspects(graded_listing(), lookups);
  ASSERT_TRUE(aspects.has_value());
  EXPECT_EQ(aspects->at("brand").first, "Brand");
  // The id is trimmed on this path too.
  EXPECT_EQ(lookups.requirements_calls.at(0).category_id, "261186");
}

// A card-grading style condition: a grader, a grade that only some graders
// give, a certification number in free text and a multi-valued feature list.
constexpr std::string_view kGradedCondition = R"({"condition_id":2750,"name":"Graded","descriptors":[
  {"descriptor_id":"grader","name":"Grader","values":[{"value_id":"psa","name":"PSA"},{"value_id":"bgs","name":"BGS"}]},
  {"descriptor_id":"grade","name":"Grade","values":[
     {"value_id":"10","name":"10","constraints":[{"descriptor_id":"grader","value_ids":[" psa ",""]}]},
     {"value_id":"9.5","name":"9.5","constraints":[{"descriptor_id":"grader","value_ids":["bgs"]}]}]},
  {"descriptor_id":"sub","name":"Subgrade","values":[
     {"value_id":"s1","name":"S1","constraints":[{"descriptor_id":"grade","value_ids":["9.5"]}]}]},
  {"descriptor_id":"cert","name":"Certification","mode":"free_text","max_length":10},
  {"descriptor_id":"features","name":"Features","cardinality":"MULTI"},
  {"descriptor_id":"single","name":"Single","values":[{"value_id":"a","name":"A"},{"value_id":"b","name":"B"}]}]})";

// Expected texts are compact JSON with keys in ascending order, so "grade" comes before "grader"
// whatever the input order. In the chain row psa rules out 9.5, and 10 survives although it came
// second, so constraints must act before a single-valued descriptor is cut to one choice. Grade
// then holds 10, which rules out s1. In the next row grade ends up empty and counts as unset, so
// s1 stays.
TEST(NormalizeConditionDescriptors, Cases) {
  // Free text is trimmed before it is cut: "  123456789012  " gives ten digits, where cutting
  // first would spend two places on blanks.
  const auto condition = decode<EbayCategoryCondition>(kGradedCondition);
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"unknown descriptors are dropped", R"({"zzz":{"values":["1"]},"grader":{"values":["psa"]}})",
       R"({"grader":{"values":["psa"]}})"},
      {"a single text value becomes a list", R"({"grader":{"values":" bgs "}})", R"({"grader":{"values":["bgs"]}})"},
      {"a bare member text is its value", R"({"grader":"psa"})", R"({"grader":{"values":["psa"]}})"},
      {"values not declared are dropped", R"({"grader":{"values":["cgc"]}})", "{}"},
      {"single cardinality keeps the first", R"({"single":{"values":["b","a"]}})", R"({"single":{"values":["b"]}})"},
      {"repeats are dropped", R"({"features":{"values":["x","y","x"," "]}})",
       R"({"features":{"values":["x","y"]}})"},
      {"free text is cut to its length", R"({"cert":{"additional_info":"  123456789012  ","values":["v"]}})",
       R"({"cert":{"additional_info":"1234567890"}})"},
      {"free text without text goes", R"({"cert":{"values":["v"]}})", "{}"},
      {"additional info stays on value descriptors, uncut",
       R"({"single":{"values":["a"],"additional_info":" a long remark here "}})",
       R"({"single":{"additional_info":"a long remark here","values":["a"]}})"},
      {"a value constrained to another choice goes",
       R"({"grader":{"values":["psa"]},"grade":{"values":["9.5"]}})", R"({"grader":{"values":["psa"]}})"},
      {"removal runs through chains",
       R"({"grader":{"values":["psa"]},"grade":{"values":["9.5","10"]},"sub":{"values":["s1"]}})",
       R"({"grade":{"values":["10"]},"grader":{"values":["psa"]}})"},
      {"a descriptor left without a choice constrains nothing",
       R"({"grader":{"values":["psa"]},"grade":{"values":["9.5"]},"sub":{"values":["s1"]}})",
       R"({"grader":{"values":["psa"]},"sub":{"values":["s1"]}})"},
      {"constraints hold while the other descriptor is unset", R"({"grade":{"values":["9.5"]},"sub":"s1"})",
       R"({"grade":{"values":["9.5"]},"sub":{"values":["s1"]}})"},
      {"matching constraint with trimmed ids", R"({"grader":"psa","grade":"10"})",
       R"({"grade":{"values":["10"]},"grader":{"values":["psa"]}})"},
      {"descriptors text that is a list", R"([{"grader":"psa"}])", "{}"},
      {"unreadable descriptors text", R"({"grader":)", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_condition_descriptors(c.in, condition), c.out) << c.name;

  // A descriptor that declares no values accepts any text, and the lower-case "multi" works like
  // "MULTI": both values are kept.
  auto no_values = decode<EbayCategoryCondition>(
      R"({"condition_id":1,"name":"x","descriptors":[{"descriptor_id":"d","name":"D","cardinality":"multi"}]})");
  EXPECT_EQ(normalize_condition_descriptors(R"({"d":{"values":["any","thing"]}})", no_values),
            R"({"d":{"values":["any","thing"]}})");

  // A limit of zero is a real limit, not a missing one. Nothing of the text is left, so the whole
  // descriptor goes.
  auto zero = decode<EbayCategoryCondition>(
      R"({"condition_id":1,"name":"x","descriptors":[{"descriptor_id":"c","name":"C","mode":"free_text","max_length":0}]})");
  EXPECT_EQ(normalize_condition_descriptors(R"({"c":{"additional_info":"text"}})", zero), "{}");

  // Characters, not bytes: "é" is two bytes.
  auto short_text = decode<EbayCategoryCondition>(
      R"({"condition_id":1,"name":"x","descriptors":[{"descriptor_id":"c","name":"C","mode":"free_text","max_length":3}]})");
  // Three characters are six bytes here. A cut after three bytes would split the second letter and
  // leave invalid UTF-8.
  EXPECT_EQ(normalize_condition_descriptors(R"({"c":{"additional_info":"éééé"}})", short_text),
            R"({"c":{"additional_info":"ééé"}})");
}

// Takes an object with "values", a bare text or a bare list. Texts are trimmed, while blank texts
// and anything that is not text, such as the number 3, are skipped rather than converted.
TEST(SelectedDescriptorValueIds, Shapes) {
  struct Case {
    std::string_view member;
    std::vector<std::string> ids;
  } cases[] = {
      {R"({"values":[" a ","",3,"b"]})", {"a", "b"}},
      {R"({"values":" a "})", {"a"}},
      {R"({"values":"  "})", {}},
      {R"({"values":null})", {}},
      {R"({"additional_info":"x"})", {}},
      {R"("c")", {"c"}},
      {R"(["c","d"])", {"c", "d"}},
      {"7", {}},
  };
  for (const auto& c : cases) {
    // The member texts must be valid JSON, because the parse result is dereferenced directly.
    EXPECT_EQ(selected_descriptor_value_ids(*records::parse_json_text(c.member)), c.ids) << c.member;
  }
}

}  // namespace
}  // namespace kerbonix::listings
