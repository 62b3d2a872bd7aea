// Reading a listing's latest field resolution run back: which run is the
// latest, how sparse stored contracts are completed, when a run is refused as
// incomplete, and the latest run's delta.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "decision_ledger/run_reads.hpp"
#include "records/encode.hpp"
#include "support/sql_fixture.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::decision_ledger {
namespace {

using testing::SqlColumns;

// Seeds a temporary database with handwritten rows and checks what the run and delta loaders make
// of them, including rows that are sparse or damaged. Each test adds runs, then contracts that
// name a run, then sources and components that name a contract, and only then loads. The insert
// helpers take column values as SQL literals, so one map can hold NULL, a number or quoted text.
// Results are checked as C++ records and, for order and nulls, as encoded JSON. The last test
// needs no schema and decodes single rows from an in-memory connection.
std::string run_quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// GoogleTest builds a new fixture for each test, so ids such as "r", "old" and "new" can be reused
// from test to test.
class RunReads : public ::testing::Test {
 protected:
  testing::TempSchemaDb db{"kerbonix-run-reads"};

  // The template goes in first because both listings name it. L1 is the default listing of
  // add_run; L2 gets no runs and stands for a listing that exists but has nothing to read.
  void SetUp() override {
    db.exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json) VALUES ('t1', 'Music', '[]', '{}', '', '{}', 'x', 'x', '[]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        created_at, updated_at) VALUES ('L1', 't1', 'draft', 'x', '', 0, '', '{}', 'x', 'x'),
                                       ('L2', 't1', 'draft', 'x', '', 0, '', '{}', 'x', 'x'))sql");
  }

  // The statuses are stored in a form the loader must change: 'Applied' has to come back as
  // auto_applied and 'mystery' as needs_review. created_at is the same for every run unless given,
  // so a test about equal timestamps has to pass its own.
  void add_run(std::string_view id, std::string_view timestamp, std::string_view created_at = "c",
               std::string_view listing = "L1") {
    db.exec(testing::insert_row_sql("field_resolution_runs",
                                    {{"id", run_quoted(id)},
                                     {"listing_id", run_quoted(listing)},
                                     {"operation_id", "'op-1'"},
                                     {"run_timestamp_utc", run_quoted(timestamp)},
                                     {"summary_status", "'Applied'"},
                                     {"summary_because", "' 1 field decision captured. '"},
                                     {"final_decision_state", "'mystery'"},
                                     {"created_at", run_quoted(created_at)}},
                                    {}));
  }
  // A complete contract: scores, status and action stored, one source.
  void add_contract(std::string_view id, std::string_view run, const SqlColumns& extra = {}, bool source = true) {
    // An entry in extra replaces the default of the same column or adds a column not listed here,
    // such as uncertainty_note. The default scores agree with each other: 90 + 0 - 0 = 90, and 90
    // - 80 = 10. Overriding one of them leaves the rest as they are. The key and value are padded
    // with spaces so that trimming shows.
    db.exec(testing::insert_row_sql("field_resolution_decision_contracts",
                                    {{"id", run_quoted(id)},
                                     {"run_id", run_quoted(run)},
                                     {"field_key", "' title '"},
                                     {"selected_value", "' Blue Train '"},
                                     {"selected_value_normalized", "'blue train'"},
                                     {"because_summary", "'Typed by hand.'"},
                                     {"base_score", "90"},
                                     {"boost_total", "0"},
                                     {"penalty_total", "0"},
                                     {"final_score", "90"},
                                     {"threshold_value", "80"},
                                     {"delta_to_threshold", "10"},
                                     {"decision_status", "'auto_applied'"},
                                     {"next_action_code", "'monitor_listing'"},
                                     {"next_action_label", "'Monitor listing outcome'"},
                                     {"next_action_ui_path", "'/listings/L1/decisions'"},
                                     {"created_at", "'c'"}},
                                    extra));
    // The source id comes from the contract id, "c" giving "c-s". Pass source as false for a
    // contract without sources, or to add them by hand.
    if (source) add_source(std::string(id) + "-s", id, "manual");
  }
  // Other columns are left out; the order test relies on quality then reading back as null.
  void add_source(std::string_view id, std::string_view contract, std::string_view source) {
    db.exec("INSERT INTO field_resolution_decision_sources (id, contract_id, source) VALUES (" + run_quoted(id) + ", " +
            run_quoted(contract) + ", " + run_quoted(source) + ")");
  }
  // Type and code are stored with spaces around them, which the ledger must remove. sort_index is
  // separate from the order of the calls, so rows can be inserted backwards.
  void add_component(std::string_view id, std::string_view contract, int sort_index, std::string_view because,
                     double points = 5) {
    db.exec("INSERT INTO field_resolution_decision_components (id, contract_id, component_type, component_code, "
            "points, because, sort_index) VALUES (" +
            run_quoted(id) + ", " + run_quoted(contract) + ", ' penalty ', ' stale_trace ', " + std::to_string(points) + ", " +
            run_quoted(because) + ", " + std::to_string(sort_index) + ")");
  }

  // The value is taken without a check, so ListingId::read has to accept blank text too; the
  // refusal of a blank id is the loader's own error.
  Result<std::optional<FieldResolutionRun>> run(std::string_view listing = "L1") {
    return load_field_resolution_run(db.pool(), ListingId::read(listing).value());
  }
};

// The oldest run has the greatest created_at, "z", so sorting by creation alone would pick "old".
// Sorting by timestamp alone would leave the two February runs tied; "b" after "a" settles it.
TEST_F(RunReads, TheLatestRunIsTheNewestByTimestampThenCreation) {
  add_run("old", "2026-01-01T00:00:00+00:00", "z");
  add_run("tie-early", "2026-02-01T00:00:00+00:00", "a");
  add_run("tie-late", "2026-02-01T00:00:00+00:00", "b");
  // Each run needs a contract, since a latest run without one is refused and the order could not
  // be seen.
  for (std::string_view r : {"old", "tie-early", "tie-late"}) add_contract(std::string(r) + "-c", r);

  auto latest = run(" L1 ");
  // The Result tells failure and the optional inside it tells "no run"; the message shows which of
  // the two stopped the test.
  ASSERT_TRUE(latest && *latest) << (latest ? "none" : latest.error().message);
  EXPECT_EQ((*latest)->id, "tie-late");
  EXPECT_EQ((*latest)->run_id, "tie-late");
  // Statuses outside the vocabulary read as needing review; known words are normalised.
  EXPECT_EQ((*latest)->summary_status, "auto_applied");
  EXPECT_EQ((*latest)->final_decision_state, "needs_review");
  // The run's summary keeps its outer spaces, unlike a contract's key and selected value, which
  // are trimmed.
  EXPECT_EQ((*latest)->summary_because, " 1 field decision captured. ");
}

// A listing without runs and an id with no listing behind it give the same answer: success with an
// empty optional.
TEST_F(RunReads, NoRunIsNullAndABlankIdIsRefused) {
  auto none = run("L2");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto unknown = run("no-such-listing");
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
  for (std::string_view blank : {"", "  \t"}) {
    EXPECT_EQ(run(blank).error(), kListingIdRequired);
    EXPECT_EQ(load_field_resolution_delta(db.pool(), ListingId::read(blank).value()).error(), kListingIdRequired);
  }
}

TEST_F(RunReads, AnIncompleteLatestRunIsRefusedEvenWhenAnOlderOneIsComplete) {
  // Each case spoils one part of an otherwise complete contract. 9e999 is too large for a double
  // and so becomes infinite. An empty action code refuses the run, whereas an outdated code with a
  // missing label is completed, as the sparse test shows.
  const struct {
    std::string_view name;
    SqlColumns contract;
    bool source;
  } cases[] = {
      {"no source row", {}, false},
      {"empty action code", {{"next_action_code", "''"}}, true},
      {"blank selected value", {{"selected_value", "'   '"}}, true},
      {"blank because", {{"because_summary", "''"}}, true},
      {"infinite threshold", {{"threshold_value", "9e999"}}, true},
  };
  // This complete run stays throughout, so a loader that fell back to an older run would succeed
  // and fail the test.
  add_run("old", "2026-01-01T00:00:00+00:00");
  add_contract("old-c", "old");
  for (const auto& c : cases) {
    // The cases reuse the ids "new" and "new-c", so deleting the run has to take its contracts and
    // sources along; otherwise rows of one case would belong to the next case's run.
    db.exec("DELETE FROM field_resolution_runs WHERE id = 'new'");
    add_run("new", "2026-02-01T00:00:00+00:00");
    add_contract("new-c", "new", c.contract, c.source);
    auto r = run();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), kContractIncomplete) << c.name;
  }
  db.exec("DELETE FROM field_resolution_runs WHERE id = 'new'");
  add_run("new", "2026-02-01T00:00:00+00:00");
  // An empty contract list counts as incomplete, not as a run with nothing decided.
  EXPECT_EQ(run().error(), kContractIncomplete) << "a run without contracts";
}

// The parts that may not be missing are all here: a selected value, a reason, an action code and a
// source. That is why this run is completed and not refused.
TEST_F(RunReads, SparseContractsAreCompletedFromWhatIsStored) {
  add_run("r", "2026-02-01T00:00:00+00:00");
  add_contract("c", "r",
               {{"base_score", "80"},
                {"boost_total", "NULL"},
                {"penalty_total", "5"},
                {"final_score", "NULL"},
                {"threshold_value", "70"},
                {"delta_to_threshold", "NULL"},
                {"decision_status", "'whatever'"},
                {"next_action_code", "'stale_code'"},
                {"next_action_label", "NULL"},
                {"next_action_ui_path", "'  /listings/L1/decisions  '"},
                {"uncertainty_note", "'   '"}});
  auto r = run();
  ASSERT_TRUE(r && *r) << (r ? "none" : r.error().message);
  const FieldResolutionDecisionContract& c = (*r)->contracts.at(0);
  EXPECT_EQ(c.base_score, 80);
  EXPECT_EQ(c.boost_total, 0);
  EXPECT_EQ(c.penalty_total, 5);
  // 80 + 0 - 5 = 75: the NULL boost counts as 0, and the penalty is stored as a positive number
  // and subtracted.
  EXPECT_EQ(c.final_score, 75);
  EXPECT_EQ(c.threshold_value, 70);
  // 75 - 70 = 5, worked out from the filled-in final score.
  EXPECT_EQ(c.delta_to_threshold, 5);
  EXPECT_EQ(c.decision_rule.score, 75);
  EXPECT_EQ(c.decision_rule.rule_code, "auto_apply_if_score_gte_threshold");
  // The stored final score is missing, so neither the status nor the strength may use the filled-in one.
  EXPECT_EQ(c.decision_status, "needs_review");
  // A stored 75 reads as sufficient_evidence in the next test, so this result shows that the
  // computed 75 was not used.
  EXPECT_EQ(c.evidence_strength, "no_evidence");
  // One missing part of the stored action replaces all three; the stored path survives.
  EXPECT_EQ(c.next_action_code, "review_field");
  // The fallback label is built from the trimmed field key.
  EXPECT_EQ(c.next_action_label, "Review title evidence");
  EXPECT_EQ(c.next_action_ui_path, "/listings/L1/decisions");
  EXPECT_EQ(c.uncertainty_note, "");
  EXPECT_EQ(c.field_key, "title");
  EXPECT_EQ(c.selected_value, "Blue Train");
  // The contract's own list shows only stored rows, so it stays empty; the ledger gets a single
  // entry in their place.
  EXPECT_TRUE(c.components.empty());
  ASSERT_EQ(c.score_ledger.components.size(), 1u);
  const auto& fallback = c.score_ledger.components[0];
  EXPECT_EQ(fallback.type, "score");
  EXPECT_EQ(fallback.code, "base_score");
  // The entry carries the completed final score, 75, and not the stored base score of 80, although
  // its code is base_score.
  EXPECT_EQ(fallback.points, 75);
  EXPECT_EQ(fallback.because, "Score carried forward from decision pipeline.");
}

// With a NULL or blank stored strength, the score decides. Stored text wins over any score and is
// normalised: ' Strong Match ' becomes strong_match even at a score of 10.
TEST_F(RunReads, EvidenceStrengthFollowsTheStoredFinalScoreUnlessStored) {
  const struct {
    std::string_view final_score;
    std::string_view stored;
    std::string_view expected;
  } cases[] = {
      {"92", "NULL", "strong_evidence"},   {"75", "NULL", "sufficient_evidence"}, {"10", "NULL", "limited_evidence"},
      {"0", "NULL", "no_evidence"},        {"10", "' Strong Match '", "strong_match"},
      {"90", "'  '", "strong_evidence"},
  };
  add_run("r", "2026-02-01T00:00:00+00:00");
  for (const auto& c : cases) {
    // Only the contract is replaced between cases; the run stays, and contracts.at(0) is then the
    // current case's.
    db.exec("DELETE FROM field_resolution_decision_contracts");
    // base_score stays 90 in every case, so a strength taken from it would be wrong for 75, 10 and
    // 0.
    add_contract("c", "r", {{"final_score", std::string(c.final_score)}, {"evidence_strength", std::string(c.stored)}});
    auto r = run();
    ASSERT_TRUE(r && *r) << c.final_score;
    EXPECT_EQ((*r)->contracts.at(0).evidence_strength, c.expected) << c.final_score << " " << c.stored;
  }
}

// Contracts sort by field key, then by creation: brand precedes title despite its created_at of
// 'z', and k1 ('a') precedes k2 ('b').
TEST_F(RunReads, ContractsComponentsAndSourcesComeInTheirOrder) {
  add_run("r", "2026-02-01T00:00:00+00:00");
  add_contract("k2", "r", {{"field_key", "'title'"}, {"created_at", "'b'"}});
  add_contract("k1", "r", {{"field_key", "'title'"}, {"created_at", "'a'"}});
  // No default source here, because "manual" would fall between the alpha and zeta added below.
  add_contract("k0", "r", {{"field_key", "'brand'"}, {"created_at", "'z'"}}, false);
  add_source("k0-z", "k0", "zeta");
  add_source("k0-a", "k0", "alpha");
  add_component("p2", "k0", 2, " second ");
  add_component("p1", "k0", 1, "first", 7);

  auto r = run();
  ASSERT_TRUE(r && *r) << (r ? "none" : r.error().message);
  const auto& contracts = (*r)->contracts;
  ASSERT_EQ(contracts.size(), 3u);
  EXPECT_EQ(contracts[0].id, "k0");
  EXPECT_EQ(contracts[1].id, "k1");
  EXPECT_EQ(contracts[2].id, "k2");
  EXPECT_EQ(contracts[0].sources.at(0).source, "alpha");
  EXPECT_EQ(contracts[0].sources.at(1).source, "zeta");
  ASSERT_EQ(contracts[0].components.size(), 2u);
  EXPECT_EQ(contracts[0].components[0].id, "p1");
  // Components keep their stored text; the ledger trims.
  EXPECT_EQ(contracts[0].components[1].because, " second ");
  EXPECT_EQ(contracts[0].score_ledger.components[1].because, "second");
  EXPECT_EQ(contracts[0].score_ledger.components[0].type, "penalty");
  EXPECT_EQ(contracts[0].score_ledger.components[0].points, 7);
  // Components of one contract never reach another.
  EXPECT_TRUE(contracts[1].components.empty());

  const Json j = records::encode(**r);
  // The encoder writes one contract list under three keys, and they must stay equal.
  EXPECT_EQ(j["contracts"], j["decisions"]);
  EXPECT_EQ(j["contracts"], j["decision_contracts"]);
  std::vector<std::string> keys;
  for (auto it = j["contracts"][0].begin(); it != j["contracts"][0].end(); ++it) keys.push_back(it.key());
  // Comparing vectors checks the order as well as the names, so a key that is added, dropped or
  // moved fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "run_id", "run_timestamp_utc", "listing_id", "field_decision_id", "field_key",
                      "selected_value", "selected_value_normalized", "evidence_strength", "because_summary",
                      "score_ledger", "decision_rule", "base_score", "boost_total", "penalty_total", "final_score",
                      "threshold_value", "delta_to_threshold", "decision_status", "next_best_action",
                      "next_action_code", "next_action_label", "next_action_ui_path", "uncertainty_note",
                      "created_at", "components", "sources"}));
  // The final value is the stored score, not a sum over the components, whose points are 7 and 5.
  EXPECT_EQ(j["contracts"][0]["score_ledger"]["final"], 90.0);
  // A value that was not stored keeps its key and is written as null.
  EXPECT_TRUE(j["contracts"][0]["uncertainty_note"].is_null());
  EXPECT_TRUE(j["contracts"][0]["sources"][0]["quality"].is_null());
}

// First only the older run has a delta, which must give an empty answer; then the latest run gets
// two, and the later created_at wins, so d2 is returned.
TEST_F(RunReads, TheDeltaIsTheLatestRunsOwn) {
  add_run("old", "2026-01-01T00:00:00+00:00");
  add_run("new", "2026-02-01T00:00:00+00:00");
  db.exec(R"sql(INSERT INTO field_resolution_run_deltas (id, current_run_id, previous_run_id, fields_changed_json,
      confidence_delta_json, setting_influence_json, created_at) VALUES ('d-old', 'old', NULL, '[]', '{}', '{}', 'a'))sql");
  auto none = load_field_resolution_delta(db.pool(), ListingId::trusted("L1"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "an older run's delta is never returned";

  db.exec(R"sql(INSERT INTO field_resolution_run_deltas (id, current_run_id, previous_run_id, fields_changed_json,
      confidence_delta_json, setting_influence_json, created_at) VALUES
      ('d1', 'new', 'old', '["title"]', '{"title": 2.5}', '{}', 'a'),
      ('d2', 'new', 'old', '["title", ', '{"b": 1, "a": [1]}', 'nope', 'b'))sql");
  auto delta = load_field_resolution_delta(db.pool(), ListingId::trusted("L1"));
  ASSERT_TRUE(delta && *delta) << (delta ? "none" : delta.error().message);
  const Json j = records::encode(**delta);
  // Text that does not parse becomes an empty value of the column's own shape, [] for the changed
  // fields and {} for the settings, without failing the load. Valid JSON keeps values of any type,
  // here a number and an array.
  EXPECT_EQ(j, Json::parse(R"({"id": "d2", "current_run_id": "new", "previous_run_id": "old",
      "fields_changed_json": [], "confidence_delta_json": {"a": [1], "b": 1}, "setting_influence_json": {},
      "created_at": "b"})"));
}

// The cases list the columns in different orders. A NULL score is absent, but a missing score
// column or a text score is an error, as is a NULL key. An empty selected value is accepted here,
// though loading a run refuses a blank one.
TEST(DecisionContractValueRow, DecodesByNameAndKeepsAMissingScoreAbsent) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  const struct {
    std::string_view sql;
    bool ok;
    std::optional<double> score;
  } cases[] = {
      {"SELECT NULL AS final_score, '' AS selected_value, 'title' AS field_key", true, std::nullopt},
      {"SELECT 'brand' AS field_key, 'Sony' AS selected_value, 87.5 AS final_score", true, 87.5},
      {"SELECT NULL AS field_key, 'Sony' AS selected_value, 1.0 AS final_score", false, std::nullopt},
      {"SELECT 'brand' AS field_key, 'Sony' AS selected_value", false, std::nullopt},
      {"SELECT 'brand' AS field_key, 'Sony' AS selected_value, 'high' AS final_score", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto row = conn->query_one(c.sql);
    ASSERT_TRUE(row && *row);
    auto decoded = decode_decision_contract_value_row(**row);
    ASSERT_EQ(decoded.has_value(), c.ok) << c.sql;
    // A refused row has no decoded value to look at, so the score is compared only for accepted
    // ones.
    if (c.ok) { EXPECT_EQ(decoded->final_score, c.score) << c.sql; }
  }
}

}  // namespace
}  // namespace kerbonix::decision_ledger
