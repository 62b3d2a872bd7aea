// How complete a change's decision trace is judged: gap codes, the conflict
// summary worked out from candidates, the formula and the score.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decision_ledger/decision_trace.hpp"

namespace kerbonix::decision_ledger {
namespace {

using Codes = std::vector<std::string>;

// The starting point for the cases below. It scores 75 with candidates, formula and chain missing.
// A formula or a chain step alone lifts it to 100, so missing candidates are reported as a gap
// without lowering the score. Changing a field here shifts the expected scores of nearly all
// cases.
ApplyFieldChange base_change() {
  ApplyFieldChange change;
  change.field_path = "title";
  change.value = "Lamp";
  change.source = "kerboai";
  change.reasons = {"seen in photo"};
  change.evidence_ref = "photo:1";
  change.action = "applied";
  change.actor = "user";
  return change;
}

// The source is the same for each candidate, so whether two of them disagree rests on their value
// alone.
FieldDecisionCandidateInput candidate(std::string value) {
  FieldDecisionCandidateInput c;
  c.source = "s";
  c.value = std::move(value);
  return c;
}

// Runs each edit on a change of its own and compares codes and score separately, because the two
// are not tied together. Given codes replace the found ones, yet the score stays at 75. A given
// score is held within 0 to 100 (140 becomes 100, -3 becomes 0), yet the found codes stay.
TEST(DecisionTrace, GapCodesAndScoreFollowWhatTheTraceHolds) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and must do all
    // their work through the argument.
    void (*edit)(ApplyFieldChange&);
    Codes codes;
    double score;
  };
  const Case cases[] = {
      {"reference only", [](ApplyFieldChange&) {},
       {"missing_candidates", "missing_confidence_formula", "missing_decision_chain"}, 75.0},
      {"explain text is the formula", [](ApplyFieldChange& c) { c.explain_json = R"( {"w": 1} )"; },
       {"missing_candidates", "missing_decision_chain"}, 100.0},
      {"explain text that is no JSON", [](ApplyFieldChange& c) { c.explain_json = "{oops"; },
       {"missing_candidates", "missing_confidence_formula", "missing_decision_chain"}, 75.0},
      {"blank source loses the evidence point",
       [](ApplyFieldChange& c) { c.source = "  "; },
       {"missing_candidates", "missing_confidence_formula", "missing_decision_chain", "missing_source"}, 50.0},
      {"nothing at all",
       [](ApplyFieldChange& c) {
         // Replaces the whole change, so nothing of the base survives. The blank value then shows
         // that white space is reported as missing_value, just like no text.
         c = ApplyFieldChange{};
         c.value = " ";
       },
       {"missing_candidates", "missing_confidence_formula", "missing_decision_chain", "missing_evidence",
        "missing_reasons", "missing_source", "missing_value"},
       0.0},
      {"blank candidates still count as evidence",
       [](ApplyFieldChange& c) {
         // With the reference gone, the candidates are the only evidence left. Blank as they are,
         // they prevent both missing_candidates and missing_evidence and keep the score at 75.
         c.evidence_ref.reset();
         c.candidates = std::vector{candidate(" "), candidate("")};
       },
       {"missing_confidence_formula", "missing_decision_chain"}, 75.0},
      {"a chain step earns the last point",
       [](ApplyFieldChange& c) { c.decision_chain = std::vector{FieldDecisionChainStepInput{"pick", "Pick", {}, {}, {}}}; },
       {"missing_candidates", "missing_confidence_formula"}, 100.0},
      {"given codes replace the found ones, sorted once each",
       [](ApplyFieldChange& c) { c.trace_gap_codes = Codes{"zeta", "alpha", "zeta"}; }, {"alpha", "zeta"}, 75.0},
      {"an empty given list means no gaps", [](ApplyFieldChange& c) { c.trace_gap_codes = Codes{}; }, {}, 75.0},
      {"a given score is clamped high", [](ApplyFieldChange& c) { c.trace_completeness_score = 140.0; },
       {"missing_candidates", "missing_confidence_formula", "missing_decision_chain"}, 100.0},
      {"a given score is clamped low", [](ApplyFieldChange& c) { c.trace_completeness_score = -3.0; },
       {"missing_candidates", "missing_confidence_formula", "missing_decision_chain"}, 0.0},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case; a shared one would carry earlier edits into later expectations.
    ApplyFieldChange change = base_change();
    c.edit(change);
    const DecisionTraceAssessment trace = assess_decision_trace_completeness(change);
    // The vectors must match element by element, so the alphabetical order of the codes is part of
    // what is checked.
    EXPECT_EQ(trace.trace_gap_codes, c.codes) << c.name;
    EXPECT_EQ(trace.trace_completeness_score, c.score) << c.name;
  }
}

TEST(DecisionTrace, CandidatesThatDisagreeGiveAConflictSummary) {
  ApplyFieldChange change = base_change();
  change.value = " Red ";
  // Traced through: "Red " and "red" fall together under "red", giving a count of 2 shown as
  // "Red"; "  Blue" gives 1 shown as "Blue"; the blank one is dropped. That leaves two distinct
  // values, hence a conflict. The winner is the change's own value, blanks included.
  change.candidates = std::vector{candidate("Red "), candidate("red"), candidate("  Blue"), candidate("   ")};
  const DecisionTraceAssessment trace = assess_decision_trace_completeness(change);
  ASSERT_TRUE(trace.conflict_summary_json);
  // Members in key order, contenders by their lower-cased value, each shown as
  // first spelt with its white space collapsed.
  EXPECT_EQ(trace.conflict_summary_json->dump(),
            R"({"conflicting":true,"contenders":[{"count":1,"value":"Blue"},{"count":2,"value":"Red"}],)"
            R"("unique_values":2,"winner_value":" Red "})");
  EXPECT_NE(std::find(trace.trace_gap_codes.begin(), trace.trace_gap_codes.end(), "source_conflict_detected"),
            trace.trace_gap_codes.end());

  // Differences in case and outer blanks are no disagreement. A summary is still produced, with
  // conflicting set to false, so its presence alone does not mean a conflict.
  change.candidates = std::vector{candidate("Red"), candidate(" RED ")};
  const DecisionTraceAssessment agreeing = assess_decision_trace_completeness(change);
  EXPECT_EQ(agreeing.conflict_summary_json->at("conflicting"), false);
  EXPECT_EQ(std::find(agreeing.trace_gap_codes.begin(), agreeing.trace_gap_codes.end(), "source_conflict_detected"),
            agreeing.trace_gap_codes.end());

  // When no candidate holds any text there is nothing to compare, and no summary is made at all.
  change.candidates = std::vector{candidate(" "), candidate("")};
  EXPECT_FALSE(assess_decision_trace_completeness(change).conflict_summary_json);
}

// Values stated on the change take precedence over what could be worked out. The candidates "a"
// and "b" disagree and the explain text holds a usable formula, so a derived result would be seen
// at once in place of the given one.
TEST(DecisionTrace, WhatTheChangeStatesWins) {
  ApplyFieldChange change = base_change();
  change.candidates = std::vector{candidate("a"), candidate("b")};
  // An array, not the usual object, to show that a given summary is passed on in whatever form it
  // has.
  change.conflict_summary_json = Json::array({"given"});
  change.confidence_formula_json = Json{{"given", true}};
  change.explain_json = R"({"ignored":1})";
  change.trace_artifact_kind = "  resolver_trace ";
  const DecisionTraceAssessment trace = assess_decision_trace_completeness(change);
  EXPECT_EQ(trace.conflict_summary_json, Json::array({"given"}));
  EXPECT_EQ(trace.confidence_formula_json, (Json{{"given", true}}));
  EXPECT_EQ(trace.trace_artifact_kind, "resolver_trace");
  // A summary that is no object never flags a conflict.
  EXPECT_EQ(std::find(trace.trace_gap_codes.begin(), trace.trace_gap_codes.end(), "source_conflict_detected"),
            trace.trace_gap_codes.end());

  // A kind of blanks alone is treated as not given and yields the default, whereas the padded name
  // above was only trimmed.
  change.trace_artifact_kind = "   ";
  change.conflict_summary_json = Json();  // null counts as absent: worked out again
  const DecisionTraceAssessment fallback = assess_decision_trace_completeness(change);
  EXPECT_EQ(fallback.trace_artifact_kind, "trace_artifact");
  ASSERT_TRUE(fallback.conflict_summary_json);
  // The count of 2 comes from the candidates "a" and "b", which shows that the summary was derived
  // anew and the earlier array is not kept.
  EXPECT_EQ(fallback.conflict_summary_json->at("unique_values"), 2);
}

}  // namespace
}  // namespace kerbonix::decision_ledger
