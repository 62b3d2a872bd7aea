/*
 * Turns one cross-source assessment into the JSON that explains its score: the formula with its
 * terms, the rows of signals behind it, and the source values compared. The three builders are
 * independent of each other and take the final score from the caller, so the caller must pass the
 * same score and counting flag to keep their outputs consistent. Details come from the
 * assessment's optional breakdown, and members that are missing or of the wrong kind fall back to
 * defaults.
 */
#include "resolution/scoring/field_score_explanations.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "resolution/scoring/bucket_scoring.hpp"

namespace kerbonix::resolution::scoring {

namespace {

constexpr std::string_view kDefaultPreClampFormulaText =
    "same source score x check importance / total importance + values agree score x check importance / total "
    "importance + sources agree score x check importance / total importance = Field score percent";

// Halves round away from zero, as std::round does: 0.125 becomes 0.13.
double round_to_hundredths(double value) { return std::round(value * 100.0) / 100.0; }

Json text_list(std::initializer_list<std::string_view> texts) {
  // Starting from an explicit array keeps the result a list even when there are no texts.
  Json list = Json::array();
  for (auto text : texts) list.push_back(std::string(text));
  return list;
}

Json definition(std::string_view term, std::string value, std::string meaning) {
  return sorted_json_object(
      {{"term", std::string(term)}, {"value", std::move(value)}, {"meaning", std::move(meaning)}});
}

// A breakdown member of the wanted kind; anything else counts as missing.
const Json* breakdown_member(const std::optional<Json>& breakdown, const char* name) {
  if (!breakdown || !breakdown->is_object()) return nullptr;
  auto it = breakdown->find(name);
  return it == breakdown->end() ? nullptr : &*it;
}

std::optional<std::string> breakdown_text(const std::optional<Json>& breakdown, const char* name) {
  const Json* member = breakdown_member(breakdown, name);
  if (!member || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

double breakdown_number_or(const std::optional<Json>& breakdown, const char* name, double fallback) {
  const Json* member = breakdown_member(breakdown, name);
  if (!member || !member->is_number()) return fallback;
  return member->get<double>();
}

// Used for the entries of "score_components", where a missing or non-numeric member counts as 0
// and the row is still shown.
double number_member_or_zero(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return 0.0;
  return it->get<double>();
}

}  // namespace

// Drops a trailing ".0" so that whole numbers read as such in the formulas: "12.0" becomes "12",
// while "0.25" stays.
std::string shortest_number_text(double value) {
  std::string text = float_text(value);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

std::optional<Json> build_field_score_formula(const CrossSourceAssessment& assessment, std::int64_t score,
                                              bool counts_toward_confidence) {
  // A field that does not count gets no formula; build_field_score_components adds a row with the
  // reason instead.
  if (!counts_toward_confidence) return std::nullopt;
  const std::string& label = assessment.label;
  const double a = static_cast<double>(score);
  const std::string a_text = std::to_string(score);
  const double w = round_to_hundredths(assessment.weight);
  // The points come from the unrounded weight: weight 0.333 and score 80 give 26.64, whereas the
  // rounded 0.33 would give 26.4.
  const double c = std::round(assessment.weight * a * 100.0) / 100.0;
  const std::string w_text = shortest_number_text(w);
  const std::string c_text = shortest_number_text(c);
  const auto& breakdown = assessment.score_breakdown;
  // Without a stored formula the score simply stands for itself, as in "80 = 80".
  const std::string pre_clamp_formula =
      breakdown_text(breakdown, "fieldScoreFormula").value_or(a_text + " = " + a_text);
  const std::string pre_clamp_text =
      breakdown_text(breakdown, "fieldScoreFormulaText").value_or(std::string(kDefaultPreClampFormulaText));
  // Each missing number falls back to the given score, so a breakdown without either one shows no
  // limit.
  const double raw = breakdown_number_or(breakdown, "raw_bucket_percent", a);
  const double final_score = breakdown_number_or(breakdown, "final_score", a);
  // Compares whole percents, so a difference that is rounding alone does not count as a limit:
  // 99.6 and 100 both round to 100, while 104.2 against 100 is limited. A NaN on either side
  // compares false and adds no limit.
  const bool limited = std::abs(std::round(raw) - std::round(final_score)) > std::numeric_limits<double>::epsilon();
  const std::string importance_meaning = "How much " + label + " counts in the final confidence score.";

  // The keys are collected in a map first, so the order of the assignments below does not matter.
  std::map<std::string, Json> math;
  math["weight"] = w;
  math["weightFormula"] = w_text;
  math["weightFormulaText"] = label + " importance = Field importance";
  math["weightFormulaDefinitionTerms"] = text_list({"Field importance"});
  math["weightDefinitions"] = Json::array({definition("Field importance", w_text, importance_meaning)});
  math["preClampScore"] = score;
  math["preClampFormula"] = pre_clamp_formula;
  math["preClampFormulaText"] = pre_clamp_text;
  math["preClampFormulaDefinitionTerms"] =
      text_list({"same source score", "values agree score", "sources agree score", "check importance",
                 "total importance", "Field score percent"});
  // These members exist only when a limit applied, so a reader must treat them as optional. A raw
  // 104.2 with score 100 gives "104.2 limited to 100 = 100".
  if (limited) {
    math["finalScoreFormula"] =
        shortest_number_text(round_to_hundredths(raw)) + " limited to " + a_text + " = " + a_text;
    math["finalScoreFormulaText"] = "score before limits limited to final field score = Field score percent";
    math["finalScoreFormulaDefinitionTerms"] =
        text_list({"score before limits", "final field score", "Field score percent"});
    math["finalScoreDefinitions"] =
        Json::array({definition("final field score", a_text, "The final " + label + " score after any limits.")});
  }
  math["weightedContribution"] = c;
  // With score 80 and weight 0.5 this reads "80 x 0.5 = 40".
  math["weightedContributionFormula"] = a_text + " x " + w_text + " = " + c_text;
  math["weightedContributionFormulaText"] = "Field score percent x field importance = Confidence points";
  math["weightedContributionFormulaDefinitionTerms"] =
      text_list({"Field score percent", "field importance", "Confidence points"});
  math["weightedContributionDefinitions"] = Json::array({
      definition("Field score percent", a_text + "%", "The final score for " + label + "."),
      definition("field importance", w_text, importance_meaning),
      definition("Confidence points", c_text, "The points this field adds before all fields are combined."),
  });
  return sorted_json_object(std::move(math));
}

Json build_field_score_components(const CrossSourceAssessment& assessment, std::int64_t score,
                                  bool counts_toward_confidence) {
  Json rows = Json::array();
  if (const Json* components = breakdown_member(assessment.score_breakdown, "score_components");
      components && components->is_array()) {
    for (const Json& explanation : *components) {
      // An entry without calculation steps gets no row.
      if (!explanation.is_object() || !explanation.contains("calculationSteps")) continue;
      std::map<std::string, Json> row;
      const auto label = explanation.find("label");
      row["label"] = label != explanation.end() && label->is_string() ? label->get<std::string>()
                                                                       : std::string("Confidence signal");
      row["percent"] = round_to_hundredths(number_member_or_zero(explanation, "percent"));
      row["points"] = round_to_hundredths(number_member_or_zero(explanation, "contributionPercent"));
      // These members are copied unchanged, and an absent one stays absent instead of turning into
      // null.
      for (const char* copied : {"detail", "formula", "formulaText", "formulaDefinitionTerms", "definitions",
                                 "calculationSteps"}) {
        if (auto it = explanation.find(copied); it != explanation.end()) row[copied] = *it;
      }
      rows.push_back(sorted_json_object(std::move(row)));
    }
  }
  if (!counts_toward_confidence) {
    // "No score yet" needs all four signs that nothing was compared. If one fails, for example
    // because a compared source is present, the row asks for a review and gives the assessment's
    // reason.
    const bool no_score = assessment.status == "base" && score == 0 && assessment.supporting_sources.empty() &&
                          !assessment.compared_source;
    rows.push_back(sorted_json_object({
        {"label", no_score ? "No score yet" : "Review before scoring"},
        {"points", 0},
        {"detail", no_score ? std::string("No matching source has confirmed this value yet.") : assessment.reason},
    }));
  }
  return rows;
}

Json build_field_source_values(const CrossSourceAssessment& assessment, std::int64_t score) {
  // Stored source values are returned as they are, and the given score then plays no part.
  if (assessment.source_values) return *assessment.source_values;
  Json rows = Json::array();
  rows.push_back(sorted_json_object({
      {"source", assessment.source},
      {"value", assessment.value},
      {"state", "current"},
      {"statusLabel", "This source"},
      {"points", score},
      {"detail", assessment.reason},
  }));
  if (assessment.compared_source) {
    // The pair holds the state key and its label. A status other than the three below keeps
    // "unconfirmed".
    std::pair<const char*, const char*> state{"unconfirmed", "Unconfirmed"};
    if (assessment.status == "aligned") state = {"close", "Close"};
    if (assessment.status == "conflict") state = {"review", "Review"};
    if (assessment.status == "supported") state = {"match", "Match"};
    // The compared row has no points, unlike the current one. Its value is an explicit null when
    // the compared source gave none, so the key is present either way.
    rows.push_back(sorted_json_object({
        {"source", *assessment.compared_source},
        {"value", assessment.compared_value ? Json(*assessment.compared_value) : Json(nullptr)},
        {"state", state.first},
        {"statusLabel", state.second},
        {"detail", assessment.reason},
    }));
  }
  return rows;
}

}  // namespace kerbonix::resolution::scoring
