// Two apps in one process share no engine state: what one app's resolution
// cached is a miss in the other, and its registers of scoring requests and of
// proposed Auto Fill preparations, its signature hash memo, its settings edit
// lock and its diagnostics upkeep are its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auto_fill/plan/proposed_preparation.hpp"
#include "diagnostic_log/diagnostic_log_state.hpp"
#include "diagnostic_log/maintenance.hpp"
#include "platform/runtime.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "resolution/runs/runs_state.hpp"
#include "resolution/runs/score_run.hpp"
#include "services/app_state.hpp"
#include "settings/settings_state.hpp"
#include "support/fixture_sql.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// Each test builds two TempApp instances in one process, works on one of them and then reads the
// engine state of the other, expecting no trace there. The state is reached through accessors that
// take the app's AppState, and the tests keep references into it, so the apps must outlive those
// references. Both apps are given the same listing id and the same inputs on purpose, because
// state shared by mistake would then collide on equal keys. The cache and memo tests seed a
// listing first and then run the provenance refresh command, which fills the cache and the memo
// they measure.
void add_listing(testing::TempApp& app) {
  testing::exec_fixture_sql(*app.state().db, R"sql(
    INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
      updated_at, services_json)
    VALUES ('t1', 'Music', '[{"key":"record_label"},{"key":"format"}]', '{}', '', '{}', 'x', 'x', '["discogs"]');
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
      discogs_summary_json, wikidata_summary_json, created_at, updated_at)
    VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{"Record Label":"Blue Note","Format":"CD"}',
      '{"fields":{"record_label":"Blue Note","format":"Vinyl"}}', '{"fields":{"record_label":"Blue Note"}}',
      'x', '2026-01-01T00:00:00.000Z');
  )sql");
}

// The defaulted equality compares hits and misses together, so a default Counts{} stands for a
// cache that has not been asked anything yet.
struct Counts {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

Counts resolution_cache_counts(testing::TempApp& app) {
  const auto& cache = resolution::runs::resolution_runs_state(app.state()).resolution_cache;
  return {cache.hits(), cache.misses()};
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper, so the
// calling test carries on and its later checks run as well.
void refresh(testing::TempApp& app) {
  auto answer = app.invoke("refresh_listing_field_provenance", Json{{"listingId", "L1"}});
  ASSERT_TRUE(answer) << answer.error();
}

TEST(SeparateApps, AResolutionCachedInOneAppIsAMissInTheOther) {
  testing::TempApp first;
  testing::TempApp second;
  add_listing(first);
  add_listing(second);

  // The first call has to miss and fill the cache, and the second finds that entry. A single
  // refresh would leave no hit to show that the cache works at all, and the zero hits expected of
  // the second app would then prove nothing.
  refresh(first);
  refresh(first);
  const Counts first_after = resolution_cache_counts(first);
  ASSERT_GE(first_after.hits, 1u) << "the repeated refresh resolves from the first app's cache";
  // One entry after two refreshes shows that the repeat reused the stored resolution and did not
  // add a second one under another key.
  EXPECT_EQ(resolution::runs::resolution_runs_state(first.state()).resolution_cache.size(), 1u);

  // Same listing, same inputs: the second app still resolves afresh.
  EXPECT_EQ(resolution_cache_counts(second), Counts{});
  refresh(second);
  const Counts second_after = resolution_cache_counts(second);
  EXPECT_EQ(second_after.hits, 0u);
  // Only a lower bound, so the test does not depend on how many look-ups one refresh makes. The
  // hit count above is exact, because a single hit would mean that an entry came from the first
  // app.
  EXPECT_GE(second_after.misses, 1u);
  EXPECT_EQ(resolution_cache_counts(first), first_after) << "the second app's look-ups never reach the first's cache";
}

TEST(SeparateApps, ScoringRequestsOfOneAppNeitherSupersedeNorHoldBackTheOthers) {
  testing::TempApp first;
  testing::TempApp second;
  auto& first_requests = resolution::runs::resolution_runs_state(first.state()).score_requests;
  auto& second_requests = resolution::runs::resolution_runs_state(second.state()).score_requests;

  // The last argument orders the requests of a listing. The first app holds 2 and the second is
  // later offered 1 for the same listing, so a register common to both would already hold a newer
  // request when the 1 arrives.
  ASSERT_TRUE(resolution::runs::offer_latest_score_request(first_requests, "L1", "sr3:new", 2));
  {
    // The inner block releases the mutex before the queries below. A std::mutex must not be locked
    // again by the thread that holds it, so a guard living to the end of the test could hang on a
    // query that takes the same lock.
    std::lock_guard hold(first_requests.inflight_mutex);
    // An entry put in by hand makes the listing count as being scored without starting a real
    // scoring run, so its presence does not depend on timing.
    first_requests.inflight[{"L1", "sr3:new", "k", "h", true}] = {};
  }
  EXPECT_TRUE(resolution::runs::is_latest_score_request(first_requests, "L1", "sr3:new"));
  EXPECT_TRUE(resolution::runs::has_inflight_scoring_for_listing(first_requests, "L1"));

  // An older request of the same listing is still the latest in the other app,
  // and nothing of its listing is being scored there.
  EXPECT_FALSE(resolution::runs::is_latest_score_request(second_requests, "L1", "sr3:new"));
  EXPECT_FALSE(resolution::runs::has_inflight_scoring_for_listing(second_requests, "L1"));
  EXPECT_TRUE(resolution::runs::offer_latest_score_request(second_requests, "L1", "sr3:old", 1));
  EXPECT_TRUE(resolution::runs::is_latest_score_request(first_requests, "L1", "sr3:new"));
}

TEST(SeparateApps, AProposedPreparationIsFoundOnlyInTheAppThatStartedIt) {
  testing::TempApp first;
  testing::TempApp second;
  sources::pipeline::SourceResultSelectionUseOriginUpdate use;
  use.sourceId = "discogs";
  use.resultId = "release:1";
  use.useOrigin = sources::pipeline::SourceSelectionUseOrigin::manual;
  const std::vector updates{use};
  // The listing has no stored results: the task fails at once, and the entry
  // stays registered until a promotion takes it.
  auto never_plans = [](AppState&, const std::string&, std::vector<auto_fill::plan::ProposedSourceResult>)
      -> Result<auto_fill::plan::ProposedAutoFillReadiness> { return fail(ErrorKind::internal, "not planned"); };
  // The start hands back an id even though the planning callback only ever fails, so the test
  // needs no stored results and no finished plan.
  auto id = auto_fill::plan::start_proposed_auto_fill_preparation(first.app().runtime(), first.state(), ListingId::trusted("L1"), updates,
                                                                 never_plans);
  ASSERT_TRUE(id) << id.error();
  // Computed from the same updates that were passed to the start, so it matches the entry. The
  // look-up takes the id, the listing and this fingerprint together.
  const std::string fingerprint = sources::pipeline::canonical_selection_updates_json(updates);

  EXPECT_TRUE(auto_fill::plan::find_proposed_auto_fill_preparation(first.state(), *id, "L1", fingerprint));
  EXPECT_FALSE(auto_fill::plan::find_proposed_auto_fill_preparation(second.state(), *id, "L1", fingerprint));
  // The second app is given the real id, listing and fingerprint. With all three matching, the
  // outcome can only come from its own register having no such entry.
  EXPECT_EQ(auto_fill::plan::promote_proposed_auto_fill_plan(second.state(), "L1", fingerprint, *id, "", {}),
            auto_fill::plan::ProposedPromotionOutcome::preparation_gone);
  EXPECT_TRUE(auto_fill::plan::find_proposed_auto_fill_preparation(first.state(), *id, "L1", fingerprint))
      << "the other app's promotion leaves the first app's preparation alone";
}

TEST(SeparateApps, SignatureHashesMemoisedInOneAppAreNotInTheOther) {
  testing::TempApp first;
  testing::TempApp second;
  // Iterates over pointers so that the fixture goes into the two apps themselves. Both get
  // identical rows, which is why their memos can later be compared by size.
  for (testing::TempApp* app : {&first, &second}) {
    add_listing(*app);
    // Only stored source results are hashed through the memo; a summary-only
    // one is signed but adds no evidence.
    testing::exec_fixture_sql(*app->state().db, R"sql(
      INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at,
        material_revision)
      VALUES ('L1', 'discogs', 'success', '{"summary":{"fields":{"format":"Vinyl"}}}', '2026-01-03T00:00:00.000Z',
        'c', 1);
    )sql");
  }
  auto& first_memo = resolution::inputs::signature_hash_memo(first.state());
  auto& second_memo = resolution::inputs::signature_hash_memo(second.state());
  // Start both memos from zero, so that the sizes read below count only what the refreshes add.
  resolution::inputs::clear_signature_hash_memo(first_memo);
  resolution::inputs::clear_signature_hash_memo(second_memo);

  refresh(first);
  const std::size_t first_filled = resolution::inputs::signature_hash_memo_size(first_memo);
  EXPECT_GE(first_filled, 2u) << "the material and the authority hash of the one result";
  // The second app already holds the same listing and source result, so a zero here shows that
  // having the data is not enough: its own refresh has to fill its memo.
  EXPECT_EQ(resolution::inputs::signature_hash_memo_size(second_memo), 0u);

  refresh(second);
  // Equal fixtures give equal entry counts, whatever the exact number is.
  EXPECT_EQ(resolution::inputs::signature_hash_memo_size(second_memo), first_filled);
  resolution::inputs::clear_signature_hash_memo(second_memo);
  EXPECT_EQ(resolution::inputs::signature_hash_memo_size(first_memo), first_filled)
      << "emptying one app's memo leaves the other's";
}

TEST(SeparateApps, AnAliasEditInOneAppDoesNotWaitForTheOthers) {
  testing::TempApp first;
  testing::TempApp second;
  std::unique_lock first_editing(settings::settings_state(first.state()).source_field_alias_edits);
  // The launch policy matters: a deferred task would never start during wait_for, and the test
  // would report a wait that did not happen. The edit also has to run on another thread, since
  // this one holds the first app's lock.
  auto edit = std::async(std::launch::async, [&] {
    return second.invoke("upsert_source_field_alias",
                         Json{{"source", "discogs"}, {"targetField", "Label"}, {"aliases", Json::array({"label"})}});
  });
  const bool finished = edit.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  first_editing.unlock();  // lets a wrongly shared lock go, so the test ends either way
  // An EXPECT and not an ASSERT, so that the answer is still collected and checked after a
  // timeout.
  EXPECT_TRUE(finished) << "the second app's edit waited for the first app's lock";
  auto answer = edit.get();
  EXPECT_TRUE(answer) << answer.error();
}

TEST(SeparateApps, EachAppRunsItsOwnDiagnosticsUpkeep) {
  testing::TempApp first;
  testing::TempApp second;
  // These are references to the flag holders that each app's upkeep uses. The same holders are
  // passed to the spawn calls below, so the test competes with the app's real runs.
  const auto& first_running = diagnostic_log::diagnostic_log_state(first.state()).attribute_maintenance_running;
  const auto& second_running = diagnostic_log::diagnostic_log_state(second.state()).attribute_maintenance_running;
  // The runs their start-ups began end after the start delay.
  ASSERT_TRUE(testing::spin_until([&] { return !*first_running && !*second_running; }));

  // The second spawn follows without waiting for the first run to end. If the two apps shared one
  // flag, the first run could still hold it and the second call would be refused.
  EXPECT_TRUE(diagnostic_log::spawn_diagnostic_attribute_index_maintenance_once(
      first.app().runtime(), first.state().diagnostics_db, first_running));
  EXPECT_TRUE(diagnostic_log::spawn_diagnostic_attribute_index_maintenance_once(
      second.app().runtime(), second.state().diagnostics_db, second_running))
      << "a run of the first app holds back only the first app's";
}

}  // namespace
}  // namespace kerbonix
