// What a free Discogs search sends and keys under, and when a stored search
// answer was made for another kind than the one asked for.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sources/discogs/discogs_search_query.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_search_query_test_detail {

using Pairs = DiscogsQueryPairs;

TEST(DiscogsSearchQuery, ArgumentsBecomePairsInOrderAndOneKey) {
  struct Case {
    const char* query;
    std::optional<std::string> type;
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> per_page;
    Pairs pairs;
    std::string key;
  };
  const Case cases[] = {
      {"Abbey Road", "Release", std::nullopt, std::nullopt,
       {{"q", "Abbey Road"}, {"query", "Abbey Road"}, {"type", "release"}, {"per_page", "25"}},
       "search:query:Abbey Road:type:release:page:1:per:25"},
      {"  abc\t", "  MASTER ", 3, 500,
       {{"q", "abc"}, {"query", "abc"}, {"type", "master"}, {"per_page", "500"}, {"page", "3"}},
       "search:query:abc:type:master:page:3:per:500"},
      {"ABC", "  ", 0, 0, {{"q", "ABC"}, {"query", "ABC"}, {"per_page", "25"}}, "search:query:ABC:type:all:page:1:per:25"},
      {"abc", "", 1, -3, {{"q", "abc"}, {"query", "abc"}, {"per_page", "25"}, {"page", "1"}},
       "search:query:abc:type:all:page:1:per:25"},
  };
  for (const Case& c : cases) {
    auto plan = plan_discogs_database_search(c.query, c.type, c.page, c.per_page);
    ASSERT_TRUE(plan) << c.query;
    EXPECT_EQ(plan->pairs, c.pairs) << c.query;
    EXPECT_EQ(plan->cache_key, c.key) << c.query;
  }
  EXPECT_FALSE(plan_discogs_database_search(" \t ", "release", 2, 10));
}

TEST(DiscogsSearchQuery, ReleasePagesDefaultToTheFirstFiftyNewestFirst) {
  const auto artist = plan_discogs_releases_page("artists", 7, std::nullopt, std::nullopt);
  EXPECT_EQ(artist.path, "artists/7/releases");
  EXPECT_EQ(artist.pairs, (Pairs{{"page", "1"}, {"per_page", "50"}, {"sort", "year"}, {"sort_order", "desc"}}));
  EXPECT_EQ(artist.cache_key, "artist-releases:7:page:1:per:50");
  const auto label = plan_discogs_releases_page("labels", -2, 4, 0);
  EXPECT_EQ(label.path, "labels/-2/releases");
  EXPECT_EQ(label.cache_key, "label-releases:-2:page:4:per:50");
}

TEST(DiscogsSearchQuery, AStoredAnswerWithoutTheRequestedKindIsRefused) {
  DiscogsSearchResponse releases;
  releases.results = {DiscogsSearchResult{.id = 1, .kind = "release"}, DiscogsSearchResult{.id = 2, .kind = "release"}};
  DiscogsSearchResponse mixed = releases;
  mixed.results.push_back(DiscogsSearchResult{.id = 3, .kind = "Master"});
  const DiscogsSearchResponse empty;
  struct Case {
    Pairs pairs;
    const DiscogsSearchResponse* response;
    bool lacks;
  };
  const Case cases[] = {
      {{{"q", "x"}, {"type", " Master "}}, &releases, true},
      {{{"type", "master"}}, &mixed, false},
      {{{"type", "all"}}, &releases, false},
      {{{"type", "master"}}, &empty, false},
      {{}, &releases, false},
      {{{"q", "x"}}, &releases, false},
      {{{"type", "release"}, {"type", "master"}}, &releases, false},  // the first type pair counts
      {{{"Type", "master"}}, &releases, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(discogs_response_lacks_requested_type(c.pairs, *c.response), c.lacks)
        << (c.pairs.empty() ? "" : c.pairs.back().second);
  }
}

}  // namespace discogs_search_query_test_detail
}  // namespace kerbonix::sources::discogs
