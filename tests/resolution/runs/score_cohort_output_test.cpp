// What the panel score commands write: the entry and outcome objects (key
// order, keys left out when empty) and the view that decides which stored
// scores the listing answer shows. A stored row the view cannot use is left
// out silently, never failing the listing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/encode.hpp"
#include "resolution/runs/score_cohort_output.hpp"

namespace kerbonix::resolution::runs {
namespace {

// Checks how stored panel scores become views for the listing answer, and how entries, snapshots
// and outcomes are written as JSON. A stored row passes through source, availability, confidence
// and comparison checks, then through an optional key filter; a row that fails any of them yields
// no view instead of an error. This helper encodes a confidence result with one field, so the rows
// hold text made by the encoder the records use. The JSON tests compare dumped text, which fixes
// key order as well as content.
std::string confidence_text(int percent, std::vector<std::string> supporting) {
  sources::pipeline::ResolverPanelConfidenceResult result;
  result.percent = percent;
  result.field_count = 1;
  sources::pipeline::ResolverPanelFieldAssessment field;
  field.key = "artist";
  field.score = 60;
  field.supporting_sources = std::move(supporting);
  result.fields.push_back(field);
  return records::encode_text(result);
}

TEST(ScoreSnapshotView, KeepsOnlyUsableComparableRowsOfAvailableSources) {
  // Neither bestbuy nor wikipedia is in this set. The first makes a row's own source unavailable,
  // the second makes its only supporting family unavailable.
  const settings::SourceAvailability available = {SourceId::kerboai, SourceId::discogs, SourceId::ebay};
  const std::set<std::string> families = {"kerboai", "discogs", "ebay"};
  struct Case {
    const char* name;
    StoredScoreSnapshotRow row;
    bool kept;
  };
  const std::string good = confidence_text(70, {"ebay"});
  // Each rejected row differs from a usable one in a single respect, so a failure points at one
  // rule. A percent of 100 is rejected as saturated, while 70 is kept.
  const Case cases[] = {
      {"usable", {"k1", " Discogs ", R"([" d:1 ","d:1",""])", good}, true},
      {"unknown source", {"k1", "myspace", "[]", good}, false},
      {"source not available", {"k1", "bestbuy", "[]", good}, false},
      {"confidence not JSON", {"k1", "discogs", "[]", "{oops"}, false},
      {"no confidence", {"k1", "discogs", "[]", "null"}, false},
      {"saturated", {"k1", "discogs", "[]", confidence_text(100, {"ebay"})}, false},
      {"one family only", {"k1", "discogs", "[]", confidence_text(70, {"discogs"})}, false},
      {"second family not available", {"k1", "discogs", "[]", confidence_text(70, {"wikipedia"})}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty filter lets any key through, so only the row's own content decides here.
    const auto view = build_panel_score_snapshot_view(c.row, "sr3:s", {}, available, families);
    ASSERT_EQ(view.has_value(), c.kept);
    // A rejected row has no view to inspect, and reading one would be invalid.
    if (!view) continue;
    EXPECT_EQ(view->request_signature, "sr3:s");
    EXPECT_EQ(view->candidate_key, "k1");
    // " d:1 ", "d:1" and "" shrink to one key: the texts are trimmed, blanks dropped and repeats
    // removed.
    EXPECT_EQ(view->persist_keys, std::vector<std::string>{"d:1"});
    // The row's own source is joined with its supporting source, giving two families. " Discogs "
    // still resolves to discogs despite its blanks and capital.
    EXPECT_EQ(view->comparison_source_family_ids, (std::vector<std::string>{"discogs", "ebay"}));
    EXPECT_EQ(view->confidence.percent, 70);
  }
}

TEST(ScoreSnapshotView, KeyFilterPassesByCandidateKeyOrAnyPersistKey) {
  const settings::SourceAvailability available = {SourceId::discogs, SourceId::ebay};
  const std::set<std::string> families = {"discogs", "ebay"};
  const std::string good = confidence_text(70, {"ebay"});
  const std::vector<StoredScoreSnapshotRow> rows = {
      {" a ", "discogs", "[]", good},          // by its trimmed candidate key
      {"b", "discogs", R"(["p2"," p1 "])", good},  // by a persist key
      {"c", "discogs", R"(["p3"])", good},
      {"d", "discogs", "{}", good},  // no persist keys at all
  };
  // Either set can let a row in: " a " matches by its trimmed candidate key, b by the trimmed
  // persist key p1. Row c matches neither, and row d holds an object instead of an array, which
  // gives it no persist keys to match.
  ScoreKeyFilter filter;
  filter.candidate_keys = {"a"};
  filter.persist_keys = {"p1"};
  const auto views = collect_score_snapshot_views(rows, "sr3:s", filter, available, families);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].candidate_key, " a ");  // as stored
  EXPECT_EQ(views[1].candidate_key, "b");
  // With an empty filter, row d comes back too, so its unusable persist keys cost it only the
  // match and not the view.
  EXPECT_EQ(collect_score_snapshot_views(rows, "sr3:s", {}, available, families).size(), 4u);
}

TEST(ScoreAnswerJson, EntriesWriteKeysInOrderAndLeaveEmptyListsOut) {
  ResolverPanelScoreEntry entry;
  entry.id = " c1 ";
  entry.confidence = Json::object({{"percent", 70}});
  entry.confidence_signature = "abc";
  // The empty lists leave no key behind, but a missing assessment is still written as null.
  EXPECT_EQ(score_entry_to_json(entry).dump(),
            R"({"id":" c1 ","confidence":{"percent":70},"confidenceSignature":"abc","assessment":null})");
  entry.field_projections = {Json::object({{"inputField", "x"}})};
  entry.assessment = Json::object({{"source", "discogs"}});
  entry.comparison_source_family_ids = {"discogs", "ebay"};
  EXPECT_EQ(score_entry_to_json(entry).dump(),
            R"({"id":" c1 ","confidence":{"percent":70},"confidenceSignature":"abc",)"
            R"("fieldProjections":[{"inputField":"x"}],"assessment":{"source":"discogs"},)"
            R"("comparisonSourceFamilyIds":["discogs","ebay"]})");

  ResolverPanelScoreSnapshotEntry stored;
  stored.request_signature = "sr3:s";
  stored.candidate_key = "k";
  // A snapshot differs from an entry here: its empty persistKeys list is written as [], while the
  // empty family list is still left out.
  EXPECT_EQ(score_snapshot_entry_to_json(stored).dump(),
            R"({"requestSignature":"sr3:s","candidateKey":"k","persistKeys":[],"confidence":null,)"
            R"("confidenceSignature":null})");
  stored.comparison_source_family_ids = {"discogs", "ebay"};
  EXPECT_TRUE(score_snapshot_entry_to_json(stored).contains("comparisonSourceFamilyIds"));
}

TEST(ScoreAnswerJson, OutcomeMembersAndRefreshAnswer) {
  ResolverPanelScoreOutcome outcome;
  outcome.requested_count = 2;
  outcome.scored_count = 1;
  // The first candidate has no reason and so gets no "reason" key; the second shows a status and a
  // reason that share the same text.
  outcome.candidates = {{"a", ScoreCandidateStatus::scored, std::nullopt},
                        {"b", ScoreCandidateStatus::superseded, ScoreCandidateStatusReason::superseded}};
  EXPECT_EQ(score_outcome_to_json(outcome).dump(),
            R"({"requestedCount":2,"scoredCount":1,"candidates":[{"id":"a","status":"scored"},)"
            R"({"id":"b","status":"superseded","reason":"superseded"}]})");
  // The candidate key goes out with its blanks, so this step must not be relied on for trimming.
  EXPECT_EQ(score_cohort_member_to_json({"sr3:s", " k ", {"x"}}).dump(),
            R"({"requestSignature":"sr3:s","candidateKey":" k ","persistKeys":["x"]})");
  // The provenance travels as text, not as a nested object.
  EXPECT_EQ(provenance_refresh_answer_json(R"({"title":{}})").dump(), R"({"fieldProvenanceJson":"{\"title\":{}}"})");
}

}  // namespace
}  // namespace kerbonix::resolution::runs
