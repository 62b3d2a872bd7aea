// `clear_auto_fill_values` after a real start-up: which values it takes back,
// when the switches let it run, the switch-on that races it, the retries on a
// locked database by the moved clock, and the steps it reports.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auto_fill/plan/bundle.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/clear.hpp"
#include "auto_fill/plan/foundation.hpp"
#include "auto_fill/plan/foundation_key.hpp"
#include "auto_fill/plan/projection_core.hpp"
#include "auto_fill/plan/write_result.hpp"
#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "decision_ledger/field_change.hpp"
#include "listings/field_write.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/records.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "resolution/inputs/resolved_field_entry.hpp"
#include "platform/app_handle.hpp"
#include "auto_fill/inputs/options.hpp"
#include "services/app_state.hpp"
#include "settings/auto_fill_extraction_intents.hpp"
#include "settings/automation_setting_reads.hpp"
#include "support/fixture_sql.hpp"
#include "support/forwarding_app_handle.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using namespace std::chrono_literals;
using decision_ledger::ApplyFieldChange;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// An application handle that hands every event to the recording one and lets a
// test act the moment a given clear step is reported.
class SteppingAppHandle final : public ::kerbonix::testing::ForwardingAppHandle {
 public:
  // The stage is compared with the `dbStage` of each event, and the callback runs every time that
  // stage is reported, not just the first time.
  SteppingAppHandle(platform::AppHandle& inner, std::string stage, std::function<void()> on_stage)
      : ForwardingAppHandle(inner), stage_(std::move(stage)), on_stage_(std::move(on_stage)) {}

  // The event is passed on first, so the step is already recorded when the callback runs. The
  // callback runs on the emitting thread, which holds the clear at exactly that step until it
  // returns.
  Result<void> emit(std::string_view event, const Json& payload) override {
    auto emitted = forwarded().emit(event, payload);
    // The type is checked first because `value` throws on JSON that is not an object. An event
    // without `dbStage` reads as an empty stage.
    if (payload.is_object() && payload.value("dbStage", "") == stage_) on_stage_();
    return emitted;
  }

 private:
  std::string stage_;
  std::function<void()> on_stage_;
};

// A decision as Auto Fill records it when it fills a field. The clears checked below keep the
// actor `system` but carry the action `cleared` and the kind `system_clear`.
ApplyFieldChange auto_fill_pick(std::string path, std::string value) {
  ApplyFieldChange change;
  change.field_path = std::move(path);
  change.value = std::move(value);
  change.source = "kerboai";
  change.score = 88.0;
  change.reasons = {"Used source result"};
  change.action = "applied";
  change.actor = "system";
  change.decision_kind = "system_pick";
  return change;
}

// A user's edit in the JSON form of the `apply_field_values` command. The actor `user` is what
// makes it a newer decision that is not Auto Fill's.
Json manual(std::string path, std::string value) {
  return Json{{"field_path", std::move(path)}, {"value", std::move(value)}, {"source", "manual"},
              {"reasons", Json::array({"typed"})}, {"action", "set"}, {"actor", "user"}};
}

class ClearAutoFill : public kerbonix::testing::NewListingTest {
 protected:
  // Takes the clock override away after each test, so a clock moved by one test cannot reach the
  // next.
  ~ClearAutoFill() override { set_clock_override({}); }

  // Tests compare this before and after a clear, so the count can stay text. It covers the
  // decisions of this listing alone.
  std::string decision_count() {
    return text("SELECT count(*) FROM field_decisions WHERE listing_id = '" + id_ + "'");
  }

  // Values as an Auto Fill apply leaves them: written by the one write path
  // with Auto Fill as the decisions' owner.
  void auto_fill(std::vector<ApplyFieldChange> changes) {
    // Values and decisions are written in one transaction and count once it commits. A failed
    // ASSERT here leaves the helper, not the test that called it.
    auto tx = db::Transaction::begin_immediate(*app_.state().db);
    ASSERT_TRUE(tx) << tx.error().message;
    auto written = listings::apply_field_changes_to_listing(tx->connection(), "auto_fill", ListingId::trusted(id_), changes,
                                                           decision_ledger::ApplyFieldOptions{});
    ASSERT_TRUE(written) << written.error().message;
    ASSERT_TRUE(tx->commit());
  }
  void user_edit(std::string path, std::string value) {
    // Goes through the command as the front end would, so the edit lands in the decision ledger
    // too and becomes the field's newest decision.
    auto out = app_.invoke("apply_field_values",
                           Json{{"listingId", id_}, {"changes", Json::array({manual(std::move(path), std::move(value))})}});
    ASSERT_TRUE(out) << out.error();
  }
  void set(const std::string& key, const std::string& value) {
    // The command does more than store a row: it also announces an Auto Fill switch in memory.
    // Tests that want the stored rows alone insert them with SQL.
    auto out = app_.invoke("set_setting", Json{{"key", key}, {"value", value}});
    ASSERT_TRUE(out) << out.error();
  }
  void set_for_listing(const std::string& key, const std::string& value) {
    set("listing_automation:" + id_ + ":" + key, value);
  }
  // What the user does: Auto Fill off for this listing, with auto-unfill on
  // (a new listing has rows of its own for both).
  void switch_auto_fill_off() {
    // Both rows are needed: without auto-unfill, switching Auto Fill off clears nothing. The
    // second line is also announced in memory, which the race test counts as generation 1.
    set_for_listing("source_panel_auto_unfill_when_auto_fill_off", "true");
    set_for_listing("auto_fill_extraction", "false");
  }

  // Runs the clear as a command. The id is padded on purpose, so every test that comes through
  // here also relies on it being trimmed. Null options are left out of the arguments altogether.
  Result<Json> clear(const Json& options = nullptr) {
    Json args{{"listingId", " " + id_ + "  "}};
    if (!options.is_null()) args["options"] = options;
    return app_.invoke("clear_auto_fill_values", args);
  }

  // The clear on the test's own thread, where `move_own_sleeps` sees its waits.
  Result<AutoFillWriteResult> clear_here(auto_fill::inputs::ClearAutoFillValuesOptions options = {}) {
    // Calls the function directly, past the command's argument parsing, so the id has to be bare
    // already.
    return clear_auto_fill_values(app_.app(), app_.state(), ListingId::trusted(id_), options);
  }

  // The clear's diagnostics, in order.
  std::vector<Json> steps() { return command_steps("clear_auto_fill_values"); }
  std::vector<std::string> stages() { return command_stages("clear_auto_fill_values"); }
  // When a stage is reported more than once, the tests get its last report: after two retries
  // `attempt` reads 2. A stage that was not reported compares equal to null.
  Json step(std::string_view stage) { return command_step("clear_auto_fill_values", stage); }

};

// ---- what is taken back ----

TEST_F(ClearAutoFill, AfterSwitchingAutoFillOffOnlyItsOwnStandingValuesAreTakenBack) {
  // Five values for the different fates: title and Format stay as filled, description changes in
  // white space, Artist is edited by the user, and Label changes its letter case.
  auto_fill({auto_fill_pick("title", "Blue Train"), auto_fill_pick("description", "A hard bop record"),
             auto_fill_pick("item_specifics.Artist", "John Coltrane"), auto_fill_pick("item_specifics.Label", "Blue Note"),
             auto_fill_pick("item_specifics.Format", "Vinyl")});
  // Edited by the user through the write path, and behind the ledger's back:
  // only white space may differ for the value to still be Auto Fill's.
  user_edit("item_specifics.Artist", "J. Coltrane");
  // The text still reads "A hard bop record" once runs of blanks are folded and the ends trimmed,
  // so it counts as Auto Fill's. The raw SQL leaves no decision behind.
  exec("UPDATE listings SET description = '  A hard   bop record ' WHERE id = '" + id_ + "'");
  // "blue note" differs from the recorded "Blue Note" in letter case, which is enough to make it
  // someone else's value. The quotes are part of the search text, so the JSON stays valid.
  exec("UPDATE listings SET item_specifics_json = replace(item_specifics_json, '\"Blue Note\"', '\"blue note\"') "
       "WHERE id = '" + id_ + "'");
  switch_auto_fill_off();
  // Read after all the edits and switches, since the clear refuses a revision that is no longer
  // the listing's.
  const std::string loaded = column("updated_at");

  auto out = clear(Json{{"if_updated_at", loaded}, {"operation_id", "op-clear"}});
  ASSERT_TRUE(out) << out.error();
  // Paths are collected first and compared as a set, because the order in which fields are cleared
  // is not fixed by this test.
  std::vector<std::string> cleared;
  for (const Json& applied : (*out)["applied"]) {
    cleared.push_back(applied["field_path"]);
    EXPECT_EQ(applied["value"], "");
    EXPECT_EQ(applied["action"], "cleared");
    EXPECT_EQ(applied["actor"], "system");
    EXPECT_EQ(applied["decision_kind"], "system_clear");
    EXPECT_EQ(applied["source"], "auto_fill");
    EXPECT_EQ(applied["reasons"], Json::array({"auto_unfilled"}));
  }
  // Three of the five: Artist has a newer user decision, and the stored Label no longer matches
  // what Auto Fill decided.
  EXPECT_THAT(cleared, UnorderedElementsAre("title", "description", "item_specifics.Format"));
  EXPECT_EQ((*out)["listing_id"], id_);
  EXPECT_EQ((*out)["operation_id"], "op-clear");
  // The answer carries the revision after the write, which the front end needs for its next
  // `if_updated_at`.
  EXPECT_EQ((*out)["updated_at"], column("updated_at"));

  EXPECT_EQ(column("title"), "");
  EXPECT_EQ(column("description"), "");
  const Json specifics = Json::parse(column("item_specifics_json"));
  EXPECT_EQ(specifics.value("Artist", Json()), "J. Coltrane");
  EXPECT_EQ(specifics.value("Label", Json()), "blue note");
  // The key may be gone or hold an empty string; either counts as cleared. `contains` comes first
  // because reading a missing key of a const JSON object is undefined.
  EXPECT_FALSE(specifics.contains("Format") && specifics["Format"] != "");

  // The clears are the fields' newest decisions, owned by Auto Fill.
  EXPECT_EQ(text("SELECT group_concat(field_path || ':' || actor || ':' || action || ':' || decision_kind || ':' || "
                 "workflow_owner, ',') FROM (SELECT * FROM field_decisions WHERE listing_id = '" + id_ +
                 "' AND operation_id = 'op-clear' ORDER BY field_path)"),
            "description:system:cleared:system_clear:auto_fill,item_specifics.Format:system:cleared:system_clear:"
            "auto_fill,title:system:cleared:system_clear:auto_fill");

  // Nothing of Auto Fill's stands any more: a second clear finds nothing.
  out = clear();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)["applied"], Json::array());
  // The clear ran all the way to building its changes and found none, as opposed to being stopped
  // by a switch.
  EXPECT_EQ(step("clear-change-build-complete")["reason"], "no_matching_auto_fill_values");
}

TEST_F(ClearAutoFill, ClearingTheConditionResetsItsIdAndDescriptors) {
  auto_fill({auto_fill_pick("condition", "Used")});
  // Sets the two companion columns by SQL, so the newest decision about the condition is still
  // Auto Fill's pick and the clear may go ahead.
  exec("UPDATE listings SET ebay_condition_id = 3000, ebay_condition_descriptors_json = '{\"27501\":\"1\"}' "
       "WHERE id = '" + id_ + "'");
  switch_auto_fill_off();
  auto out = clear();
  ASSERT_TRUE(out) << out.error();
  // One applied change, although three columns are reset with it: the condition to an empty text,
  // its id to 0 and its descriptors to an empty object.
  ASSERT_EQ((*out)["applied"].size(), 1u);
  EXPECT_EQ((*out)["applied"][0]["field_path"], "condition");
  EXPECT_EQ(column("condition"), "");
  EXPECT_EQ(column("ebay_condition_id"), "0");
  EXPECT_EQ(column("ebay_condition_descriptors_json"), "{}");
}

TEST_F(ClearAutoFill, ANewerDecisionOnAnotherConditionPathKeepsTheCondition) {
  auto_fill({auto_fill_pick("condition", "Used")});
  // The newest condition-family decision is the user's, on the condition id.
  user_edit("ebay_condition_id", "3000");
  switch_auto_fill_off();
  auto out = clear();
  ASSERT_TRUE(out) << out.error();
  // The condition still reads "Used", just as Auto Fill left it, so the value alone would allow
  // the clear. What prevents it is the newer user decision on the sibling path.
  EXPECT_EQ((*out)["applied"], Json::array());
  EXPECT_EQ(column("condition"), "Used");
}

// ---- when the switches let it run ----

TEST_F(ClearAutoFill, TheSwitchesDecideWhetherAnythingIsCleared) {
  // `global` and `listing` are rows put into the settings table, for everyone and for this
  // listing; the rest is what the clear is asked and what it should do and report.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> global;
    std::vector<std::pair<std::string, std::string>> listing;
    bool force;
    bool cleared;
    const char* reason;
  };
  // A listing's own row wins over the global one, even when it is blank, which reads as off. " yes
  // " counts as on despite its padding. Force clears even while Auto Fill is on.
  const std::vector<Case> cases = {
      {"shipped defaults: both off", {}, {}, false, false, "auto_unfill_disabled"},
      {"off without auto-unfill", {}, {{"auto_fill_extraction", "false"}}, false, false, "auto_unfill_disabled"},
      {"on for the listing", {{"source_panel_auto_unfill_when_auto_fill_off", "true"}},
       {{"auto_fill_extraction", "true"}}, false, false, "auto_fill_reenabled"},
      {"the listing's off wins over global on",
       {{"auto_fill_extraction", "true"}, {"source_panel_auto_unfill_when_auto_fill_off", "true"}},
       {{"auto_fill_extraction", "false"}}, false, true, "auto_fill_disabled"},
      {"a blank switch of the listing reads as off",
       {{"auto_fill_extraction", "true"}, {"source_panel_auto_unfill_when_auto_fill_off", " yes "}},
       {{"auto_fill_extraction", "  "}}, false, true, "auto_fill_disabled"},
      {"forced while on", {}, {{"auto_fill_extraction", "true"}}, true, true, "force_clear_requested"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the rows of the previous case and also those a new listing starts with, so that
    // each case sees exactly the rows it names.
    exec("DELETE FROM settings WHERE key IN ('auto_fill_extraction', 'source_panel_auto_unfill_when_auto_fill_off') "
         "OR key LIKE 'listing_automation:%'");
    // Inserted by SQL and not through `set_setting`, so no switch is announced in memory and the
    // outcome rests on the stored rows.
    for (const auto& [key, value] : c.global) exec("INSERT INTO settings (key, value, updated_at) VALUES ('" + key + "', '" + value + "', 'now')");
    for (const auto& [key, value] : c.listing) {
      exec("INSERT INTO settings (key, value, updated_at) VALUES ('listing_automation:" + id_ + ":" + key + "', '" +
           value + "', 'now')");
    }
    // Filled anew for each case, since an earlier one may have cleared the title.
    auto_fill({auto_fill_pick("title", "Blue Train")});
    const std::string before = column("updated_at");

    // A null JSON value makes the helper leave the options out, so the unforced cases also cover a
    // call without any.
    auto out = clear(c.force ? Json{{"force", true}} : Json(nullptr));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(column("title"), c.cleared ? "" : "Blue Train");
    EXPECT_EQ((*out)["applied"].size(), c.cleared ? 1u : 0u);
    const Json decided = step("auto-fill-setting-read-complete");
    EXPECT_EQ(decided["reason"], c.reason);
    EXPECT_EQ(decided["decision"], c.cleared ? "accepted" : "rejected");
    if (!c.cleared) {
      // Unchanged: the listing's own revision, a fresh operation id, nothing else.
      EXPECT_EQ((*out)["updated_at"], before);
      // No operation id was passed, so the command makes one: a random UUID, with 4 as the version
      // digit and 8, 9, a or b as the variant digit.
      EXPECT_TRUE(std::regex_match((*out)["operation_id"].get<std::string>(),
                                   std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
      // Four members and no more, so the answer mentions neither a prepared projection's successor
      // nor a reason for declining one.
      EXPECT_EQ(out->size(), 4u);
      EXPECT_EQ(decided["listingUpdatedAt"], before);
      EXPECT_EQ(decided["appliedFieldCount"], 0);
      // A clear that the switches turn down is still a completed command and not an error.
      EXPECT_EQ(stages().back(), "command-complete");
    }
  }
}

// ---- the switch-on that races the clear ----

TEST_F(ClearAutoFill, ASwitchOnAnnouncedBeforeTheListingReadStopsTheClear) {
  // In this test the stored row says off while the announcement says on. Reading the settings
  // table alone would let the clear through.
  auto_fill({auto_fill_pick("title", "Blue Train")});
  switch_auto_fill_off();
  // The settings command announces its intent before it waits for the lock.
  db::record_listing_auto_fill_extraction(app_.state(), id_, true);
  auto out = clear(Json{{"operation_id", "op-1"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)["applied"], Json::array());
  EXPECT_EQ((*out)["operation_id"], "op-1");
  EXPECT_EQ(column("title"), "Blue Train");
  const Json rejected = step("auto-fill-setting-intent-check");
  EXPECT_EQ(rejected["reason"], "auto_fill_reenabled");
  EXPECT_EQ(rejected["autoFillIntentEnabled"], true);
  EXPECT_EQ(rejected["autoFillIntentGeneration"], 2);  // off, then on
  // The clear stops before it reads any decisions, so no work is done on values it will not touch.
  EXPECT_EQ(step("decisions-read-start"), nullptr);

  // Forced, the announcement is not asked.
  out = clear(Json{{"force", true}});
  // The same announcement still stands, and the forced clear takes the title back regardless.
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(column("title"), "");
}

TEST_F(ClearAutoFill, ASwitchOnDuringTheWriteRollsTheClearBackAndThenLands) {
  // Two values, so that the count of rolled back fields below is 2 and cannot be mistaken for a
  // flag.
  auto_fill({auto_fill_pick("title", "Blue Train"), auto_fill_pick("item_specifics.Format", "Vinyl")});
  switch_auto_fill_off();
  // Revision and decision count before the clear. Both must be the same afterwards, which shows
  // that the rollback covers the ledger as well as the listing.
  const std::string before = column("updated_at");
  const std::string decisions_before = decision_count();

  // The user switches Auto Fill back on the moment the clear has written: the
  // settings command announces it and then waits for the listing's lock.
  std::future<Result<Json>> switch_on;
  // The callback runs once the clear has written but not yet committed. That is the last moment at
  // which a switch-on can still undo the write.
  SteppingAppHandle app(app_.app(), "transaction-apply-complete", [&] {
    // Runs on a thread of its own because the command waits for the lock this clear is holding;
    // called in place it would wait forever. `std::launch::async` starts it at once, where a
    // deferred task would sit until `get`. The loop after it holds the clear until the
    // announcement can be seen.
    switch_on = std::async(std::launch::async, [&] {
      return app_.invoke("set_setting",
                         Json{{"key", "listing_automation:" + id_ + ":auto_fill_extraction"}, {"value", "true"}});
    });
    while (db::read_listing_auto_fill_extraction(app_.state(), ListingId::trusted(id_)).state != true) std::this_thread::yield();
  });
  // Called directly so that the clear reports to the stepping handle; a command run through `app_`
  // would use the fixture's own.
  auto out = clear_auto_fill_values(app, app_.state(), ListingId::trusted(id_), std::nullopt);
  ASSERT_TRUE(out) << out.error();
  ASSERT_TRUE(switch_on.valid());
  // Collected after the clear has returned and let go of the lock, so the settings command can
  // finish. Asking for it inside the callback would block both.
  auto switched = switch_on.get();
  ASSERT_TRUE(switched) << switched.error();

  // The caller gets the same kind of answer as when nothing was cleared: no applied fields and the
  // old revision, without an error.
  EXPECT_TRUE(out->write.applied.empty());
  EXPECT_EQ(out->write.updated_at, before);
  EXPECT_EQ(column("title"), "Blue Train");
  EXPECT_EQ(decision_count(), decisions_before);
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'listing_automation:" + id_ + ":auto_fill_extraction'"),
            "true");
  const Json suppressed = step("transaction-commit-suppressed");
  // The fields had been written inside the transaction, so the report says how many were taken
  // back.
  EXPECT_EQ(suppressed["rolledBackAppliedFieldCount"], 2);
  EXPECT_EQ(suppressed["listingUpdatedAt"], before);
  // The check comes before the commit is started, and no refresh is scheduled for a write that did
  // not last.
  EXPECT_EQ(step("transaction-commit-start"), nullptr);
  EXPECT_EQ(step("post-write-refresh-scheduled"), nullptr);
}

// ---- options ----

TEST_F(ClearAutoFill, DryRunShowsWhatWouldBeClearedAndWritesNothing) {
  auto_fill({auto_fill_pick("title", "Blue Train")});
  switch_auto_fill_off();
  const std::string before = column("updated_at");
  const std::string decisions_before = decision_count();
  auto out = clear(Json{{"dry_run", true}});
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ((*out)["applied"].size(), 1u);
  // The dry run reports the value that would be lost, though the listing, its revision and its
  // decisions all stay as they were.
  EXPECT_EQ((*out)["applied"][0]["previous_value"], "Blue Train");
  EXPECT_EQ(column("title"), "Blue Train");
  EXPECT_EQ(column("updated_at"), before);
  EXPECT_EQ(decision_count(), decisions_before);
  // A dry run goes through the apply step like a real one and counts its change there.
  EXPECT_EQ(step("transaction-apply-complete")["appliedFieldCount"], 1);
  EXPECT_EQ(step("post-write-refresh-scheduled"), nullptr);
}

TEST_F(ClearAutoFill, AStaleRevisionIsRefusedUnlessForced) {
  auto_fill({auto_fill_pick("title", "Blue Train")});
  switch_auto_fill_off();
  std::vector<std::chrono::nanoseconds> waits;
  // Records the waits the clear asks for on this thread. Staying empty shows that a stale revision
  // is refused at once and not retried like a locked database.
  move_own_sleeps(waits);
  auto out = clear_here({.if_updated_at = "2000-01-01T00:00:00.000Z"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Listing has changed since it was loaded. Please refresh.");
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(column("title"), "Blue Train");
  // The failed step is the last one reported; no command-complete follows an error.
  EXPECT_EQ(stages().back(), "transaction-apply");
  EXPECT_EQ(step("transaction-apply")["reason"], "field_values_apply_failed");

  // The same stale revision passes with force, so force overrides the revision check as well as
  // the switches.
  auto forced = clear(Json{{"if_updated_at", "2000-01-01T00:00:00.000Z"}, {"force", true}});
  ASSERT_TRUE(forced) << forced.error();
  EXPECT_EQ(column("title"), "");
}

TEST_F(ClearAutoFill, ABlankListingIdIsNotFoundAndReportsNothing) {
  auto out = app_.invoke("clear_auto_fill_values", Json{{"listingId", " \t"}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Listing not found. Refresh the list.");
  // The blank id is turned down before the first step, command-received, is reported.
  EXPECT_TRUE(steps().empty());
}

// ---- the prepared projection the front end holds ----

TEST_F(ClearAutoFill, OnlyAHeldProjectionOfTheListingAsReadGetsASuccessorAttempt) {
  auto_fill({auto_fill_pick("title", "Blue Train")});
  switch_auto_fill_off();
  // What a plan cached for this listing: the listing as it stands, except that
  // the projection was built on another template, which the capture inside the
  // clear's transaction finds.
  const auto cache = [&](std::string bundle_id, std::string updated_at) {
    // Decodes the row as it is stored now, so the cached record matches the listing in everything
    // the test does not change on purpose.
    auto conn = app_.state().db->acquire();
    ASSERT_TRUE(conn);
    auto row = (*conn)->query_one("SELECT * FROM listings WHERE id = ?1", id_);
    ASSERT_TRUE(row && *row);
    auto listing = listings::decode_listing_row(**row);
    ASSERT_TRUE(listing) << listing.error();
    PreparedProjectionBundleRecord record;
    record.bundle_id = bundle_id;
    record.listing_id = id_;
    // The caller chooses the revision, which lets the test cache a bundle for a state of the
    // listing that does not exist.
    record.listing_updated_at = std::move(updated_at);
    record.source_snapshot_hash = "hash-1";
    record.listing = *listing;
    // Changes the copy in the record and not the stored listing. The capture then finds different
    // templates and answers "template_changed".
    record.listing.template_id = "another-template";
    record.resolved_fields = std::make_shared<const std::vector<resolution::inputs::ResolvedFieldEntry>>();
    // Goes into the cache of the running application's state, the one the command looks in.
    store_prepared_projection_bundle(auto_fill_plan_state(app_.state()).bundles, bundle_id, std::move(record));
  };
  cache("bundle-stale", "2000-01-01T00:00:00.000Z");
  cache("bundle-held", column("updated_at"));

  // `declined` is empty where no successor is even tried. The case that needs the held revision
  // has to come first: the second one is a real clear and moves the listing on.
  struct Case {
    const char* name;
    Json options;
    std::optional<std::string> declined;
  };
  // The dry run leaves the listing as the held projection saw it.
  const std::vector<Case> cases = {
      {"held and current", Json{{"prepared_projection_bundle_id", " bundle-held "},
                                {"source_snapshot_hash", "hash-1"}, {"dry_run", true}}, "template_changed"},
      {"no projection named", Json::object(), std::nullopt},
      {"a bundle that is not cached", Json{{"prepared_projection_bundle_id", "bundle-x"},
                                           {"source_snapshot_hash", "hash-1"}}, std::nullopt},
      {"another snapshot hash", Json{{"prepared_projection_bundle_id", "bundle-held"},
                                     {"source_snapshot_hash", "hash-2"}}, std::nullopt},
      {"built on another revision", Json{{"prepared_projection_bundle_id", "bundle-stale"},
                                         {"source_snapshot_hash", "hash-1"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = clear(c.options);
    ASSERT_TRUE(out) << out.error();
    // A declined attempt gives a reason in place of a successor, so the successor is absent in all
    // five cases.
    EXPECT_FALSE(out->contains("auto_fill_prepared_projection_successor"));
    EXPECT_EQ(out->value("auto_fill_prepared_projection_successor_declined", Json()),
              c.declined ? Json(*c.declined) : Json());
    const Json committed = step("transaction-commit-complete");
    EXPECT_EQ(committed["preparedProjectionSuccessorPresent"], false);
    EXPECT_EQ(committed["preparedProjectionSuccessorDeclined"], c.declined ? Json(*c.declined) : Json());
  }
}

TEST_F(ClearAutoFill, AHeldProjectionOfTheListingAsItStaysGetsItsSuccessor) {
  auto_fill({auto_fill_pick("title", "Blue Train")});
  switch_auto_fill_off();

  // The projection a plan of this listing would hold: a real core over its
  // resolved fields, and the bundle cached as the plan command caches it.
  std::shared_ptr<const AutoFillPreparedProjectionBundle> held;
  {
    // The connection is used within this block alone and is given up before the clear begins;
    // `held` is what leaves it.
    auto conn = app_.state().db->acquire();
    ASSERT_TRUE(conn);
    auto row = (*conn)->query_one("SELECT * FROM listings WHERE id = ?1", id_);
    ASSERT_TRUE(row && *row);
    auto listing = listings::decode_listing_row(**row);
    ASSERT_TRUE(listing) << listing.error();
    // The template the listing really points to. Unlike in the test before, the capture then finds
    // the same template and has no reason to decline.
    auto template_row = (*conn)->query_one("SELECT * FROM templates WHERE id = ?1", listing->template_id);
    ASSERT_TRUE(template_row && *template_row);
    auto tmpl = listings::decode_template_row(**template_row);
    ASSERT_TRUE(tmpl) << tmpl.error();
    auto_fill::model::AutoFillPlanSnapshotField title;
    title.field_path = "title";
    title.current_value = "Blue Train";
    // Two sources offer the same value, so the title has agreement behind it and not just a single
    // candidate.
    for (const char* source : {"kerboai", "discogs"}) {
      auto_fill::model::AutoFillPlanSnapshotCandidate c;
      c.value = "Blue Train";
      c.source = source;
      c.score = 80.0;
      c.support_count = 1;
      title.candidates.push_back(c);
    }
    const std::vector<auto_fill::model::AutoFillPlanSnapshotField> snapshot = {title};
    // Held in a shared pointer because the foundation key and the bundle's inputs are both made
    // from these same entries.
    auto resolved = std::make_shared<const std::vector<resolution::inputs::ResolvedFieldEntry>>(
        resolution::inputs::entries_from_snapshot_fields(snapshot));
    const auto aspects = std::make_shared<const item_specifics::CategoryAspectIndex>();
    const auto template_ptr = std::make_shared<const listings::Template>(*tmpl);
    // Policy and fingerprint are both derived from this one reading of the listing's settings, so
    // they cannot disagree with each other.
    auto values = settings::query_automation_setting_values(**conn, id_, auto_fill::model::kAutoFillPolicySettingKeys);
    ASSERT_TRUE(values) << values.error();
    const auto policy = auto_fill::model::parse_auto_fill_policy(*values, std::nullopt);
    const std::string fingerprint = auto_fill::model::format_auto_fill_policy_fingerprint(*values);
    auto foundation = std::make_shared<const AutoFillPlanFoundation>(
        build_auto_fill_plan_foundation(snapshot, *tmpl, *aspects, true));
    auto core = build_prepared_projection_core(
        "core-held", ProjectionCoreBuildInputs{foundation, policy, *listing, *tmpl, *aspects},
        build_safety_step_projection);
    ASSERT_TRUE(core) << core.error();
    auto index = index_projection_core(*core->core);
    ASSERT_TRUE(index) << index.error();
    // Read from the database and not made up, so that the snapshot hash and the foundation key fit
    // the listing as it is stored.
    auto signatures = resolution::inputs::load_resolution_input_signatures_on_connection(
        resolution::inputs::signature_hash_memo(app_.state()), **conn, id_);
    ASSERT_TRUE(signatures) << signatures.error();
    auto decisions = auto_fill::inputs::load_latest_field_decisions(**conn, ListingId::trusted(id_));
    ASSERT_TRUE(decisions) << decisions.error();

    PreparedBundleInputs inputs;
    inputs.core = core->core;
    inputs.core_index = std::make_shared<const AutoFillPreparedCoreIndex>(std::move(*index));
    inputs.policy = policy;
    inputs.listing = *listing;
    inputs.template_row = template_ptr;
    inputs.aspect_index = aspects;
    inputs.latest_decisions = *decisions;
    // An arbitrary text that corresponds to no stored decision; the successor is handed over below
    // all the same.
    inputs.decisions_key = "decisions-key";
    inputs.source_snapshot_hash = signatures->evidence_signature;
    inputs.rule_fingerprint = fingerprint;
    inputs.foundation_key = auto_fill_plan_foundation_key(
        id_, *signatures, fingerprint, std::span<const resolution::inputs::ResolvedFieldEntry>(*resolved));
    inputs.foundation = foundation;
    inputs.resolved_fields = resolved;
    // Registered, and in the application's own cache, so that the command can find the bundle by
    // the id the front end sends.
    held = build_prepared_projection_bundle(auto_fill_plan_state(app_.state()).bundles, inputs, true).bundle;
  }
  ASSERT_TRUE(held);

  // A dry run leaves the listing as the projection saw it.
  auto out = clear(Json{{"dry_run", true},
                        {"prepared_projection_bundle_id", held->bundle_id},
                        {"source_snapshot_hash", held->source_snapshot_hash}});
  ASSERT_TRUE(out) << out.error();
  // The answer has either a successor or a reason for declining, and here it must be the
  // successor.
  EXPECT_FALSE(out->contains("auto_fill_prepared_projection_successor_declined"));
  ASSERT_TRUE(out->contains("auto_fill_prepared_projection_successor"));
  const Json& successor = (*out)["auto_fill_prepared_projection_successor"];
  EXPECT_EQ(successor["listing_id"], id_);
  EXPECT_EQ(successor["core_id"], "core-held");
  // The dry run did not move the revision, so the successor still describes the listing as it was.
  EXPECT_EQ(successor["listing_updated_at"], column("updated_at"));
  EXPECT_EQ(step("transaction-commit-complete")["preparedProjectionSuccessorPresent"], true);
  // The front end can name the successor next time.
  EXPECT_TRUE(find_cached_prepared_projection_bundle(auto_fill_plan_state(app_.state()).bundles,
                                                     successor["bundle_id"].get<std::string>(),
                                                     successor["source_snapshot_hash"].get<std::string>(), id_));


  // Which it does: the real clear on it hands over the next one, built on the
  // listing as the clear left it.
  auto real = clear(Json{{"prepared_projection_bundle_id", successor["bundle_id"]},
                         {"source_snapshot_hash", successor["source_snapshot_hash"]}});
  ASSERT_TRUE(real) << real.error();
  // The title is still there to clear, since the run before was a dry one.
  EXPECT_EQ((*real)["applied"].size(), 1u);
  EXPECT_EQ(column("title"), "");
  EXPECT_FALSE(real->contains("auto_fill_prepared_projection_successor_declined"));
  ASSERT_TRUE(real->contains("auto_fill_prepared_projection_successor"));
  const Json& next = (*real)["auto_fill_prepared_projection_successor"];
  // The revision is that of the listing after the clear. Together with the next check this shows
  // that the successor is built from what the write left and not from what it found.
  EXPECT_EQ(next["listing_updated_at"], column("updated_at"));
  EXPECT_NE(next["listing_updated_at"], successor["listing_updated_at"]);
}

// ---- locked database ----

TEST_F(ClearAutoFill, ALockedDatabaseIsTriedAgainAfter35And70Ms) {
  auto_fill({auto_fill_pick("title", "Blue Train")});
  switch_auto_fill_off();
  // A second connection now holds the database, so each attempt of the clear to begin its
  // transaction fails until the blocker rolls back.
  db::Connection blocker = fail_fast_and_block();
  std::vector<std::chrono::nanoseconds> waits;
  move_own_sleeps(waits, [&] {
    // The current wait is already in `waits` when the callback runs. The lock is thus released
    // during the second wait, and the third attempt gets through.
    if (waits.size() == 2) (void)blocker.exec("ROLLBACK");
  });
  // On the test's own thread, where its sleeps are caught by the moved clock and take no real
  // time.
  auto out = clear_here({.operation_id = "op-retry"});
  ASSERT_TRUE(out) << out.error();
  // 35 ms after the first failure and twice that after the second, 105 ms in all.
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{35ms, 70ms}));
  EXPECT_EQ(column("title"), "");
  // "transaction-begin" reports a failed begin and "transaction-begun" the one that worked. The
  // listing's write lock is reported once, ahead of the first attempt, so it is held across the
  // retries and not taken again for each.
  EXPECT_THAT(stages(), ElementsAre("command-received", "listing-write-lock-acquired", "transaction-begin-start",
                                    "transaction-begin", "retry-after-transient-lock", "transaction-begin-start",
                                    "transaction-begin", "retry-after-transient-lock", "transaction-begin-start",
                                    "transaction-begun", "auto-fill-setting-read-start",
                                    "auto-fill-setting-read-complete", "listing-read-start", "listing-read-complete",
                                    "decisions-read-start", "decisions-read-complete", "clear-change-build-complete",
                                    "transaction-apply-start", "transaction-apply-complete",
                                    "transaction-commit-start", "transaction-commit-complete",
                                    "post-write-refresh-scheduled", "command-complete"));
  // The report of the second retry, the last of the two: attempt 2 with its 70 ms.
  const Json retry = step("retry-after-transient-lock");
  EXPECT_EQ(retry["attempt"], 2);
  EXPECT_EQ(retry["retryDelayMs"], 70);
  EXPECT_EQ(retry["operationId"], "op-retry");
  // No trigger was named in the options, and it is reported as "auto".
  EXPECT_EQ(retry["triggerSource"], "auto");
  EXPECT_THAT(retry["error"].get<std::string>(), HasSubstr("database is locked"));
}

TEST_F(ClearAutoFill, TheThirdLockedAttemptGivesUpWithItsError) {
  auto_fill({auto_fill_pick("title", "Blue Train")});
  switch_auto_fill_off();
  db::Connection blocker = fail_fast_and_block();
  std::vector<std::chrono::nanoseconds> waits;
  // No callback this time, so the blocker keeps its lock through every attempt.
  move_own_sleeps(waits);
  auto out = clear_here();
  (void)blocker.exec("ROLLBACK");
  ASSERT_FALSE(out);
  EXPECT_THAT(out.error().message, HasSubstr("database is locked"));
  // Three attempts but two waits: after the last failure there is nothing left to wait for, and
  // the error goes to the caller.
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{35ms, 70ms}));
  EXPECT_EQ(column("title"), "Blue Train");
  // The report ends at the failed begin, marked as a lock error and with no step expected after
  // it.
  EXPECT_EQ(stages().back(), "transaction-begin");
  EXPECT_EQ(step("transaction-begin")["dbWriteLockError"], true);
  EXPECT_EQ(step("transaction-begin")["event"], "auto-fill-backend-clear-db-error");
  EXPECT_EQ(step("transaction-begin")["expectedNext"], nullptr);
  // The list of running writes is empty again after a failure too, so a clear that gave up does
  // not look as if it were still going.
  EXPECT_TRUE(app_.state().db_writes->active.empty());
}

// ---- what it reports ----

TEST_F(ClearAutoFill, ASuccessfulClearReportsEveryStepInOrderUnderItsFlow) {
  auto_fill({auto_fill_pick("title", "Blue Train")});
  switch_auto_fill_off();
  // The trigger is padded to show that it is reported word for word, blanks included, as checked
  // further down.
  auto out = clear(Json{{"trigger_source", " Manual "}, {"operation_id", "op-9"}});
  ASSERT_TRUE(out) << out.error();
  // Seventeen steps when nothing gets in the way. Each locked attempt in the retry test adds three
  // more, which makes twenty-three there.
  EXPECT_THAT(stages(), ElementsAre("command-received", "listing-write-lock-acquired", "transaction-begin-start",
                                    "transaction-begun", "auto-fill-setting-read-start",
                                    "auto-fill-setting-read-complete", "listing-read-start", "listing-read-complete",
                                    "decisions-read-start", "decisions-read-complete", "clear-change-build-complete",
                                    "transaction-apply-start", "transaction-apply-complete",
                                    "transaction-commit-start", "transaction-commit-complete",
                                    "post-write-refresh-scheduled", "command-complete"));
  const std::vector<Json> all = steps();
  // The id comes from the first step, and every later one must repeat it; it is what ties the
  // steps of one clear together.
  const std::string flow = all.front()["flowId"];
  EXPECT_THAT(flow, ::testing::StartsWith("flow|automation|auto-fill|backend-clear|app-db-write-"));
  for (const Json& s : all) {
    EXPECT_EQ(s["flowId"], flow);
    EXPECT_EQ(s["entityId"], id_);
    EXPECT_EQ(s["featureKey"], "autoFill");
    EXPECT_EQ(s["dbOperation"], "auto_unfill");
    EXPECT_EQ(s["fieldPath"], "multiple");
  }
  EXPECT_EQ(all.front()["event"], "auto-fill-backend-clear-db-started");
  EXPECT_EQ(all.front()["triggerSource"], " Manual ");
  // An option that was not given is reported as null and not as false.
  EXPECT_EQ(all.front()["dryRun"], nullptr);
  EXPECT_EQ(all.back()["event"], "auto-fill-backend-clear-db-completed");
  EXPECT_EQ(all.back()["dbWriteStatus"], "success");
  EXPECT_EQ(all.back()["operationId"], "op-9");
  EXPECT_EQ(all.back()["appliedFieldCount"], 1);
  const Json built = step("clear-change-build-complete");
  // The number of changes built and the number of clears planned agree here, with the title as the
  // one field filled.
  EXPECT_EQ(built["changeCount"], 1);
  EXPECT_EQ(built["plannedClearCount"], 1);
  EXPECT_EQ(built["fieldDecisionLoadMode"], "latest_per_field_path");
  EXPECT_EQ(step("transaction-apply-start")["onlyEmpty"], false);
  const Json committed = step("transaction-commit-complete");
  EXPECT_EQ(committed["preparedProjectionSuccessorPresent"], false);
  EXPECT_EQ(committed["preparedProjectionSuccessorDeclined"], nullptr);
  EXPECT_TRUE(app_.state().db_writes->active.empty());

  // Outside development and test the clear works the same and says nothing.
  auto_fill({auto_fill_pick("title", "Giant Steps")});
  // Taken after the new pick and before the silent clear, so any step reported in between would
  // raise it.
  const std::size_t reported = steps().size();
  {
    // The environment changes for this block only. The cleared title shows that the clear did its
    // work, and the unchanged count that it reported nothing.
    kerbonix::testing::ScopedEnvironment production("production");
    out = clear();
  }
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(column("title"), "");
  EXPECT_EQ(steps().size(), reported);
}

TEST_F(ClearAutoFill, AClearThatTookSomethingBackAsksForAProvenanceRefresh) {
  auto_fill({auto_fill_pick("title", "Blue Train")});
  switch_auto_fill_off();
  auto out = clear();
  ASSERT_TRUE(out) << out.error();
  // Looks for a change event that names this listing and mentions decisions. It searches the
  // domains as text, so their order and exact shape do not matter.
  const auto announced = [&] {
    for (const auto& event : app_.app().events_named("listings:changed")) {
      if (event.payload.is_object() && event.payload.value("listing_id", "") == id_ &&
          event.payload["domains"].dump().find("decisions") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  // The refresh is scheduled by the clear and may be announced after the command has returned, so
  // the test polls: at most 400 times 25 ms, or ten seconds, and it stops at the first sight of
  // the event.
  for (int i = 0; i < 400 && !announced(); ++i) std::this_thread::sleep_for(25ms);
  EXPECT_TRUE(announced());
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
