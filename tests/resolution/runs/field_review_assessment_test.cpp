// Auto Fill's review of a picked value: the weakest part decides, the fixed
// review options apply, and the explanation says how the value is shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/runs/review.hpp"

namespace kerbonix::resolution::runs {
namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;
using Reasons = std::vector<std::string>;

// Builds a plan candidate from just the four parts these tests vary; the rest keep their defaults.
// A score left absent stays absent rather than turning into 0, and a formula is attached only when
// a test passes one.
AutoFillPlanSnapshotCandidate candidate(std::string source, std::string value, std::optional<double> score,
                                        std::optional<Json> formula = std::nullopt) {
  AutoFillPlanSnapshotCandidate c;
  c.source = std::move(source);
  c.value = std::move(value);
  c.score = score;
  c.confidence_formula_json = std::move(formula);
  return c;
}

// Reads a missing list as an empty one, so a case that expects no reasons passes either way. The
// check must come first because operator[] on a const Json must not be given a missing key.
Reasons reasons_of(const Json& explain) {
  if (!explain.contains("review_reasons")) return {};
  return explain["review_reasons"].get<Reasons>();
}

TEST(FieldReviewAssessment, ReasonsAndDisplayState) {
  struct Case {
    std::string name;
    std::vector<AutoFillPlanSnapshotCandidate> candidates;
    std::string path;
    std::string value;
    bool multi;
    bool require_identifier;
    Reasons reasons;
    std::string display;
    std::uint64_t sources;
  };
  const std::vector<AutoFillPlanSnapshotCandidate> two_at_60 = {candidate("ebay", "Blue", 60.0),
                                                                candidate("discogs", "blue", 55.0)};
  // Reasons and display state are judged apart. A score of 60 from two sources gives a reason but
  // still shows as confidence, while an unmet identifier requirement, fewer than two sources or a
  // score of 0 shows as review. In the last row two candidates at 95 leave one source, since the
  // manual one is not counted.
  for (const Case& c : std::vector<Case>{
           {"two sources under the threshold still show as confident", two_at_60, "item_specifics.color", "Blue",
            false, false, {"score_below_threshold"}, "confidence", 2},
           {"an identifier requirement forces review", two_at_60, "item_specifics.color", "Blue", false, true,
            {"identifier_required", "score_below_threshold"}, "review", 2},
           {"a barcode field meets the identifier requirement", two_at_60, "item_specifics.upc", "Blue", false, true,
            {"score_below_threshold"}, "confidence", 2},
           {"one source, whatever the score", {candidate("ebay", "Blue", 99.0)}, "item_specifics.color", "Blue",
            false, false, {"insufficient_source_agreement"}, "review", 1},
           {"well supported and scored", {candidate("ebay", "Blue", 95.0), candidate("discogs", "Blue", 90.0)},
            "item_specifics.color", "Blue", false, false, {}, "confidence", 2},
           {"score 0 is never confident",
            {candidate("ebay", "Blue", 0.0), candidate("discogs", "Blue", 0.0), candidate("kerboai", "Blue", 0.0)},
            "item_specifics.color", "Blue", false, false, {"score_below_threshold"}, "review", 3},
           {"manual input is no source", {candidate("manual", "Blue", 95.0), candidate("ebay", "Blue", 95.0)},
            "item_specifics.color", "Blue", false, false, {"insufficient_source_agreement"}, "review", 1},
       }) {
    const auto out = assess_field_review(c.candidates, {}, c.candidates.front(), c.path, c.value, c.multi,
                                         c.require_identifier);
    EXPECT_EQ(reasons_of(out.explain_json), c.reasons) << c.name;
    EXPECT_EQ(out.review_needed, !c.reasons.empty()) << c.name;
    EXPECT_EQ(out.explain_json["confidence_display_state"], c.display) << c.name;
    EXPECT_EQ(out.explain_json["supporting_source_count"], c.sources) << c.name;
    EXPECT_EQ(out.explain_json["agreeing_sources"], c.sources) << c.name;
  }
}

TEST(FieldReviewAssessment, ExplanationCarriesTheFixedOptionsAndTheValuesFigures) {
  const std::vector<AutoFillPlanSnapshotCandidate> candidates = {
      candidate("ebay", "Blue", 60.0), candidate("discogs", "blue", 55.0), candidate("kerboai", "Red", 20.0)};
  const auto out = assess_field_review(candidates, {}, candidates.front(), "item_specifics.color", " Blue ", false,
                                       false);
  const Json& e = out.explain_json;
  EXPECT_EQ(e["threshold"], 80.0);
  EXPECT_EQ(e["min_sources"], 2);
  EXPECT_EQ(e["contender_count"], 3);
  // 60 - 55: the margin lies between the two best candidates although both say blue. Measured
  // between distinct values it would be 60 - 20 = 40.
  EXPECT_EQ(e["candidate_margin"], 5.0);
  EXPECT_EQ(e["review_needed"], true);
  EXPECT_EQ(e["score"], 60.0);  // the best score of the candidates behind the value
  EXPECT_EQ(e["selected_value_evidence_count"], 2);
  EXPECT_FALSE(e.contains("inputs"));
}

TEST(FieldReviewAssessment, MultiValuedFieldIsJudgedByItsWeakestValue) {
  // Split into parts, Red has three sources (ebay, discogs and kerboai) while Blue has ebay alone,
  // so Blue decides and the field gets 1. All scores are above 80, which leaves source agreement
  // as the sole reason.
  const std::vector<AutoFillPlanSnapshotCandidate> candidates = {
      candidate("ebay", "Red, Blue", 90.0), candidate("discogs", "Red", 90.0), candidate("kerboai", "red", 90.0)};
  const auto out = assess_field_review(candidates, {}, candidates.front(), "item_specifics.color", "Red, Blue", true,
                                       false);
  EXPECT_EQ(out.explain_json["supporting_source_count"], 1);
  EXPECT_EQ(reasons_of(out.explain_json), Reasons{"insufficient_source_agreement"});
  EXPECT_EQ(out.explain_json["confidence_display_state"], "review");

  // The same pick read as one value is backed by the one candidate that says it all.
  const auto single = assess_field_review(candidates, {}, candidates.front(), "item_specifics.color", "Red, Blue",
                                          false, false);
  EXPECT_EQ(single.explain_json["supporting_source_count"], 1);
}

TEST(FieldReviewAssessment, PickWithoutAnyValueHasNoSupport) {
  const std::vector<AutoFillPlanSnapshotCandidate> candidates = {candidate("ebay", "Blue", 90.0),
                                                                 candidate("discogs", "Blue", 90.0)};
  // Split at its commas the pick gives just blank parts; read whole it is commas and blanks. Both
  // readings must end with zero support, although the candidates agree on Blue.
  for (bool multi : {true, false}) {
    const auto out = assess_field_review(candidates, {}, candidates.front(), "item_specifics.color", " , ,  ", multi,
                                         false);
    const Json& e = out.explain_json;
    // The score key is left out rather than set to 0, and an absent score still counts as below
    // the threshold.
    EXPECT_FALSE(e.contains("score")) << multi;
    EXPECT_EQ(e["supporting_source_count"], 0) << multi;
    EXPECT_EQ(e["selected_value_evidence_count"], 0) << multi;
    // The extra parentheses keep the macro from taking the comma inside the braces as an argument
    // separator.
    EXPECT_EQ(reasons_of(e), (Reasons{"score_below_threshold", "insufficient_source_agreement"})) << multi;
    EXPECT_EQ(e["confidence_display_state"], "review") << multi;
  }
}

TEST(FieldReviewAssessment, ConflictAndInputsComeOnlyFromTheSelectedCandidatesOwnValue) {
  // Just the conflict reason and `inputs` may pass from this formula into the explanation; `other`
  // is there to show that the rest of it is not copied along.
  const Json formula = {{"review_reasons", {"source_conflict"}}, {"inputs", {{"a", 1}}}, {"other", true}};
  const std::vector<AutoFillPlanSnapshotCandidate> candidates = {candidate("ebay", "Blue Note", 95.0, formula),
                                                                 candidate("discogs", "Blue Note", 95.0)};
  struct Case {
    std::string value;
    bool multi;
    bool conflict;
  };
  // Case and punctuation don't matter when the pick is compared with the selected candidate, but
  // the additional s in Blue Notes makes it another value, so nothing of the formula applies.
  for (const Case& c : std::vector<Case>{
           {"blue-note!", false, true},  // the same value in compact form
           {"Blue Note", true, false},   // a multi-valued field never takes them
           {"Blue Notes", false, false},
       }) {
    const auto out = assess_field_review(candidates, {}, candidates.front(), "item_specifics.label", c.value, c.multi,
                                         false);
    const Reasons reasons = reasons_of(out.explain_json);
    // Counts this one reason rather than comparing the whole list, because a pick such as Blue
    // Notes, which no candidate holds, can bring reasons of its own.
    EXPECT_EQ(std::ranges::count(reasons, "source_conflict"), c.conflict ? 1 : 0) << c.value;
    EXPECT_EQ(out.explain_json.contains("inputs"), c.conflict) << c.value;
    if (c.conflict) {
      EXPECT_EQ(out.explain_json["inputs"], formula["inputs"]);
      EXPECT_FALSE(out.explain_json.contains("other"));
      EXPECT_EQ(out.explain_json["confidence_display_state"], "review");
    }
  }
}

TEST(FieldReviewAssessment, PrecomputedSupportRowsWinAndMissingOnesFallBack) {
  const std::vector<AutoFillPlanSnapshotCandidate> candidates = {candidate("ebay", "Blue", 95.0)};
  // These figures could not come from the single candidate, which would give 1 source and a score
  // of 95, so seeing 3, 7 and 91 shows that the row was used.
  ValueSourceSupport three;
  three.results_complete = true;
  three.supporting_source_count = 3;
  three.total_support = 7;
  three.best_score = 91.0;
  const std::vector<ValueSupportRow> rows = {{"blue", three}};
  const auto from_row =
      assess_field_review(candidates, rows, candidates.front(), "item_specifics.color", "BLUE", false, false);
  EXPECT_EQ(from_row.explain_json["supporting_source_count"], 3);
  EXPECT_EQ(from_row.explain_json["selected_value_evidence_count"], 7);
  EXPECT_EQ(from_row.explain_json["score"], 91.0);

  // Rows exist but none is for blue. The three sources of red must not leak into the answer, which
  // falls back to counting the lone ebay candidate.
  const std::vector<ValueSupportRow> other = {{"red", three}};
  const auto fallback =
      assess_field_review(candidates, other, candidates.front(), "item_specifics.color", "Blue", false, false);
  EXPECT_EQ(fallback.explain_json["supporting_source_count"], 1);
}

// Three counts of the same type follow one another: sources, results, then total support. Swapping
// two of them still compiles and changes which key a case tests.
ValueSourceSupport support(std::uint64_t sources, std::uint64_t results, std::uint64_t total, bool complete,
                           std::optional<double> score) {
  ValueSourceSupport s;
  s.supporting_source_count = sources;
  s.supporting_result_count = results;
  s.total_support = total;
  s.results_complete = complete;
  s.best_score = score;
  return s;
}

TEST(WeakestValue, OrderOfTheKeys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each pair is judged both ways round, and a tie is expected as false twice, so neither side may
  // be called weaker when nothing sets them apart.
  struct Case {
    const char* name;
    ValueSourceSupport a;
    ValueSourceSupport b;
    bool a_weaker;
    bool b_weaker;
  };
  // The keys apply in turn: sources, results, support per result, best score. In the third row 6 /
  // 4 = 1.5 against 4 / 4 = 1 makes the first side weaker despite its 99. With one side incomplete
  // the ratio is passed over, so 99 against 10 decides and the second side is weaker.
  for (const Case& c : std::vector<Case>{
           {"fewer sources, whatever the results", support(1, 9, 9, true, 99.0), support(2, 2, 2, true, 10.0), true,
            false},
           {"same sources, fewer results", support(2, 3, 3, true, 99.0), support(2, 4, 4, true, 10.0), true, false},
           {"more support per result", support(2, 4, 6, true, 99.0), support(2, 4, 4, true, 10.0), true, false},
           {"ratio skipped when one is incomplete", support(2, 4, 6, false, 99.0), support(2, 4, 4, true, 10.0), false,
            true},
           {"equal ratios fall to the score", support(2, 4, 4, true, 50.0), support(2, 4, 4, true, 60.0), true,
            false},
           {"absent score is the lowest", support(2, 4, 4, true, std::nullopt), support(2, 4, 4, true, -5.0), true,
            false},
           {"NaN and absent tie", support(2, 4, 4, true, nan), support(2, 4, 4, true, std::nullopt), false, false},
           {"equal is not weaker", support(2, 4, 4, true, 70.0), support(2, 4, 4, true, 70.0), false, false},
       }) {
    EXPECT_EQ(is_weaker_value_support(c.a, c.b), c.a_weaker) << c.name;
    EXPECT_EQ(is_weaker_value_support(c.b, c.a), c.b_weaker) << c.name;
  }
}

TEST(WeakestValue, FoldKeepsTheEarlierOnTiesAndSkipsBlanks) {
  const std::vector<AutoFillPlanSnapshotCandidate> candidates = {
      candidate("ebay", "Red", 90.0), candidate("discogs", "Red", 90.0), candidate("ebay", "Blue", 90.0),
      candidate("discogs", "Green", 90.0)};
  const WeakestValue start{"Red", resolution::inputs::summarize_value_source_support(candidates, "Red", false)};

  // A blank would have no support and so be the weakest of all; it must be skipped, or it would
  // replace Red.
  const std::vector<std::string> blanks = {"", ""};
  EXPECT_EQ(fold_review_field_matches(start, blanks, candidates, {}, false).value, "Red");

  // Blue and Green have one source each at 90. Blue replaces Red, which has two, then Green only
  // equals Blue and the earlier value stays.
  const std::vector<std::string> ties = {"", "Blue", "Green"};
  EXPECT_EQ(fold_review_field_matches(start, ties, candidates, {}, false).value, "Blue");

  // Here the fold starts at Blue with 1 source, and the match Red with 2 is stronger, so the start
  // is kept.
  const std::vector<std::string> stronger = {"Red"};
  const WeakestValue weak{"Blue", resolution::inputs::summarize_value_source_support(candidates, "Blue", false)};
  EXPECT_EQ(fold_review_field_matches(weak, stronger, candidates, {}, false).value, "Blue");
}

}  // namespace
}  // namespace kerbonix::resolution::runs
