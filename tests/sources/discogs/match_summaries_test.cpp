// The shared pieces of the listing's Discogs match commands: request scopes
// and keys, the lot guard, and the summary edits of an apply and a clear.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "core/listing_id.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/match_summaries.hpp"

namespace kerbonix::sources::discogs {
namespace match_summaries_test_detail {

using Partition = SourceResultPartition;

// The kind is passed on untouched, so cases can send blanks and capitals; leaving out the lot
// makes a request for the whole listing.
DiscogsMatchInput request(std::int64_t id, std::string kind, std::optional<std::int64_t> lot = std::nullopt) {
  return DiscogsMatchInput{id, std::move(kind), lot};
}

// Member order does not matter to a summary; compare the canonical texts.
std::string canon(const Json& value) { return common::canonical_json_string(value); }
// Parsing the expected text first makes the line breaks and indentation inside the raw literals
// irrelevant to the comparison.
std::string canon(const char* text) { return canon(Json::parse(text)); }

// A null pointer gives an empty optional, which is not the same as a stored JSON null.
std::optional<Json> parsed(const char* text) {
  if (!text) return std::nullopt;
  return Json::parse(text);
}

// ---- keys and scopes ----

TEST(DiscogsMatchScope, PartitionOfOneRequest) {
  // A case sets either scope or error: the scope is looked at only when error is null, so refused
  // cases can leave it empty.
  struct Case {
    const char* name;
    DiscogsMatchInput input;
    std::optional<Partition> scope;
    const char* error;
  };
  // The kind is trimmed and lowercased before it joins the id, so " master " with id 5 gives
  // "master:5". Lot 0 is a real lot item, and the first refused value is -1. The case with both a
  // negative lot and a blank kind pins the order of the checks: the lot is judged first, so its
  // message is the one returned.
  const Case cases[] = {
      {"whole listing", request(123, "Release"), Partition::candidate("release:123"), nullptr},
      {"kind trimmed", request(5, " master "), Partition::candidate("master:5"), nullptr},
      {"lot item 0", request(5, "master", 0), Partition::discogs_lot_candidate(0, "master:5"), nullptr},
      {"lot item 3", request(9, "RELEASE", 3), Partition::discogs_lot_candidate(3, "release:9"), nullptr},
      {"negative lot", request(7, "release", -1), std::nullopt, "Invalid lot index."},
      {"negative lot before identity", request(7, " ", -1), std::nullopt, "Invalid lot index."},
      {"blank kind", request(7, "  "), std::nullopt, "Missing Discogs match identity."},
      {"blank kind in a lot", request(7, "", 2), std::nullopt, "Missing Discogs match identity."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scope = discogs_match_partition(c.input);
    if (c.error) {
      // The assertion leaves the test on an unexpected success, so error() is read only from a
      // refused result.
      ASSERT_FALSE(scope);
      EXPECT_EQ(scope.error().message, c.error);
    } else {
      ASSERT_TRUE(scope) << scope.error();
      EXPECT_EQ(*scope, *c.scope);
      // Comparing the two parts as well as the whole shows which of them differs when a case
      // fails.
      EXPECT_EQ(scope->lot_index, c.scope->lot_index);
      EXPECT_EQ(scope->candidate_key, c.scope->candidate_key);
    }
  }
}

TEST(DiscogsMatchScope, SelectionKeysInRequestOrder) {
  // Scopes may be mixed here, unlike in discogs_match_lot_scope: a lot request gets the prefix
  // "lot:3:" and the others get none. The id has no lower bound at this step, so id 0 still gives
  // "release:0".
  const std::vector<DiscogsMatchInput> mixed = {request(1, "Release"), request(2, " master ", 3), request(0, "release")};
  auto keys = discogs_match_selection_keys(mixed);
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(*keys, (std::vector<std::string>{"release:1", "lot:3:master:2", "release:0"}));

  // An empty batch succeeds with an empty list, while discogs_match_lot_scope refuses the same
  // input.
  auto none = discogs_match_selection_keys({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // The first request is valid, yet the two blank kinds after it refuse the whole batch: the
  // caller gets an error and no partial list of keys.
  const std::vector<DiscogsMatchInput> broken = {request(1, "release"), request(2, " "), request(3, "")};
  auto refused = discogs_match_selection_keys(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Missing Discogs match identity.");
}

TEST(DiscogsMatchScope, BatchBelongsToOneLotItemOrNone) {
  using Lot = std::optional<std::int64_t>;
  // The expected lot is itself optional: in a successful case an empty value means the whole
  // listing, and in a refused case it is not looked at.
  struct Case {
    const char* name;
    std::vector<Lot> lots;
    Lot expected;
    const char* error;
  };
  const char* mixed = "Discogs batch matches must belong to one result scope.";
  // The scope has to agree over the whole batch. A missing lot is a scope of its own, so it
  // clashes with lot 1 in either order, and the odd one is also placed third to show that
  // comparing just the first two would not be enough.
  const Case cases[] = {
      {"empty", {}, std::nullopt, "Missing Discogs matches."},
      {"whole listing", {std::nullopt, std::nullopt}, std::nullopt, nullptr},
      {"one lot item", {1, 1, 1}, 1, nullptr},
      {"lot item 0", {0}, 0, nullptr},
      {"lot then none", {1, std::nullopt}, std::nullopt, mixed},
      {"none then lot", {std::nullopt, std::nullopt, 1}, std::nullopt, mixed},
      {"two lot items", {1, 2}, std::nullopt, mixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DiscogsMatchInput> inputs;
    // Ids count up from 1 and the kind stays the same, so the lots alone decide the answer.
    for (std::size_t i = 0; i < c.lots.size(); ++i) inputs.push_back(request(static_cast<std::int64_t>(i + 1), "release", c.lots[i]));
    auto lot = discogs_match_lot_scope(inputs);
    if (c.error) {
      ASSERT_FALSE(lot);
      EXPECT_EQ(lot.error().message, c.error);
    } else {
      ASSERT_TRUE(lot) << lot.error();
      // Two layers are unwrapped here: the outer result tells success from refusal, and the inner
      // optional tells a lot item from the whole listing.
      EXPECT_EQ(*lot, c.expected);
    }
  }
}

// ---- the lot guard ----

TEST(DiscogsLotItemGuard, OnlyAListingWithLotEntriesNeedsALotItem) {
  // The stored value is the raw text of the listing's lot entries, not parsed JSON, so blank and
  // unreadable texts are possible inputs.
  struct Case {
    const char* name;
    std::optional<std::int64_t> lot;
    std::optional<std::string> stored;
    bool required;
  };
  // Without a lot item, only missing or blank text or a single empty array, with or without white
  // space, counts as no entries. Anything else demands a lot item, even text that cannot be read,
  // so a doubtful value blocks the change instead of letting it through. "[] []" shows that an
  // empty array at the start is not enough. Once a lot item is given, the stored text no longer
  // matters, readable or not.
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, false},
      {"blank text", std::nullopt, " \n ", false},
      {"empty array", std::nullopt, "[]", false},
      {"empty array in white space", std::nullopt, "  [ ]\n", false},
      {"entries", std::nullopt, R"([{"index":0,"summary":{}}])", true},
      {"array then more", std::nullopt, "[] []", true},
      {"an object", std::nullopt, "{}", true},
      {"not JSON", std::nullopt, "lot", true},
      {"lot item given, entries", 0, R"([{"index":0}])", false},
      {"lot item given, unreadable", 2, "lot", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(discogs_lot_item_required(c.lot, c.stored), c.required);
    // The predicate and the guard are held to the same flag, so they cannot drift apart: the guard
    // fails exactly when the predicate says a lot item is required.
    auto checked = require_lot_item_for_discogs_lot(c.lot, c.stored);
    EXPECT_EQ(!checked, c.required);
    if (!checked) {
      EXPECT_EQ(checked.error().message, "Choose a lot item before changing its Discogs result.");
    }
  }
}

// ---- the summary after an apply ----

TEST(DiscogsSummarySelection, ChosenResultsReadFromTheMatch) {
  struct Case {
    const char* name;
    const char* summary;
    const char* expected;
  };
  // A filled selected_results list wins and keeps its order. An empty list falls back to the
  // single selected entry, so master 3 alone becomes a list of one. A null selection, a missing
  // match and a summary that is not an object all give an empty list and no error.
  const Case cases[] = {
      {"selected results", R"({"match":{"selected":{"kind":"release","id":2},"selected_results":[{"kind":"release","id":1},{"kind":"release","id":2}]}})",
       R"([{"kind":"release","id":1},{"kind":"release","id":2}])"},
      {"empty list falls back to selected", R"({"match":{"selected":{"kind":"master","id":3},"selected_results":[]}})",
       R"([{"kind":"master","id":3}])"},
      {"null selected is none", R"({"match":{"selected":null}})", "[]"},
      {"no match", R"({"status":"idle"})", "[]"},
      {"not an object", R"([1,2])", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wrapping the list in Json gives it an array text, so an empty list compares equal to "[]".
    EXPECT_EQ(canon(Json(collect_discogs_selected_results(Json::parse(c.summary)))), canon(c.expected));
  }
}

TEST(DiscogsSummarySelection, NewChoiceJoinsTheStoredOnesLast) {
  // The outcome is the fresh summary that the merge edits; stored is the one it replaces, and a
  // null pointer there means that nothing was stored.
  struct Case {
    const char* name;
    const char* stored;
    const char* outcome;
    const char* expected;
  };
  // In the first case stored results 1 and 2 meet a new choice of 2: the old copy of 2 is dropped
  // and the new one, with score 0.9, goes last. Result 1 has a title and is not among the
  // candidates, so it is added there too. In the second case results 1, 5 and 9 lack a usable
  // title and master 4 is already listed, its text id "4" matching the number 4, so the candidates
  // stay as they were. Without a selection in the outcome, the stored choices are not brought in
  // at all.
  const Case cases[] = {
      {"reapplied result moves to the end with its new copy",
       R"({"match":{"selected":{"kind":"release","id":2,"title":"B","score":0.5},
           "selected_results":[{"kind":"release","id":1,"title":"A"},{"kind":"release","id":2,"title":"B","score":0.5}]}})",
       R"({"status":"matched","match":{"selected":{"kind":"release","id":2,"title":"B","score":0.9},
           "candidates":[{"kind":"release","id":2,"title":"B"}]}})",
       R"({"status":"matched","match":{"selected":{"kind":"release","id":2,"title":"B","score":0.9},
           "candidates":[{"kind":"release","id":2,"title":"B"},{"kind":"release","id":1,"title":"A"}],
           "selected_results":[{"kind":"release","id":1,"title":"A"},{"kind":"release","id":2,"title":"B","score":0.9}]}})"},
      {"untitled or listed results are not offered again",
       R"({"match":{"selected_results":[{"kind":"release","id":1,"title":"  "},{"kind":"master","id":4,"title":"M"},
           {"kind":"release","id":5}]}})",
       R"({"match":{"selected":{"kind":"release","id":9},"candidates":[{"kind":"master","id":"4","title":"M"}]}})",
       R"({"match":{"selected":{"kind":"release","id":9},"candidates":[{"kind":"master","id":"4","title":"M"}],
           "selected_results":[{"kind":"release","id":1,"title":"  "},{"kind":"master","id":4,"title":"M"},
           {"kind":"release","id":5},{"kind":"release","id":9}]}})"},
      {"stored selection alone, no candidates yet",
       R"({"match":{"selected":{"kind":"master","id":4,"title":"M"}}})",
       R"({"match":{"selected":{"kind":"release","id":9,"title":"R"}}})",
       R"({"match":{"selected":{"kind":"release","id":9,"title":"R"},
           "candidates":[{"kind":"master","id":4,"title":"M"},{"kind":"release","id":9,"title":"R"}],
           "selected_results":[{"kind":"master","id":4,"title":"M"},{"kind":"release","id":9,"title":"R"}]}})"},
      {"nothing selected changes nothing",
       R"({"match":{"selected":{"kind":"master","id":4,"title":"M"}}})",
       R"({"status":"no_match","match":{"candidates":[]}})",
       R"({"status":"no_match","match":{"candidates":[]}})"},
      {"no stored summary",
       nullptr,
       R"({"match":{"selected":{"kind":"release","id":9},"candidates":[]}})",
       R"({"match":{"selected":{"kind":"release","id":9},"candidates":[],"selected_results":[{"kind":"release","id":9}]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The merge writes into its argument, so each case parses a copy of its own.
    Json summary = Json::parse(c.outcome);
    merge_discogs_match_selection(parsed(c.stored), summary);
    EXPECT_EQ(canon(summary), canon(c.expected));
  }
}

// ---- ordering by claims ----

class DiscogsSummaryClaimOrder : public ::testing::Test {
 protected:
  // The order of these calls is what the tests below vary: among the scopes that count, the one
  // claimed last ends up last in the list and becomes the selection.
  void claim(Partition scope) { source_coordinator::claim_source_authority(coordinator, listing, scope, SourceId::discogs); }

  // Reading with at() makes a missing match or list fail the test, and the dereference expects
  // every entry to have a candidate key.
  std::vector<std::string> order(const Json& summary) {
    std::vector<std::string> keys;
    for (const Json& entry : summary.at("match").at("selected_results")) keys.push_back(*discogs_candidate_key(entry));
    return keys;
  }

  // GoogleTest builds a new fixture for each test, so claims made in one test do not reach the
  // next.
  SourceCoordinator coordinator;
  ListingId listing = ListingId::trusted("listing-1");
  // The selection is the last of the three results. Tests copy this summary before combining,
  // because the combine edits it in place.
  Json three = Json::parse(R"({"status":"matched","match":{"selected":{"kind":"release","id":3},
      "selected_results":[{"kind":"release","id":1},{"kind":"master","id":2},{"kind":"release","id":3}]}})");
};

TEST_F(DiscogsSummaryClaimOrder, UnclaimedResultsKeepTheirOrder) {
  Json summary = three;
  // No scope has been claimed, so there is nothing to sort by, and the selection stays on release
  // 3.
  combine_discogs_match_summary(coordinator, listing, std::nullopt, std::nullopt, summary);
  EXPECT_EQ(order(summary), (std::vector<std::string>{"release:1", "master:2", "release:3"}));
  EXPECT_EQ(summary["match"]["selected"], three["match"]["selected"]);
}

TEST_F(DiscogsSummaryClaimOrder, LatestClaimedScopeBecomesSelected) {
  claim(Partition::candidate("release:3"));
  claim(Partition::candidate("release:1"));
  Json summary = three;
  combine_discogs_match_summary(coordinator, listing, std::nullopt, std::nullopt, summary);
  // Results without a claim go first, then the claimed ones from oldest to newest: master 2 has
  // none, release 3 was claimed before release 1.
  EXPECT_EQ(order(summary), (std::vector<std::string>{"master:2", "release:3", "release:1"}));
  // The selection moves from release 3 to the last entry of the new order, so the two stay in
  // step.
  EXPECT_EQ(*discogs_selected_candidate_key(summary["match"]), "release:1");

  // Another listing's claims and a lot item's claims do not count for the whole listing.
  source_coordinator::claim_source_authority(coordinator, ListingId::trusted("listing-2"), Partition::candidate("master:2"), SourceId::discogs);
  claim(Partition::discogs_lot_candidate(0, "release:3"));
  Json again = three;
  combine_discogs_match_summary(coordinator, listing, std::nullopt, std::nullopt, again);
  // If the other listing's claim counted, master 2 would move to the end; if the lot item's claim
  // counted, release 3 would. The order from before shows that neither did.
  EXPECT_EQ(order(again), (std::vector<std::string>{"master:2", "release:3", "release:1"}));
}

TEST_F(DiscogsSummaryClaimOrder, ALotItemOrdersByItsOwnScopes) {
  claim(Partition::discogs_lot_candidate(1, "release:1"));
  claim(Partition::candidate("master:2"));                       // the whole listing's
  claim(Partition::discogs_lot_candidate(2, "release:3"));       // another item's
  Json summary = three;
  combine_discogs_match_summary(coordinator, listing, 1, std::nullopt, summary);
  // For lot item 1 only the claim on release 1 counts, so the other two keep their places ahead of
  // it. Counting all three claims would have put release 3 last.
  EXPECT_EQ(order(summary), (std::vector<std::string>{"master:2", "release:3", "release:1"}));
  EXPECT_EQ(*discogs_selected_candidate_key(summary["match"]), "release:1");
}

TEST_F(DiscogsSummaryClaimOrder, SameSelectionCarriesTheStoredValuesOver) {
  // The stored id is the text "3" while the new summary holds the number 3. Both give the key
  // "release:3", and it is the key that decides whether the selection is the same.
  const Json stored = Json::parse(R"({"status":"needs_review","fields":{"artist":"Old"},"applied":{"a":"1"},
      "conflicts":{},"suggested_title":"Old - Title","notes":["stored"],
      "match":{"selected":{"kind":"release","id":"3"}}})");
  struct Case {
    const char* name;
    std::optional<Json> stored;
    bool carried;
  };
  // The values are carried over only when both summaries select the same key. A stored summary
  // that selects nothing has no key to match, so its status and fields are left behind.
  const Case cases[] = {
      {"same key", stored, true},
      {"other key", Json::parse(R"({"status":"x","fields":{"artist":"Other"},"match":{"selected":{"kind":"release","id":1}}})"), false},
      {"stored selects nothing", Json::parse(R"({"status":"x","fields":{"artist":"Other"},"match":{}})"), false},
      {"nothing stored", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json summary = three;
    // The new summary gets values of its own here, so each case shows whether they were
    // overwritten or kept.
    summary["fields"] = Json::parse(R"({"artist":"New"})");
    summary["suggested_title"] = "New - Title";
    combine_discogs_match_summary(coordinator, listing, std::nullopt, c.stored, summary);
    if (c.carried) {
      EXPECT_EQ(summary["status"], "needs_review");
      EXPECT_EQ(summary["fields"]["artist"], "Old");
      EXPECT_EQ(summary["applied"], stored["applied"]);
      // An empty object is carried over like any other value and is not taken for a missing one.
      EXPECT_EQ(summary["conflicts"], Json::object());
      EXPECT_EQ(summary["suggested_title"], "Old - Title");
      // Notes are not among the carried values, even though the stored summary has some.
      EXPECT_FALSE(summary.contains("notes"));
    } else {
      EXPECT_EQ(summary["status"], "matched");
      EXPECT_EQ(summary["fields"]["artist"], "New");
      EXPECT_EQ(summary["suggested_title"], "New - Title");
      EXPECT_FALSE(summary.contains("applied"));
    }
  }
}

TEST_F(DiscogsSummaryClaimOrder, NothingChosenLeavesTheSummary) {
  Json summary = Json::parse(R"({"status":"no_match","match":{"candidates":[]}})");
  // The plain dump is compared, not the canonical text, so the summary must come out exactly as it
  // went in.
  const std::string before = summary.dump();
  // Neither summary selects anything, and two missing selections do not count as the same one: the
  // stored status and fields are not copied.
  combine_discogs_match_summary(coordinator, listing, std::nullopt,
                                Json::parse(R"({"status":"matched","fields":{"a":"b"}})"), summary);
  EXPECT_EQ(summary.dump(), before);
}

// ---- the summary after a clear ----

TEST(DiscogsSummaryClear, GoldenCases) {
  // Here the only selection is also a candidate, so clearing it still leaves something to choose
  // from.
  constexpr const char* kOne =
      R"({"status":"matched","notes":["n"],"fields":{"artist":"A"},"applied":{"x":"1"},"conflicts":{},
          "suggested_title":"A - T","match":{"candidates":[{"kind":"release","id":1}],
          "selected":{"kind":"release","id":1},"selected_results":[{"kind":"release","id":1}]}})";
  // Two results are chosen and release 2 is the selected one, so clearing either of them gives a
  // different outcome.
  constexpr const char* kTwo =
      R"({"status":"matched","fields":{"artist":"A"},"applied":{},"conflicts":{},"suggested_title":"T",
          "match":{"selected":{"kind":"release","id":2},
          "selected_results":[{"kind":"master","id":1},{"kind":"release","id":2}]}})";
  struct Case {
    const char* name;
    const char* summary;
    // Keys are cleared in turn, each on the result of the one before. With "release:2" and then
    // "master:1", the first step makes master 1 the selection and the second removes that too,
    // leaving an empty match.
    std::vector<std::string> keys;
    const char* expected;
  };
  // The status follows what is left: "matched" while a selection remains, "ok" when only
  // candidates do, "empty" otherwise. Fields, applied, conflicts and the suggested title go when
  // the selected result goes, but stay when only the other one is cleared. Notes survive. A key
  // that is blank or not chosen changes nothing, not even the status. An entry without kind and id
  // has no key to match, so it stays and can become the selection. Without a match object the
  // status turns "empty" and the fields stay.
  const Case cases[] = {
      {"only selection, candidates remain", kOne, {"release:1"},
       R"({"status":"ok","notes":["n"],"match":{"candidates":[{"kind":"release","id":1}]}})"},
      {"only selection, no candidates",
       R"({"status":"matched","fields":{"a":"b"},"match":{"selected":{"kind":"release","id":1}}})", {"release:1"},
       R"({"status":"empty","match":{}})"},
      {"the selected one of two", kTwo, {" Release:2 "},
       R"({"status":"matched","match":{"selected":{"kind":"master","id":1},"selected_results":[{"kind":"master","id":1}]}})"},
      {"the other one of two keeps the release values", kTwo, {"master:1"},
       R"({"status":"matched","fields":{"artist":"A"},"applied":{},"conflicts":{},"suggested_title":"T",
           "match":{"selected":{"kind":"release","id":2},"selected_results":[{"kind":"release","id":2}]}})"},
      {"keys one after another", kTwo, {"release:2", "master:1"}, R"({"status":"empty","match":{}})"},
      {"a key not chosen", kOne, {"release:9"}, kOne},
      {"a blank key clears nothing", kTwo, {"  "}, kTwo},
      {"untitled selection stays when a key is given",
       R"({"match":{"selected_results":[{"title":"no key"},{"kind":"release","id":4}],"selected":{"kind":"release","id":4}}})",
       {"release:4"},
       R"({"status":"matched","match":{"selected":{"title":"no key"},"selected_results":[{"title":"no key"}]}})"},
      {"no match object", R"({"status":"idle","fields":{"a":"b"}})", {"release:1"},
       R"({"status":"empty","fields":{"a":"b"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cleared = clear_discogs_summary_matches(Json::parse(c.summary), c.keys);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(canon(*cleared), canon(c.expected));
  }
}

TEST(DiscogsSummaryClear, NothingOrANonObjectStaysAsItIs) {
  const std::vector<std::string> keys = {"release:1"};
  // No summary in means no summary out: a clear does not create one.
  EXPECT_FALSE(clear_discogs_summary_matches(std::nullopt, keys));
  // A JSON value that is not an object has nothing to clear and comes back as it was, without an
  // error.
  auto text = clear_discogs_summary_matches(Json("idle"), keys);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, Json("idle"));
}

// ---- stored keys a clear removes ----

TEST(DiscogsClearKeyScope, KeysOfTheScopeThatNameTheCandidate) {
  // These keys are chosen to look alike. "lot:12:" and "lot:1:" differ from "lot:2:" only in the
  // number, so the whole number has to match. "release:123" starts with "release:1", so the
  // candidate must match to its end. The bare "lot" has no item number and counts as a key of the
  // whole listing.
  const std::set<std::string> stored = {"release:1",        "master:2",         "lot:2:release:1",
                                        "lot:2:release:3",  "lot:12:release:1", "lot:1:release:1",
                                        "lot",              "release:123"};
  using Keys = std::set<std::string>;
  // An empty candidate asks for every key of the scope; an empty lot means the scope of the whole
  // listing.
  struct Case {
    const char* name;
    std::optional<std::int64_t> lot;
    std::optional<std::string> candidate;
    Keys expected;
  };
  // The candidate is normalized before the lookup: " RELEASE:1 " for lot item 2 becomes
  // "lot:2:release:1", and a Discogs link is cut down to "release:123", its title part dropped.
  // Only keys that are really stored are returned, so an unknown candidate or an item without keys
  // gives an empty set.
  const Case cases[] = {
      {"whole listing, every key", std::nullopt, std::nullopt, {"release:1", "master:2", "lot", "release:123"}},
      {"lot item 2, every key", 2, std::nullopt, {"lot:2:release:1", "lot:2:release:3"}},
      {"whole listing, one key", std::nullopt, "Release:1", {"release:1"}},
      {"lot item 2, one key", 2, " RELEASE:1 ", {"lot:2:release:1"}},
      {"lot item 12, one key", 12, "release:1", {"lot:12:release:1"}},
      {"a link names its key", std::nullopt, "https://www.discogs.com/release/123-Some-Title", {"release:123"}},
      {"not stored", std::nullopt, "release:9", {}},
      {"not stored for the item", 1, "master:2", {}},
      {"an item with no keys", 5, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect_discogs_clear_keys(stored, c.lot, c.candidate), c.expected);
  }
}

}  // namespace match_summaries_test_detail
}  // namespace kerbonix::sources::discogs
