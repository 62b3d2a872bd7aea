// Publishing one Discogs search result into a listing's Discogs material
// through the real dispatch: it joins the stored search's candidates when the
// listing has one (whatever query and type were sent), stands alone otherwise,
// and is answered as a one-result page. Nothing is asked of Discogs.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "sources/discogs/publish_search_result.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::sources::discogs {
namespace publish_search_result_test_detail {

using kerbonix::testing::FakeDiscogsDatabase;

class DiscogsPublishSearchResult : public kerbonix::testing::NewListingTest {
 protected:
  // The settings describe a connected account checked just now, and they are in place before a
  // test runs its first command.
  void SetUp() override {
    app_.put_setting("discogs_connected", "true");
    app_.put_setting("discogs_connection_last_checked_at", now_rfc3339());
  }

  // The fixture's own listing is filled in only when the arguments name none, which lets a case
  // aim at a listing that does not exist.
  Result<Json> publish(Json args) {
    if (!args.contains("listingId")) args["listingId"] = id_;
    return app_.invoke("discogs_publish_search_result_for_listing", args);
  }
  // Expectations are used because a GoogleTest assertion cannot return from a function that has a
  // return value. A failed publish is reported here and gives null.
  Json publish_applied(Json args) {
    auto answer = publish(std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return nullptr;
    EXPECT_EQ(answer->at("status"), "applied");
    return *answer;
  }
  // A stored search of two releases for "Abbey Road", type release.
  void store_search() {
    // The page has to be scripted before the search is invoked, since the search is answered from
    // it.
    discogs.search(FakeDiscogsDatabase::search_page(
        {FakeDiscogsDatabase::result("release", 1, "The Beatles - Abbey Road"),
         FakeDiscogsDatabase::result("release", 2, "Abbey Road Sessions")}));
    auto searched = app_.invoke("discogs_search_for_listing",
                                Json{{"listingId", id_}, {"query", "Abbey Road"}, {"searchType", "release"}});
    ASSERT_TRUE(searched) << searched.error();
    // The order is taken from the answer, not from the script above, so tests that compare against
    // it do not depend on how the search ranks the two releases.
    search_order_ = {};
    for (const auto& result : searched->at("projection").at("results"))
      search_order_.push_back("release:" + std::to_string(result.at("id").get<std::int64_t>()));
  }

  // The stored Discogs snapshot, null without a row.
  Json stored(const std::string& listing_id) {
    auto row = db::pool_query_one(*app_.state().db,
                                  "SELECT snapshot_json FROM listing_source_results "
                                  "WHERE listing_id = ?1 AND source_id = 'discogs'",
                                  listing_id);
    // The outer result fails when the query itself fails, which is a test failure; an empty inner
    // value just means there is no row, and that gives null.
    EXPECT_TRUE(row) << row.error().message;
    if (!row || !*row) return nullptr;
    return Json::parse((*row)->get_text(0));
  }
  Json stored() { return stored(id_); }
  // Ids come back in stored order as texts such as "release:1"; without a row the list is empty.
  std::vector<std::string> stored_candidate_ids() {
    std::vector<std::string> ids;
    const Json snapshot = stored();
    if (snapshot.is_null()) return ids;
    for (const auto& candidate : snapshot.at("candidates")) ids.push_back(candidate.at("id"));
    return ids;
  }

  // The base class is built first, so app_ and its cloud already exist when this member attaches
  // to them.
  FakeDiscogsDatabase discogs{app_.cloud()};
  std::vector<std::string> search_order_;
};

TEST_F(DiscogsPublishSearchResult, AResultJoinsTheStoredSearchWhateverQueryAndTypeSay) {
  store_search();
  // Counted after the search, so the comparison further down covers the publish alone.
  const std::size_t requests = discogs.total();
  // The kind is sent under the name "type" here and is expected back as "kind" in the answer. The
  // score and the reason are values that can be recognized if they come through untouched.
  const Json result = {{"id", 77},         {"type", "master"},      {"title", "The Beatles - Abbey Road"},
                       {"score", 41.5},     {"reasons", {"manual"}}};
  const Json answer = publish_applied(
      Json{{"result", result}, {"query", "something else"}, {"searchType", "label"}});

  // The new result has a key the search did not find, so it goes after the two stored candidates
  // and does not disturb their order.
  std::vector<std::string> expected = search_order_;
  expected.push_back("master:77");
  EXPECT_EQ(stored_candidate_ids(), expected);
  const Json snapshot = stored();
  // The row still describes the stored search: neither "something else" nor "label" has replaced
  // its query or its type.
  EXPECT_EQ(snapshot.at("request_context").at("query"), "Abbey Road");
  EXPECT_EQ(snapshot.at("request_context").at("query_source"), "discogs.search.release");
  EXPECT_EQ(discogs.total(), requests);

  // The answer is the one result as sent, unranked, without pagination.
  const Json& projection = answer.at("projection");
  // The member has to be present and null; at() would throw if it were left out.
  EXPECT_EQ(projection.at("pagination"), nullptr);
  ASSERT_EQ(projection.at("results").size(), 1u);
  EXPECT_EQ(projection.at("results")[0].at("id"), 77);
  EXPECT_EQ(projection.at("results")[0].at("kind"), "master");
  EXPECT_EQ(projection.at("results")[0].at("score"), 41.5);
  EXPECT_EQ(projection.at("results")[0].at("reasons"), Json::array({"manual"}));

  auto row = db::pool_query_one(*app_.state().db,
                                "SELECT projection_revision FROM listing_source_results "
                                "WHERE listing_id = ?1 AND source_id = 'discogs'",
                                id_);
  ASSERT_TRUE(row && *row);
  // The caller is told the same revision that the row now holds.
  EXPECT_EQ(answer.at("projection_revision"), (*row)->get_int(0));
  // Announced with the revision it committed (announcements of close commits
  // may be coalesced into the latest).
  const Json announced = {{"listing_id", id_}, {"source_id", "discogs"}, {"projection_revision", (*row)->get_int(0)}};
  // The event may arrive after the command has returned, so the test polls for it. Comparing the
  // whole payload, revision included, keeps an event of the earlier search from passing for this
  // one.
  EXPECT_TRUE(kerbonix::testing::spin_until([&] {
    for (const auto& event : app_.app().events_named("source-results:changed"))
      if (event.payload == announced) return true;
    return false;
  }));
}

TEST_F(DiscogsPublishSearchResult, AStoredCandidateIsReplacedInItsPlace) {
  store_search();
  // The capital "Release" with id 2 still matches the stored "release:2". Otherwise a third
  // candidate would appear and the order check would fail.
  publish_applied(Json{{"result", {{"id", 2}, {"kind", "Release"}, {"title", "Abbey Road Sessions (remaster)"}}}});
  EXPECT_EQ(stored_candidate_ids(), search_order_);
  const Json snapshot = stored();
  for (const auto& candidate : snapshot.at("candidates")) {
    // The candidate is found by id because its position depends on the ranking of the search.
    if (candidate.at("id") == "release:2") {
      EXPECT_EQ(candidate.at("label"), "Abbey Road Sessions (remaster)");
    }
  }
}

TEST_F(DiscogsPublishSearchResult, WithoutAStoredSearchTheResultStandsAloneUnderItsOwnIdentity) {
  const Json answer = publish_applied(Json{{"result", {{"id", 42}, {"kind", "release"}}}});
  EXPECT_EQ(stored_candidate_ids(), std::vector<std::string>{"release:42"});
  const Json snapshot = stored();
  // With no stored search, no query argument and no title, the id itself serves as the query, and
  // the kind supplies the last part of the query source.
  EXPECT_EQ(snapshot.at("request_context").at("query"), "42");
  EXPECT_EQ(snapshot.at("request_context").at("query_source"), "discogs.search.release");
  EXPECT_EQ(snapshot.at("status"), "success");
  EXPECT_EQ(answer.at("projection").at("results").size(), 1u);
  EXPECT_EQ(discogs.total(), 0u);
}

TEST_F(DiscogsPublishSearchResult, AResultWithoutIdentityOrAListingWithoutARowStoresNothing) {
  struct Case {
    Json args;
    const char* message;
  };
  // An id must be above zero and a kind must hold more than white space. The last case has a good
  // identity, so what it meets is the check for the listing.
  const Case cases[] = {
      {Json{{"result", {{"id", 0}, {"kind", "release"}}}}, "Missing Discogs result identity."},
      {Json{{"result", {{"id", -3}, {"kind", "release"}}}}, "Missing Discogs result identity."},
      {Json{{"result", {{"id", 5}, {"kind", " \t "}}}}, "Missing Discogs result identity."},
      {Json{{"listingId", "no-such-listing"}, {"result", {{"id", 5}, {"kind", "release"}}}},
       "Listing not found. Refresh the list."},
  };
  for (const Case& c : cases) {
    auto answer = publish(c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error().message, c.message) << c.args.dump();
  }
  // Both listings are read back, because an error message alone would not show that no row was
  // written before the refusal.
  EXPECT_TRUE(stored().is_null());
  EXPECT_TRUE(stored("no-such-listing").is_null());
}

TEST(DiscogsPublishedSearchChoice, TheStoredSearchWinsThenTheArgumentsThenTheResult) {
  using pipeline::SourceRequestContext;
  const auto context = [](std::optional<std::string> query, std::optional<std::string> source) {
    SourceRequestContext c;
    c.query = std::move(query);
    c.query_source = std::move(source);
    return std::optional<SourceRequestContext>(std::move(c));
  };
  // The id and kind are fixed, so a "42" or "master" in the outcome shows that the choice fell
  // through to the result itself.
  const auto request = [](std::optional<std::string> query, std::optional<std::string> type,
                          std::optional<std::string> title) {
    DiscogsPublishSearchResultRequest r;
    r.result.id = 42;
    r.result.kind = "master";
    r.result.title = std::move(title);
    r.query = std::move(query);
    r.search_type = std::move(type);
    return r;
  };
  struct Case {
    const char* name;
    std::optional<SourceRequestContext> stored;
    DiscogsPublishSearchResultRequest request;
    const char* query;
    const char* type;
  };
  // A stored source that starts with "discogs.search." decides both values, and what follows the
  // prefix is the type, even when that is empty. Without the final dot it does not count as a
  // stored search. Then the arguments are used, trimmed but with their capitals kept: " Label "
  // gives "Label". Blank arguments fall back to the result: the query to its title, taken
  // untrimmed as " T ", or to its id when there is no title, and the type to its kind.
  const Case cases[] = {
      {"stored search", context("Abbey Road", "discogs.search.release"), request(" q ", " label ", "T"), "Abbey Road",
       "release"},
      {"stored prefix alone", context("Abbey Road", "discogs.search."), request("q", "label", "T"), "Abbey Road", ""},
      {"other query source", context(std::nullopt, "manual"), request(" q ", " Label ", "T"), "q", "Label"},
      {"short query source", context(std::nullopt, "discogs.search"), request(std::nullopt, "  ", " T "), " T ",
       "master"},
      {"nothing stored, blank arguments", std::nullopt, request("  ", std::nullopt, std::nullopt), "42", "master"},
  };
  for (const Case& c : cases) {
    const DiscogsPublishedSearch filed = choose_discogs_published_search(c.stored, c.request);
    EXPECT_EQ(filed.query, c.query) << c.name;
    EXPECT_EQ(filed.search_type, c.type) << c.name;
  }
}

}  // namespace publish_search_result_test_detail
}  // namespace kerbonix::sources::discogs
