// A listing's Wikipedia page summary and article search through the real
// dispatch against the fake cloud: applying a page writes the column, the
// override rows and the source result together; a page the proxy does not
// know is written but selects nothing; a clear takes it off again; an apply or
// clear that a later claim overtook answers "stale" and writes nothing; a
// search for a listing stores its page, appends a further one, and stores
// nothing for a listing id without a row.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_wikipedia.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"
#include "support/source_rows.hpp"

namespace kerbonix::sources::wikipedia {
namespace wikipedia_listing_flows_test_detail {

using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeWikipedia;

using Route = kerbonix::testing::FakeWikipedia::Route;

// A page summary as the proxy sends it.
std::string page_body(const std::string& title, const std::string& extract, const std::string& url = "") {
  // Without a url the body has no "content_urls" key at all, rather than an empty address.
  Json body = {{"title", title}, {"extract", extract}};
  if (!url.empty()) body["content_urls"] = {{"desktop", {{"page", url}}}};
  return body.dump();
}

// Runs each command on the fixture's new listing and then reads back what was stored: the summary
// column, the source result with its selections, and the override rows. A test compares these with
// the reply, since the two can differ, as in a stale answer.
class WikipediaListingFlows : public kerbonix::testing::NewListingTest {
 protected:
  // The proxy knows these three pages and answers 404 for other titles such as "No Such Page".
  // Only Pink Floyd has a url, so it is the one a test can clear by its address.
  void SetUp() override {
    wiki_.summary("Pink Floyd", page_body("Pink Floyd", "English rock band.", "https://en.wikipedia.org/wiki/Pink_Floyd"));
    wiki_.summary("Animals", page_body("Animals", "An album."));
    wiki_.summary("The Wall", page_body("The Wall", "A rock opera."));
    wiki_.search(FakeWikipedia::search_body({"Animals (album)"}, 1));
  }

  AppState& state() { return app_.state(); }

  Result<Json> call(std::string_view command, Json args) {
    // A listing id given by the test is kept, which lets a test name a listing that has no row.
    if (!args.contains("listingId")) args["listingId"] = id_;
    return app_.invoke(command, args);
  }
  // A failed command marks the test as failed and gives JSON null, so the test runs on and the
  // later checks see null.
  Json ok(std::string_view command, Json args) {
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer.value_or(Json());
  }

  Json summary_column() {
    const std::string text = column("wikipedia_summary_json");
    // column() gives the text "<null>" for an SQL NULL. That is no JSON and would make parse
    // throw, so it is turned into JSON null first.
    return text == "<null>" ? Json() : Json::parse(text);
  }
  // The pages in "used_results", in stored order and with repeats kept, so a page entered twice
  // would show. A NULL column and a summary without a history both give an empty list.
  std::vector<std::string> history_titles() {
    std::vector<std::string> out;
    const Json summary = summary_column();
    if (summary.is_object() && summary.contains("used_results"))
      for (const auto& entry : summary["used_results"]) out.push_back(entry["title"]);
    return out;
  }
  // The stored Wikipedia source result with its selections; null without one.
  Json stored_snapshot() { return kerbonix::testing::stored_source_snapshot_json(*state().db, id_, SourceId::wikipedia); }
  // The candidates now selected, in stored order. Empty when there is no source result as well as
  // when nothing is selected.
  std::vector<std::string> selected_ids() {
    std::vector<std::string> out;
    const Json snapshot = stored_snapshot();
    if (snapshot.is_object())
      for (const auto& s : snapshot["selections"]) out.push_back(s["candidate_id"]);
    return out;
  }
  // One text of the form "key=action", joined by commas, such as "animals=auto_cleared,pink
  // floyd=cleared"; empty without rows.
  std::string overrides() { return kerbonix::testing::source_override_text(*state().db, id_, "wikipedia"); }
  // Everything a reply that writes nothing must leave as it was.
  std::string stored_state() {
    // The column, its time stamp and the overrides belong to this listing, while the highest
    // revision and the event count cover the whole database. A write that puts the same content
    // back still shows, through the time stamp, the revision or the event count.
    return column("wikipedia_summary_json") + "|" + column("updated_at") + "|" + overrides() + "|" +
           text("SELECT coalesce(max(projection_revision), 0) FROM listing_source_results") + "|" +
           text("SELECT count(*) FROM listing_source_events");
  }

  // Attaches to the cloud of app_, which the base class has already built.
  FakeWikipedia wiki_{app_.cloud()};
};

// ---- apply ----

TEST_F(WikipediaListingFlows, AnAppliedPageIsStoredSelectedAndAnnounced) {
  // This clear is stored under the key with its "title:" prefix, while the clear command stores
  // the bare "pink floyd". Applying the page must remove this form as well.
  exec("INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action, created_at, "
       "updated_at) VALUES ('" + id_ + "', 'wikipedia', 'title:pink floyd', 'cleared', 'x', 'x')");
  // Making the listing may have announced it already, so only events from this point on are
  // judged.
  const std::size_t listings_events_before = app_.app().events_named("listings:changed").size();
  // The blanks are trimmed, and the title then serves in two forms: lower case with a prefix as
  // the result id, "title:pink floyd", and as written, "Pink Floyd", in the summary and the
  // selection.
  const Json answer = ok("wikipedia_apply_summary", {{"title", " Pink Floyd "}, {"useOrigin", "manual"}});
  EXPECT_EQ(answer["status"], "applied");
  EXPECT_FALSE(answer.contains("reason"));
  EXPECT_EQ(answer["source_id"], "wikipedia");
  EXPECT_EQ(answer["result_id"], "title:pink floyd");
  EXPECT_EQ(answer["projection"]["title"], "Pink Floyd");
  EXPECT_EQ(answer["projection"]["status"], "ready");

  EXPECT_EQ(summary_column()["title"], "Pink Floyd");
  EXPECT_EQ(history_titles(), (std::vector<std::string>{"Pink Floyd"}));
  EXPECT_EQ(selected_ids(), (std::vector<std::string>{"Pink Floyd"}));
  EXPECT_EQ(stored_snapshot()["selections"][0]["use_origin"], "manual");
  EXPECT_EQ(stored_snapshot()["request_context"]["query"], "Pink Floyd");
  EXPECT_EQ(overrides(), "") << "using the page again forgets its clear";
  // The reply carries the revision that was stored, so a caller can tell which write it describes.
  EXPECT_EQ(text("SELECT projection_revision FROM listing_source_results WHERE listing_id = '" + id_ + "'"),
            std::to_string(answer["projection_revision"].get<std::int64_t>()));
  // The event may come after the reply, so the test waits for it before it reads the list.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  const auto announced = app_.app().events_named("source-results:changed");
  EXPECT_EQ(announced.back().payload["source_id"], "wikipedia");
  EXPECT_EQ(announced.back().payload["projection_revision"], answer["projection_revision"]);
  // Only the provenance refresh of the user's choice speaks of the listing.
  const auto listing_events = app_.app().events_named("listings:changed");
  for (std::size_t i = listings_events_before; i < listing_events.size(); ++i)
    EXPECT_EQ(listing_events[i].payload["domains"], Json::array({"provenance"})) << listing_events[i].payload.dump();

  // The same page again: one history entry, and the cache spares the proxy.
  ok("wikipedia_apply_summary", {{"title", "Pink Floyd"}});
  ok("wikipedia_apply_summary", {{"title", "Animals"}});
  EXPECT_EQ(history_titles(), (std::vector<std::string>{"Pink Floyd", "Animals"}));
  // Three applies make two requests: one for Pink Floyd and one for Animals.
  EXPECT_EQ(wiki_.count(Route::summary), 2u) << "Pink Floyd once, from the cache after";
  EXPECT_EQ(selected_ids(), (std::vector<std::string>{"Pink Floyd", "Animals"}));
  // Entry 1 is Animals, which was applied without "useOrigin".
  EXPECT_EQ(stored_snapshot()["selections"][1]["use_origin"], "observed") << "no origin is the automation's";
}

TEST_F(WikipediaListingFlows, APageTheProxyDoesNotKnowIsWrittenButSelectsNothing) {
  // Gives the listing a history and a selection first, so that the miss below has something it
  // could wrongly take away.
  ok("wikipedia_apply_summary", {{"title", "Pink Floyd"}, {"useOrigin", "manual"}});
  const std::string selections_before = stored_snapshot()["selections"].dump();

  // "unchanged" speaks of the selection here: the summary column is still rewritten as
  // "not_found", with an empty "fields" object.
  const Json answer = ok("wikipedia_apply_summary", {{"title", "No Such Page"}});
  EXPECT_EQ(answer["status"], "unchanged");
  EXPECT_EQ(answer["reason"], "missing_candidate");
  EXPECT_EQ(answer["projection"]["status"], "not_found");
  EXPECT_EQ(summary_column()["status"], "not_found");
  EXPECT_EQ(summary_column()["fields"], Json::object());
  EXPECT_EQ(history_titles(), (std::vector<std::string>{"Pink Floyd"})) << "the selectable history stays";
  EXPECT_EQ(stored_snapshot()["selections"].dump(), selections_before) << "no selection of its own";
  // The one row is Pink Floyd's, so asking for the missing page again would go to the proxy again.
  EXPECT_EQ(text("SELECT count(*) FROM source_api_cache WHERE source = 'wikipedia'"), "1") << "a 404 is not cached";
}

TEST_F(WikipediaListingFlows, TheCandidateKeyOrTitleNamesTheClaimAndNoKeyIsRefusedBeforeAnything) {
  const std::string before = stored_state();
  // An empty candidate key is refused even beside a good title; it does not fall back to the
  // title. A title of blanks without a key gives the same message.
  for (const Json& args : {Json{{"title", "Pink Floyd"}, {"candidateKey", ""}}, Json{{"title", "   "}}}) {
    auto answer = call("wikipedia_apply_summary", args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_EQ(answer.error().message, "Missing Wikipedia title.");
  }
  EXPECT_EQ(wiki_.count(Route::summary), 0u);
  EXPECT_EQ(stored_state(), before);

  // A candidate key names the claim; the title still names the page.
  const Json keyed = ok("wikipedia_apply_summary", {{"title", "Pink Floyd"}, {"candidateKey", "The_Band"}});
  // The key is brought to the same form as a title: the underscore becomes a blank, the letters
  // are lowered and the prefix is added, so "The_Band" gives "title:the band".
  EXPECT_EQ(keyed["result_id"], "title:the band");
  EXPECT_EQ(keyed["partition"], Json::parse(R"({"kind":"candidate","candidate_key":"title:the band"})"));
  EXPECT_EQ(history_titles(), (std::vector<std::string>{"Pink Floyd"}));
}

TEST_F(WikipediaListingFlows, AnApplyOvertakenWhileFetchingAnswersStaleAndWritesNothing) {
  // Leaves Animals as the stored page, which the stale answer must report, and accounts for the
  // first summary request.
  ok("wikipedia_apply_summary", {{"title", "Animals"}, {"useOrigin", "manual"}});
  const std::string before = stored_state();

  auto write_lock = db::listing_write_lock(*state().listing_write_locks, listing_id());
  // With the lock held here, the apply below can fetch its page but cannot write it, which leaves
  // time to overtake it in between.
  write_lock->lock();
  auto first = std::async(std::launch::async, [&] { return call("wikipedia_apply_summary", {{"title", "Pink Floyd"}}); });
  // The second request is Pink Floyd's. Waiting for it makes sure the first apply has registered;
  // if the other operation began earlier, the first would be the later one and would win.
  const bool fetched = kerbonix::testing::spin_until([&] { return wiki_.count(Route::summary) == 2; });
  // A second apply of the same page registers after the first.
  const std::vector<SourceResultPartition> scope{SourceResultPartition::candidate("title:pink floyd")};
  (void)source_coordinator::begin_source_candidate_operations(*state().source_coordinator, listing_id(),
                                                              SourceId::wikipedia, scope);
  // Released before the check of "fetched". A failed ASSERT returns from the test, and the
  // future's destructor then waits for an apply that would still be waiting for this lock.
  write_lock->unlock();
  ASSERT_TRUE(fetched);

  auto answer = first.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], "stale");
  EXPECT_EQ((*answer)["projection"]["title"], "Animals") << "what is stored";
  EXPECT_EQ(stored_state(), before);
}

// ---- clear ----

TEST_F(WikipediaListingFlows, AClearTakesOneTitleOffAndThenTheRest) {
  ok("wikipedia_apply_summary", {{"title", "Pink Floyd"}, {"useOrigin", "manual"}});
  ok("wikipedia_apply_summary", {{"title", "Animals"}, {"useOrigin", "manual"}});
  // The order matters: The Wall is applied last and so is the current summary, with the other two
  // behind it in the history.
  ok("wikipedia_apply_summary", {{"title", "The Wall"}, {"useOrigin", "manual"}});

  // By the page's url: the matched entry is cleared under its title too.
  const Json one = ok("wikipedia_clear_summary", {{"title", "https://en.wikipedia.org/wiki/Pink_Floyd"}});
  EXPECT_EQ(one["status"], "applied");
  EXPECT_EQ(history_titles(), (std::vector<std::string>{"Animals", "The Wall"}));
  // Clearing an older entry leaves the current summary in place.
  EXPECT_EQ(summary_column()["title"], "The Wall");
  EXPECT_EQ(selected_ids(), (std::vector<std::string>{"Animals", "The Wall"}));
  // The override is stored under the matched entry's title, not under the url the caller gave.
  EXPECT_EQ(overrides(), "pink floyd=cleared");

  // Nothing of it left to clear: nothing written.
  const std::string before = stored_state();
  // The page is already off and its override already stands, so a repeated clear adds no revision,
  // event or time stamp.
  EXPECT_EQ(ok("wikipedia_clear_summary", {{"title", "Pink Floyd"}})["status"], "unchanged");
  EXPECT_EQ(stored_state(), before);

  // With the scope "all" the automation takes off even pages that were applied by hand. The
  // language is normalised, "DE " to "de", and kept in the idle summary.
  const Json all = ok("wikipedia_clear_summary", {{"language", "DE "}, {"clearOrigin", "automation"}, {"clearScope", "all"}});
  EXPECT_EQ(all["status"], "applied");
  EXPECT_EQ(all["result_id"], nullptr) << "the whole source";
  // Compared as text, so the order of the keys counts, and so does "fields" being null rather than
  // the empty object of a page not found.
  EXPECT_EQ(summary_column().dump(), R"({"status":"idle","title":null,"description":null,"extract":null,"url":null,)"
                                     R"("thumbnail_url":null,"language":"de","fields":null,"notes":null})");
  EXPECT_TRUE(selected_ids().empty());
  // The two pages cleared now get the automation's action, but the earlier clear of Pink Floyd by
  // hand stays "cleared" and is not weakened to "auto_cleared".
  EXPECT_EQ(overrides(), "animals=auto_cleared,pink floyd=cleared,the wall=auto_cleared");
}

TEST_F(WikipediaListingFlows, ALegacySummaryIsClearedByItsTitlesAndGetsItsFirstSourceResult) {
  // Written straight into the column, so the listing has a history but no source result and no
  // record of who chose its pages.
  exec("UPDATE listings SET wikipedia_summary_json = '{\"status\":\"ready\",\"title\":\"The Wall\","
       "\"extract\":\"x\",\"used_results\":[{\"status\":\"ready\",\"title\":\"Animals\",\"extract\":\"y\"},"
       "{\"status\":\"ready\",\"title\":\"The Wall\",\"extract\":\"x\"}]}' WHERE id = '" + id_ + "'");
  const std::string before = stored_state();
  // With no recorded origin the page does not count as the automation's choice, so its clear is
  // turned down without a write.
  EXPECT_EQ(ok("wikipedia_clear_summary", {{"title", "Animals"}, {"clearOrigin", "automation"}})["status"], "unchanged")
      << "automation clears only what it chose";
  EXPECT_EQ(stored_state(), before);

  // A clear without an origin counts as the user's own, which may take off the page the automation
  // could not.
  EXPECT_EQ(ok("wikipedia_clear_summary", {{"title", "Animals"}})["status"], "applied");
  EXPECT_EQ(history_titles(), (std::vector<std::string>{"The Wall"}));
  EXPECT_EQ(selected_ids(), (std::vector<std::string>{"The Wall"})) << "built from what is left";
  EXPECT_EQ(overrides(), "animals=cleared");
}

TEST_F(WikipediaListingFlows, AClearThatNamesTwoEntriesOrIsOvertakenAnswersStale) {
  ok("wikipedia_apply_summary", {{"title", "Pink Floyd"}, {"useOrigin", "manual"}});
  ok("wikipedia_apply_summary", {{"title", "Animals"}, {"useOrigin", "manual"}});
  const std::string before = stored_state();

  // The key points to Animals and the title to Pink Floyd. Both are in the history, so the clear
  // does not pick one: it answers "stale" with the stored summary and leaves both.
  const Json two = ok("wikipedia_clear_summary", {{"candidateKey", "Animals"}, {"title", "Pink Floyd"}});
  EXPECT_EQ(two["status"], "stale");
  EXPECT_EQ(two["projection"]["title"], "Animals");
  EXPECT_EQ(stored_state(), before);

  SourceCoordinator& coordinator = *state().source_coordinator;
  const SourceResultPartition scope = SourceResultPartition::candidate("title:animals");
  // Read before the clear starts. A clear sends no request the test could count, so a changed
  // ticket is the sign that it has made its claim.
  const std::uint64_t ticket_before =
      source_coordinator::authority_claim_ticket(coordinator, listing_id(), SourceId::wikipedia, scope);
  auto write_lock = db::listing_write_lock(*state().listing_write_locks, listing_id());
  // Holds the clear between its claim and its write, so that a later claim can come in between.
  write_lock->lock();
  auto earlier = std::async(std::launch::async, [&] { return call("wikipedia_clear_summary", {{"title", "Animals"}}); });
  const bool claimed = kerbonix::testing::spin_until([&] {
    return source_coordinator::authority_claim_ticket(coordinator, listing_id(), SourceId::wikipedia, scope) !=
           ticket_before;
  });
  (void)source_coordinator::claim_source_authority(coordinator, listing_id(), SourceResultPartition::results(),
                                                   SourceId::wikipedia);
  // The later claim is on the results partition, not on "title:animals", and still overtakes the
  // clear. The lock is released before the ASSERT, because a return with it held would leave the
  // future waiting for ever.
  write_lock->unlock();
  ASSERT_TRUE(claimed);
  auto answer = earlier.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], "stale");
  EXPECT_EQ(stored_state(), before);
}

// ---- search for a listing ----

TEST_F(WikipediaListingFlows, ASearchStoresItsPageAndAFurtherPageIsAppended) {
  wiki_.search(FakeWikipedia::search_body({"Pink Floyd", "Pink Floyd discography"}, 4));
  const Json first = ok("wikipedia_search_for_listing", {{"query", " pink floyd "}, {"limit", 2}});
  EXPECT_EQ(first["status"], "applied");
  // Both sides are normalised first, so the comparison is of content and not of how the JSON is
  // laid out.
  EXPECT_EQ(records::normalized_json(first["projection"]),
            records::normalized_json(Json::parse(
                R"({"results":[{"title":"Pink Floyd","page_id":100,"snippet":"<span>Pink Floyd</span>","wordcount":1200,)"
                R"("timestamp":"2026-01-02T03:04:05Z"},{"title":"Pink Floyd discography","page_id":101,)"
                R"("snippet":"<span>Pink Floyd discography</span>","wordcount":1200,"timestamp":"2026-01-02T03:04:05Z"}],)"
                R"("total_hits":4,"next_offset":null})")));
  // The query source ends in the language, which is "en" when the caller gives none.
  EXPECT_EQ(stored_snapshot()["request_context"]["query_source"], "wikipedia.search.en");
  EXPECT_EQ(column("wikipedia_summary_json"), "<null>") << "the listing row is not touched";

  // Replaces the fake's answer for the searches from here on, so the last search in this test gets
  // The Wall as well.
  wiki_.search(FakeWikipedia::search_body({"The Wall"}, 4));
  const Json further = ok("wikipedia_search_for_listing", {{"query", "pink floyd"}, {"limit", 2}, {"offset", 2}, {"append", true}});
  EXPECT_EQ(further["projection"]["results"].size(), 1u) << "the answer holds the new page only";
  std::vector<std::string> ids;
  const Json appended = stored_snapshot();
  for (const auto& c : appended["candidates"]) ids.push_back(c["id"]);
  // The stored page keeps its two candidates in front and the new one goes behind them, although
  // the reply holds just one result.
  EXPECT_EQ(ids, (std::vector<std::string>{"Pink Floyd", "Pink Floyd discography", "The Wall"}));

  // Without append the page replaces what is stored.
  ok("wikipedia_search_for_listing", {{"query", "pink floyd"}, {"limit", 2}, {"offset", 4}});
  // Three candidates were stored before this search; the one left is its own.
  EXPECT_EQ(stored_snapshot()["candidates"].size(), 1u);
}

TEST_F(WikipediaListingFlows, ASearchForAListingWithoutARowOrWithoutAQueryStoresNothing) {
  // The listing is found missing only after the search has been made, which is why the request
  // count below is 1. What matters is that no result row is left for an id without a listing.
  auto missing = call("wikipedia_search_for_listing", {{"listingId", "no-such-listing"}, {"query", "pink floyd"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Listing not found. Refresh the list.");
  EXPECT_EQ(text("SELECT count(*) FROM listing_source_results"), "0");

  // The blank query is turned down before any request.
  auto blank = call("wikipedia_search_for_listing", {{"query", "  "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Missing Wikipedia search query.");
  EXPECT_EQ(wiki_.count(Route::search), 1u) << "only the first reached the proxy";
}

TEST_F(WikipediaListingFlows, AStaleSearchAnswersTheStoredPageNeverAnAppliedSummary) {
  // Gives the listing a source result with a revision but no search page, so the stale answer
  // could mistake the summary for one.
  ok("wikipedia_apply_summary", {{"title", "Pink Floyd"}, {"useOrigin", "manual"}});
  const std::string before = stored_state();

  // The search waits for the listing's write lock after its request; a later
  // search begins meanwhile.
  auto write_lock = db::listing_write_lock(*state().listing_write_locks, listing_id());
  // Stops the search after its request and before its write.
  write_lock->lock();
  auto first = std::async(std::launch::async, [&] { return call("wikipedia_search_for_listing", {{"query", "animals"}}); });
  // This request shows that the first search has begun, so the operation begun next is the later
  // one.
  const bool requested = kerbonix::testing::spin_until([&] { return wiki_.count(Route::search) == 1; });
  (void)source_coordinator::begin_source_material_operation(*state().source_coordinator, listing_id(),
                                                            SourceId::wikipedia, SourceMaterialLane::results());
  // Released before the ASSERT for the same reason as above: the waiting search must be able to
  // end.
  write_lock->unlock();
  ASSERT_TRUE(requested);

  auto answer = first.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], "stale");
  // No search was stored, so the answer is an empty page with 0 hits, in the same shape as a real
  // one.
  EXPECT_EQ(records::normalized_json((*answer)["projection"]),
            records::normalized_json(Json::parse(R"({"results":[],"total_hits":0,"next_offset":null})")))
      << "the stored summary is no search page";
  // The revision is the stored one, so a caller that gets "stale" still learns where the listing
  // stands.
  EXPECT_EQ(std::to_string((*answer)["projection_revision"].get<std::int64_t>()),
            text("SELECT projection_revision FROM listing_source_results WHERE listing_id = '" + id_ + "'"));
  EXPECT_EQ(stored_state(), before);
}

// ---- through `kerbonix invoke` ----

class WikipediaListingInvoke : public kerbonix::testing::ProgramFixture {
 protected:
  WikipediaListingInvoke() : ProgramFixture("kerbonix-wikipedia-listing") {}

  FakeCloud cloud_;
  // Takes cloud_ by reference and so comes after it.
  FakeWikipedia wiki_{cloud_};
};

TEST_F(WikipediaListingInvoke, APageIsAppliedAndClearedByScript) {
  start_data_folder_at(cloud_.base_url());
  // The template's id is looked up by name in the database, which is there only after the data
  // folder has been made.
  const std::string tmpl = text("SELECT id FROM templates WHERE name = 'Default'");
  const Outcome created = run({"invoke", "create_listing", Json{{"templateId", tmpl}}.dump()});
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string id = Json::parse(created.out, nullptr, false).value("id", "");
  // An answer without an id gives an empty string, which would make the commands below fail for a
  // misleading reason.
  ASSERT_FALSE(id.empty()) << created.out;

  wiki_.summary("Pink Floyd", page_body("Pink Floyd", "English rock band."));
  const Outcome applied =
      run({"invoke", "wikipedia_apply_summary", Json{{"listingId", id}, {"title", "Pink Floyd"}}.dump()});
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(Json::parse(applied.out, nullptr, false).value("status", ""), "applied") << applied.out;
  // Read from the database and not from the reply, so it shows that the page was really stored.
  EXPECT_EQ(text("SELECT json_extract(wikipedia_summary_json, '$.title') FROM listings WHERE id = '" + id + "'"),
            "Pink Floyd");

  const Outcome missing =
      run({"invoke", "wikipedia_apply_summary", Json{{"listingId", id}, {"title", "No Such Page"}}.dump()});
  // "unchanged" is an answer, not a failure: a script sees exit status 0 and must read the status
  // and the reason.
  ASSERT_EQ(missing.status, 0) << missing.err;
  const Json unchanged = Json::parse(missing.out, nullptr, false);
  EXPECT_EQ(unchanged.value("status", ""), "unchanged") << missing.out;
  EXPECT_EQ(unchanged.value("reason", ""), "missing_candidate") << missing.out;

  // No title is given, so the clear is not tied to one page.
  const Outcome cleared = run({"invoke", "wikipedia_clear_summary", Json{{"listingId", id}}.dump()});
  ASSERT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_EQ(Json::parse(cleared.out, nullptr, false).value("status", ""), "applied") << cleared.out;
  // One row is expected: Pink Floyd, under the bare key. The page that was not found never entered
  // the history and gets no override.
  EXPECT_EQ(text("SELECT candidate_key || '=' || action FROM listing_source_match_overrides WHERE listing_id = '" +
                 id + "'"),
            "pink floyd=cleared");
}

}  // namespace wikipedia_listing_flows_test_detail
}  // namespace kerbonix::sources::wikipedia
