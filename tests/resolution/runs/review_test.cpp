// The review verdict of a resolved field and the keys it leaves in the field's
// explanation.

#include <gtest/gtest.h>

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

// Checks three steps of a field's review: the margin between its best candidate scores, the list
// of reasons that call for review, and the writing of the verdict into the explanation JSON. The
// reasons come from the path, the candidates, the decision, the agreeing count, a marker text and
// the options, and a non-empty list is what makes review needed. The annotation step takes the
// verdict and its numbers as plain arguments, so it is tested here without running the other two.
// Out-of-range thresholds, margins and source minimums are pulled into their bands, and the
// expected values below rest on that.
AutoFillPlanSnapshotCandidate review_candidate(std::string source, std::string value, std::optional<double> score) {
  AutoFillPlanSnapshotCandidate c;
  c.source = std::move(source);
  c.value = std::move(value);
  c.score = score;
  return c;
}

TEST(CandidateMargin, BestMinusSecondAtLeastZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<std::optional<double>> scores;
    double margin;
  };
  // A missing second score counts as 0, so a lone 42 has a margin of 42. A lone -3 would give -3
  // and is raised to 0. With NaN left out, 60 and 50 remain and give 10.
  for (const Case& c : std::vector<Case>{
           {{91.0, std::nullopt, 84.5}, 6.5},  // order of the list does not matter
           {{84.5, 91.0}, 6.5},
           {{-3.0}, 0},
           {{42.0}, 42},
           {{}, 0},
           {{std::nullopt, std::nullopt}, 0},
           {{70.0, 70.0}, 0},
           {{nan, 60.0, 50.0}, 10},  // NaN is no score
       }) {
    // The message carries only the length of the score list, which helps to find the failing row
    // but does not identify it by itself when lengths repeat.
    EXPECT_DOUBLE_EQ(compute_candidate_margin(c.scores), c.margin) << c.scores.size();
  }
}

TEST(FieldReviewReasons, RulesInTheirFixedOrder) {
  struct Case {
    std::string name;
    std::string path;
    std::optional<double> decision_score;  // nullopt: no decision at all
    // Each row of the table gives a count, so the agreement rule is tested apart from the counting
    // of families, which has its own test below.
    std::optional<std::uint64_t> agreeing;
    std::optional<std::string> marker;
    ResolveFieldsOptions options;
    Reasons reasons;
  };
  const ResolveFieldsOptions none;
  ResolveFieldsOptions threshold80;
  threshold80.review_threshold = 80;
  // Scores are held against at most 100, so 150 acts as 100: a score of 99.5 fails, while 100
  // would pass.
  ResolveFieldsOptions threshold150;
  threshold150.review_threshold = 150;
  // A threshold of -5 acts as 0, which a score of 0 meets exactly.
  ResolveFieldsOptions threshold_negative;
  threshold_negative.review_threshold = -5;
  ResolveFieldsOptions min1;
  min1.min_sources = 1;
  ResolveFieldsOptions min2;
  min2.min_sources = 2;
  // The minimum is capped at two agreeing sources. With 5 requested, a count of 2 already passes;
  // without the cap this row would report insufficient agreement.
  ResolveFieldsOptions min5;
  min5.min_sources = 5;
  ResolveFieldsOptions identifier;
  identifier.require_identifier = true;
  // Turns on the three option-driven rules together. With the conflict marker added in the last
  // row, all four reasons appear and their order can be checked.
  ResolveFieldsOptions everything;
  everything.require_identifier = true;
  everything.review_threshold = 80;
  everything.min_sources = 2;

  const std::vector<Case> cases = {
      {"threshold met exactly", "title", 80.0, 1, std::nullopt, threshold80, {}},
      {"threshold just missed", "title", 79.99, 1, std::nullopt, threshold80, {"score_below_threshold"}},
      {"threshold over 100 is 100", "title", 99.5, 1, std::nullopt, threshold150, {"score_below_threshold"}},
      {"negative threshold is 0", "title", 0.0, 1, std::nullopt, threshold_negative, {}},
      {"no decision scores 0", "title", std::nullopt, 1, std::nullopt, threshold80,
       {"score_below_threshold"}},
      {"one source enough without minimum", "title", 50.0, 1, std::nullopt, none, {}},
      {"one source enough with minimum 1", "title", 50.0, 1, std::nullopt, min1, {}},
      {"zero sources never enough", "title", 50.0, 0, std::nullopt, none, {"insufficient_source_agreement"}},
      {"minimum 2 wants two", "title", 50.0, 1, std::nullopt, min2, {"insufficient_source_agreement"}},
      {"minimum 5 still wants two", "title", 50.0, 2, std::nullopt, min5, {}},
      {"identifier on a barcode path", "item_specifics.UPC", 50.0, 1, std::nullopt, identifier, {}},
      {"identifier on a barcode path any case", "ITEM_SPECIFICS.upc", 50.0, 1, std::nullopt, identifier, {}},
      {"identifier on the title", "title", 50.0, 1, std::nullopt, identifier, {"identifier_required"}},
      {"conflict marker", "title", 50.0, 1, "conflict", none, {"source_conflict"}},
      {"other marker texts", "title", 50.0, 1, "Conflict", none, {}},
      {"longer marker", "title", 50.0, 1, "conflicts", none, {}},
      {"all four in order", "title", 10.0, 1, "conflict", everything,
       {"identifier_required", "score_below_threshold", "insufficient_source_agreement", "source_conflict"}},
  };
  // One candidate serves all rows. Its score of 70 does not enter the threshold rule, which uses
  // the decision's score: the row with 80.0 passes a threshold of 80.
  const std::vector<AutoFillPlanSnapshotCandidate> candidates = {review_candidate("ebay", "Blue", 70)};
  for (const Case& c : cases) {
    std::optional<ReviewedValue> decision;
    if (c.decision_score) decision = ReviewedValue{"Blue", c.decision_score};
    // The view points into the string owned by the row, which outlives the call. The marker must
    // match "conflict" exactly, so both "Conflict" and "conflicts" pass without a reason.
    std::optional<std::string_view> marker;
    if (c.marker) marker = *c.marker;
    const FieldReviewSummary summary =
        collect_field_review_reasons(c.path, candidates, decision, c.agreeing, marker, c.options);
    EXPECT_EQ(summary.reasons, c.reasons) << c.name;
    // The flag has to follow from the reasons alone, so a row with an empty list must not ask for
    // review.
    EXPECT_EQ(summary.review_needed, !c.reasons.empty()) << c.name;
  }
}

TEST(FieldReviewReasons, AgreementCountedFromFamiliesWhenNotGiven) {
  // Two candidates of one value from different families agree; a third with
  // another value does not count.
  const std::vector<AutoFillPlanSnapshotCandidate> candidates = {
      review_candidate("discogs", "Blue Note", 90), review_candidate("ebay", "blue note", 80), review_candidate("wikidata", "Verve", 60)};
  ResolveFieldsOptions min2;
  min2.min_sources = 2;
  // "Blue Note" and "blue note" count as one value, which gives two agreeing families, discogs and
  // ebay. The margin is taken over the scores of all candidates, 90 - 80 = 10, whichever value
  // they hold.
  const auto counted = collect_field_review_reasons("item_specifics.record_label", candidates,
                                                    ReviewedValue{"Blue Note", 90.0}, std::nullopt, std::nullopt, min2);
  EXPECT_EQ(counted.agreeing_count, 2u);
  EXPECT_TRUE(counted.reasons.empty());
  EXPECT_DOUBLE_EQ(counted.margin, 10);

  // Without a decision there is no value to agree with, so the count is 0 even though two of the
  // candidates match each other.
  const auto without_decision =
      collect_field_review_reasons("title", candidates, std::nullopt, std::nullopt, std::nullopt, min2);
  EXPECT_EQ(without_decision.agreeing_count, 0u);
  EXPECT_EQ(without_decision.reasons, Reasons{"insufficient_source_agreement"});

  // A field without candidates always needs review.
  const auto empty = collect_field_review_reasons("title", {}, std::nullopt, std::nullopt, std::nullopt, {});
  EXPECT_TRUE(empty.review_needed);
  // Only agreement is reported. The missing decision scores 0, but with default options there is
  // no threshold for that score to miss.
  EXPECT_EQ(empty.reasons, Reasons{"insufficient_source_agreement"});
}

TEST(ReviewAnnotation, BaseObjectAndKeys) {
  // Nothing to say: nothing stays nothing.
  EXPECT_FALSE(annotate_explain_json_with_review(std::nullopt, std::nullopt, false, 3, 1.0, 1, std::nullopt, {}));

  // A string explanation is kept under "raw"; null too.
  const auto raw = annotate_explain_json_with_review(Json("why"), 80.0, true, 2, 150.0, 1, 3, {"source_conflict"});
  ASSERT_TRUE(raw);
  // Comparing the dumped text checks the order of the keys as well as their values, so inserting a
  // key at another place breaks the test.
  EXPECT_EQ(raw->dump(),
            R"({"raw":"why","threshold":80.0,"candidate_margin":100.0,"agreeing_sources":1,"min_sources":2,)"
            R"("review_needed":true,"contender_count":2,"review_reasons":["source_conflict"]})");
  // A JSON null is an explanation that is present, unlike std::nullopt, and so it is wrapped under
  // "raw" instead of being treated as nothing.
  const auto null_raw = annotate_explain_json_with_review(Json(nullptr), std::nullopt, false, 0, 0.0, 0, 1, {});
  ASSERT_TRUE(null_raw);
  EXPECT_TRUE(null_raw->at("raw").is_null());
  EXPECT_EQ(null_raw->at("min_sources"), 1);

  // An object keeps its members, loses stale reasons when none are left, and a
  // threshold is clamped into the band.
  Json formula = Json::parse(R"({"inputs":{"a":1},"review_reasons":["old"],"threshold":1})");
  // The old threshold of 1 is overwritten by -5 clamped to 0.0, and "inputs" stays in front. No
  // minimum is passed, so no min_sources key appears.
  const auto object = annotate_explain_json_with_review(formula, -5.0, false, 1, 2.5, 2, std::nullopt, {});
  ASSERT_TRUE(object);
  EXPECT_EQ(object->dump(),
            R"({"inputs":{"a":1},"threshold":0.0,"candidate_margin":2.5,"agreeing_sources":2,)"
            R"("review_needed":false,"contender_count":1})");

  // No threshold but a review to record: a new object.
  const auto review_only = annotate_explain_json_with_review(std::nullopt, std::nullopt, true, 0, 0.0, 0, std::nullopt,
                                                             {"insufficient_source_agreement"});
  ASSERT_TRUE(review_only);
  // An absent threshold leaves its key out; it is not written as null.
  EXPECT_FALSE(review_only->contains("threshold"));
  EXPECT_EQ(review_only->at("review_reasons"), Json::parse(R"(["insufficient_source_agreement"])"));
}

}  // namespace
}  // namespace kerbonix::resolution::runs
