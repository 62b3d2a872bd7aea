// Folding the spellings of one item specific into one resolved field.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "auto_fill/inputs/field_merge.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;
using auto_fill::model::AutoFillPlanSnapshotDecision;
using auto_fill::model::AutoFillPlanSnapshotField;

// Only value, source and score are set, so a merge result in these tests depends on nothing else
// in the decision. The score stays optional so that a case can tell a missing score from 0.0.
AutoFillPlanSnapshotDecision decision(std::string value, std::string source, std::optional<double> score) {
  AutoFillPlanSnapshotDecision d;
  d.value = std::move(value);
  d.source = std::move(source);
  d.score = score;
  return d;
}

AutoFillPlanSnapshotCandidate candidate(std::string value, std::string source) {
  AutoFillPlanSnapshotCandidate c;
  c.value = std::move(value);
  c.source = std::move(source);
  return c;
}

AutoFillPlanSnapshotField field(std::string path, std::optional<AutoFillPlanSnapshotDecision> d,
                                std::vector<AutoFillPlanSnapshotCandidate> candidates = {}) {
  AutoFillPlanSnapshotField f;
  f.field_path = std::move(path);
  f.decision = std::move(d);
  f.candidates = std::move(candidates);
  return f;
}

// Each candidate is joined as value@source in list order and without trimming, so one comparison
// checks order, count and stored white space together.
std::vector<std::string> values_and_sources(const AutoFillPlanSnapshotField& f) {
  std::vector<std::string> out;
  for (const auto& c : f.candidates) out.push_back(c.value + "@" + c.source);
  return out;
}

TEST(FieldMerge, TheStrictlyHigherScoredDecisionWinsAndEqualKeepsTheFirst) {
  struct Case {
    const char* name;
    std::optional<double> first_score;
    std::optional<double> second_score;
    std::string winner;
  };
  // With scores 0.4 and 0.9 the later decision replaces the first; with 0.7 twice it does not,
  // because the test is strictly greater. A missing score is compared as 0, so 0.1 beats it, while
  // a missing later score only ties with 0.0 and loses.
  const std::vector<Case> cases = {
      {"higher later score wins", 0.4, 0.9, "Columbia"},
      {"equal score keeps the first", 0.7, 0.7, "Sony Music"},
      {"lower later score loses", 0.9, 0.4, "Sony Music"},
      {"missing first score counts as 0", std::nullopt, 0.1, "Columbia"},
      {"missing later score cannot beat 0", 0.0, std::nullopt, "Sony Music"},
  };
  for (const auto& c : cases) {
    const auto merged = merge_auto_fill_field_spellings({
        field("item_specifics.Record Label", decision("Sony Music", "discogs", c.first_score)),
        field("item_specifics.Label", decision("Columbia", "ebay", c.second_score)),
    });
    ASSERT_EQ(merged.size(), 1u) << c.name;
    // The path comes from the first spelling even in the cases where the second one's decision
    // wins.
    EXPECT_EQ(merged[0].field_path, "item_specifics.Record Label") << c.name;
    ASSERT_TRUE(merged[0].decision.has_value()) << c.name;
    EXPECT_EQ(merged[0].decision->value, c.winner) << c.name;
    // Neither input brings candidates: both decisions are turned into candidates in input order,
    // so the losing value is still listed.
    EXPECT_EQ(values_and_sources(merged[0]), (std::vector<std::string>{"Sony Music@discogs", "Columbia@ebay"}))
        << c.name;
  }
}

TEST(FieldMerge, FoldedDecisionsAddNoRepeatedCandidateAndTheRestCarryOver) {
  // The candidate differs from the decision "Sony Music@discogs" only by outer white space, so
  // folding the decision in adds no second entry. The stored text keeps its spaces.
  auto first = field("item_specifics.Record Label", decision("Sony Music", "discogs", 0.5),
                     {candidate(" Sony Music ", "discogs ")});
  auto second = field("item_specifics.Label", std::nullopt, {candidate("Epic", "ebay")});
  // The first spelling has no current value and no review flag, so both must come from the second.
  second.current_value = "Epic";
  second.review_needed = true;
  const auto merged = merge_auto_fill_field_spellings({first, second});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(values_and_sources(merged[0]), (std::vector<std::string>{" Sony Music @discogs ", "Epic@ebay"}));
  EXPECT_EQ(merged[0].current_value, "Epic");
  EXPECT_TRUE(merged[0].review_needed);
  // The second spelling has no decision, so the first one's stands without a score comparison.
  ASSERT_TRUE(merged[0].decision.has_value());
  EXPECT_EQ(merged[0].decision->value, "Sony Music");
}

TEST(FieldMerge, AFilledCurrentValueIsKept) {
  auto first = field("item_specifics.Label", std::nullopt);
  // Both spellings are filled here; the later "Epic" may fill a gap but not overwrite "Sony".
  first.current_value = "Sony";
  auto second = field("item_specifics.Record Label", std::nullopt);
  second.current_value = "Epic";
  const auto merged = merge_auto_fill_field_spellings({first, second});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].current_value, "Sony");
  EXPECT_FALSE(merged[0].review_needed);
}

TEST(FieldMerge, FieldsComeOutInKeyOrderWhateverTheInputOrder) {
  const auto merged = merge_auto_fill_field_spellings({
      field("title", std::nullopt),
      field("item_specifics.Record Label", std::nullopt),
      field("condition", std::nullopt),
      field("item_specifics.Label", std::nullopt),
      field("description", std::nullopt),
  });
  std::vector<std::string> paths;
  for (const auto& f : merged) paths.push_back(f.field_path);
  // Five inputs give four fields. The merged one is named "Record Label" because that spelling
  // came first in the input, although "Label" would sort before it.
  EXPECT_EQ(paths, (std::vector<std::string>{"condition", "description", "item_specifics.Record Label", "title"}));
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
