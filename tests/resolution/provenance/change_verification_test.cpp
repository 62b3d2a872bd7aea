// Changes that name an outside source, held against the listing's stored
// evidence before they are written: confirmed ones rewritten to the evidence,
// unconfirmed user edits made manual, everything else dropped; the system's
// eBay category changes confirmed as one group by the stored suggestion.

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "resolution/provenance/change_verification.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using listings::ApplyFieldChange;
using listings::FieldDecisionCandidateInput;
using ::testing::ElementsAre;

// Fills in only what every change needs. Score, candidates, references and decision kind stay
// unset, so a test that expects them to survive or vanish has to set them itself.
ApplyFieldChange change(std::string path, std::string value, std::string source, std::string actor,
                        std::vector<std::string> reasons = {}) {
  ApplyFieldChange c;
  c.field_path = std::move(path);
  c.value = std::move(value);
  c.source = std::move(source);
  c.actor = std::move(actor);
  c.action = "set";
  c.reasons = std::move(reasons);
  return c;
}

// By default there is no evidence and no suggestion, so a change that names an outside source
// cannot be confirmed. The category aspect index is empty in every call.
std::vector<ApplyFieldChange> verify(std::vector<ApplyFieldChange> changes,
                                     const std::vector<resolution::scoring::SourceEvidenceEntry>& evidence = {},
                                     const std::optional<std::string>& suggestion = std::nullopt) {
  return verify_field_changes(std::move(changes), evidence, item_specifics::CategoryAspectIndex{}, suggestion);
}

resolution::scoring::SourceEvidenceEntry discogs_entry(std::string ref, std::string title, std::vector<std::string> reasons) {
  resolution::scoring::SourceEvidenceEntry entry;
  entry.source = "discogs";
  entry.score = 91.5;
  entry.support_count = 2;
  entry.source_result_count = 3;
  entry.reasons = std::move(reasons);
  entry.evidence_ref = std::move(ref);
  // Reads the title before the next statement moves it away. Swapped, the result id could be built
  // from an emptied string.
  entry.result_id = "r-" + title;
  entry.fields = {{"title", std::move(title)}};
  return entry;
}

TEST(VerifyFieldChanges, ChangesNamingNoOutsideSourcePassUntouched) {
  for (const char* source : {"manual", "user", "Manual", "auto_fill", "something else"}) {
    ApplyFieldChange c = change("title", "Typed", source, "system", {"note"});
    c.score = 42;
    // Attached to show that a passed change keeps even its candidates and score. The same fields
    // are cleared when a user's outside claim turns into a manual edit.
    c.candidates = std::vector<FieldDecisionCandidateInput>{{.source = "x", .value = "y"}};
    const auto out = verify({c});
    ASSERT_EQ(out.size(), 1u) << source;
    EXPECT_EQ(out[0].source, source);
    EXPECT_EQ(out[0].score, 42);
    EXPECT_THAT(out[0].reasons, ElementsAre("note"));
    ASSERT_TRUE(out[0].candidates);
    EXPECT_EQ(out[0].candidates->size(), 1u);
  }
}

TEST(VerifyFieldChanges, UnconfirmedUserChangeBecomesManualAndSystemChangeIsDropped) {
  // "Discogs" with "User" and "DISCOGS" with "system" show that both source and actor are
  // recognised regardless of case.
  ApplyFieldChange user = change("title", "Blue Train", "Discogs", "User", {"picked"});
  user.score = 80;
  user.evidence_ref = "discogs.r1";
  user.candidates = std::vector<FieldDecisionCandidateInput>{{.source = "discogs", .value = "Blue Train"}};
  ApplyFieldChange system = change("description", "Text", "DISCOGS", "system");
  ApplyFieldChange typed = change("price", "12", "manual", "user");

  // The system change comes first and is dropped. The two survivors keep their order, so the
  // former discogs change is now at index 0.
  const auto out = verify({system, user, typed});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].source, "manual");
  EXPECT_EQ(out[0].field_path, "title");
  EXPECT_EQ(out[0].value, "Blue Train");
  EXPECT_EQ(out[0].decision_kind, "user_override");
  EXPECT_THAT(out[0].reasons, ElementsAre("picked", "manual_user_edit"));
  // Candidates, score and reference described a discogs result that nothing confirmed. Kept on a
  // manual edit, they would still claim that backing.
  EXPECT_FALSE(out[0].candidates);
  EXPECT_FALSE(out[0].score);
  EXPECT_FALSE(out[0].evidence_ref);
  EXPECT_EQ(out[1].field_path, "price");
}

TEST(VerifyFieldChanges, ManualEditReasonsAndKind) {
  struct Case {
    std::vector<std::string> reasons;
    std::optional<std::string> kind;
    std::vector<std::string> want_reasons;
    std::string want_kind;
  };
  // A reason that already marks a user's edit is recognised after trimming and ignoring case, is
  // kept as typed, and prevents a second marker from being added. An unrelated note gets
  // "manual_user_edit" appended. A blank decision kind counts as missing and becomes
  // "user_override", while any other kind stays.
  const std::vector<Case> cases = {
      {{}, std::nullopt, {"manual_user_edit"}, "user_override"},
      {{" User_Selected_Trace_Candidate"}, "  ", {" User_Selected_Trace_Candidate"}, "user_override"},
      {{"MANUAL_USER_EDIT "}, "picked_from_trace", {"MANUAL_USER_EDIT "}, "picked_from_trace"},
      {{"note"}, std::nullopt, {"note", "manual_user_edit"}, "user_override"},
  };
  for (const auto& c : cases) {
    ApplyFieldChange in = change("title", "v", "ebay", "user", c.reasons);
    in.decision_kind = c.kind;
    in.evidence_anchors = std::vector<listings::FieldEvidenceAnchor>{{.source = "ebay"}};
    in.confidence_formula_json = Json{{"a", 1}};
    const ApplyFieldChange out = mark_manual_user_edit(in);
    EXPECT_EQ(out.reasons, c.want_reasons);
    EXPECT_EQ(out.decision_kind, c.want_kind);
    EXPECT_EQ(out.source, "manual");
    EXPECT_FALSE(out.evidence_anchors);
    EXPECT_FALSE(out.confidence_formula_json);
  }
}

TEST(VerifyFieldChanges, ConfirmedChangeCarriesTheEvidenceThatConfirmsIt) {
  // Two entries hold the value; the one the change names wins over the first.
  const std::vector<resolution::scoring::SourceEvidenceEntry> evidence = {discogs_entry("discogs.a", "Blue Train", {}),
                                                               discogs_entry("discogs.b", "Blue Train", {"exact"})};
  // The value matches the evidence regardless of case, and the result takes the evidence's
  // spelling, "Blue Train". The padded reference on the next line is trimmed before it is
  // compared.
  ApplyFieldChange c = change("title", "blue train", "discogs", "system", {"whatever"});
  c.evidence_ref = " discogs.b ";
  c.evidence_strength = "strong";
  c.decision_chain = std::vector<listings::FieldDecisionChainStepInput>{{.step_type = "t", .step_label = "l"}};
  c.confidence_formula_json = Json{{"stale", true}};

  const auto out = verify({c}, evidence);
  ASSERT_EQ(out.size(), 1u);
  const ApplyFieldChange& v = out[0];
  EXPECT_EQ(v.source, "discogs");
  EXPECT_EQ(v.value, "Blue Train");
  EXPECT_EQ(v.score, 91.5);
  EXPECT_EQ(v.evidence_ref, "discogs.b");
  // The reason "whatever" given by the system is gone: for a system change only the evidence's own
  // reasons count.
  EXPECT_THAT(v.reasons, ElementsAre("exact"));
  EXPECT_FALSE(v.decision_chain);
  EXPECT_FALSE(v.confidence_formula_json);  // no transformation: what the change carried goes
  EXPECT_EQ(v.actor, "system");
  ASSERT_TRUE(v.candidates);
  ASSERT_EQ(v.candidates->size(), 1u);
  // The change is left with a single candidate, the winner, built from the entry that confirmed
  // it: support 2 and 3 results come from discogs_entry. Its strength comes from the change, since
  // the entry sets none.
  const FieldDecisionCandidateInput& won = v.candidates->front();
  EXPECT_EQ(won.won, true);
  EXPECT_EQ(won.result_id, "r-Blue Train");
  EXPECT_EQ(won.support_count, 2u);
  EXPECT_EQ(won.source_result_count, 3u);
  EXPECT_EQ(won.evidence_strength, "strong");
  EXPECT_THAT(won.reasons, ElementsAre("exact"));

  // Without any reason on either side the candidate says the evidence was checked.
  const auto bare = verify({change("title", "Blue Train", "discogs", "system")}, {evidence[0]});
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_THAT(bare[0].reasons, ElementsAre("source_evidence_verified"));
  EXPECT_THAT(bare[0].candidates->front().reasons, ElementsAre("source_evidence_verified"));
}

TEST(VerifyFieldChanges, UserReasonsJoinTheEvidenceReasonsAsCarried) {
  VerifiedSourceEvidence evidence;
  evidence.source = "ebay";
  evidence.value = "Sony";
  evidence.reasons = {"identifier_match"};
  evidence.taxonomy_transformation = Json{{"from", "SONY"}};
  const ApplyFieldChange in =
      change("item_specifics.Brand", "Sony", "ebay", "User", {"free note", " User_Selected_Trace_Candidate"});
  // The evidence's reasons come first. Of the user's reasons only the one that marks a selection
  // is added, with its spacing and capitals intact, and the free note is left out. The formula is
  // rebuilt to hold just the taxonomy transformation, and the unset score and reference stay
  // unset.
  const ApplyFieldChange out = apply_verified_evidence_to_change(in, evidence);
  EXPECT_THAT(out.reasons, ElementsAre("identifier_match", " User_Selected_Trace_Candidate"));
  EXPECT_EQ(out.confidence_formula_json, (Json{{"taxonomy_transformation", {{"from", "SONY"}}}}));
  EXPECT_FALSE(out.evidence_ref);
  EXPECT_FALSE(out.score);
}

// ---- the stored category suggestion ----

constexpr const char* kCommitted = R"({
  "category_id": "111", "category_name": "Old", "confidence": 55,
  "status": "OK", "outcome": "COMMITTED", "selected_contender_id": " 267 ",
  "explain": {"reasons": ["explained"]},
  "contenders": [{"category_id": "111", "name": "Other", "score": 10, "reasons": []},
                 {"category_id": "267", "name": "Records", "path": "Music > Records", "score": 88.5,
                  "reasons": ["contender_reason"]}]
})";

// A category change as the system makes it. By default the reference names contender 267, the one
// the stored suggestion selected. The mixed case in source and actor must not keep it out of the
// group.
ApplyFieldChange ebay_system(std::string path, std::string value,
                             std::string ref = "ebay_category_suggestion.contender.267") {
  ApplyFieldChange c = change(std::move(path), std::move(value), "eBay", "SYSTEM");
  c.evidence_ref = std::move(ref);
  return c;
}

// Empties the condition along with a category change. It has no evidence reference of its own, so
// its related values decide whether it fits the group.
ApplyFieldChange condition_clear(std::map<std::string, std::string> related) {
  ApplyFieldChange c = change("condition", "", "ebay", "system");
  c.related_values = std::move(related);
  return c;
}

// Both values mean "nothing set" but are written loosely: the id is trimmed to 0, and "{ }" is
// parsed as an empty object instead of being compared as text.
const std::map<std::string, std::string> kClearRelated = {{"ebay_condition_id", " 0 "},
                                                           {"ebay_condition_descriptors_json", "{ }"}};

TEST(CategorySuggestionPlan, CommittedSuggestionConfirmsTheGroup) {
  // The user's title change sits between the category changes to show that the group is confirmed
  // together while every change keeps its place in the batch.
  const std::vector<ApplyFieldChange> batch = {ebay_system("category_id", "267"),
                                               change("title", "T", "manual", "user"),
                                               ebay_system("category_name", " Records "),
                                               condition_clear(kClearRelated)};
  const auto out = verify(batch, {}, std::string(kCommitted));
  ASSERT_EQ(out.size(), 4u);
  // Score and reasons come from contender 267, chosen by the selected id " 267 " after trimming.
  // The suggestion's own category 111 and its confidence of 55 are passed over.
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(out[i].source, "ebay");
    EXPECT_EQ(out[i].score, 88.5);
    EXPECT_THAT(out[i].reasons, ElementsAre("contender_reason"));
    EXPECT_EQ(out[i].evidence_ref, "ebay_category_suggestion.contender.267");
    const auto& won = out[i].candidates->front();
    EXPECT_EQ(won.result_id, "267");
    EXPECT_EQ(won.support_count, 1u);
    EXPECT_EQ(won.source_result_count, 1u);
  }
  EXPECT_EQ(out[0].value, "267");
  // The change said " Records " with spaces; the stored value is the contender's name.
  EXPECT_EQ(out[2].value, "Records");
  EXPECT_EQ(out[1].field_path, "title");
  EXPECT_EQ(out[3].field_path, "condition");  // passed on as it came
  EXPECT_EQ(out[3].source, "ebay");
  EXPECT_FALSE(out[3].candidates);
}

TEST(CategorySuggestionPlan, ReasonsFallBackToTheExplanationThenTheVerifiedReason) {
  Json suggestion = Json::parse(kCommitted);
  // An empty reason list counts as none, so the explanation's reasons are used. Further down the
  // explanation is removed as well, which leaves only the fixed verified reason.
  suggestion["contenders"][1]["reasons"] = Json::array();
  auto out = verify({ebay_system("category_id", "267")}, {}, suggestion.dump());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_THAT(out[0].reasons, ElementsAre("explained"));

  suggestion.erase("explain");
  suggestion["contenders"][1].erase("score");
  // A reference to the inference as a whole is accepted too, not only one that names the selected
  // contender.
  out = verify({ebay_system("category_id", "267", "ebay_category_suggestion.inference")}, {}, suggestion.dump());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_THAT(out[0].reasons, ElementsAre("ebay_category_suggestion_verified"));
  EXPECT_EQ(out[0].score, 55);  // the contender has none: the suggestion's confidence
}

TEST(CategorySuggestionPlan, AnyFlawDropsEveryEbaySystemCategoryAndConditionChange) {
  struct Case {
    const char* name;
    std::optional<std::string> suggestion;
    std::vector<ApplyFieldChange> batch;
  };
  Json superseded = Json::parse(kCommitted);
  superseded["outcome"] = "superseded";
  Json blank_selection = Json::parse(kCommitted);
  blank_selection["selected_contender_id"] = "  ";  // no fall-back to category_id
  // Returns a fresh, fully valid group on each call, so every variant below carries exactly one
  // flaw and a rejection can be traced to it.
  const auto good = [] {
    return std::vector<ApplyFieldChange>{ebay_system("category_id", "267"), ebay_system("category_name", "Records"),
                                         condition_clear(kClearRelated)};
  };
  auto differs = good();
  differs[1].value = "Tapes";
  // Only the name change points at contender 111, yet the correct category_id change beside it
  // must go as well. Writing half a group could pair an id with the wrong name.
  auto other_ref = good();
  other_ref[1].evidence_ref = "ebay_category_suggestion.contender.111";
  auto no_id = good();
  no_id.erase(no_id.begin());
  // An empty array is just as empty as {} but is not an object, so it does not count as cleared
  // descriptors.
  auto bad_descriptors = good();
  bad_descriptors[2].related_values = {{"ebay_condition_id", "0"}, {"ebay_condition_descriptors_json", "[]"}};
  auto other_condition = good();
  other_condition[2].related_values = {{"ebay_condition_id", "1000"}, {"ebay_condition_descriptors_json", "{}"}};
  // The first two values are right. The extra title alone spoils the clear, because a confirmed
  // condition change would carry it along unchecked.
  auto third_related = good();
  third_related[2].related_values = {
      {"ebay_condition_id", "0"}, {"ebay_condition_descriptors_json", "{}"}, {"title", "x"}};

  const std::vector<Case> cases = {
      {"not committed", superseded.dump(), good()},
      {"blank selected contender", blank_selection.dump(), good()},
      {"no stored suggestion", std::nullopt, good()},
      {"unreadable suggestion", "{\"status\": ", good()},
      {"text after the value", std::string(kCommitted) + " x", good()},
      {"value differs", std::string(kCommitted), differs},
      {"reference names another contender", std::string(kCommitted), other_ref},
      {"no category_id change", std::string(kCommitted), no_id},
      {"descriptors not an empty object", std::string(kCommitted), bad_descriptors},
      {"condition id not 0", std::string(kCommitted), other_condition},
      {"a third related value", std::string(kCommitted), third_related},
  };
  for (const auto& c : cases) {
    std::vector<ApplyFieldChange> batch = c.batch;
    // An unrelated manual change goes into every batch. As the sole survivor it shows that a flaw
    // drops the whole eBay group and nothing beyond it.
    batch.push_back(change("title", "kept", "manual", "user"));
    const auto out = verify(batch, {}, c.suggestion);
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].value, "kept") << c.name;
  }
}

TEST(CategorySuggestionPlan, ChangesWithOtherReferencesMeetTheGeneralRule) {
  // Not planned: each goes through the evidence on its own, so a user change
  // survives as a manual edit and a system change without evidence goes.
  ApplyFieldChange user_change = ebay_system("category_id", "267", "ebay.item.5");
  user_change.actor = "user";
  const auto out =
      verify({user_change, ebay_system("category_name", "Records", "ebay.item.5")}, {}, std::string(kCommitted));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].field_path, "category_id");
  EXPECT_EQ(out[0].source, "manual");
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
