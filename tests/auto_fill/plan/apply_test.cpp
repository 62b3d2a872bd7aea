// `apply_auto_fill_values` through the program's own dispatch after a real
// start-up: the refusals, the staged route (the plan `get_auto_fill_plan`
// left in memory), the actor of a manual run, and the retries on a locked
// database by the moved clock.

#include "auto_fill/plan/apply.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auto_fill/model/decision_reads.hpp"
#include "auto_fill/plan/change_fixtures.hpp"
#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/staged_operations.hpp"
#include "core/clock.hpp"
#include "db/sqlite.hpp"
#include "auto_fill/inputs/records.hpp"
#include "auto_fill/inputs/policy_loads.hpp"
#include "auto_fill/inputs/values.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "services/app_state.hpp"
#include "support/fixture_sql.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/scoped_environment.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using testing::pick;

// Copies the change's path, value, source, action, actor and decision kind, so the eligibility row
// and the staged change describe the same write. `stage` puts the rows in the same order as the
// changes.
auto_fill::inputs::AutoFillPlanField fillable_row(const ApplyFieldChange& change) {
  auto_fill::inputs::AutoFillPlanField row;
  row.field_path = change.field_path;
  row.value = change.value;
  row.source = change.source;
  row.action = change.action;
  row.actor = change.actor;
  row.decision_kind = change.decision_kind;
  row.fillable = true;
  return row;
}

// Works on the one listing `id_`. A test writes the settings first, then leaves a plan behind with
// `stage` (or with the real planning command in the derived fixture), then runs `apply` or
// `apply_here`, and last reads the outcome back from the answer, the database and the emitted
// events. Settings come first because `stage` reads the policy fingerprint as it stands at that
// moment.
class ApplyAutoFill : public kerbonix::testing::NewListingTest {
 public:
  // The override is set through a free function and not held by the fixture, so it is cleared
  // here. A destructor also runs when an ASSERT leaves the test early, so a moved clock doesn't
  // reach the next test.
  ~ApplyAutoFill() override { set_clock_override({}); }

  // The listing's own rows, written as `set_setting` writes them (without
  // the refreshes it schedules, which would outlive a swapped pool).
  void set_listing_setting(const std::string& key, const std::string& value) {
    // The stored key is `listing_automation:<listing id>:<key>`. Writing the same key twice
    // replaces the value, which the tests rely on when `seed_listing` has switched Auto Fill on
    // and the test then switches it off.
    exec("INSERT INTO settings (key, value, updated_at) VALUES ('listing_automation:" + id_ + ":" + key + "', '" +
         value + "', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
         "updated_at = excluded.updated_at");
  }
  void switch_auto_fill(bool on) { set_listing_setting("auto_fill_extraction", on ? "true" : "false"); }

  // Stages a plan the way `get_auto_fill_plan` does, against the listing as it
  // is now; answers the source snapshot hash it was staged under.
  std::string stage(const std::string& operation_id, std::vector<ApplyFieldChange> changes) {
    db::Pool& pool = *app_.state().db;
    // The plan is staged under three values read from the database now: the evidence signature,
    // the policy fingerprint and the decisions key. Whatever a test has changed before this call
    // is already part of them, and whatever it changes afterwards is not.
    auto signatures = resolution::inputs::load_resolution_input_signatures(
        resolution::inputs::signature_hash_memo(app_.state()), pool, id_);
    EXPECT_TRUE(signatures) << signatures.error();
    auto fingerprint = auto_fill::inputs::load_listing_auto_fill_policy_fingerprint(pool, ListingId::trusted(id_));
    EXPECT_TRUE(fingerprint) << fingerprint.error();
    auto conn = pool.acquire();
    auto decisions_key = auto_fill::model::read_auto_fill_decisions_key(**conn, ListingId::trusted(id_));
    EXPECT_TRUE(decisions_key) << decisions_key.error();
    auto plan = std::make_shared<AutoFillGatesPlan>();
    // `change_index` maps a field's key to its position in `changes`, and the eligibility row sits
    // at the same position. With a title pick and an Artist pick, the title's key maps to 0 and
    // the Artist's to 1. Each path has to be one that yields a field key, and a repeated path
    // would keep only its last index.
    for (std::size_t i = 0; i < changes.size(); ++i) {
      plan->eligibility.push_back(fillable_row(changes[i]));
      plan->change_index[*auto_fill::inputs::auto_fill_field_key(changes[i].field_path)] = i;
    }
    // The move has to follow the loop, which still reads `changes[i]` for both the row and the
    // key.
    plan->changes = std::move(changes);
    stage_auto_fill_operation(auto_fill_plan_state(app_.state()).staged_operations, operation_id, ListingId::trusted(id_),
                              signatures->evidence_signature, *fingerprint, *decisions_key,
                              std::move(plan));
    // Callers send this string back as `source_snapshot_hash`. It is the signature the plan was
    // just staged under, so the pair of operation id and hash leads to the staged route.
    return signatures->evidence_signature;
  }

  // The id goes out with a space on either side, so every successful call through here also shows
  // that the command trims it. Null options leave the `options` key out altogether, which is a
  // different request from sending an explicit null.
  Result<Json> apply(const Json& options) {
    Json args{{"listingId", " " + id_ + " "}};
    if (!options.is_null()) args["options"] = options;
    return app_.invoke("apply_auto_fill_values", args);
  }

  // The apply on the test's own thread, where `move_own_sleeps` sees its waits.
  db::DbResult<AutoFillWriteResult> apply_here(const auto_fill::inputs::ApplyAutoFillValuesOptions& options) {
    // This goes past the dispatch: the id is passed as it is, and a failure comes back as a
    // database error with a `message`, not as the plain string that `apply` yields.
    return apply_auto_fill_values(app_.app(), app_.state(), ListingId::trusted(id_), options);
  }

  // Events pile up in order over the whole test, so callers compare the count before and after a
  // call or look at the last one. The default in `value` lets a diagnostic without an `event`
  // member be passed over.
  std::vector<Json> rejections() {
    std::vector<Json> out;
    for (const auto& event : app_.app().events_named("app-db-write:diagnostic")) {
      if (event.payload.value("event", "") == "auto-fill-prepared-projection-rejected") out.push_back(event.payload);
    }
    return out;
  }

};

TEST_F(ApplyAutoFill, ABlankListingIdIsRefusedBeforeAnythingElse) {
  auto out = app_.invoke("apply_auto_fill_values", Json{{"listingId", " \t "}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Listing not found. Refresh the list.");
}

// Naming a prepared projection insists on it: whichever id is given, a bundle
// that can't be found ends the apply with the listing-changed message.
TEST_F(ApplyAutoFill, NamingOnlyAPreparedIdIsRefusedAsAChangedListing) {
  // Read before the calls and compared at the end, to show that the refusals left the listing's
  // title as it was.
  const std::string title = column("title");
  for (const char* key : {"prepared_projection_id", "prepared_projection_bundle_id",
                          "prepared_projection_overlay_variant_id"}) {
    SCOPED_TRACE(key);
    auto out = apply(Json{{key, "auto-fill-projection-v1-0000000000000000"}});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Auto Fill couldn't finish because the listing changed. Try Auto Fill again.");
  }
  const auto refused = rejections();
  // One rejection for each of the three calls. The first belongs to `prepared_projection_id`, and
  // its reason is the bundle not being cached although no bundle id was given.
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_EQ(refused[0]["reason"], "bundle_not_cached");
  EXPECT_EQ(refused[0]["listingId"], id_);
  EXPECT_EQ(column("title"), title);
}

TEST_F(ApplyAutoFill, TheStagedPlanIsWrittenAsItWasShown) {
  switch_auto_fill(true);
  const std::string hash = stage("op-staged", {pick("title", "Blue Train"), pick("item_specifics.Artist", "Coltrane")});
  auto out = apply(Json{{"operation_id", " op-staged "}, {"source_snapshot_hash", hash}, {"plan_trace_id", "t-1"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(column("title"), "Blue Train");
  // The part of the path after `item_specifics.` becomes the key inside the JSON column. Only the
  // substring is checked, so other specifics may stand beside it.
  EXPECT_THAT(column("item_specifics_json"), HasSubstr(R"("Artist":"Coltrane")"));
  // The answer echoes the operation id as it was sent, blanks included, although the plan was
  // found under `op-staged`.
  EXPECT_EQ((*out)["operation_id"], " op-staged ");
  ASSERT_EQ((*out)["applied"].size(), 2u);
  const Json& timings = (*out)["auto_fill_timings_ms"];
  EXPECT_EQ(timings["snapshot_read"], "operation_staged");
  EXPECT_EQ(timings["snapshot_hit"], true);
  EXPECT_EQ(timings["plan_trace_id"], "t-1");
  EXPECT_EQ((*out)["auto_fill_outcome"]["applied_field_count"], 2);
  // One decision row per written field, so two picks give two rows. No trigger source was sent, so
  // both are recorded as the system's.
  EXPECT_EQ(text("SELECT COUNT(*) FROM field_decisions WHERE listing_id = '" + id_ +
                 "' AND workflow_owner = 'auto_fill' AND actor = 'system' AND decision_kind = 'system_pick'"),
            "2");
  EXPECT_FALSE(out->contains("auto_fill_prepared_projection_receipt"));

  // The write ends in one provenance refresh, which announces the listing,
  // its resolution and its decisions.
  EXPECT_TRUE(kerbonix::testing::spin_until([&] {
    // The announcement may come after the command has answered, hence the polling. The domains are
    // compared as a whole array, order included, so an event for the same listing with other
    // domains doesn't count.
    for (const auto& event : app_.app().events_named("listings:changed")) {
      if (event.payload.value("listing_id", "") == id_ &&
          event.payload["domains"] == Json::array({"listing", "resolution", "decisions"})) {
        return true;
      }
    }
    return false;
  }));
}

TEST_F(ApplyAutoFill, AManualRunRecordsTheUsersDecisions) {
  switch_auto_fill(true);
  const std::string hash = stage("op-manual", {pick("title", "Blue Train")});
  // The pick is built just like those in the test above, which are recorded as the system's. The
  // trigger source alone makes the difference, and it is recognised despite the blanks and the
  // capital letter.
  auto out = apply(Json{{"operation_id", "op-manual"}, {"source_snapshot_hash", hash}, {"trigger_source", " Manual "}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(text("SELECT actor || '/' || decision_kind FROM field_decisions WHERE listing_id = '" + id_ + "'"),
            "user/user_override");
  // The eligibility rows in the answer carry the new actor too, not only the stored decision.
  EXPECT_EQ((*out)["auto_fill_eligibility"][0]["actor"], "user");
}

// The staged plan is not consumed: applying it again writes nothing new, and
// the row whose field is now filled comes back blocked as non-empty.
TEST_F(ApplyAutoFill, ASecondApplyOfTheSamePlanFindsTheFieldFilled) {
  switch_auto_fill(true);
  // A direct update fills the field here, in place of a first apply. It comes before `stage`, so
  // the plan's signatures already include the typed text and the row is blocked for its filled
  // field, not because the listing changed after staging.
  exec("UPDATE listings SET description = 'Typed' WHERE id = '" + id_ + "'");
  const std::string hash = stage("op-again", {pick("description", "From the source")});
  auto out = apply(Json{{"operation_id", "op-again"}, {"source_snapshot_hash", hash}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)["applied"], Json::array());
  EXPECT_EQ((*out)["skipped_non_empty"], Json::array({"description"}));
  // `stage` marked this row as fillable. The apply looks at the stored value again and turns the
  // row into a blocked one that also shows what the field holds now.
  const Json& row = (*out)["auto_fill_eligibility"][0];
  EXPECT_EQ(row["fillable"], false);
  EXPECT_EQ(row["blocked_reason"], "non_empty");
  EXPECT_EQ(row["current_value"], "Typed");
  EXPECT_EQ(column("description"), "Typed");
}

TEST_F(ApplyAutoFill, AStagedPlanWhileAutoFillIsOffWritesNothing) {
  switch_auto_fill(false);
  const std::string hash = stage("op-off", {pick("title", "Blue Train")});
  // Auto Fill being off is a normal answer and not an error, so the proof that nothing was written
  // is the unchanged `updated_at`, an empty `applied` and the still empty title.
  const std::string updated_at = column("updated_at");
  auto out = apply(Json{{"operation_id", "op-off"}, {"source_snapshot_hash", hash}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)["applied"], Json::array());
  EXPECT_EQ((*out)["updated_at"], updated_at);
  // The staged plan was there to be found, yet the answer names the rules and not
  // `operation_staged`: the switch decides before the plan's content matters.
  EXPECT_EQ((*out)["auto_fill_timings_ms"]["snapshot_read"], "rules_off");
  EXPECT_EQ((*out)["auto_fill_outcome"]["reason"], "rules_disabled");
  EXPECT_EQ(column("title"), "");
}

TEST_F(ApplyAutoFill, TwoLockedBeginsAreWaitedOutOnTheMovedClock) {
  switch_auto_fill(true);
  const std::string hash = stage("op-locked", {pick("title", "After the lock")});
  // The lock is taken last, because the settings write made by `switch_auto_fill` would otherwise
  // run into it as well.
  db::Connection blocker = fail_fast_and_block();
  std::vector<std::chrono::nanoseconds> waits;
  move_own_sleeps(waits, [&] {
    // The hook sees the current wait already recorded. The first begin fails and waits 35 ms, the
    // second fails and waits 70 ms, and at that point the size is 2 and the lock is released, so
    // the third begin succeeds. Asking `in_transaction` first keeps the rollback from being sent
    // when no transaction is open.
    if (waits.size() == 2 && blocker.in_transaction()) (void)blocker.exec("ROLLBACK");
  });
  auto out = apply_here({.operation_id = "op-locked", .source_snapshot_hash = hash});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{35ms, 70ms}));
  EXPECT_EQ(column("title"), "After the lock");
}

TEST_F(ApplyAutoFill, AThirdLockedBeginEndsTheApplyWithItsError) {
  switch_auto_fill(true);
  const std::string hash = stage("op-never", {pick("title", "Never")});
  db::Connection blocker = fail_fast_and_block();
  std::vector<std::chrono::nanoseconds> waits;
  move_own_sleeps(waits);
  auto out = apply_here({.operation_id = "op-never", .source_snapshot_hash = hash});
  (void)blocker.exec("ROLLBACK");
  ASSERT_FALSE(out);
  EXPECT_THAT(out.error().message, HasSubstr("database is locked"));
  // Three begins but only two waits: the wait doubles from 35 to 70 ms, and the third failure is
  // returned at once without another one.
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{35ms, 70ms}));
  EXPECT_EQ(column("title"), "");
}


// ---- after a real plan, in one process ----

// A listing whose one source offers a title, with Auto Fill on and content
// with a single source.
class ApplyAfterPlan : public ApplyAutoFill {
 public:
  // This runs after the base constructors, so `id_` has to name a listing by then. Seeding is a
  // method of its own because the refusals test seeds each further listing after pointing `id_` at
  // it.
  ApplyAfterPlan() { seed_listing(); }

  void seed_listing() {
    switch_auto_fill(true);
    // Only one source offers a title here, so one source has to be enough for a field to be
    // filled.
    set_listing_setting("auto_fill_value_support_mode", "one_source");
    exec("UPDATE templates SET services_json = '[\"discogs\"]' WHERE id = (SELECT template_id FROM listings "
         "WHERE id = '" + id_ + "')");
    // The selection's `candidate_id` and the evidence's `result_id` are both `r1`, which ties the
    // chosen candidate to the title it offers. The row starts at material revision 1, and the case
    // that replaces the source result raises it to 2.
    exec("INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at, "
         "material_revision) VALUES ('" + id_ + "', 'discogs', 'success', "
         "'{\"status\":\"success\",\"notes\":[],\"candidates\":[],\"evidence\":[{\"result_id\":\"r1\","
         "\"evidence_kind\":\"scored_result\",\"field_values\":{\"title\":\"Blue Train\"}}],"
         "\"selection\":{\"candidate_id\":\"r1\",\"reasons\":[],\"metadata\":{\"use_origin\":\"manual\"}}}', "
         "'2026-01-03T00:00:00.000Z', 'c', 1)");
  }

  // What `get_auto_fill_plan` shows, through the dispatch: the plan it
  // staged and the bundle it cached stay behind in this process.
  Json plan(const Json& options) {
    auto out = app_.invoke("get_auto_fill_plan", Json{{"listingId", id_}, {"options", options}});
    // A function that returns a value can't use ASSERT. On failure it records the error and
    // returns an empty object, so the caller's own `contains` check fails next and no missing
    // result is dereferenced.
    EXPECT_TRUE(out) << out.error();
    return out ? *out : Json::object();
  }

  // The projection id of the rules in force (one source, five values per field).
  static std::string current_projection_id(const Json& bundle) {
    // A projection id depends on both the support mode and the values limit, so both have to
    // match. An empty string means no such pair was found, and the caller should check for that
    // before sending the id on.
    for (const Json& variant : bundle["core"]["variants"]) {
      if (variant["value_support_mode"] != "one_source") continue;
      for (const Json& entry : variant["max_values_projection_ids"]) {
        if (entry["max_values_per_field"] == 5) return entry["projection_id"];
      }
    }
    return "";
  }
};

TEST_F(ApplyAfterPlan, ThePlansOperationIdWritesTheStagedPlan) {
  const Json shown = plan(Json::object());
  ASSERT_TRUE(shown.contains("operation_id"));
  // Both values go back exactly as the plan answered them. Unlike the tests that use `stage`, this
  // one shows that the real planning command stages under the same pair that the apply looks up.
  auto out = apply(Json{{"operation_id", shown["operation_id"]}, {"source_snapshot_hash", shown["source_snapshot_hash"]}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)["auto_fill_timings_ms"]["snapshot_read"], "operation_staged");
  EXPECT_EQ((*out)["operation_id"], shown["operation_id"]);
}

TEST_F(ApplyAfterPlan, ABundlesIdsGiveAReceiptAndASuccessor) {
  const Json shown = plan(Json{{"prepare_projection_bundle", true}});
  ASSERT_TRUE(shown.contains("auto_fill_prepared_projection_bundle")) << shown.dump();
  const Json& bundle = shown["auto_fill_prepared_projection_bundle"];
  const std::string projection_id = current_projection_id(bundle);
  ASSERT_FALSE(projection_id.empty()) << bundle.dump();
  const Json ids{{"prepared_projection_bundle_id", bundle["bundle_id"]},
                 {"prepared_projection_id", projection_id},
                 {"prepared_projection_overlay_variant_id", bundle["current_overlay_variant_id"]},
                 {"source_snapshot_hash", bundle["source_snapshot_hash"]}};
  auto out = apply(ids);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(column("title"), "Blue Train");
  ASSERT_EQ((*out)["applied"].size(), 1u);
  const Json& receipt = (*out)["auto_fill_prepared_projection_receipt"];
  EXPECT_EQ(receipt["bundle_id"], bundle["bundle_id"]);
  EXPECT_EQ(receipt["projection_id"], projection_id);
  EXPECT_EQ(receipt["overlay_variant_id"], bundle["current_overlay_variant_id"]);
  // The receipt names the listing's `updated_at` from before the write, while the successor below
  // carries the one from after it.
  EXPECT_EQ(receipt["based_on_listing_updated_at"], bundle["listing_updated_at"]);
  EXPECT_EQ((*out)["auto_fill_timings_ms"]["snapshot_read"], "prepared_projection_bundle");
  ASSERT_TRUE(out->contains("auto_fill_prepared_projection_successor")) << out->dump();
  EXPECT_FALSE(out->contains("auto_fill_prepared_projection_successor_declined"));
  const Json& successor = (*out)["auto_fill_prepared_projection_successor"];
  EXPECT_EQ(successor["listing_updated_at"], column("updated_at"));
  // The successor shares the core of the bundle it follows and differs in the listing's state, so
  // the core id stays while the bundle id changes.
  EXPECT_EQ(successor["core_id"], bundle["core_id"]);
  EXPECT_NE(successor["bundle_id"], bundle["bundle_id"]);
  // The same prepared commit always carries the same operation id.
  const std::string operation_id = (*out)["operation_id"];
  // With a start position of 0, `rfind` can only match at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(operation_id.rfind("auto-fill-prepared-commit-v1-", 0), 0u);

  // The written bundle no longer matches the listing: refused by name.
  auto again = apply(ids);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Auto Fill couldn't finish because the listing changed. Try Auto Fill again.");
  ASSERT_FALSE(rejections().empty());
  // The first apply moved `updated_at`, and that is what the old bundle is refused for. The last
  // event is read, since the list covers the whole test.
  EXPECT_EQ(rejections().back()["reason"], "listing_updated");

  // The successor's ids write on from the new state: nothing left to fill, so
  // the same bundle comes back.
  Json next{{"prepared_projection_bundle_id", successor["bundle_id"]},
            {"prepared_projection_id", projection_id},
            {"prepared_projection_overlay_variant_id", successor["current_overlay_variant_id"]},
            {"source_snapshot_hash", successor["source_snapshot_hash"]}};
  // `projection_id` is reused as it was because it comes from the core, which both bundles share.
  // The bundle id, the overlay variant and the snapshot hash are taken from the successor.
  auto after = apply(next);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ((*after)["applied"], Json::array());
  EXPECT_EQ((*after)["auto_fill_prepared_projection_successor"]["bundle_id"], successor["bundle_id"]);
  // The same prepared commit carries the same operation id every time.
  auto repeated = apply(next);
  ASSERT_TRUE(repeated) << repeated.error();
  EXPECT_EQ((*repeated)["operation_id"], (*after)["operation_id"]);
}

// Each case prepares a bundle on a listing of its own, changes one thing and
// applies the bundle's ids: the refusal names the first check that failed,
// and nothing is written.
TEST_F(ApplyAfterPlan, APreparedProjectionIsRefusedForTheFirstThingThatChanged) {
  struct Case {
    const char* name;
    // The change receives the fixture as well as the ids, so a case can alter either what is
    // stored or what is sent.
    std::function<void(ApplyAfterPlan&, Json& ids)> change;
    const char* reason;
  };
  // The first four cases only alter the ids that are sent. The others leave the ids alone and
  // change the database after the bundle was prepared. A projection id made of blanks counts as
  // missing.
  const std::vector<Case> cases = {
      {"another snapshot hash", [](ApplyAfterPlan&, Json& ids) { ids["source_snapshot_hash"] = "v15|elsewhere"; },
       "bundle_not_cached"},
      {"blank projection id", [](ApplyAfterPlan&, Json& ids) { ids["prepared_projection_id"] = "  "; },
       "projection_id_missing"},
      {"no overlay variant", [](ApplyAfterPlan&, Json& ids) { ids.erase("prepared_projection_overlay_variant_id"); },
       "overlay_variant_missing"},
      {"another overlay variant",
       [](ApplyAfterPlan&, Json& ids) { ids["prepared_projection_overlay_variant_id"] = "auto-fill-overlay-other"; },
       "overlay_variant_not_authorized"},
      // Switching off also moves the decisions key; the rules are checked first.
      {"Auto Fill switched off", [](ApplyAfterPlan& t, Json&) { t.switch_auto_fill(false); }, "rules_disabled"},
      {"identifier now required",
       [](ApplyAfterPlan& t, Json&) { t.set_listing_setting("resolver_require_identifier", "true"); },
       "rule_settings_changed"},
      {"custom item specifics off",
       [](ApplyAfterPlan& t, Json&) { t.set_listing_setting("auto_fill_create_custom_item_specifics", "off"); },
       "overlay_policy_changed"},
      {"another values-per-field limit",
       [](ApplyAfterPlan& t, Json&) { t.set_listing_setting("auto_fill_max_values_per_field", "7"); },
       "projection_rows_missing"},
      {"listing saved",
       [](ApplyAfterPlan& t, Json&) {
         // Only the timestamp moves and no content changes, which is enough for a refusal.
         t.exec("UPDATE listings SET updated_at = '2031-01-01T00:00:00.000Z' WHERE id = '" + t.id_ + "'");
       },
       "listing_updated"},
      {"decision recorded",
       [](ApplyAfterPlan& t, Json&) {
         // The new row is a user's `set` and not a clear, and the listing's own `updated_at` stays
         // as it was. It is still refused, under the reason that speaks of clears.
         t.exec("INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, "
                "reasons_json, action, actor, created_at) VALUES ('d-new', 'op', '" + t.id_ +
                "', 'description', 'description', 'x', 'manual', '[]', 'set', 'user', '2031-01-01T00:00:00.000Z')");
       },
       "user_clears_changed"},
      {"source result replaced",
       [](ApplyAfterPlan& t, Json&) {
         t.exec("UPDATE listing_source_results SET snapshot_json = "
                "'{\"evidence\":[{\"result_id\":\"r1\",\"field_values\":{\"title\":\"Giant Steps\"}}]}', "
                "material_revision = 2, updated_at = '2031-01-01T00:00:00.000Z' WHERE listing_id = '" + t.id_ + "'");
       },
       "source_evidence_changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case uses the listing that the constructor seeded, recognised by its address in
    // the vector. Each later case gets a new listing, since a change such as switching Auto Fill
    // off would otherwise carry over and fail an earlier check than the one under test.
    if (&c != &cases.front()) {
      auto created = app_.invoke("create_listing", Json{{"templateId", column("template_id")}});
      ASSERT_TRUE(created) << created.error();
      // `id_` has to be replaced before seeding, because `seed_listing` and all the helpers write
      // to whichever listing it names.
      id_ = (*created)["id"];
      seed_listing();
    }
    const Json shown = plan(Json{{"prepare_projection_bundle", true}});
    ASSERT_TRUE(shown.contains("auto_fill_prepared_projection_bundle")) << shown.dump();
    const Json& bundle = shown["auto_fill_prepared_projection_bundle"];
    Json ids{{"prepared_projection_bundle_id", bundle["bundle_id"]},
             {"prepared_projection_id", current_projection_id(bundle)},
             {"prepared_projection_overlay_variant_id", bundle["current_overlay_variant_id"]},
             {"source_snapshot_hash", bundle["source_snapshot_hash"]}};
    c.change(*this, ids);
    // Counted after the change, because one of the cases inserts a decision itself. The count
    // covers all listings, so a decision written to the wrong one would show as well.
    const std::string decisions = text("SELECT COUNT(*) FROM field_decisions");
    // The rejections of the earlier cases are still in the list, so exactly one more is expected,
    // and the newest belongs to this case.
    const std::size_t refused_before = rejections().size();
    auto out = apply(ids);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Auto Fill couldn't finish because the listing changed. Try Auto Fill again.");
    ASSERT_EQ(rejections().size(), refused_before + 1);
    const Json refusal = rejections().back();
    EXPECT_EQ(refusal["reason"], c.reason);
    EXPECT_EQ(refusal["listingId"], id_);
    // The `string_view` makes this a comparison of the text; two `const char*` would be compared
    // by address.
    if (std::string_view(c.reason) == "source_evidence_changed") {
      EXPECT_TRUE(refusal["details"].is_object());
    }
    EXPECT_EQ(text("SELECT COUNT(*) FROM field_decisions"), decisions);
  }
}

// Source rows written by another program (a script, a database browser) while
// the program runs with several connections open: every connection sees them,
// so a bundle prepared on one applies on another, under the listing's own
// rules (two agreeing sources, five values per field).
TEST_F(ApplyAutoFill, ABundleAppliesAfterAnotherProgramWroteTheSourceRows) {
  {
    // All three connections are held together so that the pool has to hand out three different
    // ones; returned one by one, the same connection could serve each time. The block then gives
    // them back before the outside write.
    std::vector<db::PooledConnection> held;
    for (int i = 0; i < 3; ++i) {
      auto conn = app_.state().db->acquire();
      ASSERT_TRUE(conn) << conn.error().message;
      held.push_back(std::move(*conn));
    }
  }
  std::string script = "UPDATE templates SET services_json = '[\"discogs\",\"bestbuy\"]' WHERE id = (SELECT "
                       "template_id FROM listings WHERE id = '" + id_ + "');\n"
                       "INSERT INTO settings (key, value, updated_at) VALUES ('listing_automation:" + id_ +
                       ":auto_fill_extraction', 'true', '2026-01-03T00:00:00.000Z') "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value;\n";
  // Both sources offer the same title, which gives the two agreeing sources the listing's rules
  // ask for.
  for (const char* source : {"discogs", "bestbuy"}) {
    script += "INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, "
              "created_at, material_revision) VALUES ('" + id_ + "', '" + source + "', 'success', "
              "'{\"status\":\"success\",\"notes\":[],\"candidates\":[],\"evidence\":[{\"result_id\":\"r1\","
              "\"evidence_kind\":\"scored_result\",\"field_values\":{\"title\":\"Blue Train\"}}],"
              "\"selection\":{\"candidate_id\":\"r1\",\"reasons\":[],\"metadata\":{\"use_origin\":\"manual\"}}}', "
              "'2026-01-03T00:00:00.000Z', 'c', 1);\n";
  }
  const std::filesystem::path script_file = app_.root() / "outside.sql";
  {
    // The inner scope closes the stream, so the script is fully written out before the other
    // program reads it.
    std::ofstream out(script_file);
    out << script;
  }
  const std::string command = "sqlite3 '" + (app_.data_dir() / "kerbonix.db").string() + "' < '" +
                              script_file.string() + "'";
  // The test needs the `sqlite3` command line program on the path. A status other than 0 stops the
  // test here, before a missing row could look like a planning error.
  ASSERT_EQ(std::system(command.c_str()), 0) << "the sqlite3 program couldn't write the rows";

  auto shown = app_.invoke("get_auto_fill_plan",
                           Json{{"listingId", id_}, {"options", {{"prepare_projection_bundle", true}}}});
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_TRUE(shown->contains("auto_fill_prepared_projection_bundle")) << shown->dump();
  const Json& bundle = (*shown)["auto_fill_prepared_projection_bundle"];
  std::string projection_id;
  for (const Json& variant : bundle["core"]["variants"]) {
    // No support mode was set for this listing, so the variant wanted is the one for agreeing
    // sources with a minimum of two, and not the `one_source` variant that `current_projection_id`
    // looks for.
    if (variant["value_support_mode"] != "agreeing_sources" || variant["min_sources"] != 2) continue;
    for (const Json& entry : variant["max_values_projection_ids"]) {
      if (entry["max_values_per_field"] == 5) projection_id = entry["projection_id"];
    }
  }
  ASSERT_FALSE(projection_id.empty()) << bundle.dump();
  auto out = apply(Json{{"prepared_projection_bundle_id", bundle["bundle_id"]},
                        {"prepared_projection_id", projection_id},
                        {"prepared_projection_overlay_variant_id", bundle["current_overlay_variant_id"]},
                        {"source_snapshot_hash", bundle["source_snapshot_hash"]}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(column("title"), "Blue Train");
}

// Null options are no options: no prepared ids and no operation id, so a
// fresh plan is built and written as Auto Fill's own picks.
TEST_F(ApplyAfterPlan, NullOptionsPlanAfreshAndWrite) {
  // Invoked directly because the `apply` helper would drop null options, and the explicit null is
  // the point here.
  auto out = app_.invoke("apply_auto_fill_values", Json{{"listingId", id_}, {"options", nullptr}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(column("title"), "Blue Train");
  ASSERT_EQ((*out)["applied"].size(), 1u);
  EXPECT_EQ((*out)["auto_fill_outcome"]["reason"], "filled");
  EXPECT_NE((*out)["auto_fill_timings_ms"]["snapshot_read"], "operation_staged");
  EXPECT_EQ((*out)["auto_fill_eligibility"][0]["field_path"], "title");
  EXPECT_EQ(text("SELECT workflow_owner || '/' || actor || '/' || decision_kind FROM field_decisions "
                 "WHERE listing_id = '" + id_ + "'"),
            "auto_fill/system/system_pick");
  // Nothing left to fill: the second apply writes nothing and keeps the row
  // blocked as already filled.
  auto again = app_.invoke("apply_auto_fill_values", Json{{"listingId", id_}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["applied"], Json::array());
  // Still the single decision of the first apply: the second one neither wrote the field nor
  // recorded anything.
  EXPECT_EQ(text("SELECT COUNT(*) FROM field_decisions WHERE listing_id = '" + id_ + "'"), "1");
}

TEST_F(ApplyAfterPlan, ADryRunIgnoresThePreparedIdsAndWritesNothing) {
  const std::string title = column("title");
  // The same unknown id would end a real apply with the listing-changed message. In a dry run it
  // is passed over and the answer has neither receipt nor successor.
  auto out = apply(Json{{"dry_run", true}, {"prepared_projection_id", "gone"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_FALSE(out->contains("auto_fill_prepared_projection_receipt"));
  EXPECT_FALSE(out->contains("auto_fill_prepared_projection_successor"));
  EXPECT_EQ(column("title"), title);
  EXPECT_EQ(text("SELECT COUNT(*) FROM field_decisions WHERE listing_id = '" + id_ + "'"), "0");
}

// The fresh route plans without the lock and checks the plan in the write
// transaction: a listing that changes under two plans is absorbed, under
// three it is not.
TEST_F(ApplyAfterPlan, AListingThatKeepsChangingFailsOnTheThirdPlan) {
  // With two changes the first two plans go stale, and the third finds the listing at rest and is
  // written. With three changes the third plan is stale as well and the apply ends with the error.
  // Both passes therefore count three plans. The second pass runs on the listing the first one
  // filled, and its plans are still checked for staleness.
  for (std::size_t changes : {2u, 3u}) {
    SCOPED_TRACE(changes);
    std::size_t plans = 0;
    ApplyAutoFillHooks hooks;
    hooks.after_fresh_plan = [&](std::size_t stale_plans) {
      // The hook is told how many plans went stale before this one: 0, then 1, then 2.
      EXPECT_EQ(stale_plans, plans);
      if (plans++ < changes) {
        // The counter has already gone up, so the names run `moved 1`, `moved 2` and so on, and
        // each update gives the category a value it didn't have just before.
        exec("UPDATE listings SET category_name = 'moved " + std::to_string(plans) + "' WHERE id = '" + id_ + "'");
      }
    };
    auto out = apply_auto_fill_values(app_.app(), app_.state(), ListingId::trusted(id_), auto_fill::inputs::ApplyAutoFillValuesOptions{},
                                      hooks);
    if (changes == 2) {
      ASSERT_TRUE(out) << out.error().message;
      EXPECT_EQ(plans, 3u);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().message, "Auto Fill couldn't finish because the listing changed. Try Auto Fill again.");
      EXPECT_EQ(plans, 3u);
    }
  }
}

TEST_F(ApplyAfterPlan, AutoFillSwitchedOnAfterARulesOffPlanIsPlannedAgain) {
  switch_auto_fill(false);
  std::size_t plans = 0;
  ApplyAutoFillHooks hooks;
  hooks.after_fresh_plan = [&](std::size_t) {
    // Only the first plan is followed by the switch. That plan was made with the rules off, and it
    // isn't answered as it stands: the apply notices the new setting and plans once more, which
    // makes two plans.
    if (plans++ == 0) switch_auto_fill(true);
  };
  auto out = apply_auto_fill_values(app_.app(), app_.state(), ListingId::trusted(id_), auto_fill::inputs::ApplyAutoFillValuesOptions{},
                                    hooks);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(plans, 2u);
  ASSERT_TRUE(out->auto_fill_outcome);
  // The optional outcome is checked on the line above before it is read. What matters is that the
  // second plan's outcome replaced the rules-off one, so the exact reason is left open.
  EXPECT_NE(out->auto_fill_outcome->reason, auto_fill::inputs::AutoFillOutcome::rules_disabled);
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
