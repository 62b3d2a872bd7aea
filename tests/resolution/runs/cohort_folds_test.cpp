// Which stored panel scores may stand in for scoring again, and which persist
// keys listed candidates bring along.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/runs/cohort_folds.hpp"

namespace kerbonix::resolution::runs {
namespace {

// Builds confidence text complete enough to be read back, so a row is rejected for the reason its
// test names. The percent is the one part that varies.
std::string confidence(int percent) {
  const Json field = {{"key", "title"},          {"fieldPath", "title"},  {"label", "Title"},
                      {"value", "Blue Train"},   {"role", "identity"},    {"score", percent},
                      {"defaultWeight", 1.0},    {"effectiveWeight", 1.0}, {"weight", 1.0},
                      {"status", "supported"},   {"reason", ""},          {"supportingSources", {"ebay"}},
                      {"conflictingSources", Json::array()}, {"canAutoUse", true}};
  return Json{{"percent", percent},        {"fieldCount", 1},       {"supportedFieldCount", 1},
              {"conflictingFieldCount", 0}, {"corroboration", 50},   {"fields", {field}},
              {"notes", Json::array()}}
      .dump();
}

// A stored score is reused when its key is asked for, its non-empty hash equals the current one,
// its text parses to a confidence and its percent is below 100. Each rejected row breaks one of
// these conditions, so a lost check shows up as an extra key.
TEST(ReusableStoredScores, OnlyUnchangedReadableUnsaturatedRowsAreReused) {
  const std::unordered_map<std::string, std::string> now = {
      {"a", "h-a"}, {"b", "h-b"}, {"c", "h-c"}, {"d", "h-d"}, {"e", "h-e"}, {"f", "h-f"}, {"g", "h-g"}};
  const std::vector<StoredScoreRow> rows = {
      {"a", "h-a", confidence(80)},      // reused
      {"b", "", confidence(80)},         // stored without a hash
      {"c", "h-old", confidence(80)},    // the candidate changed since
      {"x", "h-x", confidence(80)},      // not asked for now
      {"d", "h-d", "{not json"},         // damaged text
      {"e", "h-e", "null"},              // stored without a confidence
      {"f", "h-f", confidence(100)},     // saturated
      {"g", "h-g", confidence(40)},
      {"g", "h-g", confidence(70)},      // a later row of a key wins
  };
  const ReusableScoreMap reused = collect_reusable_stored_scores(rows, now);
  // Comparing whole key sets catches wrongly reused rows as well as missing ones, in whatever
  // order the map yields them.
  std::unordered_set<std::string> keys;
  for (const auto& [key, _] : reused) keys.insert(key);
  EXPECT_EQ(keys, (std::unordered_set<std::string>{"a", "g"}));
  EXPECT_EQ(reused.at("a").percent, 80);
  // Both "g" rows are reusable, so 70 replaces 40 by position in the list, not because it is
  // higher.
  EXPECT_EQ(reused.at("g").percent, 70);
}

// Members decide the rows: one comes out for each member in the same order, even when it has no
// candidate, persist keys or score. The reusable scores and the flag affect just the assessment.
TEST(ScoreCohortMemberRows, OneRowPerMemberWithAssessmentsOnlyFromReusableScores) {
  const std::map<std::string, std::vector<std::string>> persist = {{"c1", {"discogs:release:1", "discogs:lot:2"}},
                                                                   {"c2", {"ebay:item:9"}}};
  resolution::scoring::ResolverPanelCandidateInput c1;
  c1.id = "c1";
  c1.source = "discogs";
  // The three members differ on purpose: c1 has a candidate and two persist keys, " c2 " needs
  // trimming and has no candidate, and c3 has neither candidate nor keys.
  const std::vector<ScoreCohortMember> members = {{"c1", c1}, {" c2 ", std::nullopt}, {"c3", std::nullopt}};

  // Assessments are allowed here but no score is reusable, so every row stays without one.
  const auto bare = collect_score_cohort_member_rows(members, persist, {}, true);
  ASSERT_EQ(bare.size(), 3u);
  EXPECT_EQ(bare[0].persist_keys, (std::vector<std::string>{"discogs:release:1", "discogs:lot:2"}));
  EXPECT_EQ(bare[1].persist_keys, (std::vector<std::string>{"ebay:item:9"}));  // looked up trimmed
  EXPECT_TRUE(bare[2].persist_keys.empty());
  for (const auto& row : bare) EXPECT_FALSE(row.assessment) << row.member.candidate_key;

  // c2 is left out, so it gets no assessment later, while c3 gets one from its score alone,
  // despite having no candidate or persist keys.
  const std::unordered_map<std::string, std::string> now = {{"c1", "h1"}, {"c3", "h3"}};
  const std::vector<StoredScoreRow> stored = {{"c1", "h1", confidence(80)}, {"c3", "h3", confidence(60)}};
  const ReusableScoreMap reusable = collect_reusable_stored_scores(stored, now);
  const auto assessed = collect_score_cohort_member_rows(members, persist, reusable, true);
  ASSERT_EQ(assessed.size(), 3u);
  ASSERT_TRUE(assessed[0].assessment);
  EXPECT_EQ((*assessed[0].assessment)["source"], "discogs");
  // The source prefix is taken off: "discogs:release:1" becomes "release:1", and the source stands
  // in its own field.
  EXPECT_EQ((*assessed[0].assessment)["resultKey"], "release:1");  // the member's first persist key
  EXPECT_EQ((*assessed[0].assessment)["confidence"]["resultScore"], 80);
  EXPECT_FALSE(assessed[1].assessment);
  ASSERT_TRUE(assessed[2].assessment);
  EXPECT_EQ((*assessed[2].assessment)["confidence"]["resultScore"], 60);

  // The same reusable scores are passed again, so the flag alone must suppress the assessments.
  for (const auto& row : collect_score_cohort_member_rows(members, persist, reusable, false)) {
    EXPECT_FALSE(row.assessment) << row.member.candidate_key;
  }
}

// The result is the union of the listed candidates' keys. "discogs:release:2" belongs to both c1
// and c2 and must vanish from both, "missing" adds nothing without raising an error, and c3's key
// stays out because c3 isn't listed.
TEST(RelatedPersistKeys, ListedCandidatesBringTheirKeysButTheExcludedOne) {
  const std::unordered_map<std::string, std::unordered_set<std::string>> by_candidate = {
      {"c1", {"discogs:release:1", "discogs:release:2"}},
      {"c2", {"discogs:release:2", "ebay:item:9"}},
      {"c3", {"wikidata:Q1"}}};
  const std::vector<std::string> listed = {"c1", "c2", "missing"};
  EXPECT_EQ(collect_related_persist_keys(by_candidate, listed, "discogs:release:2"),
            (std::unordered_set<std::string>{"discogs:release:1", "ebay:item:9"}));
  EXPECT_TRUE(collect_related_persist_keys(by_candidate, std::vector<std::string>{}, "").empty());
}

}  // namespace
}  // namespace kerbonix::resolution::runs
