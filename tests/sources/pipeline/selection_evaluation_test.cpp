// The one evaluation of a selection change: which refusal an update with
// several faults gets, what automation may do with a cohort score, and that a
// refused update leaves the caller's snapshot untouched.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/encode.hpp"
#include "sources/pipeline/selection_evaluation.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::sources::pipeline {
namespace {

using S = SelectionUpdateStatus;

SourceEvidenceCandidate evidence(std::string id, std::string kind, std::map<std::string, std::string> fields) {
  SourceEvidenceCandidate e;
  e.source_id = "discogs";
  e.result_id = std::move(id);
  e.evidence_kind = std::move(kind);
  e.field_values = std::move(fields);
  return e;
}

// The four candidates differ in their evidence, and the refusal cases build on that: release:1 has
// a usable title, release:2 a blank one, release:3 evidence of a kind that does not count as a
// result, and release:4 none.
SourceResultSnapshot snapshot() {
  SourceResultSnapshot s;
  s.status = SourceStatus::success;
  s.evidence = {evidence("release:1", "cached_result", {{"title", "One"}}),
                evidence("release:2", "cached_result", {{"title", "  "}}),
                evidence("release:3", "listing_field", {{"title", "Three"}})};
  for (const char* id : {"release:1", "release:2", "release:3", "release:4"}) {
    SourceCandidate c;
    c.id = id;
    s.candidates.push_back(c);
  }
  return s;
}

// The key goes in twice: as JSON text in `candidate_key`, which is later stamped into the
// selection's metadata, and in normalized form in `persist_keys`. It is put into the JSON
// unescaped, so it must hold no quotes or backslashes.
ScoreCohortMember member(std::string key, double score, std::vector<std::string> supporting) {
  ScoreCohortMember m;
  m.source = SourceId::discogs;
  m.score = score;
  m.request_signature = "sr3:req";
  m.candidate_key = "{\"resultKey\":\"" + key + "\"}";
  m.persist_keys = {normalize_candidate_key_for_source(SourceId::discogs, key)};
  m.supporting_source_ids = std::move(supporting);
  return m;
}

// With the threshold at 70, release:1 (85) and release:2 (90) pass and release:4 (69.9) just
// misses it. release:3 has the highest score, 99, but its two supporting entries fold to the one
// family discogs, which is not enough.
SelectionAuthorityContext context() {
  SelectionAuthorityContext c;
  c.cohort_members = {member("release:1", 85, {"discogs", "ebay"}), member("release:2", 90, {"discogs", "ebay"}),
                      member("release:4", 69.9, {"discogs", "ebay"}), member("release:3", 99, {"discogs", "Discogs "})};
  c.auto_use_thresholds.source_thresholds = {{"discogs", 70.0}};
  c.auto_use_thresholds.auto_use_active = true;
  c.auto_use_families = {"discogs", "ebay"};
  return c;
}

SourceResultSelectionUseOriginUpdate update(std::optional<std::string> result_id,
                                            std::optional<SourceSelectionUseOrigin> origin,
                                            std::optional<double> score = std::nullopt) {
  SourceResultSelectionUseOriginUpdate u;
  u.sourceId = "discogs";
  u.resultId = std::move(result_id);
  u.useOrigin = origin;
  u.assessmentScore = score;
  u.supportingSourceIds = std::vector<std::string>{"discogs", "ebay"};
  return u;
}

constexpr auto kManual = SourceSelectionUseOrigin::manual;
constexpr auto kObserved = SourceSelectionUseOrigin::observed;

// A case with several faults pins the order of the checks. release:4 has no evidence either, yet
// its low cohort score is reported. release:9 is unknown, yet an automatic use reports the lack of
// a cohort score, while a manual use, which needs none, reports the missing candidate.
TEST(SelectionEvaluation, TheFirstFailingCheckNamesTheRefusal) {
  struct Case {
    const char* name;
    SourceResultSelectionUseOriginUpdate update;
    S expected;
  } cases[] = {
      {"an out-of-range own score comes before a missing candidate", update(std::nullopt, kObserved, 100.5),
       S::invalid_assessment_score},
      {"NaN is no score", update("release:1", kObserved, std::nan("")), S::invalid_assessment_score},
      {"no key for an automatic use", update(std::nullopt, kObserved, 90), S::missing_candidate},
      {"a key no cohort member scored", update("release:9", kObserved, 90), S::invalid_assessment_score},
      {"one family twice is not enough support", update("release:3", std::nullopt, 90),
       S::invalid_supporting_sources},
      {"a cohort score under the threshold", update("release:4", kObserved, 90), S::invalid_assessment_score},
      {"a scored candidate without usable field values", update("release:2", kObserved, 90), S::missing_evidence},
      {"a user choice needs result evidence too", update("release:3", kManual), S::missing_evidence},
      {"a user choice of an unknown result", update("release:9", kManual), S::missing_candidate},
      {"a score refresh without an automatic selection",
       [] {
         auto u = update("release:1", kObserved, 85);
         u.assessmentRefreshOnly = true;
         return u;
       }(),
       S::missing_selection},
      {"a score refresh of a user choice changes nothing",
       [] {
         auto u = update("release:1", kManual, 85);
         u.assessmentRefreshOnly = true;
         return u;
       }(),
       S::unchanged},
      {"a withdrawal of nothing", [] {
         auto u = update("release:1", kManual);
         u.used = false;
         return u;
       }(),
       S::unchanged},
  };
  for (const auto& c : cases) {
    SourceResultSnapshot s = snapshot();
    // The evaluation works on the snapshot it is given, so the earlier copy, compared as encoded
    // text, reveals a partial write made before a refusal.
    const SourceResultSnapshot before = s;
    auto result = evaluate_source_selection_update(s, SourceId::discogs, c.update, context());
    EXPECT_EQ(result.status, c.expected) << c.name;
    EXPECT_FALSE(result.selection_changed) << c.name;
    EXPECT_EQ(records::encode_text(s), records::encode_text(before)) << c.name << ": the snapshot must stay";
  }
}

// The id is folded, the missing origin is taken as observed, and the caller's 99 and "wikidata"
// give way to the cohort member's 85 and its two families.
TEST(SelectionEvaluation, AnAuthorisedUseRecordsTheCohortScoreAndStampsItsReference) {
  SourceResultSnapshot s = snapshot();
  auto u = update("RELEASE:1 ", std::nullopt, 99);  // own score only has to be valid
  u.supportingSourceIds = std::vector<std::string>{"wikidata"};
  auto result = evaluate_source_selection_update(s, SourceId::discogs, u, context());
  ASSERT_EQ(result.status, S::applied);
  EXPECT_TRUE(result.selection_changed);
  ASSERT_TRUE(result.authorizing_score);
  ASSERT_TRUE(s.selection);
  EXPECT_EQ(s.selection->candidate_id, "release:1");
  EXPECT_EQ(s.selection->use_origin, kObserved);
  EXPECT_EQ(s.selection->assessment_score, 85.0);
  EXPECT_EQ(s.selection->supporting_source_ids, (std::vector<std::string>{"discogs", "ebay"}));
  // The stamp ties the selection to the scoring request and candidate that allowed it. It holds
  // the member's `candidate_key` text as it was, not the folded key.
  EXPECT_EQ((*s.selection->metadata)["authorizing_score"],
            (Json{{"candidate_key", "{\"resultKey\":\"release:1\"}"}, {"request_signature", "sr3:req"}}));
  // The repeat changes nothing although the caller's 99 differs from the stored 85, because the
  // cohort's values are what would be written again.
  auto again = evaluate_source_selection_update(s, SourceId::discogs, u, context());
  EXPECT_EQ(again.status, S::unchanged);
}

TEST(SelectionEvaluation, AutomationNeverReplacesOrWithdrawsTheUsersChoice) {
  SourceResultSnapshot s = snapshot();
  ASSERT_EQ(evaluate_source_selection_update(s, SourceId::discogs, update("release:1", kManual), context()).status,
            S::applied);
  // With the user's choice in place no cohort is needed, and nothing changes.
  auto automatic = evaluate_source_selection_update(s, SourceId::discogs, update("release:1", kObserved, 80),
                                                    empty_selection_authority_context());
  EXPECT_EQ(automatic.status, S::unchanged);
  EXPECT_EQ(s.selection->use_origin, kManual);

  // A withdrawal with an observed origin does not reach a manual selection, even one of the same
  // candidate, so the list keeps its entry.
  auto withdraw = update("release:1", kObserved);
  withdraw.used = false;
  EXPECT_EQ(evaluate_source_selection_update(s, SourceId::discogs, withdraw, context()).status, S::unchanged);
  ASSERT_EQ(s.selections.size(), 1u);

  // Clearing everything is the exception to that protection: the list and the primary selection
  // are both emptied although the origin is still observed.
  withdraw.clearScope = SourceSelectionClearScope::all;
  EXPECT_EQ(evaluate_source_selection_update(s, SourceId::discogs, withdraw, context()).status, S::applied);
  EXPECT_TRUE(s.selections.empty());
  EXPECT_FALSE(s.selection);
}

// Both selections are listed and the automatic one is primary. Withdrawing release:2 empties the
// primary slot, and the user's release:1 stays in the list without being promoted into it.
TEST(SelectionEvaluation, AnAutomaticWithdrawalKeepsTheUsersListedChoice) {
  SourceResultSnapshot s = snapshot();
  SourceSelection mine;
  mine.candidate_id = "release:1";
  mine.use_origin = kManual;
  SourceSelection automatic = mine;
  automatic.candidate_id = "release:2";
  automatic.use_origin = kObserved;
  s.selections = {mine, automatic};
  s.selection = automatic;
  auto withdraw = update("release:2", kObserved);
  withdraw.used = false;
  ASSERT_EQ(evaluate_source_selection_update(s, SourceId::discogs, withdraw, context()).status, S::applied);
  ASSERT_EQ(s.selections.size(), 1u);
  EXPECT_FALSE(s.selection) << "the new primary is one of the withdrawn candidate, and none is left";
  // Unlike the withdrawal, this call also removes the remaining manual entry, and it returns true
  // because something was cleared.
  EXPECT_TRUE(clear_snapshot_selections(s, SourceId::discogs, context()));
  EXPECT_TRUE(s.selections.empty());
}

// The new values go into the existing entry of release:1, so the count stays at three. The name "
// title " is trimmed to meet the stored one, and the entry's kind turns from cached_result into
// scored_result.
TEST(SelectionEvaluation, NewEvidenceForAScoredCandidateIsMergedInPlace) {
  SourceResultSnapshot s = snapshot();
  auto u = update("release:1", kObserved, 85);
  u.evidence = SourceResultSelectionEvidenceUpdate{{{" title ", "One"}, {"year", "1999"}}, "ref-7"};
  auto result = evaluate_source_selection_update(s, SourceId::discogs, u, context());
  ASSERT_EQ(result.status, S::applied);
  EXPECT_TRUE(result.evidence_changed);
  ASSERT_EQ(s.evidence.size(), 3u);
  EXPECT_EQ(s.evidence[0].evidence_kind, "scored_result");
  EXPECT_EQ(s.evidence[0].raw_ref, "ref-7");
  EXPECT_EQ(s.evidence[0].field_values, (std::map<std::string, std::string>{{"title", "One"}, {"year", "1999"}}));

  // Trimmed, both names are "title", but One and Uno differ. Neither value is picked, and the use
  // is refused as lacking evidence. The fresh snapshot matters because `s` already holds a
  // selection by now.
  auto clash = update("release:1", kObserved, 85);
  clash.evidence = SourceResultSelectionEvidenceUpdate{{{"title", "One"}, {"title ", "Uno"}}, std::nullopt};
  SourceResultSnapshot t = snapshot();
  EXPECT_EQ(evaluate_source_selection_update(t, SourceId::discogs, clash, context()).status, S::missing_evidence);
}

TEST(SelectionKeys, ScopesFamiliesAndResolution) {
  EXPECT_EQ(normalize_candidate_key_for_source(SourceId::discogs, std::string("LOT:+3:release 7")),
            SourceResultPartition::discogs_lot_candidate(3, "release:7"));
  EXPECT_EQ(normalize_candidate_key_for_source(SourceId::discogs, std::nullopt), SourceResultPartition::results());
  // Where `parse_candidate_scope_key` refuses a negative lot index, this function drops the lot
  // part and keeps the candidate.
  EXPECT_EQ(normalize_candidate_key_for_source(SourceId::discogs, std::string("lot:-1:release 7")),
            SourceResultPartition::candidate("release:7"));
  // The entry "user" is no source family and drops out, and Wikipedia counts as wikimedia.
  // Duplicates stay, so a caller that needs distinct families has to remove them itself.
  EXPECT_EQ(collect_source_family_keys(std::vector<std::string>{"user", "Discogs", "discogs", "Wikipedia"}),
            (std::vector<std::string>{"discogs", "discogs", "wikimedia"}));
  EXPECT_TRUE(supporting_sources_valid("discogs", std::vector<std::string>{"discogs", "Best Buy"},
                                       {"discogs", "bestbuy"}));
  // Support fails here because bestbuy is not among the allowed families. It fails in the next
  // check because the selected source, ebay, is not one of its own supporters, although all
  // families there are allowed.
  EXPECT_FALSE(supporting_sources_valid("discogs", std::vector<std::string>{"discogs", "Best Buy"}, {"discogs"}));
  EXPECT_FALSE(supporting_sources_valid("ebay", std::vector<std::string>{"discogs", "bestbuy"},
                                        {"discogs", "bestbuy", "ebay"}));
  SourceResultSnapshot s = snapshot();
  EXPECT_EQ(resolve_snapshot_result_key(s, " RELEASE:1 "), "release:1");
  EXPECT_EQ(resolve_snapshot_result_key(s, "https://www.discogs.com/release/4-x"), "release:4");
  EXPECT_EQ(resolve_snapshot_result_key(s, "  "), std::nullopt);
  // A blank source id falls back to the scope keys, where "nokey" has no source prefix and is
  // passed over.
  EXPECT_EQ(source_id_from_scope_keys(" ", std::vector<std::string>{"nokey", "discogs:release:1"}), SourceId::discogs);
  // The two spellings of release:1, with and without the source prefix, fold into one partition,
  // and the resultKey inside the JSON text adds release:2.
  EXPECT_EQ(collect_cohort_scope_keys(SourceId::discogs, "{\"resultKey\":\"release:2\"}",
                                      std::vector<std::string>{"Discogs:release:1", "release:1"}),
            (std::vector<SourceResultPartition>{SourceResultPartition::candidate("release:1"),
                                                SourceResultPartition::candidate("release:2")}));
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
