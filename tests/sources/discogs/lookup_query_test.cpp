// Lookup queries of lot items: which specifics name the barcode, catalogue
// number, format, artist, title and label of a Discogs search, and which lot
// items get listed at all.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kerboai/analysis_records.hpp"
#include "sources/discogs/lookup_query.hpp"

namespace kerbonix::sources::discogs {
namespace lookup_query_test_detail {

// Sets the title and the specifics and leaves the item's other members at their defaults.
DiscogsLotItem item_with(std::map<std::string, std::string> specifics, std::optional<std::string> title = {}) {
  DiscogsLotItem item;
  item.title = std::move(title);
  item.item_specifics = std::move(specifics);
  return item;
}

// An item as the analysis delivers it, before collecting. All three parts are optional, so that a
// test can tell a missing value from a blank one, and the specifics may be any JSON.
kerboai::AnalyzeLotItem lot_item(std::optional<std::string> title, std::optional<std::string> description,
                                 std::optional<Json> specifics) {
  kerboai::AnalyzeLotItem item;
  item.title = std::move(title);
  item.description = std::move(description);
  item.item_specifics = std::move(specifics);
  return item;
}



// Each case lists specifics under various names and the search fields they must lead to; a field
// without a value must stay empty.
TEST(DiscogsLookupQuery, AliasesDecideEachField) {
  using Specifics = std::map<std::string, std::string>;
  using Opt = std::optional<std::string>;
  struct Case {
    const char* name;
    Specifics specifics;
    Opt title;
    // The expected values in the order in which the cases below fill them; {} means that the field
    // has no value.
    Opt barcode, catalog_number, format, artist, release_title, label;
  };
  // The first alias that is present decides, even when its value is no use: a seven-digit EAN
  // gives no barcode although a gtin of eight digits is there. "0 77774 64362 8" loses its spaces
  // and becomes "077774643628", whereas a catalogue number keeps one space where there were two.
  const Case cases[] = {
      {"UPC reached through its normalised form, spaces dropped", {{"UPC", "0 77774 64362 8"}}, {},
       "077774643628", {}, {}, {}, {}, {}},
      {"a short EAN decides: a later valid gtin is not tried", {{"EAN", "1234567"}, {"gtin", "12345678"}}, {},
       {}, {}, {}, {}, {}, {}},
      {"the earlier alias wins", {{"isbn", "9780000000001"}, {"barcode", "11112222"}}, {},
       "11112222", {}, {}, {}, {}, {}},
      {"Catalog # collapses its spaces", {{"Catalog #", "SHVL  804"}}, {}, {}, "SHVL 804", {}, {}, {}, {}},
      {"Records is a vinyl record", {{"Format", "Records"}}, {}, {}, {}, "Vinyl", {}, {}, {}},
      {"RECORD too", {{"media", "RECORD"}}, {}, {}, {}, "Vinyl", {}, {}, {}},
      {"other formats stay as written", {{"Format", "LP, Album"}}, {}, {}, {}, "LP, Album", {}, {}, {}},
      {"artist, album and label through aliases",
       {{"Band", "Pink Floyd"}, {"Album", "The Wall"}, {"Record Company", "Harvest"}}, "Lot title", {}, {}, {},
       "Pink Floyd", "The Wall", "Harvest"},
      {"record_label before label", {{"label", "EMI"}, {"Record Label", "Harvest"}}, {}, {}, {}, {}, {}, {},
       "Harvest"},
      {"no title alias: the lot title", {{"Artist", "The Beatles"}}, "Abbey Road", {}, {}, {}, "The Beatles",
       "Abbey Road", {}},
      {"nothing at all", {}, {}, {}, {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DiscogsListingSearchRequest request = build_discogs_lot_search_request(item_with(c.specifics, c.title));
    EXPECT_EQ(request.barcode, c.barcode);
    EXPECT_EQ(request.catalog_number, c.catalog_number);
    EXPECT_EQ(request.format, c.format);
    EXPECT_EQ(request.artist, c.artist);
    EXPECT_EQ(request.release_title, c.release_title);
    EXPECT_EQ(request.label, c.label);
    // Neither id comes out of specifics or title in any of these cases.
    EXPECT_FALSE(request.release_id);
    EXPECT_FALSE(request.master_id);
  }
}

// Barcode, catalogue number or master id is enough alone, and so is a title of at least three
// bytes after trimming.
TEST(DiscogsLookupQuery, UsableOnlyWithAnIdentifierOrATitleOfThreeBytes) {
  struct Case {
    const char* name;
    DiscogsListingSearchRequest request;
    bool usable;
  };
  // Three fields are set and the request is still not usable: they describe a record but do not
  // count as something to search for.
  DiscogsListingSearchRequest artist_only;
  artist_only.artist = "Pink Floyd";
  artist_only.label = "Harvest";
  artist_only.format = "Vinyl";
  DiscogsListingSearchRequest short_title;
  // Four bytes as written but two without the blanks, so it falls below the limit of three.
  short_title.release_title = " XO ";
  DiscogsListingSearchRequest title;
  title.release_title = "XYZ";
  DiscogsListingSearchRequest barcode;
  barcode.barcode = "12345678";
  DiscogsListingSearchRequest catno;
  // Two characters are enough here, as the minimum length holds for titles and not for catalogue
  // numbers.
  catno.catalog_number = "A1";
  DiscogsListingSearchRequest master;
  master.master_id = 5;
  const Case cases[] = {{"artist, label and format", artist_only, false},
                        {"two-byte title", short_title, false},
                        {"three-byte title", title, true},
                        {"barcode", barcode, true},
                        {"catalogue number", catno, true},
                        {"master id", master, true},
                        {"nothing", DiscogsListingSearchRequest{}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(discogs_search_request_has_query(c.request), c.usable);
  }
}

// The limit counts positions in the lot and not the items that are kept. An item that is left out
// uses up its place, and the others keep their original index.
TEST(DiscogsLookupQuery, LotItemsKeepTheirPositionsAndStopAtTheLimit) {
  kerboai::AnalyzeResponse analysis;
  analysis.success = true;
  analysis.data.emplace();
  auto& lot = analysis.data->lot_items.emplace();
  // The title is trimmed, and the blank description counts as none.
  lot.push_back(lot_item(" Abbey Road ", "  ", std::nullopt));
  lot.push_back(lot_item("  ", std::nullopt, std::nullopt));  // nothing: skipped, keeps index 1
  // The number and the boolean become the texts "1979" and "false", and " EMI " is trimmed. The
  // blank text, the array and the null are dropped.
  lot.push_back(lot_item(std::nullopt, std::nullopt,
                         Json::parse(R"({"Year":1979,"Mono":false,"Notes":"  ","Tracks":[1],"Extra":null,"Label":" EMI "})")));
  lot.push_back(lot_item(std::nullopt, std::nullopt, Json("not an object")));  // empty map: skipped
  // Adds positions 4 to 9, which makes ten lot items, two more than the limit used below.
  for (int i = 0; i < 6; ++i) lot.push_back(lot_item("Item " + std::to_string(i + 4), std::nullopt, std::nullopt));

  const auto items = collect_discogs_lot_items(analysis, 8);
  // Positions 0 to 7 are looked at and 1 and 3 have nothing in them, which leaves 0, 2, 4, 5, 6
  // and 7.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].index, 0u);
  EXPECT_EQ(items[0].title, "Abbey Road");
  EXPECT_FALSE(items[0].description);
  EXPECT_EQ(items[1].index, 2u);
  const std::map<std::string, std::string> expected = {{"Year", "1979"}, {"Mono", "false"}, {"Label", "EMI"}};
  EXPECT_EQ(items[1].item_specifics, expected);
  EXPECT_EQ(items.back().index, 7u);  // the ninth lot item is never listed

  // An analysis without data gives an empty list and not an error.
  EXPECT_TRUE(collect_discogs_lot_items(kerboai::AnalyzeResponse{}, 8).empty());
}

}  // namespace lookup_query_test_detail
}  // namespace kerbonix::sources::discogs
