// Article search against the fake proxy: the request's shape, the one-day
// cache with its stale stand-in, and the snapshot a page becomes.

#include <gtest/gtest.h>

#include <string>

#include "common/hashing.hpp"
#include "sources/wikipedia/wikipedia_search.hpp"
#include "wikipedia_app_fixture.hpp"

namespace kerbonix::sources::wikipedia {
namespace wikipedia_search_test_detail {

using kerbonix::sources::wikipedia::testing::WikipediaAppTest;
using kerbonix::testing::FakeWikipedia;
using Route = FakeWikipedia::Route;
using kerbonix::testing::FakeRequest;

// The tests call the command by name with JSON arguments, so they also cover how arguments are
// read and how the answer is written.
class WikipediaSearch : public WikipediaAppTest {
 protected:
  Result<Json> search(const Json& args) { return app.invoke("wikipedia_search", args); }
};

TEST_F(WikipediaSearch, LimitOffsetAndLanguageShapeTheRequestAndItsKey) {
  struct Case {
    Json args;
    // Null where the full query string is not compared; limit, offset and path are still checked.
    const char* query;  // the query as sent
    const char* limit;
    const char* offset;  // also the key's text
    const char* path;
  };
  // The limit is held between 1 and 25: 0 and -5 become 1, 100 becomes 25, and a missing one is
  // 25. Offset -3 becomes 0, and " DE " is trimmed and lowered to "de". The second and third cases
  // therefore end in the same request and key.
  const Case cases[] = {
      {Json{{"query", " Pink Floyd "}},
       "action=query&list=search&format=json&utf8=1&srsearch=Pink+Floyd&srprop=snippet%7Cwordcount%7Ctimestamp&srlimit=25",
       "25", "0", "/integrations/wikipedia/en/w/api.php"},
      {Json{{"query", "a"}, {"limit", 0}, {"offset", -3}}, nullptr, "1", "0", "/integrations/wikipedia/en/w/api.php"},
      {Json{{"query", "a"}, {"limit", -5}, {"offset", 0}}, nullptr, "1", "0", "/integrations/wikipedia/en/w/api.php"},
      {Json{{"query", "a"}, {"limit", 100}, {"offset", 10}, {"language", " DE "}},
       "action=query&list=search&format=json&utf8=1&srsearch=a&srprop=snippet%7Cwordcount%7Ctimestamp&srlimit=25&sroffset=10",
       "25", "10", "/integrations/wikipedia/de/w/api.php"},
  };
  wiki.search(FakeWikipedia::search_body({"Pink Floyd"}, 7));
  for (const Case& c : cases) {
    wiki.search(FakeWikipedia::search_body({"Pink Floyd"}, 7));
    const std::size_t before = wiki.count(Route::search);
    Json args = c.args;
    args["fresh"] = true;  // two cases share a key; each must reach the proxy
    auto answer = search(args);
    ASSERT_TRUE(answer) << c.args.dump() << ": " << answer.error();
    ASSERT_EQ(wiki.count(Route::search), before + 1) << c.args.dump();
    const FakeRequest sent = wiki.requests(Route::search).back();
    EXPECT_EQ(sent.path, c.path);
    if (c.query) {
      EXPECT_EQ(sent.query, c.query);
    }
    EXPECT_EQ(sent.param("srlimit"), c.limit);
    EXPECT_EQ(sent.param("sroffset").value_or("0"), c.offset);
    // The check above treats a missing sroffset as "0" and would also accept one sent as 0. This
    // one demands that the parameter is left out exactly when the offset is 0.
    EXPECT_EQ(std::string(c.offset) == "0", !sent.param("sroffset").has_value());
    // The expected language and query are the normalised ones, since the key is built after
    // trimming and lowering.
    const std::string language = c.args.contains("language") ? "de" : "en";
    const std::string query = c.args["query"].get<std::string>() == "a" ? "a" : "Pink Floyd";
    // The key is spelled out by hand, not taken from wikipedia_search_cache_key, so that a change
    // to its parts or their order shows up here; such a change would make rows already stored
    // unreachable. The last case hashes "search", "a", "de", "25" and "10".
    const std::string key = common::sha256_hex_parts({"search", query, language, c.limit, c.offset});
    EXPECT_TRUE(cached(key)) << c.args.dump();
  }
  // The headers are checked on the first request of the loop.
  const FakeRequest sent = wiki.requests(Route::search).front();
  EXPECT_EQ(sent.header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(sent.header("User-Agent"), "Kerbonix/1.0");
  EXPECT_EQ(sent.header("X-Usage-Action"), "wikipedia.request");
  EXPECT_EQ(sent.header("X-Kerbonix-Client"), "desktop");
}

TEST_F(WikipediaSearch, TheAnswerIsThePageAsTheFrontEndReadsIt) {
  wiki.search(R"({"query":{"searchinfo":{"totalhits":40},"search":[{"title":"Abba","pageid":5,)"
              R"("snippet":"<span class=\"searchmatch\">Abba</span>","wordcount":10,"timestamp":"2026-01-01T00:00:00Z"}]},)"
              R"("continue":{"sroffset":20}})");
  auto answer = search(Json{{"query", "abba"}});
  ASSERT_TRUE(answer) << answer.error();
  // The comparison is on text, so the order of the keys counts too. The proxy's totalhits, pageid
  // and sroffset come out as total_hits, page_id and next_offset, and the snippet keeps its
  // markup.
  EXPECT_EQ(answer->dump(),
            R"({"results":[{"title":"Abba","page_id":5,"snippet":"<span class=\"searchmatch\">Abba</span>",)"
            R"("wordcount":10,"timestamp":"2026-01-01T00:00:00Z"}],"total_hits":40,"next_offset":20})");
}

TEST_F(WikipediaSearch, ABlankQueryAnswersTheEmptyPageWithoutSettingsCacheOrNetwork) {
  // Without a token, a search that has to ask the proxy fails. Success here shows that the blank
  // query is answered before the token is looked at.
  app.put_setting("cloud_app_token", std::nullopt);
  auto answer = search(Json{{"query", " \t "}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"results":[],"total_hits":0,"next_offset":null})");
  EXPECT_EQ(wiki.total(), 0u);
  EXPECT_EQ(cached_rows(), 0);
}

// Row age, `fresh` and the proxy's status together decide where the answer
// comes from.
TEST_F(WikipediaSearch, CacheStatusAndFreshDecideTheSource) {
  struct Case {
    const char* name;
    bool row;                  // an earlier answer ("Cached") is stored
    std::chrono::hours age;    // how old it is
    bool fresh;
    int status;                // what the proxy answers now (200: "Live")
    // The token is given in each row because the members after it have no default to skip to; only
    // error_part is left to its default, in the rows that expect an answer.
    bool token = true;
    const char* answer;        // title of the answer's hit, or none for an error
    std::size_t requests;
    const char* error_part = nullptr;
  };
  const Case cases[] = {
      {"fresh row", true, std::chrono::hours{23}, false, 200, true, "Cached", 0},
      {"fresh row without token", true, std::chrono::hours{1}, false, 200, false, "Cached", 0},
      {"old row is asked again", true, std::chrono::hours{25}, false, 200, true, "Live", 1},
      {"fresh asks anyway", true, std::chrono::hours{1}, true, 200, true, "Live", 1},
      {"503 uses the old row", true, std::chrono::hours{48}, false, 503, true, "Cached", 1},
      {"429 uses the old row", true, std::chrono::hours{48}, false, 429, true, "Cached", 1},
      {"503 with fresh fails", true, std::chrono::hours{48}, true, 503, true, nullptr, 1,
       "Wikipedia search failed (503 Service Unavailable): {\"error\":\"scripted failure\"}"},
      {"404 never falls back", true, std::chrono::hours{48}, false, 404, true, nullptr, 1,
       "Wikipedia search failed (404 Not Found): "},
      {"503 without a row fails", false, std::chrono::hours{0}, false, 503, true, nullptr, 1,
       "Wikipedia search failed (503 Service Unavailable)"},
      {"no token, no row", false, std::chrono::hours{0}, false, 200, false, nullptr, 0,
       "Connect Kerbonix usage in Settings → Integrations."},
  };
  // Limit, offset and language are left empty, just as the calls below omit them. Both must arrive
  // at the same defaults, or the planted row would sit under a key that the search does not look
  // up.
  const WikipediaSearchRequest request = make_wikipedia_search_request("abba", std::nullopt, std::nullopt,
                                                                        std::nullopt, false);
  const std::string key = wikipedia_search_cache_key(request);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one key, so a "Live" row from an earlier case would otherwise count as the
    // stored answer in the cases that expect none.
    auto cleared = db::pool_execute(pool(), "DELETE FROM source_api_cache");
    ASSERT_TRUE(cleared);
    // Set in every case, because one case without a token would otherwise leave the next ones
    // without it too.
    app.put_setting("cloud_app_token", c.token ? std::optional<std::string>("test-cloud-token") : std::nullopt);
    if (c.row) {
      put_row(key, FakeWikipedia::search_body({"Cached"}));
      age(c.age);
    }
    wiki.search(FakeWikipedia::search_body({"Live"}));
    wiki.fail(Route::search, c.status);
    // The counter runs on through all cases, so each case compares the difference.
    const std::size_t before = wiki.count(Route::search);
    auto answer = search(Json{{"query", "abba"}, {"fresh", c.fresh}});
    EXPECT_EQ(wiki.count(Route::search) - before, c.requests);
    if (c.answer) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ((*answer)["results"][0]["title"], c.answer);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_NE(answer.error().message.find(c.error_part), std::string::npos) << answer.error();
    }
    // Only a live 2xx answer rewrites the row.
    const auto row = cached(key);
    // Status 200 alone does not mean a rewrite: the "fresh row" case has it too but sends no
    // request and keeps "Cached". The row must also survive failed requests, whether or not it was
    // used as the answer.
    if (c.status == 200 && c.requests == 1) {
      ASSERT_TRUE(row);
      EXPECT_NE(row->find("Live"), std::string::npos);
    } else if (c.row) {
      ASSERT_TRUE(row);
      EXPECT_NE(row->find("Cached"), std::string::npos);
    }
    wiki.fail(Route::search, 200);
  }
}

TEST_F(WikipediaSearch, AFreshRowThatNoLongerReadsIsAskedForAgainAndReplaced) {
  // The key is built with "EN" while the search below names no language. Both come down to "en",
  // so the planted row is the one the search finds.
  const std::string key = wikipedia_search_cache_key(
      make_wikipedia_search_request("abba", std::nullopt, std::nullopt, "EN", false));
  // The hit has no pageid, which the reader requires. The row is new enough to be served, so only
  // its content can send the search to the proxy; an unreadable row counts as no row and does not
  // fail the call.
  put_row(key, R"({"query":{"search":[{"title":"no page id"}]}})");
  wiki.search(FakeWikipedia::search_body({"Abba"}));
  auto answer = search(Json{{"query", "abba"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["results"][0]["title"], "Abba");
  EXPECT_EQ(wiki.count(Route::search), 1u);
  // The replaced row is known by the key "pageid", which the planted text lacks. It also shows
  // that the proxy's spelling is what gets stored.
  EXPECT_NE(cached(key)->find("\"pageid\""), std::string::npos);
}

TEST_F(WikipediaSearch, ABadReplyIsAnErrorAndIsNotStored) {
  // The page id is sent as text, and a number in quotes is not converted.
  wiki.search(R"({"query":{"search":[{"title":"x","pageid":"1"}]}})");
  auto answer = search(Json{{"query", "abba"}});
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().message.find("invalid type"), std::string::npos) << answer.error();
  // The reply is decoded before it is stored; otherwise a broken body would be kept and found by
  // the next search.
  EXPECT_EQ(cached_rows(), 0);
}

TEST(WikipediaSearchSnapshot, HitsBecomeCandidatesAndTitledHitsEvidence) {
  WikipediaSearchResponse page;
  // One title has spaces around it and the other is nothing but spaces, which separates what is
  // trimmed from what is kept and what is skipped.
  page.results = {WikipediaSearchResult{" Abba ", 5, "<b>snip</b>", 10, std::nullopt},
                  WikipediaSearchResult{"  ", -7, std::nullopt, std::nullopt, std::nullopt}};
  page.total_hits = 2;
  // The time is passed in as text, so updated_at can be compared exactly.
  const pipeline::SourceResultSnapshot snapshot =
      build_wikipedia_search_snapshot(page, "  abba ", "en", "2026-06-01T09:00:00+00:00");
  EXPECT_EQ(snapshot.status, pipeline::SourceStatus::success);
  // The summary repeats the page as it is: titles keep their spaces, and the untitled hit is
  // included.
  EXPECT_EQ(snapshot.summary, Json::parse(R"({"next_offset":null,"results":[
      {"page_id":5,"snippet":"<b>snip</b>","timestamp":null,"title":" Abba ","wordcount":10},
      {"page_id":-7,"snippet":null,"timestamp":null,"title":"  ","wordcount":null}],"total_hits":2})"));
  ASSERT_TRUE(snapshot.request_context);
  // The query is trimmed here as well, from "  abba " to "abba".
  EXPECT_EQ(snapshot.request_context->query, "abba");
  EXPECT_EQ(snapshot.request_context->query_source, "wikipedia.search");
  EXPECT_EQ(snapshot.request_context->metadata, Json::parse(R"({"language":"en","next_offset":null,"total_hits":2})"));
  ASSERT_EQ(snapshot.candidates.size(), 2u);
  // The id is the trimmed title, while the label keeps the title as received.
  EXPECT_EQ(snapshot.candidates[0].id, "Abba");
  EXPECT_EQ(snapshot.candidates[0].label, " Abba ");
  EXPECT_EQ(snapshot.candidates[0].description, "<b>snip</b>");
  EXPECT_EQ(snapshot.candidates[0].reasons, std::vector<std::string>{"Wikipedia search result"});
  // A blank title trims to an empty id, yet the hit stays a candidate. Code that looks candidates
  // up by id has to expect this.
  EXPECT_EQ(snapshot.candidates[1].id, "");
  // Two hits give two candidates but one piece of evidence, because a hit without a title has
  // nothing to support.
  ASSERT_EQ(snapshot.evidence.size(), 1u);
  const pipeline::SourceEvidenceCandidate& evidence = snapshot.evidence[0];
  EXPECT_EQ(evidence.source_id, "wikipedia");
  EXPECT_EQ(evidence.source_family, "wikimedia");
  EXPECT_EQ(evidence.display_label, "Wikipedia");
  EXPECT_EQ(evidence.result_id, "Abba");
  EXPECT_EQ(evidence.evidence_kind, "search_result");
  EXPECT_EQ(evidence.field_values, (std::map<std::string, std::string>{{"title", "Abba"}}));
  EXPECT_EQ(evidence.support_count, 1);
  // The reference ends in the page id, here 5, and not in the title that serves as result_id.
  EXPECT_EQ(evidence.raw_ref, "wikipedia.search.5");
  EXPECT_EQ(snapshot.updated_at, "2026-06-01T09:00:00+00:00");
  // A page without results gives the status "empty", not an error.
  EXPECT_EQ(build_wikipedia_search_snapshot(WikipediaSearchResponse{}, "x", "en", "t").status,
            pipeline::SourceStatus::empty);
}

}  // namespace wikipedia_search_test_detail
}  // namespace kerbonix::sources::wikipedia
