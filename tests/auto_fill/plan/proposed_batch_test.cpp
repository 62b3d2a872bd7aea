// The selection batch with its proposed Auto Fill preparation, through the
// real dispatch and the real planner: a batch that puts a stored result to use
// has its plan prepared meanwhile and stored as the plan snapshot after the
// commit, which the next plan then finds fresh; batches that cannot be proven
// leave the plan to Auto Fill.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "discogs_result_fixtures.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "support/fixture_sql.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

using kerbonix::testing::TempApp;


class ProposedBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, "
         "services_json, created_at, updated_at) VALUES ('t-src', 'Records', '[{\"key\":\"title\"}]', '{}', '', "
         "'{}', '[\"kerboai\",\"discogs\",\"ebay\"]', 'x', 'x')");
    exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
         "created_at, updated_at) VALUES ('l-1', 't-src', 'draft', 'A record', '', 0, '', '{}', 'x', 'x')");
    exec("INSERT INTO listing_source_results (listing_id, source_id, status, run_id, snapshot_json, updated_at, "
         "created_at, material_revision, projection_revision) VALUES ('l-1', 'discogs', 'success', NULL, " +
         kerbonix::testing::sql_text_literal(kerbonix::testing::discogs_snapshot().dump()) + ", '2024-01-01T00:00:00+00:00', 'x', 1, 1)");
    const Json authority = kerbonix::testing::discogs_manual_pick_authority();
    exec("INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, authority_revision, "
         "based_on_material_revision, created_at, updated_at) VALUES ('l-1', 'discogs', " +
         kerbonix::testing::sql_text_literal(authority.dump()) + ", 1, 1, 'x', '2024-01-01T00:00:00+00:00')");
  }

  // The refresh a batch schedules ends before the app does.
  void TearDown() override {
    auto write_lock = db::listing_write_lock(*app.state().listing_write_locks, ListingId::trusted("l-1"));
    auto idle = [&] {
      if (!write_lock->try_lock()) return false;
      write_lock->unlock();
      auto& provenance = sources::pipeline::source_pipeline_state(app.state()).provenance_refreshes;
      auto& confidence = *app.state().field_confidence_refreshes;
      std::scoped_lock lock(provenance.mutex, confidence.mutex);
      return provenance.entries.empty() && confidence.reruns.empty();
    };
    EXPECT_TRUE(kerbonix::testing::spin_until(idle));
  }

  void exec(const std::string& sql) { kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }

  Json batch(const Json& selections) {
    auto answer =
        app.invoke("set_source_result_selections_use_origin", Json{{"listingId", "l-1"}, {"selections", selections}});
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(Json::object());
  }

  std::int64_t snapshot_rows() {
    auto rows = db::pool_query(*app.state().db,
                               "SELECT COUNT(*) FROM listing_auto_fill_plan_snapshots WHERE listing_id = 'l-1'");
    EXPECT_TRUE(rows);
    return rows ? (*rows)[0].get_int(0) : -1;
  }

  TempApp app;
};

TEST_F(ProposedBatch, AUseIsPreparedAndPromotedSoTheNextPlanReadsAFreshSnapshot) {
  ASSERT_EQ(snapshot_rows(), 0);
  Json answer = batch({{{"sourceId", "discogs"}, {"resultId", "release:1"}, {"useOrigin", "manual"}}});
  EXPECT_EQ(answer["applied"], 1);
  EXPECT_EQ(answer["diagnostic_timings_ms"]["auto_fill_preparation_status"], "background_promotion_scheduled");

  // The promotion stores the prepared plan only when the commit left exactly
  // the predicted revisions and inputs fingerprint.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return snapshot_rows() == 1; })) << "the prepared plan was never stored";

  // The next plan takes the snapshot as it is and resolves nothing again.
  auto plan = app.invoke("get_auto_fill_plan", Json{{"listingId", "l-1"}});
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ((*plan)["resolution_generation"], 1);
  const Json& timings = (*plan)["auto_fill_timings_ms"];
  EXPECT_EQ(timings["snapshot_read"], "fresh") << timings.dump();
  EXPECT_EQ(timings["snapshot_hit"], true);
  EXPECT_EQ(timings["resolve_live_count"], 0);
  EXPECT_EQ(snapshot_rows(), 1);
}

TEST_F(ProposedBatch, BatchesThatCannotBeProvenOrNeedNoPlanSayWhy) {
  struct Case {
    const char* name;
    Json selections;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"only a clear", {{{"sourceId", "discogs"}, {"resultId", "release:2"}, {"useOrigin", "manual"}, {"used", false}}},
       "not_requested"},
      {"only a refresh",
       {{{"sourceId", "discogs"}, {"resultId", "release:2"}, {"useOrigin", "manual"},
         {"assessmentRefreshOnly", true}}},
       "not_requested"},
      {"a use of a source without results", {{{"sourceId", "ebay"}, {"resultId", "v1|5|0"}, {"useOrigin", "manual"}}},
       "authority_unproven"},
  };
  for (const auto& c : cases) {
    Json answer = batch(c.selections);
    EXPECT_EQ(answer["diagnostic_timings_ms"]["auto_fill_preparation_status"], c.status) << c.name;
    EXPECT_EQ(answer["diagnostic_timings_ms"]["auto_fill_preparation_lead"].is_number_unsigned(), true) << c.name;
  }
}

}  // namespace
}  // namespace kerbonix
