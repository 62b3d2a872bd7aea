// Moving selections between a snapshot and its authority: what the split
// freezes, what the merge replaces, and what survives a change of material.

#include <gtest/gtest.h>

#include <string>

#include "sources/pipeline/source_authority.hpp"

namespace kerbonix::sources::pipeline {
namespace {

using Origin = SourceSelectionUseOrigin;

SourceEvidenceCandidate entry(std::string result_id, std::string value) {
  SourceEvidenceCandidate e;
  e.result_id = std::move(result_id);
  e.field_values["title"] = std::move(value);
  return e;
}

// An assessment score brings a supporting source with it, so a test can check that both are
// cleared together.
SourceSelection pick(std::string id, std::optional<Origin> origin, std::optional<double> assessment = std::nullopt) {
  SourceSelection s;
  s.candidate_id = std::move(id);
  s.use_origin = origin;
  s.assessment_score = assessment;
  if (assessment) s.supporting_source_ids = {"ebay"};
  return s;
}

// Writes each entry as id=title in list order, so a comparison shows which copy of an entry is
// present and where it stands.
std::vector<std::string> titles(const std::vector<SourceEvidenceCandidate>& evidence) {
  std::vector<std::string> out;
  for (const auto& e : evidence) out.push_back(e.result_id.value_or("-") + "=" + e.field_values.at("title"));
  return out;
}

TEST(AuthorityRules, SplitFreezesTheSelectedEvidenceByMatchKeyOnceEach) {
  SourceResultSnapshot s;
  // The pick "  ABC " is matched trimmed and without regard to case, so it finds "abc" and "Abc ".
  // The repeated abc=1 is frozen once. The last literal is split in two because b and c would
  // otherwise be read as further hex digits.
  s.evidence = {entry("abc", "1"), entry("abc", "1"), entry("Abc ", "2"), entry("other", "3"),
                entry("\xC3\x84" "bc", "4")};
  s.selection = pick("  ABC ", Origin::manual);
  // A blank id makes no match key, so this pick freezes nothing.
  s.selections = {pick("   ", Origin::manual)};
  auto [material, authority] = split_source_selection_authority(s);
  EXPECT_EQ(titles(authority.selected_evidence), (std::vector<std::string>{"abc=1", "Abc =2"}));
  EXPECT_EQ(material.evidence.size(), 5U);
  EXPECT_FALSE(material.selection);
  EXPECT_TRUE(material.selections.empty());

  // Merging puts the frozen copies last, in place of the material's own.
  material.evidence[3].field_values["title"] = "changed";
  // Entries with a frozen key, the repeated one included, give way to the frozen copies. "other"
  // was not selected, so its changed value stays.
  apply_source_selection_authority(material, authority);
  EXPECT_EQ(titles(material.evidence),
            (std::vector<std::string>{"other=changed", "\xC3\x84" "bc=4", "abc=1", "Abc =2"}));
  ASSERT_TRUE(material.selection);
  EXPECT_EQ(material.selection->candidate_id, "  ABC ");

  // An authority without selections clears them from the snapshot.
  apply_source_selection_authority(material, SourceSelectionAuthority{});
  EXPECT_FALSE(material.selection);
  EXPECT_TRUE(material.selections.empty());
}

TEST(AuthorityRules, NewMaterialDropsTheAutomationsChoicesAndPromotesTheFirstManualOne) {
  SourceSelectionAuthority a;
  a.selection = pick("o1", Origin::observed, 80.0);
  a.selections = {pick("o1", Origin::observed, 80.0), pick("none", std::nullopt, 50.0), pick("m1", Origin::manual, 90.0),
                  pick("m2", Origin::manual)};
  a.selected_evidence = {entry("o1", "x"), entry("m1", "y"), entry("none", "z")};

  // Equal numbers mean the same material, so even the observed choices and the scores stay.
  SourceSelectionAuthority same = reconcile_source_selection_authority(a, 4, 4);
  EXPECT_TRUE(source_selection_authorities_equal(same, a));

  // With 5 against 4 the observed o1 goes, and its evidence with it. The entry without an origin
  // stays listed, but m1, the first manual one, becomes primary.
  SourceSelectionAuthority moved = reconcile_source_selection_authority(a, 5, 4);
  ASSERT_TRUE(moved.selection);
  EXPECT_EQ(moved.selection->candidate_id, "m1");  // the absent-origin entry is not promoted
  ASSERT_EQ(moved.selections.size(), 3U);
  EXPECT_EQ(moved.selections[0].candidate_id, "none");
  // The scores were given for the old material, so the surviving choices lose them and their
  // supporting sources.
  for (const auto& s : moved.selections) {
    EXPECT_FALSE(s.assessment_score);
    EXPECT_TRUE(s.supporting_source_ids.empty());
  }
  EXPECT_FALSE(moved.selection->assessment_score);
  EXPECT_EQ(titles(moved.selected_evidence), (std::vector<std::string>{"m1=y", "none=z"}));
}

TEST(AuthorityRules, EqualityTakesEvidenceAsAMultisetAndNumbersByValue) {
  SourceSelectionAuthority a;
  a.selections = {pick("a", Origin::manual)};
  SourceSelectionAuthority b = a;
  a.selected_evidence = {entry("a", "1"), entry("a", "1"), entry("a", "2")};
  b.selected_evidence = {entry("a", "2"), entry("a", "1"), entry("a", "1")};
  EXPECT_TRUE(source_selection_authorities_equal(a, b));
  // The same two distinct entries as before, but 1, 2, 2 against 1, 1, 2: how often an entry
  // occurs counts, its place does not.
  b.selected_evidence = {entry("a", "1"), entry("a", "2"), entry("a", "2")};
  EXPECT_FALSE(source_selection_authorities_equal(a, b));

  SourceSelectionAuthority c = a;
  SourceSelectionAuthority d = a;
  c.selections[0].metadata = Json{{"n", 1}};
  d.selections[0].metadata = Json{{"n", 1.0}};
  EXPECT_FALSE(source_selection_authorities_equal(c, d));  // an integer is not a float
  c.selections[0].score = 0.0;
  // The metadata is made equal again, so the sign of zero is the only difference left to test.
  d.selections[0].metadata = Json{{"n", 1}};
  d.selections[0].score = -0.0;
  EXPECT_TRUE(source_selection_authorities_equal(c, d));
  // NaN equals nothing, itself included, so two authorities that both hold it compare as
  // different.
  c.selections[0].score = std::nan("");
  d.selections[0].score = std::nan("");
  EXPECT_FALSE(source_selection_authorities_equal(c, d));
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
