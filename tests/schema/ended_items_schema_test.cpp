// A library from before the program recorded which item ended and which UUID
// each item went under: the upgrade adds both columns, and a listing it holds
// as "ended" counts as ended with its item; every other item as possibly live.

#include <string>
#include <vector>

#include "schema_test_db.hpp"

namespace kerbonix::db::schema::testing {
namespace {

class EndedItemsSchema : public SchemaDb {};

TEST_F(EndedItemsSchema, AnOlderLibrarysEndedListingsHoldTheirItemAsEnded) {
  apply_baseline();
  exec(kInsertTemplate);
  struct Row {
    std::string id, status, item, ended;
  };
  const std::vector<Row> rows{
      {"ended", "'ended'", "' 110001 '", "110001"},
      {"published", "'published'", "'110002'", "<null>"},
      {"saved back to draft", "'draft'", "'110003'", "<null>"},
      {"ended without an item", "'ended'", "NULL", "<null>"},
      {"ended with a blank item", "'ended'", "' '", "<null>"},
  };
  for (const auto& r : rows) {
    exec(insert_listing_sql(r.id, "Lamp", {{"status", r.status}, {"ebay_item_id", r.item}}));
  }
  ensure();
  const auto listing_columns = columns("listings");
  EXPECT_EQ(std::vector<std::string>(listing_columns.end() - 2, listing_columns.end()),
            (std::vector<std::string>{"ebay_item_uuid", "ebay_ended_item_id"}));
  for (const auto& r : rows) {
    EXPECT_EQ(text("SELECT ebay_ended_item_id FROM listings WHERE id = '" + r.id + "'"), r.ended) << r.id;
    EXPECT_EQ(text("SELECT ebay_item_uuid FROM listings WHERE id = '" + r.id + "'"), "<null>") << r.id;
  }

  // Once the columns are there the record is the program's: a listing ended
  // later is not marked by a second start.
  exec("UPDATE listings SET status = 'ended' WHERE id = 'published'");
  ensure();
  EXPECT_EQ(text("SELECT ebay_ended_item_id FROM listings WHERE id = 'published'"), "<null>");
}

}  // namespace
}  // namespace kerbonix::db::schema::testing
