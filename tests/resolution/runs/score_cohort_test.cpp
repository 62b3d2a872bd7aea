// The candidate rules of panel scoring: which candidates are admitted, how
// results are matched back to the request by key, and what a stored score row
// holds. Each test's fixture is the smallest candidate list that shows a fault.

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "resolution/runs/score_cohort.hpp"
#include "resolution/runs/score_signature.hpp"

namespace kerbonix::resolution::runs {
namespace {

// Checks the steps that surround panel scoring: admitting candidates, matching results back to the
// request, and building work items and stored rows. Ids are trimmed to form keys, so " k " and "k"
// meet in the same map entry, while candidates and results keep the id as it was sent. The
// admission functions shrink the caller's list in place and record a status for what they block.
// Stored and fresh results are then drawn from two maps in request order, and rows are built from
// the results with the source and hash maps. The small builders below set only the members a test
// needs.
ResolverPanelCandidateInput candidate(std::string id, std::string source, resolution::scoring::FieldValueMap values = {}) {
  ResolverPanelCandidateInput c;
  c.id = std::move(id);
  c.source = std::move(source);
  c.field_values = std::move(values);
  return c;
}

// The result is optional, so a candidate can be listed as scored without a confidence; the row
// tests use this to get a "null" confidence.
ScoredCandidate scored(std::string id, std::optional<sources::pipeline::ResolverPanelConfidenceResult> result = {}) {
  ScoredCandidate s;
  s.id = std::move(id);
  s.result = std::move(result);
  return s;
}

// A result whose one counted field is backed by the given other sources.
sources::pipeline::ResolverPanelConfidenceResult backed_by(std::vector<std::string> supporting, bool counts = true) {
  sources::pipeline::ResolverPanelConfidenceResult result;
  result.percent = 70;
  sources::pipeline::ResolverPanelFieldAssessment field;
  field.key = "artist";
  field.supporting_sources = std::move(supporting);
  // When this is false the field's supporting sources must not count as comparison evidence, even
  // though they are listed.
  field.counts_toward_confidence = counts;
  // These three explanation members are filled in so that the snapshot row test can prove they are
  // stripped; left empty, that check could pass without any stripping.
  field.source_values = Json::array({"x"});
  field.score_breakdown = Json::object({{"base", 1}});
  field.field_math = Json(nullptr);
  result.fields.push_back(field);
  return result;
}

// Returns the ids untouched, blanks included, so a comparison also shows whether a function
// changed them.
std::vector<std::string> ids(const std::vector<ResolverPanelCandidateInput>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.id);
  return out;
}

TEST(ScoreCohortAdmission, OnlySourcesWithAutomaticScoringOnAreKept) {
  SourceScoringContextMap contexts;
  // Only bestbuy has automatic scoring on. "Best-Buy" and "bestbuy" both resolve to it, so a and d
  // stay.
  contexts[SourceId::bestbuy].auto_score = true;
  contexts[SourceId::discogs].auto_score = false;
  std::vector<ResolverPanelCandidateInput> candidates = {
      candidate("a", "Best-Buy"), candidate(" b ", "discogs"), candidate(" c ", "myspace"),
      candidate("  ", "wikidata"),  // blank: removed without a status
      candidate("d", "bestbuy")};
  ScoreCandidateStatusMap statuses;
  // Removes the blocked candidates from the list itself and adds their statuses to the map.
  retain_auto_score_candidates(candidates, contexts, statuses);
  EXPECT_EQ(ids(candidates), (std::vector<std::string>{"a", "d"}));
  const ScoreCandidateState blocked{ScoreCandidateStatus::blocked, ScoreCandidateStatusReason::auto_score_disabled};
  // Statuses are keyed by the trimmed id. An unknown source such as myspace is blocked with the
  // same reason as a source whose scoring is switched off.
  EXPECT_EQ(statuses, (ScoreCandidateStatusMap{{"b", blocked}, {"c", blocked}}));
}

TEST(ScoreCohortAdmission, ResultsNeedASecondSourceFamilyToCompareWith) {
  // The candidate's own family comes from this map. "nosource" is missing from it on purpose, so
  // its one supporting family has nothing to pair with.
  const CandidateSourceMap sources = {{"d1", SourceId::discogs}, {"d2", SourceId::discogs}, {"d3", SourceId::discogs}};
  std::vector<ScoredCandidate> results = {
      scored(" d1 ", backed_by({"eBay"})),
      scored("d2", backed_by({"discogs"})),          // its own family only
      scored("d3", backed_by({"ebay"}, false)),      // the field does not count
      scored("nosource", backed_by({"ebay"})),       // one family without the candidate's own
  };
  // The call below removes entries from results, so the full list is copied first for the second
  // run.
  const std::vector<ScoredCandidate> all = results;
  const std::set<std::string> every_family = {"bestbuy", "discogs", "ebay", "kerboai", "wikidata", "wikipedia"};
  ComparisonEvidenceMap evidence;
  ScoreCandidateStatusMap statuses;
  retain_results_with_comparable_evidence(results, sources, every_family, evidence, statuses);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].id, " d1 ");
  // The evidence is keyed by "d1" although the result keeps " d1 ". Its families are the
  // candidate's own, discogs, and the supporting "eBay", which is matched as ebay.
  EXPECT_EQ(evidence, (ComparisonEvidenceMap{{"d1", {"discogs", "ebay"}}}));
  const ScoreCandidateState missing{ScoreCandidateStatus::blocked,
                                    ScoreCandidateStatusReason::comparable_evidence_missing};
  EXPECT_EQ(statuses, (ScoreCandidateStatusMap{{"d2", missing}, {"d3", missing}, {"nosource", missing}}));

  // A family the listing has no source for compares nothing: d1 keeps only discogs.
  results = all;
  // Both maps are filled by the call, so entries of the first run would otherwise still be there
  // and spoil the counts below.
  evidence.clear();
  statuses.clear();
  retain_results_with_comparable_evidence(results, sources, {"discogs", "kerboai"}, evidence, statuses);
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(evidence.empty());
  // Without ebay in the family set, d1 drops to one family and joins the other three, so all four
  // are blocked.
  EXPECT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses.at("d1"), missing);
}

TEST(ScoreCohortAdmission, LocalInputKeepsKnownSourcesOfTheSetAndEveryUnknownOne) {
  auto comparison = [](std::string source) {
    ResolverPanelComparisonCandidateInput c;
    c.source = std::move(source);
    return c;
  };
  std::vector<ResolverPanelComparisonCandidateInput> corpus = {comparison("ebay"), comparison("Discogs "),
                                                               comparison("somewhere"), comparison("best_buy")};
  // ebay and best_buy are known sources outside the set and go. "Discogs " is recognised despite
  // its blank and capital, and "somewhere" stays because it names no known source.
  keep_comparison_candidates_of_sources(corpus, {SourceId::discogs});
  ASSERT_EQ(corpus.size(), 2u);
  EXPECT_EQ(corpus[0].source, "Discogs ");
  EXPECT_EQ(corpus[1].source, "somewhere");

  std::vector<ResolverPanelEvidenceCandidateInput> provenance(2);
  provenance[0].source = "kerboai";
  provenance[1].source = "user";
  // An empty set removes any known source, so kerboai goes. "user" is not a known source and
  // remains.
  keep_provenance_candidates_of_sources(provenance, {});
  ASSERT_EQ(provenance.size(), 1u);
  EXPECT_EQ(provenance[0].source, "user");
}

TEST(ScoreCohortKeys, MapsTakeTheLaterCandidateAndSkipUnknownSources) {
  // The first two ids trim to the same key, so the later candidate decides both the source, ebay,
  // and the content hash.
  const std::vector<ResolverPanelCandidateInput> candidates = {candidate(" k ", "discogs"), candidate("k", "ebay"),
                                                               candidate("u", "nowhere")};
  EXPECT_EQ(map_candidate_sources(candidates), (CandidateSourceMap{{"k", SourceId::ebay}}));
  const auto hashes = map_candidate_content_hashes(candidates);
  EXPECT_EQ(hashes.at("k"), compute_candidate_content_hash(candidates[1]));
  // The two maps differ for an unknown source: u has no entry in the source map but still gets a
  // hash, since a hash needs no known source.
  EXPECT_TRUE(hashes.contains("u"));
  EXPECT_EQ(
      unique_candidate_keys({candidate(" b", "x"), candidate("", "x"), candidate("a", "x"), candidate("b ", "x")}),
      (std::vector<std::string>{"b", "a"}));
}

TEST(ScoreCohortKeys, ResultsAnswerInRequestOrderOncePerMap) {
  ScoredResultMap stored = {{"k", scored("k", backed_by({"stored"}))}};
  // Results pair with candidates by position. The second result is empty and the fourth candidate
  // has no result at all, so only k and m enter the map.
  ScoredResultMap fresh = map_results_by_candidate(
      {candidate("k", "discogs"), candidate("skip", "discogs"), candidate("m", "ebay"), candidate("extra", "ebay")},
      {scored("k", backed_by({"fresh"})), std::nullopt, scored("m")});
  EXPECT_EQ(fresh.size(), 2u);

  // Stored results go before fresh ones, and each is used up once taken. " k " gets the stored
  // result, the first plain "k" the fresh one, and the second "k" finds neither map holding it.
  // "none" is unknown, which leaves three answers.
  const auto results = take_results_in_request_order({" k ", "m", "k", "k", "none"}, stored, fresh);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].id, " k ");  // answered as asked, blanks kept
  EXPECT_EQ(results[0].result->fields[0].supporting_sources[0], "stored");
  EXPECT_EQ(results[1].id, "m");
  EXPECT_EQ(results[2].id, "k");
  EXPECT_EQ(results[2].result->fields[0].supporting_sources[0], "fresh");
  // Both maps are empty because taking a result removes it; a caller that needs them afterwards
  // has to copy them first.
  EXPECT_TRUE(stored.empty());
  EXPECT_TRUE(fresh.empty());

  // " a " and "a" trim to one key, so three results give two keys.
  EXPECT_EQ(collect_result_keys({scored(" a "), scored("a"), scored("b")}),
            (std::unordered_set<std::string>{"a", "b"}));
}

TEST(ScoreCohortKeys, SelectionByPositionCopiesInPositionOrder) {
  const std::vector<ResolverPanelCandidateInput> candidates = {candidate("a", "x"), candidate("b", "x"),
                                                               candidate("c", "x")};
  // Position 2 appears twice, so the selection has to copy: moving the candidate out the first
  // time could leave nothing for the second.
  const std::vector<std::size_t> positions = {2, 0, 2};
  EXPECT_EQ(ids(select_candidates_by_index(candidates, positions)), (std::vector<std::string>{"c", "a", "c"}));
  // Three candidates make 0 to 2 the valid positions, so 3 is the first one past the end.
  const std::vector<std::size_t> outside = {3};
  // The program has to abort with "outside" in its error output. GoogleTest runs the statement in
  // a child process, so the test run itself goes on.
  EXPECT_DEATH((void)select_candidates_by_index(candidates, outside), "outside");
}

TEST(ScoreCohortCanonicalOrder, SortIsByCanonicalTextAndStable) {
  std::vector<Json> values = {Json::object({{"b", 1}, {"a", 2}}), Json("x"), Json::object({{"a", 2}, {"b", 1}}),
                              Json(1)};
  // With the tag added, both objects hold the same members, inserted in a different order.
  // Canonical text ignores that order, so only the z added to values[2] can separate them.
  values[0]["tag"] = "first";
  values[2]["tag"] = "first";
  values[2]["z"] = nullptr;
  sort_json_values_by_text(values);
  EXPECT_EQ(values[0], Json("x"));  // '"' sorts before digits and braces
  EXPECT_EQ(values[1], Json(1));
  // Both texts run equal up to the end of the tag. There the object with z goes on with a comma,
  // which has the lower character code, and the other closes.
  EXPECT_TRUE(values[2].contains("z"));  // ',' sorts before '}'
  EXPECT_FALSE(values[3].contains("z"));

  // The two objects have one canonical text but different insertion orders, so the first key
  // reveals which object came first after sorting.
  std::vector<Json> equal = {Json::object({{"a", 1}, {"b", 2}}), Json::object({{"b", 2}, {"a", 1}})};
  sort_json_values_by_text(equal);
  EXPECT_EQ(equal[0].begin().key(), "a");  // equal texts keep their order

  // Trims each text, drops blanks and keeps the first of equal texts. Case counts, so "X" stays
  // beside "y" and "x".
  EXPECT_EQ(dedupe_trimmed_texts({" x", "", "x ", "y", "  ", "X"}), (std::vector<std::string>{"x", "y", "X"}));
}

TEST(ScoreCohortRows, WorkItemsCarryTheRequestAndEachCandidatesHash) {
  const std::vector<ResolverPanelCandidateInput> candidates = {candidate(" a ", "discogs"), candidate("b", "ebay")};
  // Only a has a hash. Candidate b must still produce a work item, with an empty hash in its
  // place.
  const CandidateContentHashMap hashes = {{"a", "hash-a"}};
  // Leaving the last argument empty asks for explanation payloads, as the true at the end of both
  // expected items shows. Only an explicit false turns them off.
  const auto items = build_score_work_items(candidates, ListingId::read(" L1 ").value(), "sr3:s", hashes, std::nullopt);
  EXPECT_EQ(items, (std::vector<ScoreWorkItem>{{"L1", "sr3:s", "a", "hash-a", true}, {"L1", "sr3:s", "b", "", true}}));
  EXPECT_FALSE(build_score_work_items(candidates, ListingId::trusted("L1"), "sr3:s", hashes, false)[0].include_explanation_payloads);
}

TEST(ScoreCohortRows, SnapshotRowsAreStrippedKeyedAndSourced) {
  // Both keys are present so that the two lookups can be told apart: persist keys are found by the
  // id as sent, " a ", while the source and hash maps below are read with the trimmed "a".
  // Trimming the id before the persist key lookup would return "wrong".
  const std::map<std::string, std::vector<std::string>> persist_keys = {{" a ", {" discogs:1", "", "discogs:1 ", "x"}},
                                                                        {"a", {"wrong"}}};
  const CandidateSourceMap sources = {{"a", SourceId::discogs}};
  const CandidateContentHashMap hashes = {{"a", "hash-a"}};
  const auto rows =
      build_score_snapshot_rows({scored(" a ", backed_by({"ebay"})), scored("b")}, persist_keys, sources, hashes);
  // The build returns a wrapped value, so success has to be asserted before the rows are read.
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);

  const ScoreSnapshotRow& a = (*rows)[0];
  EXPECT_EQ(a.candidate_key, "a");
  EXPECT_EQ(a.source_id, "discogs");
  EXPECT_EQ(a.candidate_content_hash, "hash-a");
  // " discogs:1" and "discogs:1 " trim to one key and the blank text is dropped, leaving two of
  // four.
  EXPECT_EQ(a.persist_keys, (std::vector<std::string>{"discogs:1", "x"}));  // looked up by the id as sent
  EXPECT_EQ(a.persist_keys_json, R"(["discogs:1","x"])");
  const Json confidence = Json::parse(a.confidence_json);
  EXPECT_EQ(confidence["percent"], 70);
  const Json& field = confidence["fields"][0];
  EXPECT_EQ(field["key"], "artist");
  // The key and percent survive while the explanation members go, so a stored row keeps the score
  // but not the material that explains it.
  for (const char* member : {"sourceValues", "scoreBreakdown", "fieldMath"}) EXPECT_FALSE(field.contains(member));

  // Candidate b has no source, hash, persist keys or result. It still gets a row, with empty
  // texts, an empty array and a JSON null, so row positions keep matching the results.
  const ScoreSnapshotRow& b = (*rows)[1];
  EXPECT_EQ(b.source_id, "");
  EXPECT_EQ(b.candidate_content_hash, "");
  EXPECT_EQ(b.persist_keys_json, "[]");
  EXPECT_EQ(b.confidence_json, "null");
}

TEST(ScoreCohortRows, UnchangedSourcesNeedEqualContextsWithAutomaticScoringOn) {
  using Ref = resolution::provenance::ResolutionSourceRef;
  const Ref r1{1, std::array<std::string, 3>{"a", "b", "c"}};
  const Ref r2{2, std::nullopt};
  // The context from which the cases are derived. Each variant below changes one member of a copy,
  // so a key that drops out can be traced to that member.
  SourceScoringContextEntry base;
  base.auto_score = true;
  base.source_refs = {r1, r2};
  base.pair = std::pair<std::string, std::string>{"p", "q"};

  struct Case {
    const char* name;
    SourceScoringContextEntry after;
    bool collected;
  };
  // The same two references in another order count as a change, because the lists are compared in
  // order.
  SourceScoringContextEntry reordered = base;
  reordered.source_refs = {r2, r1};
  SourceScoringContextEntry off = base;
  off.auto_score = false;
  SourceScoringContextEntry other_pair = base;
  other_pair.pair->second = "Q";
  SourceScoringContextEntry triple = base;
  // No triple is set in the base context, so merely having one is already a difference.
  triple.triple = std::array<std::string, 3>{"", "", ""};
  const Case cases[] = {{"equal", base, true},
                        {"refs reordered", reordered, false},
                        {"pair differs", other_pair, false},
                        {"triple appears", triple, false}};
  // The three rows cover a known source in other letter case, an unknown source, and a source that
  // the later map lacks.
  const std::vector<ScoreSnapshotRow> rows = {{"k", "Discogs", "", {}, "[]", "null"},
                                              {"u", "nowhere", "", {}, "[]", "null"},
                                              {"e", "ebay", "", {}, "[]", "null"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ebay is in the earlier map only, so its row cannot be shown to be unchanged and its key is
    // left out in every case.
    const SourceScoringContextMap before = {{SourceId::discogs, base}, {SourceId::ebay, base}};
    const SourceScoringContextMap after = {{SourceId::discogs, c.after}};
    const auto keys = collect_unchanged_source_keys(rows, before, after);
    EXPECT_EQ(keys.contains("k"), c.collected);
    EXPECT_FALSE(keys.contains("e"));  // missing from one map
    EXPECT_FALSE(keys.contains("u"));
  }
  // Equal contexts are not enough: with automatic scoring off on both sides, no key is collected.
  const SourceScoringContextMap both_off = {{SourceId::discogs, off}};
  EXPECT_TRUE(collect_unchanged_source_keys(rows, both_off, both_off).empty());
}

TEST(ScoreCohortStatus, BlankKeysGetNoStatusAndLaterWritesWin) {
  ScoreCandidateStatusMap statuses;
  // A key that is blank after trimming is ignored without an error, so callers need not check for
  // it first.
  set_candidate_status(statuses, "  ", ScoreCandidateStatus::blocked, ScoreCandidateStatusReason::source_disabled);
  EXPECT_TRUE(statuses.empty());
  set_candidate_status(statuses, " a ", ScoreCandidateStatus::blocked, ScoreCandidateStatusReason::source_disabled);
  // " a " and "a" are one key, so this write replaces the blocked status set just before instead
  // of adding a second entry.
  set_candidate_status(statuses, "a", ScoreCandidateStatus::superseded, ScoreCandidateStatusReason::superseded);
  EXPECT_EQ(statuses.at("a").status, ScoreCandidateStatus::superseded);

  // A missing reason leaves its key out, while a present one is written as text after the status.
  EXPECT_EQ(score_candidate_status_entry_to_json({"a", ScoreCandidateStatus::scored, std::nullopt}).dump(),
            R"({"id":"a","status":"scored"})");
  EXPECT_EQ(score_candidate_status_entry_to_json(
                {"b", ScoreCandidateStatus::blocked, ScoreCandidateStatusReason::comparable_evidence_missing})
                .dump(),
            R"({"id":"b","status":"blocked","reason":"comparable_evidence_missing"})");
}

}  // namespace
}  // namespace kerbonix::resolution::runs
