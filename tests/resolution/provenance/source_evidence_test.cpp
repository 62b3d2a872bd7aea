/*
 * Follows one source's result snapshot to evidence entries and a normalization report. A candidate
 * becomes an entry if a manual pick, an authorised automatic pick or its own score allows it and
 * at least one field survives normalization. build() fixes the source, time and cohort, so the
 * tests vary only the snapshot and the thresholds. The later tests call the report merging, family
 * support and threshold functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/provenance/source_evidence.hpp"
#include "sources/pipeline/authorizing_scores.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using sources::pipeline::SourceEvidenceCandidate;
using sources::pipeline::SourceResultSnapshot;
using sources::pipeline::SourceSelection;

SourceEvidenceCandidate candidate(std::string result_id, std::map<std::string, std::string> fields,
                                  std::optional<double> score = std::nullopt) {
  SourceEvidenceCandidate c;
  c.result_id = std::move(result_id);
  c.field_values = std::move(fields);
  c.score = score;
  c.evidence_kind = "scored_result";
  return c;
}

// Sets no assessment score and no supporting sources, so nothing but the manual use_origin can let
// the candidate through.
SourceSelection manual_selection(std::string id) {
  SourceSelection s;
  s.candidate_id = std::move(id);
  s.metadata = Json{{"use_origin", "manual"}};
  return s;
}

// An automatic selection that the cohort "sr3:abc" authorises under "discogs:r1".
SourceSelection automatic_selection(std::string id, double assessment, std::string signature = "sr3:abc") {
  SourceSelection s;
  s.candidate_id = std::move(id);
  s.assessment_score = assessment;
  s.supporting_source_ids = {"discogs", "bestbuy"};
  s.metadata = Json::object();
  (void)sources::pipeline::stamp_authorizing_score_reference({std::move(signature), "discogs:r1"}, s);
  return s;
}

// Agrees with the default signature and the reference stamped by automatic_selection. A selection
// stamped with another signature, such as "sr3:other", is therefore not authorised.
const sources::pipeline::ActiveScoreCohort kCohort{"sr3:abc", {"discogs:r1"}};

// Only discogs gets a threshold, which is enough because build() passes that source throughout.
sources::pipeline::SourceAutoUseThresholds thresholds(bool active, double discogs_threshold) {
  sources::pipeline::SourceAutoUseThresholds t;
  t.auto_use_active = active;
  t.source_thresholds["discogs"] = discogs_threshold;
  return t;
}

SourceEvidenceEntries build(SourceResultSnapshot snapshot, const sources::pipeline::SourceAutoUseThresholds& t) {
  return build_source_evidence_entries("discogs", std::move(snapshot), std::string("2026-01-01T00:00:00+00:00"), t,
                                       kCohort);
}

TEST(SourceEvidenceGate, WhoMayUseACandidate) {
  struct Case {
    const char* name;
    std::vector<SourceSelection> selections;
    std::optional<double> own_score;
    const char* kind;
    sources::pipeline::SourceAutoUseThresholds t;
    std::optional<double> entry_score;  // none: no entry
  };
  // For an authorised pick the assessment score decides, not the candidate's own: 69.5 against 70
  // is refused although the candidate has 95, and 70.0 passes and becomes the entry's score in
  // place of 12. These picks work with auto-use off. The padded ids and kinds show that both are
  // trimmed and lower-cased before they are compared.
  const Case cases[] = {
      {"manual pick, auto-use off, no score", {manual_selection(" R1 ")}, std::nullopt, "scored_result",
       thresholds(false, 70), std::nullopt},
      {"automatic pick the cohort does not authorise", {automatic_selection("r1", 90, "sr3:other")}, 95.0,
       "scored_result", thresholds(true, 0), std::nullopt},
      {"authorised below the threshold", {automatic_selection("r1", 69.5)}, 95.0, "scored_result",
       thresholds(false, 70), std::nullopt},
      {"authorised at the threshold takes the assessment score", {automatic_selection("r1", 70.0)}, 12.0,
       "scored_result", thresholds(false, 70), 70.0},
      {"threshold 0 needs a finite assessment only", {automatic_selection("r1", 1.0)}, 12.0, "scored_result",
       thresholds(true, 0), 1.0},
      {"auto-use by the candidate's own score", {}, 80.0, "scored_result", thresholds(true, 70), 80.0},
      {"auto-use below the threshold", {}, 60.0, "scored_result", thresholds(true, 70), std::nullopt},
      {"summary with a result id never by auto-use", {}, 99.0, " Source_Summary ", thresholds(true, 0),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SourceResultSnapshot snapshot;
    snapshot.selections = c.selections;
    auto ev = candidate("r1", {{"artist", "Coltrane"}}, c.own_score);
    ev.evidence_kind = c.kind;
    snapshot.evidence.push_back(ev);
    const auto built = build(snapshot, c.t);
    // The manual case gives an entry that has no score, so an empty entry_score cannot mean "no
    // entry" there. It is recognised by its name, which must stay the same in both places.
    const bool expected_entry = c.name == std::string("manual pick, auto-use off, no score") || c.entry_score;
    ASSERT_EQ(built.entries.size(), expected_entry ? 1u : 0u) << c.name;
    if (!expected_entry) continue;
    EXPECT_EQ(built.entries[0].score, c.entry_score) << c.name;
  }
}

TEST(SourceEvidenceGate, UsedResultsAreLabelledAndAuthorisedFamiliesKept) {
  SourceResultSnapshot snapshot;
  // Auto-use is off and neither candidate has a score of its own, so both entries come from their
  // selections alone.
  snapshot.selections = {automatic_selection("r1", 85), manual_selection("r2")};
  snapshot.evidence = {candidate("r1", {{"artist", "Coltrane"}}), candidate("r2", {{"artist", "Davis"}})};
  const auto built = build(snapshot, thresholds(false, 70));
  ASSERT_EQ(built.entries.size(), 2u);
  EXPECT_EQ(built.entries[0].reasons, (std::vector<std::string>{"Scored source result", "Used source result"}));
  // The selection lists discogs before bestbuy; the entry holds the families in sorted order.
  EXPECT_EQ(built.entries[0].supporting_source_families, (std::vector<std::string>{"bestbuy", "discogs"}));
  EXPECT_EQ(built.entries[1].reasons,
            (std::vector<std::string>{"Scored source result", "Used source result", "manual_used_result"}));
  EXPECT_EQ(built.entries[1].source_result_count, std::optional<std::uint64_t>(2));
  EXPECT_EQ(built.entries[1].support_count, std::optional<std::uint64_t>(1));
}

TEST(SourceEvidenceEntries, ReferencesDefaultToSourceAndPosition) {
  SourceResultSnapshot snapshot;
  for (int i = 0; i < 4; ++i) {
    SourceEvidenceCandidate c;
    c.field_values = {{"artist", "A" + std::to_string(i)}};
    c.score = 90;
    snapshot.evidence.push_back(c);
  }
  // Item 1 takes its trimmed raw_ref as the reference. Item 2 builds one from its trimmed id,
  // which keeps its capital R there although the entry's result_id becomes r9.
  snapshot.evidence[1].raw_ref = " raw.ref ";
  snapshot.evidence[2].result_id = " R9 ";
  const auto built = build(snapshot, thresholds(true, 0));
  ASSERT_EQ(built.entries.size(), 4u);
  EXPECT_EQ(built.entries[0].evidence_ref, std::optional<std::string>("discogs.evidence.0"));
  EXPECT_EQ(built.entries[1].evidence_ref, std::optional<std::string>("raw.ref"));
  EXPECT_EQ(built.entries[2].evidence_ref, std::optional<std::string>("discogs.evidence.R9"));
  EXPECT_EQ(built.entries[2].result_id, std::optional<std::string>("r9"));
  // The number is the position in the evidence list, not a count of items without a reference, so
  // this is 3 and not 1.
  EXPECT_EQ(built.entries[3].evidence_ref, std::optional<std::string>("discogs.evidence.3"));
}

TEST(SourceEvidenceEntries, RepeatsGiveOneEntryButCountTwice) {
  SourceResultSnapshot snapshot;
  auto c = candidate("r1", {{"artist", "Coltrane"}}, 90);
  c.raw_ref = "same";
  // The two copies agree in id, reference and fields, so the second adds no entry. The report
  // still counts it, because it describes what came in.
  snapshot.evidence = {c, c};
  const auto built = build(snapshot, thresholds(true, 0));
  EXPECT_EQ(built.entries.size(), 1u);
  ASSERT_EQ(built.report.source_summaries.size(), 1u);
  EXPECT_EQ(built.report.source_summaries[0].source_evidence_count, 2u);
  EXPECT_EQ(built.report.source_evidence_count, 2u);
}

TEST(SourceEvidenceNormalization, KeysCollapseByRankAndDropsAreCounted) {
  SourceResultSnapshot snapshot;
  // "Label" and "record_label" both end up as record_label. The map yields "Label" first, since
  // capitals sort before small letters, so keeping X shows that the exact key outranks the other
  // spelling whatever the order.
  snapshot.evidence = {candidate("r1",
                                 {{"record_label", "X"},
                                  {"Label", "Y"},
                                  {"Brand ", "Sony"},
                                  {" ", "blank key"},
                                  {"artist", "  "}},
                                 90)};
  const auto built = build(snapshot, thresholds(true, 0));
  ASSERT_EQ(built.entries.size(), 1u);
  EXPECT_EQ(built.entries[0].fields.at("record_label"), "X");
  EXPECT_EQ(built.entries[0].fields.at("brand"), "Sony");
  const auto& s = built.report.source_summaries.at(0);
  // The counts add up: 5 fields in are 2 kept, 1 collapsed and 2 dropped.
  EXPECT_EQ(s.input_field_count, 5u);
  EXPECT_EQ(s.output_field_count, 2u);
  EXPECT_EQ(s.renamed_field_count, 2u);  // Label and "Brand " (trimmed "Brand")
  EXPECT_EQ(s.collapsed_field_count, 1u);
  EXPECT_EQ(s.dropped_field_count, 2u);
  EXPECT_EQ(s.drop_reason_counts,
            (std::vector<resolution::inputs::DropReasonCount>{{"blank_key", 1}, {"blank_value", 1}}));
  const auto json = source_normalization_report_json(built.report);
  // The order of keys in the JSON is part of what is checked: each summary has to open with its
  // source.
  EXPECT_EQ(json.at("source_summaries")[0].begin().key(), "source");
}

TEST(SourceEvidenceNormalization, BlankFieldsGiveASummaryButNoEntry) {
  SourceResultSnapshot snapshot;
  std::map<std::string, std::string> fields;
  // Nine keys are one more than a sample holds, so the samples stop at 8 while the dropped count
  // still reaches 9.
  for (int i = 0; i < 9; ++i) fields["k" + std::to_string(i)] = " ";
  snapshot.evidence = {candidate("r1", fields, 90)};
  const auto built = build(snapshot, thresholds(true, 0));
  EXPECT_TRUE(built.entries.empty());
  const auto& s = built.report.source_summaries.at(0);
  EXPECT_EQ(s.output_field_count, 0u);
  EXPECT_EQ(s.raw_key_sample.size(), 8u);
  EXPECT_EQ(s.dropped_key_sample.size(), 8u);
  EXPECT_EQ(s.dropped_field_count, 9u);
}

TEST(SourceEvidenceNormalization, MergedSummariesCapTheirSamples) {
  SourceNormalizationReport report;
  // Each round merges two equal summaries of one source, giving 5 + 5 = 10 fields per source and
  // 20 in all. The report is carried over between the calls, and zeta goes in first to show that
  // sources end up sorted by name.
  for (int round = 0; round < 2; ++round) {
    SourceNormalizationSummary summary;
    summary.source = round == 0 ? "zeta" : "alpha";
    summary.input_field_count = 5;
    for (int i = 0; i < 6; ++i) summary.raw_key_sample.push_back("k" + std::to_string(i + round * 3));
    summary.drop_reason_counts = {{"blank_value", 1}};
    SourceNormalizationSummary again = summary;
    merge_source_normalization_summaries(report, {summary, again});
  }
  ASSERT_EQ(report.source_summaries.size(), 2u);
  EXPECT_EQ(report.source_summaries[0].source, "alpha");
  EXPECT_EQ(report.input_field_count, 20u);
  EXPECT_EQ(report.source_summaries[0].input_field_count, 10u);
  // The second copy brings the same six keys, so none is added and the limit of eight is not
  // reached.
  EXPECT_EQ(report.source_summaries[0].raw_key_sample.size(), 6u);  // repeats not added again
  EXPECT_EQ(report.source_summaries[1].drop_reason_counts[0].count, 2u);
}

// Two summaries of one source combine: counts add up under their names, new
// names take their place in name order, and the samples stay within eight.
TEST(SourceEvidenceNormalization, CombinedTalliesStaySortedAndSamplesBounded) {
  using resolution::inputs::DropReasonCount;
  SourceNormalizationSummary first;
  first.source = "ebay";
  first.drop_reason_counts = {{"blank_value", 1}, {"unsupported_field", 2}};
  for (int i = 0; i < 5; ++i) first.raw_key_sample.push_back("k" + std::to_string(i));
  SourceNormalizationSummary second;
  second.source = "ebay";
  second.drop_reason_counts = {{"blank_key", 3}, {"unsupported_field", 1}};
  // Overlaps with the first sample in k3 and k4. Together they hold nine different keys, k0 to k8,
  // so k8 no longer fits.
  for (int i = 3; i < 9; ++i) second.raw_key_sample.push_back("k" + std::to_string(i));

  SourceNormalizationReport report;
  merge_source_normalization_summaries(report, {first, second});
  ASSERT_EQ(report.source_summaries.size(), 1u);
  const auto& combined = report.source_summaries[0];
  // unsupported_field adds up to 2 + 1 = 3, and blank_key, which only the second summary has, goes
  // to the front in name order.
  EXPECT_EQ(combined.drop_reason_counts,
            (std::vector<DropReasonCount>{{"blank_key", 3}, {"blank_value", 1}, {"unsupported_field", 3}}));
  EXPECT_EQ(combined.raw_key_sample, (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"}));
}

TEST(CrossFamilySupport, NeedsTwoAllowedFamiliesIncludingItsOwn) {
  const std::set<std::string> both{"discogs", "bestbuy"};
  struct Case {
    std::vector<std::string> supporting;
    std::set<std::string> allowed;
    bool expected;
  };
  // "discogs" and "Discogs" are one family, so they do not make two. bestbuy with ebay makes two
  // but lacks discogs itself, and discogs with ebay has only one that is allowed. An empty allowed
  // set permits nothing; it does not mean "no restriction".
  const Case cases[] = {
      {{"discogs", "Discogs"}, both, false},
      {{"discogs", "bestbuy"}, both, true},
      {{"bestbuy", "ebay"}, {"bestbuy", "ebay", "discogs"}, false},
      {{"discogs", "ebay"}, both, false},
      {{"discogs", "bestbuy"}, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_cross_family_support("discogs", c.supporting, c.allowed), c.expected);
  }
}

TEST(AutoUseThreshold, ScoreTest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A missing or NaN score fails even at threshold 0, so a candidate that was never properly
  // scored cannot pass.
  EXPECT_FALSE(score_meets_threshold(std::nullopt, 0));
  EXPECT_FALSE(score_meets_threshold(nan, 0));
  // Threshold 0 sets no lower limit at all: a negative score passes too, as long as it is a
  // number.
  EXPECT_TRUE(score_meets_threshold(-3, 0));
  EXPECT_FALSE(score_meets_threshold(69.5, 70));
  EXPECT_TRUE(score_meets_threshold(70, 70));
  // A NaN threshold acts like no limit, whereas a NaN score is refused.
  EXPECT_TRUE(score_meets_threshold(1, nan));
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
