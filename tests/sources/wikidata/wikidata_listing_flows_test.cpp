// A listing's Wikidata flows against the fake cloud: applying an entity and
// clearing it again (the summary column with its history, the source result,
// the override rows and the announcement change together), overtaken calls
// answering "stale" without writing, and the entity search for a listing kept
// as the listing's Wikidata material, a further page appended.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/wikidata/wikidata_clear.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_wikidata.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"
#include "support/source_rows.hpp"

namespace kerbonix::sources::wikidata {
namespace wikidata_listing_flows_test_detail {

using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeRequest;
using kerbonix::testing::FakeResponse;

using kerbonix::testing::FakeWikidata;

// Entity fetches and searches share this one path and differ only in the `action` parameter, so a
// handler put on it has to answer both.
constexpr const char* kApiRoute = "/integrations/wikidata/w/api.php";

// `labelled` wraps a text as `{"labels": {...}}`. Descriptions have the same inner shape, so that
// inner map is taken out for both members.
Json entity_document(const std::string& label, const std::string& description) {
  return Json{{"labels", FakeWikidata::labelled("en", label)["labels"]},
              {"descriptions", FakeWikidata::labelled("en", description)["labels"]},
              {"claims", Json::object()}};
}

// Label and description are derived from the id, so an expected page can be written out by hand:
// "Q1" gives "Label Q1" and "About Q1". `next` is the offset where a further page would start;
// without it the page offers none.
Json hits(std::vector<std::string> ids, std::optional<std::int64_t> next = std::nullopt) {
  std::vector<Json> found;
  for (const auto& id : ids) found.push_back(FakeWikidata::hit(id, "Label " + id, "About " + id));
  return FakeWikidata::page(std::move(found), next);
}

// The proxy route taken over for a race: `overtake` runs while a request of
// `action` is answered; a search gets `page`, an entity fetch the document of
// Q7.
void answer_while_overtaking(FakeCloud& cloud, std::string action, std::function<void()> overtake, Json page) {
  // The handler owns its captures, since it is called long after the arguments of this function
  // are gone.
  cloud.on("GET", kApiRoute, [action = std::move(action), overtake = std::move(overtake),
                              page = std::move(page)](const FakeRequest& request) {
    // Running inside the handler places the newer operation after the call under test has sent its
    // request and before it has an answer. The race therefore has a fixed order and needs no
    // second thread. It runs again for each matching request.
    if (request.param("action") == action) overtake();
    if (request.param("action") == "wbsearchentities") return FakeResponse{200, page.dump()};
    // The requested id is not looked at, so an apply that goes through this handler has to ask for
    // Q7.
    return FakeResponse{200, Json{{"entities", {{"Q7", entity_document("Seven", "A number")}}}}.dump()};
  });
}

class WikidataListingFlows : public kerbonix::testing::NewListingTest {
 protected:
  // Only these three ids are known. A test that needs an unknown entity applies another one, such
  // as Q404.
  void SetUp() override {
    wikidata.entity("Q42", entity_document("Douglas Adams", "English writer"));
    wikidata.entity("Q1", entity_document("Universe", "Everything"));
    wikidata.entity("Q7", entity_document("Seven", "A number"));
  }

  // `extra` carries the optional arguments. The listing and the entity are set after it, so they
  // win over entries of the same name. The Result goes back unchecked.
  Result<Json> apply(const std::string& entity, Json extra = Json::object()) {
    extra["listingId"] = id_;
    extra["entityId"] = entity;
    return app_.invoke("wikidata_apply_entity", extra);
  }
  // For calls that must succeed: a failure is recorded with its error and null is returned,
  // because EXPECT does not end the test.
  Json applied(const std::string& entity, Json extra = Json::object()) {
    auto answer = apply(entity, std::move(extra));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Json(nullptr);
  }
  // Without an `entityId` in `args` the request covers every selected entity of the listing.
  Result<Json> clear(Json args = Json::object()) {
    args["listingId"] = id_;
    return app_.invoke("wikidata_clear_entity", args);
  }
  Json cleared(Json args = Json::object()) {
    auto answer = clear(std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Json(nullptr);
  }
  // Unlike `apply` and `clear`, a `listingId` given by the caller is kept, which lets a test
  // search for a listing that does not exist.
  Result<Json> search(Json args) {
    if (!args.contains("listingId")) args["listingId"] = id_;
    return app_.invoke("wikidata_search_for_listing", args);
  }

  Json summary_column() {
    // `column` answers "<null>" for an SQL NULL. That is not JSON, so it has to be caught before
    // parsing.
    const std::string text = column("wikidata_summary_json");
    return text == "<null>" ? Json(nullptr) : Json::parse(text);
  }
  // The ids of the column's history, oldest first.
  std::vector<std::string> history() {
    std::vector<std::string> ids;
    const Json summary = summary_column();
    // A NULL column and an idle summary, which has no `used_results`, both read as an empty
    // history.
    if (summary.is_object() && summary.contains("used_results"))
      for (const auto& entry : summary["used_results"]) ids.push_back(entry["id"]);
    return ids;
  }
  // The stored Wikidata source result (material with its selections), null without one.
  Json stored_snapshot(const std::string& listing_id) {
    return kerbonix::testing::stored_source_snapshot_json(*app_.state().db, listing_id, SourceId::wikidata);
  }
  Json stored_snapshot() { return stored_snapshot(id_); }
  // The selected entity ids in stored order. A missing source result and one without selections
  // both give an empty list; `stored_snapshot` tells them apart.
  std::vector<std::string> stored_selections() {
    std::vector<std::string> ids;
    const Json snapshot = stored_snapshot();
    if (snapshot.is_null()) return ids;
    for (const auto& selection : snapshot["selections"]) ids.push_back(selection["candidate_id"]);
    return ids;
  }
  // The ids of the stored material, whether selected or not. A search fills these without
  // selecting anything.
  std::vector<std::string> stored_candidates() {
    std::vector<std::string> ids;
    const Json snapshot = stored_snapshot();
    if (snapshot.is_null()) return ids;
    for (const auto& candidate : snapshot["candidates"]) ids.push_back(candidate["id"]);
    return ids;
  }
  // The rows as "key/action" joined by commas, for example "q42/cleared,q7/cleared", and an empty
  // text when there are none.
  std::string overrides() { return kerbonix::testing::source_override_text(*app_.state().db, id_, "wikidata", "/"); }
  std::string finalized_events() {
    return text("SELECT COUNT(*) FROM listing_source_events WHERE listing_id = '" + id_ +
                "' AND source_id = 'wikidata' AND event_type = 'finalized'");
  }
  std::size_t announced() { return app_.app().events_named("source-results:changed").size(); }
  // Everything a call that writes nothing must leave as it was.
  std::string written_state() {
    // `updated_at` and the number of finalized events are included so that a write which ends with
    // the same contents can still show. Without a source result the snapshot part reads "null", so
    // storing a first one changes the text too.
    return column("wikidata_summary_json") + "|" + column("updated_at") + "|" + stored_snapshot().dump() + "|" +
           overrides() + "|" + finalized_events();
  }

  // The base fixture is constructed before this member, so `app_` and its cloud already exist
  // here.
  FakeWikidata wikidata{app_.cloud()};
};

TEST_F(WikidataListingFlows, ApplyingThenClearingAnEntityRewritesTheColumnAndTheSourceResultTogether) {
  // Override keys are the lower-case entity id. The q42 row has to disappear when Q42 is applied,
  // while the q7 row is there to show that other rows survive.
  exec("INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action, created_at, "
       "updated_at) VALUES ('" + id_ + "', 'wikidata', 'q42', 'cleared', 'x', 'x'), ('" + id_ +
       "', 'wikidata', 'q7', 'cleared', 'x', 'x')");
  // Marks where this test's own events begin, so the loop at the end skips those from setting up
  // the listing.
  const std::size_t listing_events = app_.app().events_named("listings:changed").size();

  // The blanks and the lower case are deliberate: the answer, the column and the selection must
  // all carry "Q42".
  const Json first = applied(" q42 ", Json{{"useOrigin", "manual"}, {"notes", {"picked"}}});
  EXPECT_EQ(first["status"], "applied");
  EXPECT_FALSE(first.contains("reason"));
  EXPECT_EQ(first["listing_id"], id_);
  EXPECT_EQ(first["source_id"], "wikidata");
  EXPECT_EQ(first["result_id"], "entity:Q42");
  EXPECT_EQ(first["partition"], (Json{{"kind", "candidate"}, {"candidate_key", "entity:Q42"}}));
  EXPECT_EQ(first["projection"]["status"], "ready");
  EXPECT_EQ(first["projection"]["label"], "Douglas Adams");
  EXPECT_EQ(first["projection"]["notes"], Json::array({"picked"}));
  // The summary in its own encoding: its keys in record order.
  std::vector<std::string> keys;
  // Collected into a list so that the order of the keys is compared as well as their presence.
  for (const auto& [key, value] : first["projection"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "id", "label", "description", "url", "language", "fields",
                                            "used_results", "notes"}));
  EXPECT_EQ(summary_column(), first["projection"]);
  EXPECT_EQ(history(), std::vector<std::string>{"Q42"});
  EXPECT_EQ(stored_selections(), std::vector<std::string>{"Q42"});
  EXPECT_EQ(stored_snapshot()["selection"]["use_origin"], "manual");
  // Using the entity again forgets its cleared override, and only that one.
  EXPECT_EQ(overrides(), "q7/cleared");
  // This has to be an ASSERT: the next statement takes `back()` of the event list, which must not
  // be empty.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  EXPECT_EQ(app_.app().events_named("source-results:changed").back().payload,
            (Json{{"listing_id", id_}, {"source_id", "wikidata"}, {"projection_revision", first["projection_revision"]}}));

  // A second entity joins the history and becomes the one on top.
  const Json second = applied("Q1");
  // The newest entity supplies the top-level fields of the summary, while `used_results` keeps
  // every used one with the newest last.
  EXPECT_EQ(second["projection"]["id"], "Q1");
  EXPECT_EQ(history(), (std::vector<std::string>{"Q42", "Q1"}));
  EXPECT_EQ(stored_selections(), (std::vector<std::string>{"Q42", "Q1"}));
  EXPECT_EQ(stored_snapshot()["selection"]["candidate_id"], "Q1");
  // Applying the first again moves it to the end.
  applied("Q42");
  EXPECT_EQ(history(), (std::vector<std::string>{"Q1", "Q42"}));

  // Clearing one entity: its history entry, its selection and an override row.
  const std::size_t before = announced();
  // Q42 is on top at this point, with the history Q1, Q42. Removing it leaves Q1, which moves up
  // to be the summary and the current selection.
  const Json one = cleared(Json{{"entityId", "Q42"}});
  EXPECT_EQ(one["status"], "applied");
  EXPECT_EQ(one["result_id"], "entity:Q42");
  EXPECT_EQ(one["projection"]["id"], "Q1");
  EXPECT_EQ(history(), std::vector<std::string>{"Q1"});
  EXPECT_EQ(stored_selections(), std::vector<std::string>{"Q1"});
  EXPECT_EQ(stored_snapshot()["selection"]["candidate_id"], "Q1");
  // Applying Q42 had deleted its row and clearing it writes one again. The seeded q7 row is still
  // untouched.
  EXPECT_EQ(overrides(), "q42/cleared,q7/cleared");
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", before + 1));

  // The same clear again finds nothing selected: "unchanged", nothing written.
  const std::string state = written_state();
  // The lower-case id must find the same entity as "Q42" did. As that one is no longer selected,
  // even the revision stays the same.
  const Json again = cleared(Json{{"entityId", "q42"}});
  EXPECT_EQ(again["status"], "unchanged");
  EXPECT_EQ(again["projection"], summary_column());
  EXPECT_EQ(again["projection_revision"], one["projection_revision"]);
  EXPECT_EQ(written_state(), state);

  // Without an entity every selected one goes and the idle summary is left,
  // in the request's language.
  const Json all = cleared(Json{{"language", " DE "}});
  EXPECT_EQ(all["status"], "applied");
  // A clear of everything belongs to no single entity, so there is no result id and the partition
  // is the one for results instead of a candidate.
  EXPECT_TRUE(all["result_id"].is_null());
  EXPECT_EQ(all["partition"], (Json{{"kind", "results"}}));
  EXPECT_EQ(summary_column(), Json::parse(R"({"status":"idle","id":null,"label":null,"description":null,"url":null,
                                             "language":"de","fields":null,"notes":null})"));
  EXPECT_EQ(stored_selections(), std::vector<std::string>{});
  EXPECT_TRUE(stored_snapshot()["selection"].is_null());
  // Only q1 is new, as it was the one entity still selected; the two older rows stay.
  EXPECT_EQ(overrides(), "q1/cleared,q42/cleared,q7/cleared");
  // The listing's own domains are never announced; a provenance refresh says so alone.
  const auto listing_changes = app_.app().events_named("listings:changed");
  for (std::size_t i = listing_events; i < listing_changes.size(); ++i)
    EXPECT_EQ(listing_changes[i].payload["domains"], Json::array({"provenance"})) << listing_changes[i].payload.dump();
}

TEST_F(WikidataListingFlows, AnEntityWikidataDoesNotKnowIsWrittenWithoutASelection) {
  applied("Q42", Json{{"useOrigin", "manual"}});
  const Json answer = applied("Q404");
  // "unchanged" speaks of the selection only: the column is still rewritten with the not-found
  // summary, as the checks below show.
  EXPECT_EQ(answer["status"], "unchanged");
  EXPECT_EQ(answer["reason"], "missing_candidate");
  EXPECT_EQ(answer["projection"]["status"], "not_found");
  // The not-found summary tops the column; the history stays.
  EXPECT_EQ(summary_column()["id"], "Q404");
  EXPECT_EQ(history(), std::vector<std::string>{"Q42"});
  const Json snapshot = stored_snapshot();
  EXPECT_EQ(snapshot["status"], "no_match");
  // An unknown entity yields no candidate, so the material still holds Q42 alone even though the
  // status is now "no_match".
  EXPECT_EQ(stored_candidates(), std::vector<std::string>{"Q42"});
}

TEST_F(WikidataListingFlows, TheUseOriginDecidesWhoseSelectionItIsAndWhatAnAutomaticClearTakes) {
  struct Case {
    const char* name;
    // Without a value no `useOrigin` is sent at all, and the stored selection must then say
    // "observed".
    std::optional<std::string> use_origin;
    Json clear;
    const char* status;
    const char* overrides;
  };
  // An automatic clear takes observed selections but spares manual ones unless the scope is "all".
  // The override row records who cleared: "auto_cleared" for automation, "cleared" for the user. A
  // clear that takes nothing leaves no row.
  const Case cases[] = {
      {"observed, automation clears its own", std::nullopt, Json{{"clearOrigin", "automation"}}, "applied",
       "q42/auto_cleared"},
      {"manual, automation leaves it", "manual", Json{{"clearOrigin", "automation"}}, "unchanged", ""},
      {"manual, automation with scope all", "manual", Json{{"clearOrigin", "automation"}, {"clearScope", "all"}},
       "applied", "q42/auto_cleared"},
      {"observed, the user clears", "observed", Json::object(), "applied", "q42/cleared"},
  };
  // All cases share one listing, so the column and the three tables are emptied first. Otherwise
  // the history, selection or override of one case would reach into the next.
  for (const Case& c : cases) {
    exec("UPDATE listings SET wikidata_summary_json = NULL WHERE id = '" + id_ + "'");
    exec("DELETE FROM listing_source_results WHERE listing_id = '" + id_ + "'");
    exec("DELETE FROM listing_source_selection_authority WHERE listing_id = '" + id_ + "'");
    exec("DELETE FROM listing_source_match_overrides WHERE listing_id = '" + id_ + "'");
    Json extra = Json::object();
    if (c.use_origin) extra["useOrigin"] = *c.use_origin;
    applied("Q42", extra);
    EXPECT_EQ(stored_snapshot()["selection"]["use_origin"], c.use_origin.value_or("observed")) << c.name;
    const Json answer = cleared(c.clear);
    EXPECT_EQ(answer["status"], c.status) << c.name;
    EXPECT_EQ(overrides(), c.overrides) << c.name;
    // The history must be empty exactly when the clear was applied. `status` is a char pointer, so
    // it is made a string to compare the text and not the address.
    EXPECT_EQ(history().empty(), std::string(c.status) == "applied") << c.name;
  }
}

TEST_F(WikidataListingFlows, AHistoryWithoutASourceResultIsClearedAndTheResultStoredForTheFirstTime) {
  // A summary with Q1 on top and the history Q42, Q1, written straight into the column. No source
  // result row goes with it, so the selections can only come from this history.
  const std::string legacy =
      R"({"status":"ready","id":"Q1","label":"Universe","fields":{"kind":"all"},"used_results":[)"
      R"({"status":"ready","id":"Q42","label":"Douglas Adams","fields":{}},)"
      R"({"status":"ready","id":"Q1","label":"Universe","fields":{}}]})";
  exec("UPDATE listings SET wikidata_summary_json = '" + legacy + "' WHERE id = '" + id_ + "'");

  // An automatic clear may only take what automation chose: nothing here.
  const std::string state = written_state();
  EXPECT_EQ(cleared(Json{{"clearOrigin", "automation"}})["status"], "unchanged");
  // The snapshot part of the state is "null" before the call, so this also shows that the refused
  // clear did not store a source result.
  EXPECT_EQ(written_state(), state);

  // A clear by the user does go ahead. Of the history Q42, Q1 only Q1 remains, and the source
  // result is built with it as candidate and selection.
  const Json answer = cleared(Json{{"entityId", "Q42"}});
  EXPECT_EQ(answer["status"], "applied");
  EXPECT_EQ(history(), std::vector<std::string>{"Q1"});
  EXPECT_EQ(summary_column()["id"], "Q1");
  EXPECT_EQ(stored_candidates(), std::vector<std::string>{"Q1"});
  EXPECT_EQ(stored_selections(), std::vector<std::string>{"Q1"});
  EXPECT_EQ(overrides(), "q42/cleared");
}

TEST_F(WikidataListingFlows, AnApplyOvertakenWhileFetchingAnswersStaleAndWritesNothing) {
  const Json first = applied("Q42", Json{{"useOrigin", "manual"}});
  const std::string state = written_state();
  const std::size_t before = announced();
  const ListingId listing = listing_id();
  // The handler begins a newer operation on "entity:Q7", the same partition the apply of Q7 works
  // on. The apply's own operation is therefore no longer the latest when its fetch returns. No
  // search is made here, so the page is empty.
  answer_while_overtaking(
      app_.cloud(), "wbgetentities",
      [this, listing] {
        (void)source_coordinator::begin_source_candidate_operations(
            *app_.state().source_coordinator, listing, SourceId::wikidata,
            std::vector<SourceResultPartition>{SourceResultPartition::candidate("entity:Q7")});
      },
      hits({}));
  const Json stale = applied("Q7");
  EXPECT_EQ(stale["status"], "stale");
  // The result id names the entity that was asked for, while the projection is the stored one,
  // here Q42.
  EXPECT_EQ(stale["result_id"], "entity:Q7");
  // The stored state: the first entity and its revision.
  EXPECT_EQ(stale["projection"], first["projection"]);
  EXPECT_EQ(stale["projection_revision"], first["projection_revision"]);
  EXPECT_EQ(written_state(), state);
  EXPECT_EQ(announced(), before);
}

TEST_F(WikidataListingFlows, AClearOvertakenBeforeItLocksItsClaimAnswersStaleAndWritesNothing) {
  applied("Q42", Json{{"useOrigin", "manual"}});
  const std::string state = written_state();
  const ListingId listing = listing_id();
  const SourceResultPartition scope = SourceResultPartition::candidate("entity:Q42");
  SourceCoordinator& coordinator = *app_.state().source_coordinator;
  // The ticket is read before the clear starts, so that a change of it shows that the clear has
  // made its claim.
  const std::uint64_t claimed_before =
      source_coordinator::authority_claim_ticket(coordinator, listing, SourceId::wikidata, scope);

  auto lock = db::listing_write_lock(*app_.state().listing_write_locks, listing);
  // While the test holds the listing's write lock, the clear can claim its authority but cannot go
  // on to write.
  std::unique_lock held(*lock);
  WikidataClearRequest request;
  request.listing_id = listing;
  request.entity_id = "Q42";
  // The clear blocks on the held lock, so it needs a thread of its own. `request` is used by
  // reference and has to live until `get()` returns.
  auto running = std::async(std::launch::async,
                            [&] { return wikidata_clear_entity(app_.state(), app_.app(), request); });
  // Waits for the clear's claim to show. If the test claimed first, its claim would be the older
  // one and would overtake nothing.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] {
    return source_coordinator::authority_claim_ticket(coordinator, listing, SourceId::wikidata, scope) !=
           claimed_before;
  }));
  (void)source_coordinator::claim_source_authority(coordinator, listing, scope, SourceId::wikidata);
  // Released only after the newer claim is in place, so the clear finds itself overtaken once it
  // gets the lock.
  held.unlock();
  auto answer = running.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, pipeline::SourceFinalizeStatus::stale);
  EXPECT_EQ(answer->projection, summary_column());
  EXPECT_EQ(written_state(), state);
}

TEST_F(WikidataListingFlows, RefusedOrFailedAppliesWriteNothing) {
  struct Case {
    Json args;
    std::string message;
  };
  // A blank id and a text that is not an entity id get the same message. The last case has a valid
  // id, so it is the listing that is refused.
  const Case cases[] = {
      {Json{{"listingId", id_}, {"entityId", "  "}}, "Missing Wikidata entity id."},
      {Json{{"listingId", id_}, {"entityId", "douglas"}}, "Missing Wikidata entity id."},
      {Json{{"listingId", "no-such-listing"}, {"entityId", "Q42"}}, "Listing not found. Refresh the list."},
  };
  const std::string state = written_state();
  for (const Case& c : cases) {
    // Invoked directly because `apply` would replace the `listingId` of the case with the
    // fixture's own.
    auto answer = app_.invoke("wikidata_apply_entity", c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error().message, c.message) << c.args.dump();
  }
  EXPECT_EQ(written_state(), state);
  EXPECT_TRUE(stored_snapshot("no-such-listing").is_null());
}

TEST_F(WikidataListingFlows, ASearchPageIsStoredAsMaterialAndAFurtherPageAppended) {
  wikidata.default_search(hits({"Q1", "Q2"}, 2));
  // The padded query and language must be stored trimmed, and the language in lower case: "adams"
  // and "de".
  auto first = search(Json{{"query", "  adams "}, {"limit", 2}, {"language", " DE "}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["status"], "applied");
  EXPECT_EQ((*first)["projection"], Json::parse(R"({"results":[
      {"id":"Q1","label":"Label Q1","description":"About Q1"},
      {"id":"Q2","label":"Label Q2","description":"About Q2"}],"next_offset":2})"));
  Json snapshot = stored_snapshot();
  EXPECT_EQ(snapshot["status"], "success");
  EXPECT_EQ(snapshot["request_context"]["query"], "adams");
  EXPECT_EQ(snapshot["request_context"]["query_source"], "wikidata.search.de");
  EXPECT_EQ(snapshot["request_context"]["metadata"], (Json{{"language", "de"}, {"next_offset", 2}}));
  EXPECT_EQ(records::normalized_json(snapshot["summary"]), records::normalized_json((*first)["projection"]));
  EXPECT_EQ(snapshot["evidence"][0]["raw_ref"], "wikidata.search.Q1");
  EXPECT_EQ(std::to_string((*first)["projection_revision"].get<std::int64_t>()),
            text("SELECT projection_revision FROM listing_source_results WHERE listing_id = '" + id_ +
                 "' AND source_id = 'wikidata'"));
  // A search stores material only; the summary column stays empty until an entity is applied.
  EXPECT_EQ(column("wikidata_summary_json"), "<null>");
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));

  struct Case {
    const char* name;
    Json args;
    std::vector<std::string> stored;
  };
  // The stored page is Q1, Q2 and the further one Q2, Q3. Appending gives Q1, Q2, Q3 with Q2 kept
  // once; replacing leaves Q2, Q3. "Adams" counts as the same search as "adams", but a search
  // without the language "de" does not.
  const Case cases[] = {
      {"same search, appended", Json{{"query", "Adams"}, {"language", "de"}, {"offset", 2}, {"append", true}},
       {"Q1", "Q2", "Q3"}},
      {"another language replaces", Json{{"query", "adams"}, {"offset", 2}, {"append", true}}, {"Q2", "Q3"}},
      {"no append replaces", Json{{"query", "adams"}, {"language", "de"}, {"offset", 2}}, {"Q2", "Q3"}},
  };
  for (const Case& c : cases) {
    wikidata.default_search(hits({"Q1", "Q2"}, 2));
    // A search without `append` replaces what the case before left, so each case starts from Q1,
    // Q2.
    ASSERT_TRUE(search(Json{{"query", "adams"}, {"limit", 2}, {"language", "de"}}));
    wikidata.default_search(hits({"Q2", "Q3"}));
    Json args = c.args;
    args["limit"] = 2;
    auto answer = search(args);
    ASSERT_TRUE(answer) << answer.error();
    // The answer holds just the page fetched, two results, even where three candidates are now
    // stored.
    EXPECT_EQ((*answer)["projection"]["results"].size(), 2u) << c.name;
    EXPECT_EQ(stored_candidates(), c.stored) << c.name;
  }
}

TEST_F(WikidataListingFlows, AnOvertakenSearchAnswersTheStoredPageAndWritesNothing) {
  wikidata.default_search(hits({"Q1"}));
  const Json kept = search(Json{{"query", "kept"}}).value();
  const ListingId listing = listing_id();
  // Each search from here on is overtaken by a newer operation on the same results lane. The
  // handler stays in place for the rest of the test, and entity fetches pass through it without
  // being overtaken.
  answer_while_overtaking(
      app_.cloud(), "wbsearchentities",
      [this, listing] {
        (void)source_coordinator::begin_source_material_operation(*app_.state().source_coordinator, listing,
                                                                 SourceId::wikidata, SourceMaterialLane::results());
      },
      hits({"Q9"}));

  const std::string state = written_state();
  auto stale = search(Json{{"query", "overtaken"}});
  ASSERT_TRUE(stale) << stale.error();
  EXPECT_EQ((*stale)["status"], "stale");
  EXPECT_EQ((*stale)["projection"], kept["projection"]);
  EXPECT_EQ((*stale)["projection_revision"], kept["projection_revision"]);
  EXPECT_EQ(written_state(), state);

  // An applied entity's summary in the slot reads as the empty page.
  const Json entity = applied("Q7");
  ASSERT_EQ(entity["status"], "applied");
  auto over_entity = search(Json{{"query", "overtaken again"}});
  ASSERT_TRUE(over_entity) << over_entity.error();
  EXPECT_EQ((*over_entity)["status"], "stale");
  // An entity summary has no page of results to offer, so the list is empty, but the revision is
  // still that of the applied entity.
  EXPECT_EQ((*over_entity)["projection"], Json::parse(R"({"results":[],"next_offset":null})"));
  EXPECT_EQ((*over_entity)["projection_revision"], entity["projection_revision"]);
}

TEST_F(WikidataListingFlows, ASearchForAMissingListingOrWithoutAQueryStoresNothing) {
  wikidata.default_search(hits({"Q1"}));
  auto missing = search(Json{{"listingId", "  no-such-listing "}, {"query", "anything"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Listing not found. Refresh the list.");
  EXPECT_TRUE(stored_snapshot("no-such-listing").is_null());
  EXPECT_EQ(text("SELECT COUNT(*) FROM listing_source_events WHERE listing_id = 'no-such-listing'"), "0");

  // Counted before the call to show that a blank query is refused without any request going out.
  const std::size_t searches = wikidata.count(FakeWikidata::kSearch);
  auto blank = search(Json{{"query", " \t "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Missing Wikidata search query.");
  EXPECT_EQ(wikidata.count(FakeWikidata::kSearch), searches);
  EXPECT_TRUE(stored_snapshot().is_null());
}

// The flows as a script runs them: `kerbonix invoke` against the fake cloud.
class WikidataListingFlowsInvoke : public kerbonix::testing::ProgramFixture {
 protected:
  WikidataListingFlowsInvoke() : ProgramFixture("kerbonix-wikidata-flows") {}

  Json invoke(const std::string& command, const Json& args) {
    const Outcome done = run({"invoke", command, args.dump()});
    EXPECT_EQ(done.status, 0) << command << ": " << done.err;
    // Parsing without exceptions turns output that is not JSON into a value that is no object, so
    // the next check reports the output itself.
    const Json answer = Json::parse(done.out, nullptr, false);
    EXPECT_TRUE(answer.is_object()) << done.out;
    return answer;
  }

  // Has to stay above `wikidata_`, which is built from it: members are initialized in the order of
  // their declaration.
  FakeCloud cloud_;
  FakeWikidata wikidata_{cloud_};
};

TEST_F(WikidataListingFlowsInvoke, SearchAppendApplyAndClearThroughInvoke) {
  // The program runs below take their cloud address from this data folder, so it has to be started
  // before the first `invoke`.
  start_data_folder_at(cloud_.base_url());
  const std::string tmpl = text("SELECT id FROM templates WHERE name = 'Default'");
  const std::string id = invoke("create_listing", Json{{"templateId", tmpl}}).value("id", "");
  ASSERT_FALSE(id.empty());
  const std::string where = " WHERE listing_id = '" + id + "' AND source_id = 'wikidata'";

  wikidata_.default_search(hits({"Q1", "Q2"}, 2));
  EXPECT_EQ(invoke("wikidata_search_for_listing", Json{{"listingId", id}, {"query", "adams"}, {"limit", 2}})["status"],
            "applied");
  wikidata_.default_search(hits({"Q3"}));
  const Json more = invoke("wikidata_search_for_listing",
                           Json{{"listingId", id}, {"query", "adams"}, {"limit", 2}, {"offset", 2}, {"append", true}});
  EXPECT_EQ(more["projection"]["results"].size(), 1u);
  // The append builds on the page stored by the previous run: two candidates and one more make 3,
  // while the answer above holds only the new one.
  EXPECT_EQ(text("SELECT json_array_length(snapshot_json, '$.candidates') FROM listing_source_results" + where), "3");

  wikidata_.entity("Q42", entity_document("Douglas Adams", "English writer"));
  // The blanks around the listing id must not reach the answer, which is compared with the plain
  // id.
  const Json applied =
      invoke("wikidata_apply_entity", Json{{"listingId", " " + id + " "}, {"entityId", "Q42"}, {"useOrigin", "manual"}});
  EXPECT_EQ(applied["status"], "applied");
  EXPECT_EQ(applied["listing_id"], id);
  EXPECT_EQ(text("SELECT json_extract(wikidata_summary_json, '$.id') FROM listings WHERE id = '" + id + "'"), "Q42");

  const Json cleared = invoke("wikidata_clear_entity", Json{{"listingId", id}, {"entityId", "Q42"}});
  EXPECT_EQ(cleared["status"], "applied");
  // Q42 was the only selected entity, so clearing it by name leaves the idle summary, just as a
  // clear of everything does.
  EXPECT_EQ(cleared["projection"]["status"], "idle");
  EXPECT_EQ(text("SELECT COUNT(*) FROM listing_source_match_overrides" + where + " AND action = 'cleared'"), "1");
}

}  // namespace wikidata_listing_flows_test_detail
}  // namespace kerbonix::sources::wikidata
