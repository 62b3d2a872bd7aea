/*
 * Commits eBay results to a listing in a temporary app and checks what is stored, announced and
 * read back. A test takes an operation token with begin(), wraps a payload and the snapshot
 * derived from it in a request, and commits that under the listing write lock. The checks then
 * read the listing's columns, the stored source result and the emitted events, not just the
 * returned outcome. The token has to be taken before the commit and outlive it, and a newer token
 * for the same listing, source and lane makes the older one superseded.
 */
#include "ebay/results/results_store.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <mutex>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "ebay/results/results_snapshot.hpp"
#include "support/ebay_match_fixture.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::ebay::results {
namespace results_store_test_detail {

namespace sp = sources::pipeline;

api::EbayResultItem summary_item(std::string id, double price) {
  api::EbayResultItem item;
  item.item_id = std::move(id);
  item.title = "Lamp " + item.item_id;
  item.price = price;
  item.currency = "USD";
  return item;
}

// Title and brand are not blank, so a snapshot built from these details has evidence for the item.
api::EbayBrowseItemDetails details_of(std::string id) {
  api::EbayBrowseItemDetails details;
  details.item_id = std::move(id);
  details.title = "Lamp " + details.item_id;
  details.price = 12.5;
  details.currency = "USD";
  details.item_specifics["Brand"] = "Acme";
  return details;
}

api::EbayResultsPayload found_payload(std::vector<std::string> ids, std::string updated_at) {
  api::EbayResultsPayload payload = api::empty_ebay_results_payload(std::move(updated_at));
  // Prices rise by one per id to keep the items distinct: "111" and "222" cost 10 and 11. An empty
  // id list gives a payload without items.
  double price = 10;
  for (auto& id : ids) payload.items.push_back(summary_item(std::move(id), price++));
  return payload;
}

// The selected id goes into the match, its list of results and the details alike, so the three
// agree. It isn't checked against `ids`; a caller that wants the selected item among the items
// must list it there too.
api::EbayResultsPayload matched_payload(std::vector<std::string> ids, const std::string& selected,
                                        std::string updated_at) {
  api::EbayResultsPayload payload = found_payload(std::move(ids), std::move(updated_at));
  payload.match_info = kerbonix::testing::user_match(details_of(selected), {details_of(selected)});
  payload.details = std::vector<api::EbayBrowseItemDetails>{details_of(selected)};
  return payload;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own app and a fresh
// listing L1 that has no eBay results.
class EbayResultsStoreTest : public ::testing::Test {
 protected:
  kerbonix::testing::TempApp app;

  void SetUp() override {
    // The template is whichever row comes first, as the tests don't depend on which one it is. The
    // time 't0' is a marker and not a real time, so a later read can tell whether updated_at was
    // touched.
    MUST(db::pool_execute(*app.state().db,
                          "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                          " item_specifics_json, created_at, updated_at) VALUES ('L1', (SELECT id FROM templates"
                          " LIMIT 1), 'draft', 'T', '', 0.0, '', '{}', 't0', 't0')"));
  }

  // Each call starts a new operation in the results lane of L1, which also ends the right of an
  // earlier token to write. A test that commits twice calls it again before the second commit.
  SourceMaterialToken begin() {
    return source_coordinator::begin_source_material_operation(
        *app.state().source_coordinator, ListingId::trusted("L1"), SourceId::ebay, SourceMaterialLane::results());
  }

  // The request keeps the address of the token, not a copy. Callers therefore hold the token in a
  // local variable that lives past the commit; a temporary passed here would leave the pointer
  // dangling.
  EbayResultsCommitRequest request_for(const SourceMaterialToken& token, api::EbayResultsPayload payload) {
    EbayResultsCommitRequest request;
    request.options = sp::new_source_finalize_options();
    // The snapshot has to be built before the payload is moved into the request below.
    request.snapshot = build_ebay_results_snapshot(payload, sp::SourceSelectionUseOrigin::observed);
    request.listing_id = "L1";
    request.material_token = &token;
    request.payload = std::move(payload);
    return request;
  }

  // As the commands call it: holding the listing write lock.
  EbayResultsCommitOutcome commit(EbayResultsCommitRequest request) {
    // `lock` is declared before `hold`, so it is destroyed after it: the mutex is released while
    // its handle still exists.
    auto lock = db::listing_write_lock(*app.state().listing_write_locks, ListingId::trusted("L1"));
    std::lock_guard hold(*lock);
    return commit_ebay_results_json(app.state(), app.app(), std::move(request));
  }

  // For commits that should succeed. GoogleTest's ASSERT macros can't be used in a function that
  // returns a value, so a failure is recorded here and an empty result returned; the test runs on
  // and its later checks may fail as well. A superseded commit carries no message and is caught by
  // the EXPECT.
  EbayResultsCommitted committed(EbayResultsCommitRequest request) {
    auto outcome = commit(std::move(request));
    if (auto* failed = std::get_if<Error>(&outcome)) ADD_FAILURE() << *failed;
    EXPECT_TRUE(std::holds_alternative<EbayResultsCommitted>(outcome));
    if (auto* done = std::get_if<EbayResultsCommitted>(&outcome)) return *done;
    return {};
  }

  // A column name can't be bound as a statement parameter, so it is formatted into the text;
  // callers pass literals. A NULL column and a missing row both come back as nullopt.
  std::optional<std::string> listing_text(std::string_view column) {
    auto row = MUST(db::pool_query_one(*app.state().db,
                                       fmt::format("SELECT {} FROM listings WHERE id = 'L1'", column)));
    return row ? row->opt_text(0) : std::nullopt;
  }
  std::optional<sp::SourceResultStateRow> source_result() {
    return MUST(sp::load_source_result_state(*app.state().db, "L1", SourceId::ebay));
  }
  // The selected candidate ids of the stored eBay source result, in order.
  std::vector<std::string> stored_selection_ids() {
    std::vector<std::string> ids;
    auto row = source_result();
    // Without a stored source result the list is empty too, so an empty list alone doesn't prove
    // that a result was stored.
    if (!row) return ids;
    for (const auto& selection : row->snapshot.value("selections", Json::array())) {
      ids.push_back(selection.value("candidate_id", ""));
    }
    return ids;
  }
};

TEST_F(EbayResultsStoreTest, ALoadWithoutReadableResultsGivesTheEmptyPayloadAndNoRevisions) {
  // The null pointer stands for a NULL column. The others fail at different depths: text that
  // isn't JSON, an object whose status has the wrong type, and JSON that is no object.
  const char* stored[] = {nullptr, "not json", R"({"status":1})", "[]"};
  for (const char* text : stored) {
    SCOPED_TRACE(text ? text : "NULL");
    // The optional makes the null case bind as SQL NULL; a string could only be stored as text.
    MUST(db::pool_execute(*app.state().db, "UPDATE listings SET ebay_results_json = ?1 WHERE id = 'L1'",
                          text ? std::optional<std::string>(text) : std::nullopt));
    auto state = load_ebay_results_source_state(*app.state().db, "L1", sp::SourceFinalizeStatus::stale);
    ASSERT_TRUE(state) << state.error().message;
    // With nothing readable stored, the load supplies a time the test can't know in advance. It is
    // copied into the expected payload here, and below only its format is checked.
    auto expected = api::empty_ebay_results_payload(state->payload.updated_at);
    EXPECT_EQ(state->payload, expected);
    EXPECT_EQ(state->payload.strategies.size(), 4u);
    EXPECT_TRUE(parse_timestamp_rfc3339(state->payload.updated_at)) << state->payload.updated_at;
    // All revisions are 0 because no source result has been committed for L1. After a commit the
    // material revision is above 0, as the next test checks.
    EXPECT_EQ(state->material_revision, 0);
    EXPECT_EQ(state->projection_revision, 0);
    EXPECT_EQ(state->authority_revision, 0);
    EXPECT_EQ(state->based_on_material_revision, 0);
    EXPECT_EQ(state->status, sp::SourceFinalizeStatus::stale) << "the caller's status passes through";
  }

  // The empty payload is the answer for a listing that exists but has no readable results. An
  // unknown listing is an error, whatever status the caller passes.
  auto missing = load_ebay_results_source_state(*app.state().db, "L9", sp::SourceFinalizeStatus::applied);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Listing not found. Refresh the list.");
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

// What the commands answer with is what a later read finds: the stored text,
// its time, the listing's time, the source result and its announcement.
TEST_F(EbayResultsStoreTest, ACommitWritesTheRowAndTheSourceResultAndAnnouncesThem) {
  const auto token = begin();
  auto request = request_for(token, found_payload({"111", "222"}, "2026-12-19T10:00:00+00:00"));
  // One second later than the payload's time, and written differently, so the two columns can't be
  // mixed up unnoticed: the payload's time goes to ebay_results_updated_at, this one to
  // updated_at.
  request.listing_updated_at = "2026-12-19T10:00:01.000Z";
  // Copied now, because the request is moved into the commit on the next line.
  const auto payload = *request.payload;
  const auto done = committed(std::move(request));

  EXPECT_EQ(done.payload, payload);
  EXPECT_EQ(listing_text("ebay_results_json"), api::serialize_ebay_results_payload(payload));
  EXPECT_EQ(listing_text("ebay_results_updated_at"), "2026-12-19T10:00:00+00:00");
  EXPECT_EQ(listing_text("updated_at"), "2026-12-19T10:00:01.000Z");
  ASSERT_TRUE(source_result());
  EXPECT_EQ(source_result()->projection_revision, done.revisions.projection_revision);

  auto state = load_ebay_results_source_state(*app.state().db, "L1", sp::SourceFinalizeStatus::applied);
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(state->payload, payload);
  EXPECT_EQ(state->projection_revision, done.revisions.projection_revision);
  EXPECT_EQ(state->material_revision, done.revisions.material_revision);
  EXPECT_GT(state->material_revision, 0);

  // Waiting first means the test doesn't depend on the event being there the moment the commit
  // returns. The exact count after it then catches a second announcement.
  ASSERT_TRUE(app.app().wait_for_events_named("source-results:changed", 1));
  const auto events = app.app().events_named("source-results:changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump().find("L1") != std::string::npos, true) << events[0].payload.dump();
}

// The request leaves listing_updated_at unset, so the 't0' from SetUp must survive, while the time
// of the results is still written.
TEST_F(EbayResultsStoreTest, WithoutAListingTimeTheListingKeepsItsUpdatedAt) {
  const auto token = begin();
  committed(request_for(token, found_payload({"111"}, "2026-12-19T10:00:00+00:00")));
  EXPECT_EQ(listing_text("updated_at"), "t0");
  EXPECT_EQ(listing_text("ebay_results_updated_at"), "2026-12-19T10:00:00+00:00");
}

// The record still has the form that clears the columns, though the commands
// store the idle payload instead.
TEST_F(EbayResultsStoreTest, ACommitWithoutPayloadWritesNullColumns) {
  // The first commit fills both columns. Without it the NULLs at the end would prove nothing, as a
  // fresh listing has them anyway.
  const auto first = begin();
  committed(request_for(first, found_payload({"111"}, "2026-12-19T10:00:00+00:00")));
  const auto token = begin();
  auto request = request_for(token, found_payload({}, "unused"));
  // Payload and snapshot are replaced together, since request_for derived the snapshot from the
  // payload dropped here. The "unused" time goes with it and must not reach the column.
  request.payload.reset();
  request.snapshot = sp::SourceResultSnapshot{};
  const auto done = committed(std::move(request));
  EXPECT_FALSE(done.payload);
  EXPECT_FALSE(listing_text("ebay_results_json"));
  EXPECT_FALSE(listing_text("ebay_results_updated_at"));
}

// A fetch that a newer one replaced must not write over the newer answer.
TEST_F(EbayResultsStoreTest, ASupersededOperationWritesNothing) {
  const auto older = begin();
  // Never committed: starting it is enough to supersede the older operation.
  const auto newer = begin();
  auto outcome = commit(request_for(older, found_payload({"111"}, "2026-12-19T10:00:00+00:00")));
  // Being superseded is an outcome of its own, neither an Error nor a commit, so a caller can
  // treat it as a normal end of the operation.
  EXPECT_TRUE(std::holds_alternative<EbayResultsSuperseded>(outcome));
  EXPECT_FALSE(listing_text("ebay_results_json"));
  EXPECT_FALSE(source_result());
  EXPECT_TRUE(app.app().events_named("source-results:changed").empty());
  (void)newer;
}

// A match the user applied while a search ran outlives the search: the fresh
// results take the stored match, its details and the selection built from it.
TEST_F(EbayResultsStoreTest, PreservingTheMatchCarriesTheStoredMatchIntoTheNewResults) {
  const auto first = begin();
  const auto stored = matched_payload({"111", "222"}, "111", "2026-12-19T10:00:00+00:00");
  committed(request_for(first, stored));
  ASSERT_EQ(stored_selection_ids(), std::vector<std::string>{"111"});

  const auto token = begin();
  // These results bring no match and don't contain item 111, so any match, details or selection
  // for 111 after the commit can only come from what was stored.
  auto request = request_for(token, found_payload({"333", "444"}, "2026-12-19T11:00:00+00:00"));
  request.preserve_match = true;
  const auto done = committed(std::move(request));

  ASSERT_TRUE(done.payload);
  ASSERT_TRUE(done.payload->match_info);
  EXPECT_EQ(*done.payload->match_info, *stored.match_info);
  ASSERT_TRUE(done.payload->details);
  // The details are searched by id and not compared as a whole list, which leaves the commit free
  // to hold details of other items as well.
  bool has_selected = false;
  for (const auto& details : *done.payload->details) has_selected = has_selected || details.item_id == "111";
  EXPECT_TRUE(has_selected) << "the selected result keeps its details";
  EXPECT_EQ(done.payload->items.size(), 2u) << "the items are the new search's";
  EXPECT_EQ(listing_text("ebay_results_json"), api::serialize_ebay_results_payload(*done.payload))
      << "the answer is what is stored";
  EXPECT_EQ(stored_selection_ids(), std::vector<std::string>{"111"}) << "the snapshot is rebuilt with the match";
}

TEST_F(EbayResultsStoreTest, WithoutPreservingTheNewResultsReplaceTheMatch) {
  const auto first = begin();
  committed(request_for(first, matched_payload({"111"}, "111", "2026-12-19T10:00:00+00:00")));
  const auto token = begin();
  // The same sequence as in the test before, but with preserve_match left as the request has it by
  // default. Match and selection of 111 must both be gone from the stored state.
  const auto done = committed(request_for(token, found_payload({"333"}, "2026-12-19T11:00:00+00:00")));
  ASSERT_TRUE(done.payload);
  EXPECT_FALSE(done.payload->match_info);
  EXPECT_TRUE(stored_selection_ids().empty());
}

// Only a stored payload that reads carries its match over: stored results
// without a match clear whatever match the new payload brought; stored text
// that does not decode counts as nothing stored, and the new payload stands.
TEST_F(EbayResultsStoreTest, PreservingTheMatchFollowsWhatIsStored) {
  struct Case {
    const char* name;
    std::string stored_text;
    // Whether the match and details for 333, which the new request brings, are still there after
    // the commit.
    bool keeps_new_match;
  };
  const Case cases[] = {
      {"stored results without a match",
       api::serialize_ebay_results_payload(found_payload({"111"}, "2026-12-19T10:00:00+00:00")), false},
      {"stored text that does not decode", "{\"status\":", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The column is written directly, without a commit, because a commit couldn't store text that
    // doesn't decode. No source result comes with it, so in the first case the selections read
    // below stem from this test's own commit.
    MUST(db::pool_execute(*app.state().db, "UPDATE listings SET ebay_results_json = ?1 WHERE id = 'L1'",
                          c.stored_text));
    const auto token = begin();
    auto request = request_for(token, matched_payload({"333"}, "333", "2026-12-19T11:00:00+00:00"));
    request.preserve_match = true;
    const auto done = committed(std::move(request));
    ASSERT_TRUE(done.payload);
    EXPECT_EQ(done.payload->match_info.has_value(), c.keeps_new_match);
    // Match and details go together: stored results without a match remove both from the new
    // payload, while unreadable text leaves both in place.
    EXPECT_EQ(done.payload->details.has_value(), c.keeps_new_match);
    EXPECT_FALSE(done.payload->fields) << "the matched payload of the test has no fields";
    // The source result follows the payload as written, not the request's
    // snapshot, which selected 333 (a later case meets the selections the
    // first one stored, so only the first is asked).
    if (!c.keeps_new_match) {
      // The request's snapshot selected 333, but the written payload has lost its match. An empty
      // list shows that the snapshot was derived again from what was written.
      EXPECT_TRUE(stored_selection_ids().empty());
    }
  }
}

// Clearing stores a row whose action depends on the origin: the user gives "cleared", automation
// gives "auto_cleared". Using a candidate removes its row. Starting with one row for 456, the
// three changes therefore leave two, for 123 and 789.
TEST_F(EbayResultsStoreTest, OverrideChangesAreRecordedWithTheCommit) {
  MUST(db::pool_execute(*app.state().db,
                        "INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action,"
                        " created_at, updated_at) VALUES ('L1', 'ebay', '456', 'cleared', 't0', 't0')"));
  const auto token = begin();
  auto request = request_for(token, found_payload({"111"}, "2026-12-19T10:00:00+00:00"));
  request.override_changes = {sp::SourceMatchOverrideClear{"123", sp::SourceMatchClearOrigin::user},
                              sp::SourceMatchOverrideClear{"789", sp::SourceMatchClearOrigin::automation},
                              sp::SourceMatchOverrideUse{"456"}};
  committed(std::move(request));
  // The order by key fixes which row each index below refers to.
  auto rows = MUST(db::pool_query(*app.state().db,
                                  "SELECT candidate_key, action FROM listing_source_match_overrides"
                                  " WHERE listing_id = 'L1' AND source_id = 'ebay' ORDER BY candidate_key"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].get_text(0), "123");
  EXPECT_EQ(rows[0].get_text(1), "cleared");
  EXPECT_EQ(rows[1].get_text(0), "789");
  EXPECT_EQ(rows[1].get_text(1), "auto_cleared");
}

// The listing was deleted while the search ran: nothing is stored for it and
// the caller is told, rather than answering with results nobody keeps.
TEST_F(EbayResultsStoreTest, AListingThatVanishedFailsTheCommit) {
  // The token is taken while the listing still exists and no newer one replaces it, so the commit
  // fails over the missing row and not as superseded.
  const auto token = begin();
  MUST(db::pool_execute(*app.state().db, "DELETE FROM listings WHERE id = 'L1'"));
  auto outcome = commit(request_for(token, found_payload({"111"}, "2026-12-19T10:00:00+00:00")));
  ASSERT_TRUE(std::holds_alternative<Error>(outcome));
  EXPECT_EQ(std::get<Error>(outcome), "Listing not found. Refresh the list.");
  // The source result must not stay behind on its own when the listing's row can't be written, and
  // no change may be announced for it.
  EXPECT_FALSE(source_result());
  EXPECT_TRUE(app.app().events_named("source-results:changed").empty());
}

TEST_F(EbayResultsStoreTest, AnIdTooLongToNameAListingIsRefusedAsInvalidInput) {
  const auto token = begin();
  auto request = request_for(token, found_payload({"111"}, "2026-12-19T10:00:00+00:00"));
  // One byte over the limit, the shortest id that must be refused. The helper still locks L1, so
  // the refusal comes from the commit itself.
  request.listing_id = std::string(ListingId::kMaxBytes + 1, 'x');
  auto outcome = commit(std::move(request));
  ASSERT_TRUE(std::holds_alternative<Error>(outcome));
  EXPECT_EQ(std::get<Error>(outcome), ListingId::kTooLong);
  EXPECT_EQ(std::get<Error>(outcome).kind, ErrorKind::invalid_input);
  EXPECT_FALSE(listing_text("ebay_results_json"));
}

TEST_F(EbayResultsStoreTest, ATokenOfAnotherLaneIsRefused) {
  // Listing and source are the same as in begin(), so only the lane differs. The error names just
  // "ebay L1", which does match; a reader of that message has to think of the lane as well.
  const auto token = source_coordinator::begin_source_material_operation(
      *app.state().source_coordinator, ListingId::trusted("L1"), SourceId::ebay, SourceMaterialLane::analysis());
  auto outcome = commit(request_for(token, found_payload({"111"}, "2026-12-19T10:00:00+00:00")));
  ASSERT_TRUE(std::holds_alternative<Error>(outcome));
  EXPECT_EQ(std::get<Error>(outcome), "Source material operation token does not match ebay L1.");
  EXPECT_FALSE(listing_text("ebay_results_json"));
}

}  // namespace results_store_test_detail
}  // namespace kerbonix::ebay::results
