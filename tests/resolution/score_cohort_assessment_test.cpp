// The short assessment of a scored panel candidate: its label and status, its
// auto-use verdict, its result key and the evidence trace.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "resolution/score_cohort_assessment.hpp"

namespace kerbonix::resolution {
namespace {

using source_pipeline::ResolverPanelConfidenceResult;
using source_pipeline::ResolverPanelFieldAssessment;

// Feeds hand-built candidates and confidence results to compute_field_confidence_assessment and
// checks the parts of the assessment it returns. The percent and the field counts decide label and
// status, the fields decide the auto-use verdict, and the candidate's id, source and optional
// persist keys decide the result key. A missing result is valid input with its own status. The
// last test passes an assessment on to candidate_assessment_to_json and checks key order and text
// as well as values.
ResolverPanelFieldAssessment field(std::string value, bool can_auto_use, std::string status = "supported",
                                   std::optional<std::string> review_reason = std::nullopt) {
  ResolverPanelFieldAssessment f;
  f.key = "artist";
  f.value = std::move(value);
  f.can_auto_use = can_auto_use;
  f.status = std::move(status);
  f.review_reason = std::move(review_reason);
  return f;
}

resolver::ResolverPanelCandidateInput candidate(std::string id, std::string source) {
  resolver::ResolverPanelCandidateInput c;
  c.id = std::move(id);
  c.source = std::move(source);
  return c;
}

TEST(ScoreAssessmentConfidence, LabelAndStatusFollowTheFirstCaseThatApplies) {
  struct Case {
    std::int64_t percent;
    std::optional<std::int64_t> review;
    std::int64_t conflicting;
    std::int64_t supported;
    const char* label;
    const char* status;
  };
  // The lower bounds are inclusive: 80 is high, 55 is medium, 54 is low. A review count of 2
  // overrides both columns, so 90 percent reads review, while a count of 0 acts like no count.
  // Without a review, conflicting fields win over supported ones, and with neither the status is
  // weak.
  const Case cases[] = {
      {80, std::nullopt, 0, 1, "high", "supported"}, {79, std::nullopt, 0, 1, "medium", "supported"},
      {55, 0, 0, 0, "medium", "weak"},               {54, std::nullopt, 0, 1, "low", "supported"},
      {-3, std::nullopt, 0, 0, "low", "weak"},       {90, 2, 3, 1, "review", "review"},
      {90, std::nullopt, 3, 1, "high", "conflict"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.percent << " " << c.label << " " << c.status);
    ResolverPanelConfidenceResult result;
    result.percent = c.percent;
    result.review_field_count = c.review;
    result.conflicting_field_count = c.conflicting;
    result.supported_field_count = c.supported;
    const auto assessment = compute_field_confidence_assessment(candidate("a", "discogs"), result, std::nullopt);
    EXPECT_EQ(assessment.confidence.label, c.label);
    EXPECT_EQ(assessment.confidence.status, c.status);
    EXPECT_EQ(assessment.confidence.result_score, c.percent);
  }

  const auto missing = compute_field_confidence_assessment(candidate("a", "discogs"), std::nullopt, std::nullopt);
  EXPECT_EQ(missing.confidence.label, "low");
  EXPECT_EQ(missing.confidence.status, "missing");
  EXPECT_EQ(missing.confidence.result_score, 0);
  EXPECT_FALSE(missing.auto_use.eligible);
  // A missing result is neither eligible nor blocked, unlike a result without fields, which is
  // blocked with "review".
  EXPECT_FALSE(missing.auto_use.blocked_reason);
}

TEST(ScoreAssessmentAutoUse, OneUsableValueMakesTheCandidateEligible) {
  struct Case {
    const char* name;
    std::vector<ResolverPanelFieldAssessment> fields;
    std::optional<std::string> blocked;
  };
  // A field is usable only when its flag is set and its value is not blank; one such field clears
  // the block. Otherwise a non-blank review reason is returned with its spaces, then a status such
  // as conflict, and last the fallback "review". The status supported is no reason, so the second
  // row ends at the fallback.
  const Case cases[] = {
      {"usable beside blocked", {field("x", false, "review", "needs_check"), field("Blue", true)}, std::nullopt},
      {"usable fields with blank values only", {field("  ", true)}, "review"},
      {"review reason kept as written", {field(" ", true, "ok"), field("", false, "ok", " why ")}, " why "},
      {"blank reason, conflict", {field("x", false, "conflict", "  ")}, "conflict"},
      {"no fields", {}, "review"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResolverPanelConfidenceResult result;
    result.fields = c.fields;
    EXPECT_EQ(auto_use_blocked_reason(result), c.blocked);
    const auto assessment = compute_field_confidence_assessment(candidate("a", "ebay"), result, std::nullopt);
    EXPECT_EQ(assessment.auto_use.eligible, !c.blocked.has_value());
    EXPECT_FALSE(assessment.auto_use.used);
  }
}

TEST(ScoreAssessmentKeys, SourceAndResultKeyAreCanonical) {
  // After trimming and lower-casing the id must match exactly, so the space in "Best Buy" makes it
  // unknown, and unknown ids become kerboai.
  const std::pair<const char*, const char*> sources[] = {
      {" BestBuy ", "bestbuy"}, {"Best Buy", "kerboai"}, {"best-buy", "kerboai"}, {"", "kerboai"},
      {"WIKIPEDIA", "wikipedia"}, {"kerbo_ai", "kerboai"}};
  for (const auto& [text, expected] : sources) EXPECT_EQ(canonical_confidence_source_id(text), expected) << text;

  struct Case {
    const char* id;
    std::optional<std::map<std::string, std::vector<std::string>>> persist_keys;
    const char* key;
  };
  // The first persist key stored under the candidate's id goes before the id itself: " discogs:r7
  // " is trimmed, loses the prefix of its own source and gives r7. A blank key or an empty list
  // falls back to the id. The prefix stays when nothing follows it, so the key does not become
  // empty.
  const Case cases[] = {
      {"discogs:123", std::nullopt, "123"},
      {" discogs: ", std::nullopt, "discogs:"},
      {"ebay:9", std::nullopt, "ebay:9"},  // another source's prefix stays
      {"c1", std::map<std::string, std::vector<std::string>>{{"c1", {" discogs:r7 ", "x"}}}, "r7"},
      {"c1", std::map<std::string, std::vector<std::string>>{{"c1", {"  "}}}, "c1"},
      {"c1", std::map<std::string, std::vector<std::string>>{{"c1", {}}}, "c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto assessment = compute_field_confidence_assessment(candidate(c.id, "Discogs"), std::nullopt,
                                                                c.persist_keys);
    EXPECT_EQ(assessment.result_key, c.key);
    EXPECT_EQ(assessment.trace.evidence_key, c.key);
  }
}

TEST(ScoreAssessmentJson, TraceFlattensOneLevelAndKeysKeepTheirOrder) {
  ResolverPanelConfidenceResult result;
  result.percent = 60;
  result.supported_field_count = 1;
  result.fields = {field("a", true), field("b", true), field("c", true)};
  // The outer array of field a is spread, [2] stays nested, and the plain string of field c is
  // appended whole. Field b has no source values and adds nothing.
  result.fields[0].source_values = Json::array({1, Json::array({2})});
  result.fields[2].source_values = Json("single");
  // A breakdown that is set to null is still present and yields one null entry; the two unset ones
  // are skipped.
  result.fields[1].score_breakdown = Json(nullptr);
  auto c = candidate("discogs:1", "discogs");
  c.source_hint = "upc";
  c.field_values = {{"artist", "Coltrane"}};
  const Json json = candidate_assessment_to_json(compute_field_confidence_assessment(c, result, std::nullopt));

  EXPECT_EQ(json["trace"]["sourceValues"], Json::array({1, Json::array({2}), "single"}));
  EXPECT_EQ(json["trace"]["scoreBreakdown"], Json::array({nullptr}));
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The order is not alphabetical, so Json must keep insertion order; a sorting type would break
  // this and the text comparisons below.
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "resultKey", "values", "confidence", "fields", "autoUse",
                                            "trace"}));
  EXPECT_EQ(json["confidence"].dump(),
            R"({"resultScore":60,"label":"medium","status":"supported",)"
            R"("explanation":"Source evidence supports this result."})");
  EXPECT_EQ(json["autoUse"].dump(), R"({"eligible":true,"blockedReason":null,"used":false})");
  EXPECT_EQ(json["trace"]["evidenceKey"], "1");
  EXPECT_EQ(json["trace"]["sourceHint"], "upc");
  EXPECT_EQ(json["values"], Json::object({{"artist", "Coltrane"}}));
  EXPECT_EQ(json["fields"].size(), 3u);
}

}  // namespace
}  // namespace kerbonix::resolution
