// The listing record read from stored rows and written as JSON.

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listings/listing.hpp"
#include "listings_test_db.hpp"
#include "records/encode.hpp"

namespace kerbonix::listings::testing {
namespace {

// Fixture with two helpers: one builds a row in which the columns carry distinguishable values,
// the other turns a query's one row into a Listing through decode_listing_row, the decoder under
// test.
class ListingRecord : public ListingsDb {
 protected:
  // Every column of the table with a value of its declared type that differs
  // from the column's default; JSON columns hold JSON text.
  Columns every_column_filled() {
    Columns values;
    // The column list comes from the live schema, so a column added by a migration is filled
    // without touching this helper. The cid goes into each value to keep columns apart: cid 7
    // gives the text v7 plus the column name, the integer 107 or the real 7.25, so two swapped
    // columns show up as a difference.
    for (const db::Row& c : rows("SELECT cid, name, type FROM pragma_table_info('listings') ORDER BY cid")) {
      const std::int64_t cid = c.get_int(0);
      const std::string name = c.get_text(1);
      const std::string type = c.get_text(2);
      // insert_listing supplies both of these itself. A generated id would break the lookup of
      // 'L1', and a generated template_id would not name the template row that SetUp inserts.
      if (name == "id" || name == "template_id") continue;
      if (name == "price") {
        values.emplace_back(name, "12");  // an integer through a REAL column
      } else if (type == "TEXT") {
        values.emplace_back(name, name.ends_with("_json") ? lit("{\"" + name + "\": [" + std::to_string(cid) + ", \"ü\"]}")
                                                          : lit("v" + std::to_string(cid) + " “" + name + "”"));
      } else if (type == "INTEGER") {
        values.emplace_back(name, std::to_string(cid + 100));
      } else {
        values.emplace_back(name, std::to_string(cid) + ".25");
      }
    }
    return values;
  }

  Result<Listing> read(std::string_view sql) {
    auto r = rows(sql);
    // Returning here keeps front() away from an empty result, and a query that hits several rows
    // fails instead of testing whichever came first.
    if (r.size() != 1) return fail("expected one row");
    return decode_listing_row(r.front());
  }
};

TEST_F(ListingRecord, EveryColumnRoundTripsThroughTheRecord) {
  // The title given here is replaced, because title is among the generated columns and extra
  // columns override the defaults.
  insert_listing("L1", "ignored", every_column_filled());
  auto row = rows("SELECT * FROM listings WHERE id = 'L1'");
  ASSERT_EQ(row.size(), 1u);
  auto listing = decode_listing_row(row.front());
  ASSERT_TRUE(listing) << listing.error();

  Json value = listing_to_json_value(*listing);
  // The expected value is built from the raw row and does not pass through Listing, so a field the
  // decoder drops or converts cannot vanish from both sides of the comparison.
  Json stored = records::normalized_json(row.front().to_json());
  EXPECT_EQ(value, stored) << "the record must carry every stored value unchanged";
  EXPECT_EQ(value.size(), 100u);

  std::set<std::string> columns;
  for (const db::Row& c : rows("SELECT name FROM pragma_table_info('listings')")) columns.insert(c.get_text(0));
  std::set<std::string> members;
  for (const auto& [k, v] : value.items()) {
    members.insert(k);
    EXPECT_FALSE(v.is_null()) << k << " was stored but reads as absent";
  }
  // Comparing sets of names catches both directions: a column without a field and a field without
  // a column.
  EXPECT_EQ(members, columns) << "one field per column of the table";
  EXPECT_EQ(listing->price, 12.0);
}

TEST_F(ListingRecord, TextEncodingKeepsDeclaredOrderAndValueForms) {
  insert_listing("L1", "Lamp", {{"price", "12"}, {"ebay_best_offer_enabled", "2"}, {"item_specifics_json", "'{}'"}});
  auto listing = read("SELECT * FROM listings WHERE id = 'L1'");
  ASSERT_TRUE(listing) << listing.error();
  // NaN has to be set on the decoded record, since SQLite turns a NaN into NULL when it is stored.
  listing->ebay_category_confidence = std::numeric_limits<double>::quiet_NaN();

  std::string text;
  write_listing_json(*listing, text);
  EXPECT_TRUE(text.starts_with("{\"id\":\"L1\",\"template_id\":\"t1\",")) << text;
  EXPECT_TRUE(text.ends_with(",\"updated_at\":\"2024-01-01T00:00:00+00:00\"}")) << text;
  // The comma belongs to the searched text. It pins the end of the number, so 12.05 would not pass
  // as 12.0.
  EXPECT_NE(text.find("\"price\":12.0,"), std::string::npos) << "an integral real keeps its fraction";
  EXPECT_NE(text.find("\"ebay_best_offer_enabled\":2,"), std::string::npos) << "flags stay numbers, as stored";
  EXPECT_NE(text.find("\"item_specifics_json\":\"{}\","), std::string::npos) << "JSON columns travel as strings";
  EXPECT_NE(text.find("\"ebay_category_confidence\":null,"), std::string::npos) << "NaN has no JSON form";
  EXPECT_EQ(text.find(' '), std::string::npos) << "compact";

  Json parsed = Json::parse(text);
  EXPECT_EQ(parsed.size(), 100u);
  Json value = listing_to_json_value(*listing);
  // The Json value sorts its members by key, while the written text starts with id and ends with
  // updated_at. The same record therefore has two member orders, and both are pinned here.
  EXPECT_EQ(value.begin().key(), "ai_raw_json");
  EXPECT_EQ(std::prev(value.end()).key(), "wikipedia_summary_json");
}

TEST_F(ListingRecord, NullsReadAsAbsentOrAsTheEmptyValue) {
  // A copy of the table without its NOT NULL constraints lets every column be NULL.
  exec("CREATE TABLE loose AS SELECT * FROM listings WHERE 0");
  // CREATE TABLE AS copies neither constraints nor defaults, so the columns not named here are
  // NULL and not the defaults of listings.
  exec("INSERT INTO loose (id) VALUES ('L1')");
  auto listing = read("SELECT * FROM loose");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->title, "");
  EXPECT_EQ(listing->price, 0.0);
  EXPECT_EQ(listing->offer.quantity, 0);

  Json value = records::encode(*listing);
  int nulls = 0;
  for (const auto& [k, v] : value.items()) nulls += v.is_null() ? 1 : 0;
  // Turning a field from required to optional, or back, changes this count, so the number has to
  // move with such a change.
  EXPECT_EQ(nulls, 55) << "the optional fields, and only they, are null";
}

TEST_F(ListingRecord, AnUnreadableRowNamesTheFirstFailingColumn) {
  struct Case {
    Columns columns;
    std::string column;  // expected in the message
  };
  // SQLite keeps a value as it is when the column's type cannot take it without loss: 1.5 stays
  // REAL in an INTEGER column and 'cheap' stays TEXT in a REAL one. In X'C328' the byte C3 calls
  // for a continuation byte, which 28 is not. The last case breaks two columns and expects status
  // although ebay_quantity is given first, so the decoder's order decides and not the insert's.
  const std::vector<Case> cases{
      {{{"ebay_quantity", "1.5"}}, "`ebay_quantity` holds REAL, expected INTEGER"},
      {{{"price", "'cheap'"}}, "`price` holds TEXT, expected REAL"},
      {{{"ebay_site_id", "'x3'"}}, "`ebay_site_id` holds TEXT"},
      {{{"title", "X'00FF'"}}, "`title` holds BLOB, expected TEXT"},
      {{{"title", "CAST(X'C328' AS TEXT)"}}, "`title` holds text that is not valid UTF-8"},
      {{{"ebay_sku", "X'07'"}}, "`ebay_sku` holds BLOB, expected TEXT"},
      {{{"ebay_quantity", "1.5"}, {"status", "X'01'"}}, "`status`"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The bad rows stay in the table, so each case needs its own id for the insert and for the
    // single-row check in read.
    const std::string id = "bad" + std::to_string(n++);
    insert_listing(id, "t", c.columns);
    auto listing = read("SELECT * FROM listings WHERE id = '" + id + "'");
    ASSERT_FALSE(listing) << c.column;
    EXPECT_NE(listing.error().message.find(c.column), std::string::npos) << listing.error();
  }
}

TEST_F(ListingRecord, ColumnsAreFoundByName) {
  insert_listing("L1", "Lamp");
  auto partial = read("SELECT id, title FROM listings");
  ASSERT_FALSE(partial);
  EXPECT_NE(partial.error().message.find("`template_id`"), std::string::npos) << partial.error();

  // The added column moves the table's columns one place to the right. A decoder reading by
  // position would then take its neighbours' values.
  auto extra = read("SELECT 42 AS source_projection_revisions_json, * FROM listings");
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_EQ(extra->title, "Lamp");
}

}  // namespace
}  // namespace kerbonix::listings::testing
