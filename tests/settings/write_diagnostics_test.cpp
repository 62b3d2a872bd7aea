/*
 * Tracks database writes in progress and checks the diagnostics made from them. Beginning a write
 * registers it under a sequence number, recording a step updates the entry and may send an event
 * summarising all active writes, and ending it removes the entry. The registry lives in the app
 * state behind a mutex, so the tests lock it before looking inside. Time comes from a clock moved
 * by hand, which makes timestamps and durations exact. The last test covers how the text of a
 * SQLite error is classified.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "services/app_state.hpp"
#include "core/clock.hpp"
#include "settings/db_write_diagnostics.hpp"
#include "settings/settings_write_steps.hpp"
#include "settings_test_app.hpp"
#include "support/recording_app_handle.hpp"

namespace kerbonix::settings {
namespace {

using kerbonix::testing::RecordingAppHandle;
using kerbonix::testing::ScopedEnvironment;
using namespace std::chrono_literals;

// Steps as the settings commands report them.
constexpr const DbWriteStep& kStep = kSetSettingUpsertStart;
// Recording this step sets the status to "failed"; it names no expected next phase, so that member
// is left out of the event.
constexpr const DbWriteStep& kErrorStep = kSetSettingFailed;
constexpr const DbWriteStep& kCompletedStep = kCommandCompleted;

// A clock the test moves by hand.
class ManualClock {
 public:
  // The hooks capture this object, so it must stay alive and in place while they are installed.
  // The sleep hook moves the steady clock forward instead of blocking.
  ManualClock() {
    set_clock_override(
        {[this] { return utc_; }, [this] { return steady_; },
         [this](std::chrono::nanoseconds d) { steady_ += std::chrono::duration_cast<SteadyTime::duration>(d); }});
  }
  // Removes hooks that would otherwise point to a destroyed object.
  ~ManualClock() { set_clock_override({}); }
  // Moves both clocks by the same amount, so a timestamp and a duration taken afterwards agree.
  void advance(std::chrono::nanoseconds d) {
    utc_ += std::chrono::duration_cast<SystemTime::duration>(d);
    steady_ += std::chrono::duration_cast<SteadyTime::duration>(d);
  }

 private:
  // 2025-03-04T05:06:07.123Z
  SystemTime utc_ = SystemTime{std::chrono::milliseconds{1741064767123}};
  SteadyTime steady_{std::chrono::hours{1}};
};

// The clock is declared first, so it is in place before the state and the app handle are built and
// is removed only after they are gone.
class WriteDiagnostics : public ::testing::Test {
 protected:
  ManualClock clock;
  AppState state;
  RecordingAppHandle app;

  db::ActiveDbWrite begin(std::string command, std::optional<std::string> listing = std::nullopt) {
    return begin_tracked_db_write(*state.db_writes, command, "op", std::move(listing), std::nullopt, std::nullopt,
                                  std::nullopt);
  }
  // Returns a copy made under the lock. The write must still be active, since at() throws for a
  // sequence that is not in the map.
  db::TrackedDbWrite entry(std::uint64_t sequence) {
    std::lock_guard lock(state.db_writes->mutex);
    return state.db_writes->active.at(sequence);
  }
};

TEST_F(WriteDiagnostics, SequencesStartAtOneAndSummariesListWritesBySequence) {
  auto first = begin("set_setting");
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(first.write_id, "app-db-write-1");
  EXPECT_EQ(first.started_at, "2025-03-04T05:06:07.123+00:00");
  auto second = begin("apply_field_values");
  auto third = begin("set_automation_settings");
  end_tracked_db_write(*state.db_writes, first.sequence);
  end_tracked_db_write(*state.db_writes, first.sequence);  // a second end changes nothing

  clock.advance(1500ms);
  // The sequence passed in marks the reporting write. Of the two still active the third is that
  // one, which leaves one other.
  const ActiveDbWritesSummary summary = summarize_active_db_writes(*state.db_writes, third.sequence);
  EXPECT_EQ(summary.active_write_count, 2u);
  EXPECT_EQ(summary.other_active_write_count, 1u);
  EXPECT_EQ(summary.active_write_ids, "app-db-write-2,app-db-write-3");
  EXPECT_EQ(summary.active_write_commands, "apply_field_values,set_automation_settings");
  const Json json = active_db_writes_to_json(summary);
  ASSERT_EQ(json["activeWrites"].size(), 2u);
  const Json& report = json["activeWrites"][0];
  EXPECT_EQ(report.size(), 13u);
  EXPECT_EQ(report["dbWriteSequence"], second.sequence);
  // The clock moved 1500 ms after the write began, and the report measures up to the moment of the
  // summary.
  EXPECT_EQ(report["dbWriteDurationMs"], 1500);
  EXPECT_TRUE(report["listingId"].is_null());
  EXPECT_EQ(report["dbStage"], "started");
  EXPECT_EQ(report["dbWriteStatus"], "active");
  // No step has been recorded, so the update time is still the start time.
  EXPECT_EQ(report["updatedAt"], report["startedAt"]);
}

TEST_F(WriteDiagnostics, OutsideDevAndTestNothingIsEmittedAndEntriesKeepTheirStage) {
  // The name has to match exactly: "Dev" with a capital and " test" with a leading space are both
  // treated like an unset environment.
  for (std::optional<std::string> env :
       {std::optional<std::string>{}, std::optional<std::string>{"Dev"}, std::optional<std::string>{"production"},
        std::optional<std::string>{" test"}}) {
    ScopedEnvironment scoped(env);
    auto write = begin("set_setting");
    record_db_write_step(app, state, write, kStep, Json::object());
    // Outside those environments recording does not touch the entry either, so the stage stays at
    // its initial value.
    EXPECT_EQ(entry(write.sequence).stage, "started") << env.value_or("(unset)");
    EXPECT_EQ(entry(write.sequence).status, "active");
    end_tracked_db_write(*state.db_writes, write.sequence);
  }
  EXPECT_TRUE(app.events().empty());
}

TEST_F(WriteDiagnostics, UnderTestEachStepIsOneEventWithSortedMembersAndTheStepWinning) {
  ScopedEnvironment scoped("test");
  auto other = begin("apply_field_values");
  auto write = begin_tracked_db_write(*state.db_writes, "set_setting", "set_setting", "L1", "theme", std::nullopt, 3);
  clock.advance(2s);
  Json attributes = Json::object();
  // Two of these names collide with members the step supplies. The step's values win, giving
  // "app-db-write-phase" and 2 active writes in place of 99, while the redaction flag has no rival
  // and passes through.
  attributes["event"] = "from-attributes";
  attributes["settingValueRedacted"] = true;
  attributes["activeWriteCount"] = 99;
  record_db_write_step(app, state, write, kStep, attributes);

  const auto events = app.events_named(kDbWriteDiagnosticEvent);
  ASSERT_EQ(events.size(), 1u);
  const Json& p = events[0].payload;
  EXPECT_EQ(p["event"], "app-db-write-phase");
  EXPECT_EQ(p["settingValueRedacted"], true);
  EXPECT_EQ(p["activeWriteCount"], 2);
  EXPECT_EQ(p["otherActiveWriteCount"], 1);
  EXPECT_EQ(p["activeWriteIds"], other.write_id + "," + write.write_id);
  EXPECT_EQ(p["flowId"], "flow|persistence|" + write.write_id);
  EXPECT_EQ(p["entityId"], write.write_id);
  EXPECT_EQ(p["workflow"], "persistence");
  EXPECT_EQ(p["featureKey"], "appDbWrite");
  EXPECT_EQ(p["entityKind"], "database-write");
  EXPECT_EQ(p["expectedNext"], "effect");
  EXPECT_EQ(p["listingId"], "L1");
  EXPECT_EQ(p["settingKey"], "theme");
  EXPECT_EQ(p["changeCount"], 3);
  EXPECT_EQ(p["dbWriteDurationMs"], 2000);
  EXPECT_EQ(p["dbWriteStartedAt"], "2025-03-04T05:06:07.123+00:00");
  // In the event an absent value is left out altogether, whereas the summary of active writes
  // reports a missing listing as null.
  EXPECT_FALSE(p.contains("fieldPath"));
  // The reporting write is summarised with its new stage.
  EXPECT_EQ(p["activeWrites"][1]["dbStage"], "setting-upsert-start");
  // Two seconds after the start: the entry is updated before the summary is taken, so the event
  // shows the new stage and not the previous one.
  EXPECT_EQ(p["activeWrites"][1]["updatedAt"], "2025-03-04T05:06:09.123+00:00");
  std::vector<std::string> keys;
  for (const auto& [key, value] : p.items()) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  // A step without an expected phase and a write without a listing.
  auto bare = begin("set_setting");
  // Attributes that are not an object add nothing, and the event is still sent.
  record_db_write_step(app, state, bare, kErrorStep, Json("not an object"));
  const Json q = app.events_named(kDbWriteDiagnosticEvent).back().payload;
  EXPECT_FALSE(q.contains("expectedNext"));
  EXPECT_FALSE(q.contains("listingId"));
  EXPECT_FALSE(q.contains("changeCount"));
  EXPECT_EQ(q["dbWriteStatus"], "failed");
  EXPECT_EQ(entry(bare.sequence).status, "failed");
}

// Delivery and bookkeeping are separate: the send fails, the caller is not told, and the entry has
// moved on to the new stage all the same.
TEST_F(WriteDiagnostics, AnUndeliverableDiagnosticIsDropped) {
  ScopedEnvironment scoped("dev");
  app.fail_emits("window closed");
  auto write = begin("set_setting");
  record_db_write_step(app, state, write, kStep, Json::object());
  EXPECT_EQ(entry(write.sequence).stage, "setting-upsert-start");
}

Result<int> locked_database() { return fail("database is locked"); }

// A writer that leaves early, by failure or by throwing, must not leave its
// write registered: every later diagnostic would count it as in flight.
Result<int> write_that_fails_early(platform::AppHandle& app, AppState& state, std::uint64_t* sequence) {
  TrackedDbWriteScope write(app, state, "set_setting", "set_setting", std::nullopt, "theme", std::nullopt,
                            std::nullopt);
  *sequence = write.write().sequence;
  write.record(kStep);
  // TRY returns the failure from here, so finish() is never reached and only the scope's
  // destructor can end the write.
  const int value = TRY(locked_database());
  write.finish(kCompletedStep);
  return value;
}

TEST_F(WriteDiagnostics, AScopedWriteEndsOnEveryWayOut) {
  ScopedEnvironment scoped("test");
  // Counts under the registry's mutex; the lock is released before the number is compared.
  const auto active = [&] {
    std::lock_guard lock(state.db_writes->mutex);
    return state.db_writes->active.size();
  };

  std::uint64_t sequence = 0;
  EXPECT_EQ(write_that_fails_early(app, state, &sequence).error(), "database is locked");
  EXPECT_EQ(sequence, 1u);
  EXPECT_EQ(active(), 0u);

  EXPECT_THROW(
      {
        TrackedDbWriteScope write(app, state, "set_setting", "set_setting", std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt);
        ASSERT_EQ(active(), 1u);
        throw std::runtime_error("interrupted");
      },
      std::runtime_error);
  EXPECT_EQ(active(), 0u);

  // Finishing reports the closing step and ends at once, before the scope
  // does; the end that follows changes nothing, not even a later write.
  {
    TrackedDbWriteScope write(app, state, "set_automation_settings", "set_automation_settings", "L1", std::nullopt,
                              std::nullopt, 2);
    // The closing event is sent while the write is still registered, so it counts itself and
    // reports 1 active write; the entry is removed right after.
    write.finish(kCompletedStep);
    EXPECT_EQ(active(), 0u);
    const Json last = app.events_named(kDbWriteDiagnosticEvent).back().payload;
    EXPECT_EQ(last["dbWriteId"], write.write().write_id);
    EXPECT_EQ(last["dbWriteStatus"], "success");
    EXPECT_EQ(last["activeWriteCount"], 1);
    // Begun after the first write has ended, so the repeated end() below would show if it removed
    // anything other than its own sequence.
    auto next = begin("apply_field_values");
    write.end();
    EXPECT_EQ(active(), 1u);
    end_tracked_db_write(*state.db_writes, next.sequence);
  }
  EXPECT_EQ(active(), 0u);
}

// The kind comes from the wording, the code from the digits after "code:". The two are
// independent: a busy text without a number is still a lock error, and "code: abc" yields no code.
TEST(LabelSqliteWriteError, ClassifiesByTextAndCode) {
  struct Case {
    std::string text;
    std::string kind;
    Json code;
    Json label;
  };
  // 517 is 5 + 2 × 256, an extended form of the busy code 5, and each has its own label. Code 19
  // is reported but gets no label. Codes are kept as text, not as numbers.
  const std::vector<Case> cases = {
      {"error returned from database: (code: 517) database is locked", "database_locked", "517",
       "SQLITE_BUSY_SNAPSHOT"},
      {"error returned from database: (code: 5) database is locked", "database_locked", "5", "SQLITE_BUSY"},
      {"SQLITE_BUSY somewhere", "database_locked", nullptr, nullptr},
      {"UNIQUE constraint failed: settings.key", "constraint", nullptr, nullptr},
      {"error returned from database: (code: 19) FOREIGN KEY constraint failed", "constraint", "19", nullptr},
      {"no rows returned by a query that expected to return at least one row", "not_found", nullptr, nullptr},
      {"Listing not found. Refresh the list.", "not_found", nullptr, nullptr},
      {"code: abc", "unknown", nullptr, nullptr},
      {"", "unknown", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const Json label = label_sqlite_write_error(c.text);
    EXPECT_EQ(label["error"], c.text);
    EXPECT_EQ(label["dbErrorKind"], c.kind) << c.text;
    EXPECT_EQ(label["sqliteErrorCode"], c.code) << c.text;
    EXPECT_EQ(label["sqliteErrorLabel"], c.label) << c.text;
    // The lock flag follows the kind alone, so it is also set when no code could be read.
    EXPECT_EQ(label["dbWriteLockError"], c.kind == "database_locked") << c.text;
  }
}

}  // namespace
}  // namespace kerbonix::settings
