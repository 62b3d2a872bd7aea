// Item-specific names that are aliases of one another key alike.

#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item_specifics/key_helpers.hpp"
#include "item_specifics/normalization_rules.hpp"

namespace kerbonix::item_specifics {
namespace {

// Pins how item-specific names are reduced to keys and how the keys of one alias group stand in
// for each other. A name is normalised, then looked up in the groups of the shared rules, where a
// group's first member is its canonical key. Matching, set membership and the map by canonical key
// are checked against that reduction. Later tests cover the fields that eBay values may not fill,
// and the death tests empty lists in a copy of the rules and expect validation to end the program
// with a fitting message.
TEST(AliasGroups, EveryGroupIsFoundByEachMemberAndStartsWithItsCanonicalKey) {
  const auto& groups = item_specific_normalization_rules().item_specific_key_alias_groups;
  // Adding or removing a group in the rules means changing this count.
  ASSERT_EQ(groups.size(), 11u);
  for (const auto& members : groups) {
    for (const auto& key : members) {
      const auto* group = item_specific_alias_group(key);
      ASSERT_NE(group, nullptr) << key;
      // A key listed in two groups with different first members would fail here, because the
      // lookup can return only one of them.
      EXPECT_EQ(group->front(), members.front()) << key;
    }
  }
  EXPECT_EQ(item_specific_alias_group("catalog"), nullptr);
  // The index is looked up by normalised key only.
  EXPECT_EQ(item_specific_alias_group("Record Label"), nullptr);
}

TEST(AliasGroups, CanonicalKeys) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Label", "release_label"},
      {"Record Label", "release_label"},
      {"EAN-13", "upc"},
      {"ISBN 10", "isbn"},
      {"Catalog No.", "catalog_number"},
      {"Catalog", "catalog"},  // a catalog-number key, but in no group
      {"Catalogue Number", "catalogue_number"},
      {"Color", "color"},
      {" Manufacturer ", "brand"},
      {"???", ""},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(canonical_item_specific_key(name), key) << name;
}

TEST(AliasGroups, KeysMatchWithinOneGroupOnly) {
  struct Case {
    const char* first;
    const char* second;
    bool match;
  };
  // An empty key matches nothing, not even another empty key, so two names made only of
  // punctuation are never taken for the same field. Color and Colour stay apart because no group
  // joins the two spellings.
  const Case cases[] = {
      {"Record Label", "label", true},     {"label", "record_label", true}, {"Year", "Year Released", true},
      {"isbn", "isbn 13", true},           {"Brand", "BRAND", true},        {"Color", "Colour", false},
      {"upc", "isbn", false},              {"", "", false},                 {"--", "--", false},
      {"Catalog", "Catalog Number", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_specific_keys_match(c.first, c.second), c.match) << c.first << " / " << c.second;
  }
}

TEST(AliasGroups, AKeySetHoldsEveryNameOfItsMembersGroups) {
  struct Case {
    std::set<std::string> keys;
    const char* name;
    bool contained;
  };
  // Both sides are reduced before comparing: the member Year Released and the name year meet in
  // one group. The empty name is not contained even in a set that holds the empty string.
  const Case cases[] = {
      {{"release_label", "genre"}, "Record Label", true},
      {{"release_label", "genre"}, "label", true},
      {{"release_label", "genre"}, " GENRE ", true},
      // Members as written rather than canonical still stand for their group.
      {{"label"}, "Record Label", true},
      {{"Year Released"}, "year", true},
      {{"release_label", "genre"}, "Brand", false},
      {{"catalog_number"}, "Catalog", false},
      {{"color"}, "Colour", false},
      {{"release_label"}, "--", false},
      {{""}, "", false},
      {{}, "genre", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_specific_key_set_contains(c.keys, c.name), c.contained) << c.name;
  }
}

TEST(AliasGroups, ByCanonicalKeyKeepsTheFirstNameWithAValue) {
  const auto keyed = item_specifics_by_canonical_key({
      {"Label", ""},
      {"Record Label", "Acme"},
      {"record_label", "Other"},
      {"???", "odd"},
      {"   ", "dropped"},
      {"Color", "Red"},
  });
  const std::map<std::string, NamedItemSpecificValue> expected{
      {"???", {"???", "odd"}},
      {"color", {"Color", "Red"}},
      {"release_label", {"Record Label", "Acme"}},
  };
  EXPECT_EQ(keyed, expected);
}

TEST(AliasGroupsDeathTest, RulesWithoutAliasGroupsEndTheProgram) {
  // Works on a copy, because the accessor hands out rules that other tests read as well.
  ItemSpecificNormalizationRules rules = item_specific_normalization_rules();
  rules.item_specific_key_alias_groups.clear();
  EXPECT_DEATH(validate_item_specific_normalization_rules(rules), "shared item-specific rules must declare alias groups");
  // An earlier empty list is reported first.
  rules.barcode_item_specific_keys.clear();
  // Both lists are empty by now, so getting the barcode message proves that its check runs before
  // the one for alias groups.
  EXPECT_DEATH(validate_item_specific_normalization_rules(rules), "must declare barcode keys");
}

}  // namespace
}  // namespace kerbonix::item_specifics

namespace kerbonix::item_specifics {
namespace {

TEST(SellerListingFillExclusions, EbayValuesNeverFillTheExcludedFields) {
  // Exclusions bind the ebay family only: discogs, or an empty family, may fill description. Below
  // the item_specifics. prefix the specific's name is matched without regard to case or padding,
  // so card condition and " item_specifics.Battery Health " are both refused, while a prefix with
  // no name after it is allowed.
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"ebay", "description", false},
      {"eBay ", "Description", false},  // family and whole paths ignore case and padding
      {"ebay", "item_specifics.Autographed", false},
      {"ebay", "item_specifics.card condition", false},
      {"ebay", " item_specifics.Battery Health ", false},
      {"ebay", "item_specifics.Professional Grader", false},
      {"ebay", "item_specifics.Certification Number", false},
      {"ebay", "item_specifics.Modification Description", false},
      {"ebay", "Item_Specifics.Signed", true},  // the item-specifics prefix is case-sensitive
      {"ebay", "item_specifics.", true},
      {"ebay", "item_specifics.Color", true},
      {"ebay", "title", true},
      {"discogs", "description", true},
      {"", "description", true},
  };
  for (const auto& [family, path, allowed] : cases) {
    EXPECT_EQ(seller_listing_fill_allowed(family, path), allowed) << family << " / " << path;
  }
}

TEST(AliasGroupsDeathTest, RulesWithoutSellerListingExclusionsEndTheProgram) {
  ItemSpecificNormalizationRules rules = item_specific_normalization_rules();
  // Emptying the field paths alone is enough to fail validation, whatever else the exclusions
  // hold.
  rules.seller_listing_fill_exclusions.field_paths.clear();
  EXPECT_DEATH(validate_item_specific_normalization_rules(rules),
               "shared item-specific rules must declare seller listing fill exclusions");
}

// Every list the document declares must hold something, in the order the
// checks run; the first empty one names itself.
TEST(AliasGroupsDeathTest, EachEmptyListOfTheRulesEndsTheProgramWithItsName) {
  using Clear = void (*)(ItemSpecificNormalizationRules&);
  // The lambdas capture nothing, so they convert to plain function pointers and fit one table.
  // Each message is only a fragment, since EXPECT_DEATH looks for its pattern anywhere in the
  // error output.
  const std::pair<Clear, std::string_view> cases[] = {
      {[](ItemSpecificNormalizationRules& r) { r.lookup_identifier_item_specific_keys.clear(); },
       "must declare lookup identifier keys"},
      {[](ItemSpecificNormalizationRules& r) { r.display_identifier_item_specific_keys.clear(); },
       "must declare display identifier keys"},
      {[](ItemSpecificNormalizationRules& r) { r.source_panel_specific_dedupe_aliases.clear(); },
       "must declare source panel dedupe aliases"},
      {[](ItemSpecificNormalizationRules& r) { r.backend.provenance_identifier_keys.clear(); },
       "must declare provenance identifier keys"},
      {[](ItemSpecificNormalizationRules& r) { r.backend.resolver_identifier_keys.clear(); },
       "must declare resolver identifier keys"},
      {[](ItemSpecificNormalizationRules& r) { r.backend.resolver_barcode_field_keys.clear(); },
       "must declare resolver barcode field keys"},
  };
  for (const auto& [clear, message] : cases) {
    // A fresh copy for each case keeps a single list empty; otherwise a list cleared earlier could
    // be reported in place of the one under test.
    ItemSpecificNormalizationRules rules = item_specific_normalization_rules();
    clear(rules);
    EXPECT_DEATH(validate_item_specific_normalization_rules(rules), std::string(message));
  }
}

}  // namespace
}  // namespace kerbonix::item_specifics
