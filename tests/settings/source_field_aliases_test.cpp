/*
 * Parses JSON text of field aliases per source into a normalised nested map and writes such a map
 * back. Unusable entries are dropped without an error, so the tests compare whole maps, where a
 * leftover would show.
 */
#include "settings/source_field_aliases.hpp"

#include <gtest/gtest.h>

namespace kerbonix::settings {
namespace {

TEST(SourceFieldAliases, NotAnObjectGivesNothing) {
  for (std::string text : {"", "not json", "[1,2]", "\"discogs\"", "null"}) {
    EXPECT_TRUE(parse_source_field_aliases(text).empty()) << text;
  }
}

TEST(SourceFieldAliases, NormalisesNamesAndDropsWhatCannotBeUsed) {
  // "Record Label" becomes record_label, and "label" and "Label" collapse into one alias. A lone
  // string counts as a list of one. "Bad" and "Empty" disappear because no usable alias is left in
  // them.
  const auto aliases = parse_source_field_aliases(R"({
    "Discogs ": {"Record Label": ["label", "Label", "", 7], "Year": "Released On", "Bad": 5, "Empty": ["", "!!"]},
    "  ": {"genre": ["style"]},
    "bestbuy": "not an object",
    "ÉBAY": {"brand": ["manufacturer"]}
  })");
  const SourceFieldAliases expected = {
      {"discogs", {{"record_label", {"label"}}, {"year", {"released_on"}}}},
      {"ébay", {{"brand", {"manufacturer"}}}},
  };
  EXPECT_EQ(aliases, expected);
}

TEST(SourceFieldAliases, LaterSpellingsReplaceEarlierOnes) {
  // "Discogs" sorts before "discogs"; both name the same source.
  const auto aliases =
      parse_source_field_aliases(R"({"Discogs": {"label": ["a"]}, "discogs": {"Label": ["b"], "label": ["c", "b"]}})");
  // The later list replaces the earlier one and is not merged with it; its own order, c before b,
  // is kept.
  const SourceFieldAliases expected = {{"discogs", {{"label", {"c", "b"}}}}};
  EXPECT_EQ(aliases, expected);
}

TEST(SourceFieldAliases, SerialisedTextReadsBackTheSame) {
  const SourceFieldAliases aliases = {{"discogs", {{"record_label", {"label", "imprint"}}}},
                                      {"wikidata", {{"year", {"publication_date"}}}}};
  const std::string text = serialize_source_field_aliases(aliases);
  EXPECT_EQ(text, R"({"discogs":{"record_label":["label","imprint"]},"wikidata":{"year":["publication_date"]}})");
  EXPECT_EQ(parse_source_field_aliases(text), aliases);
  EXPECT_EQ(serialize_source_field_aliases({}), "{}");
}

}  // namespace
}  // namespace kerbonix::settings
