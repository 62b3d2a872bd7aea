/*
 * Checks how a KerboAI answer becomes a source result, and how an earlier result's selections move
 * onto a fresh one. The first half feeds an answer and the item's details and specifics to
 * build_kerboai_source_result and reads back candidates, scores, evidence and request context. The
 * second half gives carry_source_selections two snapshots and sees which scores survive: the
 * choice itself is carried over, but its score may depend on the evidence on both sides. Small
 * builders keep each case down to the values that matter.
 */
#include "analysis/analysis_snapshot.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kerbonix::analysis {
namespace {

using sources::pipeline::SourceEvidenceCandidate;
using sources::pipeline::SourceResultSnapshot;
using sources::pipeline::SourceSelection;
using sources::pipeline::SourceSelectionUseOrigin;

// A null `confidence` leaves the answer's member unset. Each answer carries the same single note,
// so a test can check that notes are passed on.
kerboai::AnalyzeResponse answer_with(std::optional<std::string> title, std::optional<std::string> description,
                                     Json confidence = nullptr, bool success = true) {
  kerboai::AnalyzeResponse answer;
  answer.success = success;
  answer.notes = std::vector<std::string>{"a note"};
  answer.data = kerboai::AnalyzeData{};
  answer.data->title = std::move(title);
  answer.data->description = std::move(description);
  if (!confidence.is_null()) answer.data->confidence = confidence;
  return answer;
}

// A candidate without an id shows up as an empty string, so it still counts in the comparison.
std::vector<std::string> candidate_ids(const SourceResultSnapshot& snapshot) {
  std::vector<std::string> ids;
  for (const auto& c : snapshot.candidates) ids.push_back(c.id.value_or(""));
  return ids;
}

TEST(KerboAiSourceResult, OffersTheFieldValuesBestFirstWithOneEvidenceEntry) {
  const Json payload{{"template", Json{{"name", "T"}}}};
  // Confidence may come as a fraction or as a percentage: 0.4 and 0.9 become 40 and 90, while 80
  // stays 80.
  const auto answer = answer_with("Lamp", "Brass lamp", Json{{"title", 0.4}, {"description", 0.9}, {"Brand", 80}});
  // "title" is left out because the answer's own title has that name. The match is on exact case,
  // so "Title" is still offered.
  const kerboai::ValueMap details{{"title", "not a candidate"}, {"Title", "kept"}, {"brand", "Acme"}};
  // Color is blank and must not be offered.
  const kerboai::ValueMap specifics{{"Brand", "Acme"}, {"Color", " "}};
  const auto snapshot = build_kerboai_source_result(payload, answer, details, specifics, "kerboai:primary:L1:x", "ts");

  EXPECT_EQ(snapshot.status, sources::pipeline::SourceStatus::success);
  // Ordered by score, 90, 80, then 40, with the product details after them. Seven values went in;
  // the detail named "title" and the blank Color drop out, which leaves the five counted in the
  // metadata below.
  EXPECT_EQ(candidate_ids(snapshot),
            (std::vector<std::string>{"description", "item_specifics.Brand", "title", "product_details.Title",
                                      "product_details.brand"}));
  EXPECT_EQ(snapshot.candidates[0].score, 90.0);
  EXPECT_EQ(snapshot.candidates[1].score, 80.0) << "a bare name's score reaches the item specific";
  EXPECT_EQ(snapshot.candidates[2].score, 40.0);
  // The score was given for "Brand", and the product detail is called "brand", so it gets none.
  EXPECT_FALSE(snapshot.candidates[4].score);
  EXPECT_EQ(snapshot.candidates[0].payload, (Json{{"field", "description"}, {"value", "Brass lamp"}}));
  EXPECT_EQ(snapshot.candidates[0].reasons, std::vector<std::string>{"KerboAI found this value"});

  ASSERT_TRUE(snapshot.request_context);
  EXPECT_EQ(snapshot.request_context->query, "Lamp") << "the title, though it isn't first";
  EXPECT_EQ(snapshot.request_context->query_source, "kerboai");
  EXPECT_EQ(snapshot.request_context->idempotency_key, "kerboai:primary:L1:x");
  EXPECT_EQ((*snapshot.request_context->metadata)["candidate_count"], 5);
  EXPECT_EQ((*snapshot.request_context->metadata)["input"], payload);

  ASSERT_EQ(snapshot.evidence.size(), 1U);
  const SourceEvidenceCandidate& evidence = snapshot.evidence[0];
  EXPECT_EQ(evidence.result_id, "analysis");
  EXPECT_EQ(evidence.evidence_kind, "source_summary");
  EXPECT_EQ(evidence.raw_ref, "kerboai.response.data");
  EXPECT_EQ(evidence.field_values.size(), 5U);
  EXPECT_EQ(evidence.field_values.at("title"), "Lamp");
  EXPECT_EQ(snapshot.notes, std::vector<std::string>{"a note"});
  EXPECT_EQ((*snapshot.summary)["data"]["title"], "Lamp");
  EXPECT_EQ(snapshot.updated_at, "ts");
  EXPECT_FALSE(snapshot.selection);
}

// The request context and the summary are still filled, so a failed run leaves a record of what
// was asked and answered; only the offers and the query are missing.
TEST(KerboAiSourceResult, AnAnswerWithoutDataOffersNothingButKeepsItsStatus) {
  kerboai::AnalyzeResponse answer;
  answer.success = false;
  const auto snapshot = build_kerboai_source_result(Json::object(), answer, {}, {}, "k", "ts");
  EXPECT_EQ(snapshot.status, sources::pipeline::SourceStatus::failed);
  EXPECT_TRUE(snapshot.candidates.empty());
  EXPECT_TRUE(snapshot.evidence.empty());
  EXPECT_FALSE(snapshot.request_context->query);
  EXPECT_EQ((*snapshot.request_context->metadata)["candidate_count"], 0);
  EXPECT_TRUE(snapshot.notes.empty());
  ASSERT_TRUE(snapshot.summary);
  EXPECT_EQ((*snapshot.summary)["success"], false);
}

// Sets only the id and the field values, which are what the carry cases vary.
SourceEvidenceCandidate evidence(std::string id, std::map<std::string, std::string> values) {
  SourceEvidenceCandidate e;
  e.result_id = std::move(id);
  e.field_values = std::move(values);
  return e;
}

// The origin defaults to `observed`, the kind whose score depends on evidence. The fixed reason
// lets a test see that a selection was carried over whole and not built anew.
SourceSelection selection(std::string id, std::optional<double> score,
                          std::optional<SourceSelectionUseOrigin> origin = SourceSelectionUseOrigin::observed) {
  SourceSelection s;
  s.candidate_id = std::move(id);
  s.assessment_score = score;
  s.use_origin = origin;
  s.reasons = {"kept as it was"};
  return s;
}

// An empty `carried_score` means that the selection survives without its score, not that the
// selection is dropped.
struct CarryCase {
  const char* name;
  SourceSelection previous;
  std::vector<SourceEvidenceCandidate> previous_evidence;
  std::vector<SourceEvidenceCandidate> next_evidence;
  std::optional<double> carried_score;
};

// An automation score stands for the evidence it was computed on: it may
// survive a fresh result only where that evidence is exactly the same.
TEST(CarrySourceSelections, KeepsAnAutomationScoreOnlyOverUnchangedEvidence) {
  const auto same = evidence("analysis", {{"title", "Lamp"}, {"brand", "Acme"}});
  // The first case shows that ids match despite blanks around them and different case. With no
  // field values on either side the evidence is equal, yet there is nothing for the score to rest
  // on, so it goes. A score of 150 is dropped even over the same evidence. A manual choice keeps
  // its 80 though the new result has no evidence at all.
  const CarryCase cases[] = {
      {"unchanged", selection("analysis", 80), {same}, {evidence(" ANALYSIS ", {{"brand", "Acme"}, {"title", "Lamp"}})}, 80},
      {"value changed", selection("analysis", 80), {same}, {evidence("analysis", {{"title", "Lamp"}, {"brand", "Acme Co"}})},
       std::nullopt},
      {"gone from the new result", selection("analysis", 80), {same}, {}, std::nullopt},
      {"no field values before", selection("analysis", 80), {evidence("analysis", {})}, {evidence("analysis", {})},
       std::nullopt},
      {"score out of range", selection("analysis", 150), {same}, {same}, std::nullopt},
      {"the user's choice keeps its score", selection("analysis", 80, SourceSelectionUseOrigin::manual), {same}, {},
       80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SourceResultSnapshot previous;
    previous.selection = c.previous;
    // "other" has no evidence in any case, so its score of 50 must go each time, even when the one
    // beside it is kept.
    previous.selections = {c.previous, selection("other", 50)};
    previous.evidence = c.previous_evidence;
    SourceResultSnapshot next;
    next.evidence = c.next_evidence;
    // The fresh result brings a selection of its own, which the previous one has to replace.
    next.selection = selection("fresh", 99);
    carry_source_selections(previous, next);
    ASSERT_TRUE(next.selection);
    EXPECT_EQ(next.selection->candidate_id, "analysis");
    EXPECT_EQ(next.selection->assessment_score, c.carried_score);
    EXPECT_EQ(next.selection->reasons, std::vector<std::string>{"kept as it was"});
    ASSERT_EQ(next.selections.size(), 2U);
    EXPECT_EQ(next.selections[0].assessment_score, c.carried_score);
    EXPECT_FALSE(next.selections[1].assessment_score) << "no evidence of its own";
    EXPECT_EQ(next.evidence.size(), c.next_evidence.size()) << "the new material stays";
  }
}

// The previous snapshot is the only source of selections: when it has none, both the single
// selection and the list are emptied, even though the new result had filled them.
TEST(CarrySourceSelections, WithoutAPreviousSelectionTheNewOneIsDropped) {
  SourceResultSnapshot previous;
  SourceResultSnapshot next;
  next.selection = selection("fresh", 99);
  next.selections = {selection("fresh", 99)};
  carry_source_selections(previous, next);
  EXPECT_FALSE(next.selection);
  EXPECT_TRUE(next.selections.empty());
}

}  // namespace
}  // namespace kerbonix::analysis
