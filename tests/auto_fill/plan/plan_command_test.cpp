// get_auto_fill_plan as the front end calls it: the rules-off answer, a full
// plan with its eligibility rows, previews and the simulated write, the plan
// snapshot it leaves behind, the staged operation a later apply finds, and
// that the listing itself is never changed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "auto_fill/plan/music_listing_fixture.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/staged_operations.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "services/app_state.hpp"
#include "support/fixture_sql.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// Each test sends a JSON request through app.invoke, then checks the answer and reads the database
// directly. The rules switch is set first with set_auto_fill, because the command reacts to it on
// each call. The helpers flatten stored rows into one string, so a state taken before a call can
// be compared with the state after it. The staged operations and the projection core live in the
// running app, so later calls and lookups in the same test can find what an earlier call left.
class PlanCommand : public auto_fill::plan::testing::MusicListingTest {
 protected:
  // Gives the first column of the first row as text. A query that fails and a query without rows
  // both read as "(none)".
  std::string text_of(std::string_view sql) {
    auto row = db::pool_query_one(*app.state().db, sql);
    return row && *row ? (*row)->get_text(0) : std::string("(none)");
  }
  // What a plan must never change.
  std::string listing_state() {
    // The decision count is part of the string so that an extra row in field_decisions shows even
    // when the listing's own columns stay the same.
    return text_of("SELECT updated_at || '|' || item_specifics_json || '|' || "
                   "(SELECT COUNT(*) FROM field_decisions WHERE listing_id = 'L1') FROM listings WHERE id = 'L1'");
  }
  // The generation comes first, followed by the time of the last write, so a rewrite that keeps
  // the generation still changes the string through updated_at. Without a stored snapshot this is
  // "(none)".
  std::string snapshot_state() {
    return text_of("SELECT resolution_generation || '|' || updated_at FROM listing_auto_fill_plan_snapshots "
                   "WHERE listing_id = 'L1'");
  }
  // Keys come out in the object's iteration order, so comparing them with a literal list checks
  // the order of the answer as well as its content.
  static std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  }
  // The pointer refers into the given array, so the answer it came from must stay alive while the
  // row is used. The first match wins, and nullptr means no row has that path.
  static const Json* row_for(const Json& rows, std::string_view path) {
    for (const auto& row : rows) {
      if (row.at("field_path") == path) return &row;
    }
    return nullptr;
  }
};

// Rules off together with plan_when_disabled false takes the short way out: a reduced answer
// without eligibility, previews or write outcomes, and no trace in memory or in the snapshot
// table.
TEST_F(PlanCommand, RulesOffAnswersRulesDisabledAndStagesNothing) {
  set_auto_fill("false");
  // Counted beforehand and compared afterwards, so the test does not depend on the registry
  // starting out empty.
  const auto staged_before = auto_fill::plan::auto_fill_plan_state(app.state()).staged_operations.size();
  // The id is sent with spaces around it and comes back as "L1", so it is trimmed before the
  // listing is looked up.
  auto answer = app.invoke("get_auto_fill_plan",
                           Json{{"listingId", " L1 "}, {"options", {{"plan_when_disabled", false}}}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(keys_of(*answer),
            (std::vector<std::string>{"listing_id", "listing_updated_at", "operation_id", "plan_id",
                                      "source_snapshot_hash", "resolution_generation", "auto_fill_outcome",
                                      "auto_fill_timings_ms"}));
  EXPECT_EQ(answer->at("listing_id"), "L1");
  EXPECT_EQ(answer->at("listing_updated_at"), "2026-01-01T00:00:00.000Z");
  // An empty hash and generation 0 go with the missing snapshot row checked at the end: no source
  // was read into a snapshot for this answer.
  EXPECT_EQ(answer->at("source_snapshot_hash"), "");
  EXPECT_EQ(answer->at("resolution_generation"), 0);
  EXPECT_EQ(answer->at("operation_id"), answer->at("plan_id"));
  // The caller sent no operation id, so one is made, 36 characters long like a hyphenated UUID,
  // and it serves as the plan id too.
  EXPECT_EQ(answer->at("operation_id").get<std::string>().size(), 36u);
  const Json& outcome = answer->at("auto_fill_outcome");
  EXPECT_EQ(outcome.at("reason"), "rules_disabled");
  EXPECT_EQ(outcome.at("candidate_field_count"), 0);
  EXPECT_FALSE(outcome.contains("value_support_mode"));
  EXPECT_EQ(answer->at("auto_fill_timings_ms").at("snapshot_read"), "rules_off");
  EXPECT_EQ(answer->at("auto_fill_timings_ms").at("lock_wait"), 0);
  EXPECT_EQ(auto_fill::plan::auto_fill_plan_state(app.state()).staged_operations.size(), staged_before);
  EXPECT_EQ(snapshot_state(), "(none)");
}

// Both rule settings are tried because they lead through different paths, and each path must
// refuse a blank id and an unknown one with the same message.
TEST_F(PlanCommand, ListingIdRefusals) {
  for (const char* rules : {"false", "true"}) {
    set_auto_fill(rules);
    auto blank = app.invoke("get_auto_fill_plan", Json{{"listingId", "  \t"}});
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), "Listing not found. Refresh the list.");
    // With rules "false" this request qualifies for the short answer, so the refusal shows that
    // the listing is looked up before that answer is given.
    auto missing = app.invoke("get_auto_fill_plan",
                              Json{{"listingId", "L9"}, {"options", {{"plan_when_disabled", false}}}});
    ASSERT_FALSE(missing) << rules;
    EXPECT_EQ(missing.error(), "Listing not found. Refresh the list.") << rules;
  }
}

// The request asks for dry_run false on purpose: the listing must still be unchanged after the
// call, while the answer reports what a write would have done.
TEST_F(PlanCommand, PlanShowsEligibilityPreviewsAndTheSimulatedWriteWithoutWriting) {
  set_auto_fill("true");
  const std::string before = listing_state();
  auto answer = app.invoke("get_auto_fill_plan",
                           Json{{"listingId", "L1"}, {"options", {{"operation_id", " plan-op-1 "}, {"dry_run", false}}}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->at("operation_id"), " plan-op-1 ");  // as sent
  EXPECT_EQ(answer->at("plan_id"), " plan-op-1 ");
  EXPECT_EQ(answer->at("resolution_generation"), 1);
  // The hash ties the pieces together: the preview row repeats it, and the staged operation is
  // looked up by it further down.
  const std::string hash = answer->at("source_snapshot_hash");
  EXPECT_FALSE(hash.empty());

  const Json* label = row_for(answer->at("auto_fill_eligibility"), "item_specifics.record_label");
  ASSERT_NE(label, nullptr) << answer->dump();
  EXPECT_EQ(label->at("value"), "Blue Note");
  EXPECT_TRUE(label->at("fillable"));
  const Json* preview = row_for(answer->at("auto_fill_preview_values"), "item_specifics.record_label");
  ASSERT_NE(preview, nullptr) << answer->dump();
  EXPECT_EQ(preview->at("final_value"), "Blue Note");
  EXPECT_EQ(preview->at("plan_id"), " plan-op-1 ");
  EXPECT_EQ(preview->at("source_snapshot_hash"), hash);

  // The plan itself writes nothing; its one simulated write would.
  EXPECT_EQ(answer->at("auto_fill_outcome").at("reason"), "ready");
  EXPECT_EQ(answer->at("auto_fill_outcome").at("applied_field_count"), 0);
  ASSERT_EQ(answer->at("auto_fill_write_outcomes").size(), 1u);
  const Json& simulated = answer->at("auto_fill_write_outcomes")[0];
  EXPECT_EQ(simulated.at("plan_id"), answer->at("plan_id"));
  EXPECT_TRUE(simulated.at("overlay_variant_ids").empty());
  EXPECT_EQ(simulated.at("outcome").at("reason"), "filled");
  EXPECT_GT(simulated.at("outcome").at("applied_field_count").get<int>(), 0);
  EXPECT_FALSE(answer->contains("auto_fill_prepared_projection_bundle"));
  EXPECT_EQ(answer->at("auto_fill_timings_ms").at("lock_wait"), 0);

  EXPECT_EQ(listing_state(), before);
  // Staged under the trimmed id, for this listing and source snapshot.
  EXPECT_TRUE(auto_fill::plan::find_staged_auto_fill_operation(
      auto_fill::plan::auto_fill_plan_state(app.state()).staged_operations, std::string("plan-op-1"), hash, ListingId::trusted("L1")));
}

// The second call finds the snapshot row of the first with an unchanged source, so it reports a
// "fresh" read and repeats the hash and eligibility without touching the row.
TEST_F(PlanCommand, TheFirstPlanStoresGenerationOneAndTheSecondLeavesItAlone) {
  set_auto_fill("true");
  auto first = app.invoke("get_auto_fill_plan", Json{{"listingId", "L1"}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->at("resolution_generation"), 1);
  const std::string stored = snapshot_state();
  // The separator is compared along with the digit, so generation 10 ("10|...") would not pass,
  // and neither would "(none)".
  ASSERT_EQ(stored.substr(0, 2), "1|") << stored;

  auto second = app.invoke("get_auto_fill_plan", Json{{"listingId", "L1"}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->at("resolution_generation"), 1);
  EXPECT_EQ(second->at("auto_fill_timings_ms").at("snapshot_read"), "fresh");
  EXPECT_EQ(second->at("source_snapshot_hash"), first->at("source_snapshot_hash"));
  EXPECT_EQ(second->at("auto_fill_eligibility"), first->at("auto_fill_eligibility"));
  // The string includes updated_at, so even a rewrite with identical content would be noticed
  // here.
  EXPECT_EQ(snapshot_state(), stored);
}

// Null options are accepted and behave like absent ones, and leaving out plan_when_disabled means
// the plan is built even with the rules off.
TEST_F(PlanCommand, WithAutoFillOffAPlanIsStillBuiltUnlessTheCallerSaysNo) {
  set_auto_fill("false");
  auto answer = app.invoke("get_auto_fill_plan", Json{{"listingId", "L1"}, {"options", nullptr}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_NE(answer->at("auto_fill_outcome").at("reason"), "rules_disabled");
  EXPECT_TRUE(answer->contains("auto_fill_eligibility"));

  // Keeping the snapshot can be declined too.
  exec("DELETE FROM listing_auto_fill_plan_snapshots");
  auto unsaved = app.invoke("get_auto_fill_plan",
                            Json{{"listingId", "L1"}, {"options", {{"persist_plan_snapshot", false}}}});
  ASSERT_TRUE(unsaved) << unsaved.error();
  // Nothing is stored for this plan, so it has no generation and reports 0.
  EXPECT_EQ(unsaved->at("resolution_generation"), 0);
  EXPECT_EQ(snapshot_state(), "(none)");
}

// The first call receives the whole core and its id. The second names that id and gets a bundle
// that refers to the core without repeating it.
TEST_F(PlanCommand, APreparedBundleCarriesTheValuesAndACoreTheFrontEndHoldsIsNotSentAgain) {
  set_auto_fill("true");
  const std::string before = listing_state();
  auto first = app.invoke("get_auto_fill_plan",
                          Json{{"listingId", "L1"}, {"options", {{"prepare_projection_bundle", true}}}});
  ASSERT_TRUE(first) << first.error();
  // A bundle replaces the preview and eligibility rows, so a caller that asks for one must take
  // the values from it.
  EXPECT_FALSE(first->contains("auto_fill_preview_values"));
  EXPECT_FALSE(first->contains("auto_fill_eligibility"));
  ASSERT_TRUE(first->contains("auto_fill_prepared_projection_bundle")) << first->dump();
  const Json& bundle = first->at("auto_fill_prepared_projection_bundle");
  EXPECT_EQ(bundle.at("listing_id"), "L1");
  EXPECT_EQ(bundle.at("source_snapshot_hash"), first->at("source_snapshot_hash"));
  ASSERT_TRUE(bundle.contains("core"));
  // The same id stands on the bundle and inside the core, which lets a caller match a core it kept
  // to a later bundle that carries the id alone.
  const std::string core_id = bundle.at("core_id");
  EXPECT_EQ(bundle.at("core").at("core_id"), core_id);
  // The outcome still counts the gated plan.
  EXPECT_EQ(first->at("auto_fill_outcome").at("reason"), "ready");
  const Json& timings = first->at("auto_fill_timings_ms");
  EXPECT_TRUE(timings.at("projection_core_delivered"));
  EXPECT_GT(timings.at("projection_core_row_count").get<int>(), 0);
  EXPECT_EQ(timings.at("projection_bundle_variant_count"), 4);
  // The write outcomes come from simulated writes of the bundle's projections.
  ASSERT_TRUE(first->contains("auto_fill_write_outcomes")) << first->dump();
  EXPECT_EQ(listing_state(), before);

  // The known id is padded with spaces to show that it is trimmed before it is compared with the
  // current core id.
  auto second = app.invoke("get_auto_fill_plan", Json{{"listingId", "L1"},
                                                      {"options",
                                                       {{"prepare_projection_bundle", true},
                                                        {"known_prepared_projection_core_id", " " + core_id + " "}}}});
  ASSERT_TRUE(second) << second.error();
  const Json& again = second->at("auto_fill_prepared_projection_bundle");
  EXPECT_EQ(again.at("core_id"), core_id);
  EXPECT_FALSE(again.contains("core"));
  // The counts come from the resident core all the same.
  EXPECT_EQ(second->at("auto_fill_timings_ms").at("projection_core_row_count"), timings.at("projection_core_row_count"));
  EXPECT_EQ(second->at("auto_fill_timings_ms").at("projection_core_outcome"), "resident");
}

TEST_F(PlanCommand, ABundleIsPreparedOnlyForADryRunWhichThePlanAlwaysIs) {
  set_auto_fill("true");
  // The command makes every plan a dry run, so the caller's dry_run false
  // still gets the bundle it asked for.
  auto answer = app.invoke("get_auto_fill_plan", Json{{"listingId", "L1"},
                                                      {"options", {{"prepare_projection_bundle", true}, {"dry_run", false}}}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->contains("auto_fill_prepared_projection_bundle"));
  // The same request without the bundle option is the counterpart: no bundle in the answer, and a
  // build time of 0.
  auto plain = app.invoke("get_auto_fill_plan", Json{{"listingId", "L1"}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->contains("auto_fill_prepared_projection_bundle"));
  EXPECT_EQ(plain->at("auto_fill_timings_ms").at("projection_bundle_build"), 0);
}

}  // namespace
}  // namespace kerbonix
