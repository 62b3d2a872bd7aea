// Field resolution runs: the score arithmetic of each contract, the rows a
// run writes, and the delta against the listing's previous run.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decision_ledger/ledger_write.hpp"
#include "decision_ledger/run_artifacts.hpp"
#include "ledger_db.hpp"

namespace kerbonix::decision_ledger::testing {
namespace {

// Builds a change with the parts that most cases share. The completeness of 50 matters when
// `score` is empty, since it then becomes the base score. Reasons, evidence strength, decision
// kind and gap codes keep their defaults, so a test that depends on them sets them afterwards.
AppliedFieldChange applied(std::string path, std::string value, std::optional<double> score, bool stale = false) {
  AppliedFieldChange change;
  change.field_path = std::move(path);
  change.value = std::move(value);
  change.source = "discogs";
  change.score = score;
  change.stale = stale;
  change.action = "applied";
  change.actor = "user";
  change.trace_completeness_score = 50.0;
  return change;
}

// Checks the scoring and wording functions directly, without a database, so a failure here points
// at the arithmetic rather than at the rows written from it.
TEST(RunArithmetic, ScoresPenaltyAndThreshold) {
  struct Case {
    std::optional<double> score;
    bool stale;
    double base;
    double final_score;
    bool below;
  };
  // The base is the score clamped to 0..100, so 120 gives 100 and -3 gives 0. A stale trace then
  // takes off 5, again stopping at 0: 83 gives 78, and 3 gives 0 rather than -2. The threshold
  // itself passes: 85 stale lands on exactly 80 and is not below.
  const Case cases[] = {
      {83.0, true, 83.0, 78.0, true},   {120.0, false, 100.0, 100.0, false}, {-3.0, false, 0.0, 0.0, true},
      {3.0, true, 3.0, 0.0, true},      {80.0, false, 80.0, 80.0, false},    {85.0, true, 85.0, 80.0, false},
      {std::nullopt, false, 50.0, 50.0, true},  // the trace's completeness stands in
  };
  for (const auto& c : cases) {
    const ContractScores scores = contract_scores(applied("title", "x", c.score, c.stale));
    EXPECT_EQ(scores.base, c.base) << c.score.value_or(-1);
    // The penalty is reported in full even when the floor absorbs part of it: for the stale 3 it
    // is still 5 although the final score drops by 3.
    EXPECT_EQ(scores.penalty, c.stale ? 5.0 : 0.0);
    EXPECT_EQ(scores.final_score, c.final_score) << c.score.value_or(-1);
    EXPECT_EQ(scores.below_threshold(), c.below) << c.score.value_or(-1);
  }

  AppliedFieldChange gaps = applied("title", "x", 90.0);
  // The codes are joined in the order given, not sorted.
  gaps.trace_gap_codes = {"missing_reasons", "missing_candidates"};
  EXPECT_EQ(contract_uncertainty_note(gaps), "Trace gaps: missing_reasons, missing_candidates");
  gaps.stale = true;  // the stale note alone
  EXPECT_EQ(contract_uncertainty_note(gaps), "Trace is stale; confidence penalty applied.");
  // With neither staleness nor gaps the note is absent rather than an empty string, which is what
  // leaves the contract's column null.
  EXPECT_EQ(contract_uncertainty_note(applied("title", "x", 90.0)), std::nullopt);

  EXPECT_EQ(run_summary_because(2, 1), "2 field decisions captured (1 below threshold 80.0).");
}

class RunArtifacts : public LedgerDb {
 protected:
  // The base set-up must run first: it opens the database and inserts template t1, which the
  // listing row names.
  void SetUp() override {
    LedgerDb::SetUp();
    insert_listing();
  }

  // Records the changes as decisions, then the run, at `timestamp`.
  db::DbResult<void> record(const std::vector<AppliedFieldChange>& changes, std::string_view timestamp,
                            std::string_view operation = "op") {
    // One connection serves both steps. The decisions go in first because the run needs their ids
    // to link each contract to its decision.
    auto conn = acquire();
    std::vector<RunDecision> decisions;
    for (const auto& change : changes) {
      // A failed insert returns its error from here, so no run is recorded after it.
      std::string id = TRY(insert_field_decision(*conn, change, std::nullopt, "L1", operation, timestamp));
      // The entry refers to the caller's change instead of copying it. The loop must therefore
      // iterate by reference: a per-iteration copy would be gone before the run is recorded.
      decisions.push_back(RunDecision{std::cref(change), std::move(id)});
    }
    return record_field_resolution_run(*conn, "L1", operation, timestamp, decisions);
  }

  // Reads one column of the newest delta. `created_at` holds the timestamp given to `record`, and
  // as text it sorts by time because the tests write all timestamps in one format and offset. The
  // column name is pasted into the SQL, so pass a plain column name. A null value reads as
  // "<null>", and no delta at all as "<no row>".
  std::string latest_delta(std::string_view column) {
    return text("SELECT " + std::string(column) + " FROM field_resolution_run_deltas ORDER BY created_at DESC LIMIT 1");
  }
};

TEST_F(RunArtifacts, AnEmptyListTouchesNothing) {
  ASSERT_TRUE(record({}, "2024-05-01T00:00:00+00:00"));
  EXPECT_EQ(count("field_resolution_runs"), 0);
}

TEST_F(RunArtifacts, TheFirstRunWritesContractsComponentsAndSourcesButNoDelta) {
  // Ends at 78 after the penalty. The blank first reason and the fourth real one are there to be
  // dropped from the summary.
  AppliedFieldChange stale = applied("title", "Brass Lamp", 83.0, true);
  stale.reasons = {" ", "r1", "r2", "r3", "r4"};
  stale.evidence_strength = "strong";
  stale.decision_kind = "resolver_pick";
  AppliedFieldChange blank = applied("item_specifics.Brand", "  ", 95.0);
  blank.source = " ";
  blank.decision_kind = "   ";
  // A blank path, an empty source and a score exactly on the threshold exercise the fallbacks and
  // the boundary together.
  AppliedFieldChange exact = applied("  ", "Lamp", 80.0);
  exact.source = "";
  ASSERT_TRUE(record({stale, blank, exact}, "2024-05-01T00:00:00+00:00", "op-1"));

  auto run = rows("SELECT id, operation_id, run_timestamp_utc, summary_status, summary_because,\n"
                  "       final_decision_state, created_at FROM field_resolution_runs");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].get_text(1), "op-1");
  // One contract below the threshold is enough to put the whole run under review, though the other
  // two passed.
  EXPECT_EQ(run[0].get_text(3), "needs_review");
  EXPECT_EQ(run[0].get_text(4), "3 field decisions captured (1 below threshold 80.0).");
  EXPECT_EQ(run[0].get_text(5), "needs_review");
  EXPECT_EQ(run[0].get_text(6), "2024-05-01T00:00:00+00:00");
  EXPECT_EQ(count("field_resolution_run_deltas"), 0);

  // Ordering by final score (78, 80, 95) fixes which row is which without knowing the generated
  // ids. The inner join also means that a contract without a matching decision would be missing
  // from the count of three.
  auto contracts = rows(
      "SELECT c.field_key, c.selected_value, c.selected_value_normalized, c.evidence_strength, c.because_summary,\n"
      "       c.base_score, c.penalty_total, c.final_score, c.delta_to_threshold, c.decision_status,\n"
      "       c.next_action_code, c.next_action_label, c.next_action_ui_path, c.uncertainty_note,\n"
      "       d.field_path, c.boost_total, c.threshold_value\n"
      "  FROM field_resolution_decision_contracts c JOIN field_decisions d ON d.id = c.field_decision_id\n"
      " ORDER BY c.final_score");
  ASSERT_EQ(contracts.size(), 3u);
  const db::Row& s = contracts[0];  // the stale one: 78
  EXPECT_EQ(s.get_text(0), "title");
  EXPECT_EQ(s.get_text(1), "Brass Lamp");
  EXPECT_EQ(s.get_text(2), "brass lamp");
  EXPECT_EQ(s.get_text(3), "strong");
  // Blank reasons are skipped before the limit of three applies; otherwise r3 would be missing
  // here.
  EXPECT_EQ(s.get_text(4), "r1; r2; r3");
  EXPECT_EQ(s.opt_double(5), 83.0);
  EXPECT_EQ(s.opt_double(6), 5.0);
  EXPECT_EQ(s.opt_double(7), 78.0);
  // The distance to the threshold is signed: 78 - 80 = -2.
  EXPECT_EQ(s.opt_double(8), -2.0);
  EXPECT_EQ(s.get_text(9), "needs_review");
  EXPECT_EQ(s.get_text(10), "review_field");
  EXPECT_EQ(s.get_text(11), "Review field decision");
  EXPECT_EQ(s.get_text(12), "/listings/L1/decisions");
  EXPECT_EQ(s.get_text(13), "Trace is stale; confidence penalty applied.");
  EXPECT_EQ(s.opt_double(15), 0.0);
  EXPECT_EQ(s.opt_double(16), 80.0);

  const db::Row& e = contracts[1];  // exactly 80: no review
  EXPECT_EQ(e.get_text(0), "unknown_field");
  EXPECT_EQ(e.get_text(9), "auto_applied");
  // A contract that needs no review leaves the next action and the note null.
  EXPECT_FALSE(e.opt_text(10) || e.opt_text(11) || e.opt_text(12) || e.opt_text(13));
  // Without reasons the summary is a stock sentence. It names the full field path when there is
  // one, as for Brand below, and stays general when the path is blank.
  EXPECT_EQ(e.get_text(4), "Selected value from decision pipeline.");

  const db::Row& b = contracts[2];  // blank value and source
  // The key drops the "item_specifics." prefix, while the summary keeps the whole path.
  EXPECT_EQ(b.get_text(0), "Brand");
  EXPECT_EQ(b.get_text(1), "[empty]");
  EXPECT_EQ(b.get_text(2), "empty");
  EXPECT_FALSE(b.opt_text(3));
  EXPECT_EQ(b.get_text(4), "Selected value for item_specifics.Brand.");

  auto components = rows(
      "SELECT c.final_score, m.component_type, m.component_code, m.points, m.because, m.sort_index\n"
      "  FROM field_resolution_decision_components m JOIN field_resolution_decision_contracts c\n"
      "    ON c.id = m.contract_id ORDER BY c.final_score, m.sort_index");
  // One main component for each of the three contracts, plus a penalty for the stale one.
  ASSERT_EQ(components.size(), 4u);
  EXPECT_EQ(components[0].get_text(2), "resolver_pick");
  // The main component carries the final score, not the base of 83. The penalty row beside it
  // explains the difference and must not be subtracted again: 78 - 5 would give 73.
  EXPECT_EQ(components[0].opt_double(3), 78.0);
  EXPECT_EQ(components[0].get_text(4), "r1; r2; r3");
  EXPECT_EQ(components[1].get_text(1), "penalty");
  EXPECT_EQ(components[1].get_text(2), "stale_trace");
  EXPECT_EQ(components[1].opt_double(3), -5.0);
  EXPECT_EQ(components[1].get_text(4), "Stale decision trace reduced final confidence.");
  EXPECT_EQ(components[1].get_int(5), 1);
  // A decision kind of spaces counts as missing. The fallback here differs from the one in the
  // source row, which is "selected".
  EXPECT_EQ(components[3].get_text(2), "applied_field_decision");

  auto sources = rows(
      "SELECT c.final_score, s.source, s.raw_value, s.normalized_value, s.match_class, s.freshness_hours,\n"
      "       s.trust_tier, s.quality\n"
      "  FROM field_resolution_decision_sources s JOIN field_resolution_decision_contracts c\n"
      "    ON c.id = s.contract_id ORDER BY c.final_score");
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].get_text(1), "discogs");
  EXPECT_EQ(sources[0].get_text(2), "Brass Lamp");
  EXPECT_EQ(sources[0].get_text(4), "resolver_pick");
  EXPECT_EQ(sources[0].get_text(6), "strong");
  EXPECT_EQ(sources[0].opt_double(7), 78.0);
  // An empty source and one made of spaces both become "unknown".
  EXPECT_EQ(sources[1].get_text(1), "unknown");
  EXPECT_EQ(sources[2].get_text(1), "unknown");
  EXPECT_FALSE(sources[2].opt_text(2));                // blank value: no raw value
  EXPECT_EQ(sources[2].get_text(3), "empty");          // the placeholder's normal form
  EXPECT_EQ(sources[2].get_text(4), "selected");
  EXPECT_EQ(sources[2].opt_double(5), 0.0);
}

TEST_F(RunArtifacts, TheDeltaComparesWithTheNewestContractsOfTheLatestRun) {
  // An older run, then the latest one whose title contract was superseded
  // within the run: the newer contract is the one compared.
  exec(R"(INSERT INTO field_resolution_runs (id, listing_id, run_timestamp_utc, summary_status, created_at) VALUES
            ('old', 'L1', '2024-01-01T00:00:00+00:00', 'auto_applied', '2024-01-01T00:00:00+00:00'),
            ('latest', 'L1', '2024-02-01T00:00:00+00:00', 'auto_applied', '2024-02-01T00:00:00+00:00');
          INSERT INTO field_resolution_decision_contracts (id, run_id, field_key, selected_value, final_score,
              created_at) VALUES
            ('c0', 'old', 'title', 'Ancient', 10, '2024-01-01T00:00:00+00:00'),
            ('c1', 'latest', ' title ', 'Superseded', 10, '2024-02-01T00:00:00+00:00'),
            ('c2', 'latest', 'title', ' Brass Lamp ', 60, '2024-02-02T00:00:00+00:00'),
            ('c3', 'latest', 'Brand', 'Acme', NULL, '2024-02-01T00:00:00+00:00'),
            ('c4', 'latest', 'Colour', 'Red', 70, '2024-02-01T00:00:00+00:00'),
            ('c5', 'latest', '  ', 'nobody', 70, '2024-02-01T00:00:00+00:00'))");
  // Title keeps its value with a new score; Brand changes (no score before);
  // Year is new; Colour was not touched by this write.
  ASSERT_TRUE(record({applied("title", "Brass Lamp", 90.0), applied("item_specifics.Year", "1970", 40.0),
                      applied("item_specifics.Brand", "Zed", 85.0)},
                     "2024-03-01T00:00:00+00:00"));
  // The latest run is chosen by time, so the title from 'old' plays no part.
  EXPECT_EQ(latest_delta("previous_run_id"), "latest");
  // Title is absent because " Brass Lamp " and "Brass Lamp" count as the same value once trimmed.
  // Colour is absent because fields that this write leaves out are not reported as removed.
  // Entries are sorted by key: Brand comes before Year although it was written after it.
  EXPECT_EQ(latest_delta("fields_changed_json"),
            R"([{"current_value":"Zed","field_key":"Brand","previous_value":"Acme"},)"
            R"({"current_value":"1970","field_key":"Year","previous_value":null}])");
  // The averages cover fields with a score on both sides. That leaves title alone, 90 against 60,
  // since Brand had no earlier score and Year no earlier contract.
  EXPECT_EQ(latest_delta("confidence_delta_json"),
            R"({"average_current_score":90.0,"average_delta":30.0,"average_previous_score":60.0,"compared_fields":1})");
  // These counts cover all the fields written, compared or not: 90 and 85 pass, 40 does not.
  EXPECT_EQ(latest_delta("setting_influence_json"),
            R"({"above_threshold":2,"below_threshold":1,"review_threshold":80.0})");
  EXPECT_EQ(latest_delta("created_at"), "2024-03-01T00:00:00+00:00");
}

TEST_F(RunArtifacts, APreviousRunWithoutContractsMakesEveryFieldNew) {
  exec(R"(INSERT INTO field_resolution_runs (id, listing_id, run_timestamp_utc, summary_status, created_at)
          VALUES ('bare', 'L1', '2024-01-01T00:00:00+00:00', 'auto_applied', '2024-01-01T00:00:00+00:00'))");
  // The values are written as B then A so that sorting by value, or merging the two, would show in
  // the result.
  ASSERT_TRUE(record({applied("title", "B", 90.0), applied("title", "A", 40.0)}, "2024-03-01T00:00:00+00:00"));
  // Two decisions of one key stay two entries, in write order.
  EXPECT_EQ(latest_delta("fields_changed_json"),
            R"([{"current_value":"B","field_key":"title","previous_value":null},)"
            R"({"current_value":"A","field_key":"title","previous_value":null}])");
  // With nothing to compare, the current average falls back to all the scores written, (90 + 40) /
  // 2 = 65, and the other two averages are null rather than 0.
  EXPECT_EQ(latest_delta("confidence_delta_json"),
            R"({"average_current_score":65.0,"average_delta":null,"average_previous_score":null,"compared_fields":0})");

  // The write after it compares with this run, not with the bare one.
  ASSERT_TRUE(record({applied("title", "C", 70.0)}, "2024-04-01T00:00:00+00:00"));
  EXPECT_EQ(count("field_resolution_run_deltas"), 2);
  // Run ids are generated, so the expected one is looked up by its timestamp.
  EXPECT_EQ(latest_delta("previous_run_id"),
            text("SELECT id FROM field_resolution_runs WHERE run_timestamp_utc = '2024-03-01T00:00:00+00:00'"));
  // The previous run holds two title contracts, yet the field is compared once. Which of the two
  // is used is not checked, as both were written with the same timestamp.
  EXPECT_EQ(latest_delta("confidence_delta_json").find(R"("compared_fields":1)") != std::string::npos, true);
}

TEST_F(RunArtifacts, ADamagedContractOfThePreviousRunIsSkippedNotFatal) {
  // A score column holding words can't be read back: the save still records its
  // run, and the damaged field counts as new while the sound one is compared.
  exec(R"(INSERT INTO field_resolution_runs (id, listing_id, run_timestamp_utc, summary_status, created_at)
            VALUES ('prev', 'L1', '2024-01-01T00:00:00+00:00', 'auto_applied', '2024-01-01T00:00:00+00:00');
          INSERT INTO field_resolution_decision_contracts (id, run_id, field_key, selected_value, final_score,
              created_at) VALUES
            ('c1', 'prev', 'title', 'Old title', 'high', '2024-01-01T00:00:00+00:00'),
            ('c2', 'prev', 'Brand', 'Acme', 60, '2024-01-01T00:00:00+00:00'))");
  // The first thing checked is that the save succeeds: an unreadable score in an older row must
  // not make a new write fail.
  ASSERT_TRUE(record({applied("title", "New title", 90.0), applied("item_specifics.Brand", "Zed", 80.0)},
                     "2024-03-01T00:00:00+00:00"));
  // The damaged row is dropped whole. Its value "Old title" was readable, but the previous value
  // is still null.
  EXPECT_EQ(latest_delta("fields_changed_json"),
            R"([{"current_value":"Zed","field_key":"Brand","previous_value":"Acme"},)"
            R"({"current_value":"New title","field_key":"title","previous_value":null}])");
}

}  // namespace
}  // namespace kerbonix::decision_ledger::testing
