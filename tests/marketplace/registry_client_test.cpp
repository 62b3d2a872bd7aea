/*
 * Tests the client that registers eBay listings with a cloud registry and reconciles them against
 * it, using a fake registry and a test database. A reconcile posts the ids that identify the
 * listing, applies the record in the answer to the stored row, announces a change if there was
 * one, and returns the snapshot if it decodes. The later tests call the steps on their own:
 * applying a record, mapping status words and writing snapshots. Snapshots have two text forms,
 * the registry's value with sorted keys and the program's own record with absent times as null,
 * and the tests keep them apart.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "marketplace/registry_client.hpp"
#include "marketplace/registry_fixture.hpp"
#include "records/decode.hpp"

namespace kerbonix::marketplace {
namespace {

using kerbonix::testing::FakeRegistry;
using kerbonix::testing::FakeResponse;
using ::testing::IsEmpty;

// The keys are out of alphabetical order and end_time is missing, so both the sorting and the
// added null can be seen in the two forms below.
constexpr std::string_view kSnapshot =
    R"({"item_id":"110","listing_type":"FixedPriceItem","listing_duration":"GTC","quantity":2,)"
    R"("quantity_sold":1,"bid_count":0,"listing_status":"Completed","start_time":"2026-01-01T00:00:00Z"})";
// The same value as it is stored from the registry: keys ascending, nothing added.
constexpr std::string_view kSnapshotStored =
    R"({"bid_count":0,"item_id":"110","listing_duration":"GTC","listing_status":"Completed",)"
    R"("listing_type":"FixedPriceItem","quantity":2,"quantity_sold":1,"start_time":"2026-01-01T00:00:00Z"})";
// The snapshot as the program writes a record of its own: absent times null.
constexpr std::string_view kSnapshotCanonical =
    R"({"bid_count":0,"end_time":null,"item_id":"110","listing_duration":"GTC","listing_status":"Completed",)"
    R"("listing_type":"FixedPriceItem","quantity":2,"quantity_sold":1,"start_time":"2026-01-01T00:00:00Z"})";

// Gives the suite its name; the database, clock, app, token and fake registry come from the base
// fixture.
class Registry : public kerbonix::testing::RegistryFixture {};

TEST_F(Registry, RegistrationBodyAndHeaders) {
  // The stored id has spaces around it, while the bodies below must carry a plain "110".
  add_published("L1", " 110 ");
  registry.on_register(FakeRegistry::listing_answer("null", 201));
  // The parse result is dereferenced without a check because the text is a constant of this file;
  // only the decoding is checked.
  auto snapshot = records::decode<EbayItemSnapshot>(*records::parse_json_text(kSnapshot));
  ASSERT_TRUE(snapshot);

  // The last argument is the sandbox flag. The two calls differ in flag, status and snapshot so
  // that each can be traced to its place in the body.
  ASSERT_TRUE(register_marketplace_listing(db.pool(), listing("L1"), "Active", std::nullopt, true));
  ASSERT_TRUE(register_marketplace_listing(db.pool(), listing("L1"), "Completed", *snapshot, false));

  auto sent = registry.register_requests();
  ASSERT_EQ(sent.size(), 2u);
  // The bodies are compared as text, which fixes the key order too. Without a snapshot the key is
  // still sent, as null.
  EXPECT_EQ(sent[0].body,
            R"({"provider_listing_id":"110","local_listing_id":"L1","marketplace_id":"EBAY_GB",)"
            R"("provider_site_id":3,"sandbox":true,"provider_status":"Active","snapshot":null})");
  // The snapshot goes out in the program's own form, with "end_time":null, although the text it
  // was decoded from has no such key.
  EXPECT_EQ(sent[1].body, R"({"provider_listing_id":"110","local_listing_id":"L1","marketplace_id":"EBAY_GB",)"
                          R"("provider_site_id":3,"sandbox":false,"provider_status":"Completed","snapshot":)" +
                              std::string(kSnapshotCanonical) + "}");
  for (const auto& request : sent) {
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-Kerbonix-Version"), KERBONIX_VERSION);
    EXPECT_EQ(request.header("X-Kerbonix-Client"), "desktop");
  }
}

TEST_F(Registry, ReconcileBodyHasTheFiveIdentifyingKeys) {
  add_published("L1", "110");
  registry.on_reconcile(FakeRegistry::listing_answer("null"));
  auto snapshot = reconcile_marketplace_listing(app, db.pool(), listing("L1"), false);
  ASSERT_TRUE(snapshot) << snapshot.error();
  // There are two layers here: the outer result says that the call succeeded, the inner optional
  // that the registry had no snapshot to give.
  EXPECT_FALSE(snapshot->has_value());
  auto sent = registry.reconcile_requests();
  ASSERT_EQ(sent.size(), 1u);
  // The status and the snapshot are left out, since they are what a reconcile asks for.
  EXPECT_EQ(sent[0].body, R"({"provider_listing_id":"110","local_listing_id":"L1","marketplace_id":"EBAY_GB",)"
                          R"("provider_site_id":3,"sandbox":false})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(sent[0].header("X-Kerbonix-Client"), "desktop");
  // A null listing leaves nothing to apply, so no change is announced.
  EXPECT_EQ(listings_changed_events(), 0u);
}

TEST_F(Registry, NothingIsSentWithoutATokenOrAnItemId) {
  // Answers are set up although no request is expected, so the test rests on the request log at
  // the end and not on a call failing for lack of an answer.
  registry.on_register(FakeRegistry::listing_answer("null"));
  registry.on_reconcile(FakeRegistry::listing_answer("null"));
  db.add_listing("none");
  db.add_listing("blank");
  db.set("blank", "ebay_item_id", std::string(" \t "));
  // One row has no item id and the other only white space. Both are treated as not listed: the
  // calls succeed without doing anything, so callers need not check first.
  for (const char* id : {"none", "blank"}) {
    EXPECT_TRUE(register_marketplace_listing(db.pool(), listing(id), "Active", std::nullopt, false));
    auto reconciled = reconcile_marketplace_listing(app, db.pool(), listing(id), false);
    ASSERT_TRUE(reconciled);
    EXPECT_FALSE(reconciled->has_value());
  }

  add_published("L1", "110");
  // The row now has an item id, so the missing token alone must stop the requests.
  set_token(std::nullopt);
  EXPECT_TRUE(register_marketplace_listing(db.pool(), listing("L1"), "Active", std::nullopt, false));
  auto reconciled = reconcile_marketplace_listing(app, db.pool(), listing("L1"), false);
  ASSERT_TRUE(reconciled);
  EXPECT_FALSE(reconciled->has_value());

  // Looks at everything the fake cloud received, which covers both calls for all three listings.
  EXPECT_THAT(cloud.requests(), IsEmpty());
}

TEST_F(Registry, AnswersAndFailures) {
  add_published("L1", "110");
  // No error text means that the call must succeed. A 200 answer must still hold one complete JSON
  // value: "{}" passes and white space may follow it, but an empty body or "{} x" fails. For a
  // failing status the body is quoted after the colon, at most 2000 characters of it, so 5000
  // become 2000 and an ellipsis. An empty body leaves the message ending in a colon and a space.
  struct Case {
    const char* name;
    FakeResponse response;
    std::optional<std::string> error;
  } cases[] = {
      {"created without a record", FakeRegistry::listing_answer("null", 201), std::nullopt},
      {"no listing key", FakeResponse{.status = 200, .body = "{}"}, std::nullopt},
      {"a record", FakeRegistry::listing_answer(R"({"app_status":"published","extra":1})"), std::nullopt},
      {"trailing white space", FakeResponse{.status = 200, .body = "{\"listing\":null}\n "}, std::nullopt},
      {"empty body", FakeResponse{.status = 200, .body = ""}, "error decoding response body"},
      {"trailing garbage", FakeResponse{.status = 200, .body = "{} x"}, "error decoding response body"},
      {"listing of the wrong kind", FakeResponse{.status = 200, .body = R"({"listing":"x"})"},
       "error decoding response body"},
      {"server error", FakeResponse{.status = 500, .body = "oops"},
       "Marketplace status request failed (500 Internal Server Error): oops"},
      {"unauthorized", FakeResponse{.status = 401, .body = ""}, "Marketplace status request failed (401 Unauthorized): "},
      {"a long body, quoted cut short", FakeResponse{.status = 500, .body = std::string(5000, 'x')},
       "Marketplace status request failed (500 Internal Server Error): " + std::string(2000, 'x') + "\u2026"},
  };
  for (auto& c : cases) {
    registry.on_register(c.response);
    auto done = register_marketplace_listing(db.pool(), listing("L1"), "Active", std::nullopt, false);
    if (c.error) {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error(), *c.error) << c.name;
      // The bearer token must not turn up in an error text.
      EXPECT_EQ(done.error().message.find("tok-123"), std::string::npos);
    } else {
      EXPECT_TRUE(done) << c.name << ": " << done.error();
    }
  }
}

TEST_F(Registry, BaseUrlSlashesAndRefusedAddresses) {
  // All trailing slashes of the base are dropped before the path is added, so "integrations//" and
  // "integrations" lead to the same kind of address.
  EXPECT_EQ(registry_url("https://cloud.example/integrations//", kRegisterPath),
            "https://cloud.example/integrations/marketplace/listings/register");
  EXPECT_EQ(registry_url("https://cloud.example/integrations", kReconcilePath),
            "https://cloud.example/integrations/marketplace/listings/reconcile");

  add_published("L1", "110");
  registry.on_register(FakeRegistry::listing_answer("null"));
  // Sends a real request through a base with extra slashes; it arrives only if the joined path is
  // the one the fake answers.
  db.put_setting("cloud_integrations_base_url", registry.integrations_base_url() + "//");
  EXPECT_TRUE(register_marketplace_listing(db.pool(), listing("L1"), "Active", std::nullopt, false));
  EXPECT_EQ(registry.register_requests().size(), 1u);

  // The token never travels to a plain-http address off this machine.
  db.put_setting("cloud_integrations_base_url", "http://cloud.example/integrations");
  auto refused = register_marketplace_listing(db.pool(), listing("L1"), "Active", std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.find("tok-123"), std::string::npos);
  // Still the one request from the first half of the test; the refused call added none.
  EXPECT_EQ(cloud.request_count(), 1u);
}

TEST_F(Registry, ReconciliationAppliesTheRecordAndReturnsItsSnapshot) {
  add_published("L1", "110");
  // The arguments after the ids are the app status, the snapshot, the reconciliation time and,
  // where given, the record's updated_at. " Ended " has spaces and a capital to show that the
  // status is trimmed and lower-cased.
  registry.on_reconcile(FakeRegistry::listing_answer(FakeRegistry::record(
      "L1", "110", " Ended ", std::string(kSnapshot), std::string("2026-02-02T02:02:02Z"))));
  auto snapshot = reconcile_marketplace_listing(app, db.pool(), listing("L1"), false);
  ASSERT_TRUE(snapshot) << snapshot.error();
  ASSERT_TRUE(snapshot->has_value());
  EXPECT_EQ((*snapshot)->listing_status, "Completed");
  EXPECT_EQ((*snapshot)->start_time, "2026-01-01T00:00:00Z");
  EXPECT_EQ((*snapshot)->end_time, std::nullopt);

  EXPECT_EQ(db.text("L1", "status"), "ended");
  // The row gets the registry's value with sorted keys, not the decoded record written out again,
  // so there is no "end_time":null in it.
  EXPECT_EQ(db.text("L1", "ebay_item_snapshot_json"), std::string(kSnapshotStored));
  EXPECT_EQ(db.text("L1", "ebay_item_snapshot_at"), "2026-02-02T02:02:02Z");
  // The snapshot time and the verified time both come from the record's reconciliation time, while
  // updated_at below is the local clock.
  EXPECT_EQ(db.text("L1", "ebay_last_verified_at"), "2026-02-02T02:02:02Z");
  EXPECT_EQ(db.text("L1", "updated_at"), clock.text());
  EXPECT_EQ(listings_changed_events(), 1u);

  // The same state again changes nothing and announces nothing.
  ASSERT_TRUE(reconcile_marketplace_listing(app, db.pool(), listing("L1"), false));
  // The count stays at one because applying the record again reported no change. Without that,
  // every reconcile would make listeners reload for nothing.
  EXPECT_EQ(listings_changed_events(), 1u);
}

TEST_F(Registry, ReconciliationReturnsTheSnapshotEvenWhenTheStatusMapsToNothing) {
  add_published("L1", "110");
  // "draft" maps to no listing status, so the whole record is passed over and not even its
  // snapshot is stored. The caller still gets the snapshot, since decoding it does not depend on
  // the row.
  registry.on_reconcile(FakeRegistry::listing_answer(FakeRegistry::record("L1", "110", "draft", std::string(kSnapshot))));
  auto snapshot = reconcile_marketplace_listing(app, db.pool(), listing("L1"), false);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->has_value());
  EXPECT_EQ(db.text("L1", "status"), "published");
  EXPECT_EQ(db.text("L1", "ebay_item_snapshot_json"), std::nullopt);
  EXPECT_EQ(listings_changed_events(), 0u);
}

TEST_F(Registry, SnapshotsThatDoNotDecodeAreStoredButNotReturned) {
  // Each value is stored even though it does not decode. Keys are sorted at every depth, so
  // {"b":1,"a":2} inside "z" becomes {"a":2,"b":1}, while arrays keep their order. Numbers are
  // written anew from their parsed value, which turns 1e16 into 1e+16.
  struct Case {
    const char* name;
    std::string snapshot;
    std::string stored;
  } cases[] = {
      {"missing bid_count", R"({"item_id":"110","listing_type":"x","listing_duration":"GTC","quantity":1,)"
                            R"("quantity_sold":0,"listing_status":"Active","z":[{"b":1,"a":2}]})",
       R"({"item_id":"110","listing_duration":"GTC","listing_status":"Active","listing_type":"x","quantity":1,)"
       R"("quantity_sold":0,"z":[{"a":2,"b":1}]})"},
      {"a string", R"("snap")", R"("snap")"},
      {"a number", "12.5", "12.5"},
      {"a large number", "1e16", "1e+16"},
      // The array form of the record is no snapshot here; it is kept as sent.
      {"an array", R"(["110","x","GTC",1,0,0,"Active",null,null])", R"(["110","x","GTC",1,0,0,"Active",null,null])"},
  };
  for (const auto& c : cases) {
    // A new row for each round, so that a snapshot left by the round before cannot pass for this
    // one's.
    db.exec("DELETE FROM listings");
    add_published("L1", "110");
    registry.on_reconcile(FakeRegistry::listing_answer(FakeRegistry::record("L1", "110", "published", c.snapshot)));
    auto snapshot = reconcile_marketplace_listing(app, db.pool(), listing("L1"), false);
    ASSERT_TRUE(snapshot) << c.name;
    // A snapshot that does not decode is no error for the caller; it looks the same as having
    // none.
    EXPECT_FALSE(snapshot->has_value()) << c.name;
    EXPECT_EQ(db.text("L1", "ebay_item_snapshot_json"), c.stored) << c.name;
  }
}

TEST_F(Registry, ApplyingARecord) {
  using kerbonix::testing::FakeRegistry;
  // Returns whether the row changed. Decoding and database failures throw, so a false below can
  // only mean "no change".
  auto apply = [&](const std::string& record_json) {
    auto payload = records::decode_text<MarketplaceListingPayload>(record_json);
    if (!payload) throw std::runtime_error(payload.error().message);
    auto changed = apply_marketplace_listing_state(db.pool(), *payload);
    if (!changed) throw std::runtime_error(changed.error().message);
    return *changed;
  };
  add_published("L1", "110");

  // Unknown listing, another item id, blank ids, unmapped status: nothing.
  EXPECT_FALSE(apply(FakeRegistry::record("L9", "110", "ended")));
  // The item id must match the row's. A record about another item must not end the listing that
  // now holds 110.
  EXPECT_FALSE(apply(FakeRegistry::record("L1", "999", "ended")));
  EXPECT_FALSE(apply(FakeRegistry::record(" ", "110", "ended")));
  EXPECT_FALSE(apply(FakeRegistry::record("L1", std::nullopt, "ended")));
  EXPECT_FALSE(apply(FakeRegistry::record("L1", "110", "posting")));
  EXPECT_FALSE(apply(FakeRegistry::record("L1", "110", std::nullopt)));
  EXPECT_EQ(db.text("L1", "status"), "published");

  // Same status, no snapshot, already verified: nothing, whatever the time says.
  EXPECT_FALSE(apply(FakeRegistry::record(" L1 ", " 110 ", "POSTED", std::nullopt, std::string("2030-01-01"))));
  // The time the row had before is kept. A newer reconciliation time alone is not a change, or
  // every reconcile would write the row.
  EXPECT_EQ(db.text("L1", "ebay_last_verified_at"), "2026-01-01T00:00:00+00:00");

  // Never verified: the row always changes. A blank reconciliation time gives
  // the current time, not the record's updated_at.
  db.set("L1", "ebay_last_verified_at", std::optional<std::string>{});
  db.set("L1", "ebay_item_snapshot_json", std::string("old"));
  db.set("L1", "ebay_item_snapshot_at", std::string("old-at"));
  // The reconciliation time is present but blank. That does not fall through to 2025-05-05; the
  // clock is used, and only an absent value leads on to updated_at.
  EXPECT_TRUE(apply(FakeRegistry::record("L1", "110", "published", std::nullopt, std::string("  "),
                                         std::string("2025-05-05"))));
  EXPECT_EQ(db.text("L1", "ebay_last_verified_at"), clock.text());
  EXPECT_EQ(db.text("L1", "ebay_item_snapshot_json"), "old");  // no snapshot: left as it was
  EXPECT_EQ(db.text("L1", "ebay_item_snapshot_at"), "old-at");

  // Without last_reconciled_at the record's updated_at is the time.
  EXPECT_TRUE(apply(FakeRegistry::record("L1", "110", "ended", std::nullopt, std::nullopt, std::string(" 2025-05-05 "))));
  // The time is stored without the spaces around it.
  EXPECT_EQ(db.text("L1", "ebay_last_verified_at"), "2025-05-05");
  EXPECT_EQ(db.text("L1", "status"), "ended");

  // A snapshot whose members come in another order is the same snapshot.
  EXPECT_TRUE(apply(FakeRegistry::record("L1", "110", "ended", std::string(kSnapshot))));
  EXPECT_EQ(db.text("L1", "ebay_item_snapshot_json"), std::string(kSnapshotStored));
  // Both sides are compared with sorted keys, so the sorted text matches what the line before
  // stored from the unsorted one.
  EXPECT_FALSE(apply(FakeRegistry::record("L1", "110", "ended", std::string(kSnapshotStored))));
  // The value is stored as sent: a member the record lacks is kept, and an
  // explicit null time differs from a missing one.
  std::string with_extra(kSnapshot);
  // Position 1 is just after the opening brace, and the text ends in a comma, so the result is
  // still valid JSON.
  with_extra.insert(1, R"("seller":"someone",)");
  EXPECT_TRUE(apply(FakeRegistry::record("L1", "110", "ended", with_extra)));
  EXPECT_EQ(db.text("L1", "ebay_item_snapshot_json"),
            R"({"bid_count":0,"item_id":"110","listing_duration":"GTC","listing_status":"Completed",)"
            R"("listing_type":"FixedPriceItem","quantity":2,"quantity_sold":1,"seller":"someone",)"
            R"("start_time":"2026-01-01T00:00:00Z"})");
  // Two things differ from the stored value: the seller is gone and end_time is an explicit null.
  // The null is kept in the row.
  EXPECT_TRUE(apply(FakeRegistry::record("L1", "110", "ended", std::string(kSnapshotCanonical))));
  EXPECT_EQ(db.text("L1", "ebay_item_snapshot_json"), std::string(kSnapshotCanonical));
  // A real change is one.
  std::string sold(kSnapshot);
  // 17 is the length of "quantity_sold":1 with its quotes: 13 letters and underscore, two quotes,
  // the colon and the digit. Searching for the quoted key keeps "quantity":2 from being hit.
  sold.replace(sold.find(R"("quantity_sold":1)"), 17, R"("quantity_sold":2)");
  EXPECT_TRUE(apply(FakeRegistry::record("L1", "110", "ended", sold)));
  // A JSON null counts as no snapshot. With the status the same and the row already verified
  // nothing changes, and the stored snapshot is not wiped.
  EXPECT_FALSE(apply(FakeRegistry::record("L1", "110", "ended", "null")));
}

TEST(ListingStatusFromAppStatus, Table) {
  // Words are trimmed and compared without case, but as a whole: "end" is not "ended". An empty
  // result means that the record says nothing about the listing's status.
  struct Case {
    std::optional<std::string> app_status;
    std::optional<std::string_view> status;
  } cases[] = {
      {"published", "published"}, {" Posted ", "published"}, {"ENDED", "ended"},    {"ended\n", "ended"},
      {"draft", std::nullopt},    {"", std::nullopt},        {std::nullopt, std::nullopt}, {"end", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(listing_status_from_app_status(c.app_status), c.status) << c.app_status.value_or("-");
}

TEST(ListingStatusFromItemSnapshot, OnlyFiveWordsEndAListing) {
  // Each word outside the five gives published, even the empty one, so this answer alone does not
  // prove that an item is live. NOT_FOUND needs its underscore, and EndedWithoutSales is not among
  // the five.
  struct Case {
    std::string word;
    std::string_view status;
  } cases[] = {
      {"Ended", "ended"},         {" deleted ", "ended"},   {"Completed", "ended"},      {"NOT_FOUND", "ended"},
      {"EndedWithSales", "ended"}, {"EndedWithoutSales", "published"}, {"Active", "published"}, {"", "published"},
      {"not found", "published"},
  };
  for (const auto& c : cases) {
    EbayItemSnapshot s;
    s.listing_status = c.word;
    EXPECT_EQ(listing_status_from_item_snapshot(s), c.status) << c.word;
  }
}

// Whether a second item may be listed rests on this reading: a word that is
// neither eBay's live one nor an ended one says nothing.
TEST(ItemSaleState, OnlyActiveIsLiveAndOnlyTheEndedWordsAreEnded) {
  using ebay::api::ItemSaleState;
  // Unlike the reading above, an unrecognised word is not taken for a live item: "" and
  // EndedWithoutSales give published there and unknown here. The whole word counts, so "Actives"
  // is unknown too.
  struct Case {
    std::string word;
    ItemSaleState state;
  } cases[] = {
      {"Active", ItemSaleState::live},       {" ACTIVE\n", ItemSaleState::live},
      {"Completed", ItemSaleState::ended},   {" ended ", ItemSaleState::ended},
      {"NOT_FOUND", ItemSaleState::ended},   {"EndedWithSales", ItemSaleState::ended},
      {"", ItemSaleState::unknown},          {"  ", ItemSaleState::unknown},
      {"Custom", ItemSaleState::unknown},    {"CustomCode", ItemSaleState::unknown},
      {"Actives", ItemSaleState::unknown},   {"EndedWithoutSales", ItemSaleState::unknown},
  };
  for (const auto& c : cases) {
    EbayItemSnapshot s;
    s.listing_status = c.word;
    EXPECT_EQ(ebay::api::item_sale_state(s), c.state) << c.word;
  }
}

TEST(ItemSnapshotJson, OneFormForEveryWriter) {
  auto decoded = records::decode<EbayItemSnapshot>(*records::parse_json_text(kSnapshot));
  ASSERT_TRUE(decoded) << decoded.error();
  // The decoded record is written with both times, the missing one as null; the line below keeps
  // the registry's value and only sorts its keys.
  EXPECT_EQ(item_snapshot_json_text(*decoded), kSnapshotCanonical);
  EXPECT_EQ(snapshot_storage_text(*records::parse_json_text(kSnapshot)), kSnapshotStored);
  // What a writer stores reads back as the same snapshot.
  auto again = records::decode<EbayItemSnapshot>(*records::parse_json_text(item_snapshot_json_text(*decoded)));
  ASSERT_TRUE(again);
  // An explicit null reads back as an absent time, so writing, reading and writing again gives the
  // same text.
  EXPECT_EQ(item_snapshot_json_text(*again), kSnapshotCanonical);
}

TEST(ItemSnapshotFromPayload, DecodesObjectsOnly) {
  // Only a JSON object is accepted, so the array form fails with nine members as well as with
  // eight. A quantity of 1.0 fails because a whole number must be written as one.
  struct Case {
    std::string record;
    bool decodes;
  } cases[] = {
      {std::string(R"({"last_snapshot_json":)") + std::string(kSnapshot) + "}", true},
      {R"({"last_snapshot_json":["1","t","d",1,0,0,"Active",null,null]})", false},
      {R"({"last_snapshot_json":["1","t","d",1,0,0,"Active",null]})", false},
      {R"({"last_snapshot_json":{"item_id":"1","listing_type":"t","listing_duration":"d","quantity":1.0,)"
       R"("quantity_sold":0,"bid_count":0,"listing_status":"A"}})", false},
      {R"({"last_snapshot_json":null})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) {
    auto payload = records::decode_text<MarketplaceListingPayload>(c.record);
    // The record around it must decode in every case. A bad snapshot costs only the snapshot, and
    // the status and ids in the same record stay usable.
    ASSERT_TRUE(payload) << c.record << ": " << payload.error();
    EXPECT_EQ(item_snapshot_from_marketplace_payload(*payload).has_value(), c.decodes) << c.record;
  }
}

}  // namespace
}  // namespace kerbonix::marketplace
