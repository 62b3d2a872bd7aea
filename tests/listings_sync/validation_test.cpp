/*
 * Checks how a listing's item condition is validated against the policy of its category, and how a
 * single descriptor's value is read from the listing's JSON. The validation looks the policy up
 * through FakeCategoryLookups, which answers with the policy a test assigns and records each
 * request, and it appends the names of missing fields to a list owned by the caller. Policies are
 * written as JSON and decoded, so the tests use the program's own record decoding.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "listings/validation.hpp"
#include "listings_sync/fake_category_lookups.hpp"
#include "records/decode.hpp"

namespace kerbonix::listings {
namespace {

using ebay::api::EbayCategoryConditionDescriptor;
using ebay::api::EbayCategoryConditionPolicy;
using kerbonix::testing::FakeCategoryLookups;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Throws on a policy that does not decode, so a typing error in a test's JSON fails that test
// instead of giving an empty policy.
EbayCategoryConditionPolicy policy(std::string_view json) {
  auto decoded = records::decode_text<EbayCategoryConditionPolicy>(json);
  if (!decoded) throw std::runtime_error(decoded.error().message);
  return *decoded;
}

// Condition 3000 needs a grade (chosen from values) and a free-text note;
// condition 1000 has an optional descriptor only.
constexpr std::string_view kValidationPolicy = R"({
  "schema_version": 2, "category_id": "183454", "item_condition_required": true,
  "item_condition_supported": true,
  "conditions": [
    {"condition_id": 1000, "name": "New", "descriptors": [{"descriptor_id": "9", "name": "Extra"}]},
    {"condition_id": 3000, "name": "Used", "descriptors": [
      {"descriptor_id": "27501", "name": "Grade", "required": true, "values": [{"value_id": "1", "name": "A"}]},
      {"descriptor_id": "27502", "name": "Notes", "required": true, "mode": "FREE_TEXT"},
      {"descriptor_id": "27503", "name": "Optional", "required": false}]}]})";

// The marketplace id has spaces around it so that the lookup test can see them trimmed. A
// condition_id of 0 means that none is chosen.
Listing listing_with(std::optional<std::string> category, std::int64_t condition_id, std::string descriptors = "{}") {
  Listing l;
  l.id = "L1";
  l.category_id = std::move(category);
  l.offer.condition_id = condition_id;
  l.offer.condition_descriptors_json = std::move(descriptors);
  l.terms.site_id = 0;
  l.terms.marketplace_id = " EBAY_US ";
  return l;
}

TEST(ValidateListingCondition, EntriesByConditionAndDescriptors) {
  // The expected entries leave out "Title", which the loop adds. Condition 4000 is not in the
  // policy, so it gives "Condition" only when a condition is required. For 3000 the required
  // descriptors are checked whatever that flag says: "{oops" with false still gives Grade and
  // Notes, since unreadable text counts as no values.
  struct Case {
    const char* name;
    std::optional<std::string> category;
    std::int64_t condition_id;
    std::string descriptors;
    bool required;
    std::vector<std::string> expected;
  } cases[] = {
      {"no condition chosen", "183454", 0, "{}", true, {"Condition"}},
      {"condition not offered", "183454", 4000, "{}", true, {"Condition"}},
      {"condition not offered, not required", "183454", 4000, "{}", false, {}},
      {"negative id", "183454", -1, "{}", true, {"Condition"}},
      {"both descriptors missing, in policy order", "183454", 3000, "{}", true, {"Condition: Grade", "Condition: Notes"}},
      {"unreadable descriptors", "183454", 3000, "{oops", false, {"Condition: Grade", "Condition: Notes"}},
      {"descriptors that are a list", "183454", 3000, "[1]", false, {"Condition: Grade", "Condition: Notes"}},
      {"free text needs additional_info", "183454", 3000,
       R"({"27501":{"values":["1"]},"27502":{"values":["x"]}})", true, {"Condition: Notes"}},
      {"blank values count as missing", "183454", 3000,
       R"({"27501":{"values":[" ",""]},"27502":{"additional_info":"scuffs"}})", true, {"Condition: Grade"}},
      {"all filled, even though a condition is required", "183454", 3000,
       R"({"27501":{"values":"1"},"27502":{"additional_info":" scuffs "}})", true, {}},
      {"a bare text value counts", "183454", 3000, R"({"27501":"1","27502":{"additional_info":"x"}})", true, {}},
      {"optional descriptors never count", "183454", 1000, "{}", true, {}},
      {"no category", std::nullopt, 0, "{}", true, {}},
      {"blank category", "  ", 0, "{}", true, {}},
  };
  for (const auto& c : cases) {
    FakeCategoryLookups lookups;
    auto p = policy(kValidationPolicy);
    // Overrides the true in the shared policy text, so one policy serves both settings.
    p.item_condition_required = c.required;
    lookups.conditions = p;
    // The list already has an entry, which shows that the check appends and keeps what earlier
    // checks found.
    std::vector<std::string> missing{"Title"};
    validate_listing_condition(lookups, listing_with(c.category, c.condition_id, c.descriptors), missing);
    std::vector<std::string> expected{"Title"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(missing, expected) << c.name;
  }
}

TEST(ValidateListingCondition, AsksForTheTrimmedCategoryWithoutForcingARefresh) {
  FakeCategoryLookups lookups;
  lookups.conditions = policy(kValidationPolicy);
  std::vector<std::string> missing;
  Listing l = listing_with(" 183454 ", 0);
  validate_listing_condition(lookups, l, missing);
  ASSERT_EQ(lookups.conditions_calls.size(), 1u);
  EXPECT_EQ(lookups.conditions_calls[0].category_id, "183454");
  // Site 0 is a real site id and must be passed on as such, not taken for "no site".
  EXPECT_EQ(lookups.conditions_calls[0].site_id, std::optional<std::int64_t>(0));
  EXPECT_EQ(lookups.conditions_calls[0].marketplace_id, "EBAY_US");
  EXPECT_FALSE(lookups.conditions_calls[0].force_refresh);

  l.terms.marketplace_id = "  ";
  std::vector<std::string> again;
  validate_listing_condition(lookups, l, again);
  ASSERT_EQ(lookups.conditions_calls.size(), 2u);
  // A blank marketplace id is sent as absent, not as an empty string.
  EXPECT_EQ(lookups.conditions_calls[1].marketplace_id, std::nullopt);
}

TEST(ValidateListingCondition, StopsEarlyOrPassesWhenNothingCanBeChecked) {
  FakeCategoryLookups lookups;
  lookups.conditions = policy(kValidationPolicy);

  // With "Condition" already listed the check returns before the lookup, so it neither adds a
  // second entry nor asks for the policy.
  std::vector<std::string> already{"Condition"};
  validate_listing_condition(lookups, listing_with("183454", 0), already);
  EXPECT_THAT(already, ElementsAre("Condition"));
  EXPECT_THAT(lookups.conditions_calls, IsEmpty());

  // An entry that only begins with "Condition" does not stop the check.
  std::vector<std::string> partial{"Condition: Grade"};
  validate_listing_condition(lookups, listing_with("183454", 0), partial);
  EXPECT_THAT(partial, ElementsAre("Condition: Grade", "Condition"));

  FakeCategoryLookups offline;  // every lookup fails
  std::vector<std::string> missing;
  // Condition 0 would give "Condition" if the policy were known. When the lookup fails nothing is
  // added, so a listing is not held back by a policy that could not be fetched.
  validate_listing_condition(offline, listing_with("183454", 0), missing);
  EXPECT_THAT(missing, IsEmpty());
  EXPECT_EQ(offline.conditions_calls.size(), 1u);

  FakeCategoryLookups empty;
  // This policy requires a condition but lists none, so 3000 cannot match and is reported. The
  // list is still empty from the step before.
  empty.conditions = policy(R"({"category_id":"1","item_condition_required":true})");
  validate_listing_condition(empty, listing_with("1", 3000), missing);
  EXPECT_THAT(missing, ElementsAre("Condition"));
}

TEST(ConditionDescriptorHasValue, ByModeAndShape) {
  EbayCategoryConditionDescriptor picked;
  // No mode is set, so this descriptor is filled from "values".
  picked.descriptor_id = "d";
  EbayCategoryConditionDescriptor free = picked;
  // The mixed case shows that the mode is compared without regard to case; the policy above spells
  // it FREE_TEXT.
  free.mode = "Free_Text";
  // The two flags are the answers for the picked and the free-text descriptor on the same JSON.
  // One non-blank text among the values is enough, so ["","a"] counts, while [" ",5] does not
  // because 5 is no text. Free text looks at additional_info alone: with 7 there and ["a"] in
  // values, only the picked one is filled. A bare "a" also counts only for the picked one.
  struct Case {
    std::string_view json;
    bool picked;
    bool free;
  } cases[] = {
      {R"({"d":{"values":["","a"]}})", true, false},
      {R"({"d":{"values":[" ", 5]}})", false, false},
      {R"({"d":{"values":"a"}})", true, false},
      {R"({"d":{"values":null}})", false, false},
      {R"({"d":{"values":{"a":"b"}}})", false, false},
      {R"({"d":"a"})", true, false},
      {R"({"d":" "})", false, false},
      {R"({"d":{"additional_info":"note"}})", false, true},
      {R"({"d":{"additional_info":"  "}})", false, false},
      {R"({"d":{"additional_info":7,"values":["a"]}})", true, false},
      {R"({"other":{"values":["a"]}})", false, false},
      {R"(not json)", false, false},
      {R"(["d"])", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(condition_descriptor_has_value(c.json, picked), c.picked) << c.json;
    EXPECT_EQ(condition_descriptor_has_value(c.json, free), c.free) << c.json;
  }
}

}  // namespace
}  // namespace kerbonix::listings
