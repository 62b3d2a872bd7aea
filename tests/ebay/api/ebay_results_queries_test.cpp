// The searches planned for a listing's eBay results: a typed query deciding
// alone, the barcode, Discogs and title queries from what the listing knows,
// the hint lookups behind them, and the list's de-duplication and limit.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ebay/api/ebay_results_queries.hpp"

namespace kerbonix::ebay::api {
namespace results_queries_test {

// Checks which eBay searches are planned from a typed query, item specifics, a Discogs summary and
// a listing title. A table of inputs runs through build_ebay_result_queries, and the outcome is
// compared as a whole list, so order matters as much as content. The later tests take the parts on
// their own: adding to the list through push_ebay_result_query, and the readers that pull field
// values and a suggested title from the summary JSON.
struct QueryCase {
  const char* name;
  EbayResultQueryInputs inputs;
  std::vector<EbayResultQuery> expected;
};

const std::optional<std::string> kNone;

// Fills the text and leaves the barcode absent; barcode_query does the reverse. The text must be
// given as the planner writes it, trimmed and with single spaces.
EbayResultQuery text_query(const char* source, const char* text, std::optional<std::string> category = kNone) {
  return {source, std::string(text), kNone, std::move(category)};
}
EbayResultQuery barcode_query(const char* gtin, std::optional<std::string> category = kNone) {
  return {"barcode", kNone, std::string(gtin), std::move(category)};
}

TEST(EbayResultQueries, PlannedFromTheTypedTextOrWhatTheListingKnows) {
  // The double space in the artist is deliberate: the planned text must read "Miles Davis Kind of
  // Blue".
  const std::string artist_and_release = R"({"fields":{"artist":"Miles  Davis","release_title":"Kind of Blue"}})";
  // Barcodes must pass their check digit: the first twelve digits of 978-0-306-40615 with weights
  // 1 and 3 sum to 93, so 7 completes it and 8 does not. One hint is chosen before it is checked:
  // upc is taken ahead of ean, and if its value fails, ean is not tried. Names match in any case,
  // and members are visited in sorted order, so UPC comes before upc even when written after it. A
  // typed query replaces the listing's own hints, unless it is blank.
  const std::vector<QueryCase> cases = {
      {"nothing to search for", {}, {}},
      {"blank typed text counts as absent", {.query = "   ", .listing_title = "Nikon F3"},
       {text_query("title", "Nikon F3")}},
      {"typed book number with dashes", {.query = " 978-0-306-40615-7 ", .listing_title = "Nikon F3"},
       {barcode_query("9780306406157")}},
      {"typed text that is no barcode", {.query = " ISBN 978-0-306-40615-8 ", .listing_title = "Nikon F3"},
       {text_query("manual", "ISBN 978-0-306-40615-8")}},
      {"barcode then title", {.item_specifics_json = R"({"UPC":"012345678905"})", .listing_title = "Nikon  F3"},
       {barcode_query("012345678905"), text_query("title", "Nikon F3")}},
      {"barcode, discogs, title",
       {.item_specifics_json = R"({"UPC":"012345678905"})",
        .discogs_summary_json = artist_and_release,
        .listing_title = "Kind of Blue LP"},
       {barcode_query("012345678905"), text_query("discogs", "Miles Davis Kind of Blue"),
        text_query("title", "Kind of Blue LP")}},
      {"an invalid first barcode hides a valid later one",
       {.item_specifics_json = R"({"upc":"012345678906","ean":"4006381333931"})"}, {}},
      {"the barcode hint from the Discogs fields",
       {.discogs_summary_json = R"({"fields":{"Barcode":"4006381333931"}})"}, {barcode_query("4006381333931")}},
      {"upper-case names sort first",
       {.item_specifics_json = R"({"upc":"012345678906","UPC":"012345678905"})"}, {barcode_query("012345678905")}},
      {"a number value is its text", {.item_specifics_json = R"({"EAN":4006381333931})"},
       {barcode_query("4006381333931")}},
      {"an array value hides the Discogs hint",
       {.item_specifics_json = R"({"upc":["012345678905"]})",
        .discogs_summary_json = R"({"fields":{"upc":"4006381333931"}})"},
       {}},
      {"artist without a release title falls back to the suggested title",
       {.discogs_summary_json = R"({"fields":{"artist":"Miles Davis"},"suggested_title":" Kind of Blue "})"},
       {text_query("discogs", "Kind of Blue")}},
      {"artist alone without a suggested title", {.discogs_summary_json = R"({"fields":{"artist":"Miles Davis"}})"},
       {}},
      {"fields win over applied",
       {.discogs_summary_json = R"({"fields":{"artist":"A","title":"B"},"applied":{"title":"C","artist":"D"}})"},
       {text_query("discogs", "A B")}},
      {"applied fills what fields lack", {.discogs_summary_json = R"({"fields":{"artist":"A"},"applied":{"title":"C"}})"},
       {text_query("discogs", "A C")}},
      {"unreadable JSON gives no hints",
       {.item_specifics_json = "{not json", .discogs_summary_json = "[1]", .listing_title = "Lens"},
       {text_query("title", "Lens")}},
      {"same text under another case is the same query",
       {.discogs_summary_json = R"({"suggested_title":"NIKON f3"})", .listing_title = "Nikon F3"},
       {text_query("discogs", "NIKON f3"), text_query("title", "Nikon F3")}},
      {"every query carries the request category",
       {.item_specifics_json = R"({"UPC":"012345678905"})", .listing_title = "Nikon F3", .category_id = "15230"},
       {barcode_query("012345678905", "15230"), text_query("title", "Nikon F3", "15230")}},
      {"a typed query carries it too", {.query = "f3", .category_id = "15230"},
       {text_query("manual", "f3", "15230")}},
  };
  for (const QueryCase& c : cases) EXPECT_EQ(build_ebay_result_queries(c.inputs), c.expected) << c.name;
}

// Six pushes leave four entries. "Nikon  F3 " is stored as "Nikon F3", and "nikon f3" from the
// same source is dropped because case is ignored. The manual one stays, since the source is part
// of the comparison.
TEST(EbayResultQueries, TheListDropsRepeatsAndBlankTexts) {
  EbayResultQueryList list;
  push_ebay_result_query(list, "title", "Nikon  F3 ", kNone, kNone);
  push_ebay_result_query(list, "title", "nikon f3", kNone, kNone);
  push_ebay_result_query(list, "manual", "nikon f3", kNone, kNone);
  // A blank text becomes an absent one, but the entry itself is kept; the next push, with no text
  // at all, is then its repeat and is dropped.
  push_ebay_result_query(list, "title", "   ", kNone, kNone);
  push_ebay_result_query(list, "title", kNone, kNone, kNone);
  push_ebay_result_query(list, "barcode", kNone, "012345678905", "7");
  const std::vector<EbayResultQuery> expected{text_query("title", "Nikon F3"), text_query("manual", "nikon f3"),
                                              {"title", kNone, kNone, kNone}, barcode_query("012345678905", "7")};
  EXPECT_EQ(list.queries, expected);
}

TEST(EbayResultQueries, SummaryReaders) {
  // A missing summary gives an empty object rather than null, so callers can look up names without
  // a check.
  EXPECT_EQ(read_summary_field_values(kNone), Json::object());
  // A "fields" member that is not an object is passed over, and "applied" is still used.
  EXPECT_EQ(read_summary_field_values(std::string(R"({"fields":[1],"applied":{"a":1}})")), Json({{"a", 1}}));
  EXPECT_EQ(read_summary_suggested_title(std::string(R"({"suggested_title":"  "})")), kNone);
  // A number is not turned into text here, unlike a barcode value in the item specifics.
  EXPECT_EQ(read_summary_suggested_title(std::string(R"({"suggested_title":5})")), kNone);
  EXPECT_EQ(read_summary_suggested_title(std::string(R"(["x"])")), kNone);
}

}  // namespace results_queries_test
}  // namespace kerbonix::ebay::api
