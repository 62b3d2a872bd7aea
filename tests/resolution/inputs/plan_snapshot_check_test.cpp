/*
 * Checks what loading a plan snapshot reports about the stored row, beyond whether it can be
 * reused. Each case saves a snapshot under the current signatures, makes one change by SQL and
 * then loads the state, which signs the inputs anew and fills an AutoFillPlanTimings with the
 * stored parts, the expected parts and the component that differs. The save has to come before the
 * change, because the stored parts are compared with the signatures from before it and the
 * expected parts with those from after it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "records/encode.hpp"
#include "resolution/inputs/plan_snapshots.hpp"
#include "resolution/inputs/signature_db.hpp"

namespace kerbonix::resolution::inputs {
namespace {

using auto_fill::model::AutoFillPlanSnapshotField;
using auto_fill::model::AutoFillPlanTimings;
using kerbonix::testing::SignatureDb;

// Serves both as the content saved and as the content expected back, so a reused snapshot is
// compared in full.
std::vector<AutoFillPlanSnapshotField> one_field() {
  AutoFillPlanSnapshotField field;
  field.field_path = "title";
  field.current_value = "Blue Train";
  return {field};
}

struct CheckCase {
  // Becomes part of the test's name, where googletest takes only letters, digits and underscores,
  // and must be unique among the rows.
  const char* name;
  const char* change;  // SQL run after the save; empty for none; "delete" drops the row
  // Expected text for the part that differs. It is separate from the outcome in read: unreadable
  // fields give "none" here and "unparseable" there.
  const char* component;
  const char* read;
  bool reusable;
};

class SnapshotCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SnapshotCheck, RecordsTheStoredPartsAndWhatDiffers) {
  const CheckCase& c = GetParam();
  SignatureDb db;
  db.seed_listing();
  // Kept for the end of the test, where the stored evidence part must still be this one and not
  // the current one.
  const ResolutionInputSignatures saved_under = db.sign();
  ASSERT_TRUE(save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", saved_under, one_field()));
  // The comparison goes through a string_view because two const char pointers would compare
  // addresses instead of characters.
  if (std::string_view(c.change) == "delete") {
    db.exec("DELETE FROM listing_auto_fill_plan_snapshots");
  } else if (*c.change) {
    db.exec(c.change);
  }
  const ResolutionInputSignatures now = db.sign();

  AutoFillPlanTimings timings;
  // Left over from an earlier check: a missing row must not keep them.
  timings.snapshot_stored_evidence_hash = "old";
  timings.snapshot_row_updated_at = "old";
  auto check = load_auto_fill_plan_snapshot_state(db.memo(), db.pool(), "L1", timings);
  ASSERT_TRUE(check) << check.error();

  // The load computes its own signatures from the database, so they must match those taken after
  // the change, whatever the row was saved under.
  EXPECT_EQ(check->signatures, now);
  EXPECT_EQ(check->evidence_signature, now.evidence_signature);
  EXPECT_EQ(timings.snapshot_expected_evidence_hash, now.evidence_signature);
  EXPECT_EQ(timings.snapshot_expected_settings_hash, now.settings_clock);
  EXPECT_EQ(timings.snapshot_mismatch_component, c.component);
  EXPECT_EQ(timings.snapshot_read, c.read);
  EXPECT_EQ(timings.snapshot_hit, c.reusable);
  // Stops the test on a mismatch, because the lines below read the reusable snapshot.
  ASSERT_EQ(check->reusable.has_value(), c.reusable);
  if (c.reusable) {
    EXPECT_EQ(check->reusable->fields, one_field());
    EXPECT_GE(check->reusable->resolution_generation, 1);
  }
  if (std::string_view(c.change) == "delete") {
    // With no row there is nothing stored to report, so the old values are cleared, while the
    // expected parts checked above are filled all the same.
    EXPECT_FALSE(timings.snapshot_stored_evidence_hash);
    EXPECT_FALSE(timings.snapshot_stored_settings_hash);
    EXPECT_FALSE(timings.snapshot_row_updated_at);
  } else {
    // Holds for rows that cannot be used as well: the stored evidence part is reported even when
    // the version or the fields are unreadable.
    EXPECT_EQ(timings.snapshot_stored_evidence_hash, saved_under.evidence_signature);
    EXPECT_NE(timings.snapshot_row_updated_at, std::optional<std::string>("old"));
  }
}

// A moved clock alone leaves the snapshot reusable, whereas moved evidence does not. The version
// is compared with regard to case, so "V4" is refused although the fingerprint still matches. In
// UnreadableFields both version and fingerprint match, hence the component "none"; the row fails
// only because its one field lacks a path.
INSTANTIATE_TEST_SUITE_P(
    Rows, SnapshotCheck,
    ::testing::Values(
        CheckCase{"Fresh", "", "none", "fresh", true},
        CheckCase{"SettingsClockMoved",
                  "INSERT INTO settings (key, value, updated_at) VALUES ('auto_fill_max_values_per_field', '8', "
                  "'2027-01-01')",
                  "settings", "fresh_settings_only", true},
        CheckCase{"EvidenceMoved", "UPDATE listings SET description = 'Mint' WHERE id = 'L1'", "evidence",
                  "stale_skipped", false},
        CheckCase{"VersionInCapitals", "UPDATE listing_auto_fill_plan_snapshots SET snapshot_version = 'V4'",
                  "version", "unparseable", false},
        CheckCase{"UnreadableFields", "UPDATE listing_auto_fill_plan_snapshots SET resolved_fields_json = '[{}]'",
                  "none", "unparseable", false},
        CheckCase{"MissingRow", "delete", "missing_row", "missing_row", false}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(SnapshotCheckParts, AFingerprintWithoutHashIsAllEvidence) {
  SignatureDb db;
  db.seed_listing();
  const ResolutionInputSignatures signatures = db.sign();
  ASSERT_TRUE(save_auto_fill_plan_snapshot(db.memo(), db.pool(), "L1", signatures, one_field()));
  db.exec("UPDATE listing_auto_fill_plan_snapshots SET inputs_signature = '" + signatures.evidence_signature + "'");
  AutoFillPlanTimings timings;
  // The largest value makes an overflow visible: adding 1 without a limit would wrap round to 0.
  timings.snapshot_check = std::numeric_limits<std::uint64_t>::max();
  auto check = load_auto_fill_plan_snapshot_state(db.memo(), db.pool(), "L1", timings);
  ASSERT_TRUE(check) << check.error();
  EXPECT_EQ(timings.snapshot_stored_evidence_hash, signatures.evidence_signature);
  // An empty text and not an absent one: the row was read, and its clock part is empty.
  EXPECT_EQ(timings.snapshot_stored_settings_hash, std::optional<std::string>(""));
  // Guards the next expectation: with an empty current clock the two clock parts would be equal
  // and "settings" could not be the answer.
  ASSERT_FALSE(signatures.settings_clock.empty());
  EXPECT_EQ(timings.snapshot_mismatch_component, "settings");
  EXPECT_EQ(timings.snapshot_read, "fresh_settings_only");
  // The time spent is added, saturating.
  EXPECT_EQ(timings.snapshot_check, std::numeric_limits<std::uint64_t>::max());
}

// A query that fails must come back as an error and not as a missing row, which would look like a
// listing that has no snapshot yet.
TEST(SnapshotCheckParts, AFailedReadIsTheAnswer) {
  SignatureDb db;
  db.seed_listing();
  db.exec("DROP TABLE listing_auto_fill_plan_snapshots");
  AutoFillPlanTimings timings;
  auto check = load_auto_fill_plan_snapshot_state(db.memo(), db.pool(), "L1", timings);
  ASSERT_FALSE(check);
  EXPECT_NE(check.error().message.find("listing_auto_fill_plan_snapshots"), std::string::npos) << check.error();
  // No outcome is recorded for a failed read, so the text keeps its initial empty value.
  EXPECT_EQ(timings.snapshot_read, "");
}

}  // namespace
}  // namespace kerbonix::resolution::inputs
