// The Auto Fill plan write: its three passes over the field write path on a
// real schema, and the choice of values the retry pass may overwrite.

#include "auto_fill/plan/plan_write.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auto_fill/plan/change_fixtures.hpp"
#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/write_errors.hpp"
#include "db/write_retry.hpp"
#include "listings/field_write.hpp"
#include "resolution/runs/score_persist.hpp"
#include "auto_fill/inputs/values.hpp"
#include "auto_fill/inputs/options.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testing::pick;

// Builds the smallest plan the write accepts. The index maps each field key to the position of its
// change and is filled before the vector is moved into the plan. Each path must have a field key,
// since the optional is dereferenced unchecked. With unfill_flags true, the write may clear or
// replace earlier picks of its own before filling; with false that pass stays out.
AutoFillGatesPlan plan_of(std::vector<ApplyFieldChange> changes, bool unfill_flags) {
  AutoFillGatesPlan plan;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    plan.change_index[*auto_fill::inputs::auto_fill_field_key(changes[i].field_path)] = i;
  }
  plan.changes = std::move(changes);
  plan.flags.has_known_source_values = unfill_flags;
  return plan;
}

// Keeps the order of the result, so a test can read from it which pass wrote what. A cleared field
// appears as its path with nothing after the equals sign, for example "title=".
std::vector<std::string> paths_of(const ApplyFieldValuesResult& result) {
  std::vector<std::string> out;
  for (const auto& applied : result.applied) out.push_back(applied.field_path + "=" + applied.value);
  return out;
}

// Runs the plan write against a database with the real schema. Most tests write once to leave a
// pick of Auto Fill's own and then write a second plan over it. Three passes then follow in order:
// the unfill pass clears or replaces own picks, the main pass fills empty fields, and the retry
// pass overwrites own picks the main pass had to skip. The order of the applied entries and the
// decision ledger show which pass acted.
class PlanWrite : public ::testing::Test {
 protected:
  // The text fields start empty so that a first write fills them, and updated_at has a fixed value
  // so that a test can tell whether the row was touched.
  PlanWrite() : db_("kerbonix-plan-write") {
    db_.exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[]', '{}', '', '{}', 'x', 'x', '[]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        created_at, updated_at)
      VALUES ('L1', 't1', 'draft', '', '', 0, '', '{}', 'x', '2026-01-01T00:00:00.000Z');
    )sql");
  }

  // One committed (or, for a dry run, rolled back) write of the plan.
  db::DbResult<ApplyFieldValuesResult> write(const AutoFillGatesPlan& plan, ApplyFieldOptions options = {}) {
    // The default applies when the caller left only_empty unset; an explicit false is kept.
    if (!options.only_empty) options.only_empty = true;
    auto conn = db_.pool().acquire();
    EXPECT_TRUE(conn);
    // All passes run inside this one transaction. IMMEDIATE takes SQLite's write lock at the start
    // instead of at the first changed row.
    EXPECT_TRUE((*conn)->exec("BEGIN IMMEDIATE"));
    auto result = write_auto_fill_plan_fields(**conn, ListingId::trusted("L1"), plan, options, score_requests_);
    // A failed write and a dry run both end in a rollback, so neither can leave changes for the
    // next write in the test.
    EXPECT_TRUE((*conn)->exec(result && !options.dry_run.value_or(false) ? "COMMIT" : "ROLLBACK"));
    return result;
  }

  // The user's own edit of a field, through the same write path.
  void user_sets(std::string path, std::string value) {
    // The actor and source mark this as the user's decision. It becomes the latest one for the
    // field, so Auto Fill no longer counts the value as its own pick.
    ApplyFieldChange change;
    change.field_path = std::move(path);
    change.value = std::move(value);
    change.source = "manual";
    change.action = "set";
    change.actor = "user";
    auto conn = db_.pool().acquire();
    // The ASSERT macros need a void function, and a failure here leaves this helper but not the
    // test that called it.
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(listings::apply_field_changes_to_listing(**conn, std::nullopt, ListingId::trusted("L1"), {change}, {}));
    ASSERT_TRUE((*conn)->exec("COMMIT"));
  }

  // The name is pasted into the statement, so pass a literal column name. A cleared field reads as
  // an empty string, which stays distinct from "<null>" and "<no row>".
  std::string column(const std::string& name) {
    auto conn = db_.pool().acquire();
    auto row = (*conn)->query_one("SELECT " + name + " FROM listings WHERE id = 'L1'");
    return row && *row ? (*row)->opt_text(0).value_or("<null>") : "<no row>";
  }
  // One line per decision in rowid order, with six columns separated by spaces. An empty value
  // leaves two spaces in a row, and a missing workflow owner shows as "-".
  std::string ledger() {
    auto conn = db_.pool().acquire();
    auto rows = (*conn)->query(
        "SELECT field_path, value, actor, action, COALESCE(workflow_owner, '-'), reasons_json FROM field_decisions "
        "WHERE listing_id = 'L1' ORDER BY rowid");
    std::string out;
    for (const auto& row : *rows) {
      for (std::size_t i = 0; i < 6; ++i) out += row.opt_text(i).value_or("") + (i < 5 ? " " : "\n");
    }
    return out;
  }

  kerbonix::testing::TempSchemaDb db_;
  // Shared by all writes of a test. An in-flight entry for the listing placed here keeps the
  // unfill pass from running.
  resolution::runs::ScoreRequestRegistry score_requests_;
};

// The unfill flag is on, but there is no earlier pick to clear, so not even updated_at moves. The
// caller's operation id still comes back.
TEST_F(PlanWrite, AnEmptyPlanWritesNothingAndAnswersTheListingAsItIs) {
  auto result = write(plan_of({}, true), {.operation_id = "op-1"});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_THAT(result->applied, IsEmpty());
  EXPECT_EQ(result->operation_id, "op-1");
  EXPECT_EQ(result->updated_at, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(ledger(), "");
}

// The first write leaves a pick in the title, so the second needs two passes: unfill replaces the
// title and the main pass fills the description. A single distinct id over both decisions shows it
// is made once, not per pass.
TEST_F(PlanWrite, WithoutAnOperationIdTheWriteMakesOneForAllPasses) {
  ASSERT_TRUE(write(plan_of({pick("title", "Old")}, true)));
  auto result = write(plan_of({pick("title", "New"), pick("description", "Desc")}, true));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->operation_id.size(), 36u);
  auto conn = db_.pool().acquire();
  auto ops = (*conn)->query("SELECT DISTINCT operation_id FROM field_decisions WHERE value IN ('New', 'Desc')");
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 1u);
  EXPECT_EQ((*ops)[0].opt_text(0), result->operation_id);
}

// Auto Fill's own earlier pick is replaced by the plan's new value, whichever
// pass gets to it; a value the user typed is never touched.
TEST_F(PlanWrite, OwnPicksAreReplacedAndUserValuesKept) {
  // The two switches decide which pass replaces the old title. With the flag on and no scoring,
  // the unfill pass does it. With the flag off, or with scoring in flight, that pass stays out,
  // the main pass skips the filled title and the retry pass overwrites it. The outcome must be the
  // same in all three cases.
  struct Case {
    const char* name;
    bool unfill_flags;
    bool scoring_in_flight;
  };
  for (const Case& c : {Case{"unfill pass", true, false}, Case{"retry pass", false, false},
                        Case{"retry pass while scoring runs", true, true}}) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so the decisions and fields of the previous case are reset
    // first.
    db_.exec("DELETE FROM field_decisions; UPDATE listings SET title = '', description = '', "
             "item_specifics_json = '{}' WHERE id = 'L1'");
    ASSERT_TRUE(write(plan_of({pick("title", "Old")}, c.unfill_flags)));
    user_sets("description", "Typed by hand");

    resolution::runs::ScoreRequestRegistry& registry = score_requests_;
    // The listing key is what ties the entry to the listing being written.
    const resolution::runs::ScoreInflightKey key{.listing_key = "L1", .request_signature = "s", .candidate_key = "c",
                                           .candidate_content_hash = "h"};
    // The entry is added after the first write, so it affects the second one alone. The lock
    // guards the map and is released at the end of this block, before the write looks at the
    // registry.
    if (c.scoring_in_flight) {
      std::lock_guard hold(registry.inflight_mutex);
      registry.inflight[key] = resolution::runs::ScoreInflightEntry{};
    }
    auto result = write(plan_of({pick("title", "New"), pick("description", "From source")}, c.unfill_flags));
    if (c.scoring_in_flight) {
      std::lock_guard hold(registry.inflight_mutex);
      registry.inflight.erase(key);
    }
    ASSERT_TRUE(result) << result.error().message;

    EXPECT_EQ(column("title"), "New");
    EXPECT_EQ(column("description"), "Typed by hand");
    EXPECT_THAT(paths_of(*result), ElementsAre("title=New"));
    // In the retry cases the main pass skips the title too, yet it is missing here: a field that a
    // later pass fills is taken off the skipped list. The typed description stays on it together
    // with its value.
    EXPECT_THAT(result->skipped_non_empty, ElementsAre("description"));
    ASSERT_EQ(result->skipped_non_empty_values.size(), 1u);
    EXPECT_EQ(result->skipped_non_empty_values[0].value, "Typed by hand");
    // The answer must carry the timestamp of the last pass that wrote, or a caller using it for
    // its next if_updated_at would be refused.
    EXPECT_EQ(result->updated_at, column("updated_at"));
  }
}

// The second plan proposes neither title nor condition, so both earlier picks lose their support
// and are emptied before the description is filled. That makes three applied entries: two clears
// and one fill.
TEST_F(PlanWrite, AnOwnPickThePlanNoLongerBacksIsClearedFirst) {
  ASSERT_TRUE(write(plan_of({pick("title", "Old"), pick("condition", "Used")}, true)));
  ASSERT_EQ(column("condition"), "Used");
  auto result = write(plan_of({pick("description", "Desc")}, true));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->applied.size(), 3u);
  // The unfill pass's entries come first, in decision order (newest first).
  EXPECT_EQ(result->applied[2].field_path, "description");
  // Both clears are checked alike, without naming which field comes first.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(result->applied[i].value, "");
    EXPECT_EQ(result->applied[i].action, "cleared");
    EXPECT_THAT(result->applied[i].reasons, ElementsAre("auto_unfilled_unsupported"));
  }
  EXPECT_EQ(column("title"), "");
  EXPECT_EQ(column("condition"), "");
  EXPECT_EQ(column("description"), "Desc");
  // Clearing the condition resets its id and descriptors with it.
  EXPECT_EQ(column("ebay_condition_id"), "0");
}

// A standing pick the plan proposes again is left as it is by every pass: no
// new decision, no new `updated_at`, and the field reads as already filled.
TEST_F(PlanWrite, AnOwnPickProposedAgainIsNotRewritten) {
  // Both flag settings are tried because a different pass would do the rewriting in each.
  for (bool unfill_flags : {true, false}) {
    SCOPED_TRACE(unfill_flags);
    db_.exec("DELETE FROM field_decisions; UPDATE listings SET title = '' WHERE id = 'L1'");
    ASSERT_TRUE(write(plan_of({pick("title", "Blue Train")}, unfill_flags)));
    const std::string updated_at = column("updated_at");
    const std::string before = ledger();
    // The second space is deliberate: values are compared with runs of white space collapsed, so
    // "Blue  Train" equals the standing "Blue Train" and there is nothing to write.
    auto result = write(plan_of({pick("title", "Blue  Train")}, unfill_flags));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_THAT(result->applied, IsEmpty());
    EXPECT_THAT(result->skipped_non_empty, ElementsAre("title"));
    EXPECT_EQ(column("updated_at"), updated_at);
    // An unchanged ledger rules out a clear followed by the same fill, which would leave the
    // column looking untouched.
    EXPECT_EQ(ledger(), before);
  }
}

// The counterpart to the clearing test: the title is just as unsupported by the second plan, but
// with the flag off it stays.
TEST_F(PlanWrite, WithoutTheFoundationFlagsNothingIsCleared) {
  ASSERT_TRUE(write(plan_of({pick("title", "Old")}, false)));
  auto result = write(plan_of({pick("description", "Desc")}, false));
  ASSERT_TRUE(result);
  EXPECT_THAT(paths_of(*result), ElementsAre("description=Desc"));
  EXPECT_EQ(column("title"), "Old");
}

// The unfill pass moves updated_at while replacing the title. If the main pass still compared
// against the value the caller loaded, it would refuse the write because of the change made just
// before it in the same transaction.
TEST_F(PlanWrite, TheMainPassIsNotRefusedForTheUpdateTheUnfillMade) {
  ASSERT_TRUE(write(plan_of({pick("title", "Old")}, true)));
  const std::string loaded = column("updated_at");
  auto result = write(plan_of({pick("title", "New"), pick("description", "Desc")}, true), {.if_updated_at = loaded});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_THAT(paths_of(*result), ElementsAre("title=New", "description=Desc"));

  // A stale `if_updated_at` is still refused by the first pass that writes.
  auto stale = write(plan_of({pick("title", "Newer")}, true), {.if_updated_at = loaded});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, listings::kListingChangedSinceLoaded);
  EXPECT_EQ(column("title"), "New");
}

// The flag is off, so the filled title is left to the retry pass. That is why the description
// comes first in the result and the title second.
TEST_F(PlanWrite, ADryRunReportsEveryPassAndWritesNothing) {
  ASSERT_TRUE(write(plan_of({pick("title", "Old")}, false)));
  const std::string before = ledger();
  auto result = write(plan_of({pick("title", "New"), pick("description", "Desc")}, false), {.dry_run = true});
  ASSERT_TRUE(result);
  // The retry pass saw the main pass's simulated skip and simulated its own write.
  EXPECT_THAT(paths_of(*result), ElementsAre("description=Desc", "title=New"));
  // The title was skipped by the main pass and then taken by the retry pass, so it no longer
  // counts as skipped, in a simulation as in a real write.
  EXPECT_THAT(result->skipped_non_empty, IsEmpty());
  EXPECT_EQ(column("title"), "Old");
  EXPECT_EQ(ledger(), before);
}

// The second write adds two rows, the clear before the fill. The double space after "title" in the
// second line is its empty value. The clear carries the same actor and owner as a fill and differs
// in action and reason.
TEST_F(PlanWrite, EveryDecisionIsRecordedAsAutoFills) {
  ASSERT_TRUE(write(plan_of({pick("title", "Old")}, true)));
  ASSERT_TRUE(write(plan_of({pick("description", "Desc")}, true)));
  EXPECT_EQ(ledger(),
            "title Old system applied auto_fill [\"consensus\"]\n"
            "title  system cleared auto_fill [\"auto_unfilled_unsupported\"]\n"
            "description Desc system applied auto_fill [\"consensus\"]\n");
}

// ---- which skipped values the retry pass may overwrite ----

auto_fill::inputs::LatestFieldDecisionRow decided(std::string path, std::string value, bool auto_fill_pick) {
  // The action is "applied" in either case, so the actor, the workflow owner and the decision kind
  // are what separate Auto Fill's pick from the user's value.
  auto_fill::inputs::LatestFieldDecisionRow row;
  row.field_path = std::move(path);
  row.value = std::move(value);
  row.action = "applied";
  row.actor = auto_fill_pick ? "system" : "user";
  if (auto_fill_pick) {
    row.workflow_owner = "auto_fill";
    row.decision_kind = "system_pick";
  }
  return row;
}

// A skipped value may be overwritten when the latest decision for its field is Auto Fill's own
// pick, the stored value still matches that pick, and the new change is a system pick with a
// different value. Each row below breaks one condition or varies the spelling.
TEST(SelectAutoFillOverwrites, OnlyOwnSystemPicksStillStandingAreTaken) {
  // The run belongs to the user, so it may not take the title even though a system pick still
  // stands there. The actor is padded and capitalised to show that such spelling does not hide it.
  ApplyFieldChange user_change = pick("title", "New");
  user_change.actor = " User ";
  user_change.decision_kind = "user_override";
  // The path, actor, action and kind are all spelled unusually. The path "record label" has to
  // meet the skipped "Label" through the shared field key, not by comparing text.
  ApplyFieldChange odd_case = pick("item_specifics.record label", "Blue Note");
  odd_case.actor = " SYSTEM ";
  odd_case.action = "Applied";
  odd_case.decision_kind = "System_Pick";

  struct Case {
    const char* name;
    ApplyFieldChange change;
    FieldPathValue skipped;
    std::vector<auto_fill::inputs::LatestFieldDecisionRow> latest;
    bool taken;
  };
  // White space is normalised and letter case is not: "Old  Title" matches a decision of " Old
  // Title", while "old" against "Old" counts as the user's edit. The new value is normalised too,
  // so "Old " over "Old" is no change and is not taken.
  const std::vector<Case> cases = {
      {"own pick still standing", pick("title", "New"), {"title", "Old"}, {decided("title", "Old", true)}, true},
      {"white space differs only", pick("title", "New"), {"title", "Old  Title"}, {decided("title", " Old Title", true)},
       true},
      {"item specific by key, words any case", odd_case, {"item_specifics.Label", "Prestige"},
       {decided("item_specifics.Label", "Prestige", true)}, true},
      {"user edited after the pick", pick("title", "New"), {"title", "Mine"}, {decided("title", "Mine", false)}, false},
      {"value changed since the pick", pick("title", "New"), {"title", "Mine"}, {decided("title", "Old", true)}, false},
      {"letter case is an edit", pick("title", "New"), {"title", "old"}, {decided("title", "Old", true)}, false},
      {"no decision for the field", pick("title", "New"), {"title", "Old"}, {decided("description", "Old", true)},
       false},
      {"field not skipped", pick("title", "New"), {"description", "Old"}, {decided("title", "Old", true)}, false},
      {"the user's own run", user_change, {"title", "Old"}, {decided("title", "Old", true)}, false},
      {"the same value again", pick("title", "Old "), {"title", "Old"}, {decided("title", "Old", true)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ApplyFieldChange> changes{c.change};
    const std::vector<FieldPathValue> skipped{c.skipped};
    // There is one change per case, so the selection holds either that change or nothing.
    EXPECT_EQ(select_auto_fill_overwrites(changes, skipped, c.latest).size(), c.taken ? 1u : 0u);
  }
  // With nothing skipped there is nothing to retry, even though the latest decision is a standing
  // pick.
  const std::vector<ApplyFieldChange> changes{pick("title", "New")};
  const std::vector<auto_fill::inputs::LatestFieldDecisionRow> latest{decided("title", "Old", true)};
  EXPECT_THAT(select_auto_fill_overwrites(changes, {}, latest), IsEmpty());
}

// An unset only_empty becomes true, so an automatic fill leaves filled fields alone by default. An
// explicit false passes through, as do the dry run, timestamp and operation id.
TEST(AutoFillWriteOptions, OnlyEmptyUnlessToldOtherwise) {
  auto_fill::inputs::ApplyAutoFillValuesOptions options;
  EXPECT_EQ(apply_field_options_from_auto_fill_options(options).only_empty, true);
  options.only_empty = false;
  options.dry_run = true;
  options.if_updated_at = "T";
  options.operation_id = "op";
  options.trigger_source = "manual";
  const ApplyFieldOptions copied = apply_field_options_from_auto_fill_options(options);
  EXPECT_EQ(copied.only_empty, false);
  EXPECT_EQ(copied.dry_run, true);
  // Force is left unset by the conversion, not turned into false.
  EXPECT_EQ(copied.force, std::nullopt);
  EXPECT_EQ(copied.if_updated_at, "T");
  EXPECT_EQ(copied.operation_id, "op");
}

// Errors met on the way reach the write retry as locks by their kind and
// SQLite's code alone: a lock told in other words is still one, and words
// that name a lock make none.
TEST(AutoFillWriteError, TellsALockFromARefusalByKindAndCode) {
  struct Case {
    Error error;
    bool transient;
  };
  // SQLite's extended codes keep the primary code in the low byte: 517 is 5 + 2 * 256, so it
  // counts as busy like 5, and 6 is a locked table. 2067 is 19 + 8 * 256, a constraint failure,
  // which a retry cannot cure. The remote error has code 5 but the wrong kind, so it is not a
  // lock.
  for (const Case& c : {Case{Error(ErrorKind::busy, "Another write holds the listing.", 5), true},
                        Case{Error(ErrorKind::busy, "The snapshot moved on.", 517), true},
                        Case{Error(ErrorKind::busy, "The table is held.", 6), true},
                        Case{Error::internal("database is locked"), false},
                        Case{Error::internal("step failed (code: 5)"), false},
                        Case{Error(ErrorKind::conflict, "UNIQUE constraint failed: t.k", 2067), false},
                        Case{Error(ErrorKind::remote, "database is locked", 5), false},
                        Case{Error(ErrorKind::not_found, "Listing not found"), false}}) {
    SCOPED_TRACE(c.error.message);
    const db::DbError error = auto_fill_write_error(c.error);
    EXPECT_EQ(db::is_transient_write_error(error), c.transient);
    // The conversion keeps the kind and message, so a refusal such as a missing listing still
    // reaches the caller in its own words.
    EXPECT_EQ(error.kind(), c.error.kind);
    EXPECT_EQ(error.message, c.error.message);
  }
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
