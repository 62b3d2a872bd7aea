// The Wikipedia records: the proxy's answers decoded, the program's own
// records written and read back, and the stored summary.

#include <gtest/gtest.h>

#include <string>

#include "sources/wikipedia/wikipedia_records.hpp"

namespace kerbonix::sources::wikipedia {
namespace wikipedia_records_test_detail {

// Decoding takes two steps: the parser checks the shape of the proxy's answer, then the conversion
// fills in what is missing, with no results, zero hits and no next offset.
TEST(WikipediaRecords, SearchAnswersBecomePages) {
  struct Case {
    const char* body;
    std::size_t results;
    std::int64_t total_hits;
    std::optional<std::int64_t> next_offset;
  };
  // The hit total comes only from searchinfo and is not counted from the list, so the fourth
  // answer gives two results and a total of 0. Its next offset is the 20 in sroffset; an empty
  // "continue" gives none. Whitespace after the value is accepted.
  const Case cases[] = {
      {"{}", 0, 0, std::nullopt},
      {R"({"query":{"searchinfo":{"totalhits":12}}})", 0, 12, std::nullopt},
      {R"({"query":{"searchinfo":{}}})", 0, 0, std::nullopt},
      {R"({"query":{"search":[{"title":"A","pageid":1},{"title":"B","pageid":-2,"snippet":"<b>x</b>"}]},
          "continue":{"sroffset":20,"continue":"-||"}})",
       2, 0, 20},
      {"{\"continue\":{}}  \r\n\t", 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    auto raw = parse_wikipedia_search_response_raw(c.body);
    ASSERT_TRUE(raw) << c.body << ": " << raw.error();
    const WikipediaSearchResponse page = wikipedia_search_response_from_raw(*raw);
    EXPECT_EQ(page.results.size(), c.results) << c.body;
    EXPECT_EQ(page.total_hits, c.total_hits) << c.body;
    EXPECT_EQ(page.next_offset, c.next_offset) << c.body;
  }
  // Picks the two-hit answer by its index, so a case inserted before it would change what is
  // checked here.
  auto raw = parse_wikipedia_search_response_raw(cases[3].body);
  ASSERT_TRUE(raw);
  const WikipediaSearchResponse page = wikipedia_search_response_from_raw(*raw);
  // A negative page id is kept, the markup stays in the snippet, and the absent word count and
  // timestamp are empty rather than zero.
  EXPECT_EQ(page.results[1], (WikipediaSearchResult{"B", -2, "<b>x</b>", std::nullopt, std::nullopt}));
}

TEST(WikipediaRecords, BrokenAnswersFailWithTheReadersMessage) {
  struct Case {
    const char* body;
    const char* message_part;
  };
  // An absent "search" is fine but a null one is not. 9223372036854775808 is one above the largest
  // signed 64-bit value, so it is reported as a bad value, not a bad type. The repeated unknown
  // key "a" is tolerated, which leaves the trailing text as the error, while repeating the known
  // key "query" is refused.
  const Case cases[] = {
      {R"({"query":{"search":[{"title":"A"}]}})", "missing field `pageid`"},
      {R"({"query":{"search":[{"title":"A","pageid":1.5}]}})", "invalid type"},
      {R"({"query":{"search":null}})", "invalid type: null"},
      {R"({"query":{"search":[{"title":"A","pageid":9223372036854775808}]}})", "invalid value"},
      {R"({} x)", "trailing characters"},
      {R"({"a":1,"a":2}{})", "trailing characters"},
      {R"({"query":{},"query":{}})", "duplicate field `query`"},
  };
  for (const Case& c : cases) {
    auto raw = parse_wikipedia_search_response_raw(c.body);
    ASSERT_FALSE(raw) << c.body;
    EXPECT_NE(raw.error().message.find(c.message_part), std::string::npos) << c.body << ": " << raw.error();
  }
}

TEST(WikipediaRecords, SectionItemsTakeTextOrNumber) {
  auto parsed = parse_wikipedia_sections_response(
      R"({"parse":{"sections":[{"index":"1","line":"A","number":2,"level":"2","toclevel":1},
                               {"index":"x","line":"B","number":"1.2","level":3}]}})");
  ASSERT_TRUE(parsed) << parsed.error();
  const auto& items = parsed->parse->sections;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(string_or_number_text(*items[0].number), "2");
  // The variant keeps the kind that was sent: level "2" stays text and toclevel 1 stays an
  // integer. Code that needs a number has to convert it.
  EXPECT_EQ(std::get<std::string>(items[0].level->value), "2");
  EXPECT_EQ(std::get<std::int64_t>(items[0].toclevel->value), 1);

  // A fraction, a boolean and an integer too large for 64 signed bits all fit neither kind, and
  // all end in the same message.
  for (const char* bad : {R"({"parse":{"sections":[{"toclevel":1.5}]}})", R"({"parse":{"sections":[{"level":true}]}})",
                          R"({"parse":{"sections":[{"number":18446744073709551615}]}})"}) {
    auto failed = parse_wikipedia_sections_response(bad);
    ASSERT_FALSE(failed) << bad;
    EXPECT_NE(failed.error().message.find("data did not match any variant of untagged enum StringOrNumber"),
              std::string::npos)
        << failed.error();
  }
  // Unlike number, level and toclevel, the index accepts text only, so a bare 1 is refused where
  // "1" is read.
  auto numeric_index = parse_wikipedia_sections_response(R"({"parse":{"sections":[{"index":1}]}})");
  ASSERT_FALSE(numeric_index);
  EXPECT_NE(numeric_index.error().message.find("invalid type"), std::string::npos);
}

TEST(WikipediaRecords, TheNumberViewOfAText) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> number;
  };
  // The whole text must be a number: one leading sign is allowed, spaces and trailing letters are
  // not. Both ends of the signed 64-bit range are read, and one step above the top gives no number
  // instead of wrapping round.
  const Case cases[] = {
      {"12", 12},   {"+7", 7},  {"-3", -3}, {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
      {" 1", std::nullopt}, {"1a", std::nullopt}, {"+-1", std::nullopt}, {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt}, {"T-1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(string_or_number_as_i64(StringOrNumber{c.text}), c.number) << c.text;
}

TEST(WikipediaRecords, TheStoredSummaryRoundTrips) {
  auto bare = parse_wikipedia_summary_json(R"({"status":"ready","unknown":1})");
  ASSERT_TRUE(bare) << bare.error();
  // Absent values are written as null, but an empty used_results is left out altogether. The
  // unknown key from the input is dropped.
  EXPECT_EQ(encode_wikipedia_summary_json(*bare),
            R"({"status":"ready","title":null,"description":null,"extract":null,"url":null,"thumbnail_url":null,)"
            R"("language":null,"fields":null,"notes":null})");

  WikipediaSummary nested;
  nested.status = "ready";
  nested.title = "Inner";
  nested.fields = WikipediaSummaryFields{{"title", "Inner"}};
  // The copy is taken before the history is set, so the outer summary holds one nested entry and
  // that entry holds none.
  WikipediaSummary outer = nested;
  outer.title = "Outer";
  outer.notes = std::vector<std::string>{"n"};
  outer.used_results = {nested};
  const std::string text = encode_wikipedia_summary_json(outer);
  EXPECT_NE(text.find(R"("used_results":[{"status":"ready","title":"Inner")"), std::string::npos) << text;
  // The nested one has no history of its own: its key is left out.
  EXPECT_EQ(text.find("used_results", text.find("used_results") + 1), std::string::npos) << text;
  auto back = parse_wikipedia_summary_json(text);
  ASSERT_TRUE(back) << back.error();
  // Equality here also depends on the missing used_results of the nested summary being read as an
  // empty list.
  EXPECT_EQ(*back, outer);

  struct Bad {
    const char* text;
    const char* message_part;
  };
  // The used_results key may be missing but may not be null, and the values in "fields" must be
  // text, so {"a":1} is refused.
  const Bad bad[] = {
      {R"({"title":"x"})", "missing field `status`"},
      {R"({"status":"ready","used_results":null})", "invalid type: null"},
      {R"({"status":"ready","fields":{"a":1}})", "invalid type"},
      {R"({"status":"ready","status":"idle"})", "duplicate field `status`"},
      {R"({"status":"ready"} {})", "trailing characters"},
  };
  for (const Bad& b : bad) {
    auto failed = parse_wikipedia_summary_json(b.text);
    ASSERT_FALSE(failed) << b.text;
    EXPECT_NE(failed.error().message.find(b.message_part), std::string::npos) << b.text << ": " << failed.error();
  }
}

TEST(WikipediaRecords, ALongChainOfHistoryIsRefusedNotOverflowed) {
  std::string text;
  // Each round opens an object and an array, so 200 rounds nest 400 levels around the innermost
  // object. The brackets are closed again below, which leaves well-formed JSON whose depth is the
  // only reason to refuse it.
  for (int i = 0; i < 200; ++i) text += R"({"status":"ready","used_results":[)";
  text += R"({"status":"ready"})";
  for (int i = 0; i < 200; ++i) text += "]}";
  EXPECT_FALSE(parse_wikipedia_summary_json(text));
}

TEST(WikipediaRecords, PagesAndSectionsAreWrittenWithEveryKey) {
  WikipediaSearchResponse page;
  page.results.push_back(WikipediaSearchResult{"A", 1, std::nullopt, 5, std::nullopt});
  // A negative total is not corrected: it is written and read back as -1.
  page.total_hits = -1;
  EXPECT_EQ(encode_wikipedia_search_response(page),
            R"({"results":[{"title":"A","page_id":1,"snippet":null,"wordcount":5,"timestamp":null}],)"
            R"("total_hits":-1,"next_offset":null})");
  // The decoder takes a Json value, so this round trip uses the serializer that builds one and not
  // the text encoder checked above.
  auto back = decode_wikipedia_search_response(serialize_wikipedia_search_response(page));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, page);
  // The proxy spells the key "pageid", the program's own record "page_id". The two readers do not
  // accept each other's spelling, so a raw hit cannot pass for a stored one.
  auto wrong_key = decode_wikipedia_search_result(Json::parse(R"({"title":"A","pageid":1})"));
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.error().message, "missing field `page_id`");

  // One section has every member set and the other only its id and line, so both the filled and
  // the null form of each optional member are written and read back.
  const std::vector<WikipediaSection> sections = {WikipediaSection{3, "Early life", "Early_life", "1", 1, "<p>x</p>"},
                                                  WikipediaSection{0, "Notes", std::nullopt, std::nullopt,
                                                                   std::nullopt, std::nullopt}};
  const std::string text = encode_wikipedia_sections_json(sections);
  EXPECT_EQ(text, R"([{"id":3,"line":"Early life","anchor":"Early_life","number":"1","level":1,"text":"<p>x</p>"},)"
                  R"({"id":0,"line":"Notes","anchor":null,"number":null,"level":null,"text":null}])");
  auto read = parse_wikipedia_sections_json(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sections);
  // The line is required as well as the id. In the program's own sections the level must be a
  // number: "2" is refused here, though the proxy's sections may carry it as text.
  EXPECT_FALSE(parse_wikipedia_sections_json(R"([{"id":1}])"));
  EXPECT_FALSE(parse_wikipedia_sections_json(R"([{"id":1,"line":"a","level":"2"}])"));
}

}  // namespace wikipedia_records_test_detail
}  // namespace kerbonix::sources::wikipedia
