// The starting score of a proposed value, its evidence label and explanation
// entries, and the text helpers it rests on.

#include "resolution/scoring/candidate_scoring.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "resolution/scoring/field_values.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::ElementsAre;

// Checks how one proposed value gets its first score, working up from the helpers to the result.
// Word splitting, label joining and title similarity come first, then evidence_label, then
// score_source_candidate, which adds a title bonus and tuning weights to a base score and clamps
// the sum. The tests share no state: each scoring call gets a query and a tuning from
// build_resolver_tuning, where an empty settings map gives the defaults. Labels, reasons and JSON
// dumps are compared as exact text, so a change of wording fails here.
TEST(ValueMatchTokens, WordsThenShortJoins) {
  EXPECT_TRUE(value_match_tokens("").empty());
  EXPECT_THAT(value_match_tokens("LP"), ElementsAre("lp"));
  // The words are cd, 1, cd and 2, and the repeated cd is listed once. The three-character joins
  // cd1, 1cd and cd2 are left out, while the four-character 1cd2 stays.
  EXPECT_THAT(value_match_tokens("CD 1 CD 2"), ElementsAre("cd", "1", "2", "cd1cd", "1cd2"));
  // The join acdc is absent although it is as long as dc25; it has no digit. Joins are ordered by
  // the word they start from, so acdc25 comes before dc25.
  EXPECT_THAT(value_match_tokens("AC/DC 25"), ElementsAre("ac", "dc", "25", "acdc25", "dc25"));
  // The join would contain a digit but be 26 characters long, and is left out for its length.
  EXPECT_THAT(value_match_tokens("ab abcdefghijklmnopqrstuvw1"), ElementsAre("ab", "abcdefghijklmnopqrstuvw1"));
  EXPECT_THAT(value_match_tokens("ABC-123 Deluxe"),
              ElementsAre("abc", "123", "deluxe", "abc123", "abc123deluxe", "123deluxe"));
  // The accented letter ends the word instead of turning into a plain e.
  EXPECT_THAT(value_match_tokens("Caf\u00e9 33"), ElementsAre("caf", "33", "caf33"));
}

TEST(JoinSourceLabels, SortedDistinctAndJoined) {
  EXPECT_EQ(join_source_labels({"eBay", "Discogs", "Best Buy", "Discogs"}), "Best Buy, Discogs, and eBay");
  // Blank labels go before the joining, so the one name left gets no "and".
  EXPECT_EQ(join_source_labels({"KerboAI", " "}), "KerboAI");
  EXPECT_EQ(join_source_labels({" ", ""}), "");
  EXPECT_EQ(join_source_labels({"singer", "songwriter"}), "singer and songwriter");
}

TEST(TitleTokenSimilarity, ExactNearAndAsymmetric) {
  EXPECT_EQ(title_token_similarity("Abbey Road!", "abbey-road"), 1.0);
  EXPECT_EQ(title_token_similarity("Abbey Road", ""), 0.0);
  // By the 0.8 * matched / fewer words rule this would be 0.8, but a single matching word does not
  // earn it.
  EXPECT_EQ(title_token_similarity("Sony Walkman", "walkmans"), 0.5);  // near pair: 1 of 2 + 1 - 1
  EXPECT_EQ(title_token_similarity("cd", "cds"), 0.0);                 // too short to be near
  // Two matches: the larger of the overlap and 0.8 * matched / fewer words.
  EXPECT_DOUBLE_EQ(title_token_similarity("The Beatles Abbey Road Vinyl LP", "Abbey Road"), 0.8);
  // The overlap is 2 of 2 + 3 - 2 words, about 0.67, so 0.8 * 2 / 2 is the larger again, this time
  // with the shorter title first.
  EXPECT_DOUBLE_EQ(title_token_similarity("Abbey Road", "Abbey Road Remastered"), 0.8);
}

TEST(EvidenceLabels, ExactComparisonButFoldedScores) {
  struct Case {
    const char* source;
    const char* field;
    std::optional<std::string_view> discogs, bestbuy;
    const char* label;
  };
  // The four Discogs rows differ only in the query source, so the label can come from nothing
  // else. Field names are not all compared alike: "Title" misses the photo text label, yet " UPC "
  // still counts as an identifier.
  const std::vector<Case> cases = {
      {"discogs", "title", "barcode", {}, "Exact barcode match"},
      {"discogs", "title", "Barcode", {}, "Discogs match"},
      {"discogs", "title", "text", {}, "Artist + title match"},
      {"discogs", "title", "title", {}, "Title-only match"},
      {"bestbuy", "title", {}, "gtin", "Exact UPC match"},
      {"bestbuy", "title", {}, "model", "Model number match"},
      {"bestbuy", "title", {}, {}, "Best Buy match"},
      {"kerboai", "Title", {}, {}, "KerboAI item specific"},
      {"kerboai", "title", {}, {}, "KerboAI photo text"},
      {"kerboai", " UPC ", {}, {}, "KerboAI identifier"},
      {"ebay", "model_number", {}, {}, "eBay results identifier"},
      {"ebay", "description", {}, {}, "eBay results description"},
      {"ebay", "brand", {}, {}, "eBay results item specific"},
      {"wikidata", "title", {}, {}, "Wikidata structured field"},
      {"wikipedia", "description", {}, {}, "Wikipedia summary"},
      {"wikipedia", "title", {}, {}, "Wikipedia match"},
      {"eBay", "title", {}, {}, "Source match"},
  };
  for (const auto& c : cases) EXPECT_EQ(evidence_label(c.source, c.field, c.discogs, c.bestbuy), c.label) << c.source;
}

TEST(SourceCandidateScoring, BaseScoreBonusAndWeights) {
  const auto plain = build_resolver_tuning({});
  SourceCandidateQuery q{"discogs", "title", "Abbey Road", "", "barcode", {}, {}};
  auto s = score_source_candidate(q, plain);
  EXPECT_EQ(s.score, 98);
  EXPECT_THAT(s.reasons, ElementsAre("Exact barcode match"));
  ASSERT_EQ(s.score_components.size(), 1U);
  EXPECT_EQ(s.score_components[0].dump(), R"({"contribution":98.0,"label":"Base source signal","value":98.0})");
  EXPECT_THAT(s.notes, ElementsAre("Discogs query source: barcode"));

  // Capitalised query source: folded for the score, exact for the label.
  q.discogs_query_source = "Barcode";
  EXPECT_EQ(score_source_candidate(q, plain).score, 98);
  EXPECT_EQ(score_source_candidate(q, plain).reasons.front(), "Discogs match");

  // Words shared with the listing title: a high-priority text and "country" get the bonus.
  SourceCandidateQuery brand{"ebay", "brand", "Sony", "Sony Walkman", {}, {}, " Electronics "};
  auto b = score_source_candidate(brand, plain);
  // Sony is one of the title's two words, so the match is partial and adds 3 to the base of 74.
  EXPECT_EQ(b.score, 74 + 3);
  EXPECT_THAT(b.reasons, ElementsAre("eBay results item specific", "Partial title token match"));
  EXPECT_THAT(b.notes, ElementsAre("Item type: Electronics."));
  ASSERT_EQ(b.score_components.size(), 2U);
  EXPECT_EQ(b.score_components[1].at("label"), "Title token overlap");
  EXPECT_EQ(b.score_components[1].at("weight"), 3.0);
  SourceCandidateQuery country{"ebay", "country", "Japan", "Walkman Japan", {}, {}, {}};
  EXPECT_GT(score_source_candidate(country, plain).score, 74);
  SourceCandidateQuery color{"ebay", "color", "Japan", "Walkman Japan", {}, {}, {}};
  // Value and title are the same as for country, so the missing bonus is due to the field alone.
  EXPECT_EQ(score_source_candidate(color, plain).score, 74);
  SourceCandidateQuery blank_title{"ebay", "brand", "Sony", "  ", {}, {}, {}};
  EXPECT_EQ(score_source_candidate(blank_title, plain).score_components.size(), 1U);
  SourceCandidateQuery strong{"ebay", "title", "Sony Walkman", "Sony Walkman", {}, {}, {}};
  EXPECT_THAT(score_source_candidate(strong, plain).reasons, ElementsAre("eBay results title", "Strong title token match"));

  // Seller weights, written with a sign and one decimal; the total is clamped.
  const auto weighted = build_resolver_tuning(
      {{"resolver_source_weights_json", R"({"global": {"ebay": 0.04, "discogs": 5}, "category_groups": {"music": {"discogs": -1}}})"},
       {"resolver_field_weights_json", R"({"brand": -0.5})"}});
  auto w = score_source_candidate(SourceCandidateQuery{"ebay", "brand", "x", "", {}, {}, {}}, weighted);
  // The text rounds 0.04 to "+0.0", but the score below still uses the full weight: 74 + 0.04 -
  // 0.5 = 73.54.
  EXPECT_THAT(w.reasons, ElementsAre("eBay results item specific", "Source weight +0.0", "Field weight -0.5"));
  EXPECT_DOUBLE_EQ(w.score, 74 + 0.04 - 0.5);
  auto clamped = score_source_candidate(SourceCandidateQuery{"discogs", "title", "Abbey Road", "Abbey Road", "barcode", {}, {}}, weighted);
  EXPECT_EQ(clamped.score, 100);  // 98 + 6 + 5
  // The group weight is added to the global one, 5 - 1 = 4; toys has no group entry and stays at
  // 5.
  EXPECT_DOUBLE_EQ(tuning_source_weight(weighted, " Discogs ", "Music"), 4);
  EXPECT_DOUBLE_EQ(tuning_source_weight(weighted, "discogs", "toys"), 5);
  // Without a "global" member, the source names at the top level are read as the weights.
  const auto negative = build_resolver_tuning({{"resolver_source_weights_json", R"({"wikipedia": -500})"}});
  EXPECT_EQ(score_source_candidate(SourceCandidateQuery{"wikipedia", "title", "x", "", {}, {}, {}}, negative).score, 0);
}

TEST(ScoreComponentEntries, OptionalMembersAndNonFiniteNumbers) {
  EXPECT_EQ(score_component_entry("a", 1, std::nullopt, std::nullopt).dump(), R"({"contribution":1.0,"label":"a"})");
  // A number JSON cannot hold is written as null, while an absent optional leaves out its key, so
  // the two cases stay distinct.
  EXPECT_EQ(score_component_entry("a", std::numeric_limits<double>::infinity(), std::nan(""), 2).dump(),
            R"({"contribution":null,"label":"a","value":null,"weight":2.0})");
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
