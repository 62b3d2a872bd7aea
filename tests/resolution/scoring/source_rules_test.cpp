// Source labels, families, field weights and base scores read from the rules.

#include "resolution/scoring/source_rules.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resolution/scoring/field_keys.hpp"
#include "resolution/scoring/rules.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::scoring {
namespace {

// Keys are trimmed and lower-cased before the lookup, but an inner space stays, so "best buy" does
// not find "bestbuy". An unknown or empty key gives no label instead of echoing the key.
TEST(SourceRules, LabelsOfSourceKeys) {
  EXPECT_EQ(lookup_source_label(" SCANNED "), "KerboAI");
  EXPECT_EQ(lookup_source_label("bestbuy"), "Best Buy");
  EXPECT_EQ(lookup_source_label("best buy"), std::nullopt);
  EXPECT_EQ(lookup_source_label("eBay"), "eBay");
  EXPECT_EQ(lookup_source_label(""), std::nullopt);
}

// The source pipeline keeps its own family table below the rules' layer: it
// must give exactly the rules' families, and fold keys the rules lack.
TEST(SourceRules, PipelineFamiliesAgreeWithTheRules) {
  for (const auto& [key, family] : load_resolver_rules().labels.source_family_keys) {
    EXPECT_EQ(sources::pipeline::source_family_key(key), family) << key;
    // Padding must not change the family, so every key is tried bare and with spaces around it.
    EXPECT_EQ(sources::pipeline::source_family_key("  " + key + " "), family) << key;
  }
  for (const auto& [key, label] : load_resolver_rules().labels.backend_source_labels) {
    // Keys with a family were covered by the first loop. The rest, such as "discogs", must come
    // back as their own family.
    if (load_resolver_rules().labels.source_family_keys.contains(key)) continue;
    EXPECT_EQ(sources::pipeline::source_family_key(key), key) << key;
  }
  EXPECT_EQ(sources::pipeline::source_family_key(" Wikipedia "), "wikimedia");
  // Here the inner space is removed, unlike in lookup_source_label, so the same spelling can have
  // a family but no label.
  EXPECT_EQ(sources::pipeline::source_family_key("Best Buy"), "bestbuy");
  EXPECT_EQ(sources::pipeline::source_family_key("Amazon"), "amazon");
  EXPECT_EQ(sources::pipeline::source_family_key(""), "");
}

TEST(SourceRules, FieldWeights) {
  // The key is trimmed, lower-cased and has its space turned into an underscore, but a prefix is
  // kept: "item_specifics.brand" misses the weight 2 of "brand" and gets the default 1.
  const std::vector<std::pair<std::string, double>> cases = {
      {"Title ", 3}, {"Model Number", 3}, {"upc", 3}, {"artist", 2}, {"BRAND", 2}, {"country", 1},
      {"item_specifics.brand", 1},
  };
  for (const auto& [key, weight] : cases) EXPECT_EQ(field_weight(key), weight) << key;
}

TEST(SourceRules, BaseScores) {
  // The two optional texts name the matched Discogs or Best Buy field, and each counts for its own
  // source alone.
  struct Case {
    const char* source;
    const char* field;
    std::optional<std::string_view> discogs;
    std::optional<std::string_view> bestbuy;
    double score;
  };
  // A Discogs row given only a Best Buy "upc" stays at 65, and a Best Buy row given only a Discogs
  // "barcode" stays at 68. Source keys ignore case but not spaces, so "Best Buy" drops to the
  // general fallback of 50, as do "ai" and "amazon".
  const std::vector<Case> cases = {
      {"eBay", "UPC", {}, {}, 88},          {"ebay", "Title", {}, {}, 78},
      {"ebay", "description", {}, {}, 70},  {"ebay", "brand", {}, {}, 74},
      {"Discogs", "title", "BARCODE", {}, 98}, {"discogs", "anything", " text ", {}, 86},
      {"discogs", "x", "title", {}, 70},    {"discogs", "x", {}, {}, 65},
      {"discogs", "x", {}, "upc", 65},      {"bestbuy", "x", {}, "UPC", 98},
      {"bestbuy", "x", {}, "gtin", 98},     {"bestbuy", "x", {}, "model", 92},
      {"bestbuy", "x", {}, "title", 75},    {"bestbuy", "x", "barcode", {}, 68},
      {"Best Buy", "x", {}, "upc", 50},     {"kerboai", "model_number", {}, {}, 92},
      {"KerboAI", "description", {}, {}, 80}, {"kerboai", "color", {}, {}, 82},
      {"ai", "title", {}, {}, 50},          {"wikidata", "title", {}, {}, 65},
      {"wikipedia", "description", {}, {}, 60}, {"wikipedia", "title", {}, {}, 62},
      {"amazon", "title", {}, {}, 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source_base_score(c.source, c.field, c.discogs, c.bestbuy), c.score) << c.source << " / " << c.field;
  }
}

// The group lookups trim and lower-case but neither strip a prefix nor join words, so "record
// label" misses record_label. A role text that matches nothing weighs 1, the same as
// product_attribute.
TEST(SourceRules, FieldGroupsAndRoleWeights) {
  EXPECT_TRUE(is_high_priority_text_field_key(" Record_Label "));
  EXPECT_FALSE(is_high_priority_text_field_key("item_specifics.brand"));
  EXPECT_FALSE(is_high_priority_text_field_key("record label"));
  EXPECT_TRUE(is_identity_mismatch_guard_field_key("FORMAT"));
  EXPECT_FALSE(is_identity_mismatch_guard_field_key("brand"));
  EXPECT_EQ(source_role_default_weight("identifier"), 3);
  EXPECT_EQ(source_role_default_weight("identity_text"), 2.5);
  EXPECT_EQ(source_role_default_weight("taxonomy"), 1.25);
  EXPECT_EQ(source_role_default_weight("metadata_only"), 0);
  EXPECT_EQ(source_role_default_weight("product_attribute"), 1);
  EXPECT_EQ(source_role_default_weight("Identifier"), 1);  // role texts are compared exactly
  // The list's own entries are normalized before comparing, so this one becomes record_label and
  // matches.
  EXPECT_TRUE(field_key_list_contains({"item_specifics.Record Label"}, "record_label"));
  EXPECT_FALSE(field_key_list_contains({}, "record_label"));
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
