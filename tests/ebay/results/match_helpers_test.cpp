// Moving a user's eBay match between payloads, the match built from chosen
// items, and the item-id keys the results commands fetch and collect by.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ebay/api/ebay_results_stats.hpp"
#include "ebay/results/match_helpers.hpp"
#include "support/ebay_match_fixture.hpp"

namespace kerbonix::ebay::results {
namespace match_helpers_test {

using api::EbayBrowseItemDetails;
using api::EbayResultMatchInfo;
using api::EbayResultsPayload;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Feeds small hand-made items and payloads to the match helpers, in memory, with no database or
// app. The builders give each item a title made from its id, so a derived title shows which item
// it came from. Two tests follow a stored match into a freshly fetched payload, one covers the
// match built from chosen items, and the last three cover the steps of a fetch: turning ids into
// keys, pairing the keys still to be fetched, and collecting the fetched items in the order asked
// for.
EbayBrowseItemDetails item(std::string id, std::string brand = "Acme") {
  EbayBrowseItemDetails details;
  details.item_id = std::move(id);
  // Read from the field and not from the parameter, which has already been moved from.
  details.title = "Title of " + details.item_id;
  details.item_specifics = {{"Brand", std::move(brand)}};
  return details;
}

std::vector<std::string> ids_of(const std::vector<EbayBrowseItemDetails>& items) {
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.item_id);
  return ids;
}

EbayResultMatchInfo match_of(std::optional<EbayBrowseItemDetails> selected,
                             std::vector<EbayBrowseItemDetails> results) {
  EbayResultMatchInfo match = kerbonix::testing::user_match(std::move(selected), std::move(results));
  // A marker that no derivation would produce. If it turned up in a payload's fields, they were
  // copied from the match instead of being derived from the details.
  match.selected_fields = api::EbayTextMap{{"stale", "fields"}};
  return match;
}

// A payload as a fetch is about to store it, with a match of its own.
EbayResultsPayload fresh_payload() {
  EbayResultsPayload payload = api::empty_ebay_results_payload("2026-12-19T11:00:00+00:00");
  // Everything set here must be gone after a carry-over; a leftover "NEW" item or "new" title
  // would show that old and new were mixed.
  payload.match_info = match_of(item("NEW"), {item("NEW")});
  payload.details = std::vector{item("NEW")};
  payload.fields = api::EbayTextMap{{"title", "new"}};
  return payload;
}

TEST(EbayMatchHelpers, CarryOverKeepsEverySelectionsDetails) {
  struct Case {
    const char* name;
    std::optional<EbayResultMatchInfo> stored_match;
    std::vector<std::string> expected_details;  // empty: no details, no fields
  };
  // The selected item is added in front only if its trimmed id is not blank and not among the
  // results. So " B " counts as present beside A and B and adds nothing, C gives C, A, B, and "a"
  // differs from "A" because case counts.
  const std::vector<Case> cases = {
      {"selected among the results", match_of(item(" B "), {item("A"), item("B")}), {"A", "B"}},
      {"selected not among the results goes in front", match_of(item("C"), {item("A"), item("B")}),
       {"C", "A", "B"}},
      {"selected with a blank id is not added", match_of(item("  "), {item("A")}), {"A"}},
      {"ids compare exactly once trimmed", match_of(item("a"), {item("A")}), {"a", "A"}},
      {"only selected", match_of(item("C"), {}), {"C"}},
      {"only results", match_of(std::nullopt, {item("A")}), {"A"}},
      {"neither", match_of(std::nullopt, {}), {}},
  };
  for (const Case& c : cases) {
    EbayResultsPayload stored = api::empty_ebay_results_payload("2026-12-19T10:00:00+00:00");
    stored.match_info = c.stored_match;
    EbayResultsPayload next = fresh_payload();
    carry_over_ebay_match(next, stored);

    EXPECT_EQ(next.match_info, c.stored_match) << c.name << ": the stored match is taken as it is";
    if (c.expected_details.empty()) {
      EXPECT_EQ(next.details, std::nullopt) << c.name;
      EXPECT_EQ(next.fields, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(next.details) << c.name;
    EXPECT_EQ(ids_of(*next.details), c.expected_details) << c.name;
    // The fields are derived again from the carried details. The title comes from the first of
    // them: for C, A, B it is "Title of C".
    EXPECT_EQ(next.fields, api::derive_result_fields(*next.details)) << c.name;
    EXPECT_EQ(next.fields->at("title"), "Title of " + c.expected_details.front()) << c.name;
  }
}

TEST(EbayMatchHelpers, CarryOverWithoutAStoredMatchDropsTheNewOne) {
  EbayResultsPayload stored = api::empty_ebay_results_payload("2026-12-19T10:00:00+00:00");
  // Details without a match must not be carried over, so the stored item "OLD" may not appear in
  // the result.
  stored.details = std::vector{item("OLD")};
  EbayResultsPayload next = fresh_payload();
  const auto items = next.items;
  carry_over_ebay_match(next, stored);
  EXPECT_EQ(next.match_info, std::nullopt);
  EXPECT_EQ(next.details, std::nullopt);
  EXPECT_EQ(next.fields, std::nullopt);
  // Only the match, details and fields are replaced; the hits and the time remain those of the new
  // payload.
  EXPECT_EQ(next.items, items);
  EXPECT_EQ(next.updated_at, "2026-12-19T11:00:00+00:00");
}

TEST(EbayMatchHelpers, SelectedItemsAndTheUsersMatch) {
  EXPECT_TRUE(selected_ebay_result_items(std::nullopt).empty());
  EXPECT_TRUE(selected_ebay_result_items(match_of(std::nullopt, {})).empty());
  EXPECT_EQ(ids_of(selected_ebay_result_items(match_of(item("C"), {}))), std::vector<std::string>{"C"});
  // The result list wins when it has entries: C is selected but not listed, so it is left out. It
  // is used only when the list is empty, as in the check before.
  EXPECT_EQ(ids_of(selected_ebay_result_items(match_of(item("C"), {item("A"), item("B")}))),
            (std::vector<std::string>{"A", "B"}));

  const auto match = build_selected_match_info({item("A", "Acme"), item("B", "Acme"), item("C", "Other")});
  EXPECT_EQ(match.match_type, "selected");
  EXPECT_EQ(match.reason, "user_selected");
  ASSERT_TRUE(match.selected);
  EXPECT_EQ(match.selected->item_id, "C") << "the last chosen item is shown as selected";
  EXPECT_EQ(ids_of(match.selected_results), (std::vector<std::string>{"A", "B", "C"}));
  ASSERT_TRUE(match.selected_fields);
  // The fields do not follow the selected item: C is selected with brand "Other", yet the brand is
  // "Acme" and the title is that of A, the first item.
  EXPECT_EQ(match.selected_fields->at("brand"), "Acme");
  EXPECT_EQ(match.selected_fields->at("title"), "Title of A");

  // An item with neither title nor specifics gives no field map at all, rather than an empty one.
  EbayBrowseItemDetails bare;
  bare.item_id = "D";
  EXPECT_EQ(build_selected_match_info({bare}).selected_fields, std::nullopt) << "nothing derives: no field map";
}

TEST(EbayMatchHelpers, ItemIdKeys) {
  // A padded number, a full id and an item URL all reduce to "item:" plus the number, and the
  // order of the input is kept.
  const std::vector<std::string> ids = {" 123456789 ", "v1|223456789|0", "https://www.ebay.com/itm/323456789"};
  const auto keys = normalize_ebay_item_ids(ids);
  ASSERT_TRUE(keys) << keys.error().message;
  EXPECT_EQ(*keys, (std::vector<std::string>{"item:123456789", "item:223456789", "item:323456789"}));

  // One blank id refuses the whole list; the valid number before it is not returned on its own.
  const std::vector<std::string> with_blank = {"123456789", "  ", "x"};
  const auto refused = normalize_ebay_item_ids(with_blank);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Missing eBay item id.");
  EXPECT_TRUE(refused.error().is(ErrorKind::invalid_input));

  // Keys are added to what the set already holds. They are trimmed and lowercased, blank ids are
  // skipped, and the last id shows that lowercasing goes beyond ASCII: the UTF-8 bytes of "Ä"
  // become those of "ä".
  std::set<std::string> collected{"kept"};
  collect_ebay_result_keys({item(" AbC-1 "), item("   "), item("\xC3\x84x")}, collected);
  EXPECT_EQ(collected, (std::set<std::string>{"abc-1", "kept", "\xC3\xA4x"}));
}

TEST(EbayMatchHelpers, FetchPairsSkipWhatIsAtHandOrTaken) {
  const std::vector<std::string> ids = {"A", "B", "C", "D"};
  // Ids and keys are paired by position. C has the key "k1" again and is skipped because A took
  // it, and D has no key at all, so neither is fetched.
  const std::vector<std::string> keys = {"k1", "k2", "k1"};  // the shorter list ends the walk
  struct Case {
    const char* name;
    std::vector<std::string> hydrated;
    std::set<std::string> taken;
    Pairs expected;
    std::set<std::string> taken_after;
  };
  // The taken set is both input and output: each pair returned adds its key. A key skipped because
  // its item is already hydrated is not added, which is why the second case ends with "k1" alone.
  const std::vector<Case> cases = {
      {"first occurrence of a key wins", {}, {}, {{"k1", "A"}, {"k2", "B"}}, {"k1", "k2"}},
      {"hydrated keys are not fetched", {"k2"}, {}, {{"k1", "A"}}, {"k1"}},
      {"taken keys are not fetched", {}, {"k1"}, {{"k2", "B"}}, {"k1", "k2"}},
      {"everything at hand", {"k1", "k2"}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    HydratedEbayItems hydrated;
    for (const auto& key : c.hydrated) hydrated.emplace(key, item(key));
    std::set<std::string> taken = c.taken;
    EXPECT_EQ(collect_browse_item_fetch_pairs(ids, keys, hydrated, taken), c.expected) << c.name;
    EXPECT_EQ(taken, c.taken_after) << c.name;
  }
}

TEST(EbayMatchHelpers, HydratedItemsInSelectionOrderOrTheFirstMissingOne) {
  HydratedEbayItems hydrated{{"k1", item("one")}, {"k2", item("two")}};
  // The ids are one longer than the keys, so C is ignored. Each item is looked up by the key at
  // its position, while the answer repeats the id exactly as given, spaces included.
  const std::vector<std::string> ids = {" B ", "A", "C"};
  const std::vector<std::string> keys = {"k2", "k1"};
  const auto collected = collect_hydrated_ebay_items(ids, keys, hydrated);
  ASSERT_TRUE(collected) << collected.error().message;
  ASSERT_EQ(collected->size(), 2u);
  EXPECT_EQ((*collected)[0].first, " B ");
  EXPECT_EQ((*collected)[0].second.item_id, "two");
  EXPECT_EQ((*collected)[1].first, "A");

  // With "k1" gone, " B " is still found and A is the first one missing. The message names the id
  // the caller asked for, not the key.
  hydrated.erase("k1");
  const auto missing = collect_hydrated_ebay_items(ids, keys, hydrated);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Missing hydrated eBay item A.");
}

}  // namespace match_helpers_test
}  // namespace kerbonix::ebay::results
