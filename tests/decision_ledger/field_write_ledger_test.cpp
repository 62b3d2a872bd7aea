// The write path's ledger share: one decision per applied change with its
// candidates and chain steps, the values it refuses or leaves alone, and how a
// failed statement comes back.

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decision_ledger/ledger_write.hpp"
#include "ledger_db.hpp"
#include "listings/field_write.hpp"

namespace kerbonix::decision_ledger::testing {
namespace {

// Builds a change by hand without score, candidates or chain. Whatever a test is about it adds
// itself, so an unexpected row or value can be traced to that addition.
ApplyFieldChange change_of(std::string path, std::string value) {
  ApplyFieldChange change;
  change.field_path = std::move(path);
  change.value = std::move(value);
  change.source = "manual";
  change.reasons = {"Edited by hand"};
  change.action = "applied";
  change.actor = "user";
  return change;
}

// Leaving won out means that the candidate makes no claim about winning, which differs from saying
// false. The write then settles the flag itself.
FieldDecisionCandidateInput candidate(std::string value, std::optional<double> score,
                                      std::optional<bool> won = std::nullopt) {
  FieldDecisionCandidateInput c;
  c.source = "discogs";
  c.value = std::move(value);
  c.score = score;
  c.reasons = {"matched"};
  c.won = won;
  return c;
}

// Sends the changes of nearly all tests here through the listing write and leaves the results to
// be read back from the tables. The lock and failure test calls the write directly, because it has
// to hold one connection across several statements.
class FieldWriteLedger : public LedgerDb {
 protected:
  // The connection is given up when the call returns, so later checks cannot lean on its state. No
  // transaction is opened here, and the listing is always L1.
  db::DbResult<ApplyFieldValuesResult> apply(const std::vector<ApplyFieldChange>& changes,
                                            ApplyFieldOptions options = {},
                                            std::optional<std::string_view> owner = std::nullopt) {
    auto conn = acquire();
    return listings::apply_field_changes_to_listing(*conn, owner, ListingId::trusted("L1"), changes, options);
  }
};

// Follows one change from the listing row through the decision to its candidates, chain steps and
// run. The scores lie outside 0 to 100 on purpose: 140.0 must be stored as 100.0 and -5.0 as 0.0.
TEST_F(FieldWriteLedger, AnAppliedChangeIsRecordedWithItsCandidatesAndChainSteps) {
  insert_listing("Lamp");
  ApplyFieldChange change = change_of("title", "Brass Lamp");
  change.score = 140.0;
  change.evidence_strength = "strong";
  change.evidence_anchors = std::vector{FieldEvidenceAnchor{"photo", std::nullopt, "Label", std::nullopt, std::nullopt}};
  change.candidates = std::vector{candidate("Brass Lamp", 140.0), candidate("Lamp", -5.0), candidate("Light", 50.0)};
  // One step with nothing optional and one with everything, because the two kinds of absence are
  // stored differently: missing references become "[]", a missing output stays NULL.
  FieldDecisionChainStepInput bare{"pick", "Pick", std::nullopt, std::nullopt, std::nullopt};
  FieldDecisionChainStepInput full{"check", "Check", std::vector<std::string>{"c1"}, Json{{"b", 1}, {"a", 2}}, "why"};
  change.decision_chain = std::vector{bare, full};
  // Keys are out of order at both levels, so that the stored text proves nested objects are sorted
  // too.
  change.conflict_summary_json = Json{{"z", 1}, {"a", Json{{"y", 1}, {"b", 2}}}};

  auto written = apply({change}, {}, "auto_fill");
  ASSERT_TRUE(written) << written.error().message;
  ASSERT_EQ(written->applied.size(), 1u);
  // The previous value is what the listing held before the write; the caller never supplied it.
  EXPECT_EQ(written->applied[0].previous_value, "Lamp");
  EXPECT_EQ(written->applied[0].score, 100.0);

  auto decision = rows(
      "SELECT id, operation_id, workflow_owner, field_key, field_path, value, previous_value, score, reasons_json,\n"
      "       evidence_anchors_json, stale, trace_artifact_kind, trace_completeness_score, trace_gap_codes_json,\n"
      "       conflict_summary_json, created_at FROM field_decisions");
  ASSERT_EQ(decision.size(), 1u);
  // Refers into the decision vector, which must stay alive and unchanged while d is used. The
  // column numbers below follow the order of the SELECT, so a column added in the middle shifts
  // those after it.
  const db::Row& d = decision[0];
  EXPECT_EQ(d.get_text(1), written->operation_id);
  EXPECT_EQ(d.get_text(2), "auto_fill");
  EXPECT_EQ(d.get_text(3), "title");
  EXPECT_EQ(d.get_text(6), "Lamp");
  EXPECT_EQ(d.opt_double(7), 100.0);
  EXPECT_EQ(d.get_text(8), R"(["Edited by hand"])");
  EXPECT_EQ(d.get_text(9), R"([{"source":"photo","pointer":null,"label":"Label","snippet":null,"context":null}])");
  EXPECT_EQ(d.get_int(10), 0);
  EXPECT_EQ(d.get_text(11), "trace_artifact");
  // Full marks despite the gap code checked next: the chain steps earn the point that a formula
  // would also have earned.
  EXPECT_EQ(d.opt_double(12), 100.0);
  EXPECT_EQ(d.get_text(13), R"(["missing_confidence_formula"])");
  EXPECT_EQ(d.get_text(14), R"({"a":{"b":2,"y":1},"z":1})");  // free-form objects in key order
  // One timestamp for the row and the decision.
  EXPECT_EQ(d.get_text(15), written->updated_at);
  // The listing row and its decision must carry the same time, so that the two can be matched
  // afterwards.
  EXPECT_EQ(text("SELECT updated_at FROM listings"), written->updated_at);

  auto candidates = rows("SELECT rank, value, score, won, reasons_json, evidence_anchors_json, created_at\n"
                         "  FROM field_decision_candidates WHERE decision_id = '" + d.get_text(0) +
                         "' ORDER BY rank");
  ASSERT_EQ(candidates.size(), 3u);
  // Pairs of stored score and won flag by rank. Rank follows the order given, counted from 0, and
  // not the score: 50.0 stands last, behind 0.0. No candidate claimed to have won, and the first,
  // whose value is the one written, is marked as the winner.
  const std::vector<std::pair<double, std::int64_t>> score_won{{100.0, 1}, {0.0, 0}, {50.0, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(candidates[i].get_int(0), static_cast<std::int64_t>(i));
    EXPECT_EQ(candidates[i].opt_double(2), score_won[i].first) << i;
    EXPECT_EQ(candidates[i].get_int(3), score_won[i].second) << i;
    EXPECT_EQ(candidates[i].get_text(6), written->updated_at);
  }
  // Absent anchors on a candidate are stored as NULL, unlike the empty list used for a step's
  // missing references.
  EXPECT_FALSE(candidates[0].opt_text(5));

  auto steps = rows("SELECT step_index, input_refs_json, output_json, rationale FROM field_decision_chain_steps\n"
                    " ORDER BY step_index");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].get_text(1), "[]");
  EXPECT_FALSE(steps[0].opt_text(2));
  EXPECT_EQ(steps[1].get_text(1), R"(["c1"])");
  EXPECT_EQ(steps[1].get_text(2), R"({"a":2,"b":1})");
  EXPECT_EQ(steps[1].get_text(3), "why");

  // One call makes one run, however many candidates and steps it stores.
  EXPECT_EQ(count("field_resolution_runs"), 1);
  EXPECT_EQ(count("field_resolution_run_deltas"), 0);
}

// The flag is settled for each candidate on its own. A makes no claim but holds the written value,
// so it is marked. B claims to have won and keeps its claim although its value differs. C has
// neither and gets 0. More than one winner may therefore be stored for a decision.
TEST_F(FieldWriteLedger, WonSettlesOnlyWhereNoCandidateSaysSo) {
  insert_listing();
  ApplyFieldChange change = change_of("title", "A");
  change.candidates = std::vector{candidate("A", 1.0), candidate("B", 1.0, true), candidate("C", 1.0)};
  ASSERT_TRUE(apply({change}));
  // The text helper shows a NULL as "<null>", which tells it apart from an empty owner.
  EXPECT_EQ(text("SELECT workflow_owner FROM field_decisions"), "<null>");  // no owner given
  auto won = rows("SELECT won FROM field_decision_candidates ORDER BY rank");
  ASSERT_EQ(won.size(), 3u);
  EXPECT_EQ(won[0].get_int(0), 1);
  EXPECT_EQ(won[1].get_int(0), 1);
  EXPECT_EQ(won[2].get_int(0), 0);
}

// The key is the part after the namespace, matched against names the listing already has:
// "item_specifics. brand " finds "Brand" and is stored under that spelling, with Acme as the
// previous value. The title change writes what the title already holds and still gets a decision
// row, which differs from the only_empty test further down.
TEST_F(FieldWriteLedger, FieldKeysDropTheirNamespace) {
  insert_listing("Lamp", R"({"Brand":"Acme"})");
  auto written = apply({change_of("item_specifics. brand ", "Zed"), change_of("meta.status", "listed"),
                        change_of("title", "Lamp")});
  ASSERT_TRUE(written) << written.error().message;
  auto keys = rows("SELECT field_key, field_path, previous_value FROM field_decisions ORDER BY field_key");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].get_text(0), "Brand");
  EXPECT_EQ(keys[0].get_text(1), "item_specifics.Brand");
  EXPECT_EQ(keys[0].get_text(2), "Acme");
  EXPECT_EQ(keys[1].get_text(0), "status");
  // A previous value is looked up for the meta path as well, although the write leaves that column
  // alone.
  EXPECT_EQ(keys[1].get_text(2), "draft");
  EXPECT_EQ(keys[2].get_text(0), "title");
  // The meta path changes nothing but is recorded.
  EXPECT_EQ(text("SELECT status || '/' || item_specifics_json FROM listings"), R"(draft/{"Brand":"Zed"})");
}

// Guards stored text that is not an object. A title change must leave it exactly as it is; only
// writing an item specific replaces it, and then the new object holds just the written entry
// because the old text offers nothing to keep.
TEST_F(FieldWriteLedger, ItemSpecificsTextIsRewrittenOnlyWhenAnItemSpecificIsWritten) {
  insert_listing("Lamp", "not an object");
  ASSERT_TRUE(apply({change_of("title", "Lamp 2")}));
  EXPECT_EQ(text("SELECT item_specifics_json FROM listings"), "not an object");

  ApplyFieldChange condition = change_of("condition", "New");
  // The item specific arrives as a related value of another field, which must trigger the rewrite
  // just as a direct change would.
  condition.related_values = std::map<std::string, std::string>{{"item_specifics.Grade", "A"}};
  ASSERT_TRUE(apply({condition}));
  EXPECT_EQ(text("SELECT item_specifics_json FROM listings"), R"({"Grade":"A"})");
}

// One unreadable number refuses the whole call. This covers a value that is no number, one that
// many parsers accept ("inf"), a fraction where a whole number is needed, and a bad number hidden
// among the related values.
TEST_F(FieldWriteLedger, NumbersThatDoNotReadAsNumbersWriteNothing) {
  insert_listing();
  struct Case {
    ApplyFieldChange change;
    const char* message;
  };
  ApplyFieldChange related = change_of("condition", "New");
  related.related_values = std::map<std::string, std::string>{{"ebay_condition_id", "new"}};
  const Case cases[] = {
      {change_of("price", "twelve"), "Price must be a number, such as 12.50."},
      {change_of("price", "inf"), "Price must be a number, such as 12.50."},
      {change_of("ebay_condition_id", "3.5"), "Condition ID must be a whole number, such as 3000."},
      {related, "Condition ID must be a whole number, such as 3000."},
  };
  for (const auto& c : cases) {
    // The valid title change comes first, so the unchanged title checked afterwards shows that
    // nothing is written ahead of the refusal.
    auto refused = apply({change_of("title", "Changed"), c.change});
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().message, c.message);
    // Zero marks a refusal by the value check and no SQLite failure, since SQLite uses 0 for
    // success. Callers can tell bad input from a database error by it.
    EXPECT_EQ(refused.error().code, 0);
  }
  EXPECT_EQ(text("SELECT title || '/' || price || '/' || ebay_condition_id FROM listings"), "Lamp/7.5/3000");
  EXPECT_EQ(count("field_decisions"), 0);

  // Blank still clears, and plain numbers apply.
  ASSERT_TRUE(apply({change_of("price", " 12.50 "), change_of("ebay_condition_id", "")}));
  // Clearing the condition id stores 0 and not NULL; a NULL would turn the whole joined text into
  // NULL. The price is read with its outer blanks ignored.
  EXPECT_EQ(text("SELECT price || '/' || ebay_condition_id FROM listings"), "12.5/0");
}

// The map keeps both spellings because they differ as strings, so the write needs a fixed rule for
// which one applies. A blank sorts before "e", hence 1500 is written and 1000 is not.
TEST_F(FieldWriteLedger, RelatedValuesNamingOneFieldGiveOneAnswer) {
  insert_listing();
  ApplyFieldChange change = change_of("condition", "New");
  // Both name the condition id; in key order the one with the leading blank
  // comes first and wins.
  change.related_values =
      std::map<std::string, std::string>{{"ebay_condition_id", "1000"}, {" ebay_condition_id", "1500"},
                                         {"condition", "ignored: the change's own field"}};
  auto written = apply({change});
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(text("SELECT condition || '/' || ebay_condition_id FROM listings"), "New/1500");
  const auto& applied = written->applied.at(0);
  ASSERT_TRUE(applied.previous_related_values);
  // Both spellings report 3000, the value before the call, and not 1500 for the second. The entry
  // for "condition" is missing because that field belongs to the change itself.
  EXPECT_EQ(*applied.previous_related_values,
            (std::map<std::string, std::string>{{" ebay_condition_id", "3000"}, {"ebay_condition_id", "3000"}}));
}

// With only_empty set, a title that holds text is left alone, and its related value goes with it.
// Clearing the category changes nothing and is listed as confirmed instead.
TEST_F(FieldWriteLedger, SkippedAndConfirmedValuesAreListedButNotRecorded) {
  insert_listing();
  ApplyFieldOptions only_empty;
  only_empty.only_empty = true;
  ApplyFieldChange title = change_of("title", "Lamp");  // already reads as asked
  title.related_values = std::map<std::string, std::string>{{"ebay_condition_id", "3000"}};
  ApplyFieldChange clear = change_of("category_id", "");
  // The odd case and blanks are deliberate: action and actor must be understood without exact
  // spelling.
  clear.action = " Cleared";
  clear.actor = "SYSTEM ";
  auto written = apply({title, clear}, only_empty);
  ASSERT_TRUE(written) << written.error().message;
  // This list names only the skipped change itself, while the list of values below also has an
  // entry for its related field.
  EXPECT_EQ(written->skipped_non_empty, std::vector<std::string>{"title"});
  ASSERT_EQ(written->skipped_non_empty_values.size(), 2u);
  EXPECT_EQ(written->skipped_non_empty_values[1].field_path, "ebay_condition_id");
  EXPECT_EQ(written->skipped_non_empty_values[1].value, "3000");
  // The count is 2 although the confirmed list has one entry, so neither can be worked out from
  // the other.
  EXPECT_EQ(written->unchanged_count, 2u);
  ASSERT_EQ(written->confirmed_unchanged_values.size(), 1u);
  EXPECT_EQ(written->confirmed_unchanged_values[0].field_path, "category_id");
  EXPECT_TRUE(written->applied.empty());
  EXPECT_EQ(count("field_decisions"), 0);
  // A call that applies nothing leaves no run behind either.
  EXPECT_EQ(count("field_resolution_runs"), 0);
}

// Changes in one call build on each other: the second sees "One" as its previous value, even in a
// dry run where "One" was never stored. The plan thus reports what a real write would.
TEST_F(FieldWriteLedger, ADryRunWritesNothingAndTwoChangesOfOneFieldChain) {
  insert_listing();
  ApplyFieldOptions dry;
  dry.dry_run = true;
  auto planned = apply({change_of("title", "One"), change_of("title", "Two")}, dry);
  ASSERT_TRUE(planned);
  ASSERT_EQ(planned->applied.size(), 2u);
  EXPECT_EQ(planned->applied[1].previous_value, "One");
  // An id is made when none is given, dry run or not, so the result can be referred to either way.
  EXPECT_EQ(planned->operation_id.size(), 36u);
  EXPECT_EQ(count("field_decisions"), 0);
  EXPECT_EQ(text("SELECT title FROM listings"), "Lamp");

  // An id given by the caller is used as it stands and is shared by the decisions and the run,
  // which ties them together.
  ApplyFieldOptions given;
  given.operation_id = "op-1";
  ASSERT_TRUE(apply({change_of("title", "One"), change_of("title", "Two")}, given));
  EXPECT_EQ(text("SELECT COUNT(*) || '/' || MIN(operation_id) FROM field_decisions"), "2/op-1");
  EXPECT_EQ(text("SELECT operation_id FROM field_resolution_runs"), "op-1");
}

// Covers two failures a caller must tell apart: a lock that may pass, where trying again makes
// sense, and a constraint that would fail again.
TEST_F(FieldWriteLedger, AFailedStatementComesBackWithSqliteCode) {
  insert_listing();
  // Another connection holds the write lock: the caller's deferred transaction
  // can read, but its first write meets a lock its retry must recognise.
  auto holder = acquire();
  // IMMEDIATE takes SQLite's write lock at once, without waiting for a first write, so the other
  // connection is sure to meet it.
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE"));
  auto conn = acquire();
  ASSERT_TRUE(conn->exec("BEGIN"));
  auto locked = listings::apply_field_changes_to_listing(*conn, std::nullopt, ListingId::trusted("L1"), {change_of("title", "New")}, {});
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.error().is_transient_lock()) << locked.error().code << " " << locked.error().message;
  // Both transactions must end here. SQLite refuses a BEGIN inside an open transaction on the same
  // connection, and the trigger below could not be created while the holder keeps the lock.
  ASSERT_TRUE(conn->exec("ROLLBACK"));
  ASSERT_TRUE(holder->exec("ROLLBACK"));

  // A ledger insert that fails hands its code back too, and the caller's
  // rollback leaves nothing.
  exec("CREATE TRIGGER refuse_candidates BEFORE INSERT ON field_decision_candidates\n"
       "BEGIN SELECT RAISE(ABORT, 'no candidates today'); END");
  // The trigger sits on the candidates table, so the change needs at least one candidate to make
  // the write fail.
  ApplyFieldChange change = change_of("title", "New");
  change.candidates = std::vector{candidate("New", 1.0)};
  ASSERT_TRUE(conn->exec("BEGIN IMMEDIATE"));
  auto refused = listings::apply_field_changes_to_listing(*conn, std::nullopt, ListingId::trusted("L1"), {change}, {});
  ASSERT_FALSE(refused);
  // Only the primary code is compared. SQLite reports a trigger's RAISE with the extended code
  // 1811, whose low byte is 19, the value of SQLITE_CONSTRAINT.
  EXPECT_EQ(refused.error().primary_code(), SQLITE_CONSTRAINT);
  // This succeeds only while a transaction is open, so it also shows that the failed write did not
  // end the caller's transaction. RAISE(ABORT) undoes just its own statement; whatever was written
  // before it stays until this rollback.
  ASSERT_TRUE(conn->exec("ROLLBACK"));
  EXPECT_EQ(count("field_decisions"), 0);
  EXPECT_EQ(text("SELECT title FROM listings"), "Lamp");
}

}  // namespace
}  // namespace kerbonix::decision_ledger::testing
