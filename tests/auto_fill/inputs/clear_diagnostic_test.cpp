// The clear's diagnostics carry Auto Fill's flow and the listing they clear.

#include <gtest/gtest.h>

#include <string>

#include "auto_fill/inputs/clear_diagnostic.hpp"
#include "services/app_state.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_environment.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

using kerbonix::testing::RecordingAppHandle;
using kerbonix::testing::ScopedEnvironment;

TEST(AutoFillClearDiagnostic, UnderTestAStepCarriesTheClearIdentityAndDetails) {
  // The environment decides whether a diagnostic goes out: under "test" it does, under
  // "production", in the next test, it doesn't.
  ScopedEnvironment scoped("test");
  AppState state;
  RecordingAppHandle app;
  // Starting the write gives it the write_id that the flow id is built from below.
  const db::ActiveDbWrite write = settings::begin_tracked_db_write(
      *state.db_writes, "clear_auto_fill_values", "clear_auto_fill_values", "L1", std::nullopt, std::nullopt, 2);
  Json details = Json::object();
  details["changeCount"] = 2;
  details["unfillReason"] = "auto_unfilled";
  emit_auto_fill_clear_diagnostic(app, state, write, "L1",
                                  {.event = "auto-fill-backend-clear-db-phase",
                                   .stage = "transaction-begin-start",
                                   .status = "running",
                                   .phase = "state",
                                   .decision = "accepted",
                                   .reason = "transaction_started",
                                   .expected_next = "effect"},
                                  details);

  const auto events = app.events_named(settings::kDbWriteDiagnosticEvent);
  // The step goes out once, under the event name shared by database write diagnostics.
  ASSERT_EQ(events.size(), 1u);
  const Json& p = events[0].payload;
  EXPECT_EQ(p["event"], "auto-fill-backend-clear-db-phase");
  EXPECT_EQ(p["workflow"], "automation");
  // The flow id ends in the write's own id, so the steps of one clear can be grouped and told
  // apart from those of another.
  EXPECT_EQ(p["flowId"], "flow|automation|auto-fill|backend-clear|" + write.write_id);
  EXPECT_EQ(p["featureKey"], "autoFill");
  EXPECT_EQ(p["entityKind"], "listing");
  EXPECT_EQ(p["entityId"], "L1");
  // The names change on the way out: stage is sent as dbStage and expected_next as expectedNext.
  EXPECT_EQ(p["dbStage"], "transaction-begin-start");
  EXPECT_EQ(p["expectedNext"], "effect");
  // Details are merged into the top level of the payload, beside the identity members, and not
  // nested under a key of their own.
  EXPECT_EQ(p["unfillReason"], "auto_unfilled");
}

TEST(AutoFillClearDiagnostic, OutsideDevelopmentNothingIsSent) {
  ScopedEnvironment scoped("production");
  AppState state;
  RecordingAppHandle app;
  // The write is begun just as in the test above, so the environment is what keeps the event back.
  const db::ActiveDbWrite write = settings::begin_tracked_db_write(
      *state.db_writes, "clear_auto_fill_values", "clear_auto_fill_values", "L1", std::nullopt, std::nullopt, 0);
  emit_auto_fill_clear_diagnostic(app, state, write, "L1",
                                  {.event = "auto-fill-backend-clear-db-started", .stage = "command-received"},
                                  Json::object());
  EXPECT_TRUE(app.events_named(settings::kDbWriteDiagnosticEvent).empty());
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
