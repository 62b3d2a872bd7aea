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

class SearchListings : public ListingsDb {
 protected:
  void SetUp() override {
    ListingsDb::SetUp();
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
    ASSERT_TRUE(r) << c.query << ": " << r.error();
    std::vector<std::string> ids;
    for (const auto& hit : *r) ids.push_back(hit.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.query;
  }
  EXPECT_EQ(text("SELECT COUNT(*) FROM listings"), "10") << "the table is untouched";
}

TEST_F(SearchListings, TitlesBeginningWithTheTypedTextComeFirst) {
  EXPECT_THAT(search("vintage l"), ElementsAre("s1", "s2"))
      << "s2 ranks better on words, but s1's title begins with the text";
  EXPECT_THAT(search("lamp"), ElementsAre("s2", "s1"));
  EXPECT_THAT(search("walnut"), ElementsAre("s9", "s10")) << "a title word weighs more than description words";
  exec("UPDATE listings SET description = 'brass desk light', title = 'Vintage lamp' WHERE id = 's2'");
  EXPECT_THAT(search("vintage"), ElementsAre("s2", "s1")) << "equal relevance: the newer first";
}

TEST_F(SearchListings, HitsCarryTheirMatchedFields) {
  auto r = search_listings(pool(), "Blue-Ray", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  Json hit = records::encode(r->front());
  EXPECT_EQ(hit.dump(),
            R"({"id":"s3","template_id":"t1","status":"draft","title":"Blue-Ray Player",)"
            R"("updated_at":"2024-01-01T00:00:00+00:00","matched_fields":[)"
            R"({"field_path":"title","label":"Title","value":"Blue-Ray Player"}]})");
}

TEST_F(SearchListings, LimitIsClamped) {
  std::string batch = "BEGIN;";
  for (int i = 0; i < 205; ++i) batch += insert_listing_sql("bulk" + std::to_string(i), "bulk item") + ";";
  exec(batch + "COMMIT;");
  EXPECT_EQ(search("bulk").size(), 40u);
  EXPECT_EQ(search("bulk", 7).size(), 7u);
  EXPECT_EQ(search("bulk", 0).size(), 1u);
  EXPECT_EQ(search("bulk", -5).size(), 1u);
  EXPECT_EQ(search("bulk", 1000).size(), 200u);
}

TEST_F(SearchListings, AQueryWithoutWordsReadsNothing) {
  exec("DROP TABLE listings_fts");
  auto empty = search_listings(pool(), " ?! -- ", std::nullopt);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(search_listings(pool(), "lamp", std::nullopt)) << "a real query does reach the database";
}

TEST_F(SearchListings, ADamagedRowIsLeftOutAndReported) {
  exec("UPDATE listings SET ebay_quantity = 1.5 WHERE id = 's2'");
  ::testing::internal::CaptureStderr();
  auto ids = search("vintage");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(ids, ElementsAre("s1"));
  EXPECT_THAT(err, ::testing::HasSubstr("search_listings"));
  EXPECT_THAT(err, ::testing::HasSubstr("s2"));
  EXPECT_THAT(err, ::testing::HasSubstr("`ebay_quantity`"));
}

TEST(SearchPieces, TitlePatternAndLimit) {
  EXPECT_EQ(search_title_pattern("  Vintage L "), "vintage l%");
  EXPECT_EQ(search_title_pattern("50%"), "50%%");
  EXPECT_EQ(search_title_pattern("ÉCLAIR"), "éclair%");
  EXPECT_EQ(search_limit(std::nullopt), 40);
  EXPECT_EQ(search_limit(0), 1);
  EXPECT_EQ(search_limit(1000), 200);
}

}  // namespace
}  // namespace kerbonix::listings::testing
