// The field rows of the confidence table, the review mark on titles that repeat
// an unconfirmed identifier, the auto-use switch preview and the input basis.

#include "resolution/scoring/field_confidence_rows.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::ElementsAre;

// Builds small assessments by hand and checks what the scoring code derives from them. Assessments
// are grouped into value buckets, the buckets of a field form its row, and the rows form the
// cut-off result in which titles are marked and then written as JSON. The auto-use preview and the
// input basis are checked on their own inputs. The two builders at the top vary just what the
// counting depends on: result id and breakdown may be left out, which sends the counting to its
// fallbacks.
CrossSourceAssessment assessment(const char* source, const char* value, double score,
                                 std::optional<std::string> result_id = std::nullopt,
                                 std::optional<Json> breakdown = std::nullopt) {
  CrossSourceAssessment a;
  a.source = source;
  a.value = value;
  a.score = score;
  a.status = "single_source";
  a.result_id = std::move(result_id);
  a.score_breakdown = std::move(breakdown);
  return a;
}

// The first three entries describe the value's bucket, while field_source_count belongs to the
// whole field. Assessments with the same bucket_key are merged into one summary.
Json bucket_breakdown(const char* key, std::uint64_t supporting, std::uint64_t results, std::uint64_t families) {
  return Json{{"bucket_key", key},
              {"supporting_source_count", supporting},
              {"bucket_result_count", results},
              {"field_source_count", families}};
}

TEST(FieldConfidenceRows, ResultCountByFamilyAndResult) {
  // The id r1 is shared by discogs and ebay and gives one result; kerboai has no id and adds one
  // as a source of its own, so 2 and not 3.
  EXPECT_EQ(count_source_results({assessment("discogs", "A", 50, "r1"), assessment("ebay", "A", 50, "r1"),
                                  assessment("kerboai", "A", 50)}),
            2u);
  // Without ids, the count falls back to the distinct source families.
  EXPECT_EQ(count_source_results(
                {assessment("discogs", "A", 50), assessment("ebay", "A", 50), assessment("kerboai", "A", 50)}),
            3u);
  // Wikipedia and Wikidata are one family; result ids are trimmed.
  EXPECT_EQ(count_source_results({assessment("wikipedia", "A", 50, "q1"), assessment("Wikidata", "A", 50, " q1 "),
                                  assessment("ebay", "A", 50, "")}),
            2u);
}

TEST(FieldConfidenceRows, BucketSummaries) {
  // The numbers differ from those of the ebay assessment below, so the expectations show how two
  // breakdowns of one bucket are combined.
  auto discogs = assessment("discogs", "ABBEY ROAD", 70, "r1", bucket_breakdown("bucket-1", 2, 3, 3));
  discogs.status = "supported";
  discogs.supporting_sources = {"eBay", "Best Buy"};  // labels turn back into families
  auto ebay = assessment("ebay", "Abbey Road", 80, "e1", bucket_breakdown("bucket-1", 1, 1, 3));
  ebay.status = "aligned";
  auto lone = assessment("kerboai", " Let It Be ", 80);  // no breakdown
  lone.agreeing_family_count = 4;
  const auto values = build_value_bucket_summaries({discogs, ebay, lone});
  ASSERT_EQ(values.size(), 2u);

  // Both score 80: by the representative value.
  const auto& abbey = values[0];
  const auto& let = values[1];
  // With one source for each spelling, the regular casing wins over the all-capitals one.
  EXPECT_EQ(abbey.value, "Abbey Road");  // the representative of both spellings
  EXPECT_THAT(abbey.member_values, ElementsAre("ABBEY ROAD", "Abbey Road"));
  // The bucket takes the maximum of 70 and 80, not an average.
  EXPECT_EQ(abbey.score, 80);
  EXPECT_EQ(abbey.status, "aligned");  // of the assessment with the highest score
  // The larger of the supporting counts 2 and 1, not their sum. It comes from the breakdowns, so
  // it may differ from the length of supporting_families, which is 3 here.
  EXPECT_EQ(abbey.source_count, 2u);
  // Again the maximum, of 3 and 1. The distinct ids r1 and e1 alone would give 2.
  EXPECT_EQ(abbey.result_count, 3u);
  // The order is part of the expectation: the two labels of the discogs assessment come before its
  // own source, and the later ebay assessment adds no duplicate.
  EXPECT_THAT(abbey.supporting_families, ElementsAre("ebay", "bestbuy", "discogs"));

  // The surrounding spaces of the input are trimmed.
  EXPECT_EQ(let.value, "Let It Be");
  EXPECT_EQ(let.source_count, 4u);  // the agreeing family count without a breakdown
  // A value without a breakdown still counts its own assessment as one result.
  EXPECT_EQ(let.result_count, 1u);
  EXPECT_THAT(let.supporting_families, ElementsAre("kerboai"));
}

// Comparisons with NaN are false, so a plain score comparison would not give std::sort a valid
// ordering. The NaN entries need explicit handling, and ties, including those between NaN entries,
// are settled by the value: a comes before b although b was given first.
TEST(FieldConfidenceRows, SummariesSortByScoreWithNaNLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto values = build_value_bucket_summaries({assessment("ebay", "b", nan), assessment("ebay", "c", 40),
                                                    assessment("ebay", "a", nan), assessment("ebay", "d", 90),
                                                    assessment("ebay", "e", 40)});
  std::vector<std::string> order;
  for (const auto& v : values) order.push_back(v.value);
  EXPECT_THAT(order, ElementsAre("d", "c", "e", "a", "b"));

  // A number replaces a NaN as the bucket's highest score.
  const auto mixed = build_value_bucket_summaries({assessment("ebay", "x", nan), assessment("discogs", "X", 30)});
  // Neither assessment has a bucket key, so the texts decide, and x and X fall together because
  // case is ignored.
  ASSERT_EQ(mixed.size(), 1u);
  // The NaN comes first on purpose: std::max(nan, 30) would keep the NaN, since the comparison nan
  // < 30 is false.
  EXPECT_EQ(mixed[0].score, 30);
}

TEST(FieldConfidenceRows, RowsSkipDescriptionsAndPreferTheAdjustedList) {
  ResolvedFieldAssessments description{"Description", {assessment("ebay", "Nice", 50)}, std::nullopt};
  EXPECT_FALSE(summarize_field_source_counts(description));
  // A field without assessments gives no row rather than a row of zeros.
  EXPECT_FALSE(summarize_field_source_counts(ResolvedFieldAssessments{"title", {}, std::nullopt}));

  // The third member is the adjusted list. The plain list carries a different value and a field
  // source count of 9, so reading it by mistake would show in both the value and the count.
  ResolvedFieldAssessments title{
      "title",
      {assessment("ebay", "First", 50, std::nullopt, bucket_breakdown("b1", 1, 1, 9))},
      std::vector<CrossSourceAssessment>{
          assessment("ebay", "Second", 50, std::nullopt, bucket_breakdown("b1", 1, 1, 2)),
          assessment("kerboai", "Second", 50, std::nullopt, Json{{"field_source_count", -3}}),
      }};
  const auto row = summarize_field_source_counts(title);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->field_path, "title");
  // The maximum of the usable counts: 2 is taken and -3 is skipped as negative.
  EXPECT_EQ(row->source_count, 2u);
  // Neither assessment has a result id, so the two families ebay and kerboai give 2.
  EXPECT_EQ(row->result_count, 2u);
  // Both texts are Second, but one has the key b1 and the other a breakdown without a key, so they
  // stay separate buckets.
  ASSERT_EQ(row->values.size(), 2u);
  EXPECT_EQ(row->values[0].value, "Second");
}

TEST(FieldConfidenceRows, SourceCountIsTheLargestNonNegativeIntegerGiven) {
  struct Case {
    const char* name;
    std::vector<std::optional<Json>> breakdowns;  // one candidate each
    std::uint64_t source_count;
  };
  // Unusable entries are skipped, not converted: 7.5 does not become 7, so the 1 beside it wins,
  // and the text "5" is not parsed. With nothing usable left the count is 0, yet the row still
  // exists.
  const std::vector<Case> cases = {
      {"largest wins, a candidate without data ignored",
       {Json{{"field_source_count", 2}}, std::nullopt, Json{{"field_source_count", 5}}},
       5},
      {"text is no count", {Json{{"field_source_count", "5"}}}, 0},
      {"null is no count", {Json{{"field_source_count", nullptr}}}, 0},
      {"a fraction is no count", {Json{{"field_source_count", 7.5}}, Json{{"field_source_count", 1}}}, 1},
      {"data that is not an object", {Json::array({5})}, 0},
      {"no data at all", {std::nullopt}, 0},
  };
  for (const auto& c : cases) {
    ResolvedFieldAssessments field{"title", {}, std::nullopt};
    for (const auto& breakdown : c.breakdowns) {
      field.assessments.push_back(assessment("ebay", "v", 50, std::nullopt, breakdown));
    }
    const auto row = summarize_field_source_counts(field);
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(row->source_count, c.source_count) << c.name;
  }
  for (const char* key : {"description", "Description", "DESCRIPTION"}) {
    const ResolvedFieldAssessments description{key, {assessment("ebay", "v", 50)}, std::nullopt};
    EXPECT_FALSE(summarize_field_source_counts(description)) << key;
  }
  // The whole key must match, so a key that merely starts with description keeps its row.
  const ResolvedFieldAssessments plural{"descriptions", {assessment("ebay", "v", 50)}, std::nullopt};
  EXPECT_TRUE(summarize_field_source_counts(plural));
}

// The initialisation is positional: 7 is the counted result count and 80 the threshold.
FieldConfidenceCutOffInput cut_off(std::vector<ResolvedFieldAssessments> fields) {
  return FieldConfidenceCutOffInput{std::move(fields), 7, 80};
}

TEST(TitleMarks, TitlesRepeatingAnUnconfirmedIdentifierAreMarked) {
  // Two families give different numbers and neither is confirmed by a second source, which leaves
  // both open to doubt.
  const ResolvedFieldAssessments catalog{"item_specifics.Catalog Number",
                                         {assessment("discogs", "PCS 708", 60), assessment("ebay", "PCS 7088", 60)},
                                         std::nullopt};
  // The hyphen in PCS-708 does not prevent a match with PCS 708, because punctuation is ignored.
  const ResolvedFieldAssessments title{
      "Title", {assessment("ebay", "Abbey Road PCS-708", 70), assessment("kerboai", "Abbey Road", 60)}, std::nullopt};
  const auto marked = mark_titles_repeating_identifiers(cut_off({catalog, title}));
  EXPECT_EQ(marked.threshold, 80);
  EXPECT_EQ(marked.counted_result_count, 7u);
  ASSERT_EQ(marked.fields.size(), 2u);
  const auto& titles = marked.fields[1].values;
  ASSERT_EQ(titles.size(), 2u);
  // Values are sorted by score, so the title with 70 comes first, and it is the one containing the
  // number.
  EXPECT_EQ(titles[0].review_reason, "repeats_value_to_check");
  EXPECT_EQ(titles[0].review_value, "PCS 708");
  EXPECT_FALSE(titles[1].review_reason);
  // The mark goes on the title, not on the identifier it repeats.
  EXPECT_FALSE(marked.fields[0].values[0].review_reason);

  const Json json = field_confidence_cut_off_to_json(marked);
  // The 48 characters end right after the fields key, which fixes the order of the top-level keys
  // without comparing the whole text.
  EXPECT_EQ(json.dump().substr(0, 48), R"({"threshold":80,"countedResultCount":7,"fields":)");
  const Json& first = json.at("fields")[1].at("values")[0];
  std::vector<std::string> keys;
  for (const auto& item : first.items()) keys.push_back(item.key());
  EXPECT_THAT(keys, ElementsAre("value", "score", "status", "sourceCount", "resultCount", "sources", "memberValues",
                                "reviewReason", "reviewValue"));
  // An unmarked title keeps the key with a null value, so readers find the same set of keys in
  // both rows.
  EXPECT_TRUE(json.at("fields")[1].at("values")[1].at("reviewValue").is_null());
}

TEST(TitleMarks, ConfirmedShortOrOwnFamilyIdentifiersAreNotFlagged) {
  // The title contains both A-12 and PCS 708, so where a case uses one of them, the missing mark
  // comes from the condition named in the case and not from a failed text match.
  const ResolvedFieldAssessments title{"title", {assessment("ebay", "Abbey Road A-12 PCS 708", 70)}, std::nullopt};
  struct Case {
    const char* name;
    ResolvedFieldAssessments identifiers;
  };
  // The supporting source count of 2 is what confirms the value; a disagreeing ebay value then no
  // longer matters.
  auto confirmed = assessment("discogs", "PCS 708", 60, std::nullopt, bucket_breakdown("b1", 2, 1, 2));
  // A-12 shrinks to a12 without its hyphen, three characters, which is too short to be matched. In
  // the family case both numbers come from discogs, so no other source disagrees.
  const std::vector<Case> cases = {
      {"confirmed by a second source",
       {"item_specifics.upc", {confirmed, assessment("ebay", "PCS 709", 50)}, std::nullopt}},
      {"three characters",
       {"item_specifics.upc", {assessment("discogs", "A-12", 60), assessment("ebay", "B-13", 50)}, std::nullopt}},
      {"no digit",
       {"item_specifics.upc", {assessment("discogs", "ABCD", 60), assessment("ebay", "PCS 709", 50)}, std::nullopt}},
      {"other values only from its own family",
       {"item_specifics.upc",
        {assessment("discogs", "PCS 708", 60), assessment("discogs", "PCS 709", 50)},
        std::nullopt}},
      {"not an identifier field",
       {"item_specifics.color",
        {assessment("discogs", "PCS 708", 60), assessment("ebay", "PCS 709", 50)},
        std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto marked = mark_titles_repeating_identifiers(cut_off({c.identifiers, title}));
    // The title was passed last and the field order is kept, so back() is the title.
    EXPECT_FALSE(marked.fields.back().values[0].review_reason);
  }
}

TEST(TitleMarks, BarcodePaths) {
  // The item_specifics prefix is required and case is ignored; a bare upc or one under
  // product_details does not count as a barcode path.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"item_specifics.UPC", true},    {"ITEM_SPECIFICS.ean_13", true}, {"item_specifics.gtin", true}, {"upc", false},
      {"item_specifics.model", false}, {"product_details.upc", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_barcode_item_specific_path(path), expected) << path;
  EXPECT_FALSE(is_not_description_key("DESCRIPTION"));
  // The check looks at the full path, so a description below item_specifics is an ordinary field.
  EXPECT_TRUE(is_not_description_key("item_specifics.description"));
}

TEST(AutoUseSwitchPreview, PerSourceAndAllSourcesScopes) {
  const settings::SourceAvailability available{SourceId::kerboai, SourceId::discogs};

  // Empty settings mean the per-source scope, so one key is written for the given source.
  const auto per_source = preview_auto_use_switch({}, available, SourceId::discogs, true, false);
  EXPECT_EQ(per_source.settings_after, (settings::AutomationSettingValues{{"discogs_auto_use_enabled", "true"}}));
  EXPECT_THAT(per_source.changed_sources, ElementsAre(SourceId::discogs));
  EXPECT_TRUE(per_source.stop_using_sources.empty());

  // The scope text is accepted with surrounding spaces and in capitals.
  const settings::AutomationSettingValues all{{"source_panel_automation_scope_mode", " ALL_SOURCES "}};
  const auto everything = preview_auto_use_switch(all, available, SourceId::ebay, true, true);
  EXPECT_EQ(everything.settings_after.at("source_panel_auto_use_enabled"), "true");
  EXPECT_FALSE(everything.settings_after.contains("ebay_auto_use_enabled"));
  // The shared switch changes six sources although just two are available: availability limits
  // stop_using_sources, not this list.
  EXPECT_EQ(everything.changed_sources.size(), 6u);
  EXPECT_TRUE(everything.stop_using_sources.empty());  // nothing was on before
}

TEST(AutoUseSwitchPreview, StopUsingOnlyWhatWasOnAndIsAvailable) {
  const settings::SourceAvailability available{SourceId::kerboai, SourceId::discogs};
  settings::AutomationSettingValues on{{"source_panel_automation_scope_mode", "all_sources"},
                                       {"source_panel_auto_use_enabled", "true"}};
  // The source passed in does not narrow the effect here, because the scope covers them all.
  const auto off = preview_auto_use_switch(on, available, SourceId::discogs, false, true);
  EXPECT_EQ(off.settings_after.at("source_panel_auto_use_enabled"), "false");
  EXPECT_EQ(off.changed_sources.size(), 6u);
  EXPECT_THAT(off.stop_using_sources, ElementsAre(SourceId::kerboai, SourceId::discogs));

  // The last argument asks for the stop list; with false it stays empty even though the same
  // sources are switched off.
  EXPECT_TRUE(preview_auto_use_switch(on, available, SourceId::discogs, false, false).stop_using_sources.empty());

  // Per source: switching off a source that was off changes nothing.
  const auto unchanged = preview_auto_use_switch({}, available, SourceId::ebay, false, true);
  EXPECT_TRUE(unchanged.changed_sources.empty());
  EXPECT_TRUE(unchanged.stop_using_sources.empty());
}

TEST(SourceInputBasis, SortedKeyObject) {
  // The values are given in member order, which differs from the sorted key order of the output.
  // The revisions 3, -1 and 2 are distinct, so a swap would show, and the negative one is written
  // unchanged.
  const SourceInputBasis basis{"discogs", 3, "m", -1, 2, "a", {"s1", "s2"}};
  EXPECT_EQ(source_input_basis_to_json(basis).dump(),
            R"({"authorityDigest":"a","authorityRevision":-1,"basedOnMaterialRevision":2,"materialDigest":"m",)"
            R"("materialRevision":3,"selections":["s1","s2"],"sourceId":"discogs"})");
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
