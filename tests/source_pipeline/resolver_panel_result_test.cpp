// Stored resolver-panel results as the source pipeline reads them back:
// "null" is no result, required members are named, saturated or malformed
// buckets make a result unusable, and the review reason of a result.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "source_pipeline/resolver_panel_result.hpp"

namespace kerbonix::source_pipeline {
namespace {

// Builds a field that passes the checks as it stands; members of extra replace or join the
// defaults, so a case spells out only what it is about.
Json field(Json extra = Json::object()) {
  // The empty list is written as Json::array() because empty braces would make a null, while
  // {"ebay"} makes an array of one text.
  Json f = {{"key", "title"}, {"fieldPath", "title"}, {"label", "Title"}, {"value", "One"}, {"role", "identity_text"},
            {"score", 80}, {"defaultWeight", 1.0}, {"effectiveWeight", 1.0}, {"weight", 1.0}, {"status", "supported"},
            {"reason", ""}, {"supportingSources", {"ebay"}}, {"conflictingSources", Json::array()},
            {"canAutoUse", true}};
  for (auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

// Goes through the JSON text and the parser instead of filling the struct, so the tests see a
// result as it would be read back from storage.
ResolverPanelConfidenceResult result(std::vector<Json> fields, int percent = 80) {
  Json r = {{"percent", percent}, {"fieldCount", fields.size()}, {"supportedFieldCount", 1},
            {"conflictingFieldCount", 0}, {"corroboration", 50}, {"fields", fields}, {"notes", Json::array()}};
  auto parsed = parse_resolver_panel_confidence_json(r.dump());
  EXPECT_TRUE(parsed) << parsed.error();
  // The outer value is the success of the parse, the inner one the result itself, which is absent
  // for the text "null".
  return parsed.value().value();
}

TEST(ResolverPanelResult, NullIsNoResultAndRequiredMembersAreNamed) {
  EXPECT_EQ(parse_resolver_panel_confidence_json("  null ").value(), std::nullopt);
  // The text has the other members that result() writes and lacks just "notes", so the message
  // must name that one.
  auto missing = parse_resolver_panel_confidence_json(
      R"({"percent":1,"fieldCount":0,"supportedFieldCount":0,"conflictingFieldCount":0,"corroboration":0,"fields":[]})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("notes"), std::string::npos) << missing.error();
  // result() doesn't write this member: it is optional, and its absence stays visible instead of
  // turning into 0.
  EXPECT_FALSE(result({field()}).scoreable_field_count);
}

TEST(ResolverPanelResult, SaturatedOrMalformedBucketsMakeAResultUnusable) {
  // Puts the entry in as the single source value of an otherwise plain field, so the entry alone
  // decides the outcome.
  auto bucket = [](Json entry) { return field({{"sourceValues", Json::array({entry})}}); };
  // The limit is 99: a bucket percent of 99 passes, while 99.5 and a percent or score of 100
  // don't. A source that joins two names with "and", in whatever case, spoils a bucket. The last
  // row has such a source too but none of the bucket members, so it isn't judged as a bucket.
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

TEST(ResolverPanelResult, ReviewReasonAndUsedFamilies) {
  EXPECT_EQ(score_result_review_reason(std::nullopt), std::nullopt);
  EXPECT_EQ(score_result_review_reason(result({field()})), std::nullopt);
  // The blank value asks for a review even though canAutoUse is still true.
  EXPECT_EQ(score_result_review_reason(result({field({{"value", " "}})})), "review");
  EXPECT_EQ(score_result_review_reason(result({field({{"canAutoUse", false}, {"status", "conflict"}})})), "conflict");
  // The status is still "supported" here, so the reason comes from the field's own reviewReason.
  EXPECT_EQ(score_result_review_reason(
                result({field({{"canAutoUse", false}, {"reviewReason", "unchecked_identifier"}})})),
            "unchecked_identifier");
  // Names are folded into lower-case families: "Discogs" comes from the first argument, "ebay"
  // from the first field's supporting sources, and "Wikipedia" becomes "wikimedia". The second
  // field doesn't count toward confidence, so its "bestbuy" is left out.
  auto families = collect_used_source_families(
      std::string("Discogs"),
      result({field({{"comparedSource", "Wikipedia"}}), field({{"countsTowardConfidence", false},
                                                              {"supportingSources", {"bestbuy"}}})}));
  EXPECT_EQ(families, (std::set<std::string>{"discogs", "ebay", "wikimedia"}));
}

}  // namespace
}  // namespace kerbonix::source_pipeline
