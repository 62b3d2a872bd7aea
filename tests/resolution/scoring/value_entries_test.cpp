// Value entries, their identity keys, and the comparison helpers around them.

#include "resolution/scoring/value_entries.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "resolution/scoring/comparison_helpers.hpp"
#include "resolution/scoring/rules.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Covers the path from a raw source candidate to a value entry and its keys, then the helpers that
// label sources, judge match types and weigh fields. Candidates come from this builder, whose
// optional arguments stay empty unless given, and pass through build_value_entry before the key,
// dedup and label functions see them. The helper tests pass plain strings or a
// SourcePanelComparison filled member by member. Tests share no state, but some change a local
// object between expectations, so the order of lines inside those tests matters.
FieldValueCandidate entry_candidate(std::string source, std::string value, std::optional<std::uint64_t> support = {},
                              std::optional<std::uint64_t> results = {}, std::optional<std::string> ref = {}) {
  FieldValueCandidate c;
  c.source = std::move(source);
  c.value = std::move(value);
  c.support_count = support;
  c.source_result_count = results;
  c.evidence_ref = std::move(ref);
  return c;
}

TEST(ValueEntries, BuiltFromCandidates) {
  // The value is trimmed but keeps its case and inner space, while the key folds it further: "
  // Abbey Road  " is stored as "Abbey Road" and keyed as "abbeyroad".
  auto plain = build_value_entry(entry_candidate("Wikipedia", "  Abbey Road  "), true);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->family, "wikimedia");
  EXPECT_EQ(plain->label, "Wikipedia");
  EXPECT_EQ(plain->value, "Abbey Road");
  // A candidate without a support count still stands for one, yet that default doesn't make the
  // entry result aware.
  EXPECT_EQ(plain->support_count, 1u);
  EXPECT_FALSE(plain->source_result_count);
  EXPECT_FALSE(plain->result_aware);
  EXPECT_TRUE(plain->current);
  // The separator is added as a char because a literal such as "a\0b" would end at the zero byte
  // when turned into a std::string. Without result data the entry key has nothing to add, so it
  // equals the family key.
  EXPECT_EQ(value_entry_key(*plain), std::string("wikimedia") + '\0' + "abbeyroad");
  EXPECT_EQ(family_value_key(*plain), std::string("wikimedia") + '\0' + "abbeyroad");

  // Counts of 0 were kept as given and are read as absent here.
  auto zeros = build_value_entry(entry_candidate("discogs", "x", 0, 0), false);
  ASSERT_TRUE(zeros);
  EXPECT_FALSE(zeros->result_aware);
  EXPECT_EQ(zeros->support_count, 1u);
  EXPECT_FALSE(zeros->source_result_count);

  // A source or value that is blank after trimming gives no entry, so callers must test the
  // optional. The tests below dereference it directly because their inputs are never blank.
  EXPECT_FALSE(build_value_entry(entry_candidate("  ", "x"), false));
  EXPECT_FALSE(build_value_entry(entry_candidate("ebay", "   "), false));
}

TEST(ValueEntries, KeysOfResultAwareEntries) {
  // An evidence ref identifies the result by itself: " r1 " is trimmed to "r1" and the support
  // count of 2 stays out of the key.
  const auto by_ref = *build_value_entry(entry_candidate("ebay", "The-Wall", 2, {}, " r1 "), false);
  EXPECT_EQ(value_entry_key(by_ref), std::string("ebay") + '\0' + "thewall" + '\0' + "r1");
  // A blank ref counts as none, so the key falls back to support count and result count. The
  // missing result count is written as 0, giving the tail 2, 0.
  const auto by_counts = *build_value_entry(entry_candidate("ebay", "The Wall", 2, {}, "  "), false);
  EXPECT_EQ(value_entry_key(by_counts), std::string("ebay") + '\0' + "thewall" + '\0' + "2" + '\0' + "0");
  // A result count alone also makes the entry result aware; support then takes its default, giving
  // the tail 1, 7.
  const auto with_results = *build_value_entry(entry_candidate("ebay", "The Wall", {}, 7), false);
  EXPECT_EQ(with_results.support_count, 1u);
  EXPECT_EQ(value_entry_key(with_results), std::string("ebay") + '\0' + "thewall" + '\0' + "1" + '\0' + "7");
}

TEST(ValueEntries, EachResultCountsOncePerFamily) {
  // The set carries over from call to call, so each expectation depends on the ones before it.
  std::set<std::pair<std::string, std::string>> seen;
  EXPECT_TRUE(is_first_family_result(seen, *build_value_entry(entry_candidate("ebay", "a", 1, {}, "r1"), false)));
  // The value differs but the trimmed ref is again "r1" in the same family, so it is the same
  // result and doesn't count twice.
  EXPECT_FALSE(is_first_family_result(seen, *build_value_entry(entry_candidate("ebay", "b", 1, {}, "r1 "), false)));
  EXPECT_TRUE(is_first_family_result(seen, *build_value_entry(entry_candidate("discogs", "b", 1, {}, "r1"), false)));
  // With no ref there is nothing to recognise a repeat by, so two identical entries both count as
  // first.
  EXPECT_TRUE(is_first_family_result(seen, *build_value_entry(entry_candidate("ebay", "a"), false)));
  EXPECT_TRUE(is_first_family_result(seen, *build_value_entry(entry_candidate("ebay", "a"), false)));
}

TEST(ValueEntries, BucketLabelsOnePerFamilyInKeyOrder) {
  std::vector<ValueEntry> entries;
  for (const auto& c : {entry_candidate("eBay", "a"), entry_candidate("discogs", "a"), entry_candidate(" Discogs ", "a")}) {
    entries.push_back(*build_value_entry(c, false));
  }
  // Entries 1 and 2 belong to the same family. Giving the later one its own label shows that the
  // first label seen is kept; eBay, though added first, comes out last because "discogs" sorts
  // before "ebay".
  entries[2].label = "Second";
  EXPECT_THAT(bucket_family_labels(entries), ElementsAre("Discogs", "eBay"));
}

TEST(ValueEntries, OtherFamilyCandidates) {
  // Families are compared, not source names: wikidata belongs to wikimedia, so it isn't another
  // family. A blank value is refused even when the family does differ.
  EXPECT_FALSE(is_other_family_candidate("wikimedia", entry_candidate("wikidata", "x")));
  EXPECT_FALSE(is_other_family_candidate("ebay", entry_candidate("discogs", "  ")));
  EXPECT_TRUE(is_other_family_candidate("ebay", entry_candidate("discogs", "x")));
}

TEST(SourceFamilies, ReadFromTheSharedRules) {
  // Every family the rules name is the one the source pipeline answers.
  for (const auto& [source, family] : load_resolver_rules().labels.source_family_keys) {
    EXPECT_EQ(sources::pipeline::source_family_key(source), family) << source;
  }
  // The lookup ignores case, outer blanks and the space inside "Best Buy"; an empty source gives
  // an empty key.
  EXPECT_EQ(sources::pipeline::source_family_key("  Wikipedia "), "wikimedia");
  EXPECT_EQ(sources::pipeline::source_family_key("Best Buy"), "bestbuy");
  EXPECT_EQ(sources::pipeline::source_family_key("SCANNED"), "kerboai");
  EXPECT_EQ(sources::pipeline::source_family_key("Amazon"), "amazon");
  EXPECT_EQ(sources::pipeline::source_family_key(""), "");
}

TEST(ComparisonHelpers, DisplayLabels) {
  EXPECT_EQ(source_display_label(" SCANNED "), "KerboAI");
  EXPECT_EQ(source_display_label("bestbuy"), "Best Buy");
  // The label is formed from the key by splitting at the underscore and capitalising the words.
  EXPECT_EQ(source_display_label("my_shop"), "My Shop");
}

TEST(ComparisonHelpers, ExactIdentifierMatches) {
  struct Case {
    const char* source;
    std::optional<std::string_view> value;
    bool exact;
  };
  // The same match type can be exact for one source and not for another: "upc" is for bestbuy but
  // not for ebay. Case and outer blanks don't matter, and an absent value is not exact.
  const Case cases[] = {{"Discogs ", "Barcode", true}, {"discogs", "catno", false},     {"bestbuy", " UPC", true},
                        {"bestbuy", "gtin", true},     {"bestbuy", "model", true},      {"bestbuy", "title", false},
                        {"ebay", "upc", false},        {"discogs", std::nullopt, false}};
  for (const auto& c : cases) EXPECT_EQ(is_exact_identifier_match(c.source, c.value), c.exact) << c.source;
}

TEST(ComparisonHelpers, OwnSourceMatchValue) {
  SourcePanelComparison c;
  c.discogs_query_source = "barcode";
  c.bestbuy_match_type = "upc";
  EXPECT_EQ(own_source_match_value(c, " Discogs", std::nullopt), "barcode");
  EXPECT_EQ(own_source_match_value(c, "bestbuy", std::nullopt), "upc");
  // A value passed by the caller beats the stored bestbuy_match_type, which is "upc" here. The
  // ebay call has neither a passed nor a stored value and answers nothing.
  EXPECT_EQ(own_source_match_value(c, "bestbuy", "given"), "given");
  EXPECT_FALSE(own_source_match_value(c, "ebay", std::nullopt));
}

TEST(ComparisonHelpers, SourceFieldValuesOwnDataWins) {
  SourcePanelComparison c;
  // With no data of the source's own, the passed field and value are the fallback, under a
  // lowercased key.
  EXPECT_THAT(comparison_source_field_values(c, "amazon", "Brand", "Sony"), ElementsAre(Pair("brand", "Sony")));
  c.ebay_fields = {{"brand", "SONY"}};
  SourcePanelComparisonEntry entry;
  entry.source = "eBay";
  entry.fields = {{"item_specifics.Model", " X1 "}};
  c.entries = {entry};
  // Now the stored "SONY" replaces the passed "Sony". The entry's field is merged in with its
  // item_specifics prefix dropped, its key lowercased and its value trimmed.
  EXPECT_THAT(comparison_source_field_values(c, " EBAY ", "Brand", "Sony"),
              ElementsAre(Pair("brand", "SONY"), Pair("model", "X1")));
}

TEST(ComparisonHelpers, FieldImportance) {
  const auto plain = build_resolver_tuning({});
  SourcePanelComparison c;
  c.target_marketplace = "ebay";
  struct Case {
    const char* field;
    const char* source;
    double importance;
  };
  // The source matters for category_path: it weighs 2 when the source is the target marketplace,
  // compared without case, and 1.25 otherwise. The colour row shows the weight of 1 that the next
  // step raises.
  const Case cases[] = {
      {"upc", "discogs", 3},        {"title", "discogs", 3},
      {"artist", "discogs", 2.5},   {"category_path", "discogs", 1.25},
      {"category_path", "eBay", 2}, {"color", "discogs", 1},
      {"price", "ebay", 0},         {"condition", "ebay", 0},
  };
  for (const auto& k : cases) {
    EXPECT_DOUBLE_EQ(compute_field_importance(c, k.field, k.source, plain), k.importance) << k.field << k.source;
  }
  // Listing a field in field_keys lifts it from 1 to 2, again without regard to case.
  c.field_keys = {"color"};
  EXPECT_DOUBLE_EQ(compute_field_importance(c, "Color", "discogs", plain), 2);
  const auto tuned = build_resolver_tuning(
      {{"resolver_field_policy_overrides_json", R"({"fields":{"color":{"weight":0.5},"price":{"weight":2}}})"}});
  // The comparison still lists color in field_keys, so 0.5 instead of 2 shows that a configured
  // weight wins over that lift.
  EXPECT_DOUBLE_EQ(compute_field_importance(c, "color", "discogs", tuned), 0.5);
  EXPECT_DOUBLE_EQ(compute_field_importance(c, "price", "discogs", tuned), 0);  // excluded fields stay at 0
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
