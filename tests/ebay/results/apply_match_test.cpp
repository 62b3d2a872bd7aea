// Applying comparable eBay listings as the listing's match, through the
// command as the front end calls it and through its body, against the fake
// cloud's Browse item route: which details are fetched and with which
// marketplace, what the stored results and the eBay source result hold
// afterwards, which item is primary, and what an overtaken call answers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "ebay/api/ebay_results_records.hpp"
#include "ebay/results/apply_match.hpp"
#include "services/app_state.hpp"
#include "ebay/results/results_store.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::results {
namespace apply_match_test_detail {

using kerbonix::testing::FakeEbayBrowse;
using sources::pipeline::SourceSelectionUseOrigin;

// The three ids have twelve digits, long enough to be recognised inside a stored id such as
// v1|110000000001|0. The tests that apply an item twice rely on this to find it in the stored
// details.
constexpr std::string_view kItemA = "110000000001";
constexpr std::string_view kItemB = "110000000002";
constexpr std::string_view kItemC = "110000000003";

// Builds the normalized result id, so 110000000001 gives item:110000000001. The prefix is five
// characters long, which the substr(5) in the reapply test depends on.
std::string key_of(std::string_view id) { return "item:" + std::string(id); }

// A Browse item as eBay answers it: a price, a URL and one aspect.
Json item_body(std::string_view id, std::string_view title, std::string_view artist = "The Band") {
  // The number appears both inside the v1|...|0 id and alone as legacyItemId. The price is sent as
  // the text 12.50, while the tests expect the number 12.5 back.
  return Json{{"itemId", "v1|" + std::string(id) + "|0"},
              {"legacyItemId", std::string(id)},
              {"title", std::string(title)},
              {"price", {{"value", "12.50"}, {"currency", "USD"}}},
              {"condition", "Used"},
              {"itemWebUrl", "https://www.ebay.com/itm/" + std::string(id)},
              {"localizedAspects", Json::array({Json{{"name", "Artist"}, {"value", std::string(artist)}}})}};
}

// Builds a details record that cannot be confused with a fetched one, since its title starts with
// Stored and its artist is Stored Artist. The title must read details.item_id, because the
// parameter has already been moved from.
api::EbayBrowseItemDetails stored_detail(std::string item_id, std::optional<std::string> url = std::nullopt) {
  api::EbayBrowseItemDetails details;
  details.item_id = std::move(item_id);
  details.title = "Stored " + details.item_id;
  details.item_url = std::move(url);
  details.item_specifics = {{"artist", "Stored Artist"}};
  return details;
}

// Adds the Browse fake to a fixture that already holds one listing, id_. The helpers either run
// the command or read and write the database directly, so a test can check what was stored apart
// from what was answered. Helpers that return a value use EXPECT, as ASSERT needs a void function,
// and fall back to an empty value on failure.
class EbayApplyMatch : public kerbonix::testing::NewListingTest {
 protected:
  // Attaches to the inherited app's cloud, which exists by now because base class members are
  // built first.
  FakeEbayBrowse browse{app_.cloud()};

  // A null origin leaves useOrigin out of the arguments altogether, so the command has to pick its
  // own default. The id is passed on untrimmed.
  Result<Json> apply(const std::string& listing, std::string_view item_id, Json origin = nullptr) {
    Json args{{"listingId", listing}, {"itemId", std::string(item_id)}};
    if (!origin.is_null()) args["useOrigin"] = origin;
    return app_.invoke("ebay_apply_match", args);
  }
  // Gives a test case its own listing, so that results and claims from an earlier case cannot
  // affect it. A failed creation is recorded and returns an empty id.
  std::string new_listing() {
    auto created = app_.invoke("create_listing",
                               Json{{"templateId", text("SELECT id FROM templates WHERE name = 'Default'")}});
    EXPECT_TRUE(created) << created.error();
    return created ? (*created)["id"].get<std::string>() : std::string();
  }
  // Writes the results column directly, without the command: no claim is taken, no source result
  // is made, and ebay_results_updated_at keeps its value.
  void store_results(const std::string& listing, const api::EbayResultsPayload& payload) {
    exec("UPDATE listings SET ebay_results_json = '" + api::serialize_ebay_results_payload(payload) +
         "' WHERE id = '" + listing + "'");
  }
  // An unreadable column fails the test with the raw text in the message and returns an empty
  // payload, so the caller's next check on match_info fails instead of dereferencing nothing.
  api::EbayResultsPayload stored_results(const std::string& listing) {
    const std::string json = text("SELECT ebay_results_json FROM listings WHERE id = '" + listing + "'");
    auto payload = api::decode_ebay_results_payload(json);
    EXPECT_TRUE(payload) << json;
    return payload ? std::move(*payload) : api::EbayResultsPayload{};
  }
  // Loading can fail in two ways: the read itself, or no row for this listing. Both are checked
  // before the state is decoded, because EXPECT does not stop the function.
  sources::pipeline::SourceResultSnapshot ebay_source(const std::string& listing) {
    auto state = sources::pipeline::load_source_result_state(*app_.state().db, listing, SourceId::ebay);
    EXPECT_TRUE(state && *state);
    if (!state || !*state) return {};
    auto snapshot = sources::pipeline::decode_state_snapshot(**state);
    EXPECT_TRUE(snapshot) << snapshot.error();
    return snapshot ? std::move(*snapshot) : sources::pipeline::SourceResultSnapshot{};
  }
  std::string column_of(const std::string& listing, const std::string& name) {
    return text("SELECT " + name + " FROM listings WHERE id = '" + listing + "'");
  }
};

// Runs the same item through three spellings of the origin, each on a new listing, and compares
// the request, the stored payload, the reply and the eBay source result.
TEST_F(EbayApplyMatch, ApplyingFetchesTheDetailsStoresTheMatchAndSelectsTheItemWithEvidence) {
  struct Case {
    Json origin;
    SourceSelectionUseOrigin stored_origin;
  };
  // Leaving the origin out must store the same value as asking for observed.
  const std::vector<Case> cases = {{nullptr, SourceSelectionUseOrigin::observed},
                                   {"observed", SourceSelectionUseOrigin::observed},
                                   {"manual", SourceSelectionUseOrigin::manual}};
  browse.script_item(kItemA, item_body(kItemA, "Blue Album"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.dump());
    const std::string listing = new_listing();
    app_.cloud().clear_requests();
    // The API cache is not tied to the listing, so an answer kept from the previous case could
    // replace the request counted below.
    exec("DELETE FROM source_api_cache");

    // The id goes in with spaces on both sides. The request is then looked up under the bare
    // number, which shows that trimming happens before the fetch.
    auto reply = apply(listing, std::string("  ") + std::string(kItemA) + " ", c.origin);
    ASSERT_TRUE(reply) << reply.error();

    const auto asked = browse.item_requests(kItemA);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].header("X-EBAY-C-MARKETPLACE-ID"), "EBAY_US");

    // Without stored results the empty payload takes the match.
    const api::EbayResultsPayload stored = stored_results(listing);
    ASSERT_TRUE(stored.match_info);
    EXPECT_EQ(stored.match_info->match_type, "selected");
    EXPECT_EQ(stored.match_info->reason, "user_selected");
    ASSERT_TRUE(stored.match_info->selected);
    EXPECT_EQ(stored.match_info->selected->title, "Blue Album");
    EXPECT_EQ(stored.match_info->selected->price, 12.5);
    ASSERT_EQ(stored.match_info->selected_results.size(), 1u);
    // With a single applied item, the primary record, the list of selected results and the stored
    // details must all hold the same record.
    EXPECT_EQ(stored.match_info->selected_results[0], *stored.match_info->selected);
    ASSERT_TRUE(stored.match_info->selected_fields);
    EXPECT_EQ(stored.match_info->selected_fields->at("title"), "Blue Album");
    ASSERT_TRUE(stored.details);
    EXPECT_EQ(*stored.details, std::vector<api::EbayBrowseItemDetails>{*stored.match_info->selected});
    EXPECT_EQ(stored.marketplace_id, "EBAY_US");
    // The column and the payload carry the same timestamp, so both must be written from one value.
    EXPECT_EQ(column_of(listing, "ebay_results_updated_at"), stored.updated_at);

    EXPECT_EQ((*reply)["status"], "applied");
    EXPECT_EQ((*reply)["source_id"], "ebay");
    EXPECT_EQ((*reply)["result_id"], key_of(kItemA));
    EXPECT_EQ((*reply)["partition"], (Json{{"kind", "candidate"}, {"candidate_key", key_of(kItemA)}}));
    EXPECT_FALSE(reply->contains("reason"));
    // The reply's projection is compared with the payload read back from the database, so the
    // front end gets what was saved.
    EXPECT_EQ((*reply)["projection"], api::ebay_results_payload_to_json_value(stored));

    const auto source = ebay_source(listing);
    ASSERT_TRUE(source.selection);
    EXPECT_EQ(source.selection->use_origin, c.stored_origin);
    ASSERT_TRUE(source.selection->candidate_id);
    // The candidate id is compared in normalized form, so the check does not depend on which
    // spelling of the id the selection keeps.
    EXPECT_EQ(sources::pipeline::normalize_source_result_id(SourceId::ebay, *source.selection->candidate_id),
              key_of(kItemA));
    bool has_evidence = false;
    // Evidence counts when it belongs to this item and holds at least one field value; a record
    // without values would not do.
    for (const auto& evidence : source.evidence)
      if (evidence.result_id &&
          sources::pipeline::normalize_source_result_id(SourceId::ebay, *evidence.result_id) == key_of(kItemA))
        has_evidence = !evidence.field_values.empty();
    EXPECT_TRUE(has_evidence);
  }
}

// A long number matches a stored record when it occurs inside the record's id or URL, while a
// five-digit one must equal the id. Short numbers turn up inside unrelated ids too easily for
// containment to be enough.
TEST_F(EbayApplyMatch, StoredDetailsThatMatchTheIdAreTakenWithoutARequest) {
  struct Case {
    std::string stored_id;
    std::optional<std::string> stored_url;
    std::string requested;
    bool fetched;
  };
  // For example, 123456789012 is found inside v1|123456789012|0 and needs no request, but 12345
  // inside v1|12345|0 is not accepted and is fetched. The last row shows that a URL ending in the
  // short number does not help either.
  const std::vector<Case> cases = {
      {"v1|123456789012|0", std::nullopt, "123456789012", false},      // twelve digits inside the id
      {"v1|999999|0", "https://www.ebay.com/itm/123456789012", "123456789012", false},  // inside the URL
      {"12345", std::nullopt, "12345", false},                         // five digits, equal
      {"v1|12345|0", std::nullopt, "12345", true},                     // five digits, only contained
      {"x12345y", "https://www.ebay.com/itm/12345", "12345", true},
  };
  // Just the five-digit item has a scripted answer, as the twelve-digit cases must be served from
  // the stored details.
  browse.script_item("12345", item_body("12345", "Fetched Five"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_id + " for " + c.requested);
    const std::string listing = new_listing();
    app_.cloud().clear_requests();
    exec("DELETE FROM source_api_cache");
    api::EbayResultsPayload payload = api::empty_ebay_results_payload(now_rfc3339());
    // A record that matches none of the requested ids comes first, so the lookup has to go past
    // the first entry to find the right one.
    payload.details = std::vector<api::EbayBrowseItemDetails>{stored_detail("v1|555555555|0"),
                                                              stored_detail(c.stored_id, c.stored_url)};
    store_results(listing, payload);

    auto reply = apply(listing, c.requested);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(browse.item_requests(c.requested).size(), c.fetched ? 1u : 0u);
    const api::EbayResultsPayload stored = stored_results(listing);
    ASSERT_TRUE(stored.match_info && stored.match_info->selected);
    ASSERT_TRUE(stored.details);
    if (c.fetched) {
      EXPECT_EQ(stored.match_info->selected->title, "Fetched Five");
      // The fetched record goes in front of the stored ones.
      EXPECT_EQ(stored.details->size(), 3u);
      EXPECT_EQ(stored.details->front(), *stored.match_info->selected);
    } else {
      // Comparing the whole record shows that a stored match is used as it stands, with its stored
      // title and artist.
      EXPECT_EQ(*stored.match_info->selected, stored_detail(c.stored_id, c.stored_url));
      // The stored record stays where it was.
      EXPECT_EQ(*stored.details, *payload.details);
    }
  }
}

// All steps run on one listing, so each starts from what the last one stored. The selected results
// are ordered by claim, oldest first, and the last one is the primary item.
TEST_F(EbayApplyMatch, TheLatestClaimedItemIsPrimaryAndReapplyingKeepsOneCopy) {
  browse.script_item(kItemA, item_body(kItemA, "First"));
  browse.script_item(kItemB, item_body(kItemB, "Second"));
  const std::string listing = id_;

  struct Step {
    std::string_view item;
    std::vector<std::string> selected_results;
    std::string_view primary;
  };
  // Applying A, then B, gives A, B. Applying A again moves it to the end, giving B, A, and a
  // repeat of the current primary changes nothing.
  const std::vector<Step> steps = {
      {kItemA, {std::string(kItemA)}, kItemA},
      {kItemB, {std::string(kItemA), std::string(kItemB)}, kItemB},
      {kItemA, {std::string(kItemB), std::string(kItemA)}, kItemA},
      {kItemA, {std::string(kItemB), std::string(kItemA)}, kItemA},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.item));
    auto reply = apply(listing, step.item, "manual");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["status"], "applied");

    const api::EbayResultsPayload stored = stored_results(listing);
    ASSERT_TRUE(stored.match_info && stored.match_info->selected);
    std::vector<std::string> selected;
    for (const auto& details : stored.match_info->selected_results) {
      // Cuts item: off the normalized key to get the bare number. An id that cannot be normalized
      // is kept as it is, so it shows up in the failed comparison.
      auto key = sources::pipeline::normalize_source_result_id(SourceId::ebay, details.item_id);
      selected.push_back(key ? key->substr(5) : details.item_id);
    }
    EXPECT_EQ(selected, step.selected_results);
    EXPECT_EQ(*stored.match_info->selected, stored.match_info->selected_results.back());
    ASSERT_TRUE(stored.details);
    // In the third step two items are selected after three applies, and the details must hold two
    // records as well: reapplying adds no second copy.
    EXPECT_EQ(stored.details->size(), step.selected_results.size());

    const auto source = ebay_source(listing);
    ASSERT_TRUE(source.selection && source.selection->candidate_id);
    EXPECT_EQ(sources::pipeline::normalize_source_result_id(SourceId::ebay, *source.selection->candidate_id),
              key_of(step.primary));
  }
  // Each item was fetched once: later applies find it in the stored details.
  EXPECT_EQ(browse.item_requests(kItemA).size(), 1u);
  EXPECT_EQ(browse.item_requests(kItemB).size(), 1u);

  // A later claim of B's scope (another selection change) puts B after A,
  // though A was applied later; the new item C comes last.
  (void)source_coordinator::claim_source_authority(*app_.state().source_coordinator, listing_id(),
                                                   SourceResultPartition::candidate(key_of(kItemB)), SourceId::ebay);
  browse.script_item(kItemC, item_body(kItemC, "Third"));
  auto reply = apply(listing, kItemC, "manual");
  ASSERT_TRUE(reply) << reply.error();
  const api::EbayResultsPayload stored = stored_results(listing);
  ASSERT_TRUE(stored.match_info);
  std::vector<std::string> order;
  for (const auto& details : stored.match_info->selected_results) order.push_back(details.title);
  // The steps ended with B before A, that is Second, First. Claiming B again moves it behind A,
  // and C's own claim is newest, which gives First, Second, Third. Order by time of application
  // would have kept Second in front.
  EXPECT_EQ(order, (std::vector<std::string>{"First", "Second", "Third"}));
}

// The listing id does not exist, so getting the item id message rather than the listing one proves
// which check runs first.
TEST_F(EbayApplyMatch, ABlankIdIsRefusedBeforeTheListingIsRead) {
  // The last value is a no-break space and a tab: blank covers Unicode spaces as well as ASCII
  // ones.
  for (const char* blank : {"", "   ", "\u00a0\t"}) {
    SCOPED_TRACE(blank);
    auto reply = apply("no-such-listing", blank);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, kMissingEbayItemIdMessage);
  }
  // The same unknown listing with a usable item id gets past the first check and fails on the
  // listing instead.
  auto missing_listing = apply("no-such-listing", kItemA);
  ASSERT_FALSE(missing_listing);
  EXPECT_EQ(missing_listing.error().message, kerbonix::services::kListingNotFound);

  // The body takes a list, and a list of nothing but blank ids is refused with the plural message
  // even though this listing exists.
  auto body = apply_ebay_result_selections(app_.state(), app_.app(), listing_id(), {" ", ""}, std::nullopt,
                                           std::nullopt);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message, kMissingEbayItemIdsMessage);
  // The count covers every call in this test, so the unknown listing caused no fetch either.
  EXPECT_EQ(app_.cloud().request_count(), 0u);
  EXPECT_EQ(column("ebay_results_json"), "<null>");
}

// The order is stored results, then the lookup setting. After those, a draft takes the default
// setting before its own marketplace, while a published listing goes straight to its own.
TEST_F(EbayApplyMatch, TheMarketplaceComesFromTheStoredResultsTheSettingsAndThePublishedListing) {
  struct Case {
    std::string name;
    bool published;
    std::optional<std::string> stored_marketplace;
    std::optional<std::string> lookup_setting;
    std::optional<std::string> default_setting;
    std::string expected;
  };
  // Each listing's own marketplace is EBAY_GB. With the default at EBAY_DE, the draft asks EBAY_DE
  // but the published one asks EBAY_GB. The padded and blank values show that settings are trimmed
  // and that blank counts as unset.
  const std::vector<Case> cases = {
      {"draft, default set", false, std::nullopt, std::nullopt, "EBAY_DE", "EBAY_DE"},
      {"draft, no default", false, std::nullopt, std::nullopt, std::nullopt, "EBAY_GB"},
      {"draft, blank default", false, std::nullopt, std::nullopt, "  ", "EBAY_GB"},
      {"published, default set", true, std::nullopt, std::nullopt, "EBAY_DE", "EBAY_GB"},
      {"published, no default", true, std::nullopt, std::nullopt, std::nullopt, "EBAY_GB"},
      {"lookup setting first", true, std::nullopt, " EBAY_AU ", "EBAY_DE", "EBAY_AU"},
      {"stored results first", true, " EBAY_CA ", "EBAY_AU", "EBAY_DE", "EBAY_CA"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting from 10 keeps the suffix at two digits, so the ids run from 220000000010 and stay
    // twelve digits long. A new id for each case keeps its requests, and any cached answer, apart
    // from the others.
    const std::string item = "2200000000" + std::to_string(10 + n++);
    browse.script_item(item, item_body(item, c.name));
    const std::string listing = new_listing();
    // A non-blank ebay_item_id makes the listing published; two spaces must count as none. The
    // marketplace is padded and in lower case, yet EBAY_GB is expected.
    exec("UPDATE listings SET ebay_marketplace_id = ' ebay_gb ', ebay_item_id = '" +
         std::string(c.published ? "987654321" : "  ") + "' WHERE id = '" + listing + "'");
    if (c.stored_marketplace) {
      api::EbayResultsPayload payload = api::empty_ebay_results_payload(now_rfc3339());
      payload.marketplace_id = c.stored_marketplace;
      store_results(listing, payload);
    }
    // Settings belong to the app, not the listing, so both are set in every case, even to nullopt.
    // Otherwise the values of the case before would carry over.
    app_.put_setting("ebay_lookup_marketplace_id", c.lookup_setting);
    app_.put_setting("ebay_default_marketplace_id", c.default_setting);

    auto reply = apply(listing, item);
    ASSERT_TRUE(reply) << reply.error();
    const auto asked = browse.item_requests(item);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].header("X-EBAY-C-MARKETPLACE-ID"), c.expected);
    // The marketplace used for the request is saved in its trimmed form, so the padded EBAY_CA
    // comes back without spaces.
    EXPECT_EQ(stored_results(listing).marketplace_id, c.expected);
  }
}

// Calls the body directly, since the command takes one item id at a time.
TEST_F(EbayApplyMatch, SixMissingItemsAreFetchedFourAtATimeAndKeepTheirRequestOrder) {
  std::vector<std::string> ids;
  for (int i = 1; i <= 6; ++i) {
    ids.push_back("33000000000" + std::to_string(i));
    browse.script_item(ids.back(), item_body(ids.back(), "Item " + std::to_string(i)));
  }
  // Holding starts before the call does, so no request can be answered before the test has counted
  // it.
  browse.hold_items();
  // The call blocks while its requests are held, so it needs a thread of its own while this one
  // watches the fake.
  auto running = std::async(std::launch::async, [&] {
    return apply_ebay_result_selections(app_.state(), app_.app(), listing_id(), ids, std::nullopt,
                                        SourceSelectionUseOrigin::manual);
  });
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return browse.held_requests() == 4; }));
  // The second batch waits for the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(browse.held_requests(), 4u);
  EXPECT_EQ(browse.item_count(), 4u);
  browse.let_go_items();
  auto outcome = running.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(browse.item_count(), 6u);

  ASSERT_EQ(outcome->receipts.size(), 6u);
  // Requests within a batch may finish in any order, but receipts and selected results must follow
  // the ids as given. The numbered titles make a swap visible.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(outcome->receipts[i].result_id, key_of(ids[i]));
    EXPECT_EQ(outcome->receipts[i].status, sources::pipeline::SourceFinalizeStatus::applied);
  }
  ASSERT_TRUE(outcome->payload.match_info && outcome->payload.match_info->selected);
  ASSERT_EQ(outcome->payload.match_info->selected_results.size(), 6u);
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(outcome->payload.match_info->selected_results[i].title, "Item " + std::to_string(i + 1));
  // The last id in the request becomes the primary item, just as the last of several single
  // applies would.
  EXPECT_EQ(outcome->payload.match_info->selected->title, "Item 6");
  EXPECT_EQ(outcome->payload, stored_results(id_));
}

// The fetch is held so that a newer claim on the same item can be taken while the call waits. Once
// released, the call must notice that its own claim is no longer the latest.
TEST_F(EbayApplyMatch, AClaimTakenDuringTheFetchLeavesTheCallStaleAndWritesNothing) {
  browse.script_item(kItemA, item_body(kItemA, "Overtaken"));
  browse.hold_items();
  auto running = std::async(std::launch::async, [&] { return apply(id_, kItemA); });
  // A held request means the call is already in its fetch, so the claim below is sure to come
  // after the call's own.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return browse.held_requests() == 1; }));
  const std::vector<SourceResultPartition> scopes{SourceResultPartition::candidate(key_of(kItemA))};
  (void)source_coordinator::begin_source_candidate_operations(*app_.state().source_coordinator, listing_id(),
                                                              SourceId::ebay, scopes);
  browse.let_go_items();
  auto reply = running.get();
  // Being overtaken is not an error: the command succeeds and reports stale, with a projection
  // that has no match.
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["status"], "stale");
  EXPECT_EQ((*reply)["result_id"], key_of(kItemA));
  EXPECT_FALSE((*reply)["projection"].contains("match_info"));
  EXPECT_EQ(column("ebay_results_json"), "<null>");
}

TEST_F(EbayApplyMatch, ApplyingAnItemLiftsItsClearedOverride) {
  browse.script_item(kItemA, item_body(kItemA, "Again"));
  // Both items start out cleared on the same listing, so the test can tell removing one row from
  // removing them all.
  exec("INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action, created_at, "
       "updated_at) VALUES ('" + id_ + "', 'ebay', '" + key_of(kItemA) + "', 'cleared', 'x', 'x'), ('" + id_ +
       "', 'ebay', '" + key_of(kItemB) + "', 'cleared', 'x', 'x')");
  auto reply = apply(id_, kItemA, "manual");
  ASSERT_TRUE(reply) << reply.error();
  // group_concat joins whatever rows remain, so one comparison shows that A's row is gone and B's
  // is still there.
  EXPECT_EQ(text("SELECT group_concat(candidate_key) FROM listing_source_match_overrides WHERE listing_id = '" + id_ +
                 "'"),
            key_of(kItemB));
}

}  // namespace apply_match_test_detail
}  // namespace kerbonix::ebay::results
