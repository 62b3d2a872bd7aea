// The search queries and detail terms a category suggestion builds from an
// analysis and its listing: which map a detail group trusts first, how the
// listing's class (music, trading card, anything else) orders the queries,
// which texts count as repeats, and the labels the detail terms carry.
#include <gtest/gtest.h>

#include <array>

#include <nlohmann/json.hpp>

#include "analysis/category_suggestion.hpp"
#include "listings/listing.hpp"

namespace kerbonix::analysis {
namespace category_queries_test_detail {

using kerboai::ValueMap;

// The two maps are what the analysis read as fields and as item specifics. Each group, such as
// brand or artist, has its own preferred map and gives one entry under the group's name. Fields
// that no group took are carried over under their own names, while item specifics that no group
// took are lost.
TEST(CategoryDetailValues, GroupsTakeTheirSourceInOrderAndUnclaimedFieldsStay) {
  struct Case {
    const char* what;
    ValueMap fields;
    ValueMap items;
    // With "make" and "manufacturer" both among the fields, one becomes the brand and the other
    // stays as it is. The last case shows that the order is fixed by the group and not by the
    // spelling.
    ValueMap expected;
  } cases[] = {
      {"field values first for the brand", {{"brand", "Sony"}, {"model", "A7"}}, {{"brand", "Canon"}},
       {{"brand", "Sony"}, {"model", "A7"}}},
      {"item specifics first for the artist; the field name it passed over stays",
       {{"band", "Y"}},
       {{"artist", "X"}},
       {{"artist", "X"}, {"band", "Y"}}},
      {"item specifics first for barcodes; the unused field barcode stays under its own name",
       {{"upc", "111"}},
       {{"ean", "222"}},
       {{"upc_ean", "222"}, {"upc", "111"}}},
      {"a field hit is claimed and not carried twice", {{"Model Number", " A7 "}}, {}, {{"model", "A7"}}},
      {"a blank field value falls through to the item specifics", {{"brand", "  "}}, {{"brand", "Canon"}},
       {{"brand", "Canon"}}},
      {"category is a product type among the field values only", {{"category", "Camera"}}, {{"category", "Lens"}},
       {{"product_type", "Camera"}}},
      {"item specifics no group takes are dropped", {}, {{"lens", "28-70"}}, {}},
      {"the earliest key of a group wins, spaces collapsed; the later key stays unclaimed",
       {{"make", "Acme"}, {"manufacturer", "Big   Co"}},
       {},
       {{"brand", "Big Co"}, {"make", "Acme"}}},
  };
  // A field that was used must not come back under its old name: "Model Number" turns into "model"
  // and leaves no second entry. One that was passed over does stay, as "upc" does when the item
  // specifics supply "upc_ean".
  for (const auto& c : cases) {
    EXPECT_EQ(build_category_detail_values(c.fields, c.items), c.expected) << c.what;
  }
}

// A name with no letter or digit, such as "!!", has no normalised form and is left out, and so is
// an entry whose value is blank.
TEST(CategoryDetailValues, NormalisedNamesKeepTheFirstEntry) {
  // "Brand" sorts before "brand": the first entry of a normalised name wins.
  EXPECT_EQ(normalized_value_map({{"Brand", " A "}, {"brand", "B"}, {"!!", "C"}, {"Model", " "}}),
            (ValueMap{{"brand", "A"}}));
  // Both the wanted names and the map's keys are normalised before they are compared, so "Model
  // Number" finds model_number after "Model" has found nothing.
  EXPECT_EQ(find_group_value({{"model_number", "X1"}}, std::array<std::string_view, 2>{"Model", "Model Number"}),
            "X1");
  // A blank value counts as no hit and the search goes on to the next name. The entry also tells
  // which name was hit, which lets the caller mark that field as used.
  EXPECT_EQ(find_group_entry({{"model", " "}, {"mpn", "Q  7"}}, std::array<std::string_view, 2>{"model", "mpn"}),
            (std::pair<std::string, std::string>{"mpn", "Q 7"}));
}

struct QueryCase {
  const char* what;
  std::string listing_title;
  std::optional<std::string> category_path;
  std::string query_template;
  std::optional<std::string> title;
  std::optional<std::string> identifier;
  // A track list is enough to make the listing music, without an artist or a category path.
  bool has_tracklist;
  ValueMap fields;
  ValueMap items;
  std::vector<std::string> expected;
};

// Builds the details from the same two maps that go into the input, so a case cannot have details
// that disagree with its raw values.
std::vector<std::string> queries_for(const QueryCase& c) {
  listings::Listing listing;
  listing.title = c.listing_title;
  listing.category_path = c.category_path;
  CategorySuggestionInput input;
  input.query_template = c.query_template;
  input.title = c.title;
  input.identifier = c.identifier;
  input.has_tracklist = c.has_tracklist;
  input.field_values = c.fields;
  input.item_specific_values = c.items;
  return build_category_queries(listing, input, build_category_detail_values(c.fields, c.items));
}

TEST(CategoryQueries, EachClassOrdersItsQueries) {
  // In the first case the template gives "Sony Camera A7". The candidate made of brand, type and
  // model is the same text and is skipped, so the next query is type and edition, "Camera II",
  // followed by the two titles.
  const QueryCase cases[] = {
      {"other: template, candidates, KerboAI title, listing title; a repeat of the template is not added",
       "Camera", std::nullopt, "{{brand}} {{product_type}} {{model}}", "Sony Alpha Body", std::nullopt, false,
       {{"brand", "Sony"}, {"product_type", "Camera"}, {"model", "A7"}, {"edition", "II"}},
       {},
       {"Sony Camera A7", "Camera II", "Sony Alpha Body", "Camera"}},
      {"trading card: the KerboAI title first", "Card", std::nullopt, "{{product_type}}", "Pikachu 58/102",
       std::nullopt, false,
       {{"product_type", "Pokemon Trading Card"}, {"model", "025"}},
       {},
       {"Pikachu 58/102", "Pokemon Trading Card", "Pokemon Trading Card 025", "Card"}},
      {"trading card found under format", "Card", std::nullopt, "{{listing_title}} x", "Charizard", std::nullopt,
       false, {}, {{"format", "TRADING CARD"}},
       {"Charizard", "Card x", "Card"}},
      {"music by artist and album: candidates, KerboAI title, template, listing title", "Old record",
       std::nullopt, "{{kerboai_title}} pressing", "Nevermind", std::nullopt, false,
       {},
       {{"artist", "Nirvana"}, {"album", "Nevermind"}, {"format", "Vinyl"}},
       {"Nirvana Nevermind Vinyl", "Nirvana Nevermind", "Nevermind", "Nevermind pressing", "Old record"}},
      {"music by the first segment of the category path", "Beatles", " Music > Records", "{{listing_title}}",
       "Abbey Road", std::nullopt, false, {}, {},
       {"Abbey Road", "Beatles"}},
      {"the same without the category path is other", "Beatles", "Books > Music", "{{listing_title}}",
       "Abbey Road", std::nullopt, false, {}, {},
       {"Beatles", "Abbey Road"}},
      {"music by a track list", "Beatles", std::nullopt, "{{listing_title}}", "Abbey Road", std::nullopt, true,
       {}, {},
       {"Abbey Road", "Beatles"}},
      {"an artist and a music word in the listing title", "Nevermind LP", std::nullopt, "{{artist}}",
       std::nullopt, std::nullopt, false, {}, {{"artist", "Nirvana"}},
       {"Nirvana Nevermind LP", "Nirvana", "Nevermind LP"}},
      {"help is no music word", "Nevermind Help", std::nullopt, "{{artist}}", std::nullopt, std::nullopt, false,
       {}, {{"artist", "Nirvana"}},
       {"Nirvana", "Nirvana Nevermind Help", "Nevermind Help"}},
      {"a music word in the variant", "Nevermind", std::nullopt, "", std::nullopt, std::nullopt, false,
       {{"variant", "Deluxe CD"}}, {{"artist", "Nirvana"}},
       {"Nirvana Nevermind", "Nevermind"}},
      {"a music word after a non-ASCII letter still counts", "Nevermind\xC3\xA9lp", std::nullopt, "",
       std::nullopt, std::nullopt, false, {}, {{"artist", "Nirvana"}},
       {"Nirvana Nevermind\xC3\xA9lp", "Nevermind\xC3\xA9lp"}},
      {"the identifier fills the barcode placeholder", "Camera", std::nullopt, "{{barcode}}", std::nullopt,
       "4548736", false, {}, {},
       {"4548736", "Camera"}},
  };
  // The cases with "LP" and "Help" differ in order alone. As music, the artist with the listing
  // title comes before the template's "Nirvana"; otherwise the template leads. "lp" must stand as
  // a word of its own, and a non-ASCII letter before it counts as a word boundary. For the
  // category path just the first segment decides, so "Books > Music" is not music.
  for (const auto& c : cases) EXPECT_EQ(queries_for(c), c.expected) << c.what;
}

// A repeat is judged by a key that folds case and runs of spaces but keeps punctuation.
TEST(CategoryQueries, RepeatsAndShortTextsAreLeftOut) {
  const QueryCase cases[] = {
      {"case and spacing repeat; punctuation makes a new key", "SONY  A7", std::nullopt, "Sony A-7", "Sony A7",
       std::nullopt, false, {}, {},
       {"Sony A-7", "Sony A7"}},
      {"one character is never a query", "X", std::nullopt, "Y", " Z ", std::nullopt, false, {}, {}, {}},
      {"all blank: no query", "  ", std::nullopt, "{{brand}}", " ", std::nullopt, false, {{"brand", " "}}, {}, {}},
      {"punctuation only is no query", "--", std::nullopt, "", "Ab", std::nullopt, false, {}, {}, {"Ab"}},
  };
  // In the first case "Sony A-7" and "Sony A7" both stay, and the listing title "SONY  A7" is
  // dropped as a repeat of the second. A query needs at least two characters, so "Ab" passes where
  // "X" does not, and "--" fails for having no letter or digit.
  for (const auto& c : cases) EXPECT_EQ(queries_for(c), c.expected) << c.what;
}

// Segments that give no key are skipped rather than ending the search. In the second path the
// blank segment and "!!" are passed over, and in the third one's key the ampersand with its spaces
// becomes a single underscore.
TEST(CategoryQueries, TopCategoryKeyIsTheFirstSegmentWithAKey) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"Music > Records", "music"},
      {" > !! > Cell Phones & Accessories > Cases", "cell_phones_accessories"},
      {"> >", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(top_category_key(path), expected) << path;
}

TEST(CategoryDetailTerms, TermsCarryTheirSourceLabelsInOrder) {
  listings::Listing listing;
  listing.title = "Camera";
  listing.description = " Nice \n body ";
  // The keys are read in sorted order, so the terms come as Brand, Count, Model, Used and not as
  // written. The blank text, the list and the null give no term, while the number and the boolean
  // are turned into text.
  listing.item_specifics_json =
      R"({"Model":"A7","Brand":" Sony ","Count":2,"Used":true,"Empty":" ","List":[1],"Nothing":null})";
  CategorySuggestionInput input;
  input.title = "Sony  A7";
  // A blank text adds neither a term nor a label.
  input.description = "   ";
  input.item_specific_values = {{"lens", "28-70"}, {"mount", "E"}};
  const ValueMap details{{"brand", "Sony"}};

  const CategoryDetailTerms terms = build_category_detail_terms(listing, input, details);
  // "Sony" is expected twice, since the photo details and the listing's item specifics each report
  // it under their own label. Line breaks and runs of spaces collapse to one space.
  const std::vector<DetailTermSource> expected{
      {"Camera", "listing title"},       {"Nice body", "listing description"}, {"Sony A7", "photo title"},
      {"Sony", "photo details"},         {"28-70", "photo item specifics"},    {"E", "photo item specifics"},
      {"Sony", "item specifics"},        {"2", "item specifics"},              {"A7", "item specifics"},
      {"true", "item specifics"},
  };
  EXPECT_EQ(terms.sources, expected);
  std::vector<std::string> expected_terms;
  // The plain terms must be the same list without the labels, position by position, so that a term
  // and its source can be matched by index.
  for (const auto& [term, label] : expected) expected_terms.push_back(term);
  EXPECT_EQ(terms.terms, expected_terms) << "terms repeat as they were gathered";
}

// The listing has no title or description here, so a term could come from the item specifics
// alone. Text that is empty, invalid or of another JSON type is passed over without an error.
TEST(CategoryDetailTerms, ListingItemSpecificsThatAreNoObjectGiveNoTerms) {
  listings::Listing listing;
  for (const char* text : {"", "[1,2]", "not json", "\"Sony\""}) {
    listing.item_specifics_json = text;
    EXPECT_TRUE(build_category_detail_terms(listing, {}, {}).terms.empty()) << text;
  }
}

TEST(CategoryDetailTerms, ScalarTexts) {
  // Numbers and booleans take their JSON spelling and strings are trimmed. Blank strings, null,
  // arrays and objects have no text, which is different from an empty one.
  const std::pair<Json, std::optional<std::string>> cases[] = {
      {Json(true), "true"},       {Json(false), "false"},     {Json(3), "3"},
      {Json(-2.5), "-2.5"},       {Json(" x "), "x"},         {Json("  "), std::nullopt},
      {Json(nullptr), std::nullopt}, {Json::array({1}), std::nullopt}, {Json::object(), std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(json_scalar_text(value), expected) << value.dump();
}

TEST(CategoryInferenceArguments, FirstQueryFallbacksAndTheListingsMarket) {
  listings::Listing listing;
  listing.title = "Phone";
  CategorySuggestionInput input;
  input.title = "iPhone 12";
  input.identifier = "194252030042";
  // Filled with the analysis title this gives "iPhone 12 64GB", a text that neither title has, so
  // it stands as a query of its own.
  input.query_template = "{{kerboai_title}} 64GB";
  struct Case {
    std::string marketplace;
    std::int64_t site;
    std::optional<std::string> expected_marketplace;
    // The marketplace is trimmed and passed with its site. A blank one, here with site 0 or -1,
    // leaves both unset instead of sending an empty text or a site that says nothing.
    std::optional<std::int64_t> expected_site;
  } cases[] = {{" EBAY_GB ", 3, "EBAY_GB", 3}, {"  ", 0, std::nullopt, std::nullopt}, {"", -1, std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    listing.terms.marketplace_id = c.marketplace;
    listing.terms.site_id = c.site;
    const auto request = build_category_inference_request(ListingId::trusted("L1"), listing, input);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->listing_id.str(), "L1");
    // The first query built becomes the main one and the rest follow as fallbacks in their order.
    EXPECT_EQ(request->query, "iPhone 12 64GB");
    EXPECT_EQ(request->fallback_queries, (std::vector<std::string>{"iPhone 12", "Phone"}));
    // The identifier travels in its own field and does not show up among the queries or the detail
    // terms.
    EXPECT_EQ(request->gtin, "194252030042");
    EXPECT_EQ(request->marketplace_id, c.expected_marketplace) << c.marketplace;
    EXPECT_EQ(request->site_id, c.expected_site) << c.site;
    EXPECT_EQ(request->detail_terms, (std::vector<std::string>{"Phone", "iPhone 12"}));
    ASSERT_TRUE(request->detail_term_sources);
    // The size is checked with a fatal assertion because the lines below index into the list.
    ASSERT_EQ(request->detail_term_sources->size(), 2u);
    EXPECT_EQ((*request->detail_term_sources)[1].term, "iPhone 12");
    EXPECT_EQ((*request->detail_term_sources)[1].source, "photo title");
    EXPECT_FALSE(request->emit_listing_change) << "the suggestion announces by itself";
  }
}

TEST(CategoryInferenceArguments, NoQueryNoInference) {
  listings::Listing listing;
  listing.title = " ";
  CategorySuggestionInput input;
  input.identifier = "194252030042";  // a barcode alone makes no query
  // No query means no request at all, so the caller has nothing to send and must check the result
  // before using it.
  EXPECT_FALSE(build_category_inference_request(ListingId::trusted("L1"), listing, input));
}

}  // namespace category_queries_test_detail
}  // namespace kerbonix::analysis
