// Applying a previewed policy change and rolling it back: the order of the
// checks, the 60-minute window, what one apply writes, and what a rollback
// restores.

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "records/encode.hpp"
#include "resolution/runs/policy_apply.hpp"
#include "resolution/runs/policy_rules.hpp"
#include "services/events.hpp"
#include "policy_fixture.hpp"

namespace kerbonix::resolution::runs {
namespace {

using namespace std::chrono_literals;
using testing::SqlColumns;

// These tests write preview, setting and snapshot rows straight into a schema database, call the
// apply or the rollback, and read the tables and the recorded events back. Previews and applies
// take their time from the same fixed clock, so a row's age is set by moving its created_at. An
// apply turns a preview into a new setting value plus a snapshot of the old one, and the
// snapshot's id is what a rollback needs to undo it. Refusals are checked for what they leave
// untouched as well as for their error.
class PolicyApply : public testing::PolicyDbTest {};

// Several rows carry two faults, and the expected error shows which check comes first. The order
// they pin is: arguments and id, token, completeness, credential key, already applied, role, and
// then age and the stored value. For example, the expired preview with role Admin answers with the
// role error, because 03:00 is over two hours before the clock's 05:06 but the role is looked at
// earlier.
TEST_F(PolicyApply, ChecksRunInOrderAndTheFirstFaultAnswers) {
  const struct {
    std::string_view name;
    SqlColumns preview;
    std::string_view id;
    std::string_view token;
    std::string_view expected;
  } cases[] = {
      {"blank id", {}, "  ", "tok", kPolicyPreviewRequired},
      {"blank token", {}, "p", " ", kPolicyPreviewRequired},
      {"unknown id", {}, "nope", "tok", kPolicyPreviewRequired},
      {"token differs, setting blank", {{"setting", "' '"}}, "p", "other", kPolicyPreviewRequired},
      {"stored token with spaces", {{"confirm_token", "' tok '"}}, "p", "tok", kPolicyPreviewRequired},
      {"new value blank, already applied", {{"to_value", "'  '"}, {"applied_at", "'x'"}}, "p", "tok",
       decision_ledger::kContractIncomplete},
      {"credential key", {{"setting", "'cloud_app_token'"}}, "p", "tok", kPolicyCredentialSettingRefused},
      {"applied, role not allowed", {{"applied_at", "'x'"}, {"requested_by_role", "'user'"}}, "p", "tok",
       kPolicyPreviewStale},
      {"role Admin, expired", {{"requested_by_role", "'Admin'"}, {"created_at", "'2026-03-04T03:00:00+00:00'"}}, "p",
       "tok", kPolicyRoleForbidden},
      {"critical identifier key, user", {{"setting", "'x_critical_identifier'"}, {"requested_by_role", "'user'"}},
       "p", "tok", kPolicyRoleForbidden},
      {"created_at not a time", {{"created_at", "'yesterday'"}}, "p", "tok", kPolicyPreviewStale},
      {"setting changed since", {{"from_value", "'1'"}}, "p", "tok", kPolicyPreviewStale},
  };
  // This matches the default from_value of add_preview, so the row with an unreadable created_at
  // fails on its time and not on a changed setting.
  set_setting("resolver_consensus_boost", "2");
  for (const auto& c : cases) {
    db.exec("DELETE FROM field_resolution_policy_previews");
    add_preview("p", c.preview);
    auto applied = apply_policy_change(app, pool(), c.id, c.token);
    ASSERT_FALSE(applied) << c.name;
    EXPECT_EQ(applied.error(), c.expected) << c.name;
  }
  // The refusals leave the setting as seeded, take no snapshot and send no event.
  EXPECT_EQ(setting("resolver_consensus_boost"), "2");
  EXPECT_EQ(count("field_resolution_policy_snapshots"), 0);
  EXPECT_TRUE(app.events_named(services::kSettingsChangedEvent).empty());
}

// The limit itself still counts as fresh: an age of exactly 60 minutes applies and one nanosecond
// more is stale. A preview dated five minutes ahead of the clock is accepted too.
TEST_F(PolicyApply, APreviewLastsSixtyMinutesToTheNanosecond) {
  const struct {
    std::chrono::nanoseconds age;
    bool fresh;
  } cases[] = {
      {60min, true},
      {60min + 1ns, false},
      {60min + 1ms, false},
      {-5min, true},  // dated ahead
  };
  for (const auto& c : cases) {
    // A fresh case leaves the setting at 3. Without this reset the next case would be stale
    // because the value changed, and the age check would go untested.
    db.exec("DELETE FROM field_resolution_policy_previews; DELETE FROM settings WHERE key = 'resolver_consensus_boost'");
    set_setting("resolver_consensus_boost", "2");
    // The age is negated to reach back from the clock: 60 minutes before 05:06:07 gives a
    // created_at of 04:06:07, and -5 minutes gives 05:11:07.
    add_preview("p", {{"created_at", "'" + time_text(-c.age) + "'"}});
    auto applied = apply_policy_change(app, pool(), "p", "tok");
    EXPECT_EQ(applied.has_value(), c.fresh) << c.age.count();
    if (!c.fresh) {
      EXPECT_EQ(applied.error(), kPolicyPreviewStale);
    }
  }
}

// A preview made when the setting had no value must still apply if there is no row or only blanks
// now. Any real text, such as "x", means the setting changed in between.
TEST_F(PolicyApply, AMissingOrBlankValueMatchesAMissingFromValue) {
  const struct {
    std::optional<std::string_view> current;
    bool applies;
  } cases[] = {{std::nullopt, true}, {"   ", true}, {"x", false}};
  for (const auto& c : cases) {
    db.exec("DELETE FROM field_resolution_policy_previews; DELETE FROM settings WHERE key = 'auto_fill_extraction'");
    // The nullopt case skips the write, so the setting has no row at all.
    if (c.current) set_setting("auto_fill_extraction", *c.current);
    // Role user is enough here because auto_fill_extraction is not a high-impact setting; a
    // resolver key would be refused for its role.
    add_preview("p", {{"setting", "'auto_fill_extraction'"}, {"from_value", "NULL"}, {"requested_by_role", "'user'"}});
    auto applied = apply_policy_change(app, pool(), "p", "tok");
    EXPECT_EQ(applied.has_value(), c.applies) << c.current.value_or("(none)");
  }
}

TEST_F(PolicyApply, OneApplyWritesSettingSnapshotAndMarkWithOneTimestamp) {
  // The spaces differ on purpose: " 2 " in the settings and "2 " in the preview count as the same
  // value, since both are trimmed before they are compared.
  set_setting("resolver_consensus_boost", " 2 ");
  add_preview("p", {{"from_value", "'2 '"}, {"to_value", "' 3 '"}, {"setting", "' resolver_consensus_boost'"},
                    {"requested_by_role", "' admin '"}});
  // Moving the clock separates the apply time from the preview's created_at, so a timestamp copied
  // from the preview would show up below.
  clock.advance(1500ms);
  auto applied = apply_policy_change(app, pool(), " p ", " tok ");
  ASSERT_TRUE(applied) << applied.error();

  const std::string now = clock.text();
  EXPECT_EQ(now, "2026-03-04T05:06:08.500+00:00");
  // The whole encoded text is compared, which fixes the member order as well as the trimmed
  // values. The snapshot id is new on each apply, so it is taken from the result.
  EXPECT_EQ(records::encode_text(*applied),
            R"({"preview_id":"p","setting":"resolver_consensus_boost","from_value":"2","to_value":"3","applied_at":")" +
                now + R"(","rollback_snapshot_id":")" + applied->rollback_snapshot_id + R"("})");
  EXPECT_EQ(setting("resolver_consensus_boost"), "3");
  EXPECT_EQ(text("SELECT updated_at FROM settings WHERE key = 'resolver_consensus_boost'"), now);
  // The snapshot keeps the raw " 2 " although the result reports "2", so a rollback puts back
  // exactly what was stored.
  EXPECT_EQ(text("SELECT settings_json FROM field_resolution_policy_snapshots"),
            R"({"resolver_consensus_boost":" 2 "})");
  EXPECT_EQ(text("SELECT reason FROM field_resolution_policy_snapshots"), "field_resolution_apply_policy_change:p");
  EXPECT_EQ(text("SELECT actor_id FROM field_resolution_policy_snapshots"), "local_user");
  EXPECT_EQ(text("SELECT created_at FROM field_resolution_policy_snapshots"), now);
  EXPECT_EQ(text("SELECT restored_at FROM field_resolution_policy_snapshots"), std::nullopt);
  // In SQL, joining with || gives NULL as soon as one part is NULL, so this comparison also proves
  // that all three columns were filled.
  EXPECT_EQ(text("SELECT applied_at || '|' || rollback_available || '|' || rollback_snapshot_id FROM "
                 "field_resolution_policy_previews"),
            now + "|1|" + applied->rollback_snapshot_id);

  const auto events = app.events_named(services::kSettingsChangedEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, Json::parse(R"({"affects_resolution": true})"));

  // The same preview again is stale and changes nothing.
  auto again = apply_policy_change(app, pool(), "p", "tok");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kPolicyPreviewStale);
  EXPECT_EQ(count("field_resolution_policy_snapshots"), 1);
}

// The null in the snapshot records that there was no value before. A rollback reads it as an order
// to take the value away again, not to store an empty text.
TEST_F(PolicyApply, ASettingWithoutARowIsRecordedAsNullAndInserted) {
  add_preview("p", {{"setting", "'auto_fill_extraction'"}, {"from_value", "NULL"}, {"to_value", "'strict'"}});
  auto applied = apply_policy_change(app, pool(), "p", "tok");
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->from_value, std::nullopt);
  EXPECT_TRUE(serialize_policy_apply_result(*applied)["from_value"].is_null());
  EXPECT_EQ(setting("auto_fill_extraction"), "strict");
  EXPECT_EQ(text("SELECT settings_json FROM field_resolution_policy_snapshots"), R"({"auto_fill_extraction":null})");
}

TEST_F(PolicyApply, ACommittedChangeSucceedsWhenTheEventCannotBeSent) {
  // Failing here would make the user's retry answer STALE for a change that is saved.
  set_setting("resolver_consensus_boost", "2");
  add_preview("p");
  app.fail_emits("the window is gone");
  auto applied = apply_policy_change(app, pool(), "p", "tok");
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(setting("resolver_consensus_boost"), "3");

  // The snapshot id from the apply still works although its event could not be sent, so the saved
  // change can be undone.
  auto restored = rollback_policy_change(app, pool(), applied->rollback_snapshot_id);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(setting("resolver_consensus_boost"), "2");
}

// Snapshots are written by hand here, so a rollback can be given shapes that the apply tests do
// not produce, such as blank keys, arrays or trailing text.
class PolicyRollback : public testing::PolicyDbTest {
 protected:
  // Both arguments are pasted between single quotes, so they must not contain one. The created_at
  // of 'x' is no time, and rollbacks succeed with it, so they do not depend on the snapshot's age.
  void add_snapshot(std::string_view id, std::string_view settings_json) {
    db.exec(testing::insert_row_sql("field_resolution_policy_snapshots",
                                    {{"id", "'" + std::string(id) + "'"},
                                     {"settings_json", "'" + std::string(settings_json) + "'"},
                                     {"created_at", "'x'"}},
                                    {}));
  }
};

TEST_F(PolicyRollback, RestoresEachRecordedValueInKeyOrder) {
  set_setting("a", "1");
  set_setting("b", "old");
  // One value of each kind: null removes the setting, a string is stored as it stands with its
  // trailing space, and a number, boolean or object is stored as compact JSON text. Keys are
  // trimmed before they are used.
  add_snapshot("s1", R"({"a": null, " b ": "x ", "c": 5, "d": true, "e": {"k": [1, "two"]}})");
  auto restored = rollback_policy_change(app, pool(), " s1 ");
  ASSERT_TRUE(restored) << restored.error();

  // The untrimmed key " b " sorts before "a".
  EXPECT_EQ(restored->restored_keys, (std::vector<std::string>{"b", "a", "c", "d", "e"}));
  EXPECT_EQ(setting("a"), std::nullopt);
  EXPECT_EQ(setting("b"), "x ");
  EXPECT_EQ(setting("c"), "5");
  EXPECT_EQ(setting("d"), "true");
  EXPECT_EQ(setting("e"), R"({"k":[1,"two"]})");
  EXPECT_EQ(restored->restored_at, clock.text());
  EXPECT_EQ(text("SELECT updated_at FROM settings WHERE key = 'c'"), clock.text());
  EXPECT_EQ(text("SELECT restored_at || '|' || restored_by FROM field_resolution_policy_snapshots"),
            clock.text() + "|field_resolution_rollback");
  EXPECT_EQ(records::encode(*restored),
            Json({{"snapshot_id", "s1"},
                  {"restored_at", clock.text()},
                  {"restored_by", "field_resolution_rollback"},
                  {"restored_keys", {"b", "a", "c", "d", "e"}}}));
  // Five restored keys still send a single event.
  EXPECT_EQ(app.events_named(services::kSettingsChangedEvent).size(), 1u);

  // Restoring again moves restored_at forward.
  clock.advance(2s);
  // A snapshot is not used up by a rollback, unlike a preview, which can be applied once.
  auto again = rollback_policy_change(app, pool(), "s1");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->restored_at, clock.text());
}

TEST_F(PolicyRollback, RefusalsChangeNothing) {
  set_setting("a", "1");
  add_snapshot("array", R"(["a"])");
  // The text begins with a complete object that would remove "a". The rollback must reject the
  // whole text and not act on the part that parses.
  add_snapshot("broken", R"({"a": null} trailing)");
  const struct {
    std::string_view id;
    std::string_view expected;
  } cases[] = {
      {"  ", kSnapshotIdRequired},
      {"missing", kSnapshotNotFound},
      {"array", decision_ledger::kContractIncomplete},
      {"broken", decision_ledger::kContractIncomplete},
  };
  for (const auto& c : cases) {
    auto restored = rollback_policy_change(app, pool(), c.id);
    ASSERT_FALSE(restored) << c.id;
    EXPECT_EQ(restored.error(), c.expected) << c.id;
  }
  EXPECT_EQ(setting("a"), "1");
  EXPECT_EQ(text("SELECT COUNT(*) FROM field_resolution_policy_snapshots WHERE restored_at IS NOT NULL"), "0");
  EXPECT_TRUE(app.events_named(services::kSettingsChangedEvent).empty());
}

// A key that is blank after trimming is skipped, not treated as an error, so the rollback succeeds
// with nothing restored and still marks the snapshot.
TEST_F(PolicyRollback, ASnapshotOfOnlyBlankKeysOnlyMarksTheSnapshot) {
  add_snapshot("s", R"({"   ": "x"})");
  auto restored = rollback_policy_change(app, pool(), "s");
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(restored->restored_keys.empty());
  // Trimming in the query finds a blank key whether it was stored with its spaces or without them.
  EXPECT_EQ(text("SELECT COUNT(*) FROM settings WHERE trim(key) = ''"), "0");
  EXPECT_EQ(text("SELECT restored_by FROM field_resolution_policy_snapshots"), "field_resolution_rollback");
}

}  // namespace
}  // namespace kerbonix::resolution::runs
