/*
 * Checks that the collector of observed selection scores accepts a selection only when it is
 * marked observed, has a score from 0 to 100, a candidate id and a usable authorizing reference,
 * and that it files the entry under the folded candidate id. The helpers build a selection that
 * passes on all counts, so a case spoils or varies one property and hands the result to the
 * collector. The collector writes into a map the caller owns, so the order of calls decides which
 * selection a key ends up with.
 */
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sources/pipeline/authorizing_scores.hpp"

namespace kerbonix::sources::pipeline {
namespace {

using Scores = std::map<std::string, ObservedSelectionScore>;

Json reference_metadata(std::string signature, std::string key) {
  return Json{{"authorizing_score", {{"request_signature", std::move(signature)}, {"candidate_key", std::move(key)}}}};
}

// The default metadata carries the same signature and key as `ref` in the first test, so a case
// that leaves it out must yield exactly that reference. Passing std::nullopt means no metadata at
// all.
SourceSelection observed(std::optional<std::string> candidate, std::optional<double> score,
                         std::optional<Json> metadata = reference_metadata("sr3:a", "k1")) {
  SourceSelection s;
  s.candidate_id = std::move(candidate);
  s.assessment_score = score;
  s.metadata = std::move(metadata);
  s.use_origin = SourceSelectionUseOrigin::observed;
  return s;
}

TEST(CollectObservedSelectionScore, TakesOnlyObservedScoredReferencedSelections) {
  const AuthorizingScoreRef ref{"sr3:a", "k1"};
  struct Case {
    const char* name;
    SourceSelection selection;
    std::optional<std::string> key;  // none: nothing collected
  };
  SourceSelection manual = observed("c1", 80);
  manual.use_origin = SourceSelectionUseOrigin::manual;
  SourceSelection no_origin = observed("c1", 80);
  no_origin.use_origin = std::nullopt;
  const Case cases[] = {
      {"score at the top of the range", observed("c1", 100), "c1"},
      {"score zero", observed("c1", 0), "c1"},
      {"key folded", observed("  Release:12 \t", 55), "release:12"},
      {"score above the range", observed("c1", 100.5), std::nullopt},
      {"negative score", observed("c1", -0.5), std::nullopt},
      {"no score", observed("c1", std::nullopt), std::nullopt},
      {"not a number", observed("c1", std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {"infinite", observed("c1", std::numeric_limits<double>::infinity()), std::nullopt},
      {"no reference", observed("c1", 80, std::nullopt), std::nullopt},
      {"blank reference key", observed("c1", 80, reference_metadata("sr3:a", "  ")), std::nullopt},
      {"metadata not an object", observed("c1", 80, Json::array({1})), std::nullopt},
      {"no candidate id", observed(std::nullopt, 80), std::nullopt},
      {"blank candidate id", observed("   ", 80), std::nullopt},
      {"manual selection", manual, std::nullopt},
      {"selection without origin", no_origin, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scores scores;
    collect_observed_selection_score(scores, c.selection);
    // The `continue` keeps the dereferences of `c.key` below from running on an empty optional. A
    // refused selection must leave the map empty, not hold a placeholder entry.
    if (!c.key) {
      EXPECT_TRUE(scores.empty());
      continue;
    }
    ASSERT_EQ(scores.size(), 1u);
    ASSERT_TRUE(scores.contains(*c.key));
    EXPECT_EQ(scores.at(*c.key), (ObservedSelectionScore{*c.selection.assessment_score, ref}));
  }
}

// "C1" and " c1" fold to one key, so the 90 with its "primary" reference replaces the 40. The 101
// for "c2" is out of range, and the earlier 60 survives instead of being erased.
TEST(CollectObservedSelectionScore, ALaterSelectionOfTheSameKeyReplacesTheEntryOthersStay) {
  Scores scores;
  collect_observed_selection_score(scores, observed("C1", 40, reference_metadata("sr3:a", "listed")));
  collect_observed_selection_score(scores, observed("c2", 60, reference_metadata("sr3:a", "other")));
  // The primary selection comes last and wins for its key.
  collect_observed_selection_score(scores, observed(" c1", 90, reference_metadata("sr3:b", "primary")));
  // A skipped selection leaves the entry of its key alone.
  collect_observed_selection_score(scores, observed("c2", 101, reference_metadata("sr3:b", "bad")));

  const Scores expected = {
      {"c1", ObservedSelectionScore{90, {"sr3:b", "primary"}}},
      {"c2", ObservedSelectionScore{60, {"sr3:a", "other"}}},
  };
  EXPECT_EQ(scores, expected);
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
