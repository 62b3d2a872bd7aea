// Searching Discogs for a listing through the real dispatch against the fake
// cloud: the ranked page becomes the listing's Discogs material (and nothing
// of the listing row changes), a further page may be appended, a search that
// a later one took over answers "stale" and writes nothing, and a listing id
// without a row stores nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/sqlite.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"
#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/listing_search.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/source_rows.hpp"

namespace kerbonix::sources::discogs {
namespace listing_search_test_detail {

using kerbonix::testing::FakeDiscogsDatabase;

// The two tests of overtaken searches put their own handler on this route, so that test code runs
// while the search still waits for its answer.
constexpr const char* kSearchRoute = "/integrations/discogs/database/search";

class DiscogsListingSearch : public kerbonix::testing::NewListingTest {
 protected:
  // Runs before each test on top of the new listing of the base fixture. The search is refused
  // unless discogs_connected is "true", which the test of the missing connection shows by setting
  // it to "false".
  void SetUp() override {
    app_.put_setting("discogs_connected", "true");
    app_.put_setting("discogs_username", "digger");
    app_.put_setting("discogs_connection_last_checked_at", now_rfc3339());
  }

  // Goes through the app's dispatch by command name, with the fixture's own listing filled in
  // unless the test names another. The Result comes back unopened, so that a test can look at the
  // error too.
  Result<Json> search(Json args) {
    if (!args.contains("listingId")) args["listingId"] = id_;
    return app_.invoke("discogs_search_for_listing", args);
  }
  // For searches that must succeed and be stored. It checks with EXPECT because gtest's ASSERT
  // macros need a void function; on failure it returns a null Json, and a caller's at() on that
  // throws, which ends the test.
  Json search_applied(Json args) {
    auto answer = search(std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return nullptr;
    EXPECT_EQ(answer->at("status"), "applied");
    return *answer;
  }

  // The listing's stored Discogs snapshot and its projection revision; null
  // and 0 without a row.
  using Stored = kerbonix::testing::StoredSourceRow;
  // Reads the row straight from the database, not through a command, so the tests compare what was
  // stored with what was answered.
  Stored stored(const std::string& listing_id) {
    return kerbonix::testing::stored_source_row(*app_.state().db, listing_id, "discogs");
  }
  Stored stored() { return stored(id_); }
  // The list is empty both without a row and for a stored page without results. A test that has to
  // tell the two apart looks at snapshot.is_null() itself.
  std::vector<std::string> stored_candidate_ids() {
    std::vector<std::string> ids;
    const Json snapshot = stored().snapshot;
    if (snapshot.is_null()) return ids;
    for (const auto& candidate : snapshot.at("candidates")) ids.push_back(candidate.at("id"));
    return ids;
  }
  // The listing's Discogs columns and its change time, side by side.
  std::string listing_row() {
    // In SQL a NULL joined with || makes the whole text NULL, so each column that may be NULL gets
    // "-" instead. With updated_at at the end, a write that leaves the columns equal but touches
    // the row's change time shows up as well.
    return text("SELECT COALESCE(discogs_raw_json, '-') || '|' || COALESCE(discogs_match_json, '-') || '|' || "
                "COALESCE(discogs_summary_json, '-') || '|' || COALESCE(discogs_lot_json, '-') || '|' || updated_at "
                "FROM listings WHERE id = '" + id_ + "'");
  }
  // The number announced so far; a test takes it before and after a step to see whether the step
  // announced anything.
  std::size_t source_events() { return app_.app().events_named("source-results:changed").size(); }

  // Built on the cloud of the app under test, which the base class has already constructed by
  // then. What is scripted here is what the app's requests are answered with.
  FakeDiscogsDatabase discogs{app_.cloud()};
};

Json page_of(std::vector<Json> results) { return FakeDiscogsDatabase::search_page(std::move(results)); }
Json release(std::int64_t id, const char* title) { return FakeDiscogsDatabase::result("release", id, title); }
// The candidate keys of an answer's page, in its order.
std::vector<std::string> answer_ids(const Json& answer) {
  // Builds "kind:id", for example "release:11", the same form as the ids of stored candidates, so
  // that the two lists can be compared directly.
  std::vector<std::string> ids;
  for (const auto& result : answer.at("projection").at("results"))
    ids.push_back(result.at("kind").get<std::string>() + ":" + std::to_string(result.at("id").get<std::int64_t>()));
  return ids;
}

TEST_F(DiscogsListingSearch, ThePageIsStoredAsMaterialAndAnnouncedWithTheCommittedRevision) {
  // Taken before the search, for the comparison further down that shows the row untouched.
  const std::string listing_row_before = listing_row();
  // The fake sends 12 before 11, and the answer is expected to begin with 11. The order checked
  // below therefore comes from the ranking and not from the order of arrival.
  discogs.search(page_of({release(12, "Road Abbey"), release(11, "The Beatles - Abbey Road")}));
  // The blanks around both values and the capital R are part of the test: the stored context below
  // has "Abbey Road" and a source that ends in "release".
  const Json answer = search_applied(Json{{"query", "  Abbey Road "}, {"searchType", " Release "}});

  // The answer: the ranked page, best first, with scores and reasons.
  const Json& projection = answer.at("projection");
  // An ASSERT, as the next lines index into the results.
  ASSERT_EQ(projection.at("results").size(), 2u);
  EXPECT_EQ(projection.at("results")[0].at("id"), 11);
  EXPECT_TRUE(projection.at("results")[0].at("score").is_number());
  EXPECT_FALSE(projection.at("results")[0].at("reasons").empty());
  EXPECT_EQ(projection.at("pagination").at("items"), 2);
  EXPECT_EQ(std::vector<std::string>({"status", "projection_revision", "projection"}),
            [&] {
              // The keys are collected in the object's own order, so the check covers the order of
              // the three members as well as their names.
              std::vector<std::string> keys;
              for (const auto& [key, value] : answer.items()) keys.push_back(key);
              return keys;
            }());

  const Stored row = stored();
  ASSERT_FALSE(row.snapshot.is_null());
  // The answer must name the revision that was committed, since a caller may compare it with the
  // one in the event. It is above 0 because 0 is what the helper reports without a row.
  EXPECT_EQ(answer.at("projection_revision"), row.projection_revision);
  EXPECT_GT(row.projection_revision, 0);
  EXPECT_EQ(row.snapshot.at("status"), "success");
  EXPECT_EQ(stored_candidate_ids(), (std::vector<std::string>{"release:11", "release:12"}));
  EXPECT_EQ(row.snapshot.at("request_context").at("query"), "Abbey Road");
  // The last part is the search type. Without a type it is "all", as the test of the search
  // without results expects.
  EXPECT_EQ(row.snapshot.at("request_context").at("query_source"), "discogs.search.release");
  const Json& summary = row.snapshot.at("summary");
  EXPECT_EQ(summary.at("match").at("query"),
            Json::parse(R"({"release_title":"Abbey Road","source":"discogs.search"})"));
  EXPECT_EQ(summary.at("notes"), Json::array());
  // The stored candidates carry the ranking the answer shows.
  EXPECT_EQ(summary.at("match").at("candidates")[0].at("score"), projection.at("results")[0].at("score"));

  // Only source material: the listing row is as it was.
  EXPECT_EQ(listing_row(), listing_row_before);

  // The event is waited for before it is read, as the answer alone does not show that it has
  // arrived.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  const auto events = app_.app().events_named("source-results:changed");
  // The whole payload is compared, so an additional member would fail the test too.
  EXPECT_EQ(events.back().payload,
            (Json{{"listing_id", id_}, {"source_id", "discogs"}, {"projection_revision", row.projection_revision}}));
}

TEST_F(DiscogsListingSearch, TheArgumentsDecideTheRequestAndTheCacheKey) {
  // What goes in, the exact query string that must reach Discogs, and the key of the cache row
  // without its "v2|" prefix. A perPage of 0 or -4 becomes 25 and a page of 0 becomes 1, while 500
  // is passed on as it is. Page 1 is left out of the request but written into the key as "page:1".
  struct Case {
    Json args;
    const char* query;
    const char* cache_key;
  };
  // Each case its own query, so none is answered from another's cache row.
  const Case cases[] = {
      {Json{{"query", "abba"}}, "q=abba&query=abba&per_page=25", "search:query:abba:type:all:page:1:per:25"},
      {Json{{"query", "abbb"}, {"perPage", 0}, {"page", 0}}, "q=abbb&query=abbb&per_page=25",
       "search:query:abbb:type:all:page:1:per:25"},
      {Json{{"query", "abbc"}, {"perPage", -4}, {"searchType", "  "}}, "q=abbc&query=abbc&per_page=25",
       "search:query:abbc:type:all:page:1:per:25"},
      {Json{{"query", "abbd"}, {"perPage", 500}, {"page", 3}}, "q=abbd&query=abbd&per_page=500&page=3",
       "search:query:abbd:type:all:page:3:per:500"},
      {Json{{"query", " abbe "}, {"searchType", " Master "}}, "q=abbe&query=abbe&type=master&per_page=25",
       "search:query:abbe:type:master:page:1:per:25"},
  };
  // One page serves all five cases, whatever their type, because this test looks at the request
  // and the cache row and not at the results.
  discogs.search(page_of({FakeDiscogsDatabase::result("master", 3, "Abba - Gold")}));
  for (const Case& c : cases) {
    // Requests of earlier cases stay in the list, so each case is measured by what it adds.
    const std::size_t before = discogs.count("database/search");
    search_applied(c.args);
    const auto sent = discogs.requests("database/search");
    // Exactly one more request: none would mean an answer from the cache, and then the last
    // request would belong to the case before.
    ASSERT_EQ(sent.size(), before + 1) << c.args.dump();
    // Compared as one string, which fixes the order of the parameters too. The text is sent both
    // as "q" and as "query".
    EXPECT_EQ(sent.back().query, c.query) << c.args.dump();
    EXPECT_EQ(text(std::string("SELECT COUNT(*) FROM discogs_cache WHERE key = 'v2|") + c.cache_key + "'"), "1")
        << c.args.dump();
  }
}

// Finding nothing is a result and gets stored, unlike a failed or overtaken search, which leaves
// no row behind.
TEST_F(DiscogsListingSearch, ASearchWithoutResultsCommitsANoMatchSnapshot) {
  discogs.search(page_of({}));
  const Json answer = search_applied(Json{{"query", "nothing like it"}});
  EXPECT_EQ(answer.at("projection").at("results"), Json::array());
  const Stored row = stored();
  // The row has to exist here; an empty candidate list alone would not prove it.
  ASSERT_FALSE(row.snapshot.is_null());
  EXPECT_EQ(row.snapshot.at("status"), "no_match");
  EXPECT_EQ(row.snapshot.at("candidates"), Json::array());
  EXPECT_EQ(row.snapshot.at("summary").at("match").at("candidates"), Json::array());
  EXPECT_EQ(row.snapshot.at("request_context").at("query_source"), "discogs.search.all");
}

// Each case stores a first page for "Abbey Road" as release and then runs a second search. The
// second page joins the first if append is set and both query and type agree; otherwise it takes
// the place of what was stored.
TEST_F(DiscogsListingSearch, AFurtherPageIsAppendedOnlyToTheSameQueryAndType) {
  struct Case {
    const char* name;
    Json second;
    bool appended;
  };
  const Case cases[] = {
      // The query is compared without ASCII case.
      {"same search", Json{{"query", "abbey road"}, {"searchType", "release"}, {"page", 2}, {"append", true}}, true},
      {"other query", Json{{"query", "let it be"}, {"searchType", "release"}, {"append", true}}, false},
      {"other type", Json{{"query", "Abbey Road"}, {"searchType", "master"}, {"append", true}}, false},
      {"no append", Json{{"query", "Abbey Road"}, {"searchType", "release"}, {"page", 2}}, false},
  };
  for (const Case& c : cases) {
    // Removes what the previous case stored, so that the first search of each case starts from no
    // material.
    exec("DELETE FROM listing_source_results WHERE listing_id = '" + id_ + "'");
    // This page is the same in each round, so it makes no difference whether a later round gets it
    // from Discogs or from the cache.
    discogs.search(page_of({release(1, "Abbey Road"), release(2, "Abbey Road (old title)")}));
    const Json first = search_applied(Json{{"query", "Abbey Road"}, {"searchType", "release"}});
    // The next page brings release 2 again, retitled, and release 3.
    discogs.search(page_of({release(2, "Abbey Road (new title)"), release(3, "Abbey Road Live")}));
    const Json second = search_applied(c.second);

    // Appended: the stored candidates in their order, release 2 replaced in
    // its place, then the new one. Replaced: the new page alone.
    std::vector<std::string> expected = c.appended ? answer_ids(first) : answer_ids(second);
    if (c.appended) expected.push_back("release:3");
    EXPECT_EQ(stored_candidate_ids(), expected) << c.name;
    const Json snapshot = stored().snapshot;
    for (const auto& candidate : snapshot.at("candidates")) {
      // Release 2 is on the second page in each case, so the new title must be the stored one
      // whether the page was appended or replaced the old one.
      if (candidate.at("id") == "release:2") {
        EXPECT_EQ(candidate.at("label"), "Abbey Road (new title)") << c.name;
      }
    }
    // The answer holds only the page just fetched.
    EXPECT_EQ(answer_ids(second).size(), 2u) << c.name;
  }
}

// The search is overtaken by a begun operation on the same listing, source and lane. It must leave
// the earlier material, its revision and the number of announcements as they were.
TEST_F(DiscogsListingSearch, ASearchALaterOneTookOverAnswersStaleAndWritesNothing) {
  discogs.search(page_of({release(1, "Kept")}));
  const Json first = search_applied(Json{{"query", "kept"}});
  // The first search's event has to be in before the count is taken. If it came later, it would be
  // mistaken for an event of the overtaken search.
  ASSERT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
  const std::size_t events_before = source_events();

  // While Discogs answers, another search of the listing begins.
  const ListingId listing = listing_id();
  // The handler runs between the start of the search and its commit. Beginning an operation there
  // is enough to overtake the search; the new token is dropped, and nothing is ever written with
  // it. The listing id is captured by value.
  app_.cloud().on("GET", kSearchRoute, [this, listing](const kerbonix::testing::FakeRequest&) {
    (void)source_coordinator::begin_source_material_operation(*app_.state().source_coordinator, listing,
                                                             SourceId::discogs, SourceMaterialLane::results());
    return kerbonix::testing::FakeResponse{200, page_of({release(9, "Overtaken")}).dump()};
  });
  auto answer = search(Json{{"query", "overtaken"}});
  ASSERT_TRUE(answer) << answer.error();
  // Being overtaken is an ordinary answer with its own status and not an error, hence the ASSERT
  // on success above.
  EXPECT_EQ(answer->at("status"), "stale");
  // The revision is that of the material still stored, not one belonging to the page in this
  // answer.
  EXPECT_EQ(answer->at("projection_revision"), first.at("projection_revision"));
  // Its own page, though nothing of it was stored.
  ASSERT_EQ(answer->at("projection").at("results").size(), 1u);
  EXPECT_EQ(answer->at("projection").at("results")[0].at("id"), 9);
  EXPECT_EQ(stored_candidate_ids(), std::vector<std::string>{"release:1"});
  EXPECT_EQ(stored().projection_revision, first.at("projection_revision"));
  EXPECT_EQ(source_events(), events_before);
}

// The same overtaking, but with nothing stored before: there is no revision to report, so the
// answer says 0, and no row is created to hold one.
TEST_F(DiscogsListingSearch, AStaleSearchOfAListingWithoutMaterialAnswersRevisionZero) {
  const ListingId listing = listing_id();
  app_.cloud().on("GET", kSearchRoute, [this, listing](const kerbonix::testing::FakeRequest&) {
    (void)source_coordinator::begin_source_material_operation(*app_.state().source_coordinator, listing,
                                                             SourceId::discogs, SourceMaterialLane::results());
    return kerbonix::testing::FakeResponse{200, page_of({release(9, "Overtaken")}).dump()};
  });
  auto answer = search(Json{{"query", "overtaken"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("status"), "stale");
  EXPECT_EQ(answer->at("projection_revision"), 0);
  EXPECT_TRUE(stored().snapshot.is_null());
}

TEST_F(DiscogsListingSearch, AListingIdWithoutARowStoresNothing) {
  discogs.search(page_of({release(1, "Anything")}));
  // The id is given here, so the helper does not replace it with the fixture's listing.
  auto answer = search(Json{{"listingId", "no-such-listing"}, {"query", "anything"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Listing not found. Refresh the list.");
  EXPECT_TRUE(stored("no-such-listing").snapshot.is_null());
  // Neither the material nor an event may stay behind for an id that has no listing.
  EXPECT_EQ(text("SELECT COUNT(*) FROM listing_source_events WHERE listing_id = 'no-such-listing'"), "0");
}

TEST_F(DiscogsListingSearch, ABlankQueryOrAMissingConnectionFailsAndKeepsTheStoredMaterial) {
  discogs.search(page_of({release(1, "Kept")}));
  search_applied(Json{{"query", "kept"}});
  // A copy of snapshot and revision, which both refused searches must leave unchanged.
  const Stored before = stored();

  // A space, a tab and a space: the query counts as missing once it is trimmed.
  auto blank = search(Json{{"query", " \t "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Missing Discogs search query.");

  app_.put_setting("discogs_connected", "false");
  auto unconnected = search(Json{{"query", "other"}});
  ASSERT_FALSE(unconnected);
  EXPECT_EQ(unconnected.error().message, "Discogs is not connected. Connect Discogs in Settings.");

  // The one request is that of the first search. Both refusals come before Discogs is asked.
  EXPECT_EQ(discogs.count("database/search"), 1u);
  EXPECT_EQ(stored().snapshot, before.snapshot);
  EXPECT_EQ(stored().projection_revision, before.projection_revision);
}

TEST_F(DiscogsListingSearch, AFailedRequestStoresNothing) {
  discogs.fail("database/search", 404);
  auto answer = search(Json{{"query", "abba"}});
  ASSERT_FALSE(answer);
  // The message carries the HTTP status with its reason and the response body word for word.
  EXPECT_EQ(answer.error().message, "Discogs request failed (404 Not Found): {\"message\": \"scripted failure\"}");
  EXPECT_TRUE(stored().snapshot.is_null());
}

// The commit step is called directly with tokens that do not belong to it: one for another
// listing, one for lot item 0 of the right listing. A search through the dispatch begins its own
// operation and would not present such a token.
TEST_F(DiscogsListingSearch, ATokenOfAnotherListingOrLaneIsRefused) {
  const SourceMaterialToken other_listing = source_coordinator::begin_source_material_operation(
      *app_.state().source_coordinator, ListingId::trusted("another-listing"), SourceId::discogs,
      SourceMaterialLane::results());
  const SourceMaterialToken lot_lane = source_coordinator::begin_source_material_operation(
      *app_.state().source_coordinator, listing_id(), SourceId::discogs, SourceMaterialLane::discogs_lot(0));
  // The error names the listing and source that were asked for, not those of the token, so both
  // tokens give the same text.
  for (const SourceMaterialToken* token : {&other_listing, &lot_lane}) {
    auto done = finalize_discogs_search_material(app_.state(), app_.app(), listing_id(), DiscogsSearchResponse{},
                                                 "abba", *token, std::nullopt, false);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "Source material operation token does not match discogs " + id_ + ".");
  }
  EXPECT_TRUE(stored().snapshot.is_null());
}

// The search as a script runs it: `kerbonix invoke` against the fake cloud.
class DiscogsListingSearchInvoke : public kerbonix::testing::ProgramFixture {
 protected:
  DiscogsListingSearchInvoke() : ProgramFixture("kerbonix-discogs-search") {}

  // Declared before discogs_, which is built from it: members are constructed in the order of
  // their declaration.
  kerbonix::testing::FakeCloud cloud_;
  FakeDiscogsDatabase discogs_{cloud_};
};

TEST_F(DiscogsListingSearchInvoke, ASearchForAListingStoresItsPage) {
  // The settings go in as rows of key, value and time, before the program first runs on this
  // folder.
  start_data_folder_at(cloud_.base_url(), "('discogs_connected', 'true', 'now'), "
                                          "('discogs_connection_last_checked_at', '" + now_rfc3339() + "', 'now')");
  const std::string id = create_default_listing();
  ASSERT_FALSE(id.empty());

  discogs_.search(page_of({release(5, "Kind of Blue"), release(6, "Miles Davis - Kind of Blue")}));
  // The arguments are passed as one JSON text after the command name, and the answer is read from
  // the program's standard output.
  const Outcome searched = run({"invoke", "discogs_search_for_listing",
                                Json{{"listingId", id}, {"query", "Miles Davis - Kind of Blue"}}.dump()});
  ASSERT_EQ(searched.status, 0) << searched.err;
  // Parsing without exceptions turns bad output into a discarded value. The next check then fails
  // and prints what the program wrote.
  const Json answer = Json::parse(searched.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << searched.out;
  EXPECT_EQ(answer["status"], "applied");
  EXPECT_EQ(answer["projection"]["results"].size(), 2u);
  EXPECT_EQ(discogs_.count("database/search"), 1u);
  // The revision printed by the program must be the one in the database, compared as text because
  // the query helper returns text.
  EXPECT_EQ(text("SELECT projection_revision FROM listing_source_results WHERE listing_id = '" + id +
                 "' AND source_id = 'discogs'"),
            std::to_string(answer["projection_revision"].get<std::int64_t>()));
  // Counts the candidates inside SQLite: two results were sent, so two must be stored.
  EXPECT_EQ(text("SELECT json_array_length(snapshot_json, '$.candidates') FROM listing_source_results "
                 "WHERE listing_id = '" + id + "' AND source_id = 'discogs'"),
            "2");
}

}  // namespace listing_search_test_detail
}  // namespace kerbonix::sources::discogs
