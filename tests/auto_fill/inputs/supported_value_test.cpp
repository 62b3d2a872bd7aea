// Choosing the value Auto Fill may take under the support rules, and the
// values outside sources offered.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "auto_fill/inputs/supported_value.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;
using auto_fill::model::AutoFillPolicy;
using auto_fill::model::AutoFillSupportKind;

// Reasons, score and evidence reference stay unset. A candidate built here carries no mark of
// being a used source result.
AutoFillPlanSnapshotCandidate supported_candidate(std::string source, std::string value) {
  AutoFillPlanSnapshotCandidate row;
  row.source = std::move(source);
  row.value = std::move(value);
  return row;
}

TEST(KnownSourceValues, KeepsOnlyOutsideFamiliesAndSplitsMultiValuedText) {
  // Each candidate tests one rule. "Discogs" must be recognised despite its capital letter, while
  // "user" and "manual" are not outside sources. An unknown source contributes nothing, and the
  // "ebay" value is blank once trimmed.
  const std::vector<AutoFillPlanSnapshotCandidate> candidates = {
      supported_candidate("Discogs", " Rock, Pop ,, "), supported_candidate("user", "Jazz"), supported_candidate("manual", "Blues"),
      supported_candidate("no such source", "Folk"),   supported_candidate("ebay", "  "),
  };
  // When split, " Rock, Pop ,, " yields two trimmed parts and the empty ones are dropped. Unsplit,
  // only the outer spaces go and the commas stay.
  EXPECT_EQ(collect_known_source_values(candidates, true), (std::set<std::string>{"Rock", "Pop"}));
  EXPECT_EQ(collect_known_source_values(candidates, false), (std::set<std::string>{"Rock, Pop ,,"}));
  EXPECT_TRUE(collect_known_source_values({}, true).empty());
}

// The two counts are kept apart because the rules read them differently: how many sources back the
// value, and the strongest backing from any single source.
struct Entry {
  std::string value;
  std::uint64_t sources;
  std::uint64_t max_source_support;
  bool used_result = false;
};

// List order is preserved, since the choice falls on the first value that qualifies. The used
// result mark is put second among the reasons, so it has to be found anywhere in the list.
std::vector<FieldValueRow> entries(const std::vector<Entry>& list) {
  std::vector<FieldValueRow> out;
  for (const auto& e : list) {
    FieldValueRow row;
    row.candidate = supported_candidate("discogs", e.value);
    if (e.used_result) row.candidate.reasons = {"Matched title", std::string(kUsedSourceResultReason)};
    row.support.supporting_source_count = e.sources;
    row.support.max_source_support = e.max_source_support;
    row.value_key = e.value;
    out.push_back(row);
  }
  return out;
}

AutoFillPolicy policy(AutoFillSupportKind kind, std::uint64_t min_sources, std::optional<std::uint64_t> consensus) {
  AutoFillPolicy p;
  p.support_kind = kind;
  p.min_sources = min_sources;
  p.consensus_min_support = consensus;
  return p;
}

TEST(SupportedCandidate, ChoosesTheFirstValueMeetingTheRuleElseTheFirstValue) {
  using enum AutoFillSupportKind;
  struct Case {
    const char* name;
    AutoFillPolicy rules;
    std::vector<Entry> values;
    std::string chosen;
  };
  // An ordinary value is measured against the consensus figure, a used source result against the
  // minimum number of sources. With a minimum of 3 and a consensus of 1, used value "a" fails with
  // 2 sources, while "b" passes with 1. With a minimum of 1 and a consensus of 3, used value "a"
  // passes with 1.
  const std::vector<Case> cases = {
      {"two agreeing sources meet a consensus of 2", policy(agreeing_sources, 2, 2), {{"a", 1, 1}, {"b", 2, 1}}, "b"},
      {"one source found twice is not agreement", policy(agreeing_sources, 2, 2), {{"a", 1, 1}, {"b", 1, 2}}, "a"},
      {"one source found twice matches results", policy(matching_results, 2, 2), {{"a", 1, 1}, {"b", 1, 2}}, "b"},
      {"matching results still takes enough sources", policy(matching_results, 2, 2), {{"a", 1, 1}, {"b", 2, 1}}, "b"},
      {"one source takes any support", policy(one_source, 2, std::nullopt), {{"a", 0, 0}, {"b", 1, 1}}, "b"},
      {"nothing meets the rule: first value", policy(agreeing_sources, 3, 3), {{"a", 2, 5}, {"b", 2, 1}}, "a"},
      {"no consensus figure needs one source", policy(agreeing_sources, 3, std::nullopt), {{"a", 1, 1}}, "a"},
      {"a consensus of 0 counts as 1", policy(agreeing_sources, 3, 0), {{"a", 0, 0}, {"b", 1, 1}}, "b"},
      {"used result measured by min sources", policy(agreeing_sources, 3, 1),
       {{"a", 2, 1, true}, {"b", 1, 1}}, "b"},
      {"used result meets min sources", policy(agreeing_sources, 1, 3), {{"a", 1, 1, true}, {"b", 2, 1}}, "a"},
      {"min sources of 0 counts as 1", policy(agreeing_sources, 0, 5), {{"a", 0, 0, true}, {"b", 1, 1, true}}, "b"},
  };
  for (const auto& c : cases) {
    const auto rows = entries(c.values);
    const auto chosen = choose_supported_candidate(rows, c.rules);
    // A list with at least one value must give a choice even when no value meets the rule, so an
    // empty result is a failure in every case here.
    ASSERT_TRUE(chosen.has_value()) << c.name;
    EXPECT_EQ(chosen->value, c.chosen) << c.name;
  }
}

TEST(SupportedCandidate, NoValuesChooseNothingAndTheCandidateComesBackWhole) {
  EXPECT_FALSE(choose_supported_candidate({}, AutoFillPolicy{}).has_value());
  auto rows = entries({{"Blue", 2, 1, true}});
  // These members play no part in the choice. They are set so that the comparison below fails if
  // the candidate is rebuilt from its value instead of being returned whole.
  rows[0].candidate.score = 0.25;
  rows[0].candidate.evidence_ref = "result:7";
  const auto chosen = choose_supported_candidate(rows, policy(AutoFillSupportKind::agreeing_sources, 2, 2));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, rows[0].candidate);
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::auto_fill::inputs {
namespace {

TEST(ValueSupportEntries, ThePreferredGroupIsRaisedAndScoresAreTheWeakestBehindAValue) {
  auto scored = [](std::string source, std::string value, std::optional<double> score) {
    auto c = supported_candidate(std::move(source), std::move(value));
    c.score = score;
    return c;
  };
  // Both spellings of "Abbey Road" belong to one group, so its score is the lower of 90 and 40.
  // The manual score of 5 would be lower still, but it must not count.
  const std::vector<AutoFillPlanSnapshotCandidate> candidates = {
      scored("kerboai", "Abbey Road", 90.0), scored("discogs", "abbey road", 40.0),
      scored("manual", "Abbey Road", 5.0),  // manual input backs nothing
      scored("kerboai", "Let It Be", 70.0)};
  std::vector<FieldValueRow> groups(2);
  groups[0].value_key = "abbeyroad";
  groups[0].candidate = scored("kerboai", "Abbey Road", 90.0);
  groups[0].support.supporting_source_count = 2;
  groups[1].value_key = "letitbe";
  groups[1].candidate = scored("kerboai", "Let It Be", 70.0);
  groups[1].support.supporting_source_count = 1;

  // The cursor keeps the position between calls: each call returns the next group in order, then
  // nothing once both are used up. The group "letitbe" is preferred with a count of 3, which lifts
  // its own count of 1 and leaves the first group at 2.
  ValueSupportCursor cursor{groups, candidates, false, std::string("letitbe"), 3};
  const auto first = next_value_support_entry(cursor);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->candidate.score, 40.0);
  EXPECT_EQ(first->support.supporting_source_count, 2u);
  const auto second = next_value_support_entry(cursor);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->support.supporting_source_count, 3u);
  EXPECT_EQ(second->candidate.score, 70.0);
  EXPECT_FALSE(next_value_support_entry(cursor).has_value());

  // A preferred count below the group's own leaves it alone.
  ValueSupportCursor lower{groups, candidates, false, std::string("abbeyroad"), 1};
  // The result is the larger of the two counts, so a preferred count of 1 against the group's own
  // 2 gives 2.
  EXPECT_EQ(next_value_support_entry(lower)->support.supporting_source_count, 2u);
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
