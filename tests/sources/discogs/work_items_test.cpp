// The work items of a batch apply: their summary fetches against the fake
// cloud, the scopes each one claims, and picking items by position.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/work_items.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::discogs {
namespace work_items_test_detail {

using Partition = SourceResultPartition;

// The kind is stored as given, so tests can pass "Release" or a blank to see how keys are made
// from it.
DiscogsCandidate item(std::string kind, std::int64_t id) {
  DiscogsCandidate candidate;
  candidate.kind = std::move(kind);
  candidate.id = id;
  return candidate;
}

// A fetched summary whose match selected `selected` (none: selects nothing).
DiscogsWorkItemResult fetched(std::optional<Json> selected) {
  DiscogsListingSearchResult result;
  result.status = selected ? "matched" : "no_match";
  // A result that selects nothing still has an object as its match, just without a selected
  // member.
  result.match = Json::object();
  if (selected) result.match["selected"] = std::move(*selected);
  return result;
}

// Only the scope is set; everything else in the operation stays at its default.
SourceCandidateOperation operation(Partition scope) {
  SourceCandidateOperation op;
  op.authority.partition = std::move(scope);
  return op;
}

class DiscogsWorkItemFetch : public ::testing::Test {
 protected:
  // Runs before each test on that test's own app, so settings and request counts do not carry over
  // from one test to the next.
  void SetUp() override {
    app.put_setting("discogs_connected", "true");
    app.put_setting("discogs_username", "digger");
    app.put_setting("discogs_connection_last_checked_at", now_rfc3339());
  }

  kerbonix::testing::TempApp app;
  // Declared after app because its initializer uses app.cloud(). Members are built in the order of
  // declaration and destroyed in reverse, so the app outlives the fake.
  kerbonix::testing::FakeDiscogsDatabase discogs{app.cloud()};
};

TEST_F(DiscogsWorkItemFetch, ResultsComeInTheOrderOfThePositions) {
  discogs.document("releases", 11, Json::parse(R"({"id":11,"title":"Eleven"})"));
  discogs.document("releases", 12, Json::parse(R"({"id":12,"title":"Twelve"})"));
  // The master is served although nobody should ask for it, so a needless fetch would show up in
  // the count below and not as an error.
  discogs.document("masters", 20, Json::parse(R"({"id":20,"main_release":12})"));
  const std::vector<DiscogsCandidate> items = {item("release", 11), item("master", 20), item("release", 12)};
  const std::vector<std::size_t> positions = {2, 0};

  // Results follow the positions and not the items: with {2, 0}, results[0] belongs to items[2],
  // release 12, and results[1] to items[0], release 11.
  auto results = spawn_discogs_work_item_summaries(*app.state().db, items, positions);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(results[0]) << results[0].error();
  ASSERT_TRUE(results[1]) << results[1].error();
  EXPECT_EQ(results[0]->match.at("selected").at("id"), 12);
  EXPECT_EQ(results[0]->match.at("query_source"), "manual");
  // The query member is there but null, since the item was picked by id and not found by a search.
  EXPECT_TRUE(results[0]->match.at("query").is_null());
  EXPECT_EQ(results[1]->match.at("selected").at("id"), 11);
  EXPECT_EQ(discogs.count("masters/20"), 0u);  // item 1 was not asked for
  EXPECT_EQ(discogs.count("releases/11"), 1u);
  EXPECT_EQ(discogs.count("releases/12"), 1u);
}

// One failing item must not spoil the rest: the entries before and after it still succeed, and the
// error sits at its own place so that results and positions stay paired. Release 11 is asked for
// twice and both places get a result.
TEST_F(DiscogsWorkItemFetch, AFailedFetchIsThatItemsResult) {
  discogs.document("releases", 11, Json::parse(R"({"id":11,"title":"Eleven"})"));
  discogs.fail("releases/13", 503);
  const std::vector<DiscogsCandidate> items = {item("release", 11), item("release", 13), item("release", 11)};
  const std::vector<std::size_t> positions = {0, 1, 2};

  auto results = spawn_discogs_work_item_summaries(*app.state().db, items, positions);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0]);
  ASSERT_FALSE(results[1]);
  // Looks only for the opening bracket and the status code, so the wording around them may change.
  EXPECT_NE(results[1].error().message.find("(503"), std::string::npos) << results[1].error();
  EXPECT_TRUE(results[2]);
  // No positions means no results, not a fetch of all items.
  EXPECT_TRUE(spawn_discogs_work_item_summaries(*app.state().db, items, {}).empty());
}

TEST(DiscogsWorkItemScopes, RequestedThenResolvedKeyPerPosition) {
  const std::vector<DiscogsCandidate> items = {
      item("Release", 5),  // resolves to itself
      item("master", 7),   // resolves to its main release
      item(" ", 3),        // no identity of its own
      item("release", 9),  // fetch failed
      item("master", 8),   // summary selects nothing
  };
  const std::vector<std::size_t> positions = {0, 1, 2, 3, 4};
  const std::vector<DiscogsWorkItemResult> results = {
      fetched(Json::parse(R"({"kind":"release","id":5})")),
      fetched(Json::parse(R"({"kind":"release","id":"70"})")),
      fetched(Json::parse(R"({"kind":"release","id":30})")),
      DiscogsWorkItemResult(fail("Discogs request failed (503 Service Unavailable): down")),
      fetched(std::nullopt),
  };
  // Item 1's operation is for lot item 4; item 4 has no operation at all.
  const std::vector<SourceCandidateOperation> operations = {
      operation(Partition::candidate("release:5")), operation(Partition::discogs_lot_candidate(4, "master:7")),
      operation(Partition::candidate("release:3")), operation(Partition::candidate("release:9"))};

  // Each list holds the key that was asked for, then the key the summary selected. Item 0 lists
  // release:5 twice, as equal keys are not folded. For item 1 the id "70" is text and its key
  // takes over lot 4 from the operation. Item 2 has a blank kind, so only the resolved release:30
  // is left, even though its operation names release:3. Items 3 and 4 have nothing resolved and
  // keep just the requested key.
  auto scopes = discogs_operation_candidate_keys(items, positions, results, operations);
  const std::vector<DiscogsScopeList> expected = {
      {Partition::candidate("release:5"), Partition::candidate("release:5")},
      {Partition::discogs_lot_candidate(4, "master:7"), Partition::discogs_lot_candidate(4, "release:70")},
      {Partition::candidate("release:30")},
      {Partition::candidate("release:9")},
      {Partition::candidate("master:8")},
  };
  ASSERT_EQ(scopes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(scopes[i].size(), expected[i].size());
    for (std::size_t j = 0; j < expected[i].size(); ++j) {
      EXPECT_EQ(scopes[i][j], expected[i][j]);
      // The lot number is compared on its own too, so this check does not rest on what the
      // partition's == looks at.
      EXPECT_EQ(scopes[i][j].lot_index, expected[i][j].lot_index);
    }
  }

  // A subset of positions pairs each with its own result.
  const std::vector<std::size_t> two = {4, 1};
  // Results are matched by their place in the list of positions, but items and operations by the
  // position itself. Position 4 takes two_results[0] and has no operation, while position 1 takes
  // two_results[1] and operations[1], which gives it lot 4.
  const std::vector<DiscogsWorkItemResult> two_results = {results[4], results[1]};
  auto picked = discogs_operation_candidate_keys(items, two, two_results, operations);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0], expected[4]);
  EXPECT_EQ(picked[1], expected[1]);
}

TEST(DiscogsWorkItemScopes, PickingAndFilteringByPosition) {
  const std::vector<DiscogsScopeList> lists = {{Partition::candidate("release:1")},
                                               {},
                                               {Partition::candidate("master:3"), Partition::candidate("release:4")}};
  const std::vector<std::size_t> order = {2, 0};
  // The lists come back in the order asked for, and the empty one at position 1 is simply not
  // picked.
  EXPECT_EQ(pick_discogs_work_item_scopes(order, lists), (std::vector<DiscogsScopeList>{lists[2], lists[0]}));

  const std::vector<DiscogsWorkItemResult> results = {fetched(Json::parse(R"({"kind":"release","id":1})")),
                                                      DiscogsWorkItemResult(fail("no")),
                                                      fetched(Json::parse(R"({"kind":"release","id":3})"))};
  const std::vector<std::size_t> positions = {0, 1, 2};
  // The order comes from the positions and not from the wanted set {2, 0}, so 0 is first. Position
  // 1 is missing because it is not wanted, not because its fetch failed.
  auto kept = filter_discogs_work_item_results(positions, results, {2, 0});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].first, 0u);
  EXPECT_EQ(kept[0].second->match["selected"]["id"], 1);
  EXPECT_EQ(kept[1].first, 2u);
  EXPECT_EQ(kept[1].second->match["selected"]["id"], 3);

  // Pairing stops at the shorter list.
  const std::vector<std::size_t> more = {5, 6, 7, 8};
  // Three results against four positions gives the pairs 5, 6 and 7; position 8 has no result and
  // is dropped although it is wanted, and 5 is not wanted.
  auto short_kept = filter_discogs_work_item_results(more, results, {6, 7, 8});
  ASSERT_EQ(short_kept.size(), 2u);
  EXPECT_EQ(short_kept[0].first, 6u);
  // Position 6 is paired with the failed result, which is kept: the filter goes by position and
  // does not look at success.
  EXPECT_FALSE(short_kept[0].second);
  EXPECT_EQ(short_kept[1].first, 7u);
}

TEST(DiscogsWorkItemScopes, OperationsGroupedByScope) {
  const std::vector<SourceCandidateOperation> operations = {
      operation(Partition::candidate("release:1")), operation(Partition::candidate("master:2")),
      operation(Partition::candidate("release:1")), operation(Partition::discogs_lot_candidate(0, "release:1")),
      operation(Partition::discogs_lot_candidate(1, "release:1")),
      operation(Partition::discogs_lot_candidate(0, "release:1"))};
  auto index = index_discogs_operations_by_scope(operations);
  // One entry for each distinct scope, in order of first appearance. The same release in lot 0, in
  // lot 1 and outside a lot makes three scopes.
  EXPECT_EQ(index.first_positions, (std::vector<std::size_t>{0, 1, 3, 4}));
  // One entry for each operation, naming its group. Operation 5 repeats the scope of operation 3
  // and so gets group 2, and first_positions[2] leads back to 3.
  EXPECT_EQ(index.groups, (std::vector<std::size_t>{0, 1, 0, 2, 3, 2}));

  auto none = index_discogs_operations_by_scope({});
  EXPECT_TRUE(none.first_positions.empty());
  EXPECT_TRUE(none.groups.empty());
}

}  // namespace work_items_test_detail
}  // namespace kerbonix::sources::discogs
