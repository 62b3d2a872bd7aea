// The list and the search written as text row by row: the same bytes the faces
// write for the encoded vectors, damaged rows left out without a trace.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "listings/listing_reads.hpp"
#include "listings_test_db.hpp"
#include "records/encode.hpp"

namespace kerbonix::listings::testing {
namespace {

// Equal texts, or where they part.
::testing::AssertionResult same_text(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  // Ends at the first differing byte, or at the length of the shorter text when one is a prefix of
  // the other.
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  // Starts the excerpt 80 bytes before the difference: at 200 shows bytes 120 to 279. The test for
  // at < 80 keeps the unsigned subtraction from wrapping, and since from never passes the end of
  // either text, substr cannot throw.
  const std::size_t from = at < 80 ? 0 : at - 80;
  return ::testing::AssertionFailure() << "the texts part at byte " << at << " of " << got.size() << " / "
                                       << expected.size() << "\n got:      …" << got.substr(from, 160)
                                       << "\n expected: …" << expected.substr(from, 160);
}

// Holds one set of rows for the tests below and renders typed results the way they are expected as
// text. Each test compares a function that writes text directly with the dump of the encoded
// values for the same query.
class ListingsAsText : public ListingsDb {
 protected:
  // Listings that reach every member of a summary and every way a value can be
  // written; `damaged` is the newest, `damaged_too` the oldest, so a separator
  // written for a row that is then left out shows at either end.
  void insert_varied_listings() {
    // Gives an SQL literal with a two-digit day: at(9) becomes '2024-02-09T10:00:00.000Z'. Without
    // the zero, day 9 would sort after day 28 as text.
    auto at = [](int day) { return lit("2024-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
                                       "T10:00:00.000Z"); };
    // 'twelve' cannot become a number, so the REAL column keeps it as TEXT and the row fails to
    // decode.
    insert_listing("damaged", "Broken price", {{"price", "'twelve'"}, {"updated_at", at(28)}});
    insert_listing("plain", "Plain", {{"updated_at", at(20)}});
    insert_listing("huge", "Big number", {{"price", "1e16"}, {"updated_at", at(19)}});
    insert_listing("tenth", "A tenth", {{"price", "0.1"}, {"updated_at", at(18)}});
    // The JSON library lays these out otherwise than the stored-text writer does.
    insert_listing("edge1", "Edge 1e15", {{"price", "1e15"}, {"updated_at", at(17)}});
    insert_listing("edge2", "Edge small", {{"price", "1.5e-7"}, {"updated_at", at(16)}});
    insert_listing("edge3", "Edge 5e-5", {{"price", "0.00005"}, {"updated_at", at(15)}});
    insert_listing("neg", "Negative zero", {{"price", "-0.0"}, {"updated_at", at(14)}});
    // One title covers what an encoder has to escape or pass through: a backslash, a tab, a
    // newline, a control character, curly quotes, U+2028, an emoji, a combining accent and DEL.
    // The space after \x7f also ends that hex escape, which would otherwise take in following hex
    // digits.
    insert_listing("unicode", "Ꮳafé “quoted” \\ back\tslash\nline \u2028 sep 🎸 e\u0301 \x7f \x01",
                   {{"price", "19.99"}, {"updated_at", at(13)}, {"description", lit("Ünïcödé")}});
    insert_listing("job", "With a job",
                   {{"updated_at", at(12)},
                    {"job_type", "'kerboai'"},
                    {"job_status", "'running'"},
                    {"job_stage", "'Analysing photos'"},
                    {"job_progress", "42"},
                    {"job_error", lit("Timed out: \"retry\"")},
                    {"job_started_at", at(11)},
                    {"job_updated_at", at(12)}});
    // The JSON columns cover a filled object with a blank member, an empty object and an empty
    // array, because a summary may treat present but empty data differently from none.
    insert_listing("promoted", "Promoted",
                   {{"updated_at", at(11)},
                    {"ebay_promotion_general_ad_id", "'ad-1'"},
                    {"category_id", "'123'"},
                    {"item_specifics_json", lit(R"({"Brand":"Sony","Empty":" "})")},
                    {"discogs_summary_json", "'{}'"},
                    {"ebay_results_json", "'[]'"}});
    insert_listing("photos", "With photos", {{"price", "250"}, {"updated_at", at(10)}});
    // Inserted before p1 but placed after it by order_index, so photos returned in insertion order
    // can be told from photos in their own order.
    insert_photo("p2", "photos", "/photos/b.jpg", 1);
    insert_photo("p1", "photos", "/photos/ä ü.jpg", 0, "2024-01-01T00:00:00+00:00",
                 {{"crop_x", "0.1"}, {"crop_y", "1e-9"}, {"crop_width", "0.333333333333333"},
                  {"rotation_degrees", "90"}});
    // The byte FF occurs in no valid UTF-8, so this title is readable as TEXT by type but broken
    // by content.
    insert_listing("bad_text", "x", {{"updated_at", at(9)}, {"title", "CAST(X'41FF42' AS TEXT)"}});
    insert_listing("damaged_too", "Broken quantity", {{"ebay_quantity", "1.5"}, {"updated_at", at(1)},
                                                       {"price", "'x'"}});
  }

  // What the faces wrote for the vector before answers were written as text.
  template <class T>
  static std::string as_faces_wrote(const std::vector<T>& values) {
    // Compact output with non-ASCII characters left unescaped. The replace handler puts U+FFFD in
    // place of invalid UTF-8, where the library's default handler would throw.
    return records::encode(values).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
};

TEST_F(ListingsAsText, TheListIsTheTextOfTheEncodedSummaries) {
  insert_varied_listings();
  struct Case {
    std::optional<std::string> status;
    std::optional<std::vector<ListingId>> ids;
    std::string what;
  };
  // The ids case asks for the damaged row by name, so an explicit request must not bring it back.
  // An empty vector is a filter that was given, unlike nullopt, and has its own case for that
  // reason.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, "all"},
      {"draft", std::nullopt, "by status"},
      {"sold", std::nullopt, "none of that status"},
      {std::nullopt, std::vector<ListingId>{ListingId::trusted("photos"), ListingId::trusted("unicode"),
                                           ListingId::trusted("damaged")},
       "by ids"},
      {std::nullopt, std::vector<ListingId>{}, "no ids"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    // The typed list supplies the expected value. Its log output is captured separately and
    // dropped, so the log checks below concern the text version alone.
    auto listed = list_listings(pool(), c.status, c.ids);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(listed) << listed.error();
    ::testing::internal::CaptureStderr();
    auto text = list_listings_json(pool(), c.status, c.ids);
    // The capture ends before the assertion. A failing ASSERT returns from the test at once and
    // would leave stderr redirected, and GoogleTest allows one stderr capture at a time.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(text) << text.error();
    EXPECT_TRUE(same_text(*text, as_faces_wrote(*listed))) << c.what;
    // The searched text has no closing quote after damaged, so it also matches the id damaged_too.
    EXPECT_THAT(*text, ::testing::Not(::testing::HasSubstr(R"("id":"damaged)"))) << c.what;
    if (c.what == "all") {
      EXPECT_THAT(err, ::testing::HasSubstr("list_listings: left out listing damaged"));
      EXPECT_THAT(err, ::testing::HasSubstr("damaged_too"));
      // These three pin the number layout of the JSON library itself: an exponent with a sign and
      // at least two digits, so a stored 1.5e-7 reads 1.5e-07.
      EXPECT_THAT(*text, ::testing::HasSubstr(R"("price":1e+15,)"));
      EXPECT_THAT(*text, ::testing::HasSubstr(R"("price":1.5e-07,)"));
      EXPECT_THAT(*text, ::testing::HasSubstr(R"("crop_y":1e-09,)"));
    }
  }
  auto none = list_listings_json(pool(), "sold", std::nullopt);
  ASSERT_TRUE(none);
  // No rows must still give a complete array, with neither an empty text nor a stray separator.
  EXPECT_EQ(*none, "[]");
}

TEST_F(ListingsAsText, SearchHitsAreTheTextOfTheEncodedHits) {
  insert_varied_listings();
  insert_listing("symbol", "Sony Ⓐ “mark”", {{"updated_at", "'2024-02-05T00:00:00.000Z'"}});
  struct Case {
    const char* query;
    std::size_t hits;
  };
  // "Ⓐ" is a word the index never holds, so that query reads the documents instead.
  for (const auto& c : std::vector<Case>{{"photos", 1}, {"edge", 3}, {"quoted", 1}, {"Ⓐ", 1}, {"sony Ⓐ", 2},
                                         {"nothing-like-this", 0}, {" ?! ", 0}}) {
    ::testing::internal::CaptureStderr();
    auto hits = search_listings(pool(), c.query, std::nullopt);
    auto text = search_listings_json(pool(), c.query, std::nullopt);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(hits) << hits.error();
    ASSERT_TRUE(text) << text.error();
    // The counts follow from the inserted rows. "edge" finds edge1, edge2 and edge3. "sony Ⓐ"
    // finds both symbol and promoted, whose brand is Sony, because the symbol adds no search term
    // next to a real word; alone it finds just symbol.
    EXPECT_EQ(hits->size(), c.hits) << c.query;
    EXPECT_TRUE(same_text(*text, as_faces_wrote(*hits))) << c.query;
  }
  auto limited = search_listings_json(pool(), "edge", 2);
  ASSERT_TRUE(limited);
  // Three rows match "edge", so two results show that the limit took effect.
  EXPECT_EQ(nlohmann::json::parse(*limited).size(), 2u);
}

TEST_F(ListingsAsText, TheCommandsAnswerWithTheText) {
  insert_varied_listings();
  // The application state shares this fixture's pool, so the commands read the rows inserted
  // above.
  auto app = make_app();
  struct Case {
    const char* command;
    Json args;
    std::string expected;
  };
  ::testing::internal::CaptureStderr();
  // The expected texts come from calling the functions directly. These calls log the damaged rows
  // too, which is why the capture starts before the table is built.
  const std::vector<Case> cases{
      {"list_listings", Json::object(), *list_listings_json(pool(), std::nullopt, std::nullopt)},
      {"list_listings", Json{{"ids", {"job", "photos"}}},
       *list_listings_json(pool(), std::nullopt, std::vector<ListingId>{ListingId::trusted("job"), ListingId::trusted("photos")})},
      {"search_listings", Json{{"query", "edge"}, {"limit", 2}}, *search_listings_json(pool(), "edge", 2)},
  };
  for (const auto& c : cases) {
    std::optional<app::CommandAnswer> answer;
    bool ok = false;
    // The optional tells a callback that never ran from one that reported failure. Nothing waits
    // after run_command, so the callback must have run by the time it returns.
    app::run_command(*app, c.command, c.args, [&](bool success, app::CommandAnswer a) {
      ok = success;
      answer = std::move(a);
    });
    ASSERT_TRUE(answer);
    ASSERT_TRUE(ok) << Json(*answer);
    // Must stop the test on null, since the next line dereferences the pointer.
    ASSERT_NE(answer->raw_text(), nullptr) << c.command << " answered with a value, not text";
    EXPECT_TRUE(same_text(*answer->raw_text(), c.expected)) << c.command;
  }
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace kerbonix::listings::testing
