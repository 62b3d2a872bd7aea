// The one-time start-up clean-up of the automation's selections: what it
// strips, that a damaged row is reported and passed over instead of stopping
// it, and that a second run changes nothing.

#include <gtest/gtest.h>

#include <string>

#include "records/decode.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "startup/automation_cleanup.hpp"
#include "store_db.hpp"

namespace kerbonix::sources::pipeline {
namespace {

// Seeds a database with five listings, runs the start-up clean-up over them and checks what it
// rewrote. Each listing gets a result row and an authority row with known starting revisions, so a
// changed number shows that the row was written and an unchanged one that it was passed over. The
// tests read this through revisions() and then look at the stored authority JSON and at the marker
// in settings. This snapshot supplies the evidence for the candidates a, b and o.
constexpr const char* kSnapshot =
    R"({"status":"success","summary":null,"notes":[],"request_context":null,"candidates":[],"evidence":[)"
    R"({"result_id":"a","field_values":{"title":"A"}},{"result_id":"b","field_values":{"title":"B"}},)"
    R"({"result_id":"o","field_values":{"title":"O"}}],"selection":null,"selections":[],"run_id":null,"updated_at":null})";

// Both inserts go out as one SQL text. The arguments are pasted between single quotes without
// escaping, so they must not contain a single quote. Every pair starts at material revision 3,
// projection revision 5 and authority revision 2.
std::string pair_sql(const std::string& listing, const std::string& source, const std::string& snapshot,
                     const std::string& authority) {
  return "INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at, "
         "material_revision, projection_revision) VALUES ('" +
         listing + "', '" + source + "', 'success', '" + snapshot + "', 't0', 't0', 3, 5);" +
         "INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, authority_revision, "
         "based_on_material_revision, created_at, updated_at) VALUES ('" +
         listing + "', '" + source + "', '" + authority + "', 2, 3, 't0', 't0');";
}

class ValueLevelCleanup : public ::testing::Test {
 protected:
  // Runs before each test, so both tests start from data that has not been cleaned.
  void SetUp() override {
    const std::string observed = R"({"candidate_id":"o","reasons":[],"use_origin":"observed"})";
    // The score and the supporting sources are what the clean-up must remove from a selection it
    // keeps. manual_b has neither, so it is already in its final form.
    const std::string manual_a =
        R"({"candidate_id":"a","assessment_score":70.0,"supporting_source_ids":["ebay"],"reasons":[],"use_origin":"manual"})";
    const std::string manual_b = R"({"candidate_id":"b","reasons":[],"use_origin":"manual"})";
    db_.exec(pair_sql("L1", "discogs", kSnapshot,
                      R"({"selection":)" + observed + R"(,"selections":[)" + observed + "," + manual_a + "," +
                          manual_b + R"(],"selected_evidence":[]})"));
    // Already clean: nothing may move.
    db_.exec(pair_sql("L2", "kerboai", kSnapshot,
                      R"({"selection":)" + manual_b + R"(,"selections":[)" + manual_b + R"(],"selected_evidence":[]})"));
    // Damaged rows: a source that does not exist, and a stored text that is no snapshot.
    db_.exec(pair_sql("L3", "myspace", kSnapshot, R"({})"));
    // The authority holds an observed selection that would otherwise be stripped, so an unchanged
    // revision shows that the bad snapshot made the clean-up leave the whole pair alone.
    db_.exec(pair_sql("L4", "ebay", "not json", R"({"selection":)" + observed + "}"));
    // The observed selection is all this authority has, which covers the case where nothing
    // remains after stripping.
    db_.exec(pair_sql("L5", "wikidata", kSnapshot, R"({"selection":)" + observed + "}"));
  }

  // Gives listing, projection revision, authority revision and material revision for each pair; an
  // untouched L2 reads L2:5:2:3.
  std::string revisions() {
    return db_.text(
        "SELECT group_concat(r.listing_id || ':' || r.projection_revision || ':' || a.authority_revision || ':' || "
        "a.based_on_material_revision, ' ') FROM (SELECT * FROM listing_source_results ORDER BY listing_id) AS r "
        "JOIN listing_source_selection_authority AS a USING (listing_id, source_id)");
  }

  testing::StoreDb db_;
};

TEST_F(ValueLevelCleanup, StripsTheAutomationsSelectionsAndPassesOverDamagedRows) {
  ::testing::internal::CaptureStderr();
  auto done = startup::remove_value_level_learning(db_.pool());
  // The capture ends before the first assertion that can leave the test, so a failure does not
  // leave stderr redirected.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done) << done.error();
  EXPECT_NE(err.find("Unknown source id in source-result storage: myspace"), std::string::npos) << err;
  EXPECT_NE(err.find("Invalid source-result snapshot for listing L4, source ebay"), std::string::npos) << err;

  // L1 and L5 were rewritten, so projection goes from 5 to 6 and authority from 2 to 3, while the
  // material revision stays at 3. L2 had nothing to strip, and L3 and L4 are the damaged rows.
  EXPECT_EQ(revisions(), "L1:6:3:3 L2:5:2:3 L3:5:2:3 L4:5:2:3 L5:6:3:3");
  // The marker is stored even though two rows were passed over.
  EXPECT_EQ(db_.text("SELECT value FROM settings WHERE key = 'value_level_learning_removed_v1'"), "true");

  auto authority = parse_source_selection_authority_json(
      db_.text("SELECT authority_json FROM listing_source_selection_authority WHERE listing_id = 'L1'"));
  ASSERT_TRUE(authority) << authority.error();
  ASSERT_TRUE(authority->selection);
  // The selection was o, which is observed; once it is stripped, a, the first manual one in the
  // list, takes its place.
  EXPECT_EQ(authority->selection->candidate_id, "a");
  ASSERT_EQ(authority->selections.size(), 2U);
  // This entry is a, which was stored with a score of 70.0 and ebay as a supporting source.
  EXPECT_FALSE(authority->selections[0].assessment_score);
  EXPECT_TRUE(authority->selections[0].supporting_source_ids.empty());
  ASSERT_EQ(authority->selected_evidence.size(), 2U);  // the evidence of a and b, not of o
  EXPECT_EQ(db_.text("SELECT authority_json FROM listing_source_selection_authority WHERE listing_id = 'L5'"),
            R"({"selection":null,"selections":[],"selected_evidence":[]})");
}

TEST_F(ValueLevelCleanup, ASecondRunChangesNothing) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(startup::remove_value_level_learning(db_.pool()));
  const std::string after_first = revisions();
  // The raw JSON is kept as well, because a rewrite that left the revisions alone would not show
  // in them.
  const std::string authorities = db_.text("SELECT group_concat(authority_json, '|') FROM listing_source_selection_authority");
  ASSERT_TRUE(startup::remove_value_level_learning(db_.pool()));
  EXPECT_EQ(revisions(), after_first);

  // Even with its marker gone, a run over cleaned data writes no authority.
  db_.exec("UPDATE settings SET value = 'TRUE' WHERE key = 'value_level_learning_removed_v1'");
  ASSERT_TRUE(startup::remove_value_level_learning(db_.pool()));
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(revisions(), after_first);
  EXPECT_EQ(db_.text("SELECT group_concat(authority_json, '|') FROM listing_source_selection_authority"), authorities);
  // The value was TRUE before the last run and is true again now, so that run did not stop at the
  // marker but went through the data and stored it anew.
  EXPECT_EQ(db_.text("SELECT value FROM settings WHERE key = 'value_level_learning_removed_v1'"), "true");
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
