// The small text helpers of the category suggestions: fallback queries,
// suggestion paths, the eBay Motors hint, distinct ids, LIKE patterns and
// search words.

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "ebay/categories/category_query_helpers.hpp"

namespace kerbonix::ebay::categories {
namespace category_query_helpers_test {

using Texts = std::vector<std::string>;

// Calls the helpers on literal inputs and compares the results, with no database, cloud or clock
// and nothing shared between tests. Text outside ASCII is written as UTF-8 bytes, because the
// helpers treat it differently: fallback queries are compared after lower-casing accented letters
// too, while search words end at such a letter.
TEST(SelectFallbackQueries, CollapsedDistinctAndAtMostThree) {
  // In the first row, "nikon  f3" collapses to the primary query apart from case and is dropped,
  // "N" is too short, "  Nikon   F-3 " is kept as "Nikon F-3", and the last entry repeats it in
  // another case.
  struct Case {
    const char* primary;
    Texts fallbacks;
    Texts expected;
  } cases[] = {
      {"Nikon F3", {"nikon  f3", "N", "  Nikon   F-3 ", "nikon f-3"}, {"Nikon F-3"}},
      {"Nikon F3", {"a b", "c d", "e f", "g h", "i j"}, {"a b", "c d", "e f"}},
      {"Nikon F3", {"\xC3\xA9", "x"}, {"\xC3\xA9"}},  // one accented letter is two bytes
      {"\xC3\x89t\xC3\xA9", {"\xC3\xA9T\xC3\x89"}, {}},  // compared after full lower-casing
      {"", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(select_fallback_queries(c.primary, c.fallbacks), c.expected) << c.primary;
}

// Ancestors are given nearest parent first. An empty list leaves the optional member unset instead
// of setting it to an empty list.
api::TaxonomyCategorySuggestion path_suggestion(std::string name, std::vector<std::optional<std::string>> ancestors) {
  api::TaxonomyCategorySuggestion s;
  s.category = {"1", std::move(name)};
  if (!ancestors.empty()) {
    s.categoryTreeNodeAncestors.emplace();
    for (auto& a : ancestors) s.categoryTreeNodeAncestors->push_back({std::nullopt, a});
  }
  return s;
}

TEST(BuildTaxonomySuggestionPath, RootFirstBlankNamesLeftOut) {
  EXPECT_EQ(build_taxonomy_suggestion_path(path_suggestion("Film Photography Cameras", {"Film Cameras", "Cameras & Photo"})),
            "Cameras & Photo > Film Cameras > Film Photography Cameras");
  EXPECT_EQ(build_taxonomy_suggestion_path(path_suggestion(" Lenses ", {std::nullopt, " ", "\tCameras "})),
            "Cameras > Lenses");
  EXPECT_EQ(build_taxonomy_suggestion_path(path_suggestion("", {"Parts"})), "Parts");
  // With no usable name left the result is no path at all, not an empty string.
  EXPECT_EQ(build_taxonomy_suggestion_path(path_suggestion(" ", {" ", std::nullopt})), std::nullopt);
}

TEST(BrowseCountsMentionMotors, NameOrPathInAnyCase) {
  using Counts = std::map<std::string, api::CategoryBrowseCount>;
  EXPECT_TRUE(browse_counts_mention_motors(Counts{{"1", {std::nullopt, "eBay Motors > Parts & Accessories", 2}}}));
  EXPECT_TRUE(browse_counts_mention_motors(Counts{{"1", {"x", std::nullopt, 1}}, {"2", {"EBAY MOTORS", std::nullopt, 1}}}));
  EXPECT_FALSE(browse_counts_mention_motors(Counts{{"1", {std::nullopt, std::nullopt, 9}}}));
  // The words must be separated by exactly one space, and Motors alone is not enough.
  EXPECT_FALSE(browse_counts_mention_motors(Counts{{"1", {"eBay  Motors", "Motors", 1}}}));
  EXPECT_FALSE(browse_counts_mention_motors(Counts{}));
}

TEST(PushUniqueTrimmed, FirstOccurrenceKeepsItsPlace) {
  // The caller owns both containers: the set remembers the trimmed ids already seen, the vector
  // keeps their order.
  std::unordered_set<std::string> seen;
  Texts ids;
  for (const char* text : {"123", "  123 ", "", " \t", "45", "123"}) push_unique_trimmed(seen, ids, text);
  EXPECT_EQ(ids, (Texts{"123", "45"}));
}

TEST(EscapeLikePattern, BackslashesFirst) {
  // Escaping % or _ adds a backslash, so doing backslashes later would double the added ones. In
  // the second row the backslash becomes two, then % gains one of its own, making three.
  const std::pair<const char*, const char*> cases[] = {
      {"50%_off\\x", "50\\%\\_off\\\\x"}, {"\\%", "\\\\\\%"}, {"plain", "plain"}, {"", ""}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(escape_like_pattern(text), expected) << text;
}

TEST(CategorySearchWords, AsciiWordsLowerCased) {
  const std::pair<const char*, Texts> cases[] = {
      {"Blu-ray Player (2019)", {"blu", "ray", "player", "2019"}},
      {"--!!", {}},
      {"Caf\xC3\xA9 CAF\xC3\x89 cafe", {"caf", "caf", "cafe"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(category_search_words(text), expected) << text;
}

}  // namespace category_query_helpers_test
}  // namespace kerbonix::ebay::categories
