// What the table signature reads beside the resolution inputs: the listing's
// newest active score cohort and its cleared match overrides.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "resolution/runs/confidence_table.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::resolution::runs {
namespace {

// Each test starts with one template and two draft listings. L2 carries none of the expected
// results: its rows are there to show up in L1's inputs if a query forgets to filter by listing.
class SignatureInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":"record_label"}]', '{}', '', '{}', 'x', 'x', '["discogs"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{}', 'x', 'x'),
             ('L2', 't1', 'draft', 'Other', '', 0, '', '{}', 'x', 'x');
    )sql");
  }
  // Returns a value, so it can't use ASSERT. A failed load is recorded with EXPECT and the test
  // goes on with default inputs, which have no cohort and no overrides.
  FieldConfidenceSignatureInputs load(std::string_view id = "L1") {
    auto inputs = load_field_confidence_signature_inputs(memo, db.pool(), id);
    EXPECT_TRUE(inputs) << inputs.error();
    return inputs ? *inputs : FieldConfidenceSignatureInputs{};
  }
  testing::TempSchemaDb db{"kerbonix-confidence-signature"};
  // Belongs to the fixture, and googletest makes a new fixture per test, so remembered hashes
  // never cross from one test's database to another's. Within a test, repeated loads share it.
  resolution::inputs::SignatureHashMemo memo;
};

TEST_F(SignatureInputs, AListingWithoutScoresOrOverridesStillSigns) {
  const auto inputs = load();
  EXPECT_FALSE(inputs.cohort);
  EXPECT_TRUE(inputs.cleared_overrides.empty());
  EXPECT_NE(inputs.inputs_text.find('#'), std::string::npos);
  const auto signature = compute_field_confidence_table_signature(memo, db.pool(), "L1");
  ASSERT_TRUE(signature) << signature.error();
  // The one-call route and the load-then-hash route must give the same signature, as no row
  // changes between the two.
  EXPECT_EQ(*signature, hash_field_confidence_table_signature(inputs));
}

TEST_F(SignatureInputs, TheNewestActiveCohortIsSummarised) {
  db.exec(R"sql(
    INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, request_sequence, candidate_key,
      score_authority_active, updated_at)
    VALUES ('L1', 'old', 1, 'a', 1, '2026-01-01T00:00:01Z'),
           ('L1', 'old', 1, 'b', 1, '2026-01-01T00:00:02Z'),
           ('L1', 'new', 2, 'a', 1, '2026-01-01T00:00:03Z'),
           ('L1', 'new', 3, 'b', 1, '2026-01-01T00:00:04Z'),
           ('L1', 'inactive', 9, 'a', 0, '2026-01-01T00:00:09Z'),
           ('L2', 'elsewhere', 99, 'a', 1, '2026-01-01T00:00:09Z');
  )sql");
  auto inputs = load();
  // L1's highest active sequence is 3, which picks cohort 'new'. The inactive row with 9 and L2's
  // row with 99 would win if either filter were dropped. The two members have sequences 2 and 3,
  // so a cohort is grouped by request signature and not by sequence.
  ASSERT_TRUE(inputs.cohort);
  EXPECT_EQ(inputs.cohort->request_signature, "new");
  EXPECT_EQ(inputs.cohort->member_count, 2);
  EXPECT_EQ(inputs.cohort->highest_sequence, 3);
  EXPECT_EQ(inputs.cohort->latest_updated_at, "2026-01-01T00:00:04Z");
  const std::string before = hash_field_confidence_table_signature(inputs);

  // A new member of the active cohort moves the signature.
  db.exec(R"sql(INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, request_sequence,
      candidate_key, score_authority_active, updated_at) VALUES ('L1', 'new', 3, 'c', 1, '2026-01-01T00:00:04Z'))sql");
  // The added row repeats the cohort's highest sequence and latest stamp, so those stay as they
  // were. The member count going from 2 to 3 is the one change left to move the hash.
  inputs = load();
  EXPECT_EQ(inputs.cohort->member_count, 3);
  EXPECT_NE(hash_field_confidence_table_signature(inputs), before);
}

TEST_F(SignatureInputs, OnlyClearedOverridesCountInSourceThenKeyOrder) {
  db.exec(R"sql(
    INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action, created_at, updated_at)
    VALUES ('L1', 'ebay', 'k2', 'cleared', 'x', 'x'),
           ('L1', 'discogs', 'k9', 'cleared', 'x', 'x'),
           ('L1', 'discogs', 'k1', 'cleared', 'x', 'x'),
           ('L1', 'bestbuy', 'k0', 'auto_cleared', 'x', 'x'),
           ('L2', 'ebay', 'k5', 'cleared', 'x', 'x');
  )sql");
  // Rows go in as ebay k2, discogs k9, discogs k1, so insertion order can't pass for the sorted
  // order. The 'auto_cleared' row shows that the action has to match in full.
  const auto inputs = load();
  EXPECT_EQ(inputs.cleared_overrides, (std::vector<std::pair<std::string, std::string>>{
                                          {"discogs", "k1"}, {"discogs", "k9"}, {"ebay", "k2"}}));
}

}  // namespace
}  // namespace kerbonix::resolution::runs
