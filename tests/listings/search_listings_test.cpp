// Full-text search over listings: safe queries, ranking, limits, damaged rows.

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listings/listing_reads.hpp"
#include "listings_test_db.hpp"
#include "records/encode.hpp"

namespace kerbonix::listings::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Runs listing searches against a database of ten rows and checks which ids come back, in what
// order, with which matched fields, and what odd input does. SetUp runs before each test, so a
// test may add or rewrite rows, or even drop the index table, for its own purpose. Most tests go
// through search(), which reduces the hits to ids in result order; those that need the error or
// the full hit call search_listings themselves. The last test checks the title pattern and the
// limit as plain functions, without a database.
class SearchListings : public ListingsDb {
 protected:
  void SetUp() override {
    ListingsDb::SetUp();
    // Extra column values are SQL literals, so a text value carries its own single quotes inside
    // the C++ string.
    insert_listing("s1", "Vintage lamp", {{"description", "'brass desk light'"}, {"updated_at", "'2024-01-01'"}});
    insert_listing("s2", "Lamp, vintage",
                   {{"description", "'vintage vintage vintage lamp lamp lamp'"}, {"updated_at", "'2024-01-02'"}});
    insert_listing("s3", "Blue-Ray Player", {{"description", "'plays discs'"}});
    insert_listing("s4", "Café table", {{"description", "'École style'"}});
    insert_listing("s5", "NEAR mint record", {{"description", "'near perfect'"}});
    insert_listing("s6", "50% off bundle");
    insert_listing("s7", "x-ray film", {{"description", R"('quote "special" *star* (a) {b} ^c')"}});
    insert_listing("s8", "日本語テキスト");
    insert_listing("s9", "Old walnut box");
    insert_listing("s10", "Sewing kit", {{"description", "'walnut walnut handle'"}});
  }

  // Keeps the order of the hits, so ElementsAre on the result checks ranking. A failed search is
  // recorded as a test failure and gives an empty list, so the calling test runs on but cannot
  // pass, even where it expects no hits.
  std::vector<std::string> search(std::string_view query, std::optional<std::int64_t> limit = std::nullopt) {
    auto r = search_listings(pool(), query, limit);
    EXPECT_TRUE(r) << query << ": " << r.error();
    std::vector<std::string> ids;
    if (r) {
      for (const auto& hit : *r) ids.push_back(hit.id);
    }
    return ids;
  }
};

TEST_F(SearchListings, AnyTypedTextIsSafe) {
  struct Case {
    std::string query;
    std::vector<std::string> ids;  // in any order
  };
  // Operators and punctuation count as typed text. "vintage NOT lamp" finds nothing because no row
  // has a word starting with "not", while "-vintage" is just "vintage". Words match by their
  // beginning ("vint" finds "Vintage") and may be spread over fields: "near(mint perfect)" finds
  // s5, with "mint" in the title and "perfect" in the description.
  const std::vector<Case> cases{
      {"blue-ray", {"s3"}},
      {"ray", {"s3", "s7"}},
      {"vint", {"s1", "s2"}},
      {"lamp*", {"s1", "s2"}},
      {"\"vintage lamp\"", {"s1", "s2"}},
      {"-vintage", {"s1", "s2"}},
      {"vintage NOT lamp", {}},
      {"NEAR", {"s5"}},
      {"near(mint perfect)", {"s5"}},
      {"mint NEAR/ record", {"s5"}},
      {"NEAR/2 mint", {}},
      {"title:lamp", {}},
      {"{title} : lamp", {}},
      {"lamp AND", {}},
      {"\"", {}},
      {"\"\"", {}},
      {"*", {}},
      {"^", {}},
      {"(", {}},
      {"special star", {"s7"}},
      {"'; DROP TABLE listings; --", {}},
      {"café", {"s4"}},
      {"CAFE", {"s4"}},
      {"école", {"s4"}},
      {"日本", {"s8"}},
      {"50%", {"s6"}},
      {"_lamp", {"s1", "s2"}},
  };
  for (const Case& c : cases) {
    auto r = search_listings(pool(), c.query, std::nullopt);
    // ASSERT rather than EXPECT, because the loop below dereferences the result.
    ASSERT_TRUE(r) << c.query << ": " << r.error();
    std::vector<std::string> ids;
    for (const auto& hit : *r) ids.push_back(hit.id);
    // Only membership matters here, so the ids are sorted to match the expected lists, which are
    // written in sorted order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.query;
  }
  EXPECT_EQ(text("SELECT COUNT(*) FROM listings"), "10") << "the table is untouched";
}

TEST_F(SearchListings, TitlesBeginningWithTheTypedTextComeFirst) {
  EXPECT_THAT(search("vintage l"), ElementsAre("s1", "s2"))
      << "s2 ranks better on words, but s1's title begins with the text";
  // Here s2 has the title that begins with the text, "Lamp, vintage", so the order is the reverse
  // of the search above.
  EXPECT_THAT(search("lamp"), ElementsAre("s2", "s1"));
  // Neither title begins with "walnut", so relevance decides: one hit in the title of s9 beats two
  // in the description of s10.
  EXPECT_THAT(search("walnut"), ElementsAre("s9", "s10")) << "a title word weighs more than description words";
  // Gives s2 the same title and description as s1, which leaves the update time, 2024-01-02
  // against 2024-01-01, to settle the order.
  exec("UPDATE listings SET description = 'brass desk light', title = 'Vintage lamp' WHERE id = 's2'");
  EXPECT_THAT(search("vintage"), ElementsAre("s2", "s1")) << "equal relevance: the newer first";
}

TEST_F(SearchListings, HitsCarryTheirMatchedFields) {
  auto r = search_listings(pool(), "Blue-Ray", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  Json hit = records::encode(r->front());
  // Comparing the whole text also fixes the order of the keys. The description, "plays discs",
  // holds neither typed word, so the title is the only matched field.
  EXPECT_EQ(hit.dump(),
            R"({"id":"s3","template_id":"t1","status":"draft","title":"Blue-Ray Player",)"
            R"("updated_at":"2024-01-01T00:00:00+00:00","matched_fields":[)"
            R"({"field_path":"title","label":"Title","value":"Blue-Ray Player"}]})");
}

TEST_F(SearchListings, LimitIsClamped) {
  // 205 rows are more than the largest limit of 200, so the last check sees the cap at work and
  // not just the end of the data. The inserts are joined into one transaction and sent in a single
  // exec.
  std::string batch = "BEGIN;";
  for (int i = 0; i < 205; ++i) batch += insert_listing_sql("bulk" + std::to_string(i), "bulk item") + ";";
  exec(batch + "COMMIT;");
  // Without a limit 40 hits come back. Zero and negative limits are raised to 1, and 1000 is
  // lowered to 200.
  EXPECT_EQ(search("bulk").size(), 40u);
  EXPECT_EQ(search("bulk", 7).size(), 7u);
  EXPECT_EQ(search("bulk", 0).size(), 1u);
  EXPECT_EQ(search("bulk", -5).size(), 1u);
  EXPECT_EQ(search("bulk", 1000).size(), 200u);
}

TEST_F(SearchListings, AQueryWithoutWordsReadsNothing) {
  // With the index table gone, a search that reads it fails. The success below therefore shows
  // that a query of punctuation alone is answered before the database is asked, and the "lamp"
  // query confirms that the drop had its effect.
  exec("DROP TABLE listings_fts");
  auto empty = search_listings(pool(), " ?! -- ", std::nullopt);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(search_listings(pool(), "lamp", std::nullopt)) << "a real query does reach the database";
}

TEST_F(SearchListings, ADamagedRowIsLeftOutAndReported) {
  // A fraction in this column makes the row unreadable for the search. The search as a whole still
  // succeeds, returns the other match, and names itself, the row and the column on stderr.
  exec("UPDATE listings SET ebay_quantity = 1.5 WHERE id = 's2'");
  ::testing::internal::CaptureStderr();
  // Has to run between the start and the end of the capture, or the report would be missed.
  auto ids = search("vintage");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(ids, ElementsAre("s1"));
  EXPECT_THAT(err, ::testing::HasSubstr("search_listings"));
  EXPECT_THAT(err, ::testing::HasSubstr("s2"));
  EXPECT_THAT(err, ::testing::HasSubstr("`ebay_quantity`"));
}

// The index's tokenizer and the word rule cut text differently: symbol letters
// such as Ⓐ are words to the rule but never reach the index, and a combining
// accent splits a word for the rule but not for the tokenizer.
TEST_F(SearchListings, ATitleIsFoundByEachOfItsOwnWordsAsTyped) {
  const std::vector<std::string> titles{
      "Sony Ⓐ",
      "Poke\u0301mon Card",            // accent typed as a combining mark
      "Vie\u0323\u0302t Nam stamp",     // two combining marks on one letter
      "Việt Nam coin",                  // the same letter precomposed
      "Ko\u0304\u0323ken bowl",         // marks that do not compose
      "ＡＢＣ Ｔｏｙ",                  // full-width letters
      "Ⓐ Ⓑ",                            // only symbol letters
      "हिन्दी किताब",
  };
  // All titles are stored before the first search, so each is looked up among the others. Several
  // share words, such as the two with "Nam", which is why the checks ask for Contains and not for
  // an exact list.
  for (std::size_t i = 0; i < titles.size(); ++i) insert_listing("u" + std::to_string(i), titles[i]);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string id = "u" + std::to_string(i);
    EXPECT_THAT(search(titles[i]), ::testing::Contains(id)) << titles[i];
    // Cuts the title at ASCII spaces: "Sony Ⓐ" gives "Sony" and then "Ⓐ". After the last word,
    // start is one past the size, which ends the loop.
    std::size_t start = 0;
    while (start < titles[i].size()) {
      std::size_t end = titles[i].find(' ', start);
      if (end == std::string::npos) end = titles[i].size();
      const std::string word = titles[i].substr(start, end - start);
      EXPECT_THAT(search(word), ::testing::Contains(id)) << titles[i] << " by " << word;
      start = end + 1;
    }
  }
}

TEST_F(SearchListings, AnAccentedWordMatchesInEitherForm) {
  struct Case {
    std::string title;
    std::string query;
  };
  // Title and query differ in how the accents are encoded, and some also in case or length: "POKE"
  // with a combining accent must find the precomposed "Pokémon" by its beginning.
  const std::vector<Case> cases{
      {"Pokémon Card", "Poke\u0301mon"},
      {"Poke\u0301mon Card", "Pokémon"},
      {"Pokémon Card", "POKE\u0301"},
      {"Poke\u0301mon Card", "poké"},
      {"Việt Nam", "Vie\u0323\u0302t"},
      {"Vie\u0323\u0302t Nam", "Việt"},
      {"Vie\u0302\u0323t Nam", "Việt"},  // marks in an order no normal form uses
      {"Vie\u0323\u0302t Nam", "Vie\u0302\u0323t"},
      {"ＳＯＮＹ Ｗａｌｋｍａｎ", "ｓｏｎｙ ｗａｌｋ"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    insert_listing("f" + std::to_string(i), cases[i].title);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_THAT(search(cases[i].query), ::testing::Contains("f" + std::to_string(i)))
        << cases[i].title << " by " << cases[i].query;
  }
  // Many titles here match the first word, but none holds "stamp", so one matching word is not
  // enough.
  EXPECT_THAT(search("Việt stamp"), ::testing::IsEmpty()) << "every word still has to be found";
}

TEST_F(SearchListings, WordsTheIndexCannotHoldAreLookedForInTheDocuments) {
  insert_listing("a1", "Sony Ⓐ", {{"updated_at", "'2024-02-01'"}});
  insert_listing("a2", "Ⓐ Ⓑ", {{"updated_at", "'2024-03-01'"}});
  insert_listing("a3", "Plain box", {{"description", "'marked Ⓑ on the lid'"}, {"updated_at", "'2024-04-01'"}});
  insert_listing("a4", "★ ♥ ©");

  // The lower-case circled letter finds the upper-case one. Of the two rows that hold it, a2 is
  // dated March and a1 February.
  EXPECT_THAT(search("ⓐ"), ElementsAre("a2", "a1")) << "newest first";
  EXPECT_THAT(search("Ⓑ"), ElementsAre("a3", "a2")) << "any indexed field, as for indexed words";
  EXPECT_THAT(search("Ⓐ Ⓑ"), ElementsAre("a2"));
  EXPECT_THAT(search("ⓐ", 1), ElementsAre("a2"));
  EXPECT_THAT(search("Ⓒ"), ::testing::IsEmpty());
  // Mixes an indexed word with one the index cannot hold; both have to be present, so a2, which
  // has only the symbol, drops out.
  EXPECT_THAT(search("Sony Ⓐ"), ElementsAre("a1"));
  EXPECT_THAT(search("★ ♥ ©"), ::testing::IsEmpty()) << "a title of symbols only has no words to find it by";

  auto r = search_listings(pool(), "Ⓐ", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  // The newest hit comes first, so back() is a1.
  Json hit = records::encode(r->back());
  EXPECT_EQ(hit["matched_fields"].dump(), R"([{"field_path":"title","label":"Title","value":"Sony Ⓐ"}])");
}

TEST_F(SearchListings, MatchedFieldsAgreeAcrossAccentForms) {
  // The title uses a combining accent and the description a precomposed one. The query matches
  // both, so both fields must be reported, title first.
  insert_listing("m1", "Poke\u0301mon Card", {{"description", "'Pokémon booster'"}});
  auto r = search_listings(pool(), "Pokémon", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  Json fields = records::encode(r->front())["matched_fields"];
  ASSERT_EQ(fields.size(), 2u) << fields.dump();
  EXPECT_EQ(fields[0]["field_path"], "title");
  EXPECT_EQ(fields[1]["field_path"], "description");
}

TEST(SearchPieces, TitlePatternAndLimit) {
  // Outer spaces are dropped, letters are lowered, including accented ones, and one "%" is added
  // at the end. A typed "%" stays as it is, so "50%" becomes "50%%".
  EXPECT_EQ(search_title_pattern("  Vintage L "), "vintage l%");
  EXPECT_EQ(search_title_pattern("50%"), "50%%");
  EXPECT_EQ(search_title_pattern("ÉCLAIR"), "éclair%");
  EXPECT_EQ(search_limit(std::nullopt), 40);
  EXPECT_EQ(search_limit(0), 1);
  EXPECT_EQ(search_limit(1000), 200);
}

}  // namespace
}  // namespace kerbonix::listings::testing
