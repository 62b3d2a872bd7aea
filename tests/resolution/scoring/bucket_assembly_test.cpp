// Grouping a field's values into buckets, the bucket of the assessed value, and
// what the assembly says about it.

#include "resolution/scoring/bucket_assembly.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "resolution/scoring/candidate_scoring.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::ElementsAre;

// Follows a field's candidates through the two steps that turn them into an assessment.
// dedupe_field_value_entries drops repeats and fills a matrix of the values that match;
// assemble_value_buckets then groups the entries by that matrix, finds the bucket of the assessed
// value and derives status, reason, percent and, on request, a breakdown and a source list. The
// matching rules are tested first on their own, since the grouping rests on them. The assemble
// helper runs both steps with the same field and tuning.
FieldValueCandidate candidate(const char* source, const char* value,
                              std::optional<std::uint64_t> support = std::nullopt,
                              std::optional<std::uint64_t> result_count = std::nullopt,
                              std::optional<std::string> evidence = std::nullopt) {
  FieldValueCandidate c;
  c.source = source;
  c.value = value;
  c.support_count = support;
  c.source_result_count = result_count;
  c.evidence_ref = std::move(evidence);
  c.score = 80;
  return c;
}

// Takes the assessed candidate apart from the raw list, so a test can assess a value that no entry
// holds, such as a blank one.
ValueBucketAssessment assemble(const char* field, const std::vector<FieldValueCandidate>& raw,
                               const FieldValueCandidate& assessed, const ResolverTuning& tuning,
                               bool breakdown = false, bool source_values = false) {
  return assemble_value_buckets(field, assessed, tuning, breakdown, source_values,
                                dedupe_field_value_entries(field, raw, tuning));
}

TEST(BucketValueMatching, ByFieldKind) {
  // Overlap of 1/6: above the token floor, below the threshold.
  const char* card = "Boxed dx1000 unit";
  const char* shipped = "dx1000 shipped fast with warranty card";
  const char* worn = "Boxed condition unit";
  const char* used = "condition shipped fast with warranty card";
  // These guards keep the table meaningful: both pairs reach the token floor of 0.12 and the first
  // stays below 0.35, so it is the digit in the shared dx1000 that lets the first pair match while
  // the second does not.
  ASSERT_GE(title_token_similarity(card, shipped), 0.12);
  ASSERT_LT(title_token_similarity(card, shipped), 0.35);
  ASSERT_GE(title_token_similarity(worn, used), 0.12);

  struct Case {
    const char* field;
    const char* a;
    const char* b;
    bool match;
  };
  // Titles match by overlap: "Abbey Road" shares two of the three words of its longer form, well
  // above 0.35. The last row matches with its words swapped, although the field name is padded and
  // capitalised.
  const std::vector<Case> cases = {
      {"upc", "0123 456", "0123456", true},   // the identifier forms are equal
      {"upc", "0123456", "0123457", false},   // overlap never decides an identifier
      {"description", card, shipped, true},   // a shared token with a digit
      {"description", worn, used, false},     // shared words without a digit
      {"color", "Dark Blue", "Blue", false},  // other fields compare values only
      {"color", "Navy-Blue", "navy blue", true},   {"title", "Abbey Road Remastered", "Abbey Road", true},
      {"title", "Abbey Road", "Let It Be", false}, {" Country ", "Kingdom United", "United Kingdom", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bucket_values_match(c.field, c.a, c.b, 0.35), c.match) << c.field << ": " << c.a << " / " << c.b;
  }
}

TEST(BucketValueMatching, DescriptionTokensNeedFourBytesAndADigit) {
  std::set<std::string> tokens;
  collect_description_tokens("RTX3080 from 1999, abbey a12 -- 12ab", tokens);
  // "from" and "abbey" have no digit and "a12" has only three bytes. The others are stored in
  // lower case, and the set sorts them, so 12ab comes first though it is last in the text.
  EXPECT_THAT(tokens, ElementsAre("12ab", "1999", "rtx3080"));
}

TEST(FieldValueEntries, FirstOfAnIdentityStaysAndTheMatrixIsFilled) {
  const auto tuning = build_resolver_tuning({});
  const auto fve = dedupe_field_value_entries(
      "title", {candidate("discogs", "Abbey Road"), candidate("discogs", "abbey-road"), candidate("ebay", "Let It Be")},
      tuning);
  // Within one source, case and hyphens do not make a new entry, so "abbey-road" falls to "Abbey
  // Road". The positions in value_index and match_matrix refer to the shortened list, which is why
  // "Let It Be" is at 1 and not 2.
  ASSERT_EQ(fve.entries.size(), 2u);
  EXPECT_EQ(fve.entries[0].value, "Abbey Road");
  EXPECT_EQ(fve.entries[1].value, "Let It Be");
  EXPECT_EQ(fve.value_index.at("Let It Be"), 1u);
  EXPECT_TRUE(fve.match_matrix[0][0]);
  EXPECT_FALSE(fve.match_matrix[0][1]);
  // A value outside the field's entries is compared on the spot.
  EXPECT_TRUE(cached_bucket_values_match(fve, "title", "ABBEY ROAD", "Abbey Road", 0.35));
}

TEST(BucketAssembly, EntriesJoinTheFirstBucketWhoseRepresentativeMatches) {
  const auto tuning = build_resolver_tuning({});
  // Alpha matches Beta, Beta matches Gamma, Alpha does not match Gamma.
  FieldValueEntries fve = dedupe_field_value_entries(
      "color", {candidate("discogs", "Alpha"), candidate("ebay", "Beta"), candidate("kerboai", "Gamma")}, tuning);
  // As text these three words do not match each other, so the matrix is overwritten to get a
  // relation that is not transitive. This works because the assembly takes its matches from the
  // matrix for values that are among the entries.
  fve.match_matrix = {{true, true, false}, {true, true, true}, {false, true, true}};
  const auto result = assemble_value_buckets("color", candidate("kerboai", "Gamma"), tuning, false, true, fve);
  ASSERT_TRUE(result.source_values);
  const Json& list = *result.source_values;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].at("bucketKey"), "bucket-1");  // Discogs opened it
  EXPECT_EQ(list[1].at("bucketKey"), "bucket-1");  // eBay joined it
  EXPECT_EQ(list[2].at("bucketKey"), "bucket-2");  // Gamma was compared with Alpha only
  // Gamma is alone in bucket-2, so its match with Beta earns it no support.
  EXPECT_EQ(result.status, "single_source");
  EXPECT_TRUE(result.supporting_sources.empty());
}

TEST(BucketAssembly, StatusAndReason) {
  const auto tuning = build_resolver_tuning({});
  struct Case {
    const char* name;
    std::vector<FieldValueCandidate> raw;
    FieldValueCandidate assessed;
    const char* status;
    const char* reason;
    std::vector<std::string> supporting;
    std::optional<std::string> compared;
  };
  // The status counts agreeing families. A differing value from eBay does not make a conflict:
  // Blue stays single_source and only the reason changes, from having a value to having this
  // value. The supporting list leaves out the assessed source, although the reason names both.
  const std::vector<Case> cases = {
      {"one family",
       {candidate("kerboai", "Blue")},
       candidate("kerboai", "Blue"),
       "single_source",
       "Only KerboAI has a value for this field.",
       {},
       std::nullopt},
      {"two families agree",
       {candidate("discogs", "Blue"), candidate("kerboai", "Blue")},
       candidate("kerboai", "Blue"),
       "supported",
       "Matches Discogs and KerboAI: Blue.",
       {"Discogs"},
       "Discogs"},
      {"two families disagree",
       {candidate("ebay", "Navy"), candidate("kerboai", "Blue")},
       candidate("kerboai", "Blue"),
       "single_source",
       "Only KerboAI has this value. No other source confirms or contradicts it.",
       {},
       std::nullopt},
      {"wikipedia and wikidata are one family",
       {candidate("wikipedia", "Blue"), candidate("wikidata", "Blue"), candidate("ebay", "Navy")},
       candidate("wikipedia", "Blue"),
       "single_source",
       "Only Wikipedia has this value. No other source confirms or contradicts it.",
       {},
       std::nullopt},
      {"blank assessed value",
       {candidate("ebay", "Navy")},
       candidate("kerboai", "  "),
       "base",
       "No source value is ready for this field yet.",
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = assemble("color", c.raw, c.assessed, tuning);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(result.supporting_sources, c.supporting);
    EXPECT_EQ(result.compared_source, c.compared);
  }

  // Without a bucket for the assessed value the percent is 0, yet both family counts are 1, so a
  // count of 1 is no proof of support. The breakdown is still written, with an empty component
  // list.
  const auto base = assemble("color", {candidate("ebay", "Navy")}, candidate("kerboai", ""), tuning, true);
  EXPECT_EQ(base.bucket_percent, 0);
  EXPECT_EQ(base.agreeing_family_count, 1u);
  EXPECT_EQ(base.corroborating_family_count, 1u);
  EXPECT_FALSE(base.compared_value);
  EXPECT_EQ(base.score_breakdown->dump(),
            R"({"field_key":"color","mode":"result_aware_bucket_v2","score_components":[]})");
}

TEST(BucketAssembly, BreakdownReportsTheTuningMaximumWhileTheGuardLimitCaps) {
  auto tuning = build_resolver_tuning({});
  // One family with one result scores 100 in all three components. The cap of 80 then comes from
  // guard_limits, while the 45 is only copied into the breakdown and does not touch the score.
  tuning.guard_limits.single_source = 80;
  tuning.single_source_max_percent = 45;
  const auto result = assemble("color", {candidate("kerboai", "Blue")}, candidate("kerboai", "Blue"), tuning, true);
  EXPECT_EQ(result.bucket_percent, 80);
  ASSERT_TRUE(result.score_breakdown);
  const Json& breakdown = *result.score_breakdown;
  EXPECT_EQ(breakdown.at("single_source_max_percent"), 45.0);
  EXPECT_EQ(breakdown.at("raw_bucket_percent"), 100.0);
  EXPECT_EQ(breakdown.at("bucket_percent"), 80.0);
  EXPECT_EQ(breakdown.at("source"), "kerboai");
  EXPECT_EQ(breakdown.at("fieldScoreFormula"), "(100 x 1 / 3) + (100 x 1 / 3) + (100 x 1 / 3) = 100");
  EXPECT_THAT(breakdown.at("notes"),
              ElementsAre("1 source families have values for this field.", "1 source families support this bucket."));
  EXPECT_EQ(breakdown.at("score_components").size(), 3u);
  std::vector<std::string> keys;
  for (const auto& item : breakdown.items()) keys.push_back(item.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(BucketAssembly, FieldScoreFormulaShowsTheRoundingDown) {
  const auto tuning = build_resolver_tuning({});
  // Discogs 1 of 2 and KerboAI 1 of 1 agree; eBay disagrees: 75, 50, 66.
  const auto result = assemble("color",
                               {candidate("discogs", "Blue", 1, 2, "d1"), candidate("discogs", "Navy", 1, 2, "d2"),
                                candidate("ebay", "Red"), candidate("kerboai", "Blue")},
                               candidate("kerboai", "Blue"), tuning, true);
  EXPECT_EQ(result.status, "supported");
  // Discogs gives 50 and KerboAI 100, on average 75; 2 of 4 results are Blue, so 50; 2 of 3
  // families agree, cut to 66. The sum of 191 over three equal weights is 63.67. Each part is cut
  // to a whole number before the weighing: with 66.67 the text would read 63.89.
  EXPECT_EQ(result.score_breakdown->at("fieldScoreFormula"),
            "(75 x 1 / 3) + (50 x 1 / 3) + (66 x 1 / 3) = 63.67, rounded down to 63");
}

TEST(BucketAssembly, AResultAwareEntryShadowsThePlainOneOfItsValue) {
  const auto tuning = build_resolver_tuning({});
  const auto result = assemble("color", {candidate("discogs", "Blue"), candidate("discogs", "blue", 2, 3, "d1")},
                               candidate("discogs", "Blue"), tuning, false, true);
  ASSERT_TRUE(result.source_values);
  const Json& discogs = result.source_values->at(0);
  EXPECT_EQ(discogs.at("value"), "Blue");  // the result-aware entry carries the assessed value
  // The support of 2 makes two results; a third would mean that the plain entry was counted as
  // well.
  ASSERT_EQ(discogs.at("results").size(), 2u);
  EXPECT_EQ(discogs.at("results")[1].at("evidenceKey"), "d1#2");
  EXPECT_EQ(discogs.at("results")[0].at("status"), "current");
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
