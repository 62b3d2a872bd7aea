// The page summary request against the fake proxy: the encoded title path,
// the "ready" and "not_found" summaries, and the cache with its stand-in.

#include <gtest/gtest.h>

#include <string>

#include "sources/wikipedia/wikipedia_page_summary.hpp"
#include "wikipedia_app_fixture.hpp"

namespace kerbonix::sources::wikipedia {
namespace wikipedia_page_summary_test_detail {

using kerbonix::sources::wikipedia::testing::WikipediaAppTest;
using kerbonix::testing::FakeWikipedia;
using Route = FakeWikipedia::Route;

// One complete reply, written as adjacent raw literals that the compiler joins into a single
// string. The first test also compares the cached row with this exact text, so any edit here
// changes both the expected fields and the expected row.
const char* kPinkFloyd = R"({"title":"Pink Floyd","description":"English rock band","extract":"Pink Floyd were...",)"
                         R"("thumbnail":{"source":"https://upload.example/pf.jpg","width":320},)"
                         R"("content_urls":{"desktop":{"page":"https://en.wikipedia.org/wiki/Pink_Floyd"}}})";

class WikipediaPageSummary : public WikipediaAppTest {
 protected:
  // The notes are fixed to one entry, so a test can check that the caller's notes come back on the
  // summary.
  Result<WikipediaSummary> fetch(std::string_view title, std::string_view language = "en") {
    return fetch_wikipedia_page_summary(app.state(), title, language, std::vector<std::string>{"from test"});
  }
};

TEST_F(WikipediaPageSummary, AReplyBecomesAReadySummaryWithItsFields) {
  wiki.summary("Pink Floyd", kPinkFloyd);
  // The title is padded on both sides. The path and the cache key checked below hold it without
  // the padding, so trimming has to come before both.
  auto summary = fetch("  Pink Floyd ");
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->status, "ready");
  EXPECT_EQ(summary->title, "Pink Floyd");
  EXPECT_EQ(summary->description, "English rock band");
  EXPECT_EQ(summary->url, "https://en.wikipedia.org/wiki/Pink_Floyd");
  EXPECT_EQ(summary->thumbnail_url, "https://upload.example/pf.jpg");
  EXPECT_EQ(summary->language, "en");
  EXPECT_EQ(summary->notes, std::vector<std::string>{"from test"});
  // The "description" entry takes the reply's long extract, while the reply's own description goes
  // to "short_description" and to the summary's description member. The outer parentheses keep the
  // macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ(summary->fields, (WikipediaSummaryFields{{"title", "Pink Floyd"},
                                                     {"description", "Pink Floyd were..."},
                                                     {"extract", "Pink Floyd were..."},
                                                     {"short_description", "English rock band"},
                                                     {"url", "https://en.wikipedia.org/wiki/Pink_Floyd"}}));
  const auto sent = wiki.requests(Route::summary);
  ASSERT_EQ(sent.size(), 1u);
  // The path is compared in decoded form, with a plain space where the request line itself needs
  // an escape.
  EXPECT_EQ(sent[0].path, "/integrations/wikipedia/en/api/rest_v1/page/summary/Pink Floyd");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer test-cloud-token");
  // The row holds the proxy's body unchanged, not the decoded summary, so a cached answer goes
  // through the same decoding as a live one.
  EXPECT_EQ(cached(wikipedia_summary_cache_key("Pink Floyd", "en")), kPinkFloyd);
}

TEST_F(WikipediaPageSummary, TitlesWithSlashesAndNonAsciiLettersReachTheirRoute) {
  // The slash belongs to the title and must not be taken as a path separator. Because the
  // comparison below is on decoded text, it shows that the title arrives whole, not which escapes
  // carried it.
  wiki.summary("Café/Ø", R"({"title":"Café/Ø"})");
  auto summary = fetch("Café/Ø");
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->title, "Café/Ø");
  EXPECT_EQ(wiki.requests(Route::summary).at(0).path,
            "/integrations/wikipedia/en/api/rest_v1/page/summary/Café/Ø");
}

TEST_F(WikipediaPageSummary, PartialRepliesLeaveTheirFieldsOut) {
  struct Case {
    const char* body;
    std::optional<std::string> url;
    std::optional<std::string> thumbnail;
    // The expected number of entries in the summary's field map.
    std::size_t fields;
  };
  // A missing or half-filled object drops only its own value. In the fourth reply the url adds a
  // field but the thumbnail does not, so the count is 1. The last reply is an array whose values
  // are taken by position, thumbnail fourth and content_urls fifth, and it fills all five fields.
  const Case cases[] = {
      {"{}", std::nullopt, std::nullopt, 0},
      {R"({"content_urls":{"mobile":{"page":"m"}},"thumbnail":{}})", std::nullopt, std::nullopt, 0},
      {R"({"content_urls":{"desktop":{}},"title":"T"})", std::nullopt, std::nullopt, 1},
      {R"({"content_urls":{"desktop":{"page":"u"}},"thumbnail":{"source":"s"}})", "u", "s", 1},
      {R"(["T","d","e",{"source":"s"},{"desktop":{"page":"u"}}])", "u", "s", 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own title ("Case 0", "Case 1" and so on) and so its own cache key; with a
    // shared title, the row from the first case would answer the later ones.
    const std::string title = "Case " + std::to_string(n++);
    wiki.summary(title, c.body);
    auto summary = fetch(title);
    ASSERT_TRUE(summary) << c.body << ": " << summary.error();
    EXPECT_EQ(summary->status, "ready");
    EXPECT_EQ(summary->url, c.url) << c.body;
    EXPECT_EQ(summary->thumbnail_url, c.thumbnail) << c.body;
    // The map must be present even when nothing was found: "{}" gives an empty map, not an absent
    // one.
    ASSERT_TRUE(summary->fields);
    EXPECT_EQ(summary->fields->size(), c.fields) << c.body;
  }
}

TEST_F(WikipediaPageSummary, StatusAndCacheDecideTheOutcome) {
  struct Case {
    const char* name;
    int status;
    bool old_row;
    const char* outcome;  // "ready:<title>", "not_found" or an error text part
    bool rewrites;        // the row now holds the live answer
  };
  // An old row stands in for a 503 or a 429 but not for a 403, which reports its error although
  // the row exists. A 404 is a successful fetch whose status says "not_found".
  const Case cases[] = {
      {"404 is not found", 404, false, "not_found", false},
      {"503 uses an old row", 503, true, "ready:Old", false},
      {"429 uses an old row", 429, true, "ready:Old", false},
      {"503 without a row", 503, false, "Wikipedia summary failed (503 Service Unavailable): {\"error\"", false},
      {"403 never falls back", 403, true, "Wikipedia summary failed (403 Forbidden)", false},
      {"200 rewrites", 200, true, "ready:Live", true},
  };
  const std::string key = wikipedia_summary_cache_key("Abba", "en");
  // This body stays in place for the whole loop; the status set in each case decides whether it is
  // delivered.
  wiki.summary("Abba", R"({"title":"Live"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one key, so a row left by the 429 case would otherwise answer "503 without a
    // row".
    ASSERT_TRUE(db::pool_execute(pool(), "DELETE FROM source_api_cache"));
    if (c.old_row) {
      put_row(key, R"({"title":"Old"})");
      // The row must be too old to answer by itself, or the proxy's status would play no part in
      // the result.
      age(std::chrono::hours{25});
    }
    wiki.fail(Route::summary, c.status);
    auto summary = fetch(" Abba");
    const std::string outcome = c.outcome;
    if (outcome == "not_found") {
      ASSERT_TRUE(summary) << summary.error();
      EXPECT_EQ(summary->status, "not_found");
      // A "not_found" summary repeats the title as the caller gave it, leading space included,
      // although the key is built from the trimmed one.
      EXPECT_EQ(summary->title, " Abba");
      EXPECT_EQ(summary->fields, WikipediaSummaryFields{});
      EXPECT_EQ(summary->url, std::nullopt);
      EXPECT_EQ(cached_rows(), 0);
    } else if (outcome.starts_with("ready:")) {
      ASSERT_TRUE(summary) << summary.error();
      // Skips the six characters of "ready:", so "ready:Old" leaves "Old".
      EXPECT_EQ(summary->title, outcome.substr(6));
    } else {
      ASSERT_FALSE(summary);
      EXPECT_NE(summary.error().message.find(c.outcome), std::string::npos) << summary.error();
    }
    if (c.old_row) {
      EXPECT_EQ(cached(key), c.rewrites ? R"({"title":"Live"})" : R"({"title":"Old"})");
    }
    wiki.fail(Route::summary, 200);
  }
}

TEST_F(WikipediaPageSummary, TheTokenIsCheckedBeforeTheCache) {
  wiki.summary("Abba", R"({"title":"Abba"})");
  // The first call stores the row and the second is served from it, hence one request for two
  // calls.
  ASSERT_TRUE(fetch("Abba"));
  ASSERT_TRUE(fetch("Abba"));
  EXPECT_EQ(wiki.count(Route::summary), 1u);
  // The language is part of the key, so the same title in "de" needs a request of its own.
  ASSERT_TRUE(fetch("Abba", "de"));
  EXPECT_EQ(wiki.count(Route::summary), 2u);
  // The row for "Abba" in "en" is still there and fresh, yet the call fails without a token.
  // Search works the other way round and serves a fresh row without one.
  app.put_setting("cloud_app_token", std::nullopt);
  auto summary = fetch("Abba");
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().message, "Connect Kerbonix usage in Settings → Integrations.");
}

TEST_F(WikipediaPageSummary, ABadReplyIsNotCachedAndABlankTitleAsksNothing) {
  // A valid object followed by a second one: the body must be a single JSON value, and a good
  // beginning is not enough.
  wiki.summary("Abba", R"({"title":"Abba"} {})");
  auto summary = fetch("Abba");
  ASSERT_FALSE(summary);
  EXPECT_NE(summary.error().message.find("trailing characters"), std::string::npos) << summary.error();
  EXPECT_EQ(cached_rows(), 0);
  auto blank = fetch("   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Missing Wikipedia title.");
  // The one request belongs to "Abba"; the blank title fails before anything is sent.
  EXPECT_EQ(wiki.count(Route::summary), 1u);
}

}  // namespace wikipedia_page_summary_test_detail
}  // namespace kerbonix::sources::wikipedia
