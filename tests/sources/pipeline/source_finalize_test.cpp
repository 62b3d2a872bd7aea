// The finalize step of every source write: a fresh result keeps the user's
// and the automation's selections as their evidence allows, the expected
// authority revision guards both forms, a selection-only change needs
// material and evidence, and an unreadable stored row never wedges a pair.

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/source_finalize.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "store_db.hpp"

namespace kerbonix::sources::pipeline {
namespace {

using testing::StoreDb;

// The support count is set because it takes part in deciding whether evidence has changed.
SourceEvidenceCandidate evidence(std::string id, std::string title) {
  SourceEvidenceCandidate e = kerbonix::testing::titled_evidence("discogs", std::move(id), "cached_result", std::move(title));
  e.support_count = 1;
  return e;
}

// Supporting sources are filled in only together with a score, as an assessed selection would have
// them. A selection built without a score is a plain choice.
SourceSelection selection(std::string id, SourceSelectionUseOrigin origin, std::optional<double> score = {}) {
  SourceSelection s;
  s.candidate_id = std::move(id);
  s.use_origin = origin;
  s.assessment_score = score;
  if (score) s.supporting_source_ids = {"discogs", "ebay"};
  return s;
}

// A lookup result without selections, so any selection found after finalizing was carried over
// from the stored row. The time is fixed to keep repeated results alike.
SourceResultSnapshot result(std::vector<SourceEvidenceCandidate> evidence) {
  SourceResultSnapshot s;
  s.status = SourceStatus::success;
  s.evidence = std::move(evidence);
  s.updated_at = "2024-01-01T00:00:00+00:00";
  return s;
}

// Both write helpers use the same listing and source, so the calls in one test act on one row and
// its counters build on each other.
class Finalize : public ::testing::Test {
 protected:
  db::DbResult<SourceResultRevisions> material(SourceResultSnapshot snapshot, SourceFinalizeOptions options) {
    return db.write([&](db::Connection& conn) {
      return finalize_source_result_material(conn, "l-1", SourceId::discogs, snapshot, options);
    });
  }
  db::DbResult<SourceResultRevisions> authority(SourceSelectionAuthority authority, SourceFinalizeOptions options) {
    return db.write([&](db::Connection& conn) {
      return finalize_source_selection_authority(conn, "l-1", SourceId::discogs, authority, options);
    });
  }
  // Reads the row back through the store's own decoding, so the checks see what was saved and not
  // the snapshot that was passed in.
  SourceResultSnapshot stored() {
    auto conn = db.pool().acquire().value();
    auto state = fetch_source_result_state(*conn, "l-1", SourceId::discogs).value();
    return decode_state_snapshot(*state).value();
  }
  // Options that name an event mark an explicit selection change. A selection-only write is
  // refused without them.
  static SourceFinalizeOptions mutation() { return new_source_finalize_options_with_event("finalized"); }
  StoreDb db;
};

TEST_F(Finalize, FirstResultStartsTheCountersAndTheExpectedRevisionGuardsLaterOnes) {
  auto options = new_source_finalize_options();
  // Zero is the expected revision of a pair that has no row yet, so the first write passes the
  // guard.
  options.expected_authority_revision = 0;
  auto first = material(result({evidence("release:1", "One")}), options);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->projection_revision, 1);
  EXPECT_EQ(first->material_revision, 1);
  // The options above name no event, so "finalized" is also the default event type.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM listing_source_events WHERE event_type = 'finalized'"), 1);
  Json payload = Json::parse(db.text("SELECT payload_json FROM listing_source_events"));
  EXPECT_EQ(payload["projection_revision"], 1);
  EXPECT_EQ(payload["status"], "success");

  options.expected_authority_revision = 7;
  auto refused = material(result({evidence("release:1", "Changed")}), options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Source-result authority changed before this update could be saved (expected revision 7, current "
            "revision 1).");
  // The refused write leaves no trace: the counter stays at 1 and no second event is added.
  EXPECT_EQ(db.integer("SELECT projection_revision FROM listing_source_results"), 1);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM listing_source_events"), 1);
}

// Three writes to one row: the first stores a manual and an observed selection, the second repeats
// the evidence, and the third brings other material. Neither later result names a selection.
TEST_F(Finalize, AFreshResultKeepsTheUsersChoicesAndTheAutomationsOnlyOnTheSameMaterial) {
  auto seeded = result({evidence("release:1", "One"), evidence("release:2", "Two"), evidence("release:3", "Three")});
  seeded.selections = {selection("release:1", SourceSelectionUseOrigin::manual),
                       selection("release:2", SourceSelectionUseOrigin::observed, 88)};
  seeded.selection = seeded.selections[0];
  ASSERT_TRUE(material(seeded, mutation()));

  // The same lookup again, with no selections of its own: everything stays.
  auto again = material(result({evidence("release:1", "One"), evidence("release:2", "Two"),
                                evidence("release:3", "Three")}),
                        new_source_finalize_options());
  ASSERT_TRUE(again) << again.error().message;
  // Equal evidence is the same material, so its revision does not move, and the observed selection
  // keeps its score of 88.
  EXPECT_EQ(again->material_revision, 1);
  SourceResultSnapshot now = stored();
  ASSERT_EQ(now.selections.size(), 2u);
  EXPECT_EQ(now.selections[1].assessment_score, 88.0);
  EXPECT_EQ(now.selection->candidate_id, "release:1");

  // A new page without release:1 and with other values for release:2.
  auto changed = material(result({evidence("RELEASE:2 ", "Two (remastered)")}), new_source_finalize_options());
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(changed->material_revision, 2);
  now = stored();
  // Here the observed selection is dropped altogether. Reconciling alone, as in the next test,
  // keeps such a selection and removes only its score.
  ASSERT_EQ(now.selections.size(), 1u) << "the automation's choice was made on other material";
  EXPECT_EQ(now.selections[0].candidate_id, "release:1");
  EXPECT_EQ(now.selections[0].use_origin, SourceSelectionUseOrigin::manual);
  EXPECT_EQ(now.selection->candidate_id, "release:1");
  bool kept_evidence = false;
  // The new page has no release:1, so its evidence must have been taken over from the stored
  // result. Without it the manual selection would point to nothing.
  for (const auto& e : now.evidence) kept_evidence = kept_evidence || e.result_id == "release:1";
  EXPECT_TRUE(kept_evidence) << "the user's choice keeps the evidence it was made on";
}

// Calls the reconcile step directly, without a database. The last argument tells whether the new
// result is an explicit selection change: false carries stored selections over, true takes the new
// list as it stands.
TEST(Reconcile, CarriedSelectionsFollowTheirEvidence) {
  auto previous = result({evidence("release:1", "One"), evidence("release:2", "Two"), evidence("release:3", "Three")});
  previous.selections = {selection("release:1", SourceSelectionUseOrigin::manual),
                         selection("release:2", SourceSelectionUseOrigin::observed, 88),
                         selection("release:3", SourceSelectionUseOrigin::observed, 77)};
  previous.selection = previous.selections[2];
  auto next = result({evidence(" Release:2", "Two (remastered)"), evidence("release:3", "Three")});
  // The new result calls release:3 manual although the stored selection is observed. Without a
  // list of the seller's picks the stored origin wins.
  next.selections = {selection("release:3", SourceSelectionUseOrigin::manual)};
  reconcile_source_selections(previous, next, false);
  std::map<std::string, SourceSelection> by_id;
  for (const auto& s : next.selections) by_id[*s.candidate_id] = s;
  // Checked before the lookups below, because indexing the map with a missing id would add an
  // empty selection instead of failing.
  ASSERT_EQ(by_id.size(), 3u);
  EXPECT_EQ(by_id["release:1"].use_origin, SourceSelectionUseOrigin::manual);
  EXPECT_FALSE(by_id["release:2"].assessment_score) << "its evidence changed";
  EXPECT_EQ(by_id["release:3"].use_origin, SourceSelectionUseOrigin::observed) << "automation chose it first";
  EXPECT_EQ(by_id["release:3"].assessment_score, 77.0) << "its evidence did not change";
  // Evidence taken over for release:1 is added after the evidence of the new result.
  EXPECT_EQ(next.evidence.back().result_id, "release:1");

  auto replaced = result({evidence("release:3", "Three")});
  replaced.selections = {selection("release:3", SourceSelectionUseOrigin::observed)};
  // With true, release:1 and release:2 are not brought back. The score of release:3 still is,
  // because its evidence is the same: it was given without one and ends with 77.
  reconcile_source_selections(previous, replaced, true);
  ASSERT_EQ(replaced.selections.size(), 1u) << "an explicit change is not reconciled with the stored selections";
  EXPECT_EQ(replaced.selections[0].assessment_score, 77.0);
}

// A seller's apply labels every product it keeps with its own origin; only
// the ones it picked become the seller's, the automation's others stay so.
TEST(Reconcile, TheSellersPickOfWhatTheAutomationChoseBecomesTheSellers) {
  auto previous = result({evidence("release:1", "One"), evidence("release:2", "Two")});
  previous.selections = {selection("release:1", SourceSelectionUseOrigin::observed, 88),
                         selection("release:2", SourceSelectionUseOrigin::observed, 77)};
  previous.selection = previous.selections[0];
  auto next = result({evidence("release:1", "One"), evidence("release:2", "Two")});
  // Both arrive as manual, so the origin alone cannot tell the picked product from the one merely
  // kept. The separate list of picks decides that.
  next.selections = {selection("Release:2", SourceSelectionUseOrigin::manual),
                     selection("release:1", SourceSelectionUseOrigin::manual)};
  next.selection = next.selections[0];
  // The pick named as the apply was asked for it, not as it is stored.
  const std::vector<std::string> picks{" release:2 "};
  // The keys are worked out before reconciling, while next still has the origins it was given. "
  // release:2 " finds "Release:2" because blanks and letter case are ignored.
  reconcile_source_selections(previous, next, true, seller_pick_keys(next, SourceId::discogs, picks));
  std::map<std::string, SourceSelection> by_id;
  for (const auto& s : next.selections) by_id[ascii_lower(*s.candidate_id)] = s;
  EXPECT_EQ(by_id["release:2"].use_origin, SourceSelectionUseOrigin::manual);
  // The score belonged to the automation's choice, so it goes when the seller takes the selection
  // over.
  EXPECT_FALSE(by_id["release:2"].assessment_score);
  EXPECT_EQ(by_id["release:1"].use_origin, SourceSelectionUseOrigin::observed) << "not picked this time";
  EXPECT_EQ(by_id["release:1"].assessment_score, 88.0);
  ASSERT_TRUE(next.selection);
  // The main selection is a copy and not a reference into the list, so its origin is checked
  // separately.
  EXPECT_EQ(next.selection->use_origin, SourceSelectionUseOrigin::manual);
}

// A pick counts when a manual selection of the result has the same key under that source's rules.
// The number of returned keys shows whether it matched.
TEST(Reconcile, ASellerPickNamesOnlySelectionsOfItsOwnResult) {
  struct Case {
    const char* name;
    SourceId source;
    const char* pick;
    SourceSelection chosen;
    bool picked;
  };
  // Keys are compared whole, so 6543 does not match 65430, and the lot number is part of the key,
  // so one release in two lots is two items. An equal id is not enough when the selection is
  // observed. The eBay pair matches because both forms hold the item number 110000000001.
  const Case cases[] = {
      {"the same SKU in other blanks", SourceId::bestbuy, "6543", selection(" 6543", SourceSelectionUseOrigin::manual),
       true},
      {"another SKU", SourceId::bestbuy, "6543", selection("65430", SourceSelectionUseOrigin::manual), false},
      {"an observed selection", SourceId::bestbuy, "6543", selection("6543", SourceSelectionUseOrigin::observed),
       false},
      {"the same lot item", SourceId::discogs, "lot:1:release:79",
       selection("LOT:1:release:79", SourceSelectionUseOrigin::manual), true},
      {"the release in another lot item", SourceId::discogs, "lot:1:release:79",
       selection("lot:2:release:79", SourceSelectionUseOrigin::manual), false},
      {"an eBay item by its Browse id", SourceId::ebay, "item:110000000001",
       selection("v1|110000000001|0", SourceSelectionUseOrigin::manual), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceResultSnapshot next;
    next.selections = {c.chosen};
    const std::vector<std::string> picks{c.pick};
    EXPECT_EQ(seller_pick_keys(next, c.source, picks).size(), c.picked ? 1u : 0u);
  }
}

// Evidence is compared as a collection of entries without regard to order. Label, raw reference
// and entry score are ignored, and names are compared without case and outer blanks, but field
// values and support counts must be equal.
TEST(Reconcile, AnObservedScoreStaysOnlyWhileTheResultsEvidenceRepeats) {
  using Change = std::function<void(std::vector<SourceEvidenceCandidate>&)>;
  struct Case {
    const char* name;
    Change change;
    bool score_kept;
  };
  // The repeated entry shows that copies are counted: a plain set would not notice it. Likewise
  // "title" and "Title" in one entry count as two values, although each alone would match the
  // stored name.
  const Case cases[] = {
      {"the same entries", [](auto&) {}, true},
      {"in the other order", [](auto& e) { std::swap(e[0], e[1]); }, true},
      {"another label, raw reference and score",
       [](auto& e) {
         e[0].display_label = "Shown otherwise";
         e[0].raw_ref = "raw:9";
         e[0].score = 12.5;
       },
       true},
      {"case and blanks around source, family, kind and field names",
       [](auto& e) {
         e[0].source_id = " DISCOGS ";
         e[0].source_family = "Discogs";
         e[0].evidence_kind = "Cached_Result\t";
         e[0].field_values = {{" TITLE ", "Three"}};
       },
       true},
      {"a blank status as no status", [](auto& e) { e[1].result_status = "   "; }, true},
      {"a value in other letter case", [](auto& e) { e[0].field_values = {{"title", "THREE"}}; }, false},
      {"another support count", [](auto& e) { e[1].support_count = 2; }, false},
      {"an entry more", [](auto& e) { e.push_back(e[1]); }, false},
      // Two names that fold to one are two values, not one.
      {"a field name given twice over",
       [](auto& e) { e[0].field_values = {{"title", "Three"}, {"Title", "Three"}}; }, false},
  };
  // Both entries have the same result id and title but differ in evidence kind, so swapping them
  // really changes the order. Each call builds a new list, which keeps a case's change away from
  // the stored side.
  auto entries = [] {
    auto first = evidence("release:3", "Three");
    first.source_family = "discogs";
    auto second = evidence("release:3", "Three");
    second.evidence_kind = "scored_result";
    return std::vector<SourceEvidenceCandidate>{first, second};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto previous = result(entries());
    previous.selections = {selection("release:3", SourceSelectionUseOrigin::observed, 77)};
    auto fresh = entries();
    c.change(fresh);
    auto next = result(fresh);
    reconcile_source_selections(previous, next, false);
    // The selection survives in every case. Only its score depends on the comparison.
    ASSERT_EQ(next.selections.size(), 1u);
    EXPECT_EQ(next.selections[0].assessment_score.has_value(), c.score_kept);
  }
}

// The steps build on each other: the first two writes are refused before any material exists, the
// next is refused for lack of evidence, and only then does one succeed and another clear it.
TEST_F(Finalize, ASelectionChangeAloneNeedsMaterialEvidenceAndAnExplicitMutation) {
  SourceSelectionAuthority pick;
  pick.selection = selection("release:1", SourceSelectionUseOrigin::manual);
  pick.selections = {*pick.selection};
  pick.selected_evidence = {evidence("release:1", "One")};

  auto missing = authority(pick, mutation());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Missing source-result material for listing l-1, source discogs.");
  // There is still no stored material, yet the message is about the mutation, so the options are
  // checked before the row is.
  auto implicit = authority(pick, new_source_finalize_options());
  ASSERT_FALSE(implicit);
  EXPECT_EQ(implicit.error().message, "Selection-authority finalization requires an explicit selection mutation.");

  ASSERT_TRUE(material(result({evidence("release:1", "One")}), new_source_finalize_options()));
  // The stored material does have evidence for release:1, but the authority must bring its own. It
  // is not filled in from the row.
  auto without_evidence = pick;
  without_evidence.selected_evidence.clear();
  auto refused = authority(without_evidence, mutation());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Invalid source-selection authority: selected result has no evidence.");

  auto applied = authority(pick, mutation());
  ASSERT_TRUE(applied) << applied.error().message;
  // A selection change raises the authority and projection revisions from 1 to 2 and leaves the
  // material revision alone.
  EXPECT_EQ(applied->material_revision, 1);
  EXPECT_EQ(applied->authority_revision, 2);
  EXPECT_EQ(applied->projection_revision, 2);
  EXPECT_EQ(stored().selection->candidate_id, "release:1");

  // An empty authority is valid and clears the selections. The demand for evidence applies only to
  // results that are selected.
  auto cleared = authority(SourceSelectionAuthority{}, mutation());
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_TRUE(stored().selections.empty());
}

TEST_F(Finalize, AnUnreadableStoredRowIsReplacedByMaterialButRefusedToASelection) {
  ASSERT_TRUE(material(result({evidence("release:1", "One")}), new_source_finalize_options()));
  // The text is still valid JSON, but a number is no status, so decoding the snapshot fails.
  db.exec("UPDATE listing_source_results SET snapshot_json = '{\"status\": 5}'");

  SourceSelectionAuthority pick;
  // An empty authority is otherwise accepted, so the refusal comes from the unreadable snapshot,
  // which a selection change has to build on.
  auto refused = authority(pick, mutation());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Invalid source-result snapshot for listing l-1, source discogs: "))
      << refused.error().message;

  auto replaced = material(result({evidence("release:4", "Four")}), new_source_finalize_options());
  ASSERT_TRUE(replaced) << replaced.error().message;
  // The authority revision goes on from 1 to 2 instead of starting over, so a caller that still
  // expects the earlier revision is noticed.
  EXPECT_EQ(replaced->authority_revision, 2);
  EXPECT_EQ(stored().evidence.front().result_id, "release:4");
}

// No reason means success, so a caller can pass on the outcome of a check directly. A given reason
// is placed after the fixed text and closed with a full stop.
TEST(SelectionAuthorityMessage, FailsOnlyWithAReason) {
  EXPECT_TRUE(invalid_selection_authority_message(std::nullopt));
  auto failed = invalid_selection_authority_message(std::string("stale revision"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Invalid source-selection authority: stale revision.");
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
