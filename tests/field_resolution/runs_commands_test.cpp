// The run, delta and decision-history commands through the real dispatch:
// null answers when there is nothing to show, the refusal of a blank listing
// id, and arguments checked before the body runs.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "services/app_state.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// Calls commands by name with JSON arguments on a temporary app and checks the JSON answer or the
// error text. Rows are written straight into the app's own database, so the read commands are
// tested against known content without any save taking place first. Every test gets a new app, and
// with it a new state.
class RunsCommands : public ::testing::Test {
 protected:
  testing::TempApp app;

  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }
};

TEST_F(RunsCommands, NothingToShowIsNullNotAnEmptyObject) {
  for (std::string_view command : {"field_resolution_get_run", "field_resolution_get_delta"}) {
    auto answer = app.invoke(command, Json{{"listingId", "no-such-listing"}});
    ASSERT_TRUE(answer) << command << ": " << answer.error();
    EXPECT_TRUE(answer->is_null()) << command;

    // Spaces alone count as blank, and both commands refuse them with the same sentence.
    auto blank = app.invoke(command, Json{{"listingId", "  "}});
    ASSERT_FALSE(blank) << command;
    EXPECT_EQ(blank.error(), "Listing ID is required.");
  }
  // The history command answers with a list, so nothing to show is an empty array here and not
  // null.
  auto decisions = app.invoke("list_field_decisions", Json{{"listingId", "no-such-listing"}});
  ASSERT_TRUE(decisions) << decisions.error();
  EXPECT_EQ(*decisions, Json::array());
}

TEST_F(RunsCommands, AStoredRunAndItsDeltaAreAnswered) {
  // r1 has no contracts, which is allowed because only the latest run, r2 at 't2', is loaded; r1
  // serves as the delta's previous run. Contract k2 leaves out its action and its delta to the
  // threshold, so the answer must fill them in.
  exec(R"sql(
    INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
      updated_at, services_json) VALUES ('t-runs', 'Music', '[]', '{}', '', '{}', 'x', 'x', '[]');
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
      created_at, updated_at) VALUES ('L1', 't-runs', 'draft', 'x', '', 0, '', '{}', 'x', 'x');
    INSERT INTO field_resolution_runs (id, listing_id, operation_id, run_timestamp_utc, summary_status,
      summary_because, final_decision_state, created_at)
      VALUES ('r1', 'L1', NULL, 't1', 'auto_applied', '', 'auto_applied', 'c'),
             ('r2', 'L1', 'op', 't2', 'needs_review', 'One below.', 'needs_review', 'c');
    INSERT INTO field_resolution_decision_contracts (id, run_id, field_key, selected_value, because_summary,
      final_score, threshold_value, decision_status, created_at)
      VALUES ('k2', 'r2', 'title', 'Blue Train', 'Typed.', 60, 80, 'needs_review', 'c');
    INSERT INTO field_resolution_decision_sources (id, contract_id, source) VALUES ('s2', 'k2', 'manual');
    INSERT INTO field_resolution_run_deltas (id, current_run_id, previous_run_id, fields_changed_json,
      confidence_delta_json, setting_influence_json, created_at)
      VALUES ('d2', 'r2', 'r1', '["title"]', '{"title": -20.0}', '{}', 'c');
  )sql");
  auto run = app.invoke("field_resolution_get_run", Json{{"listingId", " L1 "}});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ((*run)["id"], "r2");
  EXPECT_TRUE((*run)["operation_id"].is_string());
  ASSERT_EQ((*run)["contracts"].size(), 1u);
  // Nothing of the action is stored, so all three parts are fallbacks, the path included. A stored
  // path would be kept.
  EXPECT_EQ((*run)["contracts"][0]["next_best_action"],
            Json::parse(R"({"action_code": "review_field", "label": "Review title evidence",
                            "ui_path": "Field Resolution > Diagnostics"})"));
  // 60 - 80 = -20: a score below the threshold gives a negative delta.
  EXPECT_EQ((*run)["contracts"][0]["delta_to_threshold"], -20.0);

  auto delta = app.invoke("field_resolution_get_delta", Json{{"listingId", "L1"}});
  ASSERT_TRUE(delta) << delta.error();
  EXPECT_EQ((*delta)["previous_run_id"], "r1");
  EXPECT_EQ((*delta)["fields_changed_json"], Json::array({"title"}));
  // This number comes from the stored delta row; r1 has no score it could be computed from.
  EXPECT_EQ((*delta)["confidence_delta_json"]["title"], -20.0);
}

// Text and fractions are both refused: 1.5 is a JSON number but not an integer. The call with no
// arguments fails as well, since the listing id is required.
TEST_F(RunsCommands, PagingArgumentsMustBeIntegers) {
  EXPECT_FALSE(app.invoke("list_field_decisions", Json{{"listingId", "L1"}, {"limit", "ten"}}));
  EXPECT_FALSE(app.invoke("list_field_decisions", Json{{"listingId", "L1"}, {"offset", 1.5}}));
  EXPECT_FALSE(app.invoke("list_field_decisions", Json::object()));
  // A null limit counts as not given, and -3 passes because it is an integer; the check is on the
  // type, not the range.
  auto ok = app.invoke("list_field_decisions", Json{{"listingId", "L1"}, {"limit", nullptr}, {"offset", -3}});
  ASSERT_TRUE(ok) << ok.error();
}

}  // namespace
}  // namespace kerbonix
