// The policy change commands through the real dispatch: a preview, its apply,
// a second apply of the same preview and the rollback, as the settings row
// sees them; and a preview that expires while the user looks at it.

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "support/temp_app.hpp"
#include "policy_fixture.hpp"

namespace kerbonix {
namespace {

using namespace std::chrono_literals;

// These tests call the preview, apply and rollback commands by name, with JSON going in and out as
// a caller sends it. Each step feeds the next: the preview's id and confirm_token go into the
// apply, and the apply's rollback_snapshot_id goes into the rollback. The settings row is read
// directly from the database between steps to see what each command really changed.
class PolicyCommands : public ::testing::Test {
 protected:
  // Declared before the app, so it is constructed first and destroyed last.
  testing::FixedClock clock;
  testing::TempApp app;

  // The outer check is for a failed query, which fails the test; the inner one is for a missing
  // row, which is an ordinary nullopt.
  std::optional<std::string> setting(std::string_view key) {
    auto row = db::pool_query_one(*app.state().db, "SELECT value FROM settings WHERE key = ?1", key);
    EXPECT_TRUE(row);
    if (!row || !*row) return std::nullopt;
    return (*row)->opt_text(0);
  }

  // Uses EXPECT because a fatal ASSERT works only in functions returning void. A failed preview
  // therefore yields a null Json.
  Json preview(std::string_view value) {
    auto p = app.invoke("field_resolution_preview_policy_change",
                        Json{{"changeRequest", {{"setting", "resolver_similarity_threshold"}, {"value", value}}}});
    EXPECT_TRUE(p) << p.error();
    return p ? *p : Json();
  }
};

TEST_F(PolicyCommands, PreviewApplyStaleApplyAndRollbackMoveTheSettingsRow) {
  // The starting value may be present or absent; the later checks only compare against it.
  const std::optional<std::string> before = setting("resolver_similarity_threshold");
  const Json p = preview("0.91");
  EXPECT_EQ(p["to_value"], "0.91");
  EXPECT_EQ(setting("resolver_similarity_threshold"), before);

  const Json args = {{"previewId", p["id"]}, {"confirmToken", p["confirm_token"]}};
  auto applied = app.invoke("field_resolution_apply_policy_change", args);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(setting("resolver_similarity_threshold"), "0.91");
  EXPECT_EQ((*applied)["from_value"], before ? Json(*before) : Json(nullptr));
  // The events add up over the test: one after the preview and the apply, so the preview sent
  // none. The total of two at the end shows that the refused second apply sent none either.
  EXPECT_EQ(app.app().events_named(services::kSettingsChangedEvent).size(), 1u);

  auto again = app.invoke("field_resolution_apply_policy_change", args);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "FIELD_RESOLUTION_PREVIEW_STALE");

  auto restored = app.invoke("field_resolution_rollback_policy_change",
                             Json{{"snapshotId", (*applied)["rollback_snapshot_id"]}});
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ((*restored)["restored_keys"], Json::array({"resolver_similarity_threshold"}));
  EXPECT_EQ(setting("resolver_similarity_threshold"), before);
  EXPECT_EQ(app.app().events_named(services::kSettingsChangedEvent).size(), 2u);
}

TEST_F(PolicyCommands, APreviewOlderThanAnHourIsStale) {
  const Json p = preview("0.5");
  // One millisecond past the 60-minute limit, with the same arguments that would otherwise apply.
  clock.advance(60min + 1ms);
  auto applied = app.invoke("field_resolution_apply_policy_change",
                            Json{{"previewId", p["id"]}, {"confirmToken", p["confirm_token"]}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "FIELD_RESOLUTION_PREVIEW_STALE");
}

TEST_F(PolicyCommands, ArgumentsAreRequired) {
  EXPECT_FALSE(app.invoke("field_resolution_preview_policy_change", Json::object()));
  auto blank = app.invoke("field_resolution_rollback_policy_change", Json{{"snapshotId", " "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "Snapshot ID is required.");
}

}  // namespace
}  // namespace kerbonix
