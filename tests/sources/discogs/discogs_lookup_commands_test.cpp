// The Discogs browsing commands through the real dispatch against the fake
// cloud: answers come from the cache while fresh, stand in for 429 and 5xx
// only, and a fresh row that does not decode is asked for again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "support/fake_discogs.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_lookup_commands_test_detail {

using kerbonix::testing::FakeDiscogsDatabase;

// Fixture that runs commands on a clock it controls. The constructor freezes UTC time, SetUp
// stores a fresh connection, and tests then age cache rows with age() or read and plant them
// straight in the discogs_cache table. Request counts on the fake tell a cached answer from a
// fetched one.
class DiscogsLookupCommands : public ::testing::Test {
 protected:
  // The members, app included, are built before this body runs, so the override starts after them.
  // Time then stands still until a test changes now_ns_.
  DiscogsLookupCommands() {
    const SystemTime start = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{9};
    now_ns_ = start.time_since_epoch().count();
    set_clock_override(ClockOverride{
        .utc = [this] { return SystemTime(SystemTime::duration(now_ns_.load())); }, .steady = {}, .sleep = {}});
  }
  // The override's lambda captures this, so it has to be removed here, before now_ns_ and the
  // other members are destroyed.
  ~DiscogsLookupCommands() override { set_clock_override(ClockOverride{}); }

  void SetUp() override { connect(); }

  // Discogs counts as connected, checked just now.
  void connect() {
    app.put_setting("discogs_connected", "true");
    app.put_setting("discogs_username", "digger");
    // The check time comes from the current clock, so calling connect() again after a move renews
    // it.
    app.put_setting("discogs_connection_last_checked_at", now_rfc3339());
  }
  // Moves the clock and keeps the connection check fresh, so only the cache ages.
  void age(std::chrono::nanoseconds d) {
    // The clock must move before connect() runs, or the stored check time would lag by d. The raw
    // nanosecond count is added, so SystemTime has to tick in nanoseconds.
    now_ns_ += d.count();
    connect();
  }

  db::Pool& pool() { return *app.state().db; }
  // Gives nullopt when the key has no row. A failed query also gives nullopt, but is recorded as a
  // test failure first, so the two can be told apart.
  std::optional<std::string> cached(const std::string& key) {
    auto row = db::pool_query_one(pool(), "SELECT payload_json FROM discogs_cache WHERE key = ?1", key);
    EXPECT_TRUE(row);
    if (!row || !*row) return std::nullopt;
    return (*row)->get_text("payload_json");
  }
  // Writes past the commands, replacing any row under the key. The row is stamped with the test
  // clock's present time and so counts as fresh until age() is called. A failed ASSERT here leaves
  // this helper, not the calling test.
  void put_row(const std::string& key, const std::string& payload) {
    auto done = db::pool_execute(pool(),
                                 "INSERT OR REPLACE INTO discogs_cache (key, payload_json, updated_at) VALUES (?1, ?2, ?3)",
                                 key, payload, now_rfc3339());
    ASSERT_TRUE(done) << done.error().message;
  }

  Result<Json> search(const Json& args) { return app.invoke("discogs_search", args); }

  // Has to be declared before discogs, which is built from its cloud.
  kerbonix::testing::TempApp app;
  FakeDiscogsDatabase discogs{app.cloud()};

  // Current test time as a SystemTime tick count. It is atomic so that the clock may be read on
  // one thread while a test moves it on another.
  std::atomic<SystemTime::rep> now_ns_{0};
};

// The capital in Release is deliberate input: the request and the cache key both carry it in lower
// case.
const Json kAbbeyArgs = Json{{"query", "Abbey Road"}, {"searchType", "Release"}};

TEST_F(DiscogsLookupCommands, ASecondSearchIsAnsweredFromTheCache) {
  discogs.search(FakeDiscogsDatabase::search_page({FakeDiscogsDatabase::result("release", 11, "Abbey Road"),
                                                   FakeDiscogsDatabase::result("release", 12, "Road Abbey")}));
  auto first = search(kAbbeyArgs);
  ASSERT_TRUE(first) << first.error();
  // Padding, letter case and an explicit page 1 are normalised away, so this call lands on the
  // same key as the first one and sends nothing.
  auto second = search(Json{{"query", "  Abbey Road "}, {"searchType", "release"}, {"page", 1}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(discogs.count("database/search"), 1u);
  ASSERT_EQ((*first)["results"].size(), 2u);
  EXPECT_EQ((*first)["results"][0]["id"], 11);
  EXPECT_TRUE((*first)["results"][0]["score"].is_number());

  const auto sent = discogs.requests("database/search");
  ASSERT_EQ(sent.size(), 1u);
  // The text goes out twice, as q and as query. The default page is not sent, although the cache
  // key below spells it out as page:1.
  EXPECT_EQ(sent[0].query, "q=Abbey+Road&query=Abbey+Road&type=release&per_page=25");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(sent[0].header("X-Usage-Action"), "discogs.request");
  auto stored = cached("v2|search:query:Abbey Road:type:release:page:1:per:25");
  ASSERT_TRUE(stored);
  // The cache keeps the answer as received: unranked, no scores.
  EXPECT_EQ(Json::parse(*stored)["results"][0]["score"], nullptr);
}

TEST_F(DiscogsLookupCommands, ABlankQueryAnswersEmptyWithoutConnectionOrRequest) {
  // Disconnecting first shows that a blank query is answered ahead of the connection check; a
  // query with text is refused in the same state.
  app.put_setting("discogs_connected", "false");
  auto answer = search(Json{{"query", " \t "}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json::parse(R"({"pagination":null,"results":[]})"));
  EXPECT_EQ(discogs.total(), 0u);
}

TEST_F(DiscogsLookupCommands, TheRowStaysFreshUpTo608399SecondsThenIsAskedForAgain) {
  discogs.document("artists", 5, Json{{"id", 5}, {"name", "Abba"}});
  ASSERT_TRUE(app.invoke("discogs_artist", Json{{"id", 5}}));
  ASSERT_EQ(discogs.count("artists/5"), 1u);
  age(std::chrono::seconds{608399});
  ASSERT_TRUE(app.invoke("discogs_artist", Json{{"id", 5}}));
  EXPECT_EQ(discogs.count("artists/5"), 1u);
  // Reading the row at 608399 s did not renew its stamp. This one second therefore brings its age
  // to 608400 s, the first age that counts as stale, and the request count goes from 1 to 2.
  age(std::chrono::seconds{1});
  ASSERT_TRUE(app.invoke("discogs_artist", Json{{"id", 5}}));
  EXPECT_EQ(discogs.count("artists/5"), 2u);
}

TEST_F(DiscogsLookupCommands, OnlyRateLimitsAndServerErrorsFallBackToAnAgedRow) {
  struct Case {
    int status;
    bool falls_back;
    const char* message;
  };
  // 500 and 599 are the two ends of the server error range. The 4xx cases other than 429 must
  // surface the status and the response body even though an aged row exists.
  const Case cases[] = {
      {429, true, ""},
      {500, true, ""},
      {503, true, ""},
      {599, true, ""},
      {404, false, "Discogs request failed (404 Not Found): {\"message\": \"scripted failure\"}"},
      {400, false, "Discogs request failed (400 Bad Request): {\"message\": \"scripted failure\"}"},
  };
  std::int64_t id = 100;
  for (const Case& c : cases) {
    // A new id per case, starting with labels/101, gives each its own row, path and request count,
    // so no case sees the leftovers of another.
    ++id;
    const std::string path = "labels/" + std::to_string(id);
    discogs.document("labels", id, Json{{"id", id}, {"name", "Label"}});
    auto first = app.invoke("discogs_label", Json{{"id", id}});
    ASSERT_TRUE(first) << first.error();
    age(std::chrono::seconds{608400});
    discogs.fail(path, c.status);
    auto again = app.invoke("discogs_label", Json{{"id", id}});
    // A count of 2 shows that the aged row was not served directly: the cloud was asked first, and
    // the row came in after the failure.
    EXPECT_EQ(discogs.count(path), 2u) << c.status;
    if (c.falls_back) {
      ASSERT_TRUE(again) << c.status << ": " << again.error();
      EXPECT_EQ(*again, *first) << c.status;
    } else {
      ASSERT_FALSE(again) << c.status;
      EXPECT_EQ(again.error().message, c.message);
    }
  }
}

TEST_F(DiscogsLookupCommands, A503WithoutAnyRowGivesTheRequestsMessage) {
  discogs.fail("database/search", 503);
  auto answer = search(kAbbeyArgs);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "Discogs request failed (503 Service Unavailable): {\"message\": \"scripted failure\"}");
}

// Thirty days is 2592000 s, far beyond the 608400 s limit, yet the row still serves as a fallback.
// The equality covers scores too: since rows are stored without them, the old row must be ranked
// again on the way out.
TEST_F(DiscogsLookupCommands, ASearch503AfterTheRowAgedAnswersFromIt) {
  discogs.search(FakeDiscogsDatabase::search_page({FakeDiscogsDatabase::result("release", 11, "Abbey Road")}));
  auto first = search(kAbbeyArgs);
  ASSERT_TRUE(first) << first.error();
  age(std::chrono::hours{24 * 30});
  discogs.fail("database/search", 503);
  auto second = search(kAbbeyArgs);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(discogs.count("database/search"), 2u);
}

TEST_F(DiscogsLookupCommands, AStoredSearchWithoutTheRequestedKindIsNotUsed) {
  // The row is fresh and decodes, but holds just a release while the key is for masters. It must
  // not be used, so one request goes out and the answer carries id 2 in place of id 1.
  put_row("v2|search:query:abba:type:master:page:1:per:25",
          R"({"pagination":null,"results":[{"id":1,"kind":"release"}]})");
  discogs.search(FakeDiscogsDatabase::search_page({FakeDiscogsDatabase::result("master", 2, "Abba")}));
  auto answer = search(Json{{"query", "abba"}, {"searchType", "master"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(discogs.count("database/search"), 1u);
  EXPECT_EQ((*answer)["results"][0]["id"], 2);

  // The same refused row met in the fallback gives the request's message.
  put_row("v2|search:query:abba:type:master:page:1:per:25",
          R"({"pagination":null,"results":[{"id":1,"kind":"release"}]})");
  // The search above replaced the planted row with a good one, which is why it is planted again
  // before ageing. With the row refused, the 502 has nothing to fall back to.
  age(std::chrono::seconds{608400});
  discogs.fail("database/search", 502);
  auto failed = search(Json{{"query", "abba"}, {"searchType", "master"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Discogs request failed (502 Bad Gateway): {\"message\": \"scripted failure\"}");
}

TEST_F(DiscogsLookupCommands, AFreshRowThatDoesNotDecodeIsFetchedAgainAndOverwritten) {
  struct Case {
    const char* command;
    Json args;
    std::string key;
    std::string path;
  };
  discogs.document("artists", 9, Json{{"id", 9}});
  discogs.search(FakeDiscogsDatabase::search_page({FakeDiscogsDatabase::result("release", 1, "x")}));
  const Case cases[] = {
      {"discogs_artist", Json{{"id", 9}}, "artist:9", "artists/9"},
      {"discogs_search", Json{{"query", "x"}}, "v2|search:query:x:type:all:page:1:per:25", "database/search"},
  };
  for (const Case& c : cases) {
    // Stamped with the present time, so age alone would let it be served; the decoding failure is
    // what forces the request.
    put_row(c.key, "{not json");
    ::testing::internal::CaptureStderr();
    auto answer = app.invoke(c.command, c.args);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer) << c.command << ": " << answer.error();
    EXPECT_EQ(discogs.count(c.path), 1u) << c.command;
    auto stored = cached(c.key);
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, "{not json");
    // The unreadable row is reported on stderr by its key, so the log tells which entry was
    // dropped.
    EXPECT_NE(err.find(c.key), std::string::npos) << err;
    // Now fresh and readable: no further request.
    ASSERT_TRUE(app.invoke(c.command, c.args));
    EXPECT_EQ(discogs.count(c.path), 1u) << c.command;
  }
}

TEST_F(DiscogsLookupCommands, EachLookupRequestsItsPathAndKeysItsRow) {
  discogs.document("artists", 7, Json{{"name", "Artist Seven"}, {"id", 7}});
  // Id 0 is a valid id and must not be taken for a missing one.
  discogs.document("labels", 0, Json{{"name", "Label Zero"}});
  discogs.releases_page("artists", 7, Json{{"releases", Json::array({Json{{"id", 1}}})}});
  discogs.releases_page("labels", 3, Json{{"releases", Json::array()}});
  struct Case {
    const char* command;
    Json args;
    std::string path;
    std::string query;
    std::string key;
  };
  // The artist releases case leaves paging out and gets page 1 with 50 per page; the label case
  // sets page 2 with 10. Both values must show up in the query and in the key, or different pages
  // would share one row.
  const Case cases[] = {
      {"discogs_artist", Json{{"id", 7}}, "artists/7", "", "artist:7"},
      {"discogs_label", Json{{"id", 0}}, "labels/0", "", "label:0"},
      {"discogs_artist_releases", Json{{"id", 7}}, "artists/7/releases", "page=1&per_page=50&sort=year&sort_order=desc",
       "artist-releases:7:page:1:per:50"},
      {"discogs_label_releases", Json{{"id", 3}, {"page", 2}, {"perPage", 10}}, "labels/3/releases",
       "page=2&per_page=10&sort=year&sort_order=desc", "label-releases:3:page:2:per:10"},
  };
  for (const Case& c : cases) {
    auto answer = app.invoke(c.command, c.args);
    ASSERT_TRUE(answer) << c.command << ": " << answer.error();
    const auto sent = discogs.requests(c.path);
    ASSERT_EQ(sent.size(), 1u) << c.command;
    EXPECT_EQ(sent[0].query, c.query) << c.command;
    auto stored = cached(c.key);
    ASSERT_TRUE(stored) << c.key;
    // For these lookups the row equals the answer, unlike a search, whose scores are added after
    // storing.
    EXPECT_EQ(Json::parse(*stored), *answer) << c.command;
  }
  // Stored with members in ascending order, answered the same way.
  EXPECT_EQ(*cached("artist:7"), R"({"id":7,"name":"Artist Seven"})");
}

TEST_F(DiscogsLookupCommands, TheStoredConnectionStandsFor600000MsThenTheCloudIsAsked) {
  kerbonix::testing::FakeDiscogs oauth{app.cloud()};
  oauth.on_status(kerbonix::testing::FakeDiscogs::status_answer(true, "digger"));
  discogs.document("labels", 1, Json{{"id", 1}});
  // The clock is moved directly because age() would renew the connection check, which is the very
  // thing under test. At exactly 600000 ms the stored state still holds.
  now_ns_ += std::chrono::nanoseconds{std::chrono::milliseconds{600000}}.count();
  ASSERT_TRUE(app.invoke("discogs_label", Json{{"id", 1}}));
  EXPECT_EQ(oauth.status_requests().size(), 0u);
  now_ns_ += std::chrono::nanoseconds{std::chrono::milliseconds{1}}.count();
  ASSERT_TRUE(app.invoke("discogs_label", Json{{"id", 1}}));
  // One millisecond more and the status is asked for once. The label itself still comes from its
  // row, so the connection is checked even when the answer is cached.
  EXPECT_EQ(oauth.status_requests().size(), 1u);
  EXPECT_EQ(discogs.count("labels/1"), 1u);
}

TEST_F(DiscogsLookupCommands, LookupsRefuseWhenDiscogsIsNotConnected) {
  app.put_setting("discogs_connected", "false");
  for (const char* command : {"discogs_artist", "discogs_label", "discogs_artist_releases", "discogs_label_releases"}) {
    auto answer = app.invoke(command, Json{{"id", 1}});
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error().message, "Discogs is not connected. Connect Discogs in Settings.") << command;
  }
  auto searched = search(kAbbeyArgs);
  ASSERT_FALSE(searched);
  EXPECT_EQ(searched.error().message, "Discogs is not connected. Connect Discogs in Settings.");
  EXPECT_EQ(discogs.total(), 0u);
}

// The fixture is connected here, so these refusals come from the arguments: a fraction, a number
// given as text, and a missing id. None of them reaches the cloud.
TEST_F(DiscogsLookupCommands, ArgumentsThatAreNotWholeNumbersAreRefused) {
  EXPECT_FALSE(search(Json{{"query", "x"}, {"page", 2.5}}));
  EXPECT_FALSE(app.invoke("discogs_artist", Json{{"id", "7"}}));
  EXPECT_FALSE(app.invoke("discogs_label", Json::object()));
  EXPECT_EQ(discogs.total(), 0u);
}

}  // namespace discogs_lookup_commands_test_detail
}  // namespace kerbonix::sources::discogs
