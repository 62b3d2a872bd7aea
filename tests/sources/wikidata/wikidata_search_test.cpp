// `wikidata_search` through the real dispatch against the fake Wikidata
// proxy: the request it sends, how its inputs are normalised, and when the
// seven-day cache, the token, the answer's status and `fresh` decide.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "sources/wikidata/wikidata_search.hpp"
#include "support/fake_wikidata.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::wikidata {
namespace wikidata_search_test_detail {

using kerbonix::testing::FakeWikidata;

// A clock the test moves, so cached rows age without waiting.
class WikidataClock {
 public:
  // The start time is stored before the override is installed, so the first reading already gives
  // 1 June 2026, 09:00. The callback holds a pointer to this object, which is why the object has
  // to stay alive as long as the override does.
  WikidataClock() {
    const SystemTime start = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{9};
    // The raw tick count is kept, and advance adds nanoseconds to it, so the sum is right only
    // while SystemTime itself ticks in nanoseconds.
    now_ns_ = start.time_since_epoch().count();
    set_clock_override(ClockOverride{
        .utc = [this] { return SystemTime(SystemTime::duration(now_ns_.load())); }, .steady = {}, .sleep = {}});
  }
  // An empty override replaces the callback. If it stayed installed, the next reading of the clock
  // would go through a pointer to a destroyed object.
  ~WikidataClock() { set_clock_override(ClockOverride{}); }
  // Seconds convert to nanoseconds without a cast: the 604800 used below become 604800000000000,
  // well within 64 bits.
  void advance(std::chrono::nanoseconds d) { now_ns_ += d.count(); }

 private:
  std::atomic<SystemTime::rep> now_ns_{0};
};

kerbonix::testing::TempApp::Options token(bool with_token) {
  kerbonix::testing::TempApp::Options options;
  // Only the case without a token changes anything; otherwise the default token of the options
  // stands.
  if (!with_token) options.cloud_token = std::nullopt;
  return options;
}

// The row is read straight from the database, so the check does not depend on the command under
// test. An absent row and a failed read both return nothing, but the failed read also marks the
// test as failed.
std::optional<std::string> stored(kerbonix::testing::TempApp& app, const std::string& key) {
  auto row = pipeline::read_source_api_cache(*app.state().db, "wikidata", key);
  EXPECT_TRUE(row) << row.error();
  return row ? *row : std::nullopt;
}

// The two pages name different entities, Q1 and Q2, so an answer or a stored row shows at once
// whether it came from the cache or from the proxy.
const Json kCachedPage = FakeWikidata::page({FakeWikidata::hit("Q1", "cached")});
const Json kLivePage = FakeWikidata::page({FakeWikidata::hit("Q2", "live", "from the proxy")}, 25);

// The proxy's page and the command's answer have different shapes. The expected answer is made
// with the same parser and encoder the records have, so these tests check which page was used and
// not how it is converted.
Json answered(const Json& page) {
  auto parsed = parse_wikidata_search_response(page.dump());
  EXPECT_TRUE(parsed);
  return Json::parse(encode_wikidata_search_response_json(*parsed));
}

TEST(WikidataSearchRequest, SendsTheHeadersAndPairsInOrderFormEncoded) {
  // The clock is declared before the app, so it is destroyed after it and the app can still read
  // the time while it shuts down.
  WikidataClock clock;
  kerbonix::testing::TempApp app;
  FakeWikidata wikidata(app.cloud());
  wikidata.default_search(kLivePage);
  // The query literal is split after \xBC because the following c is a hex digit and would be read
  // as part of the escape. The outer blanks and the upper case language are there to be
  // normalised.
  auto answer = app.invoke("wikidata_search",
                           Json{{"query", "  Q&A b\xC3\xBC" "cher/1+1  "}, {"language", " DE "}, {"limit", 7},
                                {"offset", 50}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, answered(kLivePage));
  ASSERT_EQ(wikidata.count(FakeWikidata::kSearch), 1u);
  const auto request = wikidata.requests(FakeWikidata::kSearch)[0];
  EXPECT_EQ(request.method, "GET");
  // The pairs are form encoded: an inner blank becomes a plus sign, so a real plus has to be sent
  // as %2B. The letter ü goes out as its two UTF-8 bytes. The language is sent twice, as language
  // and as uselang.
  EXPECT_EQ(request.query,
            "action=wbsearchentities&format=json&language=de&uselang=de&search=Q%26A+b%C3%BCcher%2F1%2B1&limit=7"
            "&continue=50");
  // The fake server hands headers over sorted; their sending order is the request's own.
  EXPECT_EQ(request.header("User-Agent"), "Kerbonix/1.0");
  EXPECT_EQ(request.header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(request.header("X-Usage-Action"), "wikidata.request");
  EXPECT_EQ(request.header("X-Kerbonix-Client"), "desktop");
  // The request is also built directly, since the fake server cannot show the header order. The
  // base address ends in two slashes here, and both are removed before the path is added.
  const auto built = build_wikidata_request({"https://cloud.example/integrations//", "tok"}, {{"a", "b c"}});
  EXPECT_EQ(built.method, "GET");
  EXPECT_EQ(built.url, "https://cloud.example/integrations/wikidata/w/api.php?a=b+c");
  std::vector<std::string> names;
  for (const auto& [name, value] : built.headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"X-Kerbonix-Version", "X-Kerbonix-Client", "User-Agent",
                                             "Authorization", "X-Usage-Action"}));
  EXPECT_EQ(built.header("Authorization"), "Bearer tok");
}

TEST(WikidataSearchRequest, ClampsTheLimitAndOffsetAndNormalisesTheLanguage) {
  WikidataClock clock;
  kerbonix::testing::TempApp app;
  FakeWikidata wikidata(app.cloud());
  struct Case {
    Json args;
    const char* limit;
    std::optional<std::string> continue_at;
    const char* language;
  };
  // The limit is held between 1 and 25, so 0 and -3 become 1 and 100 becomes 25. An offset of zero
  // or less sends no continue at all. The language is lowered but its separator is kept, and a
  // blank or null one falls back to "en".
  const Case cases[] = {
      {Json::object(), "25", std::nullopt, "en"},
      {Json{{"limit", 0}}, "1", std::nullopt, "en"},
      {Json{{"limit", -3}}, "1", std::nullopt, "en"},
      {Json{{"limit", 7}}, "7", std::nullopt, "en"},
      {Json{{"limit", 100}}, "25", std::nullopt, "en"},
      {Json{{"offset", 0}}, "25", std::nullopt, "en"},
      {Json{{"offset", -5}}, "25", std::nullopt, "en"},
      {Json{{"offset", 50}}, "25", "50", "en"},
      {Json{{"language", ""}}, "25", std::nullopt, "en"},
      {Json{{"language", " \t"}}, "25", std::nullopt, "en"},
      {Json{{"language", nullptr}}, "25", std::nullopt, "en"},
      {Json{{"language", "pt-BR"}}, "25", std::nullopt, "pt-br"},
      {Json{{"language", "zh_Hant"}}, "25", std::nullopt, "zh_hant"},
  };
  // The counter goes up once in each round, so a case that sent no request, or two, fails at that
  // case and not at the end.
  std::size_t sent = 0;
  for (const Case& c : cases) {
    Json args = c.args;
    args["query"] = "Douglas Adams";
    // Several cases come down to the same limit, offset and language and so share a cache row.
    // Without fresh the second of them would be answered from the cache and the request count
    // would stand still.
    args["fresh"] = true;
    auto answer = app.invoke("wikidata_search", args);
    ASSERT_TRUE(answer) << args.dump() << ": " << answer.error();
    ASSERT_EQ(wikidata.count(FakeWikidata::kSearch), ++sent);
    const auto request = wikidata.requests(FakeWikidata::kSearch).back();
    EXPECT_EQ(request.param("limit"), c.limit) << args.dump();
    EXPECT_EQ(request.param("continue"), c.continue_at) << args.dump();
    EXPECT_EQ(request.param("language"), c.language) << args.dump();
    EXPECT_EQ(request.param("uselang"), c.language) << args.dump();
    // The row is keyed by the values sent.
    const auto key = wikidata_search_cache_key(make_wikidata_search_request(
        "Douglas Adams", std::string_view(c.language), std::stoll(c.limit),
        c.continue_at ? std::stoll(*c.continue_at) : 0));
    // The key is built from the values that were sent, not from the arguments. A limit of 100
    // therefore ends up in the same row as a limit of 25.
    EXPECT_TRUE(stored(app, key)) << args.dump();
  }
}

TEST(WikidataSearchRequest, ABlankQueryAnswersTheEmptyPageWithoutTokenOrRequest) {
  kerbonix::testing::TempApp app(token(false));
  FakeWikidata wikidata(app.cloud());
  // Neither the missing token nor fresh matters, because a blank query is answered before either
  // is looked at. The answer is a success with an empty page.
  auto answer = app.invoke("wikidata_search", Json{{"query", " \t "}, {"fresh", true}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json::parse(R"({"results":[],"next_offset":null})"));
  EXPECT_EQ(wikidata.total(), 0u);
}

TEST(WikidataSearchRequest, ArgumentsOfTheWrongTypeAreRefusedBeforeAnything) {
  kerbonix::testing::TempApp app;
  FakeWikidata wikidata(app.cloud());
  // The first case lacks the required query; the others each have one argument of the wrong type.
  // A limit of 2.5 is refused rather than cut to 2, and the text "yes" is not taken as a boolean.
  for (const Json& args : {Json::object(), Json{{"query", 5}}, Json{{"query", "x"}, {"limit", 2.5}},
                           Json{{"query", "x"}, {"fresh", "yes"}}, Json{{"query", "x"}, {"language", 1}}}) {
    auto answer = app.invoke("wikidata_search", args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_NE(answer.error().message.find("wikidata_search"), std::string::npos) << answer.error().message;
  }
  EXPECT_EQ(wikidata.total(), 0u);
}

TEST(WikidataSearchRequest, TrailingSpaceSharesTheRowButLetterCaseDoesNot) {
  WikidataClock clock;
  kerbonix::testing::TempApp app;
  FakeWikidata wikidata(app.cloud());
  // The first query asks the proxy and the next two find its row, as the outer blanks are trimmed
  // before the key is made. "foo" keeps its own case and asks again, which makes two requests.
  for (const char* query : {"Foo", "Foo ", " Foo", "foo"}) ASSERT_TRUE(app.invoke("wikidata_search", Json{{"query", query}}));
  EXPECT_EQ(wikidata.count(FakeWikidata::kSearch), 2u);
}

// The cache, the token, the proxy's status and `fresh` together decide
// whether a request is sent and what answers.
TEST(WikidataSearchCache, TheRowTokenStatusAndFreshMatrix) {
  enum class Row { none, fresh, stale, broken };
  enum class Answer { live, cached, message };
  struct Case {
    const char* what;
    Row row;
    bool with_token;
    int status;  // 200, or the status the proxy answers
    bool fresh;
    std::size_t requests;
    Answer answer;
    const char* message;  // for Answer::message
    Row row_after;        // none: no row; fresh: the live body; stale: the cached row untouched
  };
  const char* connect = "Connect Kerbonix usage in Settings \u2192 Integrations.";
  // A fresh row is enough by itself. Otherwise a token is needed before any request is sent, and
  // an aged row does not replace it. Of the failures tried, 429, 503 and 599 fall back to the aged
  // row, but only when fresh is off; 404 and 499 are reported even though a row exists.
  const Case cases[] = {
      {"miss asks and stores", Row::none, true, 200, false, 1, Answer::live, "", Row::fresh},
      {"fresh row answers", Row::fresh, true, 200, false, 0, Answer::cached, "", Row::stale},
      {"fresh row needs no token", Row::fresh, false, 200, false, 0, Answer::cached, "", Row::stale},
      {"fresh asks anyway and replaces", Row::fresh, true, 200, true, 1, Answer::live, "", Row::fresh},
      {"aged row is asked again", Row::stale, true, 200, false, 1, Answer::live, "", Row::fresh},
      {"503 falls back to an aged row", Row::stale, true, 503, false, 1, Answer::cached, "", Row::stale},
      {"429 falls back to an aged row", Row::stale, true, 429, false, 1, Answer::cached, "", Row::stale},
      {"599 falls back to an aged row", Row::stale, true, 599, false, 1, Answer::cached, "", Row::stale},
      {"fresh refuses the fallback", Row::stale, true, 503, true, 1, Answer::message,
       "Wikidata search failed (503 Service Unavailable): busy", Row::stale},
      {"404 never falls back", Row::stale, true, 404, false, 1, Answer::message,
       "Wikidata search failed (404 Not Found): busy", Row::stale},
      {"unknown status", Row::stale, true, 499, false, 1, Answer::message,
       "Wikidata search failed (499 <unknown status code>): busy", Row::stale},
      {"503 without a row", Row::none, true, 503, false, 1, Answer::message,
       "Wikidata search failed (503 Service Unavailable): busy", Row::none},
      {"no token on a miss", Row::none, false, 200, false, 0, Answer::message, connect, Row::none},
      {"no token with an aged row", Row::stale, false, 503, false, 0, Answer::message, connect, Row::stale},
      {"a fresh row that no longer decodes is asked again", Row::broken, true, 200, false, 1, Answer::live, "",
       Row::fresh},
  };
  // Each case has its own clock, app and fake proxy, so no row, request count or time is carried
  // over from the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WikidataClock clock;
    kerbonix::testing::TempApp app(token(c.with_token));
    FakeWikidata wikidata(app.cloud());
    wikidata.default_search(kLivePage);
    // The empty arguments stand for defaults and have to give the key the command makes when it is
    // called with the query alone. Otherwise it would not find the row placed here.
    const auto key = wikidata_search_cache_key(make_wikidata_search_request("Douglas Adams", {}, {}, {}));
    if (c.row != Row::none) {
      // The broken payload is JSON cut short. It is given an age that still counts as fresh, so
      // only the failure to decode it can cause the request.
      const std::string payload = c.row == Row::broken ? std::string("{\"search\":") : kCachedPage.dump();
      // The row has to be written before the clock moves, because the time between the two is its
      // age.
      ASSERT_TRUE(pipeline::upsert_source_api_cache(*app.state().db, "wikidata", key, payload));
      // Fresh up to seven days to the second; one second more and it has aged.
      clock.advance(c.row == Row::stale ? std::chrono::seconds{604801} : std::chrono::seconds{604800});
    }
    // The failure is set after the default page, so it decides what the proxy answers in the cases
    // that expect an error or a fallback.
    if (c.status != 200) wikidata.fail(FakeWikidata::kSearch, c.status, "busy");

    auto answer = app.invoke("wikidata_search", Json{{"query", "Douglas Adams"}, {"fresh", c.fresh}});
    EXPECT_EQ(wikidata.count(FakeWikidata::kSearch), c.requests);
    switch (c.answer) {
      case Answer::live:
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, answered(kLivePage));
        break;
      case Answer::cached:
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, answered(kCachedPage));
        break;
      case Answer::message:
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, c.message);
        break;
    }
    const auto row = stored(app, key);
    switch (c.row_after) {
      case Row::none: EXPECT_FALSE(row); break;
      // The cache holds the proxy's body as it was received and not the converted answer, so the
      // row is compared with the page itself.
      case Row::fresh: EXPECT_EQ(row, kLivePage.dump()); break;
      default: EXPECT_EQ(row, kCachedPage.dump()); break;
    }
  }
}

TEST(WikidataSearchCache, AGoodStatusWithABadBodyFailsAndStoresNothing) {
  WikidataClock clock;
  // The first body is no JSON at all. The second is well-formed but has a hit without an id, which
  // makes the whole page unreadable.
  for (const char* body : {"<html>busy</html>", R"({"search":[{"label":"no id"}]})"}) {
    kerbonix::testing::TempApp app;
    FakeWikidata wikidata(app.cloud());
    // Despite its name, the call is used here with status 200, which lets the test choose the body
    // of an answer that looks like a success.
    wikidata.fail(FakeWikidata::kSearch, 200, body);
    auto answer = app.invoke("wikidata_search", Json{{"query", "Douglas Adams"}});
    ASSERT_FALSE(answer) << body;
    EXPECT_FALSE(answer.error().message.empty());
    // If the body were stored before it was parsed, the unreadable row would be left behind in the
    // cache.
    EXPECT_FALSE(stored(app, wikidata_search_cache_key(make_wikidata_search_request("Douglas Adams", {}, {}, {}))));
  }
}

}  // namespace wikidata_search_test_detail
}  // namespace kerbonix::sources::wikidata
