// clear_ebay_results through the real dispatch: what a user and an automation
// clear store and record, with and without an eBay source result, a listing
// that never had results, and a clear that lands while a search is running.

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/write_retry.hpp"
#include "ebay/api/ebay_results_records.hpp"
#include "ebay/results/clear_fixture.hpp"
#include "ebay/results/results_snapshot.hpp"
#include "ebay/results/results_store.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"

namespace kerbonix::ebay::results {
namespace clear_results_test_detail {

using clear_fixture::item_id_of;
using clear_fixture::match_ids;
using clear_fixture::matched_item;
using clear_fixture::results_payload;
using Origin = sources::pipeline::SourceSelectionUseOrigin;
using Overrides = std::vector<std::pair<std::string, std::string>>;

// Runs clear_ebay_results on seeded listings and compares the answer with the stored payload, the
// listing's time columns and the override rows. The parameterised test crosses who clears with
// whether a source result exists; its cases state which keys are recorded and whether the match
// survives. The boundary tests cover a listing with no payload, refused arguments, and a search
// whose token was taken before the clear and whose commit comes after it.
const std::string kFirst = "120000000001";
const std::string kSecond = "120000000002";

// Both items are seeded as matched, which makes the second one the primary.
std::vector<api::EbayBrowseItemDetails> two_items() { return {matched_item(kFirst, 18), matched_item(kSecond, 22)}; }

struct ClearCase {
  std::string name;
  std::optional<std::string> origin;  // absent: the argument is left out
  bool source_result = false;         // the user chose the first item, the automation the second
  // Expected rows in key order; empty when the clear has nothing of its own to record.
  Overrides overrides;
  // True for automation clears: the search hits go, but the match and its details stay in the
  // payload.
  bool keeps_match = false;

  friend void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }
};

class EbayClearResults : public clear_fixture::EbayClearFixture, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(EbayClearResults, StoresTheIdlePayloadAndRecordsTheClearedKeys) {
  const ClearCase& c = GetParam();
  store_payload(results_payload(two_items(), two_items()));
  // When this is skipped, the payload's match is the only record of what was chosen, and nothing
  // says who chose it.
  if (c.source_result) store_source_result(two_items(), {{kFirst, Origin::manual}, {kSecond, Origin::observed}});
  Json args{{"listingId", id_}};
  if (c.origin) args["clearOrigin"] = *c.origin;

  const Json answer = ok("clear_ebay_results", args);

  EXPECT_EQ(answer.at("status"), "applied");
  const std::optional<api::EbayResultsPayload> stored = stored_payload();
  ASSERT_TRUE(stored);
  auto projection = api::ebay_results_payload_from_json_value(answer.at("projection"));
  ASSERT_TRUE(projection) << projection.error();
  EXPECT_EQ(*stored, *projection);
  EXPECT_EQ(stored->status, "idle");
  EXPECT_TRUE(stored->items.empty());
  EXPECT_TRUE(stored->queries.empty());
  // Idle is not an empty record: the hits and queries are gone, but the four strategies are still
  // listed.
  EXPECT_EQ(stored->strategies.size(), 4u);
  EXPECT_EQ(column("ebay_results_updated_at"), stored->updated_at);
  // One time is written to the payload and to both listing columns, so the listing itself counts
  // as updated.
  EXPECT_EQ(column("updated_at"), stored->updated_at);
  EXPECT_EQ(overrides(), c.overrides);
  // This is read in the cases without a seeded source result too, so the clear must leave a row
  // with a numeric revision there.
  EXPECT_EQ(answer.at("projection_revision").get<std::int64_t>(),
            std::stoll(text("SELECT projection_revision FROM listing_source_results")));
  if (c.keeps_match) {
    // Both items stay matched, including the second, whose key the automation recorded as
    // "auto_cleared" when a source result was seeded.
    EXPECT_EQ(match_ids(stored->match_info), (std::vector<std::string>{item_id_of(kFirst), item_id_of(kSecond)}));
    ASSERT_TRUE(stored->details);
    EXPECT_EQ(stored->details->size(), 2u);
  } else {
    EXPECT_FALSE(stored->match_info);
    EXPECT_FALSE(stored->details);
    EXPECT_FALSE(stored->fields);
  }
}

const Overrides kBothCleared{{item_id_of(kFirst), "cleared"}, {item_id_of(kSecond), "cleared"}};

// Leaving the origin out must act like "user". Without a source result a user's clear still
// records both matched items, while an automation clear finds no choice of its own, records
// nothing and keeps the match.
INSTANTIATE_TEST_SUITE_P(
    Origins, EbayClearResults,
    ::testing::Values(ClearCase{"default_origin", std::nullopt, true, kBothCleared, false},
                      ClearCase{"user", "user", true, kBothCleared, false},
                      ClearCase{"automation", "automation", true, {{item_id_of(kSecond), "auto_cleared"}}, true},
                      ClearCase{"user_without_source_result", "user", false, kBothCleared, false},
                      ClearCase{"automation_without_source_result", "automation", false, {}, true}),
    [](const auto& info) { return info.param.name; });

class EbayClearResultsBoundary : public clear_fixture::EbayClearFixture {};

TEST_F(EbayClearResultsBoundary, AListingWithoutResultsGetsTheIdlePayload) {
  // Checks the starting point: the fixture's column() gives "<null>" for a column without a value.
  ASSERT_EQ(column("ebay_results_json"), "<null>");

  const Json answer = ok("clear_ebay_results", Json{{"listingId", id_}});

  EXPECT_EQ(answer.at("status"), "applied");
  const std::optional<api::EbayResultsPayload> stored = stored_payload();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, "idle");
  EXPECT_FALSE(stored->match_info);
  EXPECT_TRUE(overrides().empty());
}

TEST_F(EbayClearResultsBoundary, RefusesUnknownListingsAndOrigins) {
  EXPECT_FALSE(refused("clear_ebay_results", Json{{"listingId", "no-such-listing"}}).empty());
  EXPECT_FALSE(refused("clear_ebay_results", Json{{"listingId", id_}, {"clearOrigin", "robot"}}).empty());
  // Both refusals come before any write, so the column is still without a value.
  EXPECT_EQ(column("ebay_results_json"), "<null>");
}

// A search began before the clear: its commit finds its operation superseded
// and writes nothing, so the cleared results stay.
TEST_F(EbayClearResultsBoundary, ASearchRunningDuringTheClearStoresNothing) {
  store_payload(results_payload(two_items(), two_items()));
  // The token has to be taken before the clear; one taken afterwards would be the current
  // operation, and the commit would have no reason to be turned away.
  const SourceMaterialToken search = source_coordinator::begin_source_material_operation(
      *state().source_coordinator, listing_id(), SourceId::ebay, SourceMaterialLane::results());

  const Json cleared = ok("clear_ebay_results", Json{{"listingId", id_}});
  ASSERT_EQ(cleared.at("status"), "applied");
  const std::string idle = stored_payload_text();

  // Two hits and no match, so a commit that wrongly went through would change the stored text and
  // be noticed.
  api::EbayResultsPayload found = results_payload(two_items(), {});
  EbayResultsCommitRequest request;
  request.options = sources::pipeline::new_source_finalize_options();
  request.snapshot = build_ebay_results_snapshot(found, Origin::observed);
  request.listing_id = id_;
  // The request holds only a pointer to the token, so the token must outlive the commit call.
  request.material_token = &search;
  request.payload = found;
  EbayResultsCommitOutcome outcome;
  {
    // The commit runs under the listing's write lock, and the block ends that hold before the
    // checks. The guard is declared after the lock handle, so it unlocks first.
    auto write_lock = db::listing_write_lock(*state().listing_write_locks, listing_id());
    std::unique_lock hold(*write_lock);
    outcome = commit_ebay_results_json(state(), app_.app(), std::move(request));
  }

  EXPECT_TRUE(std::holds_alternative<EbayResultsSuperseded>(outcome));
  EXPECT_EQ(stored_payload_text(), idle);
  EXPECT_EQ(stored_payload()->status, "idle");
}

}  // namespace clear_results_test_detail
}  // namespace kerbonix::ebay::results
