// The explanation payloads of a scored panel field: the formula object, the
// component rows and the source value rows, as the page prints them.

#include "resolution/scoring/field_score_explanations.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/encode.hpp"

namespace kerbonix::resolution::scoring {
namespace {

// Checks the JSON that explains a field score to the reader of the panel. One assessment, varied
// by weight, breakdown, status and compared source, goes through three separate builders: the
// formula object, the component rows and the source value rows. Printed numbers are rounded while
// the arithmetic uses the full weight, and both the texts and the JSON number types are checked.
// Whether the field counts is passed in as a flag and decides between a formula with component
// rows and a single closing row.
CrossSourceAssessment assessment(double weight, std::optional<Json> breakdown = std::nullopt) {
  CrossSourceAssessment a;
  a.label = "Brand";
  a.source = "discogs";
  a.value = "Harvest";
  a.status = "supported";
  a.reason = "Discogs and eBay agree.";
  a.weight = weight;
  a.score_breakdown = std::move(breakdown);
  return a;
}

// Returns the keys in the order the object iterates them, so a test can check the order as well as
// the presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(FieldScoreFormula, WeightsContributionsAndLimitsAsTheyArePrinted) {
  // A final_formula of nullopt means that the two keys for the limit must be absent, not null.
  struct Case {
    const char* name;
    double weight;
    std::int64_t score;
    // A usable fieldScoreFormula text replaces the default "score = score". Numbers or booleans in
    // its place are ignored, so the case with 12 and false still prints 45 = 45.
    std::optional<Json> breakdown;
    const char* weight_formula;
    const char* pre_clamp;
    const char* contribution_formula;
    // Score times the full weight, rounded to two places: 50 x 1.256 is 62.8, whereas the printed
    // 1.26 would give 63. Likewise 3 x 0.125 is 0.375 and becomes 0.38.
    double contribution;
    std::optional<const char*> final_formula;
  } cases[] = {
      {"no breakdown", 1.5, 80, std::nullopt, "1.5", "80 = 80", "80 x 1.5 = 120", 120.0, std::nullopt},
      // The texts show the weight to two places; the points come from the whole weight.
      {"unrounded weight", 1.256, 50, std::nullopt, "1.26", "50 = 50", "50 x 1.26 = 62.8", 62.8, std::nullopt},
      {"limited score", 2.0, 60,
       Json{{"raw_bucket_percent", 96.4}, {"final_score", 60}, {"fieldScoreFormula", "96.4 = 96.4"}}, "2",
       "96.4 = 96.4", "60 x 2 = 120", 120.0, "96.4 limited to 60 = 60"},
      // Both sides round to 60: no limit was applied.
      {"within rounding", 1.0, 60, Json{{"raw_bucket_percent", 60.3}, {"final_score", 60}}, "1", "60 = 60",
       "60 x 1 = 60", 60.0, std::nullopt},
      {"formula of the wrong type", 1.0, 45, Json{{"fieldScoreFormula", 12}, {"fieldScoreFormulaText", false}}, "1",
       "45 = 45", "45 x 1 = 45", 45.0, std::nullopt},
      {"halves away from zero", 0.125, 3, std::nullopt, "0.13", "3 = 3", "3 x 0.13 = 0.38", 0.38, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto math = build_field_score_formula(assessment(c.weight, c.breakdown), c.score, true);
    ASSERT_TRUE(math);
    EXPECT_EQ((*math)["weightFormula"], c.weight_formula);
    EXPECT_EQ((*math)["preClampFormula"], c.pre_clamp);
    // This is the score passed in, even where a limit applied: the limited case has a raw 96.4 but
    // expects 60.
    EXPECT_EQ((*math)["preClampScore"], c.score);
    // The JSON library treats 80 and 80.0 as equal, so the comparison above cannot tell an integer
    // from a float. The printed form differs, hence the separate type check.
    EXPECT_TRUE((*math)["preClampScore"].is_number_integer());
    EXPECT_EQ((*math)["weightedContributionFormula"], c.contribution_formula);
    EXPECT_TRUE((*math)["weightedContribution"].is_number_float());
    EXPECT_DOUBLE_EQ((*math)["weightedContribution"].get<double>(), c.contribution);
    // The limit formula and its definitions appear together or not at all. They are expected when
    // the raw percent and the final score still differ after rounding: 96.4 against 60 does, 60.3
    // against 60 does not.
    EXPECT_EQ(math->contains("finalScoreFormula"), c.final_formula.has_value());
    EXPECT_EQ(math->contains("finalScoreDefinitions"), c.final_formula.has_value());
    if (c.final_formula) {
      EXPECT_EQ((*math)["finalScoreFormula"], *c.final_formula);
      // The definition holds the score as text, unlike preClampScore, which is a number.
      EXPECT_EQ((*math)["finalScoreDefinitions"][0]["value"], std::to_string(c.score));
    }
    // The page gets its keys in sorted order, so a key added to the formula must be placed
    // accordingly.
    auto keys = keys_of(*math);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << math->dump();
  }
}

TEST(FieldScoreFormula, TextsAndDefinitionsOfACountedField) {
  // With no breakdown there is no fieldScoreFormulaText to pass on, so the general wording is
  // used.
  const auto math = build_field_score_formula(assessment(1.5), 80, true);
  ASSERT_TRUE(math);
  EXPECT_EQ((*math)["preClampFormulaText"],
            "same source score x check importance / total importance + values agree score x check importance / "
            "total importance + sources agree score x check importance / total importance = Field score percent");
  // The name in the sentence comes from the label of the assessment.
  EXPECT_EQ((*math)["weightFormulaText"], "Brand importance = Field importance");
  // The values are display texts: 80 x 1.5 prints as 120 without a fraction, although
  // weightedContribution itself is a float.
  EXPECT_EQ(records::json_text((*math)["weightedContributionDefinitions"]),
            R"([{"meaning":"The final score for Brand.","term":"Field score percent","value":"80%"},)"
            R"({"meaning":"How much Brand counts in the final confidence score.","term":"field importance",)"
            R"("value":"1.5"},{"meaning":"The points this field adds before all fields are combined.",)"
            R"("term":"Confidence points","value":"120"}])");
  EXPECT_EQ(records::json_text((*math)["weight"]), "1.5");

  // A field that does not count has no formula at all, whatever its breakdown.
  EXPECT_FALSE(build_field_score_formula(assessment(1.5, Json{{"raw_bucket_percent", 96.4}}), 80, false));
}

TEST(FieldScoreComponents, RowsFromExplanationsWithStepsThenTheClosingRow) {
  // A row needs the calculationSteps key, and null is enough: the second entry lacks it and is
  // dropped, while the third has it as null and stays. The plain string at the end is skipped.
  const Json explanations = Json::parse(R"([
    {"label":"Values agree","percent":33.333,"contributionPercent":8,"detail":"2 of 3","calculationSteps":[1]},
    {"label":"Ignored","percent":10},
    {"label":5,"calculationSteps":null,"formula":"a + b"},
    "not an object"])");
  auto a = assessment(1.0, Json{{"score_components", explanations}});
  const Json rows = build_field_score_components(a, 40, true);
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  // The percent 33.333 is rounded to two places, and contributionPercent becomes the points. Whole
  // points keep their .0 here.
  EXPECT_EQ(records::json_text(rows[0]),
            R"({"calculationSteps":[1],"detail":"2 of 3","label":"Values agree","percent":33.33,"points":8.0})");
  // The label 5 is not text, so the default label takes its place, and the missing numbers become
  // 0.0. The formula is passed on, but no detail key is invented.
  EXPECT_EQ(records::json_text(rows[1]),
            R"({"calculationSteps":null,"formula":"a + b","label":"Confidence signal","percent":0.0,"points":0.0})");

  // No breakdown on a counted field: nothing to show.
  EXPECT_EQ(build_field_score_components(assessment(1.0), 40, true), Json::array());

  // No score yet needs three things at once: base status, no compared source and a score of 0. The
  // other two cases each change one of them and get the review label with the reason of the
  // assessment.
  struct Closing {
    const char* name;
    const char* status;
    std::optional<std::string> compared;
    std::int64_t score;
    const char* label;
    const char* detail;
  } closings[] = {
      {"no score", "base", std::nullopt, 0, "No score yet", "No matching source has confirmed this value yet."},
      {"compared", "base", "eBay", 0, "Review before scoring", "Discogs and eBay agree."},
      {"scored", "base", std::nullopt, 3, "Review before scoring", "Discogs and eBay agree."},
  };
  for (const auto& c : closings) {
    SCOPED_TRACE(c.name);
    auto field = assessment(1.0);
    field.status = c.status;
    field.compared_source = c.compared;
    // The false marks the field as not counted, which gives the closing row in place of component
    // rows.
    const Json closing = build_field_score_components(field, c.score, false);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0], (Json{{"detail", c.detail}, {"label", c.label}, {"points", 0}}));
    // The zero here is an integer while component rows use 0.0; the equality check above would
    // accept either.
    EXPECT_TRUE(closing[0]["points"].is_number_integer());
  }
}

TEST(FieldSourceValues, OwnRowAndComparedRowByStatus) {
  auto field = assessment(1.0);
  field.status = "single_source";
  // Without a compared source there is just the field's own row, and the score passed in appears
  // as its points.
  EXPECT_EQ(records::json_text(build_field_source_values(field, 42)),
            R"([{"detail":"Discogs and eBay agree.","points":42,"source":"discogs","state":"current",)"
            R"("statusLabel":"This source","value":"Harvest"}])");

  // Statuses are matched exactly, case included: Supported with a capital falls through to
  // unconfirmed, as does a status without a mapping of its own.
  struct Case {
    const char* status;
    const char* state;
    const char* label;
  } cases[] = {{"aligned", "close", "Close"},
               {"conflict", "review", "Review"},
               {"supported", "match", "Match"},
               {"single_source", "unconfirmed", "Unconfirmed"},
               {"Supported", "unconfirmed", "Unconfirmed"}};
  for (const auto& c : cases) {
    field.status = c.status;
    field.compared_source = "Discogs";
    // A missing compared value is written as null, so the row keeps its value key.
    field.compared_value = std::nullopt;
    const Json rows = build_field_source_values(field, 42);
    ASSERT_EQ(rows.size(), 2u);
    // The compared row carries no points; those belong to the field's own row.
    EXPECT_EQ(rows[1], (Json{{"detail", "Discogs and eBay agree."},
                             {"source", "Discogs"},
                             {"state", c.state},
                             {"statusLabel", c.label},
                             {"value", nullptr}}))
        << c.status;
  }

  // Values the assessment brings are passed on untouched.
  field.source_values = Json::parse(R"([{"bucketKey":"bucket-1","zeta":1,"alpha":2}])");
  // The compared source set in the loop is still there, so this also shows that supplied values
  // take precedence over built rows. Their keys stay in the given order, zeta before alpha.
  EXPECT_EQ(build_field_source_values(field, 42), *field.source_values);
}

TEST(ShortestNumberText, WholeValuesWithoutAFraction) {
  EXPECT_EQ(shortest_number_text(2.0), "2");
  EXPECT_EQ(shortest_number_text(1.5), "1.5");
  EXPECT_EQ(shortest_number_text(0.75), "0.75");
  EXPECT_EQ(shortest_number_text(62.8), "62.8");
  EXPECT_EQ(shortest_number_text(-3.0), "-3");
  // The text has as many digits as are needed to read the same double back. This sum is not the
  // double nearest to 0.3, so the long form is correct and no rounding to two places happens here.
  EXPECT_EQ(shortest_number_text(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
