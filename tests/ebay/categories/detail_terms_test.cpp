// KerboAI detail terms against category names: normalization, singular match
// tokens, the match with its coverage and exact term, and the source labels
// that the score explanation lists.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/categories/detail_terms.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::categories {
namespace detail_terms_test {

using Texts = std::vector<std::string>;

// Wraps the entries in one JSON array so that a single text comparison covers the count, the order
// and the content of a list. Starting from Json::array() makes an empty list print as [] and not
// as null.
std::string dump_entries(const std::vector<Json>& entries) {
  Json list = Json::array();
  for (const Json& entry : entries) list.push_back(entry);
  return records::json_text(list);
}

// An ampersand turns into the word "and" even without spaces around it, so "R&B" gives "r and b".
// Other separators, single or in runs, become one space, and none is left at the ends. Text
// without a letter or digit gives an empty string.
TEST(NormalizeCategoryText, LowerCaseAsciiWordsBetweenSingleSpaces) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tom & Jerry", "tom and jerry"},
      {"Blu-ray/DVD", "blu ray dvd"},
      {"Café", "caf"},                // the accented letter separates
      {"\u212A9 Lenses", "k9 lenses"},  // the Kelvin sign lower-cases to an ASCII k
      {"  R&B\t", "r and b"},
      {"!!!", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_category_text(text), expected) << text;
}

// Terms are compared after normalization, so "Red Shirt", "red shirt" and "RED-SHIRT" fold into
// one entry, and "--" normalizes to nothing and drops out.
TEST(NormalizeDetailTerms, DistinctAndAscending) {
  EXPECT_EQ(normalize_detail_terms(Texts{"Red Shirt", "zebra", "red shirt", "RED-SHIRT", "--", "Apple"}),
            (Texts{"apple", "red shirt", "zebra"}));
  EXPECT_EQ(normalize_detail_terms(Texts{"Rock & Roll", "rock and roll"}), (Texts{"rock and roll"}));
  EXPECT_TRUE(normalize_detail_terms(std::nullopt).empty());
}

// The term is fully normalized, but its label only has white space trimmed and collapsed. Case is
// kept, so "Title" and "title" stay two labels, and "Title" sorts first because capitals precede
// small letters in byte order. A blank label, as for "blue", or a term without words, as "!!",
// leaves no entry.
TEST(BuildDetailTermSources, LabelsCollapsedDistinctAndSorted) {
  const std::vector<api::CategoryDetailTermSource> entries{
      {"Red Shirt", "title"},      {"red-shirt", "  title "}, {"red shirt", "brand   field"},
      {"red shirt", "Title"},      {"blue", " \t "},          {"!!", "title"},
  };
  const DetailTermSources sources = build_detail_term_sources(entries);
  EXPECT_EQ(sources, (DetailTermSources{{"red shirt", {"Title", "brand field", "title"}}}));
  EXPECT_TRUE(build_detail_term_sources(std::nullopt).empty());
}

// An ending "ies" becomes "y", which also turns "series" into "sery"; otherwise one final "s"
// goes, unless the word ends in "ss" or is as short as "as". "ies" itself is too short for the
// first rule and loses only its "s". The results are keys for matching and need not be real words.
TEST(SingularizeToken, Rules) {
  const std::pair<const char*, const char*> cases[] = {
      {"batteries", "battery"}, {"lenses", "lense"}, {"glass", "glass"}, {"bus", "bu"},
      {"ies", "ie"},            {"as", "as"},        {"series", "sery"}, {"cameras", "camera"},
  };
  for (const auto& [word, expected] : cases) EXPECT_EQ(singularize_token(word), expected) << word;
}

TEST(CategoryMatchTokens, GenericWordsLeftOutShortWordsKept) {
  const std::pair<const char*, std::set<std::string>> cases[] = {
      {"Video Games", {"game"}},
      {"Miscellaneous", {}},
      {"Consumer Electronics", {}},
      {"Others", {}},  // out by its singular form
      {"Accessories & Batteries", {"accessory", "and", "battery"}},
      {"The Film Cameras", {"camera", "film", "the"}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(category_match_tokens(text), expected) << text;
}

// Coverage is the share of the category's tokens that the terms hit: "Camera Bags & Cases" has
// and, bag, camera and case, of which two are hit, so 0.5. One shared token is enough to match a
// term, as "bag" does for "leather bag". The exact term needs the same token set as the category
// in whatever order, and the first such term is reported.
TEST(MatchDetailTerms, MatchesCoverageAndExactTerm) {
  struct Case {
    Texts terms;
    const char* name;
    const char* path;
    CategoryDetailMatch expected;
  } cases[] = {
      {{"game console"}, "Video Game Consoles", "", {{"game console"}, {"console", "game"}, "game console", 1.0}},
      {{"camera"}, "Digital Cameras", "", {{"camera"}, {"camera"}, std::nullopt, 0.5}},
      {{"lens"}, "Lenses", "", {}},  // lenses singularizes to lense
      {{"camera", "leather bag", "tripod"},
       "Camera Bags & Cases",
       "",
       {{"camera", "leather bag"}, {"bag", "camera"}, std::nullopt, 0.5}},
      // The name gives no token, so the path stands in.
      {{"photo"}, "Miscellaneous", "Cameras & Photo > Miscellaneous", {{"photo"}, {"photo"}, std::nullopt, 1.0 / 3.0}},
      {{"camera film", "film camera"}, "Film Cameras", "", {{"camera film", "film camera"}, {"camera", "film"}, "camera film", 1.0}},
      {{"other"}, "Other", "Vintage > Other", {}},
      {{}, "Film Cameras", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_detail_terms(c.terms, c.name, c.path), c.expected) << c.name;
  }
}

// A term without labels gives no entry, while a token without labels keeps its entry with an empty
// list. Tokens stay in the order given, so "shirt" precedes "red", and labels come out sorted from
// their set. In the text "sources" precedes "term" because the JSON object keeps its keys in
// alphabetical order.
TEST(TermSourcesEntries, ShapesOfTheExplanationLists) {
  const DetailTermSources sources{{"red shirt", {"brand", "title"}}, {"empty", {}}};
  auto entry = build_term_sources_entry(sources, "red shirt");
  ASSERT_TRUE(entry);
  EXPECT_EQ(records::json_text(*entry), R"({"sources":["brand","title"],"term":"red shirt"})");
  EXPECT_FALSE(build_term_sources_entry(sources, "Red Shirt"));  // compared exactly
  EXPECT_FALSE(build_term_sources_entry(sources, "empty"));

  const std::vector<std::pair<std::string, std::set<std::string>>> pairs{{"shirt", {"kerboai", "ebay"}}, {"red", {}}};
  EXPECT_EQ(dump_entries(build_token_sources_entries(pairs)),
            R"([{"sources":["ebay","kerboai"],"term":"shirt"},{"sources":[],"term":"red"}])");
}

// Labels reach a token through the terms that contain it: "bag" occurs in both labelled terms and
// gets the union of material and title, while "camera" occurs only in "camera bag" and gets title.
TEST(CollectMatchedDetailSources, LabelsPerMatchedTermAndToken) {
  const Texts terms{"camera bag", "leather bag", "tripod"};
  const DetailTermSources sources{{"camera bag", {"title"}}, {"leather bag", {"material", "title"}}};
  const CategoryDetailMatch match = match_detail_terms(terms, "Camera Bags & Cases", "");
  // The token check comes first because the expected lists below depend on exactly these two
  // tokens.
  ASSERT_EQ(match.matched_tokens, (Texts{"bag", "camera"}));
  EXPECT_EQ(dump_entries(collect_matched_detail_sources(match.matched_terms, sources)),
            R"([{"sources":["title"],"term":"camera bag"},{"sources":["material","title"],"term":"leather bag"}])");
  // "leather" is no category token, so it is not listed; "bag" gathers both terms' labels.
  EXPECT_EQ(dump_entries(collect_matched_detail_token_sources(match.matched_tokens, terms, sources)),
            R"([{"sources":["material","title"],"term":"bag"},{"sources":["title"],"term":"camera"}])");
  // Without any sources no token has a label, and such tokens are dropped here instead of being
  // listed with an empty array.
  EXPECT_EQ(dump_entries(collect_matched_detail_token_sources(match.matched_tokens, terms, {})), "[]");
}

}  // namespace detail_terms_test
}  // namespace kerbonix::ebay::categories
