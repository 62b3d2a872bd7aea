// Scoring Discogs search hits against what was searched for, and their order.

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sources/discogs/discogs_ranking.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_ranking_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Texts = std::vector<std::string>;

// Sets just the three fields that differ between hits and leaves score and reasons for the scorer
// to fill in.
DiscogsSearchResult ranking_hit(std::int64_t id, std::string kind, std::optional<std::string> title) {
  DiscogsSearchResult hit;
  hit.id = id;
  hit.kind = std::move(kind);
  hit.title = std::move(title);
  return hit;
}

TEST(DiscogsMatchText, NormalizedForms) {
  // A letter outside ASCII acts as a separator, just like punctuation, so the "ö" splits the name
  // into "mot" and "rhead".
  EXPECT_EQ(normalize_discogs_match_text("Motörhead: Ace of Spades!"), "mot rhead ace of spades");
  EXPECT_EQ(normalize_discogs_match_text("  ?? "), "");
  // Lower-casing has to come before non-ASCII characters are replaced; in the other order the sign
  // would be lost and "ing" would remain.
  EXPECT_EQ(normalize_discogs_match_text("\u212Aing"), "king");  // the Kelvin sign lower-cases to k
  // Artist text also loses words made of digits alone, which removes "182" and the leading "4"
  // below. "10cc" and "2Pac" mix digits and letters and stay whole.
  EXPECT_EQ(normalize_discogs_artist_text("Blink-182"), "blink");
  EXPECT_EQ(normalize_discogs_artist_text("10cc"), "10cc");
  EXPECT_EQ(normalize_discogs_artist_text("2Pac"), "2pac");
  EXPECT_EQ(normalize_discogs_artist_text("4 Non Blondes"), "non blondes");
  EXPECT_EQ(normalize_discogs_artist_text("1999"), "");
  // No artist stays nullopt, which is different from "1999", an artist whose text normalizes to
  // nothing.
  EXPECT_EQ(normalize_discogs_artist_text(std::nullopt), std::nullopt);
  // The ratio is shared words over distinct words in both texts: b and c out of a, b, c and d is
  // 2/4. Repeated words count once, so "a a b" equals "a b", and an empty side gives 0.
  EXPECT_DOUBLE_EQ(token_overlap_ratio("a b c", "b c d"), 0.5);
  EXPECT_DOUBLE_EQ(token_overlap_ratio("a a b", "a b"), 1.0);
  EXPECT_DOUBLE_EQ(token_overlap_ratio("", "a"), 0.0);
}

// A score starts from points for the source and adds the matches: text gives 44, a matching kind
// 3, an exact full title 18, an exact title 20 and an exact artist 14, which makes 99. The same
// hit found by barcode starts at 62, would reach 117 and is cut to 100.
TEST(DiscogsHitScoring, PointsAndReasonsPerCase) {
  struct Case {
    const char* name;
    const char* source;
    std::optional<std::string> artist;
    std::optional<std::string> title;
    // Compared with the hit's kind ignoring letter case but as a whole word, so "releases" does
    // not match "release". Two empty kinds do match and earn the 3 points.
    const char* expected_kind;
    DiscogsSearchResult hit;
    double score;
    Texts reasons;
  };
  const std::vector<Case> cases = {
      {"everything matches", "text", "Pink Floyd", "The Wall", "release",
       ranking_hit(1, "Release", "Pink Floyd - The Wall"), 99,
       {"source:text", "kind_match", "full_exact", "title_exact", "artist_exact"}},
      {"capped at 100", "barcode", "Pink Floyd", "The Wall", "release",
       ranking_hit(1, "release", "Pink Floyd - The Wall"), 100,
       {"source:barcode", "kind_match", "full_exact", "title_exact", "artist_exact"}},
      {"no title, other kind", "manual", std::nullopt, "x", "master", ranking_hit(1, "release", std::nullopt), 26,
       {"source:manual"}},
      {"blank title of the kind", "catalog_number", std::nullopt, std::nullopt, "release",
       ranking_hit(1, "release", "   "), 47, {"source:catalog_number", "kind_match"}},
      {"kind lengths differ", "title", std::nullopt, std::nullopt, "releases", ranking_hit(1, "release", "A"), 30,
       {"source:title"}},
      {"empty kinds match", "other", std::nullopt, std::nullopt, "", ranking_hit(1, "", "A"), 28,
       {"source:other", "kind_match"}},
      {"title contained", "title", std::nullopt, "Wall", "", ranking_hit(1, "master", "Pink Floyd - The Wall"),
       30 + 12 + 14, {"source:title", "full_contains", "title_contains"}},
      {"substring, not words", "title", std::nullopt, "cat", "", ranking_hit(1, "master", "Concat"), 30 + 12 + 14,
       {"source:title", "full_contains", "title_contains"}},
      {"strong title overlap", "manual", std::nullopt, "dark side of moon", "",
       ranking_hit(1, "master", "Moon Dark Side Of The"), 36 + 10, {"source:manual", "title_overlap_strong"}},
      {"partial title overlap", "manual", std::nullopt, "wish you were here", "",
       ranking_hit(1, "master", "Here We Were"), 36 + 6, {"source:manual", "title_overlap_partial"}},
      {"artist overlap strong", "text", "The Beatles Band", "Help", "",
       ranking_hit(1, "master", "Beatles Band - Help"), 44 + 20 + 9,
       {"source:text", "title_exact", "artist_overlap_strong"}},
      {"artist overlap partial", "text", "Simon Garfunkel", "Bookends", "",
       ranking_hit(1, "master", "Simon Garfunkel Trio Band - Bookends"), 44 + 20 + 5,
       {"source:text", "title_exact", "artist_overlap_partial"}},
      {"artist only in full title", "text", "Queen", "Greatest Hits", "", ranking_hit(1, "master", "Queen Hits"),
       44 + 3, {"source:text", "artist_in_full_title"}},
      {"title without letters gives only the full check", "manual", std::nullopt, "???", "",
       ranking_hit(1, "master", "Anything"), 36 + 12, {"source:manual", "full_contains"}},
      {"title without letters against a title without letters", "manual", std::nullopt, "???", "",
       ranking_hit(1, "master", "!!"), 36 + 18, {"source:manual", "full_exact"}},
      {"earlier score and reasons replaced", "title", std::nullopt, std::nullopt, "",
       [] {
         // This hit arrives with a score and a reason from before. The expected 30 points and
         // single reason show that scoring starts afresh and does not add to them.
         auto hit = ranking_hit(1, "master", "A");
         hit.score = 90;
         hit.reasons = Texts{"old"};
         return hit;
       }(),
       30, {"source:title"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The views borrow the strings of the case, which stay in place for the whole loop.
    std::optional<std::string_view> artist = c.artist ? std::optional<std::string_view>(*c.artist) : std::nullopt;
    std::optional<std::string_view> title = c.title ? std::optional<std::string_view>(*c.title) : std::nullopt;
    auto scored = score_discogs_search_result({c.hit}, c.source, artist, title, c.expected_kind);
    ASSERT_EQ(scored.size(), 1u);
    EXPECT_EQ(scored[0].score, c.score);
    ASSERT_TRUE(scored[0].reasons.has_value());
    EXPECT_THAT(*scored[0].reasons, ElementsAreArray(c.reasons));
  }
}

TEST(DiscogsHitScoring, OrderIsScoreThenTitleBytesStable) {
  // Hits 2 and 4 tie on both score and title, so just a stable sort keeps them in their input
  // order. Hit 3 has title "ab", which sorts before "b", yet it comes after hit 1 because its
  // score is lower.
  std::vector<DiscogsSearchResult> hits = {ranking_hit(1, "release", "b"), ranking_hit(2, "release", "a"),
                                           ranking_hit(3, "master", "ab"), ranking_hit(4, "release", "a"),
                                           ranking_hit(5, "release", std::nullopt)};
  auto ordered = score_discogs_search_result(hits, "barcode", std::nullopt, std::nullopt, "release");
  std::vector<std::int64_t> ids;
  for (const auto& hit : ordered) ids.push_back(hit.id);
  // 65 for the releases with a title (a, a, b), 62 for the master, 55 without a title.
  EXPECT_THAT(ids, ElementsAre(2, 4, 1, 3, 5));

  std::vector<DiscogsSearchResult> fractional = {ranking_hit(1, "x", "a"), ranking_hit(2, "x", "b")};
  fractional[0].score = 49.5;
  fractional[1].score = 50;
  // A lone hit is scored but a list of two is sorted on the new scores, not the old.
  auto rescored = score_discogs_search_result(fractional, "title", std::nullopt, "b", "");
  EXPECT_EQ(rescored[0].id, 2);
}

TEST(DiscogsQueryClassification, SourceArtistAndTitleOfATypedQuery) {
  struct Case {
    const char* query;
    std::optional<std::string> type;
    const char* title;  // of the one hit
    Texts reasons;
    double score;
  };
  // One hit titled as given, of kind "release"; the reasons show how the query was read.
  const std::vector<Case> cases = {
      {"0 77774 64422 1", std::nullopt, "X", {"source:barcode"}, 62},
      {"077774-644221", std::nullopt, "X", {"source:manual"}, 36},
      {"1234567", std::nullopt, "X", {"source:manual"}, 36},
      {"123456789012345", std::nullopt, "X", {"source:manual"}, 36},
      {"12345678", "release", "X", {"source:barcode", "kind_match"}, 65},
      {"SHVL804", "release", "X", {"source:catalog_number", "kind_match"}, 57},
      {"SHVL 804", std::nullopt, "SHVL 804", {"source:manual", "full_exact", "title_exact"}, 36 + 18 + 20},
      {"Pink Floyd - The Wall", std::nullopt, "Pink Floyd - The Wall",
       {"source:text", "full_exact", "title_exact", "artist_exact"}, 44 + 18 + 20 + 14},
      {"Pink Floyd - The Wall", " Artist ", "Pink Floyd - The Wall",
       {"source:manual", "full_exact", "title_overlap_partial"}, 36 + 18 + 6},
      {"Pink Floyd -The Wall", std::nullopt, "X", {"source:manual"}, 36},
      {"   ", std::nullopt, "X", {"source:manual"}, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    DiscogsSearchResponse response;
    response.pagination = DiscogsPagination{1, 1, 50, 1};
    response.results.push_back(ranking_hit(1, "release", c.title));
    std::optional<std::string_view> type = c.type ? std::optional<std::string_view>(*c.type) : std::nullopt;
    // The type also serves as the expected kind: rows with "release" gain the 3 points for a
    // matching kind, and rows without a type gain none.
    auto ranked = rank_discogs_search_results(response, c.query, type);
    EXPECT_EQ(ranked.pagination, response.pagination);
    ASSERT_EQ(ranked.results.size(), 1u);
    EXPECT_EQ(ranked.results[0].score, c.score);
    // A missing list of reasons is compared as an empty one, so the test fails with a readable
    // difference instead of reading an empty optional.
    EXPECT_THAT(ranked.results[0].reasons.value_or(Texts{}), ElementsAreArray(c.reasons));
  }
  EXPECT_TRUE(rank_discogs_search_results({}, "x", std::nullopt).results.empty());
}

}  // namespace discogs_ranking_test
}  // namespace kerbonix::sources::discogs
