// How well a value is backed by a field's candidates: families, results,
// support weights and the best score.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "resolution/inputs/value_support.hpp"

namespace kerbonix::resolution::inputs {
namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;

// A candidate in short form for the tables below. Rows are brace-initialised by position, so the
// field order matters: source, value, score, support, results, result id. Trailing fields left out
// stay unset, which is different from 0.
struct C {
  std::string source;
  std::string value;
  std::optional<double> score = std::nullopt;
  std::optional<std::uint64_t> support = std::nullopt;
  std::optional<std::uint64_t> results = std::nullopt;
  std::optional<std::string> result_id = std::nullopt;
};

// Copies the short rows into the real candidate type in the same order. Fields not named here keep
// their defaults.
std::vector<AutoFillPlanSnapshotCandidate> rows(const std::vector<C>& list) {
  std::vector<AutoFillPlanSnapshotCandidate> out;
  for (const auto& c : list) {
    AutoFillPlanSnapshotCandidate row;
    row.source = c.source;
    row.value = c.value;
    row.score = c.score;
    row.support_count = c.support;
    row.source_result_count = c.results;
    row.result_id = c.result_id;
    out.push_back(row);
  }
  return out;
}

// A token keeps letters and digits in lower case and drops everything else, so a lone dash becomes
// an empty token. The flag of value_token_set says whether commas separate values: with true,
// "Rock, Pop,, " gives two tokens and the blank pieces vanish; with false, the comma is mere
// punctuation and one token "rockpop" remains.
TEST(ValueTokens, CollapseCaseAndPunctuation) {
  EXPECT_EQ(normalize_value_token("Sony Music"), "sonymusic");
  EXPECT_EQ(normalize_value_token(" sony-music "), "sonymusic");
  EXPECT_EQ(normalize_value_token("1,234"), "1234");
  EXPECT_EQ(normalize_value_token("\u2014"), "");
  EXPECT_EQ(value_token_set("Rock, Pop,, ", true), (std::unordered_set<std::string>{"rock", "pop"}));
  EXPECT_EQ(value_token_set("Rock, Pop", false), (std::unordered_set<std::string>{"rockpop"}));
  EXPECT_TRUE(value_token_set(" , ", true).empty());
  EXPECT_EQ(compact_value_key("  Blue-Note 1577 "), "bluenote1577");
}

// Values typed by a person cannot back up a value, so the tokens of the manual and user rows are
// missing from the set.
TEST(ValueTokens, OnlyOutsideSourcesContributeSupportedTokens) {
  const auto candidates = rows({{"discogs", "Rock, Pop"}, {"manual", "Jazz"}, {"user", "Soul"}, {"ebay", "Blues"}});
  EXPECT_EQ(collect_supported_value_tokens(candidates, true),
            (std::unordered_set<std::string>{"rock", "pop", "blues"}));
}

TEST(ValueSupport, NoTokenMeansNoSupportAndIncomplete) {
  // Both candidates also reduce to an empty token. A blank value must not match them, or the score
  // of 90 and the support of 3 would turn up as backing for nothing.
  const auto candidates = rows({{"discogs", "\u2014", 90.0, 3, 2}, {"ebay", "", 80.0}});
  for (const char* value : {"", "   ", "\u2014", ", ,"}) {
    const ValueSourceSupport support = summarize_value_source_support(candidates, value, true);
    EXPECT_EQ(support, ValueSourceSupport{}) << value;
    EXPECT_FALSE(support.results_complete) << value;
  }
}

// Support is counted per family of related sources: wikipedia and wikidata share one and therefore
// count once. Matching needs equal tokens, so "sony" and "sonymusicjapan" do not support
// "sonymusic".
TEST(ValueSupport, FamiliesNotSourcesAreCounted) {
  struct Case {
    const char* name;
    std::vector<C> candidates;
    std::uint64_t families;
  };
  for (const Case& c : std::vector<Case>{
           {"one family twice", {{"wikipedia", "Sony Music"}, {"wikidata", "sony music"}}, 1},
           {"two families", {{"ebay", "Sony Music"}, {"discogs", "SONY-MUSIC"}}, 2},
           {"manual and user never support", {{"manual", "Sony Music"}, {"user", "Sony Music"}}, 0},
           {"unknown words are no family", {{"somewhere", "Sony Music"}, {"ebay", "Sony Music"}}, 1},
           {"another value", {{"ebay", "Sony"}, {"discogs", "Sony Music Japan"}}, 0},
       }) {
    const auto candidates = rows(c.candidates);
    EXPECT_EQ(summarize_value_source_support(candidates, "Sony Music", false).supporting_source_count, c.families)
        << c.name;
  }
}

TEST(ValueSupport, MultiValuedCandidatesSupportEachPiece) {
  // The candidate is split only when the flag is true: it then offers "rock" and "pop", so "pop"
  // finds support. With false it offers only "rockpop".
  const auto candidates = rows({{"discogs", "Rock, Pop"}});
  EXPECT_EQ(summarize_value_source_support(candidates, "pop", true).supporting_source_count, 1u);
  EXPECT_EQ(summarize_value_source_support(candidates, "pop", false).supporting_source_count, 0u);
  // The value itself is never split: "Rock, Pop" asks for the token "rockpop".
  EXPECT_EQ(summarize_value_source_support(candidates, "Rock, Pop", true).supporting_source_count, 0u);
}

// Within a family the weight is the largest among its rows, not their sum, and a missing or zero
// weight counts as 1. In the first case the weights 3 and 1 give 3, the distinct ids r1 and r2
// give 2, and the larger is 3. In the second case the weight is 1 and the trimmed ids are r1 and
// r2, which gives 2. Across families the results are added.
TEST(ValueSupport, FamilySupportIsTheLargerOfWeightAndDistinctResults) {
  struct Case {
    const char* name;
    std::vector<C> candidates;
    std::uint64_t total;
  };
  for (const Case& c : std::vector<Case>{
           {"weight 3 beats two ids",
            {{"discogs", "Blue", std::nullopt, 3, std::nullopt, "r1"},
             {"discogs", "Blue", std::nullopt, std::nullopt, std::nullopt, "r2"}},
            3},
           {"ids trimmed before counting",
            {{"discogs", "Blue", std::nullopt, std::nullopt, std::nullopt, "r1"},
             {"discogs", "Blue", std::nullopt, std::nullopt, std::nullopt, " r1 "},
             {"discogs", "Blue", std::nullopt, std::nullopt, std::nullopt, "r2"}},
            2},
           {"blank id is no id", {{"discogs", "Blue", std::nullopt, std::nullopt, std::nullopt, "  "}}, 1},
           {"weight 0 counts as 1", {{"ebay", "Blue", std::nullopt, 0}}, 1},
           {"families add up", {{"ebay", "Blue", std::nullopt, 2}, {"discogs", "Blue", std::nullopt, 4}}, 6},
       }) {
    const auto support = summarize_value_source_support(rows(c.candidates), "blue", false);
    EXPECT_EQ(support.total_support, c.total) << c.name;
  }
  const auto two = summarize_value_source_support(
      rows({{"ebay", "Blue", std::nullopt, 2}, {"discogs", "Blue", std::nullopt, 4}}), "blue", false);
  // The maximum is taken per family: ebay has 2 and discogs 4, so it is 4 while the total is 6.
  EXPECT_EQ(two.max_source_support, 4u);
}

TEST(ValueSupport, ResultCountsAndCompleteness) {
  // ebay reports 5 results with support 2; discogs reports 1 result with support 3.
  const auto both = summarize_value_source_support(
      rows({{"ebay", "Blue", std::nullopt, 2, 5}, {"discogs", "Blue", std::nullopt, 3, 1}}), "Blue", false);
  EXPECT_TRUE(both.results_complete);
  // Each family contributes the larger of its reported results and its support: max(5, 2) = 5 for
  // ebay and max(1, 3) = 3 for discogs.
  EXPECT_EQ(both.supporting_result_count, 5u + 3u);

  // A family without any positive count spoils completeness but the others still add up.
  const auto partial = summarize_value_source_support(
      rows({{"ebay", "Blue", std::nullopt, 2, 5}, {"discogs", "Blue", std::nullopt, 3, 0}}), "Blue", false);
  EXPECT_FALSE(partial.results_complete);
  // A reported count of 0 is treated as no count. The support of 3 does not stand in for it, so
  // discogs adds nothing and the sum stays at ebay's 5.
  EXPECT_EQ(partial.supporting_result_count, 5u);

  // Nothing supports the value: complete, everything 0.
  const auto none = summarize_value_source_support(rows({{"ebay", "Red", std::nullopt, 2, 5}}), "Blue", false);
  // With no supporting family there is none whose count could be missing, so the answer is
  // complete. A value without a token differs: its result is the default one, which is incomplete.
  EXPECT_TRUE(none.results_complete);
  EXPECT_EQ(none.supporting_result_count, 0u);
  EXPECT_EQ(none.supporting_source_count, 0u);
}

// NaN is tried after a real score and also as the very first one. The first position matters
// because every ordered comparison with NaN is false, so a NaN taken as the starting maximum would
// never be replaced.
TEST(ValueSupport, BestScoreSkipsNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto scored =
      summarize_value_source_support(rows({{"ebay", "Blue", 0.4}, {"discogs", "Blue", nan}, {"kerboai", "Blue", 0.7}}),
                                     "Blue", false);
  ASSERT_TRUE(scored.best_score);
  EXPECT_DOUBLE_EQ(*scored.best_score, 0.7);
  const auto nan_first =
      summarize_value_source_support(rows({{"ebay", "Blue", nan}, {"discogs", "Blue", 0.2}}), "Blue", false);
  EXPECT_DOUBLE_EQ(nan_first.best_score.value_or(-1), 0.2);
  // Scores of candidates that do not support the value are not looked at.
  const auto unscored =
      summarize_value_source_support(rows({{"ebay", "Blue"}, {"discogs", "Red", 99.0}}), "Blue", false);
  EXPECT_FALSE(unscored.best_score);
}

}  // namespace
}  // namespace kerbonix::resolution::inputs
