// The resolver tuning: settings over the rules' defaults, request overrides over
// the settings, the fingerprints, and the layering of field policy.

#include "resolution/scoring/tuning.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/decode.hpp"
#include "resolution/scoring/tuning_records.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Checks how settings text becomes a ResolverTuning and how that tuning is then read. Settings go
// into build_resolver_tuning as pairs of key and text; many tests set a single key through
// tuning_with, so the other settings keep their defaults. Later tests lay request overrides over
// stored settings and compare the two fingerprints, then resolve field policy through its scopes.
// The last group leaves the tuning aside and decodes the records directly, where a wrong shape is
// reported as an error and not replaced by a default.
ResolverTuning tuning_with(std::string_view key, std::string_view value) {
  return build_resolver_tuning({{std::string(key), std::string(value)}});
}

// Later tests lean on these numbers as their fallbacks: 0.35 after "abc", 25 after "12x", and 35,
// 40, 55, 0 and 60 for the guard limits. Changing a default means changing those rows too.
TEST(ResolverTuningDefaults, NoSettingsGiveTheRulesDefaults) {
  const auto tuning = build_resolver_tuning({});
  EXPECT_EQ(tuning.consensus_boost, 5);
  EXPECT_EQ(tuning.similarity_threshold, 0.35);
  EXPECT_EQ(tuning.similarity_boost, 3);
  EXPECT_EQ(tuning.similarity_penalty, 25);
  EXPECT_EQ(tuning.confidence_ceiling_percent, 99);
  EXPECT_EQ(tuning.single_source_max_percent, 60);
  EXPECT_EQ(tuning.component_weights.within_source, 1);
  EXPECT_EQ(tuning.component_weights.cross_source_result, 1);
  EXPECT_EQ(tuning.component_weights.source_family, 1);
  EXPECT_EQ(tuning.guard_limits.identifier, 35);
  EXPECT_EQ(tuning.guard_limits.type, 40);
  EXPECT_EQ(tuning.guard_limits.format, 55);
  EXPECT_EQ(tuning.guard_limits.identity, 0);
  EXPECT_EQ(tuning.guard_limits.single_source, 60);
  EXPECT_TRUE(tuning.source_weights.empty());
  EXPECT_TRUE(tuning.category_group_source_weights.empty());
  EXPECT_TRUE(tuning.field_weights.empty());
  EXPECT_TRUE(tuning.field_policy_overrides.fields.empty());
  EXPECT_TRUE(tuning.category_group_overrides.empty());
  EXPECT_THAT(tuning.source_field_aliases.at("discogs").at("record_label"), ElementsAre("label", "record_label"));
  // discogs is one of exactly two sources with built-in aliases; giving another source its own
  // defaults changes this count.
  EXPECT_EQ(tuning.source_field_aliases.size(), 2U);
  EXPECT_EQ(tuning.stored_settings_fingerprint, tuning.effective_settings_fingerprint);
  // The order is the ranking: structured_source_rank returns a position in this list, so bestbuy
  // is 0 and ebay is 1.
  EXPECT_THAT(tuning.structured_source_priority,
              ElementsAre("bestbuy", "ebay", "wikidata", "discogs", "wikipedia", "kerboai"));
}

// Numbers are read after trimming spaces, tabs and newlines, and all of the remaining text must
// parse: "12x" falls back to 25 and does not give 12. The threshold is held between 0 and 1, so
// 1.7 becomes 1 and -0.2 becomes 0, while a consensus boost of -4 is kept.
TEST(ResolverTuningNumbers, ReadTrimmedWithDefaultsAndTheThresholdLimit) {
  struct Case {
    const char* key;
    const char* text;
    // A pointer to member lets each row name the number it reads, so one loop can check four
    // different members.
    double ResolverTuning::*member;
    double expected;
  };
  const std::vector<Case> cases = {
      {"resolver_similarity_threshold", " 1.7 ", &ResolverTuning::similarity_threshold, 1},
      {"resolver_similarity_threshold", "-0.2", &ResolverTuning::similarity_threshold, 0},
      {"resolver_similarity_threshold", "abc", &ResolverTuning::similarity_threshold, 0.35},
      {"resolver_similarity_threshold", "", &ResolverTuning::similarity_threshold, 0.35},
      {"resolver_similarity_threshold", "5e-1", &ResolverTuning::similarity_threshold, 0.5},
      {"resolver_consensus_boost", "-4", &ResolverTuning::consensus_boost, -4},
      {"resolver_similarity_boost", "\t7\n", &ResolverTuning::similarity_boost, 7},
      {"resolver_similarity_penalty", "12x", &ResolverTuning::similarity_penalty, 25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tuning_with(c.key, c.text).*c.member, c.expected) << c.key << " = '" << c.text << "'";
  }
}

TEST(ResolverTuningJson, SourceWeightsFlatAndStructured) {
  // Source names are put in lower case, and a member whose weight is not a number is dropped
  // alone: discogs goes, kerboai stays.
  auto flat = tuning_with("resolver_source_weights_json", R"({"KerboAI": 2, "discogs": "x"})");
  EXPECT_THAT(flat.source_weights, UnorderedElementsAre(Pair("kerboai", 2)));
  EXPECT_TRUE(flat.category_group_source_weights.empty());

  // The structured form reads only global and category_groups, so the kerboai weight beside them
  // is ignored. Toys has no weights and gets no entry, which leaves music as the one group.
  auto structured = tuning_with(
      "resolver_source_weights_json",
      R"({"global": {"Discogs": 1.5}, "category_groups": {"Music": {"discogs": 2}, "Toys": {}}, "kerboai": 3})");
  EXPECT_THAT(structured.source_weights, UnorderedElementsAre(Pair("discogs", 1.5)));
  ASSERT_EQ(structured.category_group_source_weights.size(), 1U);
  EXPECT_THAT(structured.category_group_source_weights.at("music"), UnorderedElementsAre(Pair("discogs", 2)));

  // A global member is enough to make the document structured. Read as flat, this would give a
  // source called global with weight 5; read as structured, 5 is not an object and yields nothing.
  auto odd_global = tuning_with("resolver_source_weights_json", R"({"global": 5})");
  EXPECT_TRUE(odd_global.source_weights.empty());
  EXPECT_TRUE(odd_global.category_group_source_weights.empty());

  // Zero and negative weights are kept as they stand.
  auto signs = tuning_with("resolver_source_weights_json", R"({"ebay": 0, "wikipedia": -1})");
  EXPECT_THAT(signs.source_weights, UnorderedElementsAre(Pair("ebay", 0), Pair("wikipedia", -1)));
}

// Walks the key list and takes the names ending in _json, so a JSON setting added to that list is
// covered as well. Weights and group overrides are compared with those from an empty object;
// aliases and the ceiling are compared with the plain defaults, which must survive a parse
// failure.
TEST(ResolverTuningJson, InvalidJsonCountsAsAnEmptyObject) {
  const auto plain = build_resolver_tuning({});
  for (const auto key : kResolverTuningSettingKeys) {
    if (!std::string_view(key).ends_with("_json")) continue;
    const auto broken = tuning_with(key, "{not json");
    const auto empty = tuning_with(key, "{}");
    EXPECT_EQ(broken.source_weights, empty.source_weights) << key;
    EXPECT_EQ(broken.field_weights, empty.field_weights) << key;
    EXPECT_EQ(broken.category_group_overrides, empty.category_group_overrides) << key;
    EXPECT_EQ(broken.source_field_aliases, plain.source_field_aliases) << key;
    EXPECT_EQ(broken.confidence_ceiling_percent, plain.confidence_ceiling_percent) << key;
    EXPECT_TRUE(broken.field_policy_overrides.fields.empty()) << key;
  }
}

// The lookup trims and ignores case, but a space and an underscore stay different: "record label"
// finds 1, "record_label" finds nothing. Zero is the answer for no override, which is also what
// color gets, its weight being a string. Unlike in source weights, global is an ordinary name
// here.
TEST(ResolverTuningJson, FieldWeightsAndTheirLookup) {
  auto tuning = tuning_with("resolver_field_weights_json",
                            R"({"Brand": 2, "record label": 1, "item_specifics": 4, "global": 9, "color": "2"})");
  EXPECT_EQ(tuning_field_weight_override(tuning, " BRAND "), 2);
  EXPECT_EQ(tuning_field_weight_override(tuning, "record label"), 1);
  EXPECT_EQ(tuning_field_weight_override(tuning, "record_label"), 0);
  EXPECT_EQ(tuning_field_weight_override(tuning, "global"), 9);
  EXPECT_EQ(tuning_field_weight_override(tuning, "color"), 0);
  // A name with the item_specifics prefix takes the weight of the group, even where the bare field
  // has its own: item_specifics.Brand gives 4, not the 2 of Brand.
  EXPECT_EQ(tuning_field_weight_override(tuning, "Item_Specifics.color"), 4);
  EXPECT_EQ(tuning_field_weight_override(tuning, "item_specifics.Brand"), 4);

  auto only_group = tuning_with("resolver_field_weights_json", R"({"item_specifics": 2})");
  EXPECT_EQ(tuning_field_weight_override(only_group, "item_specifics.Brand"), 2);
  EXPECT_EQ(tuning_field_weight_override(only_group, "Item_Specifics.color"), 2);
  // The group weight does not reach a name without the prefix.
  EXPECT_EQ(tuning_field_weight_override(only_group, "brand"), 0);
}

// One member of the wrong type discards the whole document, where source weights would lose only
// that member. In a valid document the keys are normalised: "Product Name" becomes title,
// item_specifics.Brand becomes brand, and role and source names are trimmed and put in lower case.
TEST(ResolverTuningJson, FieldPolicyDocumentsAreNormalisedOrIgnoredWhole) {
  auto string_weight = tuning_with("resolver_field_policy_overrides_json", R"({"fields": {"title": {"weight": "2"}}})");
  EXPECT_TRUE(string_weight.field_policy_overrides.fields.empty());

  auto aliased = tuning_with("resolver_field_policy_overrides_json",
                             R"({"fields": {"Product Name": {"weight": 2}, "item_specifics.Brand": {"include": false}},
                                 "roles": {" Taxonomy ": {"weight": 1}}, "sources": {" Discogs ": {}}})");
  const auto& policy = aliased.field_policy_overrides;
  ASSERT_TRUE(policy.fields.contains("title"));
  EXPECT_EQ(policy.fields.at("title").weight, 2);
  ASSERT_TRUE(policy.fields.contains("brand"));
  // Comparing the optional with false also fails when include is unset, so this tells an exclusion
  // from a missing setting.
  EXPECT_EQ(policy.fields.at("brand").include, false);
  EXPECT_TRUE(policy.roles.contains("taxonomy"));
  EXPECT_TRUE(policy.sources.contains("discogs"));
}

// The limits work as a chain. The ceiling is first brought between 1 and 99; the single source
// maximum and the guard limits are then held between 0 and that ceiling. A ceiling of 0.5 becomes
// 1 and pulls 60 and 40 down to 1, while identity stays 0. With a ceiling of 50 only what lies
// above it moves, such as format from 55 to 50.
TEST(ResolverTuningJson, ScoringPolicyIsLimited) {
  struct Case {
    const char* json;
    double ceiling, single;
    std::vector<double> limits;  // identifier, type, format, identity, single source
  };
  // singleSourceMaxPercent and the single source guard limit are separate: -3 turns the first into
  // 0 and leaves the second at 60. In the last row the ceiling is a string, and the policy falls
  // back to its defaults.
  const std::vector<Case> cases = {
      {R"({"confidenceCeilingPercent": 150, "singleSourceMaxPercent": 120})", 99, 99, {35, 40, 55, 0, 60}},
      {R"({"confidenceCeilingPercent": 0.5})", 1, 1, {1, 1, 1, 0, 1}},
      {R"({"confidenceCeilingPercent": 50})", 50, 50, {35, 40, 50, 0, 50}},
      {R"({"singleSourceMaxPercent": -3, "guardLimits": {"type": -1, "identity": 200}})", 99, 0, {35, 0, 55, 99, 60}},
      {R"({"guardLimits": [1, 2, 3, 4, 5]})", 99, 60, {1, 2, 3, 4, 5}},
      {R"({"confidenceCeilingPercent": "50"})", 99, 60, {35, 40, 55, 0, 60}},
  };
  for (const auto& c : cases) {
    const auto t = tuning_with("resolver_scoring_policy_json", c.json);
    EXPECT_EQ(t.confidence_ceiling_percent, c.ceiling) << c.json;
    EXPECT_EQ(t.single_source_max_percent, c.single) << c.json;
    // The extra parentheses are needed because the preprocessor would split the macro arguments at
    // the commas inside the braces.
    EXPECT_THAT((std::vector<double>{t.guard_limits.identifier, t.guard_limits.type, t.guard_limits.format,
                                     t.guard_limits.identity, t.guard_limits.single_source}),
                ::testing::ElementsAreArray(c.limits))
        << c.json;
  }
}

// The three weights are judged together. A single -1 is kept because the other two still stand at
// 1, but -1, -2 and 0 leave nothing positive, and all three go back to 1. 1e-17 is too small to
// count as positive; 0.5 does count, and then the zeros beside it are kept.
TEST(ResolverTuningJson, ComponentWeightsFallBackOnlyWhenNothingPositiveIsLeft) {
  struct Case {
    const char* json;
    double within, cross, family;
  };
  const std::vector<Case> cases = {
      {R"({"componentWeights": {"withinSource": 0, "crossSourceResult": 0, "sourceFamily": 0}})", 1, 1, 1},
      {R"({"componentWeights": {"withinSource": -1}})", -1, 1, 1},
      {R"({"componentWeights": {"withinSource": -1, "crossSourceResult": -2, "sourceFamily": 0}})", 1, 1, 1},
      {R"({"componentWeights": {"withinSource": 0, "crossSourceResult": 0, "sourceFamily": 1e-17}})", 1, 1, 1},
      {R"({"componentWeights": {"withinSource": 0, "crossSourceResult": 0, "sourceFamily": 0.5}})", 0, 0, 0.5},
      {R"({"componentWeights": null})", 1, 1, 1},
  };
  for (const auto& c : cases) {
    const auto w = tuning_with("resolver_scoring_policy_json", c.json).component_weights;
    EXPECT_EQ(w.within_source, c.within) << c.json;
    EXPECT_EQ(w.cross_source_result, c.cross) << c.json;
    EXPECT_EQ(w.source_family, c.family) << c.json;
  }
}

// A usable entry is stored under the name as written and under its lower case, so "Vinyl Records"
// gives two keys. The target is trimmed but keeps its case. A number or a blank text drops just
// that entry, while an array in place of the object gives no overrides.
TEST(ResolverTuningJson, CategoryGroupOverridesKeepTheNameAndItsLowerCase) {
  auto tuning = tuning_with("resolver_category_group_overrides_json", R"({"Vinyl Records": " Music ", "x": 5, "y": "  "})");
  EXPECT_THAT(tuning.category_group_overrides,
              UnorderedElementsAre(Pair("Vinyl Records", "Music"), Pair("vinyl records", "Music")));
  EXPECT_TRUE(tuning_with("resolver_category_group_overrides_json", "[1]").category_group_overrides.empty());
}

// Names from the setting come first, in their own order and spelling, and the built-in ones
// follow: release_title and title stand behind "Album Name" and album. The empty text and the 7
// are left out of the list. Source and field names are normalised, so "Release Title" is found as
// release_title.
TEST(ResolverTuningJson, SourceFieldAliasesPutTheSettingsNamesFirst) {
  auto tuning = tuning_with("resolver_source_field_aliases_json",
                            R"({"Discogs": {"Release Title": ["Album Name", "album", "", 7]},
                                "  ": {"x": "y"}, "ebay": {"Brand": "Maker", "brand": ["maker", "Make"]},
                                "bestbuy": {"model": 3}})");
  const auto& discogs = tuning.source_field_aliases.at("discogs");
  EXPECT_THAT(discogs.at("release_title"), ElementsAre("Album Name", "album", "release_title", "title"));
  // A field that the setting does not mention keeps its built-in names, even when the setting
  // changes another field of the same source.
  EXPECT_THAT(discogs.at("record_label"), ElementsAre("label", "record_label"));
  // Two members naming one field merge their names without repeats.
  EXPECT_THAT(tuning.source_field_aliases.at("ebay").at("brand"), ElementsAre("Maker", "Make"));
  EXPECT_FALSE(tuning.source_field_aliases.contains(""));
  // The only field given for bestbuy has a number in place of names; with nothing usable left, the
  // source gets no entry.
  EXPECT_FALSE(tuning.source_field_aliases.contains("bestbuy"));
}

// The effective fingerprint must equal that of a settings map with the overrides written into it
// as text. 0.5 replaces 0.3, the number 5 is written as "5", and the JSON text keeps its outer
// spaces, although parsing takes no notice of them.
TEST(ResolverTuningOverridesLayer, RequestValuesReplaceStoredOnesAndTheFingerprintsTellThemApart) {
  const ResolverSettingValues stored = {{"resolver_similarity_threshold", "0.3"}};
  ResolverTuningOverrides overrides;
  overrides.resolver_similarity_threshold = 0.5;
  overrides.resolver_consensus_boost = 5;
  overrides.resolver_field_weights_json = R"( {"brand": 2} )";
  const auto tuning = build_resolver_tuning_with_overrides(stored, overrides);
  EXPECT_EQ(tuning.similarity_threshold, 0.5);
  EXPECT_EQ(tuning.field_weights.at("brand"), 2);
  EXPECT_EQ(tuning.stored_settings_fingerprint, fingerprint_resolver_settings(stored));
  const ResolverSettingValues effective = {{"resolver_similarity_threshold", "0.5"},
                                           {"resolver_consensus_boost", "5"},
                                           {"resolver_field_weights_json", R"( {"brand": 2} )"}};
  EXPECT_EQ(tuning.effective_settings_fingerprint, fingerprint_resolver_settings(effective));
  EXPECT_NE(tuning.effective_settings_fingerprint, tuning.stored_settings_fingerprint);

  // An override set with no member filled in must leave both the stored 0.3 and its fingerprint as
  // they were.
  const auto untouched = build_resolver_tuning_with_overrides(stored, ResolverTuningOverrides{});
  EXPECT_EQ(untouched.effective_settings_fingerprint, untouched.stored_settings_fingerprint);
  EXPECT_EQ(untouched.similarity_threshold, 0.3);
}

// A fingerprint goes by the text, not by the number read from it: "5" and " 5" differ, although
// numbers are trimmed when parsed. An absent key also differs from a key with empty text.
TEST(ResolverTuningOverridesLayer, FingerprintsSeeEveryByteAndAbsence) {
  const auto none = fingerprint_resolver_settings({});
  EXPECT_EQ(none.size(), 64U);
  EXPECT_NE(none, fingerprint_resolver_settings({{"resolver_consensus_boost", ""}}));
  EXPECT_NE(fingerprint_resolver_settings({{"resolver_consensus_boost", "5"}}),
            fingerprint_resolver_settings({{"resolver_consensus_boost", " 5"}}));
  // A value moved to the next key gives another fingerprint.
  EXPECT_NE(fingerprint_resolver_settings({{"resolver_similarity_boost", "3"}}),
            fingerprint_resolver_settings({{"resolver_similarity_penalty", "3"}}));
  // Settings outside the ten do not count.
  EXPECT_EQ(none, fingerprint_resolver_settings({{"resolver_min_sources", "2"}}));
  ResolverSettingValues values;
  ResolverTuningOverrides overrides;
  overrides.resolver_similarity_boost = 0.35;
  overrides.resolver_similarity_penalty = 25;
  apply_resolver_tuning_overrides(values, overrides);
  // Numbers have to be written without padding, since the fingerprint sees the text: "0.350000" or
  // "25.0" would not match a stored "0.35" or "25".
  EXPECT_EQ(values.at("resolver_similarity_boost"), "0.35");
  EXPECT_EQ(values.at("resolver_similarity_penalty"), "25");
}

TEST(StructuredSourceRank, MatchesTrimmedCaseInsensitiveNames) {
  // Binding a reference to a member of the temporary tuning keeps the whole tuning alive until the
  // test ends. That works for direct member access, not for a reference returned by a function.
  const auto& priority = build_resolver_tuning({}).structured_source_priority;
  EXPECT_EQ(structured_source_rank(priority, " EBay "), 1U);
  EXPECT_EQ(structured_source_rank(priority, "kerboai"), 5U);
  // A source outside the list has no rank at all, not one past the end, so a caller has to handle
  // the empty case.
  EXPECT_EQ(structured_source_rank(priority, "manual"), std::nullopt);
}

// ---- field policy layering ----

ResolverFieldPolicyOverride policy(std::string_view document, std::string_view field, std::string_view role,
                                   std::string_view source, std::optional<std::string_view> group = std::nullopt,
                                   std::string_view marketplace = "ebay") {
  // Parses the document anew on each call. Mind the order of the last two arguments: this helper
  // takes the group before the marketplace, the resolver takes them the other way round.
  const auto tuning = tuning_with("resolver_field_policy_overrides_json", document);
  return resolve_field_policy_override(tuning, field, role, source, marketplace, group);
}

// Unset has to stay distinct from false and from 0, which are both real settings.
TEST(FieldPolicyLayering, EmptyPolicyLeavesBothUnset) {
  const auto result = policy("{}", "title", "identity_text", "discogs", "music");
  EXPECT_FALSE(result.include.has_value());
  EXPECT_FALSE(result.weight.has_value());
}

// Within one scope the field's entry beats its role's: category gets 0.5 although taxonomy says 2,
// while genre has no entry of its own and takes the 2.
TEST(FieldPolicyLayering, FieldBeatsRoleAndSpecificScopesBeatGeneralOnes) {
  const char* roles_and_fields = R"({"roles": {"taxonomy": {"weight": 2}}, "fields": {"category": {"weight": 0.5}}})";
  EXPECT_EQ(policy(roles_and_fields, "category", "taxonomy", "ebay").weight, 0.5);
  EXPECT_EQ(policy(roles_and_fields, "genre", "taxonomy", "ebay").weight, 2);

  const char* by_source =
      R"({"fields": {"title": {"include": false}}, "sources": {"discogs": {"fields": {"title": {"include": true}}}}})";
  EXPECT_EQ(policy(by_source, "title", "identity_text", " Discogs ").include, true);
  EXPECT_EQ(policy(by_source, "title", "identity_text", "ebay").include, false);

  const char* by_category = R"({"categories": {"music": {"fields": {"brand": {"weight": 9}}}}})";
  // The weight of 9 is held to the upper limit of 3. The group "Music" finds the music scope
  // regardless of case; with no group, or with toys, that scope does not apply.
  EXPECT_EQ(policy(by_category, "brand", "identity_text", "ebay", "Music").weight, 3);
  EXPECT_FALSE(policy(by_category, "brand", "identity_text", "ebay").weight.has_value());
  EXPECT_FALSE(policy(by_category, "brand", "identity_text", "ebay", "toys").weight.has_value());

  // Category over marketplace over source over the top.
  const char* all_layers = R"({"fields": {"brand": {"weight": 0.1}},
      "sources": {"ebay": {"fields": {"brand": {"weight": 0.2}}}},
      "marketplaces": {"ebay_de": {"fields": {"brand": {"weight": 0.3}}}},
      "categories": {"music": {"roles": {"identity_text": {"weight": 0.4}}}}})";
  // Each call removes the most specific scope that matched in the one before, which exposes the
  // next value from 0.4 down to 0.1. The 0.4 comes from a role and still beats the field entries
  // of the wider scopes, so scope is settled before field against role.
  EXPECT_EQ(policy(all_layers, "brand", "identity_text", "ebay", "music", "EBAY_DE").weight, 0.4);
  EXPECT_EQ(policy(all_layers, "brand", "identity_text", "ebay", std::nullopt, "ebay_de").weight, 0.3);
  EXPECT_EQ(policy(all_layers, "brand", "identity_text", "ebay", std::nullopt, "ebay").weight, 0.2);
  EXPECT_EQ(policy(all_layers, "brand", "identity_text", "discogs", std::nullopt, "ebay").weight, 0.1);
}

// include and weight are looked up one by one: the ebay entry sets only a weight, so 2.5 comes
// from there and false from the top. For discogs the top weight of -1 is raised to 0, the lower
// limit.
TEST(FieldPolicyLayering, MembersSettleSeparatelyAndWeightsAreLimited) {
  const char* doc = R"({"fields": {"brand": {"include": false, "weight": -1}},
      "sources": {"ebay": {"fields": {"brand": {"weight": 2.5}}}}})";
  const auto from_ebay = policy(doc, "brand", "identity_text", "ebay");
  EXPECT_EQ(from_ebay.include, false);
  EXPECT_EQ(from_ebay.weight, 2.5);
  EXPECT_EQ(policy(doc, "brand", "identity_text", "discogs").weight, 0);
}

// Names are normalised on both sides: "Product Name" in the call reaches title in the document,
// and the role "Identifier" meets " IDENTIFIER ".
TEST(FieldPolicyLayering, KeysAreMatchedThroughAliasesAndCase) {
  const char* doc = R"({"fields": {"title": {"weight": 1.5}}, "roles": {"Identifier": {"include": false}}})";
  EXPECT_EQ(policy(doc, "Product Name", "identity_text", "ebay").weight, 1.5);
  EXPECT_EQ(policy(doc, "upc", " IDENTIFIER ", "ebay").include, false);
  // A source scope's own scopes are never consulted.
  const char* nested = R"({"sources": {"ebay": {"sources": {"ebay": {"fields": {"brand": {"weight": 2}}}}}}})";
  EXPECT_FALSE(policy(nested, "brand", "identity_text", "ebay").weight.has_value());
}

// ---- record decoders ----

TEST(TuningRecords, TuningOverridesDecodeByKeyAndByPosition) {
  // An unknown member is skipped, and a JSON setting is carried as plain text: "not json" decodes
  // without an error here and only matters once the tuning is built.
  auto by_key = records::decode_text<ResolverTuningOverrides>(
      R"({"resolverConsensusBoost": 5, "resolverScoringPolicyJson": "not json", "unknown": [1]})");
  ASSERT_TRUE(by_key) << by_key.error();
  EXPECT_EQ(by_key->resolver_consensus_boost, 5);
  EXPECT_EQ(by_key->resolver_scoring_policy_json, "not json");
  EXPECT_FALSE(by_key->resolver_similarity_boost.has_value());

  // Unlike stored settings, a request value must have the right JSON type. The text "5" is no
  // number, and an object does not pass for the text of a JSON setting.
  auto as_string = records::decode_text<ResolverTuningOverrides>(R"({"resolverConsensusBoost": "5"})");
  ASSERT_FALSE(as_string);
  EXPECT_THAT(as_string.error().message, HasSubstr("invalid type"));
  auto nested_object = records::decode_text<ResolverTuningOverrides>(R"({"resolverFieldWeightsJson": {"brand": 2}})");
  ASSERT_FALSE(nested_object);
  EXPECT_THAT(nested_object.error().message, HasSubstr("invalid type"));
  auto twice = records::decode_text<ResolverTuningOverrides>(R"({"resolverSimilarityBoost": 1, "resolverSimilarityBoost": 2})");
  ASSERT_FALSE(twice);
  EXPECT_THAT(twice.error().message, HasSubstr("duplicate field `resolverSimilarityBoost`"));

  // By position all ten places must be there, with null for an unset one. The first and the last
  // land in the consensus boost and the scoring policy, so a shifted order would show. Nine or
  // eleven elements are refused.
  auto ten = records::decode_text<ResolverTuningOverrides>(R"([1, null, null, null, null, null, null, null, null, "{}"])");
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->resolver_consensus_boost, 1);
  EXPECT_EQ(ten->resolver_scoring_policy_json, "{}");
  auto nine = records::decode_text<ResolverTuningOverrides>(R"([1, null, null, null, null, null, null, null, null])");
  ASSERT_FALSE(nine);
  EXPECT_THAT(nine.error().message, HasSubstr("struct ResolverTuningOverrides with 10 elements"));
  EXPECT_FALSE(records::decode_text<ResolverTuningOverrides>("[1,null,null,null,null,null,null,null,null,null,null]"));
  EXPECT_FALSE(records::decode_text<ResolverTuningOverrides>("7"));
}

TEST(TuningRecords, ScoringPolicyArrayLengths) {
  // An array fills the members in declared order and must have the full length: five limits, three
  // weights, four for the policy itself. A short one is an error that names the inner struct, not
  // a partly filled record.
  auto limits = records::decode_text<ResolverScoringPolicyOverrides>(R"({"guardLimits": [1, 2, 3, 4, 5]})");
  ASSERT_TRUE(limits) << limits.error();
  EXPECT_EQ(limits->guard_limits->identifier, 1);
  EXPECT_EQ(limits->guard_limits->single_source, 5);
  auto short_limits = records::decode_text<ResolverScoringPolicyOverrides>(R"({"guardLimits": [1, 2]})");
  ASSERT_FALSE(short_limits);
  EXPECT_THAT(short_limits.error().message, HasSubstr("struct ResolverScoringGuardLimitOverrides with 5 elements"));
  auto short_weights = records::decode_text<ResolverScoringPolicyOverrides>(R"({"componentWeights": [1]})");
  ASSERT_FALSE(short_weights);
  EXPECT_THAT(short_weights.error().message, HasSubstr("struct ResolverScoringComponentWeightOverrides with 3 elements"));
  auto whole = records::decode_text<ResolverScoringPolicyOverrides>(R"([50, null, null, [1, 2, 3, 4, 5]])");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->confidence_ceiling_percent, 50);
  auto three = records::decode_text<ResolverScoringPolicyOverrides>("[50, null, null]");
  ASSERT_FALSE(three);
  EXPECT_THAT(three.error().message, HasSubstr("struct ResolverScoringPolicyOverrides with 4 elements"));
  // Null for an optional member means unset, the same as leaving it out; no empty struct is made.
  auto weights_null = records::decode_text<ResolverScoringPolicyOverrides>(R"({"componentWeights": null})");
  ASSERT_TRUE(weights_null);
  EXPECT_FALSE(weights_null->component_weights.has_value());
}

// These maps are not optional: a missing one is empty, but a null is a type error, unlike the null
// componentWeights above.
TEST(TuningRecords, FieldPolicyMapsDefaultToEmptyButRefuseNull) {
  auto empty = records::decode_text<ResolverFieldPolicyOverrides>("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->fields.empty() && empty->roles.empty() && empty->sources.empty() &&
              empty->marketplaces.empty() && empty->categories.empty());
  auto null_roles = records::decode_text<ResolverFieldPolicyOverrides>(R"({"roles": null})");
  ASSERT_FALSE(null_roles);
  EXPECT_THAT(null_roles.error().message, HasSubstr("invalid type"));

  auto nested = records::decode_text<ResolverFieldPolicyOverrides>(
      R"({"categories": {"Music": {"fields": {"title": {"weight": 2}}}}, "fields": {"Brand": {"weight": 7}}})");
  ASSERT_TRUE(nested) << nested.error();
  // "Music" is still found with its capital, as the decoder leaves keys alone; lower case comes in
  // when the tuning is built and resolved.
  const auto& title = nested->categories.at("Music").fields.at("title");
  EXPECT_EQ(title.weight, 2);
  EXPECT_FALSE(title.include.has_value());
  EXPECT_EQ(nested->fields.at("Brand").weight, 7);  // kept as written: no range, no key change

  // include must be a JSON boolean; 1 is not taken as true.
  EXPECT_FALSE(records::decode_text<ResolverFieldPolicyOverrides>(R"({"fields": {"a": {"include": 1}}})"));

  // The array form takes up to five maps; missing ones are empty.
  auto two = records::decode_text<ResolverFieldPolicyOverrides>(R"([{"title": {"include": true}}, {}])");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->fields.at("title").include, true);
  EXPECT_FALSE(records::decode_text<ResolverFieldPolicyOverrides>("[{}, {}, {}, {}, {}, {}]"));

  auto repeated = records::decode_text<ResolverFieldPolicyOverrides>(
      R"({"fields": {"a": {"weight": 1}, "a": {"weight": 2}}})");
  // A repeated key inside a map is allowed and the last one wins, so "a" ends with weight 2. A
  // repeated member of a record, such as resolverSimilarityBoost given twice, is an error.
  ASSERT_TRUE(repeated) << repeated.error();
  EXPECT_EQ(repeated->fields.at("a").weight, 2);
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
