// Source fields under canonical keys, and the tuning's per-source field names.

#include "resolution/scoring/canonical_fields.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(CanonicalSourceFields, OneFieldMapped) {
  auto brand = map_source_field_to_canonical("ebay", "item_specifics.Manufacturer", "  Sony ");
  ASSERT_TRUE(brand);
  EXPECT_EQ(brand->canonical_key, "brand");
  EXPECT_EQ(brand->field_path, "item_specifics.Manufacturer");
  EXPECT_FALSE(brand->path_is_canonical);
  EXPECT_EQ(brand->value, "Sony");
  auto title = map_source_field_to_canonical("ebay", "product_details.Title", "x");
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->path_is_canonical);
  EXPECT_FALSE(map_source_field_to_canonical("ebay", "price", "10"));       // never scored
  EXPECT_FALSE(map_source_field_to_canonical("ebay", "Condition", "New"));  // never scored
  EXPECT_FALSE(map_source_field_to_canonical("ebay", "brand", "  "));
  EXPECT_FALSE(map_source_field_to_canonical("ebay", " -- ", "x"));
}

TEST(CanonicalSourceFields, WholeResultWithTheTuningsNames) {
  const auto tuning = build_resolver_tuning({});
  // A canonical name wins over an alias; excluded fields are dropped.
  EXPECT_THAT(source_field_aliases_for("ebay", {{"name", "B"}, {"title", "A"}, {"price", "3"}}, tuning),
              ElementsAre(Pair("title", "A")));
  // A Discogs title also stands for the release title; a Wikidata performer for the artist.
  EXPECT_THAT(source_field_aliases_for(" Discogs ", {{"title", "Nevermind"}, {"label", "DGC"}}, tuning),
              ElementsAre(Pair("record_label", "DGC"), Pair("release_title", "Nevermind"), Pair("title", "Nevermind")));
  EXPECT_THAT(source_field_aliases_for("wikidata", {{"performer", "Nirvana"}}, tuning),
              ElementsAre(Pair("artist", "Nirvana"), Pair("performer", "Nirvana")));
  // A release title the result gives itself is kept.
  EXPECT_THAT(source_field_aliases_for("discogs", {{"title", "A"}, {"release_title", "B"}}, tuning),
              ElementsAre(Pair("release_title", "B"), Pair("title", "A")));
  // Without names for the source nothing is added.
  EXPECT_THAT(source_field_aliases_for("ebay", {{"performer", "Nirvana"}}, tuning),
              ElementsAre(Pair("performer", "Nirvana")));
}

TEST(ListingTitleHint, TitleThenHintThenListing) {
  EXPECT_EQ(resolve_listing_title_hint(" Listing ", " Local ", "Hint"), "Local");
  EXPECT_EQ(resolve_listing_title_hint(" Listing ", "  ", " Hint "), "Hint");
  EXPECT_EQ(resolve_listing_title_hint(" Listing ", std::nullopt, std::nullopt), "Listing");
  EXPECT_EQ(resolve_listing_title_hint("", std::nullopt, " "), "");
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
