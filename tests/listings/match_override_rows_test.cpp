// A listing's source match overrides as get_listing sends them.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "listings_test_db.hpp"
#include "support/command_answer.hpp"

namespace kerbonix::listings::testing {
namespace {

class MatchOverrideRows : public ListingsDb {
 protected:
  // Runs the whole get_listing command on a new application handle, so rows inserted between two
  // calls are seen. If the answer had no such member, operator[] would give null, which differs
  // from the empty array expected for a listing without overrides.
  Json overrides(std::string_view id) {
    auto app = make_app();
    auto answer = ::kerbonix::testing::run_command_answer(*app, "get_listing", Json{{"id", id}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value["source_match_overrides"];
  }
};

TEST_F(MatchOverrideRows, NewestFirstAsStoredAndADamagedRowLeftOut) {
  insert_listing("L1", "Lamp");
  insert_listing("L2", "Chair");
  EXPECT_EQ(overrides("L1"), Json::array());

  // The third row stores its candidate_key as a BLOB and is the damaged one; by date it belongs
  // second, so leaving it out must not disturb its neighbours. The L2 row has the latest date and
  // would come first if the listing filter failed. Ordering by created_at would give d, b, a and
  // not the expected b, d, a.
  exec(R"sql(INSERT INTO listing_source_match_overrides
      (listing_id, source_id, candidate_key, action, created_at, updated_at) VALUES
      ('L1', 'discogs', 'release:1', 'cleared', 'a', '2026-01-02'),
      ('L1', 'discogs', 'release:1', 'auto_cleared', 'b', '2026-01-10'),
      ('L1', 'ebay', X'41', 'cleared', 'c', '2026-01-05'),
      ('L1', ' Ebay ', 'Item:9 ', 'cleared', 'd', '2026-01-03'),
      ('L2', 'ebay', 'item:1', 'cleared', 'e', '2026-02-01'))sql");
  const Json rows = overrides("L1");
  // Text order of updated_at, newest first; nothing trimmed or mapped.
  EXPECT_EQ(rows, Json::parse(R"([
      {"listing_id":"L1","source_id":"discogs","candidate_key":"release:1","action":"auto_cleared",
       "created_at":"b","updated_at":"2026-01-10"},
      {"listing_id":"L1","source_id":" Ebay ","candidate_key":"Item:9 ","action":"cleared",
       "created_at":"d","updated_at":"2026-01-03"},
      {"listing_id":"L1","source_id":"discogs","candidate_key":"release:1","action":"cleared",
       "created_at":"a","updated_at":"2026-01-02"}])"));
}

}  // namespace
}  // namespace kerbonix::listings::testing
