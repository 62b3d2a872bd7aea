// Helpers over selections and evidence that the source commands and the
// evidence loader share: who made a selection, whether one is already as an
// update wants it, which evidence counts as the same, and the bounded tallies.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <set>
#include <vector>
#include <string>

#include "sources/pipeline/source_selection_helpers.hpp"

namespace kerbonix::sources::pipeline {
namespace {

using Origin = SourceSelectionUseOrigin;

SourceSelection helper_pick(std::optional<std::string> id, std::optional<Origin> origin,
                     std::optional<double> score = std::nullopt, std::vector<std::string> supporting = {}) {
  SourceSelection s;
  s.candidate_id = std::move(id);
  s.use_origin = origin;
  s.assessment_score = score;
  s.supporting_source_ids = std::move(supporting);
  return s;
}

// A manual `use_origin` wins over metadata that says observed, but an observed one does not
// override the match type "manual". In a match type the word must stand by itself at the end:
// "discogs_manual" and "_manual" count, "manually" and "xmanual" do not. With no sign of a
// person's choice, a selection is automatic.
TEST(SelectionHelpers, WhoMadeASelection) {
  struct Case {
    std::optional<std::string> match_type;
    std::optional<Json> metadata;
    bool automatic;
    std::optional<Origin> origin = std::nullopt;
  };
  // Text in the metadata is trimmed and case-folded. Metadata that is an array, or a `use_origin`
  // that is a number, says nothing and leaves the automatic default.
  const Case cases[] = {
      // A match the seller applied is the seller's whatever looked it up.
      {"bestbuy.manual", std::nullopt, false, Origin::manual},
      {"upc", Json{{"use_origin", "observed"}}, false, Origin::manual},
      {"discogs.search.all", std::nullopt, true, Origin::observed},
      {"manual", std::nullopt, false, Origin::observed},
      {std::nullopt, Json{{"use_origin", " Manual "}}, false},
      {std::nullopt, Json{{"use_origin", "observed"}}, true},
      {std::nullopt, Json{{"reason", "USER_SELECTED"}}, false},
      {std::nullopt, Json{{"match_type", "manual"}}, false},
      {std::nullopt, Json::array({"manual"}), true},
      {std::nullopt, Json{{"use_origin", 1}}, true},
      {"discogs_manual", std::nullopt, false},
      {"manually", std::nullopt, true},
      {"MANUAL", std::nullopt, false},
      {"_manual", std::nullopt, false},
      {"xmanual", std::nullopt, true},
      {std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SourceSelection s = helper_pick("a", c.origin);
    s.metadata = c.metadata;
    EXPECT_EQ(is_automatic_source_selection(c.match_type, s), c.automatic)
        << c.match_type.value_or("-") << " " << (c.metadata ? c.metadata->dump() : "-");
  }
}

// The order of supporting sources counts, so the reversed list is a change. A manual choice that
// stores a score or support does not match an update without them, whereas an observed one with
// score 12 matches an update that gives no score. A score of 150 is out of range and does not
// match even an identical one.
TEST(SelectionHelpers, AnUpdateThatWouldChangeNothingIsRecognised) {
  const std::vector<std::string> discogs{"discogs"};
  const std::vector<std::string> both{"discogs", "ebay"};
  const std::vector<std::string> both_reversed{"ebay", "discogs"};
  struct Case {
    SourceSelection stored;
    Origin wanted;
    std::optional<double> score;
    const std::vector<std::string>* supporting;
    bool same;
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      {helper_pick(" ABC ", Origin::manual), Origin::manual, std::nullopt, &none, true},
      {helper_pick("abc", Origin::manual, 40.0), Origin::manual, std::nullopt, &none, false},
      {helper_pick("abc", Origin::manual, std::nullopt, discogs), Origin::manual, std::nullopt, &none, false},
      {helper_pick("abc", std::nullopt), Origin::manual, std::nullopt, &none, false},
      {helper_pick("abc", Origin::observed, 12.0), Origin::observed, std::nullopt, &none, true},
      {helper_pick("abc", Origin::observed, 50.0, both), Origin::observed, 50.0, &both, true},
      {helper_pick("abc", Origin::observed, 50.0, both), Origin::observed, 50.0, &both_reversed, false},
      {helper_pick("abc", Origin::observed, 150.0, both), Origin::observed, 150.0, &both, false},
      {helper_pick(std::nullopt, Origin::manual), Origin::manual, std::nullopt, &none, false},
  };
  for (const Case& c : cases) {
    // The stored selection is passed as a list of one and the primary is left empty, so a match
    // can come from the list alone.
    EXPECT_EQ(has_equivalent_selection(std::nullopt, std::span(&c.stored, 1), "abc", c.wanted, c.score, *c.supporting),
              c.same)
        << c.stored.candidate_id.value_or("-") << " score " << c.score.value_or(-1);
  }
  // A selection without an origin counts as unobserved, the same as a manual one would.
  EXPECT_TRUE(has_unobserved_selection_for_key(helper_pick("abc", std::nullopt), {}, "ABC"));
  EXPECT_FALSE(has_unobserved_selection_for_key(helper_pick("abc", Origin::observed), {}, "abc"));
}

TEST(SelectionHelpers, KeySetsFoldAsTheirCallersCompare) {
  // The literal is split because B is a hex digit and would otherwise be read as part of the
  // escape before it.
  const std::vector<SourceSelection> list{helper_pick("  ", Origin::manual), helper_pick("\xC3\x84" "B", Origin::manual)};
  const auto primary = std::optional(helper_pick(" AB-1 ", Origin::manual));
  // This set folds ASCII letters only, so the capital A with umlaut keeps its bytes C3 84, while
  // the set below lowercases it to C3 A4. A key from one set may therefore be missing from the
  // other. The blank id is left out of both.
  EXPECT_EQ(collect_selection_match_keys(primary, list), (std::set<std::string>{"ab-1", "\xC3\x84" "b"}));
  EXPECT_EQ(collect_lowercase_selection_keys(primary, list), (std::set<std::string>{"ab-1", "\xC3\xA4" "b"}));
  EXPECT_FALSE(keeps_unexcluded_selection({"abc"}, helper_pick(" ABC ", Origin::manual)));
  // A blank id has no key that could be excluded, so the selection is kept.
  EXPECT_TRUE(keeps_unexcluded_selection({"abc"}, helper_pick("   ", Origin::manual)));
  EXPECT_EQ(parse_wikidata_summary_status(" Not_Found "), SourceStatus::no_match);
  // An unknown word counts as a failure here, whereas `parse_source_status` gives no status for a
  // word it does not know.
  EXPECT_EQ(parse_wikidata_summary_status("gibberish"), SourceStatus::failed);
}

// The operation's time is written when it is later; otherwise the stored time plus one nanosecond,
// so that time moves on even if the clock lags. A fraction of .999999999 carries into the next
// second. The last nanosecond of 9999 has no successor in four-digit years and stays as it is, and
// an unreadable stored time gives way to the operation's.
TEST(SelectionHelpers, ASnapshotTimeMovesForwardInEveryYear) {
  struct Case {
    const char* operation;
    const char* stored;
    const char* written;
  };
  const Case cases[] = {
      {"2030-01-01T00:00:00+00:00", "2024-01-01T00:00:00+00:00", "2030-01-01T00:00:00+00:00"},
      {"2020-01-01T00:00:00+00:00", "2024-01-01T00:00:00Z", "2024-01-01T00:00:00.000000001+00:00"},
      // Past 2262 a stored time used to wrap into the 1700s.
      {"2030-01-01T00:00:00+00:00", "2300-06-01T00:00:00Z", "2300-06-01T00:00:00.000000001+00:00"},
      {"2030-01-01T00:00:00+00:00", "2300-06-01T00:00:00.999999999Z", "2300-06-01T00:00:01+00:00"},
      {"2030-01-01T00:00:00+00:00", "9999-12-31T23:59:59.999999999+00:00", "9999-12-31T23:59:59.999999999+00:00"},
      {"2030-01-01T00:00:00+00:00", "yesterday", "2030-01-01T00:00:00+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_snapshot_updated_at(c.operation, c.stored), c.written) << c.stored;
  }
}

// Equal keys show that label, score and `raw_ref` are ignored, that a blank status equals a
// missing one, and that source and field names are trimmed and folded. Values are trimmed too, so
// "Blue " meets "Blue", but "blue" makes a different key.
TEST(EvidenceHelpers, ComparisonKeysIgnoreLabelsAndCaseOfNamesButNotOfValues) {
  SourceEvidenceCandidate a;
  a.result_id = "r";
  a.source_id = "Discogs ";
  a.display_label = "Discogs";
  a.score = 1;
  a.result_status = "   ";
  a.field_values = {{" Title", "Blue"}};
  SourceEvidenceCandidate b = a;
  b.source_id = "discogs";
  b.display_label = "other";
  b.raw_ref = "x";
  b.score = 2;
  b.result_status.reset();
  b.field_values = {{"title ", "Blue "}};
  EXPECT_EQ(evidence_comparison_key(a), evidence_comparison_key(b));
  b.field_values = {{"title", "blue"}};
  EXPECT_NE(evidence_comparison_key(a), evidence_comparison_key(b));
  // The key passed in is not folded: "R" finds nothing although the evidence has the id "r", so
  // callers must fold it first.
  EXPECT_TRUE(evidence_keys_for_result("R", std::vector{a}).empty());

  SourceEvidenceCandidate summary;
  summary.result_id = " Summary ";
  summary.evidence_kind = "source_summary";
  // For summary evidence the id "summary", trimmed and folded, is no result key. The whole text is
  // compared, so "summary2" is one.
  EXPECT_FALSE(evidence_result_key(summary));
  summary.result_id = "summary2";
  EXPECT_EQ(evidence_result_key(summary), "summary2");
  EXPECT_TRUE(is_result_evidence(summary));
  summary.evidence_kind = " Cached_Result ";
  EXPECT_TRUE(is_result_evidence(summary));
  summary.evidence_kind = "search_result";
  EXPECT_FALSE(is_result_evidence(summary));
}

// Ten additions bring nine distinct texts, s0 to s8 and s0 again, and the list stops at eight. The
// tally is ordered by reason, not by count or arrival, and merging adds up the counts: 1 + 2 makes
// 3 for blank_value.
TEST(EvidenceHelpers, TalliesStayBoundedAndSorted) {
  std::vector<std::string> samples;
  for (int i = 0; i < 10; ++i) add_sample_text(samples, "s" + std::to_string(i % 9));
  EXPECT_EQ(samples.size(), 8U);
  ReasonTally tally;
  count_reason(tally, "blank_value");
  count_reason(tally, "blank_key");
  count_reason(tally, "blank_key");
  EXPECT_EQ(tally, (ReasonTally{{"blank_key", 2}, {"blank_value", 1}}));
  merge_reason_tallies(tally, {{"a", 3}, {"blank_value", 2}});
  EXPECT_EQ(tally, (ReasonTally{{"a", 3}, {"blank_key", 2}, {"blank_value", 3}}));
}

// The key abc qualifies because its selection is observed with a score of 100, still in range, and
// its two entries repeat in the second snapshot, though in another order. Of the others, def fails
// on its score of 100.5 and ghi on its manual origin, even though their evidence repeats as well.
TEST(EvidenceHelpers, UnchangedObservedSelectionsAreThoseWhoseValuesRepeatExactly) {
  auto entry = [](std::string id, std::map<std::string, std::string> values) {
    SourceEvidenceCandidate e;
    e.result_id = std::move(id);
    e.field_values = std::move(values);
    return e;
  };
  SourceResultSnapshot first;
  first.selection = helper_pick(" ABC ", Origin::observed, 100.0);
  first.selections = {helper_pick("def", Origin::observed, 100.5), helper_pick("ghi", Origin::manual)};
  first.evidence = {entry("abc", {{"t", "1"}}), entry("Abc ", {{"t", "2"}}), entry("def", {{"t", "1"}}),
                    entry("ghi", {{"t", "1"}})};
  SourceResultSnapshot second;
  second.evidence = {entry("ABC", {{"t", "2"}}), entry("abc", {{"t", "1"}}), entry("def", {{"t", "1"}}),
                     entry("ghi", {{"t", "1"}})};
  std::set<std::string> keys;
  collect_unchanged_observed_selection_keys(first, second, keys);
  EXPECT_EQ(keys, (std::set<std::string>{"abc"}));

  // One more copy of known values breaks the match, so repeated entries are counted and not merged
  // as in a set. The keys are cleared so that abc from the first call cannot linger in the result.
  second.evidence.push_back(entry("abc", {{"t", "1"}}));
  keys.clear();
  collect_unchanged_observed_selection_keys(first, second, keys);
  EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace kerbonix::sources::pipeline

namespace kerbonix::sources::pipeline {
namespace {

// Entry i stands for lot 4 + i. With lots 4 and 6 written, the first and third entries get the
// operation's status and the second gets stale. The answers keep the order of the entries, and a
// stale one still carries its own partition and the current revisions.
TEST(LotApplyAnswers, OneAnswerPerLotTheWrittenOnesWithTheOperationsStatus) {
  std::vector<SourceCandidateOperation> lots(3);
  for (std::size_t i = 0; i < lots.size(); ++i) {
    SourceAuthorityToken& claim = lots[i].authority;
    claim.listing_id = ListingId::trusted("l-7");
    claim.source_id = SourceId::discogs;
    claim.partition = SourceResultPartition::discogs_lot_candidate(4 + static_cast<std::int64_t>(i), "release:9");
    // Sequences 10 to 12 differ between entries, so the check of `authority_generation` would
    // expose an answer built from another entry's claim. The revisions are shared by the whole
    // operation.
    claim.sequence = 10 + i;
  }
  struct Case {
    std::set<std::int64_t> written;
    SourceFinalizeStatus status;
    std::vector<SourceFinalizeStatus> answered;
  };
  using S = SourceFinalizeStatus;
  const Case cases[] = {
      {{4, 6}, S::applied, {S::applied, S::stale, S::applied}},
      {{5}, S::applied, {S::stale, S::applied, S::stale}},
      {{}, S::applied, {S::stale, S::stale, S::stale}},
      {{3, 7}, S::applied, {S::stale, S::stale, S::stale}},  // lots outside the entries write none of them
  };
  const SourceResultRevisions revisions{.material_revision = 3, .projection_revision = 8, .authority_revision = 5};
  for (const Case& c : cases) {
    const auto answers = build_lot_entry_responses(
        {.entries = lots, .first_lot_index = 4, .written_lots = c.written, .status = c.status, .revisions = revisions});
    ASSERT_EQ(answers.size(), lots.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(answers[i].status, c.answered[i]);
      EXPECT_EQ(answers[i].listing_id, "l-7");
      EXPECT_EQ(answers[i].source_id, "discogs");
      EXPECT_EQ(answers[i].partition, lots[i].authority.partition);
      EXPECT_EQ(answers[i].result_id, partition_result_id(lots[i].authority.partition));
      EXPECT_EQ(answers[i].authority_generation, 10 + i);
      EXPECT_EQ(answers[i].authority_revision, 5);
      EXPECT_EQ(answers[i].projection_revision, 8);
      EXPECT_FALSE(answers[i].reason);
      EXPECT_TRUE(answers[i].projection.is_null());
    }
  }
}

}  // namespace
}  // namespace kerbonix::sources::pipeline

namespace kerbonix::sources::pipeline {
namespace {

// Names are trimmed and case-folded, and a hyphen equals an underscore, but a space between the
// words or the singular "result" is not accepted.
TEST(SourceLanes, TheLaneNamesTheFrontEndSends) {
  const std::pair<std::string_view, std::optional<SourceMaterialLane>> cases[] = {
      {" Results\t", SourceMaterialLane::results()},
      {"ITEM-SPECIFICS", SourceMaterialLane::item_specifics()},
      {"item_specifics", SourceMaterialLane::item_specifics()},
      {"Analysis", SourceMaterialLane::analysis()},
      {"category", SourceMaterialLane::category()},
      {"item specifics", std::nullopt},
      {"result", std::nullopt},
      {"", std::nullopt},
      {"discogs_lot", std::nullopt},  // its callers read the lot lane with its index
  };
  for (const auto& [text, lane] : cases) EXPECT_EQ(parse_source_lane(text), lane) << text;
}

TEST(AliasLists, KeepOnlyWhatOneSelectionAloneIsKnownBy) {
  EXPECT_EQ(remove_text_from_list({"a", "own", "b", "own"}, "own"), (std::vector<std::string>{"a", "b"}));
  // The comparison is exact, so a text that differs only in case stays in the list.
  EXPECT_EQ(remove_text_from_list({"Own"}, "own"), (std::vector<std::string>{"Own"}));
  const std::map<std::string, std::size_t> counts = {{"a", 1}, {"b", 2}, {"c", 1}};
  // A text is kept when the batch counts it exactly once and the last argument does not name it: b
  // has a count of 2, c is named and d has no count, which leaves a.
  EXPECT_EQ(retain_batch_unique_texts({"a", "b", "c", "d"}, counts, {"c"}), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(retain_batch_unique_texts({"a", "b"}, {}, {}).empty());
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
