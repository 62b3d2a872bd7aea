/*
 * Checks how the candidates of one plan field become ranked value rows. Each candidate's text,
 * split at commas when the caller asks for it, is reduced to a compact key, and pieces with the
 * same key share a row. The row keeps its best candidate, shows the spelling most sources use and
 * lists which known sources wrote what. Rows are then ordered by how well they are supported, with
 * score and key settling what remains. The tests take these stages one at a time, so their inputs
 * are set up to tie on the stages not under test.
 */
#include "auto_fill/inputs/value_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kerbonix::auto_fill::inputs {
namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;
using auto_fill::model::AutoFillPlanSnapshotField;

// The default score of 50 puts candidates level, so a test that leaves it alone is decided by the
// later tie-breakers.
AutoFillPlanSnapshotCandidate value_row_candidate(std::string value, std::string source, std::optional<double> score = 50.0,
                                        std::vector<std::string> reasons = {},
                                        std::optional<std::string> evidence_ref = std::nullopt) {
  AutoFillPlanSnapshotCandidate c;
  c.value = std::move(value);
  c.source = std::move(source);
  c.score = score;
  c.reasons = std::move(reasons);
  c.evidence_ref = std::move(evidence_ref);
  return c;
}

// The path is the same for every test. Whether values are split at commas depends on the flag
// passed to build_field_value_rows, not on this path.
AutoFillPlanSnapshotField field_of(std::vector<AutoFillPlanSnapshotCandidate> candidates) {
  AutoFillPlanSnapshotField field;
  field.field_path = "item_specifics.Genre";
  field.candidates = std::move(candidates);
  return field;
}

// Keeps the rows' order, so comparing these keys checks the ranking as well as the set of values.
std::vector<std::string> keys_of(const std::vector<FieldValueRow>& rows) {
  std::vector<std::string> keys;
  for (const auto& row : rows) keys.push_back(row.value_key);
  return keys;
}

// The set holds bare keys without the prefix. The path is trimmed, including the no-break space
// \xC2\xA0, its prefix is compared exactly, and the name behind it is reduced to its alias group
// before the lookup. A name that leaves no key, such as "--", matches nothing.
TEST(TagItemSpecificPath, OnlyExactPrefixAndATagKeyOfTheSameGroup) {
  const std::set<std::string> tags = {"genre", "label"};
  const std::pair<std::string_view, bool> cases[] = {
      {"item_specifics.Genre", true},
      {" item_specifics.genre\xC2\xA0", true},
      {"item_specifics.Record Label", true},  // same alias group as "label"
      {"Item_Specifics.Genre", false},        // the prefix is case-sensitive
      {"item_specifics.", false},
      {"item_specifics.  ", false},
      {"item_specifics.--", false},
      {"item_specifics.Brand", false},
      {"genre", false},
      {"item_specifics", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_tag_item_specific_path(path, tags), expected) << path;
  // With no tag keys, even a well-formed item-specific path is refused.
  EXPECT_FALSE(is_tag_item_specific_path("item_specifics.Genre", {}));
}

TEST(FieldValueRows, PiecesFoldIntoDistinctValueKeys) {
  // Only ASCII letters and digits survive, in lower case. Slash, space and hyphen vanish, which
  // lets the two spellings meet in one key.
  EXPECT_EQ(field_value_key("SONY/PS 5"), "sonyps5");
  EXPECT_EQ(field_value_key("Sony PS-5"), "sonyps5");
  EXPECT_EQ(field_value_key("\xC3\x89"), "");  // É lower-cases to é: no ASCII letter left

  const auto field = field_of({value_row_candidate("Red, Blue,, red", "discogs")});
  const auto multi = build_field_value_rows(field, true, std::nullopt);
  // The pieces are "Red", "Blue", an empty one and "red". The empty piece is dropped and the two
  // reds merge, leaving two rows with equal support and score, so the key puts blue first.
  ASSERT_EQ(keys_of(multi), (std::vector<std::string>{"blue", "red"}));
  EXPECT_EQ(multi[1].candidate.value, "Red");  // the first piece met stays the best of equals
  // Unsplit, the commas are dropped like other punctuation and the whole text becomes one value.
  EXPECT_EQ(keys_of(build_field_value_rows(field, false, std::nullopt)), (std::vector<std::string>{"redbluered"}));

  EXPECT_TRUE(build_field_value_rows(field_of({}), true, std::nullopt).empty());
  // Blank text and bare punctuation both reduce to an empty key, and an empty key makes no row.
  EXPECT_TRUE(build_field_value_rows(field_of({value_row_candidate("  ", "ebay"), value_row_candidate("--/", "ebay")}), false, std::nullopt)
                  .empty());
  // Variants of one value are one row.
  const auto sony = build_field_value_rows(
      field_of({value_row_candidate("Sony PS-5", "ebay"), value_row_candidate("sony ps5", "discogs"), value_row_candidate("SONY/PS 5", "bestbuy")}),
      false, std::nullopt);
  ASSERT_EQ(keys_of(sony), (std::vector<std::string>{"sonyps5"}));
}

// The choice runs through a fixed chain: the "Used source result" reason, then score, then source
// name, then evidence ref, and at last the earlier position. Each case levels the steps before the
// one it is about. The second candidate is written in lower case so that the resulting text shows
// which one won.
TEST(FieldValueRows, BestCandidateOfAValue) {
  // Stands for a score that is present but not finite. It loses to -5 even though its source name
  // "aaa" would win a tie against "zzz".
  const double nan = std::nan("");
  struct Case {
    const char* name;
    AutoFillPlanSnapshotCandidate first;
    AutoFillPlanSnapshotCandidate second;
    bool second_wins;
  };
  const std::vector<Case> cases = {
      {"a used source result beats a higher score", value_row_candidate("Rock", "ebay", 99.0),
       value_row_candidate("rock", "ebay", 10.0, {"Used source result"}), true},
      {"and keeps its place against one",
       value_row_candidate("Rock", "ebay", 10.0, {"Used source result"}), value_row_candidate("rock", "ebay", 99.0), false},
      {"the higher score wins", value_row_candidate("Rock", "ebay", 80.0), value_row_candidate("rock", "ebay", 80.5), true},
      {"scores within epsilon tie and the smaller source wins", value_row_candidate("Rock", "zed", 1e-17),
       value_row_candidate("rock", "abc", 2e-17), true},
      {"no score loses to a finite one", value_row_candidate("Rock", "ebay", std::nullopt), value_row_candidate("rock", "zzz", -1e9),
       true},
      {"a non-finite score counts as no score", value_row_candidate("Rock", "zzz", -5.0), value_row_candidate("rock", "aaa", nan),
       false},
      {"no evidence ref wins the tie", value_row_candidate("Rock", "ebay", 50.0, {}, "e1"),
       value_row_candidate("rock", "ebay", 50.0, {}, std::nullopt), true},
      {"the smaller evidence ref wins", value_row_candidate("Rock", "ebay", 50.0, {}, "e2"),
       value_row_candidate("rock", "ebay", 50.0, {}, "e1"), true},
      {"fully equal keeps the first", value_row_candidate("Rock", "ebay"), value_row_candidate("rock", "ebay"), false},
  };
  for (const Case& c : cases) {
    const auto rows = build_field_value_rows(field_of({c.first, c.second}), false, std::nullopt);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    // The row's text also goes through the choice of spelling. Here neither spelling has more
    // known sources than the other, so the winner's own text stays and can serve as the marker.
    EXPECT_EQ(rows[0].candidate.value, c.second_wins ? "rock" : "Rock") << c.name;
    EXPECT_EQ(rows[0].candidate.source, c.second_wins ? c.second.source : c.first.source) << c.name;
  }
}

TEST(FieldValueRows, BestSupportedFirstAndTheInfoRaisesItsValue) {
  // jazz: two families; rock: one family twice over; blues: one family once, higher score; pop: same as blues.
  auto strong_rock = value_row_candidate("Rock", "discogs", 10.0);
  // Makes discogs alone stand for three results. That lifts rock above the values seen once, but
  // not above jazz, which has two separate sources.
  strong_rock.support_count = 3;
  const auto field = field_of({value_row_candidate("Jazz", "discogs", 10.0), value_row_candidate("jazz", "ebay", 10.0), strong_rock,
                               value_row_candidate("Pop", "ebay", 40.0), value_row_candidate("Blues", "ebay", 40.0),
                               value_row_candidate("Soul", "ebay", 20.0), value_row_candidate("Odd", "nowhere", 99.0)});
  const auto rows = build_field_value_rows(field, false, std::nullopt);
  // Jazz leads on two sources and rock follows on a total of 3, though both score only 10. Blues
  // and pop tie at 40 and fall back to key order, and soul has the same support but scores 20. Odd
  // comes last despite its 99, since its source adds no support.
  EXPECT_EQ(keys_of(rows), (std::vector<std::string>{"jazz", "rock", "blues", "pop", "soul", "odd"}));
  // A candidate of an unknown source can still be a value's best, without support.
  EXPECT_EQ(rows.back().support.supporting_source_count, 0u);

  // The info names a value by its key and gives a support figure. It lifts the row with that key
  // and leaves the others as they were.
  const auto raised = build_field_value_rows(field, false, FieldCandidateInfo{"soul", 7});
  // Searched by key rather than position, so the check does not depend on whether the raised
  // support also moves the row.
  const auto soul = std::ranges::find(raised, std::string("soul"), &FieldValueRow::value_key);
  ASSERT_NE(soul, raised.end());
  EXPECT_EQ(soul->support.max_source_support, 7u);
  const auto blues = std::ranges::find(raised, std::string("blues"), &FieldValueRow::value_key);
  EXPECT_EQ(blues->support.max_source_support, 1u);
}

// Alpha's share is 2/4 = 0.5 and Beta's 2/2 = 1, so Beta goes first although it scores 10 against
// 90. The steps below reuse the same two candidates and take away one count at a time, so their
// order matters.
TEST(FieldValueRows, SupportPerResultBreaksTiesWithoutDividing) {
  // Both values: one family, total support 2. "Alpha" backed by 2 of 4 results, "Beta" by 2 of 2.
  auto alpha = value_row_candidate("Alpha", "discogs", 90.0);
  alpha.support_count = 2;
  alpha.source_result_count = 4;
  auto beta = value_row_candidate("Beta", "discogs", 10.0);
  beta.support_count = 2;
  beta.source_result_count = 2;
  EXPECT_EQ(keys_of(build_field_value_rows(field_of({alpha, beta}), false, std::nullopt)),
            (std::vector<std::string>{"beta", "alpha"}));
  // Without a result count Alpha has no ratio to weigh; the row whose counts
  // are complete goes first, whatever the scores (weighing the score here
  // instead would let three rows order each other in a circle).
  alpha.source_result_count.reset();
  EXPECT_EQ(keys_of(build_field_value_rows(field_of({alpha, beta}), false, std::nullopt)),
            (std::vector<std::string>{"beta", "alpha"}));
  // Two rows without ratios: the score decides.
  beta.source_result_count.reset();
  // Alpha lost its result count in the step before, so now neither has a share and 90 beats 10.
  EXPECT_EQ(keys_of(build_field_value_rows(field_of({alpha, beta}), false, std::nullopt)),
            (std::vector<std::string>{"alpha", "beta"}));
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::auto_fill::inputs {
namespace {

TEST(FieldValueRows, UsageEntriesAndTheSpellingMostSourcesUse) {
  // Takes the candidate by value and returns the changed copy, so it can wrap a helper call inside
  // the list below.
  auto with_result = [](AutoFillPlanSnapshotCandidate c, std::string id) {
    c.result_id = std::move(id);
    return c;
  };
  // The best candidate is eBay's "SONY", but two other sources write "Sony".
  const auto rows = build_field_value_rows(
      field_of({value_row_candidate("SONY", "ebay", 99.0), with_result(value_row_candidate("Sony", "discogs", 60.0), "r1"),
                value_row_candidate("Sony", "bestbuy", 50.0), value_row_candidate("sony", "somewhere", 98.0)}),
      false, std::nullopt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].candidate.source, "ebay");
  // Text and source of one row can come from different candidates. eBay's candidate wins on score,
  // but "Sony" has discogs and bestbuy behind it against one source for "SONY". The "sony" of an
  // unknown source has no say despite its 98.
  EXPECT_EQ(rows[0].candidate.value, "Sony");
  // Unknown sources add no usage entry.
  EXPECT_EQ(rows[0].usage, (std::vector<ValueUsageEntry>{{"SONY", "ebay", std::nullopt, 99.0},
                                                          {"Sony", "discogs", "r1", 60.0},
                                                          {"Sony", "bestbuy", std::nullopt, 50.0}}));
}

TEST(RepresentativeValueText, ASpellingTakesOverOnlyWithMoreSourcesBehindIt) {
  const std::vector<ValueUsageEntry> usage = {
      {"Sony", "discogs", {}, {}}, {"Sony ", "bestbuy", {}, {}}, {"SONY", "ebay", {}, {}}, {"SONY", "ebay", {}, {}}};
  // "Sony " is trimmed and counts with "Sony", which makes two sources. "SONY" appears twice but
  // both times from ebay, so it counts as one.
  EXPECT_EQ(representative_value_text(usage, "SONY"), "Sony");
  // With no usage to weigh, the given text comes back unchanged.
  EXPECT_EQ(representative_value_text({}, "SONY"), "SONY");
  // One source each: the best candidate's own piece stays.
  const std::vector<ValueUsageEntry> split = {{"Sony", "discogs", {}, {}}, {"SONY", "ebay", {}, {}}};
  EXPECT_EQ(representative_value_text(split, "SONY"), "SONY");
  // No entry uses "sony", yet it stays: a spelling with a single source behind it is not enough to
  // take over.
  EXPECT_EQ(representative_value_text(split, "sony"), "sony");
  // Two texts with two sources each: the byte-smaller one.
  const std::vector<ValueUsageEntry> tie = {{"Sony", "discogs", {}, {}},
                                            {"Sony", "bestbuy", {}, {}},
                                            {"SONY", "ebay", {}, {}},
                                            {"SONY", "kerboai", {}, {}}};
  // The given text has no source behind it, so one of the two backed spellings replaces it. "SONY"
  // is byte-smaller because 'O' sorts before 'o'.
  EXPECT_EQ(representative_value_text(tie, "sony"), "SONY");
  // Here the given text has two sources itself. The rival also has two, which is not more, so the
  // byte order is not consulted.
  EXPECT_EQ(representative_value_text(tie, "Sony"), "Sony");
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
