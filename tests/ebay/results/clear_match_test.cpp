// ebay_clear_match through the real dispatch, on listings whose eBay results
// and eBay source result are written straight into the tables: one item by
// id, legacy number or URL, every item, a listing whose match predates its
// source result, an automation clear that leaves the user's choice alone, the
// primary after a clear, two racing clears, and the refusals.

#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/write_retry.hpp"
#include "ebay/api/ebay_results_records.hpp"
#include "ebay/results/clear_fixture.hpp"
#include "ebay/results/results_store.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "support/spin_wait.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::results {
namespace clear_match_test_detail {

using clear_fixture::item_id_of;
using clear_fixture::match_ids;
using clear_fixture::matched_item;
using clear_fixture::results_payload;
using clear_fixture::StoredSelection;
using Origin = sources::pipeline::SourceSelectionUseOrigin;

// Each test seeds the listing's rows, sends one or more ebay_clear_match calls, then reads the
// tables back. A clear has to agree in three places: the match inside the stored payload, the
// selections of the source result, and the override rows that record what was cleared. The two
// parameterised suites seed in SetUp because their cases differ only in the arguments sent; the
// other tests seed in their own bodies. Expected lists are compared in order, so the order in
// which items are seeded is part of what is checked.
const std::string kFirst = "110000000001";
const std::string kSecond = "110000000002";
const std::string kThird = "110000000003";

// The order matters: the fixture makes the last chosen item the primary, so when all three are
// chosen the third one starts as primary.
std::vector<api::EbayBrowseItemDetails> three_items() {
  return {matched_item(kFirst, 20), matched_item(kSecond, 25), matched_item(kThird, 30)};
}

// A projection that does not parse is recorded as a failure and replaced by an empty payload, so
// the caller's comparisons still run instead of reading a missing value.
api::EbayResultsPayload projection_of(const Json& answer) {
  auto payload = api::ebay_results_payload_from_json_value(answer.at("projection"));
  EXPECT_TRUE(payload) << payload.error();
  return payload.value_or(api::EbayResultsPayload{});
}

// ---- one item of three, all chosen by the user ----

struct OneItemCase {
  std::string name;
  // Sent unchanged as itemId, so padding and URL forms reach the command as a caller would type
  // them.
  std::string item_arg;
  // The value "unchanged" also picks the branch of the test that expects nothing to be written.
  std::string status;
  std::vector<std::string> remaining;  // item numbers left matched
  // Expected (candidate key, action) rows in key order, which is how overrides() reads them.
  std::vector<std::pair<std::string, std::string>> overrides;

  // GoogleTest finds this by argument-dependent lookup and prints the case name in failure
  // messages rather than the bytes of the struct.
  friend void PrintTo(const OneItemCase& c, std::ostream* os) { *os << c.name; }
};

class EbayClearMatchOneItem : public clear_fixture::EbayClearFixture,
                              public ::testing::WithParamInterface<OneItemCase> {
 protected:
  // All three selections are manual, the default origin of StoredSelection, so a clear without
  // clearOrigin may remove whichever one is named.
  void SetUp() override {
    store_payload(results_payload(three_items(), three_items()));
    store_source_result(three_items(), {{kFirst}, {kSecond}, {kThird}});
  }
};

TEST_P(EbayClearMatchOneItem, ClearsOnlyTheNamedSelectedItem) {
  const OneItemCase& c = GetParam();
  const std::string before = stored_payload_text();
  // The query names no listing, so it relies on this test's database holding a single source
  // result row.
  const std::string revision_before = text("SELECT projection_revision FROM listing_source_results");
  const std::string listing_updated_before = column("updated_at");

  const Json answer = ok("ebay_clear_match", Json{{"listingId", id_}, {"itemId", c.item_arg}});

  EXPECT_EQ(answer.at("status"), c.status);
  EXPECT_EQ(answer.at("source_id"), "ebay");
  EXPECT_EQ(answer.at("partition").at("kind"), "candidate");
  // Item numbers become full ids here, because both the payload's match and the source result's
  // selections hold the "v1|<n>|0" form.
  std::vector<std::string> remaining_ids;
  for (const auto& number : c.remaining) remaining_ids.push_back(item_id_of(number));
  const api::EbayResultsPayload projection = projection_of(answer);
  EXPECT_EQ(match_ids(projection.match_info), remaining_ids);
  EXPECT_EQ(overrides(), c.overrides);
  EXPECT_EQ(selected_ids(), remaining_ids);
  // Clearing a match leaves the listing's own updated_at alone, unlike clear_ebay_results, which
  // moves it.
  EXPECT_EQ(column("updated_at"), listing_updated_before);

  // Naming an item that is not selected must be a true no-op: no event, the payload text identical
  // byte for byte, and the revision not advanced. The answer still reports the current revision,
  // so a caller can tell which state it describes.
  if (c.status == "unchanged") {
    EXPECT_TRUE(app_.app().events_named("source-results:changed").empty());
    EXPECT_EQ(stored_payload_text(), before);
    EXPECT_EQ(text("SELECT projection_revision FROM listing_source_results"), revision_before);
    EXPECT_EQ(std::to_string(answer.at("projection_revision").get<std::int64_t>()), revision_before);
    return;
  }
  // What was answered is what is stored; only the match and the time moved.
  const std::optional<api::EbayResultsPayload> stored = stored_payload();
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, projection);
  EXPECT_NE(stored->updated_at, clear_fixture::kStoredAt);
  EXPECT_EQ(column("ebay_results_updated_at"), stored->updated_at);
  ASSERT_TRUE(stored->match_info && stored->match_info->selected);
  // With no claims made beforehand, the primary is the last item left: clearing the second of
  // first, second, third leaves first and third, and the third is selected.
  EXPECT_EQ(stored->match_info->selected->item_id, remaining_ids.back());
  EXPECT_EQ(stored->match_info->match_type, "selected");
  EXPECT_EQ(stored->match_info->reason, "user_selected");
  ASSERT_TRUE(stored->details);
  // The cleared item leaves the match only. Its details and its search hit stay, so both counts
  // remain three while two items are matched.
  EXPECT_EQ(stored->details->size(), 3u);
  EXPECT_EQ(stored->items.size(), 3u);
  EXPECT_EQ(primary_id(), remaining_ids.back());
  // Each of the "applied" cases clears the second item, so one key fits all its spellings: the
  // full id, the padded id, the bare number and the URL all give "item:110000000002". A new case
  // that clears another item would need its own expected key.
  EXPECT_EQ(answer.at("result_id"), "item:" + kSecond);
  EXPECT_EQ(answer.at("projection_revision").get<std::int64_t>(),
            std::stoll(text("SELECT projection_revision FROM listing_source_results")));
  // Waits for the event instead of looking once, so the check does not depend on the event being
  // there the moment the answer returns.
  EXPECT_TRUE(app_.app().wait_for_events_named("source-results:changed", 1));
}

// The override is keyed by the full id, "v1|110000000002|0", however the caller spelled the item.
const std::vector<std::pair<std::string, std::string>> kSecondCleared{{item_id_of(kSecond), "cleared"}};

// The first case is a well-formed id that none of the items has; the other four are spellings of
// the second item and must end in the same stored state. The case names become part of the test
// names, so they have to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Items, EbayClearMatchOneItem,
    ::testing::Values(
        OneItemCase{"not_matched", item_id_of("119999999999"), "unchanged", {kFirst, kSecond, kThird}, {}},
        OneItemCase{"full_id", item_id_of(kSecond), "applied", {kFirst, kThird}, kSecondCleared},
        OneItemCase{"padded_id", "  " + item_id_of(kSecond) + " ", "applied", {kFirst, kThird}, kSecondCleared},
        OneItemCase{"legacy_number", kSecond, "applied", {kFirst, kThird}, kSecondCleared},
        OneItemCase{"item_url", "https://www.ebay.com/itm/" + kSecond, "applied", {kFirst, kThird}, kSecondCleared}),
    [](const auto& info) { return info.param.name; });

// ---- the whole match ----

class EbayClearMatchAll : public clear_fixture::EbayClearFixture, public ::testing::WithParamInterface<Json> {
 protected:
  // The third item is offered but not chosen. A clear of the whole match must therefore write two
  // overrides, not one for each item on offer.
  void SetUp() override {
    const auto items = three_items();
    store_payload(results_payload(items, {items[0], items[1]}));
    store_source_result(items, {{kFirst}, {kSecond}});
  }
};

TEST_P(EbayClearMatchAll, ClearsEverySelectedItem) {
  Json args{{"listingId", id_}};
  // A null parameter means the argument is left out altogether; it is not sent as JSON null. The
  // other parameter sends only spaces, which must count as naming no item.
  if (!GetParam().is_null()) args["itemId"] = GetParam();

  const Json answer = ok("ebay_clear_match", args);

  EXPECT_EQ(answer.at("status"), "applied");
  EXPECT_EQ(answer.at("partition").at("kind"), "results");
  // No single item was named, so there is no result key to report, and the partition is the whole
  // results rather than one candidate.
  EXPECT_TRUE(answer.at("result_id").is_null());
  const std::vector<std::pair<std::string, std::string>> both{{item_id_of(kFirst), "cleared"},
                                                              {item_id_of(kSecond), "cleared"}};
  EXPECT_EQ(overrides(), both);
  const std::optional<api::EbayResultsPayload> stored = stored_payload();
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->match_info);
  EXPECT_EQ(*stored, projection_of(answer));
  EXPECT_TRUE(selected_ids().empty());
  EXPECT_FALSE(primary_id());
}

INSTANTIATE_TEST_SUITE_P(Arguments, EbayClearMatchAll, ::testing::Values(Json(nullptr), Json("   ")),
                         [](const auto& info) { return info.param.is_null() ? "no_item" : "blank_item"; });

// ---- who chose what ----

class EbayClearMatch : public clear_fixture::EbayClearFixture {};

// Only the payload is seeded here, so the match exists without a source result row. The user's
// clear has to create that row from the payload's match: of first and second, the second remains
// as both the only selection and the primary.
TEST_F(EbayClearMatch, AMatchWithoutSourceResultGetsOneOnTheUsersClear) {
  const auto items = three_items();
  store_payload(results_payload(items, {items[0], items[1]}));
  const std::string before = stored_payload_text();

  // The automation chose nothing here, so it has nothing to clear.
  const Json automated =
      ok("ebay_clear_match", Json{{"listingId", id_}, {"itemId", kFirst}, {"clearOrigin", "automation"}});
  EXPECT_EQ(automated.at("status"), "unchanged");
  EXPECT_EQ(stored_payload_text(), before);
  // An automation clear with nothing to do must not create the source result row as a side effect.
  EXPECT_FALSE(stored_source_result());

  const Json answer = ok("ebay_clear_match", Json{{"listingId", id_}, {"itemId", kFirst}});
  EXPECT_EQ(answer.at("status"), "applied");
  const std::vector<std::pair<std::string, std::string>> first{{item_id_of(kFirst), "cleared"}};
  EXPECT_EQ(overrides(), first);
  EXPECT_EQ(match_ids(stored_payload()->match_info), std::vector<std::string>{item_id_of(kSecond)});
  ASSERT_TRUE(stored_source_result());
  EXPECT_EQ(selected_ids(), std::vector<std::string>{item_id_of(kSecond)});
  EXPECT_EQ(primary_id(), item_id_of(kSecond));
}

TEST_F(EbayClearMatch, AnAutomationClearLeavesTheUsersChoiceUnlessItCoversAll) {
  const auto items = three_items();
  store_payload(results_payload(items, {items[0], items[1]}));
  // The first item is the user's choice and the second the automation's, so the two clears below
  // can be told apart by what each removes.
  store_source_result(items, {{kFirst, Origin::manual}, {kSecond, Origin::observed}});

  // Without clearScope an automation clear takes only selections of its own, even though no item
  // is named: the second goes and the first stays.
  const Json own = ok("ebay_clear_match", Json{{"listingId", id_}, {"clearOrigin", "automation"}});
  EXPECT_EQ(own.at("status"), "applied");
  EXPECT_EQ(overrides(), (std::vector<std::pair<std::string, std::string>>{{item_id_of(kSecond), "auto_cleared"}}));
  EXPECT_EQ(match_ids(stored_payload()->match_info), std::vector<std::string>{item_id_of(kFirst)});
  EXPECT_EQ(selected_ids(), std::vector<std::string>{item_id_of(kFirst)});

  // With clearScope "all" the user's choice goes too. It is still recorded as "auto_cleared",
  // since the action follows who cleared and not who chose, and the row from the first clear is
  // kept beside it.
  const Json all =
      ok("ebay_clear_match", Json{{"listingId", id_}, {"clearOrigin", "automation"}, {"clearScope", "all"}});
  EXPECT_EQ(all.at("status"), "applied");
  EXPECT_EQ(overrides(), (std::vector<std::pair<std::string, std::string>>{{item_id_of(kFirst), "auto_cleared"},
                                                                           {item_id_of(kSecond), "auto_cleared"}}));
  EXPECT_FALSE(stored_payload()->match_info);
  EXPECT_TRUE(selected_ids().empty());
}

TEST_F(EbayClearMatch, TheItemClaimedLastBecomesThePrimary) {
  store_payload(results_payload(three_items(), three_items()));
  store_source_result(three_items(), {{kFirst}, {kSecond}, {kThird}});
  // The first item was applied after the others: its scope holds the latest claim.
  claim_item(kSecond);
  // This claim has to come last. Clearing the third item leaves first and second, and the last in
  // order is the second; only the later claim on the first can make it primary, so swapping the
  // two claims would leave nothing to tell the rules apart.
  claim_item(kFirst);

  const Json answer = ok("ebay_clear_match", Json{{"listingId", id_}, {"itemId", kThird}});

  EXPECT_EQ(answer.at("status"), "applied");
  const std::optional<api::EbayResultsPayload> stored = stored_payload();
  ASSERT_TRUE(stored && stored->match_info && stored->match_info->selected);
  // The list keeps its stored order; only the selected item follows the latest claim.
  EXPECT_EQ(match_ids(stored->match_info), (std::vector<std::string>{item_id_of(kFirst), item_id_of(kSecond)}));
  EXPECT_EQ(stored->match_info->selected->item_id, item_id_of(kFirst));
  EXPECT_EQ(primary_id(), item_id_of(kFirst));
}

TEST_F(EbayClearMatch, TheEarlierOfTwoRacingClearsAnswersStale) {
  store_payload(results_payload(three_items(), three_items()));
  store_source_result(three_items(), {{kFirst}, {kSecond}, {kThird}});
  const auto key = sources::pipeline::normalize_source_result_id(SourceId::ebay, item_id_of(kSecond));
  ASSERT_TRUE(key);
  // Reads the latest claim on the second item's candidate scope. The steps below take zero to mean
  // that nobody has claimed it yet.
  auto ticket = [&] {
    return source_coordinator::authority_claim_ticket(*state().source_coordinator, listing_id(), SourceId::ebay,
                                                      SourceResultPartition::candidate(*key));
  };
  const Json args{{"listingId", id_}, {"itemId", item_id_of(kSecond)}};
  auto clear = [&] { return app_.invoke("ebay_clear_match", args); };

  // Both claim while the listing is held; the later claim supersedes the earlier.
  auto write_lock = db::listing_write_lock(*state().listing_write_locks, listing_id());
  // Holding the listing's lock keeps both clears from finishing their writes, so the order of
  // their claims is settled before either can store anything.
  write_lock->lock();
  auto earlier = std::async(std::launch::async, clear);
  // The second clear starts only once the first one's claim is visible. Started together, either
  // could claim first and the expected answers could swap.
  const bool earlier_claimed = kerbonix::testing::spin_until([&] { return ticket() != 0; });
  const std::uint64_t earlier_ticket = ticket();
  auto later = std::async(std::launch::async, clear);
  const bool later_claimed = kerbonix::testing::spin_until([&] { return ticket() != earlier_ticket; });
  // The lock must be released before any assertion that can leave the test. A future from
  // std::async blocks in its destructor until its task ends, and these tasks wait for this lock,
  // so an early return while holding it would hang.
  write_lock->unlock();
  ASSERT_TRUE(earlier_claimed && later_claimed);

  auto earlier_answer = earlier.get();
  auto later_answer = later.get();
  ASSERT_TRUE(earlier_answer) << earlier_answer.error();
  ASSERT_TRUE(later_answer) << later_answer.error();
  // Being overtaken is an answer and not an error: the earlier call succeeds with status "stale",
  // and the single override row below comes from the later one.
  EXPECT_EQ(earlier_answer->at("status"), "stale");
  EXPECT_EQ(later_answer->at("status"), "applied");
  EXPECT_LT(earlier_answer->at("authority_generation"), later_answer->at("authority_generation"));
  EXPECT_EQ(overrides(), kSecondCleared);
  EXPECT_EQ(match_ids(stored_payload()->match_info), (std::vector<std::string>{item_id_of(kFirst), item_id_of(kThird)}));
}

// ---- refusals ----

TEST_F(EbayClearMatch, RefusesListingsWithoutResultsAndArgumentsOutsideTheirSets) {
  const std::string run_first = "Run eBay results before clearing a match.";
  EXPECT_EQ(refused("ebay_clear_match", Json{{"listingId", id_}}), run_first);
  // A payload that is cut off and cannot be parsed is refused with the same message as a listing
  // that has no results.
  exec("UPDATE listings SET ebay_results_json = '{\"status\":' WHERE id = '" + id_ + "'");
  EXPECT_EQ(refused("ebay_clear_match", Json{{"listingId", id_}, {"itemId", kFirst}}), run_first);
  EXPECT_EQ(refused("ebay_clear_match", Json{{"listingId", "no-such-listing"}}), kerbonix::services::kListingNotFound);

  // A valid payload is stored first, so the refusals below come from the arguments and not from
  // missing results.
  store_payload(results_payload(three_items(), three_items()));
  // In turn: an unknown origin, an unknown scope, an item id that is a number instead of text, and
  // no listing id.
  for (const Json& args : {Json{{"listingId", id_}, {"clearOrigin", "robot"}},
                           Json{{"listingId", id_}, {"clearScope", "everything"}},
                           Json{{"listingId", id_}, {"itemId", 42}}, Json{{"itemId", kFirst}}}) {
    EXPECT_FALSE(refused("ebay_clear_match", args).empty()) << args.dump();
  }
  // None of the refused calls may leave a trace: no override is written and all three items stay
  // matched.
  EXPECT_TRUE(overrides().empty());
  EXPECT_EQ(match_ids(stored_payload()->match_info).size(), 3u);
}

}  // namespace clear_match_test_detail
}  // namespace kerbonix::ebay::results
