/*
 * Pins two rules for competing values of a field: when two texts count as the same value, and in
 * what order candidates stand. Texts are compared by their lower-cased letters and digits.
 * Candidates go by score from high to low, then by the tuning's source priority, then by source
 * text. The last test runs rank_field_candidates, which assesses the candidates as well as
 * ordering them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "resolution/provenance/ranking.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::provenance {
namespace {

struct ValuePair {
  const char* a;
  const char* b;
  bool equal;
};

TEST(NormalizedValues, CompareLettersAndDigitsOnly) {
  // "ABC-123" and "abc 123" both reduce to abc123, while "Rock & Roll" gives rockroll against
  // rocknroll. Texts that reduce to nothing never match, not even two empty ones, so blank values
  // cannot support each other.
  const ValuePair cases[] = {
      {"ABC-123", "abc 123", true},
      {"Rock & Roll", "rock-n-roll", false},
      {"!!", "--", false},
      {"", "", false},
      {"\u212Aelvin", "kelvin", true},  // the Kelvin sign lower-cases to k
      {"Sony ", "SONY", true},
      {"Café", "cafe", false},  // é is dropped, not folded
  };
  // Each pair is tried both ways round, since the result must not depend on which text comes
  // first.
  for (const auto& c : cases) {
    EXPECT_EQ(compare_normalized_values(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_normalized_values(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

RankedFieldCandidate candidate(std::string source, double score) {
  RankedFieldCandidate c;
  c.source = std::move(source);
  c.value = "v";
  c.score = score;
  return c;
}

// Takes the vector by value, so sorting leaves the caller's table untouched.
std::vector<std::string> order_of(std::vector<RankedFieldCandidate> candidates) {
  sort_ranked_field_candidates(candidates, resolution::scoring::build_resolver_tuning({}));
  std::vector<std::string> sources;
  for (const auto& c : candidates) sources.push_back(c.source);
  return sources;
}

TEST(CandidateRanking, OrdersByScoreThenSourcePriorityThenSourceText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<RankedFieldCandidate> input;
    std::vector<std::string> expected;
  };
  // By text alone discogs would precede ebay and alpha would precede kerboai; the expected orders
  // are the reverse, so priority must be consulted first. A NaN score stands behind even -5. It
  // needs a fixed place because plain comparisons with NaN are all false and would give the sort
  // no consistent order.
  const Case cases[] = {
      {"higher score first", {candidate("kerboai", 50), candidate("bestbuy", 40)}, {"kerboai", "bestbuy"}},
      {"priority breaks a tie", {candidate("discogs", 70), candidate("ebay", 70)}, {"ebay", "discogs"}},
      {"priority look-up trims and lower-cases",
       {candidate("wikipedia", 70), candidate(" Discogs ", 70)},
       {" Discogs ", "wikipedia"}},
      {"unlisted sources after listed, then by text",
       {candidate("manual", 70), candidate("alpha", 70), candidate("kerboai", 70)},
       {"kerboai", "alpha", "manual"}},
      {"NaN after every number",
       {candidate("bestbuy", nan), candidate("kerboai", 10), candidate("zeta", -5)},
       {"kerboai", "zeta", "bestbuy"}},
      {"NaNs order by the source keys",
       {candidate("kerboai", nan), candidate("bestbuy", nan)},
       {"bestbuy", "kerboai"}},
  };
  for (const auto& c : cases) EXPECT_EQ(order_of(c.input), c.expected) << c.name;
}

TEST(CandidateRanking, EqualCandidatesKeepInputOrder) {
  // Same source and same score, so the two tie on every key and only a stable sort keeps them in
  // place. The values serve to tell them apart.
  std::vector<RankedFieldCandidate> input{candidate("discogs", 60), candidate("discogs", 60)};
  input[0].value = "first";
  input[1].value = "second";
  sort_ranked_field_candidates(input, resolution::scoring::build_resolver_tuning({}));
  EXPECT_EQ(input[0].value, "first");
  EXPECT_EQ(input[1].value, "second");
}

TEST(CandidateRanking, RanksAssessedCandidatesOfAComparison) {
  const auto tuning = resolution::scoring::build_resolver_tuning({});
  resolution::scoring::SourcePanelComparison comparison;
  comparison.listing_title = "Blue Train";
  // Both start with the same value and a score of 40, and kerboai comes first in the input, so
  // discogs can lead only through the ranking.
  std::vector<resolution::scoring::FieldValueCandidate> candidates(2);
  candidates[0].source = "kerboai";
  candidates[0].value = "Blue Note";
  candidates[0].score = 40;
  candidates[1].source = "discogs";
  candidates[1].value = "Blue Note";
  candidates[1].score = 40;
  candidates[1].evidence_ref = "discogs.r1";
  const auto ranked = rank_field_candidates(comparison, "record_label", candidates, tuning, true, false);
  ASSERT_EQ(ranked.size(), 2u);
  for (const auto& c : ranked) {
    EXPECT_EQ(c.value, "Blue Note");
    EXPECT_FALSE(std::isnan(c.score));
  }
  // Whatever the assessment adds, the order follows the ranking keys.
  if (ranked[0].score == ranked[1].score) { EXPECT_EQ(ranked[0].source, "discogs"); }
  EXPECT_GE(ranked[0].score, ranked[1].score);
  // The assessed scores are not fixed here, so discogs may stand in either place; its reference
  // must survive in both.
  const auto& discogs = ranked[0].source == "discogs" ? ranked[0] : ranked[1];
  EXPECT_EQ(discogs.evidence_ref, std::optional<std::string>("discogs.r1"));
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
