// `apply_field_values` through the program's own dispatch after a real
// start-up: what lands in the listing, the concurrent-edit refusal, the steps
// it reports, and the retries on a locked database by the moved clock.

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/field_resolution/apply_commands.hpp"
#include "records/decode.hpp"
#include "support/fixture_sql.hpp"
#include "core/clock.hpp"
#include "db/write_retry.hpp"
#include "db/sqlite.hpp"
#include "services/app_state.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/scoped_environment.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::commands {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A complete change as the user would type it. Tests start from it and overwrite the source, actor
// or action, or erase a member, to get the variant they need.
Json manual(std::string path, std::string value) {
  return Json{{"field_path", std::move(path)}, {"value", std::move(value)}, {"source", "manual"},
              {"reasons", Json::array({"typed"})}, {"action", "set"}, {"actor", "user"}};
}

// Two ways into the same command: apply goes through the program's dispatch with JSON arguments,
// apply_here calls the function directly with decoded changes. The results are then checked from
// three sides: the answer, the listing's columns and the diagnostic steps.
class ApplyFieldValues : public kerbonix::testing::NewListingTest {
 protected:
  // A test may have set a clock that reads one of its own local variables. An empty override takes
  // it out again, so no later test runs on a clock whose variable is gone.
  ~ApplyFieldValues() override { set_clock_override({}); }

  // The id is sent with spaces around it, so each call through here also checks that the command
  // trims it; the assertions compare with the bare id_. Options that a test doesn't give are left
  // out of the arguments, not sent as null.
  Result<Json> apply(const Json& changes, const Json& options = nullptr) {
    Json args{{"listingId", "  " + id_ + " "}, {"changes", changes}};
    if (!options.is_null()) args["options"] = options;
    return app_.invoke("apply_field_values", args);
  }
  // The command on the test's own thread, where `move_own_sleeps` sees its waits.
  Result<listings::ApplyFieldValuesResult> apply_here(const Json& changes) {
    // The function takes typed changes, so the JSON is decoded here, and a shape error comes back
    // the way a failure of the command would. No options are passed: these calls have no expected
    // updated_at and no operation id of their own.
    auto decoded = records::decode<std::vector<listings::ApplyFieldChange>>(changes);
    if (!decoded) return std::unexpected(decoded.error());
    return commands::apply_field_values(app_.app(), app_.state(), ListingId::trusted(id_), std::move(*decoded), std::nullopt);
  }

  // The diagnostics of this command's writes, in order.
  std::vector<Json> steps() { return command_steps("apply_field_values"); }
  std::vector<std::string> stages() { return command_stages("apply_field_values"); }
  // The latest diagnostic of that stage.
  Json step(std::string_view stage) { return command_step("apply_field_values", stage); }

};

TEST_F(ApplyFieldValues, ManualChangesLandInTheListing) {
  // Sent back as if_updated_at, so the concurrent-edit check runs and passes. The write must then
  // move updated_at, or another editor still holding the old value would go unnoticed.
  const std::string loaded = column("updated_at");
  auto out = apply(Json::array({manual("title", "Blue Train"), manual("item_specifics.Artist", "John Coltrane"),
                                manual("price", " 12.50 ")}),
                   Json{{"if_updated_at", loaded}, {"operation_id", "op-1"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)["listing_id"], id_);
  EXPECT_EQ((*out)["operation_id"], "op-1");
  // The answer carries the new time as stored, which the caller can send as if_updated_at with its
  // next change.
  EXPECT_EQ((*out)["updated_at"], column("updated_at"));
  EXPECT_NE(column("updated_at"), loaded);
  EXPECT_EQ((*out)["applied"].size(), 3u);
  EXPECT_FALSE(out->contains("skipped_non_empty"));
  EXPECT_EQ(column("title"), "Blue Train");
  // The text " 12.50 " is trimmed and stored as a number, so it reads back as 12.5.
  EXPECT_EQ(column("price"), "12.5");
  EXPECT_THAT(column("item_specifics_json"), HasSubstr(R"("Artist":"John Coltrane")"));

  // A manual batch reads no evidence: the transaction starts right after the lock.
  EXPECT_THAT(stages(), ElementsAre("command-received", "listing-write-lock-acquired", "transaction-begin-start",
                                    "transaction-begun", "transaction-apply-start", "transaction-apply-complete",
                                    "transaction-commit-start", "command-complete"));
  const Json received = step("command-received");
  EXPECT_EQ(received["listingId"], id_);
  // Three changes have no single path to name, so the step says "multiple" and gives the count
  // beside it.
  EXPECT_EQ(received["fieldPath"], "multiple");
  EXPECT_EQ(received["changeCount"], 3);
  EXPECT_EQ(received["operationId"], "op-1");
  // An option that wasn't given is reported as null, which keeps it apart from an explicit false.
  EXPECT_TRUE(received["dryRun"].is_null());
  const Json done = step("command-complete");
  EXPECT_EQ(done["appliedFieldCount"], 3);
  EXPECT_EQ(done["skippedNonEmptyCount"], 0);
  EXPECT_EQ(done["transactionAttemptCount"], 1);
  EXPECT_EQ(done["transientRetryCount"], 0);
  EXPECT_EQ(done["dbWriteStatus"], "success");
  // The write is tracked as active while the command runs and has to be off the list when it ends.
  // The failing cases below check the same, since an entry left behind would look like a write
  // still going on.
  EXPECT_TRUE(app_.state().db_writes->active.empty());
}

TEST_F(ApplyFieldValues, EachWriteLeavesDecisionsAndARunWithADeltaFromTheSecondOn) {
  // The second change sets meta.status to the value it already has, to see whether a manual change
  // without effect is still recorded.
  auto first = apply(Json::array({manual("title", "Blue Train"), manual("meta.status", "draft")}),
                     Json{{"operation_id", "op-1"}});
  ASSERT_TRUE(first) << first.error();
  const std::string where = " WHERE listing_id = '" + id_ + "'";
  EXPECT_EQ(text("SELECT count(*) FROM field_decisions" + where + " AND operation_id = 'op-1'"), "2");
  // Each entry reads path=value<previous. meta.status shows draft over draft, so an unchanged
  // value still gets its decision, and title shows Blue Train over an empty text.
  EXPECT_EQ(text("SELECT group_concat(field_path || '=' || value || '<' || previous_value, ',') FROM "
                 "(SELECT * FROM field_decisions" + where + " ORDER BY field_path)"),
            "meta.status=draft<draft,title=Blue Train<");
  // The text helper gives an SQL NULL as "<null>": a manual change has no workflow owner.
  EXPECT_EQ(text("SELECT workflow_owner FROM field_decisions" + where + " LIMIT 1"), "<null>");
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_runs" + where), "1");
  EXPECT_EQ(text("SELECT operation_id FROM field_resolution_runs" + where), "op-1");
  // A delta links a run to the one before it, and the first run has none.
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_run_deltas"), "0");

  auto second = apply(Json::array({manual("title", "Giant Steps")}), Json{{"operation_id", "op-2"}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_runs" + where), "2");
  // The joins also pin the direction: op-2 must be the current run and op-1 the previous one. With
  // the two swapped the count would be 0.
  EXPECT_EQ(text("SELECT count(*) FROM field_resolution_run_deltas d JOIN field_resolution_runs cur "
                 "ON cur.id = d.current_run_id JOIN field_resolution_runs prev ON prev.id = d.previous_run_id "
                 "WHERE cur.operation_id = 'op-2' AND prev.operation_id = 'op-1'"),
            "1");
  EXPECT_EQ(column("title"), "Giant Steps");
}

TEST_F(ApplyFieldValues, AnswerCarriesAppliedRecordsAndOnlyTheSkipListsThatHoldSomething) {
  auto out = apply(Json::array({manual("title", "Blue Train")}), Json{{"operation_id", "op-1"}});
  ASSERT_TRUE(out) << out.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : out->items()) keys.push_back(key);
  // This pins the order of the members as well as their names, since it isn't alphabetical. Lists
  // with nothing in them are left out instead of being sent empty.
  EXPECT_THAT(keys, ElementsAre("listing_id", "updated_at", "operation_id", "applied"));
  const Json& applied = (*out)["applied"][0];
  EXPECT_EQ(applied["field_path"], "title");
  EXPECT_EQ(applied["previous_value"], "");
  EXPECT_EQ(applied["value"], "Blue Train");
  EXPECT_EQ(applied["reasons"], Json::array({"typed"}));
  // An added or dropped member of the record shows up here. Members without a value, such as
  // score, are still sent, as null.
  EXPECT_EQ(applied.size(), 25u);
  EXPECT_TRUE(applied["score"].is_null());
  EXPECT_EQ(applied["candidates"], Json::array());

  // Only empty fields: the filled title is skipped with the value it kept;
  // the empty description is written.
  out = apply(Json::array({manual("title", "Other"), manual("description", "Liner notes")}),
              Json{{"only_empty", true}});
  ASSERT_TRUE(out) << out.error();
  keys.clear();
  for (const auto& [key, value] : out->items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("listing_id", "updated_at", "operation_id", "applied", "skipped_non_empty",
                                "skipped_non_empty_values"));
  EXPECT_EQ((*out)["skipped_non_empty"], Json::array({"title"}));
  EXPECT_EQ((*out)["skipped_non_empty_values"], Json::parse(R"([{"field_path":"title","value":"Blue Train"}])"));
  EXPECT_EQ((*out)["applied"].size(), 1u);
  EXPECT_EQ(column("title"), "Blue Train");
  EXPECT_EQ(column("description"), "Liner notes");
  EXPECT_EQ(step("command-complete")["skippedNonEmptyCount"], 1);

  // A system clear of a field that is empty already is confirmed, not applied.
  Json clear = manual("category_name", "");
  clear["action"] = "cleared";
  clear["actor"] = "system";
  out = apply(Json::array({clear}));
  ASSERT_TRUE(out) << out.error();
  // The path is in neither the applied nor the skipped list. A caller that accounts for its
  // changes has to look at confirmed_unchanged_values too, or this one seems lost.
  EXPECT_EQ((*out)["applied"], Json::array());
  EXPECT_FALSE(out->contains("skipped_non_empty"));
  EXPECT_EQ((*out)["confirmed_unchanged_values"], Json::parse(R"([{"field_path":"category_name","value":""}])"));
}

TEST_F(ApplyFieldValues, DryRunWorksItOutAndWritesNothing) {
  const std::string before = column("updated_at");
  auto out = apply(Json::array({manual("title", "Blue Train")}), Json{{"dry_run", true}});
  ASSERT_TRUE(out) << out.error();
  // In a dry run "applied" means what would be applied: the record is in the answer, while the
  // title stays empty, updated_at stands still and no decision row appears.
  EXPECT_EQ((*out)["applied"].size(), 1u);
  EXPECT_EQ((*out)["updated_at"], before);
  EXPECT_EQ(column("title"), "");
  EXPECT_EQ(text("SELECT count(*) FROM field_decisions WHERE listing_id = '" + id_ + "'"), "0");
  EXPECT_EQ(step("command-received")["dryRun"], true);
  EXPECT_EQ(step("transaction-apply-start")["dryRun"], true);
  // The count is 1 here as well, so this step alone doesn't prove that anything was written; it
  // has to be read together with dryRun.
  EXPECT_EQ(step("command-complete")["appliedFieldCount"], 1);

  // No changes at all still make one attempt and answer.
  out = apply(Json::array());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)["applied"], Json::array());
  EXPECT_EQ(step("command-complete")["transactionAttemptCount"], 1);
}

TEST_F(ApplyFieldValues, AppliedChangeAsksForAProvenanceRefresh) {
  auto out = apply(Json::array({manual("title", "Blue Train")}));
  ASSERT_TRUE(out) << out.error();
  // Looks for an event about this listing whose domains mention decisions. The domains are
  // searched as dumped text, so the check doesn't depend on how they are arranged.
  const auto announced = [&] {
    for (const auto& event : app_.app().events_named("listings:changed")) {
      if (event.payload.is_object() && event.payload.value("listing_id", "") == id_ &&
          event.payload["domains"].dump().find("decisions") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  // The event need not be there yet when the command returns, so the test polls: 400 rounds of 25
  // ms give it up to about 10 seconds, and the first hit ends the wait.
  for (int i = 0; i < 400 && !announced(); ++i) std::this_thread::sleep_for(25ms);
  EXPECT_TRUE(announced());
}

TEST_F(ApplyFieldValues, ValueConfirmedByStoredEvidenceIsRecordedAsThatEvidence) {
  exec("UPDATE templates SET services_json = '[\"discogs\"]' WHERE name = 'Default'");
  // The stored evidence is one scored result, r1, with the title Blue Train, and the selection
  // names r1 as picked by hand.
  exec("INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at, "
       "material_revision) VALUES ('" + id_ + "', 'discogs', 'success', '"
       R"({"status":"success","notes":[],"candidates":[],)"
       R"("evidence":[{"result_id":"r1","evidence_kind":"scored_result","field_values":{"title":"Blue Train"}}],)"
       R"("selection":{"candidate_id":"r1","reasons":[],"metadata":{"use_origin":"manual"}}})"
       "', '2026-01-03', 'c', 1)");
  // Differs from the evidence in case only: "blue train" from "Discogs" must still match r1. What
  // gets recorded is the evidence's own spelling, Blue Train, and the source as discogs.
  Json taken = manual("title", "blue train");
  taken["source"] = "Discogs";
  taken["reasons"] = Json::array({"note", "user_selected_trace_candidate"});
  // Nothing stored holds this description and the actor is the system, so the change is dropped
  // without failing the batch.
  Json unbacked = manual("description", "Not in any result");
  unbacked["source"] = "discogs";
  unbacked["actor"] = "system";

  auto out = apply(Json::array({taken, unbacked}));
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ((*out)["applied"].size(), 1u);
  const Json& applied = (*out)["applied"][0];
  EXPECT_EQ(applied["source"], "discogs");
  EXPECT_EQ(applied["value"], "Blue Train");
  EXPECT_EQ(applied["reasons"].back(), "user_selected_trace_candidate");
  EXPECT_EQ(column("title"), "Blue Train");
  EXPECT_EQ(column("description"), "");
  // The matching evidence is kept under the decision as a candidate with won = 1, so the origin of
  // the value can be traced later.
  EXPECT_EQ(text("SELECT c.source || '|' || c.value || '|' || c.won FROM field_decision_candidates c "
                 "JOIN field_decisions d ON d.id = c.decision_id WHERE d.listing_id = '" + id_ + "'"),
            "discogs|Blue Train|1");
  // changeCount tells what was sent and appliedFieldCount what was written, so a dropped change
  // shows as the gap between them: 2 against 1.
  EXPECT_EQ(step("command-received")["changeCount"], 2);
  EXPECT_EQ(step("command-complete")["appliedFieldCount"], 1);
}

TEST_F(ApplyFieldValues, StaleLoadIsRefusedAndWritesNothing) {
  const std::string before = column("updated_at");
  // A time long before the listing was made can't equal its updated_at, so this stands for a
  // caller with an outdated copy.
  auto out = apply(Json::array({manual("title", "Changed")}), Json{{"if_updated_at", "2000-01-01T00:00:00+00:00"}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Listing has changed since it was loaded. Please refresh.");
  EXPECT_EQ(column("title"), "");
  EXPECT_EQ(column("updated_at"), before);
  // The refusal comes from the apply step inside the transaction, and the step carries the same
  // text as the caller receives.
  const Json error = step("transaction-apply");
  EXPECT_EQ(error["reason"], "field_values_apply_failed");
  EXPECT_EQ(error["error"], "Listing has changed since it was loaded. Please refresh.");
  // A stage that was never reported doesn't come back as an object, so this says the command
  // stopped short of command-complete.
  EXPECT_FALSE(step("command-complete").is_object());
  EXPECT_TRUE(app_.state().db_writes->active.empty());

  // Forced, the same stale load goes through.
  out = apply(Json::array({manual("title", "Changed")}),
              Json{{"if_updated_at", "2000-01-01T00:00:00+00:00"}, {"force", true}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(column("title"), "Changed");
}

TEST_F(ApplyFieldValues, BadInputFailsBeforeAnythingIsWritten) {
  // Invoked without the apply helper, which would put the real id between the spaces. A blank id
  // is refused before the first step is reported.
  auto blank = app_.invoke("apply_field_values", Json{{"listingId", "   "}, {"changes", Json::array()}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "Listing not found. Refresh the list.");
  EXPECT_TRUE(steps().empty());

  // A change without an actor fails while the arguments are decoded, so here too there are no
  // steps.
  Json no_actor = manual("title", "x");
  no_actor.erase("actor");
  auto undecodable = apply(Json::array({no_actor}));
  ASSERT_FALSE(undecodable);
  EXPECT_THAT(undecodable.error().message, HasSubstr("missing field `actor`"));
  EXPECT_TRUE(steps().empty());

  // Paths are case-sensitive: "Title" isn't "title". The valid change stands ahead of the bad one
  // to show that a single bad path refuses the whole batch and the first change isn't kept.
  auto bad_path = apply(Json::array({manual("title", "Kept?"), manual("Title", "x")}));
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error(), "Unsupported field path: Title");
  EXPECT_EQ(column("title"), "");
}

TEST_F(ApplyFieldValues, UnconfirmedSystemValueFromAnOutsideSourceIsDropped) {
  // This test stores no evidence from ebay, and a value from the system needs some to back it. The
  // command still succeeds; it just applies nothing.
  Json from_ebay = manual("title", "From eBay");
  from_ebay["source"] = "ebay";
  from_ebay["actor"] = "system";
  auto out = apply(Json::array({from_ebay}));
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE((*out)["applied"].empty());
  EXPECT_EQ(column("title"), "");
  EXPECT_EQ(step("command-received")["changeCount"], 1);
  EXPECT_EQ(step("command-complete")["appliedFieldCount"], 0);

  // The same value chosen by the user is written as the user's own edit.
  from_ebay["actor"] = "user";
  out = apply(Json::array({from_ebay}));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(column("title"), "From eBay");
}

TEST_F(ApplyFieldValues, ActorIsReadTrimmedSoAnUnconfirmedUserValueBecomesTheUsersEdit) {
  struct Case {
    const char* actor;
    const char* path;
    const char* recorded;
  };
  // White space around the actor and its case don't matter for the decision, but the case survives
  // in the record: "\tUser\n" counts as the user and is recorded as "User". Each case writes a
  // field of its own, as both run on the same listing.
  const Case cases[] = {{" user ", "title", "user"}, {"\tUser\n", "description", "User"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actor);
    Json taken = manual(c.path, "From Discogs");
    taken["source"] = "discogs";
    taken["actor"] = c.actor;
    auto out = apply(Json::array({taken}));
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ((*out)["applied"].size(), 1u);
    const Json& applied = (*out)["applied"][0];
    // With no stored evidence behind it, the claimed source discogs gives way to manual. The
    // decision becomes a user override, and "manual_user_edit" is added at the end of the reasons.
    EXPECT_EQ(applied["source"], "manual");
    EXPECT_EQ(applied["actor"], c.recorded);
    EXPECT_EQ(applied["decision_kind"], "user_override");
    EXPECT_EQ(applied["reasons"].back(), "manual_user_edit");
    EXPECT_EQ(column(c.path), "From Discogs");
  }
}

TEST_F(ApplyFieldValues, EvidenceStepFailsWhenTheListingIsGone) {
  // The source has to be an outside one: a manual batch reads no evidence and would not come to
  // the authority-check step, where the unknown listing is expected to fail.
  Json from_ebay = manual("title", "From eBay");
  from_ebay["source"] = "ebay";
  auto out = app_.invoke("apply_field_values",
                         Json{{"listingId", "no-such-listing"}, {"changes", Json::array({from_ebay})}});
  ASSERT_FALSE(out);
  const Json error = step("authority-check");
  ASSERT_TRUE(error.is_object());
  EXPECT_EQ(error["reason"], "authority_check_failed");
  EXPECT_EQ(error["error"], out.error().message);
  EXPECT_TRUE(app_.state().db_writes->active.empty());
}

TEST_F(ApplyFieldValues, WaitForTheListingLockIsReported) {
  // Another writer of the listing holds its lock; the clock moves on by 250 ms
  // before it lets go.
  std::atomic<std::int64_t> moved_ms{0};
  // Real time plus an offset that the test raises by hand, so a long wait can be measured without
  // sleeping through it. The offset is atomic because the command reads the clock on another
  // thread.
  const auto moved_clock = [&] {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(moved_ms.load());
  };
  set_clock_override({nullptr, moved_clock, nullptr});
  auto lock = db::listing_write_lock(*app_.state().listing_write_locks, ListingId::trusted(id_));
  std::unique_lock held(*lock);
  // Runs on a second thread, because the command blocks until this one lets the lock go.
  auto pending = std::async(std::launch::async, [&] { return apply(Json::array({manual("title", "Waited")})); });
  // The clock moves only once the command waits in the lock's queue: moved
  // sooner, a command slow to reach the lock would start its wait after it.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return lock->queued() >= 2; }));
  // The command reports that it was received before it waits, so a blocked command can already be
  // seen; the step for the lock must not be out yet.
  ASSERT_TRUE(step("command-received").is_object());
  EXPECT_FALSE(step("listing-write-lock-acquired").is_object());
  moved_ms = 250;
  held.unlock();
  auto out = pending.get();
  ASSERT_TRUE(out) << out.error();
  const Json acquired = step("listing-write-lock-acquired");
  // At least 250 and not exactly: the real time spent waiting is added to the offset.
  EXPECT_GE(acquired["listingWriteLockWaitMs"].get<std::int64_t>(), 250);
  EXPECT_EQ(column("title"), "Waited");
}

TEST_F(ApplyFieldValues, LockedBeginThenSuccessReportsTheRetry) {
  // The blocker keeps a transaction open on the same database, so the command's own begin finds it
  // locked.
  db::Connection blocker = fail_fast_and_block();
  std::vector<std::chrono::nanoseconds> waits;
  // The callback runs at the command's wait and ends the blocking transaction, which lets the next
  // attempt through. The in_transaction check matters if it is called again, since SQLite rejects
  // a ROLLBACK with no transaction open.
  move_own_sleeps(waits, [&] {
    if (blocker.in_transaction()) (void)blocker.exec("ROLLBACK");
  });
  auto out = apply_here(Json::array({manual("title", "After the lock")}));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{35ms}));
  EXPECT_EQ(column("title"), "After the lock");
  // The first attempt failed at its begin and reported nothing of its own.
  EXPECT_THAT(stages(), ElementsAre("command-received", "listing-write-lock-acquired", "transaction-begin-start",
                                    "transaction-begun", "transaction-apply-start", "transaction-apply-complete",
                                    "transaction-commit-start", "transaction-retried", "command-complete"));
  // Attempts count from 1: the first failed at its begin and the second got through, so two
  // attempts make one transient retry.
  EXPECT_EQ(step("transaction-begun")["transactionAttempt"], 2);
  EXPECT_EQ(step("transaction-retried")["transactionAttemptCount"], 2);
  EXPECT_EQ(step("transaction-retried")["transientRetryCount"], 1);
  EXPECT_EQ(step("command-complete")["transactionAttemptCount"], 2);
  EXPECT_EQ(step("command-complete")["transientRetryCount"], 1);
}

TEST_F(ApplyFieldValues, ThreeLockedAttemptsGiveUpWithTheBeginError) {
  db::Connection blocker = fail_fast_and_block();
  std::vector<std::chrono::nanoseconds> waits;
  // No callback this time, so nothing releases the blocker and each attempt meets the same lock.
  move_own_sleeps(waits);
  auto out = apply_here(Json::array({manual("title", "Never")}));
  (void)blocker.exec("ROLLBACK");
  ASSERT_FALSE(out);
  EXPECT_THAT(out.error().message, HasSubstr("database is locked"));
  // Three attempts have two waits between them, 35 ms and then double that. After the last failure
  // the command returns without waiting again.
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{35ms, 70ms}));
  EXPECT_EQ(column("title"), "");
  // The start of the begin is reported once for all three attempts, and its failure once, after
  // the last of them. Nothing from inside a transaction appears, because none was ever open.
  EXPECT_THAT(stages(), ElementsAre("command-received", "listing-write-lock-acquired", "transaction-begin-start",
                                    "transaction-begin"));
  const Json error = step("transaction-begin");
  EXPECT_EQ(error["reason"], "transaction_begin_failed");
  EXPECT_EQ(error["dbWriteStatus"], "failed");
  // Marks the failure as one of locking, which sets it apart from a write that failed for another
  // reason.
  EXPECT_EQ(error["dbWriteLockError"], true);
  EXPECT_TRUE(app_.state().db_writes->active.empty());
}

}  // namespace
}  // namespace kerbonix::commands
