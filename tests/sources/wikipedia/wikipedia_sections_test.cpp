// An article's sections against the fake proxy: which entries are kept, the
// texts fetched at most four at a time and taken in list order, each
// sanitised, and what the day's cache keeps.

#include <gtest/gtest.h>

#include <string>

#include "sources/wikipedia/wikipedia_sections.hpp"
#include "wikipedia_app_fixture.hpp"

namespace kerbonix::sources::wikipedia {
namespace wikipedia_sections_test_detail {

using kerbonix::sources::wikipedia::testing::WikipediaAppTest;
using kerbonix::testing::FakeWikipedia;
using Route = FakeWikipedia::Route;

// Builds one raw list entry in the proxy's form. The index and the level are texts, so a test that
// expects numbers from them also checks their conversion. The anchor repeats the line, and the
// number repeats the index.
Json entry(const std::string& index, const std::string& line) {
  return Json{{"index", index}, {"line", line}, {"anchor", line}, {"number", index}, {"toclevel", 1}, {"level", "2"}};
}

// The app under test and the fake proxy both come from the base fixture. A test first scripts the
// replies on wiki, then calls fetch, then reads the answer, the requests the proxy counted and the
// rows left in the cache.
class WikipediaSections : public WikipediaAppTest {
 protected:
  // Goes through the command by its name, so reading the arguments is covered along with the fetch
  // itself.
  Result<Json> fetch(const Json& args) { return app.invoke("wikipedia_fetch_sections", args); }

  // An article of `count` sections, each with its own text.
  void article(const std::string& page, int count) {
    // The body is registered under the same index text that the entry carries. That pairs each
    // heading with its own text: "Section 3" belongs with "Body 3", and a mix-up of parallel
    // replies shows as a wrong pair.
    std::vector<Json> entries;
    for (int i = 1; i <= count; ++i) {
      entries.push_back(entry(std::to_string(i), "Section " + std::to_string(i)));
      wiki.section_text(page, std::to_string(i), FakeWikipedia::text_body("<p>Body " + std::to_string(i) + "</p>"));
    }
    wiki.sections(page, FakeWikipedia::sections_body(entries));
  }
};

TEST_F(WikipediaSections, AtMostTwelveAreTakenFourAtATimeInListOrder) {
  article("Abba", 20);
  // The delay keeps the requests open long enough to overlap. Without it a reply could end before
  // the next request starts, and the highest number at once could stay below four.
  wiki.delay_section_texts(std::chrono::milliseconds(60));
  // The blanks around the title are there to be trimmed: the list request further down asks for
  // page=Abba.
  auto answer = fetch(Json{{"title", " Abba "}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 12u);
  for (int i = 0; i < 12; ++i) {
    // The index "1" arrives as a text and leaves as the number 1. Entries 13 to 20 have texts too,
    // but none of them is asked for.
    EXPECT_EQ((*answer)[i]["id"], i + 1);
    EXPECT_EQ((*answer)[i]["line"], "Section " + std::to_string(i + 1));
    EXPECT_EQ((*answer)[i]["text"], "<p>Body " + std::to_string(i + 1) + "</p>");
  }
  EXPECT_EQ(wiki.count(Route::section_text), 12u);
  // An exact match tests both sides: five at once would break the limit, and three would mean that
  // the fetch does not use it fully.
  EXPECT_EQ(wiki.most_section_texts_at_once(), 4u);

  const auto list = wiki.requests(Route::sections);
  ASSERT_EQ(list.size(), 1u);
  // The whole query is compared as a text, so the order of the parameters counts as well as their
  // values.
  EXPECT_EQ(list[0].query, "action=parse&format=json&formatversion=2&prop=sections&page=Abba&redirects=1");
  const auto texts = wiki.requests(Route::section_text);
  // Parallel requests may arrive in another order than the list, so only what the section requests
  // have in common is checked on the first one, not its section index.
  EXPECT_EQ(texts[0].param("page"), "Abba");
  EXPECT_EQ(texts[0].param("formatversion"), "2");
  EXPECT_EQ(texts[0].param("redirects"), "1");
  EXPECT_EQ(texts[0].header("X-Usage-Action"), "wikipedia.request");

  // A second call, with other blanks and the language written otherwise, is the same row.
  auto again = fetch(Json{{"title", "Abba"}, {"language", "EN"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *answer);
  // Still one list request after two calls, so the second answer came from the stored row.
  EXPECT_EQ(wiki.count(Route::sections), 1u);
}

TEST_F(WikipediaSections, EntriesWithoutHeadingsCountTowardTwelveAndAreDropped) {
  std::vector<Json> entries;
  for (int i = 1; i <= 20; ++i) {
    // Entries 2 and 5 get a blank heading and entry 7 loses its heading below. Blank and absent
    // must be treated alike.
    Json e = entry(std::to_string(i), i == 2 || i == 5 ? "  " : "S" + std::to_string(i));
    if (i == 7) e.erase("line");
    entries.push_back(e);
  }
  // The fields' other views: no index, a text index that is no number, the
  // level fallbacks.
  entries[0] = Json{{"line", "No index"}, {"number", 2}};
  // An index such as "T-1" gives the id 0, yet it is still sent as it stands to fetch the text.
  // The toclevel is no number here, so the level is taken from "2".
  entries[2] = Json{{"index", "T-1"}, {"line", " Template "}, {"toclevel", "x"}, {"level", "2"}};
  entries[3] = Json{{"index", "4"}, {"line", "Level"}, {"level", "3"}};
  wiki.sections("Page", FakeWikipedia::sections_body(entries));
  // These are the entries among the first twelve with both a heading and an index. "No index" has
  // nothing to ask with, so no text is set up for it.
  for (const char* index : {"T-1", "4", "6", "8", "9", "10", "11", "12"}) {
    wiki.section_text("Page", index, FakeWikipedia::text_body(std::string("<p>") + index + "</p>"));
  }
  auto answer = fetch(Json{{"title", "Page"}});
  ASSERT_TRUE(answer) << answer.error();
  // Twelve entries are taken first and the headings are checked afterwards: 12 less the entries 2,
  // 5 and 7 leaves 9. Filtering first would have let S13 to S15 move up.
  ASSERT_EQ(answer->size(), 9u);
  // Absent members are answered as null and not left out. The number 2 comes back as the text "2".
  EXPECT_EQ((*answer)[0], Json::parse(R"({"id":0,"line":"No index","anchor":null,"number":"2","level":null,"text":null})"));
  EXPECT_EQ((*answer)[1], Json::parse(R"({"id":0,"line":"Template","anchor":null,"number":null,"level":2,"text":"<p>T-1</p>"})"));
  EXPECT_EQ((*answer)[2]["level"], 3);
  // The last place belongs to entry 12, which shows that dropped entries are not made up for by
  // later ones.
  EXPECT_EQ((*answer)[8]["line"], "S12");
  EXPECT_EQ(wiki.count(Route::section_text), 8u);
}

TEST_F(WikipediaSections, SectionTextsAreSanitised) {
  wiki.sections("Page", FakeWikipedia::sections_body({entry("1", "One")}));
  // Covers the ways markup is removed: the wrapping div goes but its content stays, style and
  // script go with their content, an attribute goes while its element stays, and a link with a
  // javascript address is reduced to its text. The upper-case STYLE checks that tag names match in
  // any case.
  wiki.section_text("Page", "1", FakeWikipedia::text_body(
                                     "<div class=\"mw-parser-output\"><STYLE>.x{}</STYLE><p onclick=\"x()\">Keep</p>"
                                     "<script>alert(1)</script><iframe src=\"https://e.example\"></iframe>"
                                     "<a href=\"javascript:x\">bad</a> <a href=\"https://en.wikipedia.org/wiki/A\">A</a></div>"));
  auto answer = fetch(Json{{"title", "Page"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)[0]["text"], "<p>Keep</p>bad <a href=\"https://en.wikipedia.org/wiki/A\">A</a>");
}

// A hostile section costs time linear in its size: markup nested past the
// limit is flattened before it is parsed, a text past 2 MB is cut with a note,
// and a reply past the read limit is not read to its end.
TEST_F(WikipediaSections, DeepLongAndHugeSectionsAreBounded) {
  // Enough nesting to pass the depth limit, followed by many small paragraphs. The expected text
  // is the 200,000 letters with no tag left, so flattening drops the markup and keeps the words.
  std::string deep;
  for (int i = 0; i < 50'000; ++i) deep += "<div>";
  for (int i = 0; i < 200'000; ++i) deep += "<p>x</p>";
  const std::string long_text = "<p>" + std::string(kWikipediaSectionTextMaxBytes, 'a') + "</p>";
  wiki.sections("Page", FakeWikipedia::sections_body({entry("1", "Deep"), entry("2", "Long"), entry("3", "Huge")}));
  wiki.section_text("Page", "1", FakeWikipedia::text_body(deep));
  wiki.section_text("Page", "2", FakeWikipedia::text_body(long_text));
  // The letters alone fill the read limit, so the JSON around them takes the reply past it. The
  // section then has no text, while the list and the other sections are still answered.
  wiki.section_text("Page", "3", FakeWikipedia::text_body(std::string(kWikipediaSectionReplyMaxBytes, 'h')));
  auto answer = fetch(Json{{"title", "Page"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)[0]["text"], std::string(200'000, 'x'));
  // The opening tag counts toward the limit: 3 bytes of "<p>" and the limit less 3 letters fill it
  // exactly. The closing tag and the note are added after the cut, so the final text is somewhat
  // longer than the limit.
  EXPECT_EQ((*answer)[1]["text"], "<p>" + std::string(kWikipediaSectionTextMaxBytes - 3, 'a') + "</p>" +
                                      std::string(kWikipediaSectionCutNote));
  EXPECT_TRUE((*answer)[2]["text"].is_null());
}

TEST_F(WikipediaSections, AListWithAFailedTextIsAnsweredButNotKept) {
  article("Page", 3);
  // The last argument limits the failure to section 2; its neighbours must still get their texts.
  wiki.fail(Route::section_text, 500, "{}", "2");
  auto answer = fetch(Json{{"title", "Page"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)[0]["text"], "<p>Body 1</p>");
  EXPECT_TRUE((*answer)[1]["text"].is_null());
  EXPECT_EQ((*answer)[2]["text"], "<p>Body 3</p>");
  // A list with a gap is not stored, since a row would repeat the missing text for as long as it
  // is fresh.
  EXPECT_EQ(cached_rows(), 0);

  // A status of 200 lifts the failure, and the text registered by article is served again.
  wiki.fail(Route::section_text, 200, "", "2");
  auto again = fetch(Json{{"title", "Page"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)[1]["text"], "<p>Body 2</p>");
  // The second call had no row to use and had to ask for the list again. This time all texts
  // arrive, and the row is kept.
  EXPECT_EQ(wiki.count(Route::sections), 2u);
  EXPECT_TRUE(cached(wikipedia_sections_cache_key("Page", "en")));
}

TEST_F(WikipediaSections, FailuresOfTheListRequest) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    bool stale_row;
    const char* error;  // none: the stale row's list
  };
  // A stale row helps only with a 503. A 404 is reported even though a row exists, and a 200 whose
  // content cannot be read is an error too. A single level of 2.5 fails the whole list, not just
  // its own section.
  const Case cases[] = {
      {"404", 404, "gone", true, "Wikipedia sections failed (404 Not Found): gone"},
      {"503 with a row", 503, "busy", true, nullptr},
      {"503 without", 503, "busy", false, "Wikipedia sections failed (503 Service Unavailable): busy"},
      {"200 without parse", 200, R"({"error":{"code":"missingtitle"}})", false, "Missing parse data."},
      {"a fraction as level", 200, R"({"parse":{"sections":[{"index":"1","line":"a","level":2.5}]}})", false,
       "data did not match any variant of untagged enum StringOrNumber"},
  };
  const std::string key = wikipedia_sections_cache_key("Page", "en");
  const std::string stale = R"([{"id":1,"line":"Old","anchor":null,"number":null,"level":null,"text":"<p>old</p>"}])";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database and one key, so a row left by an earlier case could answer a
    // later one.
    ASSERT_TRUE(db::pool_execute(pool(), "DELETE FROM source_api_cache"));
    if (c.stale_row) {
      put_row(key, stale);
      // Thirty hours is past the day for which a row counts as fresh, so the proxy is asked before
      // the row is considered.
      age(std::chrono::hours{30});
    }
    if (c.status == 200) {
      // Takes back the failure set by an earlier case; otherwise the body set on the next line
      // would not be served.
      wiki.fail(Route::sections, 200);
      wiki.sections("Page", c.body);
    } else {
      wiki.fail(Route::sections, c.status, c.body);
    }
    auto answer = fetch(Json{{"title", "Page"}});
    if (c.error) {
      ASSERT_FALSE(answer);
      EXPECT_NE(answer.error().message.find(c.error), std::string::npos) << answer.error();
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ((*answer)[0]["line"], "Old");
    }
    // Whether the stale list was answered or the error reported, the failed request must leave the
    // row unchanged.
    if (c.stale_row) {
      EXPECT_EQ(cached(key), stale);
    }
  }
}

TEST_F(WikipediaSections, ABlankTitleAsksNothing) {
  auto answer = fetch(Json{{"title", " \n "}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Missing Wikipedia title.");
  // The title is trimmed and refused before any request goes out; the line break counts as blank
  // too.
  EXPECT_EQ(wiki.total(), 0u);
}

TEST_F(WikipediaSections, AnArticleWithoutSectionsIsStoredAsAnEmptyList) {
  // A parse object without sections means an article that has none, unlike a reply without parse,
  // which is an error. The empty list is stored, so the article need not be asked for again while
  // the row is fresh.
  wiki.sections("Stub", R"({"parse":{"title":"Stub"}})");
  auto answer = fetch(Json{{"title", "Stub"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json::array());
  EXPECT_EQ(cached(wikipedia_sections_cache_key("Stub", "en")), "[]");
}

TEST_F(WikipediaSections, AFreshRowThatNoLongerReadsIsAskedForAgain) {
  const std::string key = wikipedia_sections_cache_key("Page", "en");
  // The row is young enough to be used, but its id is a text and its other members are absent, so
  // it does not read as a section list. It counts as no row and is overwritten, not reported as an
  // error.
  put_row(key, R"([{"id":"1"}])");
  article("Page", 1);
  auto answer = fetch(Json{{"title", "Page"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->size(), 1u);
  EXPECT_EQ(wiki.count(Route::sections), 1u);
  EXPECT_NE(cached(key)->find("Body 1"), std::string::npos);
}

}  // namespace wikipedia_sections_test_detail
}  // namespace kerbonix::sources::wikipedia
