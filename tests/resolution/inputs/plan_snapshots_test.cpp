/*
 * Exercises the stored plan snapshot of a listing from both sides. Saving signs the inputs again
 * and refuses when they no longer equal the signatures passed in; otherwise it writes the row and
 * returns its generation, which rises only if the stored texts change. Loading compares the row
 * with the signatures it is given and answers missing, fresh, stale or unreadable. A caller
 * therefore has to sign first, compute the fields, and then save under those same signatures.
 */
#include "resolution/inputs/plan_snapshots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.hpp"
#include "resolution/inputs/signature_db.hpp"

namespace kerbonix::resolution::inputs {
namespace {

using auto_fill::model::AutoFillPlanSnapshotField;
using kerbonix::testing::SignatureDb;

// Only the decision's value varies, so two calls with different arguments differ in the stored
// fields text and in nothing that is signed.
std::vector<AutoFillPlanSnapshotField> one_field(std::string value) {
  AutoFillPlanSnapshotField field;
  field.field_path = "title";
  field.current_value = "Blue Train";
  field.decision = auto_fill::model::AutoFillPlanSnapshotDecision{std::move(value), "discogs", 90.0, {}, std::nullopt,
                                                           std::nullopt};
  return {field};
}

// googletest builds a new fixture object for each test, so every test starts with its own seeded
// database and no snapshot row.
class PlanSnapshots : public ::testing::Test {
 protected:
  void SetUp() override { db.seed_listing(); }
  // Reads one column of L1's row as text, so the generation compares as "1". The column name goes
  // straight into the SQL and has to be a plain name. A failed query and a missing row both give
  // "(none)".
  std::string stored(std::string_view column) {
    auto row = db::pool_query_one(db.pool(), "SELECT " + std::string(column) +
                                                 " FROM listing_auto_fill_plan_snapshots WHERE listing_id = 'L1'");
    return row && *row ? (*row)->get_text(0) : "(none)";
  }
  SignatureDb db;
};

TEST_F(PlanSnapshots, GenerationMovesOnlyWhenTheStoredTextsChange) {
  const ResolutionInputSignatures signatures = db.sign();
  auto first = save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", signatures, one_field("Blue Train"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(stored("inputs_signature"), signatures.evidence_signature + "#" + signatures.settings_clock);
  EXPECT_EQ(stored("snapshot_version"), "v4");
  // The fields are compared as exact text because that text decides whether the generation moves:
  // a change in key order or number format would count as new content.
  EXPECT_EQ(stored("resolved_fields_json"),
            R"([{"field_path":"title","current_value":"Blue Train","candidates":[],"decision":{"value":"Blue Train",)"
            R"("source":"discogs","score":90.0,"reasons":[],"evidence_ref":null},"review_needed":false}])");
  const std::string saved_at = stored("updated_at");

  auto again = save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", signatures, one_field("Blue Train"));
  ASSERT_TRUE(again);
  // Saving identical texts is no change: the generation stays at 1 and the row keeps its earlier
  // time.
  EXPECT_EQ(*again, 1);
  EXPECT_EQ(stored("updated_at"), saved_at);

  // Only the settings clock moved: a new fingerprint text, so a new generation.
  db.exec("INSERT INTO settings (key, value, updated_at) VALUES ('auto_fill_max_values_per_field', '8', '2027-01-01')");
  // The inputs are signed again here because the signatures from the start no longer match the
  // database and the save would refuse them.
  auto clocked = save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", db.sign(), one_field("Blue Train"));
  ASSERT_TRUE(clocked);
  EXPECT_EQ(*clocked, 2);
  // Now the fingerprint is the same as in the save before and only the fields differ, which is
  // enough to go from 2 to 3.
  auto changed = save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", db.sign(), one_field("Giant Steps"));
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 3);
}

TEST_F(PlanSnapshots, SaveRefusesInputsThatMovedAndKeepsTheOldRow) {
  const ResolutionInputSignatures before = db.sign();
  ASSERT_TRUE(save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", before, one_field("Blue Train")));
  // Only the flag differs from what is stored now: still a change.
  ResolutionInputSignatures flag_only = before;
  // The flag is not part of the stored fingerprint, so this refusal shows that the save compares
  // the whole signatures and not just that text.
  flag_only.authorities_current = !flag_only.authorities_current;
  auto refused = save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", flag_only, one_field("Other"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Auto Fill resolution inputs changed before snapshot save for listing L1.");

  db.exec("UPDATE listings SET description = 'Mint' WHERE id = 'L1'");
  EXPECT_FALSE(save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", before, one_field("Other")));
  // Both refusals must leave the row untouched, its generation as well as its fields.
  EXPECT_EQ(stored("resolution_generation"), "1");
  EXPECT_NE(stored("resolved_fields_json").find("Blue Train"), std::string::npos);
}

TEST_F(PlanSnapshots, LoadJudgesTheRowAgainstTheCurrentInputs) {
  const ResolutionInputSignatures signatures = db.sign();
  // A failed load is recorded as a test failure and then replaced by a missing snapshot, so that
  // the checks after it have a value to look at.
  auto load = [&](const ResolutionInputSignatures& current) {
    auto loaded = load_auto_fill_plan_snapshot(db.pool(), "L1", current);
    EXPECT_TRUE(loaded) << loaded.error();
    return loaded.value_or(AutoFillPlanSnapshotLoad{PlanSnapshotMissing{}});
  };
  EXPECT_TRUE(std::holds_alternative<PlanSnapshotMissing>(load(signatures)));
  ASSERT_TRUE(save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", signatures, one_field("Blue Train")));

  const auto fresh = load(signatures);
  ASSERT_TRUE(std::holds_alternative<PlanSnapshotFresh>(fresh));
  EXPECT_EQ(std::get<PlanSnapshotFresh>(fresh).fields, one_field("Blue Train"));
  EXPECT_FALSE(std::get<PlanSnapshotFresh>(fresh).settings_only);

  ResolutionInputSignatures clock_moved = signatures;
  // The current side is altered instead of the database, which works because loading judges the
  // row only against the signatures handed to it.
  clock_moved.settings_clock += "x";
  const auto settings_only = load(clock_moved);
  ASSERT_TRUE(std::holds_alternative<PlanSnapshotFresh>(settings_only));
  EXPECT_TRUE(std::get<PlanSnapshotFresh>(settings_only).settings_only);

  ResolutionInputSignatures inputs_moved = signatures;
  inputs_moved.evidence_signature += "x";
  const auto stale = load(inputs_moved);
  ASSERT_TRUE(std::holds_alternative<PlanSnapshotStale>(stale));
  // A stale answer still carries the generation of the row it rejects.
  EXPECT_EQ(std::get<PlanSnapshotStale>(stale).resolution_generation, 1);

  struct Unreadable {
    std::string_view name;
    std::string_view change;
  };
  // The signatures match the row throughout, so each refusal comes from the version or the fields
  // text alone. A repeated key is refused instead of letting one of its two values win.
  for (const Unreadable& u : std::vector<Unreadable>{
           {"version in capitals", "UPDATE listing_auto_fill_plan_snapshots SET snapshot_version = 'V4'"},
           {"another version", "UPDATE listing_auto_fill_plan_snapshots SET snapshot_version = 'v3'"},
           {"a field without its path", "UPDATE listing_auto_fill_plan_snapshots SET resolved_fields_json = '[{}]'"},
           {"a key twice",
            "UPDATE listing_auto_fill_plan_snapshots SET resolved_fields_json = "
            "'[{\"field_path\":\"a\",\"field_path\":\"b\"}]'"},
       }) {
    // Puts the row back into a readable state first, so that one case's damage cannot cause the
    // next one's result.
    db.exec("UPDATE listing_auto_fill_plan_snapshots SET snapshot_version = 'v4', resolved_fields_json = '[]'");
    db.exec(u.change);
    EXPECT_TRUE(std::holds_alternative<PlanSnapshotUnreadable>(load(signatures))) << u.name;
  }
}

}  // namespace
}  // namespace kerbonix::resolution::inputs
