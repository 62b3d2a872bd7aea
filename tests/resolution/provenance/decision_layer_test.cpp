/*
 * Checks what happens to a field decision between being recorded and being shown in provenance.
 * Reconciling compares a decision with the source evidence and rewrites it, turns it into a manual
 * edit, drops it or passes it through. The evidence lookup is also tested directly, to show which
 * of several matches is taken. The overlay tests then apply decisions to existing provenance JSON
 * and check which entry and candidate each one changes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/provenance/decision_entries.hpp"
#include "resolution/provenance/evidence_lookup.hpp"

namespace kerbonix::resolution::provenance {
namespace {

// The score of 70 differs from the 88 that evidence() sets, so a test can tell whether a score was
// kept, replaced or cleared.
FieldDecisionRow decision(std::string path, std::string source, std::string value, std::string actor = "system") {
  FieldDecisionRow d;
  d.field_path = std::move(path);
  d.source = std::move(source);
  d.value = std::move(value);
  d.action = "applied";
  d.actor = std::move(actor);
  d.score = 70;
  return d;
}

resolution::scoring::SourceEvidenceEntry evidence(std::string source, std::string ref, std::map<std::string, std::string> fields,
                                       std::vector<std::string> reasons = {"Used source result"}) {
  resolution::scoring::SourceEvidenceEntry e;
  e.source = std::move(source);
  e.evidence_ref = std::move(ref);
  e.fields = std::move(fields);
  e.reasons = std::move(reasons);
  e.score = 88;
  return e;
}

// With no aspects indexed, the path "item_specifics.Brand" still has to find the evidence field
// "brand".
const resolution::scoring::CategoryAspectIndex kNoAspects{};

// "Sony" is backed by "SONY " because case and outer spaces do not count in the comparison. Score
// and reference then come from the evidence, while the action stays as decided.
TEST(DecisionReconcile, SourceBackedDecisionIsRewrittenFromTheEvidence) {
  const std::vector evidence_list{evidence("wikipedia", "wikipedia.r1", {{"brand", "SONY "}}, {})};
  auto user = decision("item_specifics.Brand", "wikipedia", "Sony", "user");
  // Only the two reasons marked as user or manual survive, whatever their case; the free note is
  // dropped. The evidence has no reasons of its own, so nothing else can appear in the list.
  user.reasons = {"user_pick", "just a note", "Manual_check"};
  const auto rewritten = reconcile_decision_with_source_evidence(user, evidence_list, kNoAspects);
  ASSERT_TRUE(rewritten);
  // The rewritten decision carries a different source name from the one that both the decision and
  // the evidence were given.
  EXPECT_EQ(rewritten->source, "wikimedia");
  EXPECT_EQ(rewritten->score, std::optional<double>(88));
  EXPECT_EQ(rewritten->evidence_ref, std::optional<std::string>("wikipedia.r1"));
  EXPECT_EQ(rewritten->reasons, (std::vector<std::string>{"user_pick", "Manual_check"}));
  EXPECT_EQ(rewritten->action, "applied");

  const auto system = reconcile_decision_with_source_evidence(decision("item_specifics.Brand", "wikipedia", "sony"),
                                                              evidence_list, kNoAspects);
  ASSERT_TRUE(system);
  // With no reason from the decision or the evidence, a fixed one is filled in so that the list is
  // not empty.
  EXPECT_EQ(system->reasons, std::vector<std::string>{"source_evidence_verified"});
}

// The evidence says Sony and the decisions say Philips, so none is backed. The actor then decides:
// a user's choice is kept as a manual edit, a system choice disappears.
TEST(DecisionReconcile, UnbackedDecisionsBecomeManualEditsOrAreDropped) {
  const std::vector evidence_list{evidence("discogs", "discogs.r1", {{"brand", "Sony"}})};
  struct Case {
    const char* name;
    FieldDecisionRow input;
    std::optional<std::vector<std::string>> reasons;  // none: dropped
    std::optional<std::string> kind;
  };
  // The padded upper-case actor must still count as the user. The reason already marks a user's
  // choice, so "manual_user_edit" is not added to it.
  auto marked = decision("item_specifics.Brand", "discogs", "Philips", " USER ");
  marked.reasons = {"User_Selected_Trace_Candidate"};
  auto kinded = decision("item_specifics.Brand", "discogs", "Philips", "user");
  kinded.decision_kind = "user_pick";
  const Case cases[] = {
      {"user edit", decision("item_specifics.Brand", "discogs", "Philips", "user"),
       std::vector<std::string>{"manual_user_edit"}, "user_override"},
      {"already marked", marked, std::vector<std::string>{"User_Selected_Trace_Candidate"}, "user_override"},
      {"own kind kept", kinded, std::vector<std::string>{"manual_user_edit"}, "user_pick"},
      {"system decision dropped", decision("item_specifics.Brand", "discogs", "Philips"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto out = reconcile_decision_with_source_evidence(c.input, evidence_list, kNoAspects);
    // Must be an ASSERT: the lines below dereference both optionals, and the check guarantees that
    // they are either both set or both empty.
    ASSERT_EQ(out.has_value(), c.reasons.has_value()) << c.name;
    if (!out) continue;
    EXPECT_EQ(out->source, "manual") << c.name;
    // The decision came in with a score of 70, which no longer means anything once no source
    // stands behind the value.
    EXPECT_FALSE(out->score) << c.name;
    EXPECT_FALSE(out->evidence_ref) << c.name;
    EXPECT_EQ(out->reasons, *c.reasons) << c.name;
    EXPECT_EQ(out->decision_kind, c.kind) << c.name;
  }
  // Not a source family: passed through untouched.
  const auto manual = decision("title", "auto_fill", "x");
  EXPECT_EQ(reconcile_decision_with_source_evidence(manual, evidence_list, kNoAspects)->source, "auto_fill");
}

// Both entries match "sony". Without a reference the earlier one is returned; a reference, trimmed
// first, selects the later one. The manual source finds nothing, although the value itself would
// match.
TEST(EvidenceLookup, GivenReferenceWinsOverAnEarlierMatch) {
  const std::vector evidence_list{evidence("discogs", "discogs.a", {{"brand", "Sony"}}),
                                  evidence("discogs", "discogs.b", {{"brand", "SONY"}})};
  const auto first = find_source_value_evidence(evidence_list, kNoAspects, "item_specifics.Brand", "discogs", "sony",
                                                std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->evidence_ref, std::optional<std::string>("discogs.a"));
  const auto second = find_source_value_evidence(evidence_list, kNoAspects, "item_specifics.Brand", "discogs", "sony",
                                                 std::string_view(" discogs.b "));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->evidence_ref, std::optional<std::string>("discogs.b"));
  EXPECT_FALSE(find_source_value_evidence(evidence_list, kNoAspects, "item_specifics.Brand", "manual", "sony",
                                          std::nullopt));
}

// Starts with a chosen source and a reference that differ from those in the decisions, so that a
// test can see which of them an overlay replaces.
Json entry_with_candidates(Json candidates) {
  return Json{{"chosen", "kerboai"}, {"evidence_ref", "old.ref"}, {"candidates", std::move(candidates)}};
}

TEST(DecisionOverlay, MarksTheMatchingCandidateOfTheSameSource) {
  Json provenance = Json::object();
  // Both values equal "Sony" when case is ignored; the second candidate differs in the spelling of
  // its source, and must not win.
  const Json exact_source = Json{{"source", "discogs"}, {"value", "SONY"}, {"score", 40.0}};
  const Json other_case_source = Json{{"source", "Discogs"}, {"value", "sony"}};
  provenance["brand"] = entry_with_candidates(Json::array({exact_source, other_case_source}));
  auto d = decision("item_specifics.Brand", "discogs", "Sony");
  // Without a score in the decision, the candidate's old 40 has to be removed, not left standing
  // beside the new choice.
  d.score.reset();
  const Json out = build_decision_provenance_entry(provenance, std::vector{d});
  const Json& entry = out.at("brand");
  EXPECT_EQ(entry.at("chosen"), "discogs");
  EXPECT_FALSE(entry.contains("score"));
  EXPECT_EQ(entry.at("evidence_ref"), "old.ref");  // a decision without a reference keeps the entry's
  // Unlike the score, which is left out when absent, a missing kind is written as null.
  EXPECT_EQ(entry.at("decision_kind"), nullptr);
  const Json& candidates = entry.at("candidates");
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].at("won"), true);
  // The winning candidate takes over the decision's spelling, "Sony" in place of "SONY".
  EXPECT_EQ(candidates[0].at("value"), "Sony");
  EXPECT_FALSE(candidates[0].contains("score"));
  EXPECT_EQ(candidates[1].at("won"), false);
}

TEST(DecisionOverlay, KeysEntriesAndOddShapes) {
  Json provenance = Json::object();
  // Candidates that are not an array are replaced by a new list holding just the decision's own
  // winning candidate.
  provenance["title"] = entry_with_candidates("not an array");
  provenance["description"] = "not an object";
  // The item_specifics paths are shortened to a lower-case key with underscores, so "Record Label"
  // creates the entry record_label. The product_details path is kept whole as its key.
  const std::vector decisions{decision("title", "discogs", "Blue Train"),
                              decision("item_specifics.Record Label", "discogs", "Blue Note"),
                              decision("product_details.Brand", "kerboai", "Sony"),
                              decision("description", "discogs", "An LP")};
  const Json out = build_decision_provenance_entry(provenance, decisions);
  ASSERT_EQ(out.at("title").at("candidates").size(), 1u);
  EXPECT_EQ(out.at("title").at("candidates")[0].at("won"), true);
  EXPECT_EQ(out.at("record_label").at("candidates")[0].at("value"), "Blue Note");
  EXPECT_EQ(out.at("record_label").at("actor"), "system");
  EXPECT_TRUE(out.contains("product_details.Brand"));
  // An existing entry that is not an object is left as it was; the decision for it has no effect.
  EXPECT_EQ(out.at("description"), "not an object");
}

// An automatic clear is recognised by its source, actor, action and kind despite odd case and
// spaces, and changes nothing while its value is blank.
TEST(DecisionOverlay, AutoFillSystemClearLeavesTheEntryAlone) {
  Json provenance = Json::object();
  provenance["brand"] = entry_with_candidates(Json::array());
  auto clear = decision("item_specifics.brand", " Auto_Fill ", "  ", " SYSTEM ");
  clear.action = "Cleared ";
  clear.decision_kind = " system_CLEAR";
  EXPECT_EQ(build_decision_provenance_entry(provenance, std::vector{clear}), provenance);
  // Changing the value alone is enough to make the same decision apply like an ordinary one.
  clear.value = "Sony";
  EXPECT_NE(build_decision_provenance_entry(provenance, std::vector{clear}), provenance);
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
