// Scores of value buckets, their number texts, the three check explanations
// and the per-family list of a field's values.

#include "resolution/scoring/bucket_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "resolution/scoring/tuning.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"

namespace kerbonix::resolution::scoring {
namespace {

// Checks the arithmetic on value buckets and the texts and lists built from it.
// family_result_totals and bucket_family_result_counts supply counts, score_value_bucket turns
// counts into three whole percents, a weighted mean and a capped final percent, and
// explain_bucket_check and score_value_buckets present such numbers as JSON. The entry and bucket
// helpers build the inputs by hand. Totals, family counts and in places finished scores are
// therefore set per test and have to be kept in step with the entries.
ValueEntry entry(const char* family, const char* label, const char* value, std::uint64_t support = 1,
                 std::optional<std::uint64_t> result_count = std::nullopt,
                 std::optional<std::string> evidence = std::nullopt) {
  ValueEntry e;
  e.family = family;
  e.label = label;
  e.value = value;
  e.support_count = support;
  e.source_result_count = result_count;
  e.evidence_ref = std::move(evidence);
  // A support above 1 or a reported result count makes an entry result-aware; a plain entry with
  // the default support stands for one result.
  e.result_aware = support > 1 || result_count.has_value();
  return e;
}

// Needs at least one entry, because front() on an empty vector is undefined. The representative
// value has to be read before the entries are moved away.
ValueBucket bucket(const char* key, std::vector<ValueEntry> entries) {
  ValueBucket b;
  b.key = key;
  b.representative_value = entries.front().value;
  b.entries = std::move(entries);
  return b;
}

TEST(BucketScores, WorkedExamples) {
  const auto tuning = build_resolver_tuning({});
  const FamilyResultTotals totals{{"kerboai", 1}, {"discogs", 2}, {"ebay", 1}};
  struct Case {
    const char* name;
    ValueBucket bucket;
    FamilyResultTotals totals;
    std::uint64_t families;
    double within, cross, family, raw, percent;
    std::uint64_t supporting, results, total;
  };
  // In the first row KerboAI has 1 of 1 and Discogs 1 of 2, on average 75; 2 of 4 results give 50
  // and 2 of 3 families 66, so 191 / 3 is cut to 63. eBay alone gets 100, 25 and 33, cut to 52,
  // which is under the single-family cap of 60. The third row reaches 100 and is capped at 60. The
  // last has 25, 25 and 100, which make 50.
  const std::vector<Case> cases = {
      {"two families, one of two discogs results",
       bucket("bucket-1", {entry("kerboai", "KerboAI", "Blue"), entry("discogs", "Discogs", "Blue", 1, 2, "d1")}),
       totals, 3, 75, 50, 66, 63, 63, 2, 2, 4},
      {"ebay alone is capped but below the cap", bucket("bucket-2", {entry("ebay", "eBay", "Navy")}), totals, 3, 100,
       25, 33, 52, 52, 1, 1, 4},
      {"one family, one result",
       bucket("bucket-1", {entry("kerboai", "KerboAI", "Blue")}),
       {{"kerboai", 1}},
       1,
       100,
       100,
       100,
       100,
       60,
       1,
       1,
       1},
      {"a reported result count of 4 makes a share of 25",
       bucket("bucket-1", {entry("discogs", "Discogs", "Blue", 1, 4, "d1")}),
       {{"discogs", 4}},
       1,
       25,
       25,
       100,
       50,
       50,
       1,
       1,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scores = score_value_bucket(c.bucket, c.totals, c.families, tuning);
    EXPECT_EQ(scores.within_source_percent, c.within);
    EXPECT_EQ(scores.cross_source_result_percent, c.cross);
    EXPECT_EQ(scores.source_family_percent, c.family);
    EXPECT_EQ(scores.raw_bucket_percent, c.raw);
    EXPECT_EQ(scores.bucket_percent, c.percent);
    EXPECT_EQ(scores.supporting_source_count, c.supporting);
    EXPECT_EQ(scores.bucket_result_count, c.results);
    EXPECT_EQ(scores.total_result_count, c.total);
  }
}

TEST(BucketScores, SingleFamilyCapIsTheGuardLimitNotTheReportedMaximum) {
  auto tuning = build_resolver_tuning({});
  tuning.guard_limits.single_source = 80;
  tuning.single_source_max_percent = 60;
  const auto alone = bucket("bucket-1", {entry("discogs", "Discogs", "Blue", 2, 2, "d1")});
  // The raw score is 100, since the only family has both its results in the bucket. The cap of 80
  // comes from guard_limits; the 60 in single_source_max_percent does not lower it.
  EXPECT_EQ(score_value_bucket(alone, {{"discogs", 2}}, 1, tuning).bucket_percent, 80);

  tuning.guard_limits.single_source = 70;
  tuning.confidence_ceiling_percent = 65;  // the ceiling still holds
  // Both limits apply and the lower one wins, 65 against 70.
  EXPECT_EQ(score_value_bucket(alone, {{"discogs", 2}}, 1, tuning).bucket_percent, 65);
}

TEST(BucketScores, ComponentWeights) {
  auto tuning = build_resolver_tuning({});
  // Percents 100, 50, 33: one family of three with two of four results.
  const auto b = bucket("bucket-1", {entry("discogs", "Discogs", "Blue", 2, 2, "d1"), entry("ebay", "eBay", "Blue")});
  const FamilyResultTotals totals{{"discogs", 2}, {"ebay", 1}, {"kerboai", 1}};
  tuning.component_weights = {2, 1, 0};
  auto scores = score_value_bucket(b, totals, 3, tuning);
  // The weighted sums below are worked out from these percents, so the test stops here if one of
  // them moves. Both families have all their results in the bucket (100), which holds 3 of 4
  // results (75) and 2 of 3 families (66).
  ASSERT_EQ(scores.within_source_percent, 100);
  ASSERT_EQ(scores.cross_source_result_percent, 75);
  ASSERT_EQ(scores.source_family_percent, 66);
  // The divisor is the sum of the weights, 2 + 1 + 0, so 275 / 3 = 91.67 is cut to 91.
  EXPECT_EQ(scores.raw_bucket_percent, std::floor((200 + 75) / 3.0));

  // Added as it stands, -5 would turn the divisor into -2; raised to 0 it gives the same score as
  // the weights above.
  tuning.component_weights = {2, 1, -5};  // a negative weight counts as 0
  EXPECT_EQ(score_value_bucket(b, totals, 3, tuning).raw_bucket_percent, std::floor((200 + 75) / 3.0));

  // Here the weight sum is 0, so the score has to be set to 0 without dividing.
  tuning.component_weights = {0, -1, 0};  // nothing to weigh
  scores = score_value_bucket(b, totals, 3, tuning);
  EXPECT_EQ(scores.raw_bucket_percent, 0);
  EXPECT_EQ(scores.bucket_percent, 0);
}

TEST(BucketScores, EachSourceResultCountsOncePerFamily) {
  const auto tuning = build_resolver_tuning({});
  const std::vector<ValueEntry> same_ref = {entry("discogs", "Discogs", "Blue", 1, 3, "r1"),
                                            entry("discogs", "Discogs", "blue", 1, 3, " r1 ")};
  // Once trimmed, both references name the same result, so Discogs counts 1. Entries without a
  // reference cannot be recognised as the same result and count separately, which gives KerboAI 2.
  EXPECT_EQ(bucket_family_result_counts(same_ref).at("discogs"), 1);
  const std::vector<ValueEntry> no_ref = {entry("kerboai", "KerboAI", "Blue"), entry("kerboai", "KerboAI", "blue")};
  EXPECT_EQ(bucket_family_result_counts(no_ref).at("kerboai"), 2);

  // Totals: the larger of summed support and the largest reported count, at least 1.
  const auto totals = family_result_totals(
      {entry("discogs", "Discogs", "Blue", 1, 5, "r1"), entry("discogs", "Discogs", "Navy", 1, 5, "r1"),
       entry("ebay", "eBay", "Blue", 3, std::nullopt, "e1"), entry("kerboai", "KerboAI", "Blue")});
  // Discogs reports 5 results, more than its two entries support, so 5 stands. eBay reports no
  // count and keeps its support of 3.
  EXPECT_EQ(totals, (FamilyResultTotals{{"discogs", 5}, {"ebay", 3}, {"kerboai", 1}}));
}

TEST(ScoreNumberTexts, RoundedToTwoDecimals) {
  // A value that rounds to zero loses its sign, so -0.004 prints as 0 and not -0, and trailing
  // zeros are dropped. Not-a-number prints as 0, and 1e300 stops at the largest signed 64-bit
  // integer.
  const std::vector<std::pair<double, const char*>> cases = {
      {72.333, "72.33"},
      {72.5, "72.5"},
      {3, "3"},
      {0.125, "0.13"},
      {59.9999999, "60"},
      {-0.004, "0"},
      {-2.5, "-2.5"},
      {1e300, "9223372036854775807"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_score_number(value), text) << value;

  EXPECT_EQ(format_rounded_result("(a)", 72.333, 72), "(a) = 72.33, rounded down to 72");
  // The note on rounding down is added only when the two-decimal text differs from the whole
  // number; 72.0000001 already prints as 72.
  EXPECT_EQ(format_rounded_result("(a)", 72.0000001, 72), "(a) = 72");
}

TEST(ScoreRounding, HalvesAwayFromZeroAndSaturating) {
  EXPECT_EQ(round_score_to_i64(2.5), 3);
  EXPECT_EQ(round_score_to_i64(-2.5), -3);
  EXPECT_EQ(round_score_to_i64(std::numeric_limits<double>::quiet_NaN()), 0);
  // In C++ converting a double outside the range of the integer type is undefined, so the limits
  // have to be applied before the conversion.
  EXPECT_EQ(round_score_to_i64(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(round_score_to_i64(-1e300), std::numeric_limits<std::int64_t>::min());
}

// Returns a reference into the list it is given, so that list must outlive the result. An unknown
// label throws, which fails the test with the label as its message.
const Json& check(const Json& checks, const char* label) {
  for (const auto& c : checks) {
    if (c.at("label") == label) return c;
  }
  throw std::runtime_error(label);
}

TEST(BucketCheckExplanations, TwoFamiliesWorkedExample) {
  const auto tuning = build_resolver_tuning({});
  // Discogs: 2 of its 3 results on the value; eBay: 1 of 1.
  const std::vector<ValueEntry> entries = {entry("ebay", "eBay", "Blue"),
                                           entry("discogs", "Discogs", "Blue", 2, 3, "d1")};
  // These scores are filled in by hand, not taken from score_value_bucket, but they agree with the
  // entries: (2/3 + 1/1) / 2 is 83.33, cut to 83, 3 of 4 results make 75, and 2 of 2 families make
  // 100.
  BucketScores scores;
  scores.within_source_percent = 83;
  scores.cross_source_result_percent = 75;
  scores.source_family_percent = 100;
  scores.supporting_source_count = 2;
  scores.bucket_result_count = 3;
  scores.total_result_count = 4;
  const FamilyResultTotals totals{{"discogs", 3}, {"ebay", 1}};
  const Json checks = explain_bucket_check("color", entries, scores, totals, 2, tuning);
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0].at("label"), "Same source agrees");
  EXPECT_EQ(checks[1].at("label"), "Values agree");
  EXPECT_EQ(checks[2].at("label"), "Sources agree");

  const Json& same = checks[0];
  EXPECT_EQ(same.at("formula"), "83 x 1 / 3 = 27.67");
  // The points keep their full precision, while the formula text shows two decimals.
  EXPECT_NEAR(same.at("points").get<double>(), 83.0 / 3.0, 1e-9);
  EXPECT_EQ(same.at("points"), same.at("contributionPercent"));
  const Json& steps = same.at("calculationSteps");
  EXPECT_EQ(steps[0].at("text"),
            "((selected Color count in Discogs / all Color values from Discogs) + (selected Color count in eBay / all "
            "Color values from eBay)) / source groups with the selected Color value x 100 = Check score percent");
  // The 83.33 has to come from the family counts, because the scores hold only the whole 83.
  // Discogs stands first although the eBay entry was passed first, so the order does not follow
  // the entries.
  EXPECT_EQ(steps[1].at("text"), "((2 / 3) + (1 / 1)) / 2 x 100 = 83.33, rounded down to 83");
  EXPECT_EQ(steps[1].at("value"), "83 x 1 / 3 = 27.67");

  // Rows: four contribution rows, then two per family; values are texts.
  const Json& definitions = same.at("definitions");
  // Four shared rows plus two for each of the two families make 8, so the Discogs rows are at 4
  // and 5, with 2 selected of 3.
  ASSERT_EQ(definitions.size(), 8u);
  EXPECT_EQ(definitions[0].at("value"), "83%");
  EXPECT_EQ(definitions[4].at("term"), "selected Color count in Discogs");
  EXPECT_EQ(definitions[4].at("value"), "2");
  EXPECT_EQ(definitions[5].at("value"), "3");
  EXPECT_EQ(same.at("formulaDefinitionTerms").size(), 8u);
  EXPECT_EQ(same.at("formulaDefinitionTerms")[3], "Points added");

  // Keys in ascending byte order.
  std::vector<std::string> keys;
  for (const auto& item : same.items()) keys.push_back(item.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  EXPECT_EQ(check(checks, "Values agree").at("calculationSteps")[1].at("text"), "3 / 4 x 100 = 75");
  EXPECT_EQ(check(checks, "Sources agree").at("calculationSteps")[1].at("text"), "2 / 2 x 100 = 100");
}

TEST(BucketCheckExplanations, EdgeCounts) {
  auto tuning = build_resolver_tuning({});
  BucketScores scores;
  scores.total_result_count = 0;
  const Json empty = explain_bucket_check("brand", {}, scores, {}, 0, tuning);
  // The text shows the real counts of 0, yet the result is 0 and not the not-a-number that a
  // floating-point 0 / 0 would give.
  EXPECT_EQ(empty[0].at("calculationSteps")[1].at("text"), "0 / 0 x 100 = 0");
  EXPECT_EQ(empty[0].at("calculationSteps")[0].at("text"),
            "() / source groups with the selected Brand value x 100 = Check score percent");
  EXPECT_EQ(empty[1].at("calculationSteps")[1].at("text"), "0 / 0 x 100 = 0");  // 0 divided as 1
  EXPECT_EQ(empty[2].at("calculationSteps")[1].at("text"), "0 / 0 x 100 = 0");

  // A family without a total uses its selected count; a zero total shows as 1.
  const auto counts = collect_family_check_counts({{"ebay", 2}, {"discogs", 0}}, {{"discogs", 0}}, {{"ebay", ""}});
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].family_label, "Discogs");
  // The total of 0 is raised to 1 so that it can serve as a divisor.
  EXPECT_EQ(counts[0].all_count, 1u);
  EXPECT_EQ(counts[1].family_label, "eBay");
  EXPECT_EQ(counts[1].selected_count, 2u);
  // The totals do not list ebay, so its selected count of 2 stands in and its share becomes 2 / 2.
  EXPECT_EQ(counts[1].all_count, 2u);

  tuning.component_weights = {0, -3, 0};
  scores.within_source_percent = 100;
  for (const auto& c : explain_bucket_check("brand", {entry("ebay", "eBay", "Sony")}, scores, {}, 1, tuning)) {
    // The weight of -3 counts as 0, which leaves a weight sum of 0. The points are then 0 even for
    // the check whose score is 100, and the formula shows the zero divisor without dividing by it.
    EXPECT_EQ(c.at("weight"), 0.0);
    EXPECT_EQ(c.at("points"), 0.0);
    EXPECT_THAT(c.at("formula").get<std::string>(), ::testing::EndsWith("/ 0 = 0"));
  }
}

// Searches by display label, such as "eBay", and not by the family key "ebay". The result refers
// into the list, which must outlive it.
const Json& family(const Json& list, const char* source) {
  for (const auto& f : list) {
    if (f.at("source") == source) return f;
  }
  throw std::runtime_error(source);
}

TEST(SourceValuesList, ResultsPerSupportAndRepresentativeBucket) {
  const auto tuning = build_resolver_tuning({});
  // One entry with a support of 3 unfolds into three results, numbered d1#1 to d1#3, each with 33
  // percent (100 / 3, cut down). The entry's current flag carries over to all three. An entry with
  // a support of 1, such as e1, keeps its evidence key without a number.
  auto current = entry("discogs", "Discogs", "Blue", 3, 3, "d1");
  current.current = true;
  const std::vector<ValueBucket> buckets = {
      bucket("bucket-1", {current, entry("ebay", "eBay", "Blue", 1, 2, "e1")}),
      bucket("bucket-2", {entry("ebay", "eBay", "Navy", 1, 2, "e2"), entry("kerboai", "KerboAI", "Navy")}),
  };
  const FamilyResultTotals totals{{"discogs", 3}, {"ebay", 2}, {"kerboai", 1}};
  const Json list = score_value_buckets("color", buckets, std::string("bucket-1"), 3, totals, tuning);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].at("source"), "Discogs");  // family keys in order: discogs, ebay, kerboai
  EXPECT_EQ(list[2].at("source"), "KerboAI");

  const Json& discogs = family(list, "Discogs");
  ASSERT_EQ(discogs.at("results").size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const Json& result = discogs.at("results")[k];
    EXPECT_EQ(result.at("label"), "Result " + std::to_string(k + 1));
    EXPECT_EQ(result.at("evidenceKey"), "d1#" + std::to_string(k + 1));
    EXPECT_EQ(result.at("status"), "current");
    EXPECT_EQ(result.at("percent"), 33.0);
  }
  EXPECT_TRUE(discogs.at("matchesSelectedBucket").get<bool>());
  EXPECT_EQ(discogs.at("status"), "match");
  EXPECT_EQ(discogs.at("detail"), "Discogs and eBay support this value.");

  // eBay has one result in each bucket: the selected bucket represents it, the
  // results come from both buckets in bucket order.
  const Json& ebay = family(list, "eBay");
  EXPECT_EQ(ebay.at("bucketKey"), "bucket-1");
  EXPECT_EQ(ebay.at("value"), "Blue");
  ASSERT_EQ(ebay.at("results").size(), 2u);
  EXPECT_EQ(ebay.at("results")[0].at("evidenceKey"), "e1");
  EXPECT_EQ(ebay.at("results")[1].at("evidenceKey"), "e2");
  // This result is in the bucket that was not selected, yet it is a match, as KerboAI has Navy
  // there too.
  EXPECT_EQ(ebay.at("results")[1].at("status"), "match");
  EXPECT_EQ(ebay.at("results")[1].at("label"), "Result 2");
  EXPECT_EQ(ebay.at("resultCount"), 2u);
  // Of the two eBay results only e1 is in bucket-1, the bucket that represents the family.
  EXPECT_EQ(ebay.at("matchedResultCount"), 1u);
}

TEST(SourceValuesList, WithoutSelectedBucketTheLaterOfEqualCountsWins) {
  const auto tuning = build_resolver_tuning({});
  const std::vector<ValueBucket> buckets = {
      bucket("bucket-1", {entry("ebay", "eBay", "Blue", 1, 2, "e1")}),
      bucket("bucket-2", {entry("ebay", "eBay", "Navy", 1, 2, "e2")}),
  };
  const Json list = score_value_buckets("color", buckets, std::nullopt, 1, {{"ebay", 2}}, tuning);
  ASSERT_EQ(list.size(), 1u);
  const Json& ebay = list[0];
  // Each bucket holds one eBay result and no selected bucket settles the tie, so bucket-2
  // represents the family.
  EXPECT_EQ(ebay.at("bucketKey"), "bucket-2");
  EXPECT_FALSE(ebay.at("matchesSelectedBucket").get<bool>());
  EXPECT_EQ(ebay.at("status"), "unconfirmed");
  EXPECT_EQ(ebay.at("statusLabel"), "Single source");
  EXPECT_EQ(ebay.at("detail"), "Only eBay has this value.");
  EXPECT_EQ(ebay.at("results")[0].at("status"), "unconfirmed");
  EXPECT_TRUE(ebay.at("results")[0].at("createdAt").is_null());
  // eBay has 1 of its 2 results here (50), 1 of 2 results overall (50) and is the only family
  // (100): 200 / 3 is cut to 66 and capped at 60. The dumped text is compared because 60 and 60.0
  // are equal as JSON numbers.
  EXPECT_EQ(ebay.at("bucketPercent").dump(), "60.0");  // percents are floating-point numbers
}

TEST(SourceValuesList, AStoredListIsAcceptedByTheUsabilityCheck) {
  const auto tuning = build_resolver_tuning({});
  const std::vector<ValueBucket> buckets = {
      bucket("bucket-1", {entry("discogs", "Discogs", "Blue", 1, 1, "d1"), entry("ebay", "eBay", "Blue")}),
      bucket("bucket-2", {entry("kerboai", "KerboAI", "Navy")}),
  };
  const FamilyResultTotals totals{{"discogs", 1}, {"ebay", 1}, {"kerboai", 1}};
  sources::pipeline::ResolverPanelFieldAssessment field;
  field.source_values = score_value_buckets("color", buckets, std::string("bucket-1"), 3, totals, tuning);
  sources::pipeline::ResolverPanelConfidenceResult stored;
  stored.percent = 80;
  stored.fields = {field};
  // Joins the two sides: the list written by score_value_buckets is stored in a field and read
  // back by the panel's own check, so a change to the list's format has to keep this check
  // passing.
  EXPECT_TRUE(sources::pipeline::check_bucket_scores_unsaturated(stored));
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
