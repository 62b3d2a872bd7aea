// The material and authority store: which commits count as a change of
// material, how the revisions move, what a fetch gives back, and what a
// broken stored row does to reads and writes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "records/decode.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "store_db.hpp"

namespace kerbonix::sources::pipeline {
namespace {

using testing::StoreDb;

// The source id is fixed, whatever source the snapshot is later committed under; the refresh test
// stores this evidence under three other sources. The result id is what a selection's candidate id
// refers to.
SourceEvidenceCandidate evidence(std::string result_id, std::string field, std::string value,
                                 std::string kind = "cached_result") {
  SourceEvidenceCandidate e;
  e.source_id = "discogs";
  e.result_id = std::move(result_id);
  e.evidence_kind = std::move(kind);
  e.field_values[std::move(field)] = std::move(value);
  return e;
}

SourceSelection selection(std::string id, std::optional<SourceSelectionUseOrigin> origin) {
  SourceSelection s;
  s.candidate_id = std::move(id);
  s.use_origin = origin;
  return s;
}

// The fixed time lets tests compare stored timestamps exactly, and two evidence rows are the least
// that can be reordered or selected one against the other.
SourceResultSnapshot base_snapshot() {
  SourceResultSnapshot s;
  s.status = SourceStatus::success;
  s.notes = {"n"};
  s.updated_at = "2025-01-01T00:00:00+00:00";
  s.evidence = {evidence("release:1", "title", "A"), evidence("release:2", "title", "B")};
  return s;
}

class MaterialStore : public ::testing::Test {
 protected:
  // Runs one commit in a write of its own and expects it to succeed. On failure it returns default
  // revisions, so the caller goes on to a failed comparison instead of reading a missing value.
  // Tests that expect a refusal call the store directly.
  SourceResultRevisions commit(const SourceResultSnapshot& snapshot, bool save_authority = false,
                               const std::string& listing_id = "L1") {
    auto done = db_.write([&](db::Connection& conn) {
      return commit_source_result_material(conn, listing_id, SourceId::discogs, snapshot, save_authority);
    });
    EXPECT_TRUE(done) << (done ? "" : done.error().message);
    return done ? *done : SourceResultRevisions{};
  }
  // Counts a missing row and a failed load both as test failures, so tests about either of them
  // call load_source_result_state themselves.
  SourceResultStateRow fetch() {
    auto state = load_source_result_state(db_.pool(), "L1", SourceId::discogs);
    EXPECT_TRUE(state && *state) << (state ? "no row" : state.error().message);
    // The first star unwraps the result, the second the optional row inside it.
    return state && *state ? **state : SourceResultStateRow{};
  }

  // Built anew for each test, which is why a first commit can be expected to give revision 1.
  StoreDb db_;
};

TEST_F(MaterialStore, FirstCommitStartsEveryCounterAtOneAndStoresTheMaterialWithoutSelections) {
  SourceResultSnapshot s = base_snapshot();
  s.selection = selection("release:1", SourceSelectionUseOrigin::manual);
  s.selections = {*s.selection};
  // The four numbers are, in order, the material revision, the projection revision, the authority
  // revision and the material revision the authority was made on. The authority is stored here
  // although save_authority is false, because the pair has none yet.
  EXPECT_EQ(commit(s), (SourceResultRevisions{1, 1, 1, 1}));

  // Decodes the raw column rather than calling fetch, which would put the selections back from the
  // authority and hide that they were left out.
  auto stored = records::decode_text<SourceResultSnapshot>(
      db_.text("SELECT snapshot_json FROM listing_source_results WHERE listing_id = 'L1'"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_FALSE(stored->selection);
  EXPECT_TRUE(stored->selections.empty());
  EXPECT_EQ(stored->evidence.size(), 2U);
  // Both times come from the snapshot's updated_at and not from the clock.
  EXPECT_EQ(db_.text("SELECT created_at || '|' || updated_at FROM listing_source_selection_authority"),
            "2025-01-01T00:00:00+00:00|2025-01-01T00:00:00+00:00");

  // The selection comes back through the authority, with its frozen evidence.
  SourceResultStateRow state = fetch();
  auto effective = decode_state_snapshot(state);
  ASSERT_TRUE(effective) << effective.error();
  ASSERT_TRUE(effective->selection);
  EXPECT_EQ(effective->selection->candidate_id, "release:1");
  EXPECT_EQ(state.authority_revision, 1);
}

TEST_F(MaterialStore, OnlyAChangeOfMaterialRaisesTheMaterialRevision) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(SourceResultSnapshot&);
    bool material_changes;
  };
  // Evidence is compared without regard to order, and its kind is trimmed, lower-cased and read
  // with cached and scored results as one, so "  Scored_Result " equals "cached_result" while
  // "search_result" does not. Of the request context the query source counts and the query text
  // does not.
  const Case cases[] = {
      {"same snapshot", [](SourceResultSnapshot&) {}, false},
      {"evidence reordered", [](SourceResultSnapshot& s) { std::swap(s.evidence[0], s.evidence[1]); }, false},
      {"cached and scored copies alike",
       [](SourceResultSnapshot& s) { s.evidence[0].evidence_kind = "  Scored_Result "; }, false},
      {"status, notes, run and time",
       [](SourceResultSnapshot& s) {
         s.status = SourceStatus::failed;
         s.notes = {"other"};
         s.run_id = "r9";
         s.updated_at = "2026-01-01T00:00:00+00:00";
       },
       false},
      {"query text alone",
       [](SourceResultSnapshot& s) { s.request_context = SourceRequestContext{.query = "abc"}; }, false},
      {"an evidence value", [](SourceResultSnapshot& s) { s.evidence[1].field_values["title"] = "C"; }, true},
      {"the query source",
       [](SourceResultSnapshot& s) { s.request_context = SourceRequestContext{.query_source = "discogs.manual"}; },
       true},
      {"a search-result kind", [](SourceResultSnapshot& s) { s.evidence[0].evidence_kind = "search_result"; }, true},
  };
  for (const Case& c : cases) {
    const std::string listing = c.name;  // a pair of its own per case
    SourceResultSnapshot s = base_snapshot();
    commit(s, false, listing);
    // Changes the snapshot that was just committed, so the second commit differs from the stored
    // row by this one edit.
    c.change(s);
    SourceResultRevisions second = commit(s, false, listing);
    EXPECT_EQ(second.material_revision, c.material_changes ? 2 : 1) << c.name;
    // The projection revision rises with every commit, changed or not, so it is 2 in all cases.
    EXPECT_EQ(second.projection_revision, 2) << c.name;
  }
}

TEST_F(MaterialStore, WithoutEvidenceTheSummaryFieldsAreTheMaterial) {
  SourceResultSnapshot s = base_snapshot();
  s.evidence.clear();
  // With no evidence, only the value under "fields" is compared. Moving "other" from 1 to 2
  // therefore keeps material revision 1, and the title going from A to B raises it to 2.
  s.summary = Json{{"fields", {{"title", "A"}}}, {"other", 1}};
  commit(s);
  s.summary = Json{{"fields", {{"title", "A"}}}, {"other", 2}};
  EXPECT_EQ(commit(s).material_revision, 1);
  s.summary = Json{{"fields", {{"title", "B"}}}};
  EXPECT_EQ(commit(s).material_revision, 2);
}

TEST_F(MaterialStore, AStoredTextThatIsNoJsonCountsAsChangedAndIsReplaced) {
  commit(base_snapshot());
  db_.exec("UPDATE listing_source_results SET snapshot_json = 'not json'");
  // The prefix makes a text that is not JSON itself, so it cannot equal the canonical form of a
  // readable snapshot. That is why the same snapshot counts as changed below.
  EXPECT_EQ(canonical_source_material_json("not json"), "invalid:not json");
  auto fetched = load_source_result_state(db_.pool(), "L1", SourceId::discogs);
  // Reading the broken row is an error, while the next commit to the pair replaces it and makes it
  // readable again.
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(fetched.error().message.starts_with("Invalid source-result snapshot for listing L1, source discogs: "))
      << fetched.error().message;
  // The same snapshot as in the first commit; only the damage to the stored text moves the
  // revision from 1 to 2.
  EXPECT_EQ(commit(base_snapshot()).material_revision, 2);
  EXPECT_EQ(fetch().material_revision, 2);
}

TEST_F(MaterialStore, ASelectionWithoutAnyEvidenceIsRefusedAndNothingIsWritten) {
  SourceResultSnapshot s = base_snapshot();
  s.evidence.clear();
  s.selection = selection("   ", std::nullopt);  // blank ids select nothing
  EXPECT_EQ(commit(s).material_revision, 1);

  // The blank first entry is passed over, so the refusal is due to release:5, which is selected
  // while the snapshot has no evidence at all.
  s.selections = {selection("", std::nullopt), selection("release:5", SourceSelectionUseOrigin::manual)};
  // Written to L2, since L1 already has a row from the commit above and could not show that a
  // refused commit leaves none.
  auto refused = db_.write([&](db::Connection& conn) {
    return commit_source_result_material(conn, "L2", SourceId::discogs, s, false);
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Invalid source-result snapshot for listing L2, source discogs: selected result has no evidence");
  EXPECT_EQ(db_.integer("SELECT count(*) FROM listing_source_results WHERE listing_id = 'L2'"), 0);
}

TEST_F(MaterialStore, WithoutSaveAuthorityTheStoredAuthorityStaysOnItsOldMaterial) {
  SourceResultSnapshot s = base_snapshot();
  s.selections = {selection("release:1", SourceSelectionUseOrigin::manual)};
  commit(s);
  s.evidence[0].field_values["title"] = "changed";
  s.selections.clear();
  // The evidence change raises material and projection to 2. The emptied selections are ignored
  // without save_authority, so the authority stays at revision 1 on material 1.
  EXPECT_EQ(commit(s), (SourceResultRevisions{2, 2, 1, 1}));
  // The old authority is still what readers see; it is reconciled, not lost.
  auto effective = decode_state_snapshot(fetch());
  ASSERT_TRUE(effective);
  // The one selection left is the stored one for release:1, as the last snapshot had none.
  ASSERT_EQ(effective->selections.size(), 1U);

  s.evidence[0].field_values["title"] = "changed again";
  // Now the empty selections are saved: the authority moves to revision 2 and is tied to material
  // 3, the revision this same commit creates.
  EXPECT_EQ(commit(s, /*save_authority=*/true), (SourceResultRevisions{3, 3, 2, 3}));
}

TEST_F(MaterialStore, AnUnchangedAuthorityKeepsItsRevisionWhileTheProjectionAdvances) {
  SourceResultSnapshot s = base_snapshot();
  s.selections = {selection("release:1", SourceSelectionUseOrigin::manual)};
  // Keeps the authority half as a value of its own, so that it can be committed again below
  // without the material.
  auto [material, authority] = split_source_selection_authority(s);
  commit(s, true);
  const std::string before =
      db_.text("SELECT updated_at FROM listing_source_selection_authority WHERE listing_id = 'L1'");

  // Offers the stored authority once more with a later time. As nothing differs, the later time is
  // not written either, and only the projection goes from 1 to 2.
  auto again = db_.write([&](db::Connection& conn) {
    return commit_source_selection_authority(conn, "L1", SourceId::discogs, authority, "2030-01-01T00:00:00+00:00");
  });
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, (SourceResultRevisions{1, 2, 1, 1}));
  EXPECT_EQ(db_.text("SELECT updated_at FROM listing_source_selection_authority WHERE listing_id = 'L1'"), before);

  // Evidence order is no change; selection order is.
  std::reverse(authority.selected_evidence.begin(), authority.selected_evidence.end());
  authority.selections.push_back(selection("release:2", SourceSelectionUseOrigin::manual));
  // Leaves release:2 ahead of release:1, where only release:1 was stored. The authority goes from
  // 1 to 2 and the projection from 2 to 3, while the material stays at 1 because this call does
  // not write it.
  std::reverse(authority.selections.begin(), authority.selections.end());
  auto changed = db_.write([&](db::Connection& conn) {
    return commit_source_selection_authority(conn, "L1", SourceId::discogs, authority, "2030-01-01T00:00:00+00:00");
  });
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, (SourceResultRevisions{1, 3, 2, 1}));
}

TEST_F(MaterialStore, AuthorityWritesNeedMaterialAndOverwriteAnUnreadableAuthorityOnlyWhenAFinalizeReplacesIt) {
  SourceSelectionAuthority empty;
  // Nothing has been committed for this pair, and an authority cannot be saved without a material
  // row to belong to.
  auto missing = db_.write([&](db::Connection& conn) {
    return save_source_selection_authority(conn, "L1", SourceId::ebay, empty, "t");
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Missing source-result material for listing L1, source ebay.");

  commit(base_snapshot());
  // The text null is valid JSON but no authority, so it passes the parser and fails only when
  // decoded into the struct.
  db_.exec("UPDATE listing_source_selection_authority SET authority_json = 'null'");
  auto unreadable = db_.write([&](db::Connection& conn) {
    return save_source_selection_authority(conn, "L1", SourceId::discogs, empty, "t");
  });
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message.starts_with(
      "Invalid source-selection authority for listing L1, source discogs: invalid type: null, expected struct "
      "SourceSelectionAuthority"))
      << unreadable.error().message;
  // The refused save left the damaged text as it was, so the replacement below still has it to
  // deal with.
  EXPECT_EQ(db_.text("SELECT authority_json FROM listing_source_selection_authority"), "null");

  // A finalize over the damaged row acts as a first one: the authority is
  // replaced at the next revision.
  SourceResultSnapshot s = base_snapshot();
  s.selections = {selection("release:2", SourceSelectionUseOrigin::manual)};
  auto replaced = db_.write([&](db::Connection& conn) {
    return commit_source_result_material(conn, "L1", SourceId::discogs, s, true, /*replace_unreadable_authority=*/true);
  });
  ASSERT_TRUE(replaced) << replaced.error().message;
  // Only the text was damaged and not the revision stored beside it, so the authority counts on
  // from 1 to 2. The material is the same as before and stays at 1.
  EXPECT_EQ(*replaced, (SourceResultRevisions{1, 2, 2, 1}));
  auto effective = decode_state_snapshot(fetch());
  ASSERT_TRUE(effective);
  ASSERT_EQ(effective->selections.size(), 1U);
}

TEST_F(MaterialStore, FetchReportsTheLaterTimeAndReadsAnUnreadableRunIdAsNone) {
  commit(base_snapshot());
  // The added x makes the authority's time the greater of the two when compared as text, so it is
  // the one fetch should report. The run id becomes a blob with a byte that is not valid UTF-8.
  db_.exec(
      "UPDATE listing_source_selection_authority SET updated_at = '2025-01-01T00:00:00+00:00x';"
      "UPDATE listing_source_results SET run_id = x'ff'");
  SourceResultStateRow state = fetch();
  EXPECT_EQ(state.updated_at, "2025-01-01T00:00:00+00:00x");
  // An unreadable run id does not fail the load, unlike an unreadable snapshot; the rest of the
  // row is still returned.
  EXPECT_FALSE(state.run_id);

  // A pair that was never stored is a successful load with an empty optional, not an error.
  auto none = load_source_result_state(db_.pool(), "L1", SourceId::wikidata);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(MaterialStore, EventsGetDistinctVersionFourIdsAndSortedPayloads) {
  commit(base_snapshot());
  Json payload = Json::object();
  // The key z goes in before a, so the stored text with a first shows that the keys are sorted.
  payload["z"] = 1;
  payload["a"] = 2;
  // The return type is spelled out because TRY may return an error from a lambda that otherwise
  // returns a pair. Both events are written in one call, so their ids must differ even when made
  // back to back.
  auto written = db_.write([&](db::Connection& conn) -> db::DbResult<std::pair<ListingSourceEvent, ListingSourceEvent>> {
    auto first = TRY(insert_listing_source_event(conn, "L1", SourceId::discogs, "finalized", std::nullopt, payload));
    auto second = TRY(insert_listing_source_event(conn, "L1", SourceId::discogs, "finalized", "r1", payload));
    return std::pair{first, second};
  });
  ASSERT_TRUE(written) << written.error().message;
  const auto& [first, second] = *written;
  EXPECT_NE(first.id, second.id);
  for (const auto& id : {first.id, second.id}) {
    ASSERT_EQ(id.size(), 32U);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // In a UUID written as 32 hex digits without dashes, index 12 holds the version and index 16
    // the variant, which is one of 8, 9, a or b.
    EXPECT_EQ(id[12], '4');
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
  }
  // Picks out the first event, the one written without a run id. The next check shows that a
  // missing run is stored as NULL and not as an empty text.
  EXPECT_EQ(db_.text("SELECT payload_json FROM listing_source_events WHERE run_id IS NULL"), "{\"a\":2,\"z\":1}");
  EXPECT_EQ(db_.integer("SELECT count(*) FROM listing_source_events WHERE run_id = ''"), 0);
}

}  // namespace
}  // namespace kerbonix::sources::pipeline

namespace kerbonix::sources::pipeline {
namespace {

// The refresh after score snapshots were cleared: only sources whose
// selections the drop changed are committed, in source-text order.
TEST_F(MaterialStore, RefreshCommitsOnlyTheSourcesTheDropChangedInTextOrder) {
  // Committed in an order that is not alphabetical, so the sorted result below cannot simply be
  // the order of insertion.
  for (SourceId source : {SourceId::wikidata, SourceId::bestbuy, SourceId::kerboai}) {
    SourceResultSnapshot s = base_snapshot();
    s.selections = {selection("release:1", SourceSelectionUseOrigin::observed)};
    auto done = db_.write([&](db::Connection& conn) {
      // These are the first commits of their pairs, so the observed selections are stored as
      // authority even with save_authority false.
      return commit_source_result_material(conn, "L1", source, s, false);
    });
    ASSERT_TRUE(done);
  }
  // The return value says whether anything was removed, and the refresh commits a source only when
  // it is true. A drop that changed the snapshot and returned false would lose its change.
  const SelectionDrop drop_observed = [](SourceResultSnapshot& s) {
    const std::size_t before = s.selections.size();
    std::erase_if(s.selections, [](const SourceSelection& x) { return x.use_origin == SourceSelectionUseOrigin::observed; });
    return s.selections.size() != before;
  };
  auto refreshed = db_.write([&](db::Connection& conn) {
    return refresh_listing_source_authorities(conn, "L1", "2030-01-01T00:00:00+00:00", drop_observed);
  });
  ASSERT_TRUE(refreshed) << refreshed.error().message;
  // Each source had been committed once, so its revision goes from 1 to 2. The pairs are ordered
  // by the text of the source id.
  EXPECT_EQ(*refreshed, (std::vector<std::pair<std::string, std::int64_t>>{{"bestbuy", 2}, {"kerboai", 2}, {"wikidata", 2}}));

  // Nothing left to drop: nothing is committed.
  auto again = db_.write([&](db::Connection& conn) {
    return refresh_listing_source_authorities(conn, "L1", "2030-01-01T00:00:00+00:00", drop_observed);
  });
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());

  db_.exec(
      "PRAGMA foreign_keys = OFF;"
      "UPDATE listing_source_results SET source_id = 'myspace' WHERE source_id = 'kerboai';"
      "UPDATE listing_source_selection_authority SET source_id = 'myspace' WHERE source_id = 'kerboai';"
      "PRAGMA foreign_keys = ON;");
  auto unknown = db_.write([&](db::Connection& conn) {
    return refresh_listing_source_authorities(conn, "L1", "t", drop_observed);
  });
  // No selection is left to drop by now, yet a stored source id that maps to no known source still
  // fails the whole refresh instead of being skipped.
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Unknown source result 'myspace'.");
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
