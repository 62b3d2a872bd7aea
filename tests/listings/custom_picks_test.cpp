// Saving a listing's custom picks per source.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listings/listing_reads.hpp"
#include "listings_test_db.hpp"

namespace kerbonix::listings::testing {
namespace {

// Checks what saving custom picks writes to a listing's row and which texts it refuses. SetUp
// inserts one listing, L1, with picks already stored, and stored() reads the column back with
// plain SQL, so a case is judged by the database as well as by the returned result. The table's
// cases run in order on that one row, so each starts from what the one before it left.
class CustomPicks : public ListingsDb {
 protected:
  void SetUp() override {
    ListingsDb::SetUp();
    insert_listing("L1", "Lamp", {{"source_custom_picks_json", R"('{"old":1}')"}});
  }
  std::string stored() { return text("SELECT source_custom_picks_json FROM listings WHERE id = 'L1'"); }
};

TEST_F(CustomPicks, StoredAsSentOrRefused) {
  struct Case {
    std::string sent;
    std::optional<std::string> error;  // none: saved
    // The column after the call; for a refused text this is what the last successful save left.
    std::string stored;
  };
  // Blank text is stored as {}, other accepted text exactly as sent, outer spaces included. The
  // fourth case leaves the ebay picks in place, so the five refused ones after it must all find
  // them unchanged.
  const std::vector<Case> cases{
      {"", std::nullopt, "{}"},
      {" \n\t ", std::nullopt, "{}"},
      {R"({"discogs": null})", std::nullopt, R"({"discogs": null})"},
      {R"(  {"ebay": ["k1"]}  )", std::nullopt, R"(  {"ebay": ["k1"]}  )"},
      {"[]", "Custom picks must be a JSON object keyed by source.", R"(  {"ebay": ["k1"]}  )"},
      {"\"text\"", "Custom picks must be a JSON object keyed by source.", R"(  {"ebay": ["k1"]}  )"},
      {"null", "Custom picks must be a JSON object keyed by source.", R"(  {"ebay": ["k1"]}  )"},
      {"{broken", "Custom picks must be valid JSON.", R"(  {"ebay": ["k1"]}  )"},
      {"{} {}", "Custom picks must be valid JSON.", R"(  {"ebay": ["k1"]}  )"},
  };
  for (const Case& c : cases) {
    auto r = save_listing_source_custom_picks(pool(), "L1", c.sent);
    if (c.error) {
      ASSERT_FALSE(r) << c.sent;
      EXPECT_EQ(r.error(), *c.error) << c.sent;
    } else {
      EXPECT_TRUE(r) << c.sent << ": " << r.error();
    }
    EXPECT_EQ(stored(), c.stored) << c.sent;
  }
}

TEST_F(CustomPicks, LeavesTheListingsPlaceAlone) {
  // Saving picks must not touch updated_at, so it is read before and after.
  const std::string before = text("SELECT updated_at FROM listings WHERE id = 'L1'");
  ASSERT_TRUE(save_listing_source_custom_picks(pool(), "L1", R"({"discogs":{"k":"v"}})"));
  EXPECT_EQ(text("SELECT updated_at FROM listings WHERE id = 'L1'"), before);

  auto missing = save_listing_source_custom_picks(pool(), "nope", "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Listing not found. Refresh and try again.");
}

}  // namespace
}  // namespace kerbonix::listings::testing
