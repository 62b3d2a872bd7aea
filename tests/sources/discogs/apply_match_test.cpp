// Applying a Discogs release or master to a listing or to one item of its
// lot: the listing's Discogs columns, the Discogs source result, the override
// rows and the announcement change together; an overtaken claim answers
// "stale" and writes nothing; a failed fetch or a refused input writes
// nothing either.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "records/encode.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/apply_match.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"
#include "support/source_rows.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_apply_match_test_detail {

using kerbonix::testing::FakeDiscogsDatabase;
using pipeline::SourceFinalizeStatus;
using pipeline::SourceSelectionUseOrigin;

// What the listing's own summary column holds once its records live in lot items. It is compared
// as text, so the member order matters.
constexpr const char* kLotMarker =
    R"({"notes":["Multiple items detected. Use item tabs to review Discogs matches."],"status":"lot_detected"})";

// Gives each test one listing that is ready for Discogs, a fake database with three documents, and
// helpers that go in either through the command or straight to apply_discogs_matches. The direct
// way lets a test hold the claims itself and put something between the claim and the write.
class DiscogsApplyMatch : public kerbonix::testing::NewListingTest {
 protected:
  // The connection settings and the template's services must both allow Discogs, or the command
  // refuses before it fetches. The artist "Someone Else" is there to disagree with the records, so
  // that a conflict has something to report.
  void SetUp() override {
    app_.put_setting("discogs_connected", "true");
    app_.put_setting("discogs_username", "digger");
    app_.put_setting("discogs_connection_last_checked_at", now_rfc3339());
    exec("UPDATE templates SET services_json = '[\"kerboai\",\"discogs\"]'");
    exec("UPDATE listings SET title = 'My record', item_specifics_json = '{\"artist\":\"Someone Else\"}' WHERE id = '" +
         id_ + "'");
    // The master and release 2344 name each other, so starting from either one leads to both
    // documents. Release 99 names no master and serves as the second, unrelated record.
    discogs.document("masters", 24047, Json::parse(R"({"id": 24047, "title": "Abbey Road", "year": 1969,
                                                      "main_release": 2344, "artists": [{"name": "The Beatles"}]})"));
    discogs.document("releases", 2344,
                     Json::parse(R"({"id": 2344, "title": "Abbey Road", "year": 1969, "master_id": 24047,
                                     "country": "UK", "artists": [{"name": "The Beatles"}],
                                     "labels": [{"name": "Apple Records", "catno": "PCS 7088"}],
                                     "formats": [{"name": "Vinyl", "descriptions": ["LP", "Album"]}]})"));
    discogs.document("releases", 99, Json::parse(R"({"id": 99, "title": "Let It Be", "year": 1970,
                                                   "artists": [{"name": "The Beatles"}]})"));
  }

  // Without an origin the argument is left out altogether and not sent as null, which is how the
  // automation's case is tested.
  Result<Json> apply(const Json& match_input, std::optional<std::string> use_origin = std::nullopt) {
    Json args = {{"listingId", id_}, {"matchInput", match_input}};
    if (use_origin) args["useOrigin"] = *use_origin;
    return app_.invoke("discogs_apply_match", args);
  }

  // Claims the scopes as the command does before it applies.
  std::vector<SourceCandidateOperation> claim(const std::vector<SourceResultPartition>& scopes) {
    return source_coordinator::begin_source_candidate_operations(*app_.state().source_coordinator, listing_id(),
                                                                 SourceId::discogs, scopes);
  }

  // Applies release 2344 to the whole listing and runs `sql` once its fetch
  // has gone out, before the apply takes the listing's write lock.
  Result<DiscogsApplyResult> apply_with_change_during_fetch(const std::string& sql) {
    // The order here makes the race certain. The claim comes first, then the test takes the
    // listing's write lock, so the apply on the other thread can fetch but must wait before it
    // writes. Changing the row earlier could let the checks before the fetch see it, and without
    // the lock the apply could finish before the change.
    const auto operations = claim({SourceResultPartition::candidate("release:2344")});
    auto lock = db::listing_write_lock(*app_.state().listing_write_locks, listing_id());
    std::unique_lock held(*lock);
    auto running = std::async(std::launch::async, [&] {
      return apply_discogs_matches(app_.state(), app_.app(), listing_id(), {{2344, "release", std::nullopt}},
                                   operations, SourceSelectionUseOrigin::manual);
    });
    // An EXPECT and not an ASSERT, because the function returns a value and has to go on to
    // release the lock and collect the thread even when the fetch was not seen.
    EXPECT_TRUE(kerbonix::testing::spin_until([&] { return discogs.count("releases/2344") == 1; }));
    exec(sql);
    // Must come before get(), since the apply is waiting for this lock and get() waits for the
    // apply. Waiting on the result here also keeps the locals that the thread refers to alive
    // until it is done.
    held.unlock();
    return running.get();
  }

  // A NULL column is read as "<null>", which is not JSON, so a column that was not written fails
  // the test by an exception from the parser.
  Json json_column(const std::string& name) { return Json::parse(column(name)); }
  // The stored Discogs source result with its selections.
  pipeline::SourceResultSnapshot stored_snapshot() {
    return kerbonix::testing::stored_source_snapshot(*app_.state().db, id_, SourceId::discogs);
  }
  std::string source_rows() {
    return text("SELECT count(*) FROM listing_source_results WHERE listing_id = '" + id_ +
                "' AND source_id = 'discogs'");
  }
  // Gives the override rows as "key/action" text, so a single comparison covers which rows are
  // left and what they say.
  std::string overrides() { return kerbonix::testing::source_override_text(*app_.state().db, id_, "discogs", "/"); }
  // Writes the row directly, in the state that a cleared match leaves behind. The times are
  // placeholders, as these tests compare keys and actions.
  void add_override(const std::string& key, const std::string& action) {
    exec("INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action, created_at, "
         "updated_at) VALUES ('" + id_ + "', 'discogs', '" + key + "', '" + action + "', 'x', 'x')");
  }
  // Renders the selected results as "kind:id" in their stored order, the same form as the
  // candidate keys used for claims. The order matters because the last one is the selected record.
  std::vector<std::string> selected_keys(const Json& summary) {
    std::vector<std::string> keys;
    for (const auto& entry : summary["match"]["selected_results"])
      keys.push_back(entry["kind"].get<std::string>() + ":" + records::json_text(entry["id"]));
    return keys;
  }

  // Built on the cloud of app_, which belongs to the base class and so exists before this member.
  FakeDiscogsDatabase discogs{app_.cloud()};
};

TEST_F(DiscogsApplyMatch, AMasterAppliedToTheListingWritesOnlyItsDiscogsColumns) {
  // Two rows for the key about to be applied, one per kind of clearing, and one for another key.
  // Applying must lift both of the first and leave release:7 alone.
  add_override("master:24047", "cleared");
  add_override("master:24047", "auto_cleared");
  add_override("release:7", "cleared");
  const std::string title_before = column("title");
  const std::string specifics_before = column("item_specifics_json");

  // Taken before the apply, so that events raised while the listing was being set up are not
  // judged later on.
  const std::size_t listing_events_before = app_.app().events_named("listings:changed").size();
  // The kind is given with a capital letter and comes back in lower case in the result id, so the
  // key does not depend on how the caller wrote it.
  auto answer = apply(Json{{"id", 24047}, {"kind", "Master"}}, "manual");
  ASSERT_TRUE(answer) << answer.error();

  EXPECT_EQ((*answer)["status"], "applied");
  EXPECT_EQ((*answer)["source_id"], "discogs");
  EXPECT_EQ((*answer)["listing_id"], id_);
  EXPECT_EQ((*answer)["result_id"], "master:24047");
  EXPECT_EQ((*answer)["partition"]["kind"], "candidate");
  EXPECT_FALSE(answer->contains("reason"));

  // The master resolves to its main release: both documents are kept.
  EXPECT_EQ(discogs.count("masters/24047"), 1u);
  // The release was not named in the input. It is fetched because the master's main_release is
  // 2344.
  EXPECT_EQ(discogs.count("releases/2344"), 1u);
  const Json raw = json_column("discogs_raw_json");
  EXPECT_EQ(raw["master"]["id"], 24047);
  EXPECT_EQ(raw["release"]["id"], 2344);
  EXPECT_TRUE(json_column("discogs_match_json").contains("selected"));
  const Json summary = json_column("discogs_summary_json");
  // The answer's projection is the same document as the stored summary, so a caller can show it
  // without reading the listing again.
  EXPECT_EQ((*answer)["projection"], summary);
  EXPECT_TRUE(summary.contains("status"));
  ASSERT_EQ(summary["match"]["selected_results"].size(), 1u);
  EXPECT_EQ(summary["match"]["selected"], summary["match"]["selected_results"][0]);
  // Judged against the listing's own specifics.
  EXPECT_EQ(summary["conflicts"]["artist"], Json({{"current", "Someone Else"}, {"suggested", "The Beatles"}}));

  // Nothing but the Discogs columns changes on the listing.
  EXPECT_EQ(column("title"), title_before);
  EXPECT_EQ(column("item_specifics_json"), specifics_before);
  // A record for the whole listing must not turn it into a lot, so this column stays NULL.
  EXPECT_EQ(column("discogs_lot_json"), "<null>");

  EXPECT_EQ(source_rows(), "1");
  // The revision in the answer must be the one stored with the source result, and the event below
  // has to carry it too. A receiver can then tell which stored state an announcement belongs to.
  EXPECT_EQ(text("SELECT projection_revision FROM listing_source_results WHERE listing_id = '" + id_ +
                 "' AND source_id = 'discogs'"),
            records::json_text((*answer)["projection_revision"]));
  // The applied key's cleared overrides are lifted, the others stay.
  EXPECT_EQ(overrides(), "release:7/cleared");

  // Waits for the event before reading the list, because it need not have been recorded by the
  // time the command returns.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  const auto events = app_.app().events_named("source-results:changed");
  EXPECT_EQ(events.back().payload["listing_id"], id_);
  EXPECT_EQ(events.back().payload["source_id"], "discogs");
  EXPECT_EQ(events.back().payload["projection_revision"], (*answer)["projection_revision"]);
  // The listing's own domains are not announced; the user's choice refreshes
  // its provenance, which says so alone.
  const auto listing_events = app_.app().events_named("listings:changed");
  for (std::size_t i = listing_events_before; i < listing_events.size(); ++i)
    EXPECT_EQ(listing_events[i].payload["domains"], Json::array({"provenance"})) << listing_events[i].payload.dump();
  const pipeline::SourceResultSnapshot stored = stored_snapshot();
  ASSERT_TRUE(stored.selection);
  EXPECT_EQ(stored.selection->use_origin, SourceSelectionUseOrigin::manual);
}

TEST_F(DiscogsApplyMatch, AReleaseAppliedToALotItemWritesThatItemAndTheLotMarker) {
  // Item 0 exists already with a summary of its own, and item 1 does not exist. Applying to index
  // 1 therefore has to add an item and leave the neighbour untouched.
  const std::string other = R"({"index":0,"kerboai_input":{"title":"A"},"summary":{"status":"no_match"}})";
  exec("UPDATE listings SET discogs_lot_json = '[" + other + "]' WHERE id = '" + id_ + "'");

  const std::size_t listing_events_before = app_.app().events_named("listings:changed").size();
  // The array form of the match input: id, kind, lot index.
  auto answer = apply(Json::array({2344, "release", 1}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], "applied");
  EXPECT_EQ((*answer)["result_id"], "lot:1:release:2344");
  EXPECT_EQ((*answer)["partition"]["kind"], "discogs_lot_candidate");

  const Json lot = json_column("discogs_lot_json");
  // The list grew from one item to two. Item 0 is compared as a whole, so a change to any member
  // of it would show.
  ASSERT_EQ(lot.size(), 2u);
  EXPECT_EQ(lot[0], Json::parse(other));
  EXPECT_EQ(lot[1]["index"], 1);
  EXPECT_EQ(lot[1]["summary"], (*answer)["projection"]);
  EXPECT_EQ(lot[1]["raw"]["release"]["id"], 2344);
  // The input named the release alone. Its master_id of 24047 leads to the master, which is kept
  // next to it.
  EXPECT_EQ(lot[1]["raw"]["master"]["id"], 24047);
  EXPECT_EQ(selected_keys(lot[1]["summary"]), std::vector<std::string>{"release:2344"});
  // An item is judged on its own: the listing's specifics describe the whole lot.
  EXPECT_FALSE(lot[1]["summary"]["conflicts"].contains("artist")) << lot[1]["summary"].dump();
  EXPECT_EQ(lot[1]["summary"]["applied"]["artist"], "The Beatles");
  // Once the listing is a lot, its own summary is replaced by the marker, and the raw and match
  // columns stay NULL, because the record belongs to the item.
  EXPECT_EQ(column("discogs_summary_json"), kLotMarker);
  EXPECT_EQ(column("discogs_raw_json"), "<null>");
  EXPECT_EQ(column("discogs_match_json"), "<null>");

  // The item's selection is stored under its lot key, as the automation's
  // when no origin is given.
  const pipeline::SourceResultSnapshot snapshot = stored_snapshot();
  ASSERT_TRUE(snapshot.selection);
  EXPECT_EQ(snapshot.selection->candidate_id, "lot:1:release:2344");
  EXPECT_EQ(snapshot.selection->use_origin, SourceSelectionUseOrigin::observed);
  // The automation's apply leaves the listing's provenance for later.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  // Comparing with the earlier count shows that no listing event was added. A manual apply to the
  // whole listing does raise one for provenance.
  EXPECT_EQ(app_.app().events_named("listings:changed").size(), listing_events_before);
}

TEST_F(DiscogsApplyMatch, ABatchJoinsEveryRecordToTheSelectedResultsInClaimOrder) {
  // Inputs and claimed operations are matched by position, so both lists must name the records in
  // the same order.
  const std::vector<DiscogsMatchInput> inputs{{2344, "release", std::nullopt}, {99, "release", std::nullopt}};
  const auto operations =
      claim({SourceResultPartition::candidate("release:2344"), SourceResultPartition::candidate("release:99")});
  auto result = apply_discogs_matches(app_.state(), app_.app(), listing_id(), inputs, operations,
                                      SourceSelectionUseOrigin::manual);
  ASSERT_TRUE(result) << result.error();
  // A batch gives one receipt per input in input order, but a single projection for the scope they
  // share.
  ASSERT_EQ(result->receipts.size(), 2u);
  EXPECT_EQ(result->receipts[0].result_id, "release:2344");
  EXPECT_EQ(result->receipts[1].result_id, "release:99");
  for (const auto& receipt : result->receipts) EXPECT_EQ(receipt.status, SourceFinalizeStatus::applied);

  const Json summary = json_column("discogs_summary_json");
  EXPECT_EQ(result->projection, summary);
  EXPECT_EQ(selected_keys(summary), (std::vector<std::string>{"release:2344", "release:99"}));
  // The last claim wins the selected place: of 2344 and then 99, it is 99.
  EXPECT_EQ(summary["match"]["selected"]["id"], 99);

  // Applying the first again claims its scope last: it becomes the selected one.
  auto again = apply(Json{{"id", 2344}, {"kind", "release"}}, "manual");
  // The new claim moves 2344 to the end without listing it twice, so the order goes from 2344, 99
  // to 99, 2344, and the selected record changes with it.
  ASSERT_TRUE(again) << again.error();
  const Json after = json_column("discogs_summary_json");
  EXPECT_EQ(selected_keys(after), (std::vector<std::string>{"release:99", "release:2344"}));
  EXPECT_EQ(after["match"]["selected"]["id"], 2344);
  // The second apply was answered from the cache.
  EXPECT_EQ(discogs.count("releases/2344"), 1u);
}

// Run once for the whole listing and once for a lot item, since the two keep their results in
// different columns and under different keys.
TEST_F(DiscogsApplyMatch, AClaimTakenAfterThisOneLeavesItStaleAndWritesNothing) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> lot_index;
  };
  for (const Case& c : {Case{"whole listing", std::nullopt}, Case{"lot item", 0}}) {
    // Clears what the previous pass stored. Otherwise the second pass would begin with the summary
    // of the first.
    exec("UPDATE listings SET discogs_summary_json = NULL, discogs_lot_json = NULL WHERE id = '" + id_ + "'");
    // What is stored: an earlier apply of another record to the same scope.
    Json earlier_input = {{"id", 99}, {"kind", "release"}};
    // With lot index 0 the earlier record goes to the item, which also turns the listing into a
    // lot. That happens in the second pass, after the case that needs a listing without items.
    if (c.lot_index) earlier_input["lotIndex"] = *c.lot_index;
    auto earlier = apply(earlier_input, "manual");
    ASSERT_TRUE(earlier) << c.name << ": " << earlier.error();
    // Taken after the earlier apply and before the overtaken one, so the comparisons below cover
    // the overtaken apply alone.
    const std::string summary_before = column("discogs_summary_json");
    const std::string lot_before = column("discogs_lot_json");
    const std::string snapshot_before = text("SELECT snapshot_json FROM listing_source_results WHERE listing_id = '" +
                                             id_ + "' AND source_id = 'discogs'");
    const std::size_t events_before = app_.app().events_named("source-results:changed").size();

    // The scope must be the one the input below leads to. For lot index 0 and release 2344 its key
    // is "lot:0:release:2344", and without a lot index it is "release:2344".
    const SourceResultPartition scope = c.lot_index
                                            ? SourceResultPartition::discogs_lot_candidate(*c.lot_index, "release:2344")
                                            : SourceResultPartition::candidate("release:2344");
    // The first claim is the one handed to the apply. The second is thrown away, because
    // registering it is enough to overtake the first, whether or not its owner goes on to write
    // something.
    const auto operations = claim({scope});
    // Another apply or clear of the same scope, registered later.
    (void)claim({scope});
    auto result = apply_discogs_matches(app_.state(), app_.app(), listing_id(), {{2344, "release", c.lot_index}},
                                        operations, SourceSelectionUseOrigin::manual);
    // Being overtaken is not an error: the call succeeds and the receipt carries the stale status.
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    ASSERT_EQ(result->receipts.size(), 1u) << c.name;
    EXPECT_EQ(result->receipts[0].status, SourceFinalizeStatus::stale) << c.name;
    EXPECT_EQ(result->receipts[0].result_id, c.lot_index ? "lot:0:release:2344" : "release:2344") << c.name;
    // The stored projection and revisions of the scope.
    EXPECT_EQ(result->receipts[0].projection_revision, (*earlier)["projection_revision"].get<std::int64_t>())
        << c.name;
    // The caller gets what is stored now, the summary of release 99, and not the one that would
    // have been built from 2344.
    EXPECT_EQ(result->projection, (*earlier)["projection"]) << c.name;

    EXPECT_EQ(column("discogs_summary_json"), summary_before) << c.name;
    EXPECT_EQ(column("discogs_lot_json"), lot_before) << c.name;
    // Compared as text, so even a rewrite of the snapshot with the same meaning but another layout
    // or revision would be noticed.
    EXPECT_EQ(text("SELECT snapshot_json FROM listing_source_results WHERE listing_id = '" + id_ +
                   "' AND source_id = 'discogs'"),
              snapshot_before)
        << c.name;
    EXPECT_EQ(app_.app().events_named("source-results:changed").size(), events_before) << c.name;
  }
}

TEST_F(DiscogsApplyMatch, AListingThatBecameALotWhileFetchingAnswersStale) {
  // When the claim was made the listing had no items, so the whole listing was a valid target. By
  // the time of the write an item exists, and writing a summary for the whole listing would
  // overwrite the level that the marker is meant for. The state is therefore checked again under
  // the lock.
  auto result = apply_with_change_during_fetch("UPDATE listings SET discogs_lot_json = '[{\"index\":0}]' WHERE id = '" +
                                               id_ + "'");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->receipts[0].status, SourceFinalizeStatus::stale);
  EXPECT_EQ(column("discogs_summary_json"), "<null>");
  // The source result is held back together with the columns. A row here without a summary would
  // leave the two out of step.
  EXPECT_EQ(source_rows(), "0");
}

TEST_F(DiscogsApplyMatch, AListingDeletedWhileFetchingGetsNoSourceResult) {
  // Unlike a listing that became a lot, a deleted one has nothing left to report, so the call
  // fails instead of answering stale. The row count matters too, since a source result written now
  // would belong to no listing.
  auto result = apply_with_change_during_fetch("DELETE FROM listings WHERE id = '" + id_ + "'");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Listing not found. Refresh the list.");
  EXPECT_EQ(source_rows(), "0");
}

TEST_F(DiscogsApplyMatch, AFailedFetchFailsTheCommandAndWritesNothing) {
  // The script is a function, run when its turn comes, because the cases change the shared fixture
  // and should not do so while the table is being built.
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing master", [&] { discogs.fail("masters/24047", 404); },
       R"(Discogs request failed (404 Not Found): {"message": "scripted failure"})"},
      {"not connected", [&] { app_.put_setting("discogs_connected", "false"); },
       "Discogs is not connected. Connect Discogs in Settings."},
  };
  for (const auto& c : cases) {
    // The changes add up: the 404 from the first case is not taken back before the second. The
    // second message shows that the connection setting is checked ahead of the request.
    c.script();
    auto answer = apply(Json{{"id", 24047}, {"kind", "master"}}, "manual");
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, c.message) << c.name;
    // Checked after each case and not once at the end, so a partial write is reported under the
    // name of the case that made it.
    EXPECT_EQ(column("discogs_summary_json"), "<null>") << c.name;
    EXPECT_EQ(column("discogs_raw_json"), "<null>") << c.name;
    EXPECT_EQ(source_rows(), "0") << c.name;
  }
  EXPECT_TRUE(app_.app().events_named("source-results:changed").empty());
}

TEST_F(DiscogsApplyMatch, RefusedInputsFailBeforeAnyRequestOrWrite) {
  const std::string kOn = R"(["kerboai","discogs"])";
  // One row per reason to refuse. The lot text and the services are what the database holds, the
  // match input is what the caller sends, and the rest of the fixture stays as SetUp left it.
  struct Case {
    const char* name;
    std::string lot_json;       // the listing's discogs_lot_json, "" for NULL
    std::string services_json;  // the template's
    Json match_input;
    std::string message;
  };
  // A lot column that holds an object or unreadable text is treated like one with items: it cannot
  // be shown to be empty, so a record for the whole listing is refused. The blank kind and the
  // artist give different messages, because the first has no identity to build a key from while
  // the second has one that cannot be applied.
  const std::vector<Case> cases = {
      {"negative lot index", "", kOn, Json{{"id", 1}, {"kind", "release"}, {"lotIndex", -1}}, "Invalid lot index."},
      {"blank kind", "", kOn, Json{{"id", 1}, {"kind", "  "}}, "Missing Discogs match identity."},
      {"artist", "", kOn, Json{{"id", 1}, {"kind", "artist"}}, "Unsupported Discogs match type."},
      // The scope trims the kind, the fetch does not.
      {"padded kind", "", kOn, Json{{"id", 1}, {"kind", " release"}}, "Unsupported Discogs match type."},
      {"lot listing without an item", R"([{"index":0}])", kOn, Json{{"id", 2344}, {"kind", "release"}},
       "Choose a lot item before changing its Discogs result."},
      {"lot that is an object", R"({"index":0})", kOn, Json{{"id", 2344}, {"kind", "release"}},
       "Choose a lot item before changing its Discogs result."},
      {"unreadable lot", "nope", kOn, Json{{"id", 2344}, {"kind", "release"}},
       "Choose a lot item before changing its Discogs result."},
      {"discogs off", "[]", R"(["kerboai"])", Json{{"id", 2344}, {"kind", "release"}},
       std::string(kDiscogsOffForListingMessage)},
  };
  for (const auto& c : cases) {
    // Both the template and the lot column are set again for each row, so no row depends on what
    // the one before it left.
    exec("UPDATE templates SET services_json = '" + c.services_json + "'");
    exec("UPDATE listings SET discogs_lot_json = " + (c.lot_json.empty() ? "NULL" : "'" + c.lot_json + "'") +
         " WHERE id = '" + id_ + "'");
    auto answer = apply(c.match_input, "manual");
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, c.message) << c.name;
  }
  // Argument decoding refuses a float id and one past 64 bits.
  EXPECT_FALSE(apply(Json::parse(R"({"id": 3.0, "kind": "release"})")));
  // This id is one past the largest signed 64-bit value, 9223372036854775807. It must be refused
  // and not wrap around to a negative id.
  const std::string too_big =
      R"({"listingId":")" + id_ + R"(","matchInput":{"id":9223372036854775808,"kind":"release"}})";
  EXPECT_FALSE(app_.invoke("discogs_apply_match", std::string_view(too_big)));
  // Counted once for the whole table, which is enough: a request from a single row would make the
  // total non-zero.
  EXPECT_EQ(discogs.total(), 0u);
  EXPECT_EQ(column("discogs_summary_json"), "<null>");
  EXPECT_EQ(source_rows(), "0");
  // Without a listing row.
  auto unknown = app_.invoke("discogs_apply_match", Json{{"listingId", "no-such-listing"},
                                                         {"matchInput", Json{{"id", 2344}, {"kind", "release"}}}});
  // The id has no row in the database, and the message is the same as for a listing deleted during
  // a fetch, so callers have one case to handle.
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Listing not found. Refresh the list.");
}

TEST_F(DiscogsApplyMatch, ABatchMustShareOneScope) {
  // One record goes to item 0 and the other to the whole listing. These are stored in different
  // places and the batch returns a single projection, so the two cannot be applied together.
  const std::vector<DiscogsMatchInput> inputs{{2344, "release", 0}, {99, "release", std::nullopt}};
  const auto operations = claim({SourceResultPartition::discogs_lot_candidate(0, "release:2344"),
                                 SourceResultPartition::candidate("release:99")});
  auto mixed = apply_discogs_matches(app_.state(), app_.app(), listing_id(), inputs, operations,
                                     SourceSelectionUseOrigin::manual);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message, "Discogs batch matches must belong to one result scope.");

  // With no inputs there is no scope to derive and nothing to project, so an empty batch is an
  // error and not a success without receipts.
  auto empty = apply_discogs_matches(app_.state(), app_.app(), listing_id(), {}, {}, SourceSelectionUseOrigin::manual);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "Missing Discogs matches.");

  // One input with no operation. As the lists are matched by position, a shorter one would leave
  // an input without a claim to check for staleness.
  auto uneven = apply_discogs_matches(app_.state(), app_.app(), listing_id(), {{99, "release", std::nullopt}}, {},
                                      SourceSelectionUseOrigin::manual);
  ASSERT_FALSE(uneven);
  EXPECT_EQ(uneven.error().message, "Discogs selection operation cardinality mismatch.");
  // The three refusals come before the first fetch, so a malformed batch costs no request.
  EXPECT_EQ(discogs.total(), 0u);
}

// The same through the program, as a script would run it.
class DiscogsApplyMatchInvoke : public kerbonix::testing::ProgramFixture {
 protected:
  DiscogsApplyMatchInvoke() : ProgramFixture("kerbonix-discogs-apply") {}

  // Declared before discogs_, which is built on it.
  kerbonix::testing::FakeCloud cloud_;
  FakeDiscogsDatabase discogs_{cloud_};
};

TEST_F(DiscogsApplyMatchInvoke, AMasterIsAppliedThroughInvoke) {
  // The program reads its settings from the data folder, so the connection is written there as SQL
  // rows of key, value and time before the program is run. The last-checked value is the current
  // time, as in the other fixture.
  start_data_folder_at(cloud_.base_url(), "('discogs_connected', 'true', 'now'), ('discogs_username', 'digger', 'now'), "
                                          "('discogs_connection_last_checked_at', '" + now_rfc3339() + "', 'now')");
  const std::string id = create_default_listing();
  // Names discogs as available on this one listing, where the other fixture changes the services
  // of the templates.
  exec("UPDATE listings SET field_sources_override_json = '{\"__listing_source_availability\":[\"discogs\"]}' "
       "WHERE id = '" + id + "'");
  // Master 5 points to release 6, so one apply needs both documents. The result id below still
  // names the master, since that is the record that was chosen.
  discogs_.document("masters", 5, Json::parse(R"({"id": 5, "title": "Blue", "main_release": 6})"));
  discogs_.document("releases", 6, Json::parse(R"({"id": 6, "title": "Blue", "master_id": 5,
                                                  "artists": [{"name": "Joni Mitchell"}]})"));

  const Outcome applied =
      run({"invoke", "discogs_apply_match",
           Json{{"listingId", id}, {"matchInput", Json{{"id", 5}, {"kind", "master"}}}, {"useOrigin", "manual"}}
               .dump()});
  ASSERT_EQ(applied.status, 0) << applied.err;
  // Parsing without exceptions lets the next line fail with the program's output when that output
  // is not JSON.
  const Json answer = Json::parse(applied.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << applied.out;
  EXPECT_EQ(answer["status"], "applied");
  EXPECT_EQ(answer["result_id"], "master:5");
  // The printed projection is compared with the row read from the database after the program has
  // ended, which shows that the write was committed and not just reported.
  EXPECT_EQ(answer["projection"],
            Json::parse(text("SELECT discogs_summary_json FROM listings WHERE id = '" + id + "'"), nullptr, false));
  EXPECT_EQ(text("SELECT count(*) FROM listing_source_results WHERE listing_id = '" + id +
                 "' AND source_id = 'discogs'"),
            "1");
  // One request per document: the release reached through the master is not fetched a second time.
  EXPECT_EQ(discogs_.count("masters/5"), 1u);
  EXPECT_EQ(discogs_.count("releases/6"), 1u);
}

}  // namespace discogs_apply_match_test_detail
}  // namespace kerbonix::sources::discogs
