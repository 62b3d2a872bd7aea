// Stored resolver-panel results as the source pipeline reads them back:
// "null" is no result, required members are named, saturated or malformed
// buckets make a result unusable, and the review reason of a result.

#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/encode.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"

namespace kerbonix::sources::pipeline {
namespace {

// Builds a stored field that gives no cause for review by itself: score 80, supported, free for
// automatic use. Members of `extra` overwrite those of the same name and are added otherwise, so a
// case states just its deviation.
Json field(Json extra = Json::object()) {
  Json f = {{"key", "title"}, {"fieldPath", "title"}, {"label", "Title"}, {"value", "One"}, {"role", "identity_text"},
            {"score", 80}, {"defaultWeight", 1.0}, {"effectiveWeight", 1.0}, {"weight", 1.0}, {"status", "supported"},
            {"reason", ""}, {"supportingSources", {"ebay"}}, {"conflictingSources", Json::array()},
            {"canAutoUse", true}};
  for (auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

// Sends the fields through the parser as JSON text, so the tests work on what a stored result
// turns into. Apart from `fieldCount` the counts are fixed and do not follow the fields passed in.
ResolverPanelConfidenceResult result(std::vector<Json> fields, int percent = 80) {
  Json r = {{"percent", percent}, {"fieldCount", fields.size()}, {"supportedFieldCount", 1},
            {"conflictingFieldCount", 0}, {"corroboration", 50}, {"fields", fields}, {"notes", Json::array()}};
  auto parsed = parse_resolver_panel_confidence_json(r.dump());
  // The ASSERT macros compile only in functions returning void, so the check has to be an EXPECT
  // here. The error is streamed only when the check fails, which is when there is one to read.
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed.value().value();
}

TEST(ResolverPanelResult, NullIsNoResultAndRequiredMembersAreNamed) {
  EXPECT_EQ(parse_resolver_panel_confidence_json("  null ").value(), std::nullopt);
  auto missing = parse_resolver_panel_confidence_json(
      R"({"percent":1,"fieldCount":0,"supportedFieldCount":0,"conflictingFieldCount":0,"corroboration":0,"fields":[]})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("notes"), std::string::npos) << missing.error();
  // The helper stores no scoreable count, and its absence is no parse error, unlike that of
  // `notes` above.
  EXPECT_FALSE(result({field()}).scoreable_field_count);
}

// The limit for a bucket lies above 99: a `bucketPercent` of 99 passes and 99.5 does not. The
// source "a and b" does no harm in the last case, because that entry has none of the members that
// the bucket entries carry, such as `bucketPercent` or `results`.
TEST(ResolverPanelResult, SaturatedOrMalformedBucketsMakeAResultUnusable) {
  auto bucket = [](Json entry) { return field({{"sourceValues", Json::array({entry})}}); };
  struct Case {
    const char* name;
    std::optional<ResolverPanelConfidenceResult> stored;
    bool usable;
  } cases[] = {
      {"no result", std::nullopt, true},
      {"a plain result", result({field()}), true},
      {"percent above 99", result({field()}, 100), false},
      {"a field score of 100", result({field({{"score", 100}})}), false},
      {"a bucket without results", result({bucket({{"bucketKey", "b"}, {"results", Json::array()}})}), false},
      {"a saturated bucket", result({bucket({{"bucketPercent", 99.5}, {"results", {1}}})}), false},
      {"a bucket of several sources", result({bucket({{"bucketScore", 5}, {"results", {1}}, {"source", "eBay AND Discogs"}})}),
       false},
      {"a sound bucket", result({bucket({{"bucketPercent", 99}, {"results", {1}}, {"source", "eBay"}})}), true},
      {"a value that is no bucket", result({bucket({{"source", "a and b"}})}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(check_bucket_scores_unsaturated(c.stored), c.usable) << c.name;
}

// A blank value asks for "review" even though `canAutoUse` is true. Once `canAutoUse` is false,
// the answer comes from the field: its status "conflict" in one case, its own `reviewReason` in
// the other.
TEST(ResolverPanelResult, ReviewReasonAndUsedFamilies) {
  EXPECT_EQ(score_result_review_reason(std::nullopt), std::nullopt);
  EXPECT_EQ(score_result_review_reason(result({field()})), std::nullopt);
  EXPECT_EQ(score_result_review_reason(result({field({{"value", " "}})})), "review");
  EXPECT_EQ(score_result_review_reason(result({field({{"canAutoUse", false}, {"status", "conflict"}})})), "conflict");
  EXPECT_EQ(score_result_review_reason(
                result({field({{"canAutoUse", false}, {"reviewReason", "unchecked_identifier"}})})),
            "unchecked_identifier");
  // The first field brings ebay through its supporting sources and wikimedia through the compared
  // source "Wikipedia". The second does not count toward the confidence, so its bestbuy must not
  // appear. The discogs entry is the first argument in lower case.
  auto families = collect_used_source_families(
      std::string("Discogs"),
      result({field({{"comparedSource", "Wikipedia"}}), field({{"countsTowardConfidence", false},
                                                              {"supportingSources", {"bestbuy"}}})}));
  EXPECT_EQ(families, (std::set<std::string>{"discogs", "ebay", "wikimedia"}));
}

// Fills the optional members too and picks values that strain the writer: a negative score, quotes
// to escape, a null inside a nested object and keys set out of order.
ResolverPanelFieldAssessment full_assessment() {
  ResolverPanelFieldAssessment a;
  a.key = "brand";
  a.field_path = "item.brand";
  a.label = "Brand";
  a.value = "Acme \"Pro\"";
  a.role = "identity_text";
  a.score = -3;
  a.default_weight = 1.5;
  a.effective_weight = 0.25;
  a.weight = 2;
  a.status = "conflict";
  a.reason = "Sources disagree.";
  a.supporting_sources = {"ebay", "discogs"};
  a.conflicting_sources = {"wikipedia"};
  a.compared_source = "Wikipedia";
  a.compared_value = "ACME";
  a.source_values = Json{{"z", 1}, {"a", {{"y", true}, {"b", nullptr}}}};
  a.score_breakdown = Json::array({1, 2});
  a.field_math = Json("plain");
  a.taxonomy_transformation = Json{{"from", "x"}};
  a.counts_toward_confidence = false;
  a.can_auto_use = true;
  a.review_reason = "conflict";
  return a;
}

// Keys come out sorted at each level, so the "z" and "a" of `source_values` return as "a", "z".
// The weight 2 is written as 2.0, while the score stays a plain -3.
TEST(ResolverPanelFieldAssessmentJson, AFullAssessmentWritesAllMembersByKey) {
  const Json value = resolver_panel_field_assessment_to_json_value(full_assessment());
  EXPECT_EQ(records::json_text(value),
            R"({"canAutoUse":true,"comparedSource":"Wikipedia","comparedValue":"ACME",)"
            R"("conflictingSources":["wikipedia"],"countsTowardConfidence":false,"defaultWeight":1.5,)"
            R"("effectiveWeight":0.25,"fieldMath":"plain","fieldPath":"item.brand","key":"brand","label":"Brand",)"
            R"("reason":"Sources disagree.","reviewReason":"conflict","role":"identity_text","score":-3,)"
            R"("scoreBreakdown":[1,2],"sourceValues":{"a":{"b":null,"y":true},"z":1},"status":"conflict",)"
            R"("supportingSources":["ebay","discogs"],"taxonomyTransformation":{"from":"x"},)"
            R"("value":"Acme \"Pro\"","weight":2.0})");

  // Read back through the stored form, it converts to the same object.
  Json stored = {{"percent", 10}, {"fieldCount", 1}, {"supportedFieldCount", 0}, {"conflictingFieldCount", 1},
                 {"corroboration", 0}, {"fields", {value}}, {"notes", Json::array()}};
  auto parsed = parse_resolver_panel_confidence_json(stored.dump());
  ASSERT_TRUE(parsed) << parsed.error();
  // A successful parse can still hold no result, as with "null", so the inner optional needs its
  // own check before `fields` is read.
  ASSERT_TRUE(*parsed);
  ASSERT_EQ((*parsed)->fields.size(), 1u);
  EXPECT_EQ(records::json_text(resolver_panel_field_assessment_to_json_value((*parsed)->fields[0])),
            records::json_text(value));
}

// JSON has no number for NaN or the infinities, so these weights become null. The absent score,
// compared source and value, confidence flag and review reason are written as null too, while
// `sourceValues`, `scoreBreakdown`, `fieldMath` and `taxonomyTransformation` are left out
// altogether.
TEST(ResolverPanelFieldAssessmentJson, AbsentValuesAreNullOrLeftOutAndOddWeightsAreNull) {
  ResolverPanelFieldAssessment a;
  a.key = "k";
  a.default_weight = std::numeric_limits<double>::quiet_NaN();
  a.effective_weight = std::numeric_limits<double>::infinity();
  a.weight = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(records::json_text(resolver_panel_field_assessment_to_json_value(a)),
            R"({"canAutoUse":false,"comparedSource":null,"comparedValue":null,"conflictingSources":[],)"
            R"("countsTowardConfidence":null,"defaultWeight":null,"effectiveWeight":null,"fieldPath":"","key":"k",)"
            R"("label":"","reason":"","reviewReason":null,"role":"","score":null,"status":"",)"
            R"("supportingSources":[],"value":"","weight":null})");
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
