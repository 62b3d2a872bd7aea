/*
 * Drives the command that resets a listing's source match overrides, from the arguments it is
 * invoked with to the rows and events it leaves behind. A reset deletes the remembered clears of
 * the named sources, raises the authority revision where a row exists, and announces the change
 * once that is committed. The fixture seeds uneven data, so each source shows a different part of
 * this. The last two tests hold a write lock on the database and replace the sleep between
 * attempts, which makes the retries visible without real waiting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <set>

#include "services/events.hpp"
#include "core/clock.hpp"
#include "records/encode.hpp"
#include "settings_test_app.hpp"
#include "source_coordinator/source_coordinator.hpp"

namespace kerbonix::settings {
namespace {

using kerbonix::testing::CommandOutcome;
using kerbonix::testing::SettingsTestApp;
using kerbonix::testing::TestAppOptions;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kOverrideListing = "0b6f7c1d-2e3a-4b5c-8d9e-0f1a2b3c4d5e";
// Has one remembered clear of its own, for the same source and candidate as the first listing, to
// show that a reset stays within its listing.
constexpr const char* kOtherListing = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";

// Two listings with stored results, authority rows and remembered clears.
class OverrideReset : public ::testing::Test {
 protected:
  // The options are a parameter because the app is built here, before a derived fixture's body
  // could change them.
  explicit OverrideReset(TestAppOptions options = {}) : app(options) {}

  // The gaps in the seed data matter. Bestbuy has results but no authority row, wikidata has only
  // an override, and kerboai has nothing at all. Discogs starts at authority 3 and ebay at 5; the
  // projection revisions 4, 2 and 9 are separate numbers that come back in the results events.
  void SetUp() override {
    app.add_listing(kOverrideListing);
    app.add_listing(kOtherListing);
    add_result(kOverrideListing, "discogs", 4);
    add_result(kOverrideListing, "bestbuy", 2);
    add_result(kOverrideListing, "ebay", 9);
    add_authority(kOverrideListing, "discogs", 3);
    add_authority(kOverrideListing, "ebay", 5);
    // Eight rows in all. Candidate r1 appears twice for discogs under different actions, and r3 is
    // pinned, which is not a clear and has to outlive a reset.
    for (const auto& [listing, source, candidate, action] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {kOverrideListing, "discogs", "r1", "cleared"},
             {kOverrideListing, "discogs", "r1", "auto_cleared"},
             {kOverrideListing, "discogs", "lot:0:r2", "cleared"},
             {kOverrideListing, "discogs", "r3", "pinned"},
             {kOverrideListing, "bestbuy", "sku-1", "auto_cleared"},
             {kOverrideListing, "ebay", "v1", "cleared"},
             {kOverrideListing, "wikidata", "Q1", "cleared"},
             {kOtherListing, "discogs", "r1", "cleared"}}) {
      app.exec(
          "INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action, created_at, "
          "updated_at) VALUES (?1, ?2, ?3, ?4, 't', 't')",
          listing, source, candidate, action);
    }
  }

  void add_result(const std::string& listing, const std::string& source, std::int64_t projection) {
    app.exec(
        "INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at, "
        "projection_revision) VALUES (?1, ?2, 'ready', '{}', 't', 't', ?3)",
        listing, source, projection);
  }
  void add_authority(const std::string& listing, const std::string& source, std::int64_t revision) {
    app.exec(
        "INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, authority_revision, "
        "created_at, updated_at) VALUES (?1, ?2, '{}', ?3, 't', 't')",
        listing, source, revision);
  }
  std::optional<std::int64_t> revision(const std::string& source, const std::string& listing = kOverrideListing) {
    return app.query_int(
        "SELECT authority_revision FROM listing_source_selection_authority WHERE listing_id = ?1 AND source_id = ?2",
        listing, source);
  }
  // Folds each row into one text such as L:discogs:r1:cleared, with L for the listing under test
  // and O for any other. The action is part of the text, so the two r1 rows stay distinct in the
  // set. It reads over a connection of its own, so it does not see changes another connection has
  // yet to commit.
  std::set<std::string> overrides() {
    std::set<std::string> out;
    auto conn = app.connect();
    auto rows = conn.query("SELECT listing_id, source_id, candidate_key, action FROM listing_source_match_overrides");
    for (const auto& row : *rows) {
      out.insert((row.get_text(0) == kOverrideListing ? "L" : "O") + std::string(":") + row.get_text(1) + ":" +
                 row.get_text(2) + ":" + row.get_text(3));
    }
    return out;
  }

  // Takes the id and sources as given, without trimming, so that the tests can check how the
  // command itself normalises them.
  CommandOutcome reset(const Json& listing_id, std::vector<std::string> sources) {
    Json args = Json::object();
    args["listingId"] = listing_id;
    args["sourceIds"] = sources;
    return app.invoke("reset_listing_source_match_overrides_for_automation", args);
  }

  SettingsTestApp app;
};

TEST_F(OverrideReset, ForgetsTheNamedSourcesClearsAndRaisesTheirAuthority) {
  // The padded id is trimmed, and " DISCOGS " and "discogs" are the same source, so three names
  // come to two sources.
  auto out = reset(std::string("  ") + kOverrideListing + " ", {" DISCOGS ", "bestbuy", "discogs"});
  ASSERT_TRUE(out.ok) << out.value.dump();
  // Discogs goes from 3 to 4. Bestbuy is listed among the sources but not among the revisions,
  // since it has no authority row to raise.
  EXPECT_EQ(
      records::json_text(out.value),
      std::string(R"({"listing_id":")") + kOverrideListing +
          R"(","source_ids":["discogs","bestbuy"],"source_authority_revisions":[{"source_id":"discogs","authority_revision":4}]})");
  EXPECT_EQ(revision("discogs"), 4);
  EXPECT_EQ(revision("ebay"), 5);
  // Four of the eight rows go: both r1 rows and lot:0:r2 for discogs, and sku-1 for bestbuy. The
  // pinned row, the sources that were not named and the other listing keep theirs.
  EXPECT_EQ(overrides(), (std::set<std::string>{"L:discogs:r3:pinned", "L:ebay:v1:cleared", "L:wikidata:Q1:cleared",
                                                "O:discogs:r1:cleared"}));

  const auto results_changed = app.events().events_named(services::kSourceResultsChangedEvent);
  ASSERT_EQ(results_changed.size(), 2u);
  EXPECT_EQ(results_changed[0].payload["source_id"], "discogs");
  // This 4 is the stored projection revision, which the reset leaves alone; it only happens to
  // equal the new authority revision.
  EXPECT_EQ(results_changed[0].payload["projection_revision"], 4);
  EXPECT_EQ(results_changed[1].payload["source_id"], "bestbuy");
  EXPECT_EQ(results_changed[1].payload["listing_id"], kOverrideListing);
  const auto listings_changed = app.events().events_named(services::kListingsChangedEvent);
  ASSERT_EQ(listings_changed.size(), 1u);
  EXPECT_EQ(listings_changed[0].payload["domains"], Json::parse(R"(["listing","resolution","decisions"])"));
  // Waited for, not read at once, because this event may arrive after the command has returned.
  EXPECT_TRUE(app.events().wait_for_events_named(services::kListingFieldConfidenceChangedEvent, 1));
}

TEST_F(OverrideReset, AnnouncesOnlyWhatIsCommitted) {
  std::vector<std::string> seen;
  // The probe runs while an event is being sent, so whatever it reads from the database is the
  // state a receiver of that event would find.
  app.app().set_probe([&](std::string_view event, const Json&) -> Result<void> {
    if (event == services::kSourceResultsChangedEvent) {
      seen.push_back(std::to_string(revision("ebay").value_or(0)) + "/" + std::to_string(overrides().size()));
    }
    return {};
  });
  ASSERT_TRUE(reset(kOverrideListing, {"ebay", "kerboai"}).ok);
  // By the time of the event ebay has gone from 5 to 6 and one of the eight overrides is gone.
  // Kerboai has no stored results, so it sends no event and adds no second entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"6/7"}));
}

// The order of the request does not carry over: kerboai comes first although ebay was asked for
// first. Kerboai has no authority row and so reports no revision.
TEST_F(OverrideReset, ReturnsSourcesInTheFixedOrder) {
  auto out = reset(kOverrideListing, {"ebay", "kerboai"});
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.value["source_ids"], Json::parse(R"(["kerboai","ebay"])"));
  EXPECT_EQ(out.value["source_authority_revisions"], Json::parse(R"([{"source_id":"ebay","authority_revision":6}])"));
}

TEST_F(OverrideReset, NothingHappensForBadSourcesABlankListingOrNoSources) {
  // One unknown name rejects the whole request, so ebay is not reset either. The message quotes
  // the name trimmed but with its case kept.
  auto unsupported = reset(kOverrideListing, {"ebay", " Nope "});
  EXPECT_FALSE(unsupported.ok);
  EXPECT_EQ(unsupported.value, "Unsupported source id: Nope");

  // A blank listing is a success that does nothing, and the answer does not repeat the requested
  // sources.
  auto blank = reset(" \t", {"ebay"});
  ASSERT_TRUE(blank.ok);
  EXPECT_EQ(records::json_text(blank.value), R"({"listing_id":"","source_ids":[],"source_authority_revisions":[]})");

  // Without sources the trimmed listing id is still returned, unlike in the blank case.
  auto none = reset(std::string(" ") + kOverrideListing, {});
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.value["listing_id"], kOverrideListing);
  EXPECT_TRUE(none.value["source_ids"].empty());

  // Checked after all three calls, so these lines cover each of them: revision, rows and events
  // are as seeded.
  EXPECT_EQ(revision("ebay"), 5);
  EXPECT_EQ(overrides().size(), 8u);
  EXPECT_TRUE(app.events().events().empty());
}

// No row matches, so there are no revisions and no results events. The listings and field
// confidence events do not depend on any row having changed.
TEST_F(OverrideReset, AnUnknownListingStillAnnouncesTheListing) {
  auto out = reset("no-such-listing", {"ebay"});
  ASSERT_TRUE(out.ok);
  EXPECT_TRUE(out.value["source_authority_revisions"].empty());
  EXPECT_TRUE(app.events().events_named(services::kSourceResultsChangedEvent).empty());
  EXPECT_EQ(app.events().events_named(services::kListingsChangedEvent).size(), 1u);
  EXPECT_TRUE(app.events().wait_for_events_named(services::kListingFieldConfidenceChangedEvent, 1));
}

// Claims taken before a reset must not count as current afterwards, or work begun under the old
// overrides could still pass as valid. The discogs claim is for a single candidate, yet naming the
// source is enough to supersede it.
TEST_F(OverrideReset, SupersedesAuthorityClaimsInFlightForTheNamedSourcesOnly) {
  auto& coordinator = *app.state().source_coordinator;
  auto discogs = source_coordinator::claim_source_authority(coordinator, ListingId::read(kOverrideListing).value(),
                                                            SourceResultPartition::candidate("r1"), SourceId::discogs);
  auto wikidata = source_coordinator::claim_source_authority(coordinator, ListingId::read(kOverrideListing).value(), SourceResultPartition::results(),
                                                             SourceId::wikidata);
  ASSERT_TRUE(discogs.is_current());
  ASSERT_TRUE(reset(kOverrideListing, {"discogs"}).ok);
  EXPECT_FALSE(discogs.is_current());
  EXPECT_TRUE(wikidata.is_current());
}

// The database change is already committed when events go out, so a failed send cannot undo it.
// The command still succeeds and the failures appear on stderr.
TEST_F(OverrideReset, AFailedAnnouncementIsReportedAndTheResetStands) {
  // Counts down only on listings events, because the event name is tested first: the first send
  // sees 1 and fails, the next sees 0 and goes through.
  int listings_failures = 1;
  app.app().set_probe([&](std::string_view event, const Json&) -> Result<void> {
    if (event == services::kSourceResultsChangedEvent) return fail("page reloading");
    if (event == services::kListingsChangedEvent && listings_failures-- > 0) return fail("page reloading");
    return {};
  });
  ::testing::internal::CaptureStderr();
  auto out = reset(kOverrideListing, {"discogs"});
  // The listings event is tried once more in the background.
  const bool retried = app.events().wait_for_events_named(services::kListingsChangedEvent, 1);
  // Capture ends only after the wait above, so output from the background retry lands in the
  // captured text too.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out.ok);
  EXPECT_TRUE(retried);
  EXPECT_EQ(revision("discogs"), 4);
  EXPECT_THAT(err, HasSubstr(std::string("automation override reset source-results notification failed for discogs ") +
                             kOverrideListing + ": page reloading"));
  EXPECT_THAT(err, HasSubstr(std::string("source finalize post-commit notification failed; retry queued for discogs ") +
                             kOverrideListing + " listings:changed: page reloading"));
}

// If both calls read 5 before either wrote, both would report 6 and the set would hold one number.
// Which call gets 6 is left open, hence a set and not two ordered checks.
TEST_F(OverrideReset, ConcurrentResetsOfOneListingEachRaiseTheRevision) {
  auto a = std::async(std::launch::async, [&] { return reset(kOverrideListing, {"ebay"}); });
  auto b = std::async(std::launch::async, [&] { return reset(kOverrideListing, {"ebay"}); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.ok && rb.ok);
  std::set<std::int64_t> seen = {ra.value["source_authority_revisions"][0]["authority_revision"].get<std::int64_t>(),
                                 rb.value["source_authority_revisions"][0]["authority_revision"].get<std::int64_t>()};
  EXPECT_EQ(seen, (std::set<std::int64_t>{6, 7}));
  EXPECT_EQ(revision("ebay"), 7);
}

// Makes a held lock fail a statement promptly, so that the command's own retry is what the tests
// observe.
class OverrideResetOnLockedDatabase : public OverrideReset {
 protected:
  OverrideResetOnLockedDatabase() : OverrideReset(TestAppOptions{.fail_fast_on_lock = true}) {}
  // The replaced sleep refers to locals of the test body, so it is removed as soon as the test is
  // over. Being in the destructor, this also happens after a failed ASSERT.
  ~OverrideResetOnLockedDatabase() override { set_clock_override({}); }
};

TEST_F(OverrideResetOnLockedDatabase, RetriesOnceTheLockIsGoneAndRaisesOnce) {
  db::Connection blocker = app.connect();
  // BEGIN IMMEDIATE takes the write lock at once, without writing anything, so the command's first
  // attempt is bound to meet it.
  ASSERT_TRUE(blocker.exec("BEGIN IMMEDIATE").has_value());
  std::vector<std::chrono::nanoseconds> waits;
  // The sleep hook notes the wait and returns immediately. It also releases the lock, so the lock
  // is gone exactly between the first and second attempt; the check avoids a ROLLBACK with no
  // transaction open.
  set_clock_override({nullptr, nullptr, [&](std::chrono::nanoseconds d) {
                        waits.push_back(d);
                        if (blocker.in_transaction()) (void)blocker.exec("ROLLBACK");
                      }});
  auto out = reset(kOverrideListing, {"discogs"});
  ASSERT_TRUE(out.ok) << out.value.dump();
  // A single wait means the second attempt succeeded. The revision is 4 and not 5, so the failed
  // attempt left no increase behind.
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{35ms}));
  EXPECT_EQ(out.value["source_authority_revisions"],
            Json::parse(R"([{"source_id":"discogs","authority_revision":4}])"));
  EXPECT_EQ(revision("discogs"), 4);
}

TEST_F(OverrideResetOnLockedDatabase, GivesUpAfterThreeAttemptsWithNothingChanged) {
  db::Connection blocker = app.connect();
  ASSERT_TRUE(blocker.exec("BEGIN IMMEDIATE").has_value());
  std::vector<std::chrono::nanoseconds> waits;
  // Here the hook only records, so the lock outlasts every attempt.
  set_clock_override({nullptr, nullptr, [&](std::chrono::nanoseconds d) { waits.push_back(d); }});
  auto out = reset(kOverrideListing, {"discogs"});
  (void)blocker.exec("ROLLBACK");
  ASSERT_FALSE(out.ok);
  EXPECT_THAT(out.value.get<std::string>(), HasSubstr("database is locked"));
  // Three attempts have two pauses between them, the second twice as long as the first, and there
  // is no pause after the last.
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{35ms, 70ms}));
  EXPECT_EQ(revision("discogs"), 3);
  EXPECT_EQ(overrides().size(), 8u);
  EXPECT_TRUE(app.events().events().empty());
}

}  // namespace
}  // namespace kerbonix::settings
