/*
 * Covers the reads that tell whether an Auto Fill plan still fits its listing: the decisions key,
 * the newest decision per field, and the check that holds a plan's evidence signature, policy
 * fingerprint and decisions key against the database. The tests build their rows with SignatureDb
 * and decide, which sets the time and id of a decision because both settle which one is newest.
 * PlanCurrency notes what a plan built at that moment would carry, then changes one input; the
 * plan counts as outdated until expect_now takes the values again.
 */
#include "auto_fill/inputs/decision_reads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "auto_fill/model/decision_reads.hpp"
#include "auto_fill/inputs/policy_loads.hpp"
#include "resolution/inputs/signature_db.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

using ::testing::ElementsAre;
using kerbonix::testing::SignatureDb;

// The arguments are pasted into the SQL text, so they must not contain single quotes. Columns not
// named here, such as decision_kind, are left at their defaults.
void decide(SignatureDb& db, std::string_view id, std::string_view path, std::string_view value,
            std::string_view created_at, std::string_view actor = "user") {
  db.exec("INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, "
          "reasons_json, action, actor, created_at) VALUES ('" +
          std::string(id) + "', 'op', 'L1', 'k', '" + std::string(path) + "', '" + std::string(value) +
          "', 'user', '[]', 'edited', '" + std::string(actor) + "', '" + std::string(created_at) + "')");
}

// Both reads of the key give the same text; the answer is that text.
std::string decisions_key(SignatureDb& db, std::string_view listing_id = "L1") {
  auto conn = db.pool().acquire();
  auto read = auto_fill::model::read_auto_fill_decisions_key(**conn, ListingId::read(listing_id).value());
  auto load = load_auto_fill_decisions_key(**conn, ListingId::read(listing_id).value());
  if (!read || !load) return "error: " + (read ? load.error().message : read.error().message);
  EXPECT_EQ(*read, load->key);
  return *read;
}

TEST(DecisionsKey, FollowsTheNewestDecisionAndTheSwitchRow) {
  SignatureDb db;
  // A listing with no rows still gets a key: its parts are empty but the labels and separators
  // stay, so it can be compared like any other.
  EXPECT_EQ(decisions_key(db, "L9"), "latestDecision::|autoFill::");

  db.seed_listing();
  EXPECT_EQ(decisions_key(db), "latestDecision:d1:2026-01-01T00:00:01.000Z|autoFill::");
  // Same time: the larger id (as text) is the newer.
  decide(db, "d3", "description", "x", "2026-01-01T00:00:01.000Z");
  // Inserted after d3 at the same time, yet d3 stays the newest: the order of insertion plays no
  // part.
  decide(db, "d2", "title", "y", "2026-01-01T00:00:01.000Z");
  EXPECT_EQ(decisions_key(db), "latestDecision:d3:2026-01-01T00:00:01.000Z|autoFill::");

  db.exec("INSERT INTO settings (key, value, updated_at) VALUES ('auto_fill_extraction', 'true', 'T1')");
  EXPECT_EQ(decisions_key(db), "latestDecision:d3:2026-01-01T00:00:01.000Z|autoFill:true:T1");
  // Rewriting the same value still changes the key.
  db.exec("UPDATE settings SET updated_at = 'T2' WHERE key = 'auto_fill_extraction'");
  EXPECT_EQ(decisions_key(db), "latestDecision:d3:2026-01-01T00:00:01.000Z|autoFill:true:T2");
  // The listing's own row hides the global one, value taken as stored.
  db.exec("INSERT INTO settings (key, value, updated_at) VALUES "
          "('listing_automation:L1:auto_fill_extraction', ' off ', 'T3')");
  EXPECT_EQ(decisions_key(db), "latestDecision:d3:2026-01-01T00:00:01.000Z|autoFill: off :T3");
}

TEST(LatestFieldDecisions, KeysMergeByNormalisedPath) {
  struct Case {
    const char* path;
    std::optional<std::string> key;
  };
  // Paths are trimmed and lose their case. The three ebay condition paths merge into condition,
  // while condition_notes stays a field of its own. Record Label takes the shared key
  // release_label; a blank path or a label of punctuation only has no key at all.
  const std::vector<Case> cases = {
      {" title ", "title"},
      {"Condition", "condition"},
      {"EBAY_CONDITION_ID", "condition"},
      {"ebay_condition_descriptors", "condition"},
      {"ebay_condition_descriptors_json", "condition"},
      {"condition_notes", "condition_notes"},
      {"item_specifics.Record Label", "item_specifics.release_label"},
      {"item_specifics.--", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_auto_unfill_field_key(c.path), c.key) << c.path;
}

TEST(LatestFieldDecisions, OneNewestRowPerFieldThenPerMergedKey) {
  SignatureDb db;
  db.seed_listing();
  // a1 and a2 both merge into condition, and a2 is a day newer. Label and Record Label merge too,
  // where b1 of February beats b2 of January. On title the seeded d1 ties with c1 and wins by its
  // larger id. e1 is the newest row of all, but its blank path has no key, so it is left out.
  decide(db, "a1", "condition", "Used", "2026-02-01T00:00:00.000Z");
  decide(db, "a2", "ebay_condition_id", "3000", "2026-02-02T00:00:00.000Z");
  decide(db, "b1", "item_specifics.Label", "Blue Note", "2026-02-01T00:00:00.000Z");
  decide(db, "b2", "item_specifics.Record Label", "Blue Note Records", "2026-01-15T00:00:00.000Z");
  decide(db, "c1", "title", "Blue Train (LP)", "2026-01-01T00:00:01.000Z");  // ties with d1: c1 < d1
  decide(db, "e1", " ", "lost", "2026-03-01T00:00:00.000Z");

  auto conn = db.pool().acquire();
  auto rows = load_latest_field_decisions(**conn, ListingId::trusted("L1"));
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> ids;
  for (const auto& row : *rows) ids.push_back(row.id);
  // One row for each merged key, newest first: 2 February, 1 February, 1 January.
  EXPECT_THAT(ids, ElementsAre("a2", "b1", "d1"));
  const auto& title = rows->back();
  EXPECT_EQ(title.value, "Blue Train");
  EXPECT_EQ(title.workflow_owner, std::optional<std::string>("auto_fill"));
  EXPECT_EQ(title.decision_kind, std::optional<std::string>("system_pick"));
  // The front row is a2, added by decide without a kind, and it must read as none instead of an
  // empty text.
  EXPECT_EQ(rows->front().decision_kind, std::nullopt);
}

class PlanCurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    db.seed_listing();
    db.exec("INSERT INTO settings (key, value, updated_at) VALUES ('auto_fill_extraction', 'true', 'T1')");
    expect_now();
  }
  // What a plan built now would carry.
  void expect_now() {
    auto conn = db.pool().acquire();
    fingerprint = load_listing_auto_fill_policy_and_fingerprint(**conn, ListingId::trusted("L1")).value().second;
    key = auto_fill::model::read_auto_fill_decisions_key(**conn, ListingId::trusted("L1")).value();
    evidence = db.sign().evidence_signature;
  }
  // An error also gives false, but it fails the test at the same time, so it can't pass for an
  // outdated plan.
  bool current(PlanCurrencyOptions options = {}) {
    auto conn = db.pool().acquire();
    auto answer = is_auto_fill_plan_current(db.memo(), **conn, ListingId::trusted("L1"), options, evidence, fingerprint, key);
    EXPECT_TRUE(answer) << answer.error();
    return answer && *answer;
  }
  SignatureDb db;
  // What the plan under test carries. Only expect_now changes these, so current compares
  // remembered values with the database as it is at the call.
  std::string fingerprint, key, evidence;
};

TEST_F(PlanCurrency, EachExpectationMustStillHold) {
  EXPECT_TRUE(current());
  // With Auto Fill on, the two options make no difference.
  EXPECT_TRUE(current({.dry_run = true, .plan_when_disabled = true}));

  // A new decision moves the key.
  decide(db, "z9", "description", "x", "2027-01-01T00:00:00.000Z");
  EXPECT_FALSE(current());
  expect_now();
  EXPECT_TRUE(current());

  // A rule value that differs only by white space is another fingerprint.
  db.exec("INSERT INTO settings (key, value, updated_at) VALUES ('auto_fill_max_values_per_field', ' 3', 'T1')");
  const std::string before = fingerprint;
  EXPECT_FALSE(current());
  expect_now();
  // Makes sure the false above came from the fingerprint: had it not moved, something else would
  // have made the plan outdated.
  ASSERT_NE(fingerprint, before);
  EXPECT_TRUE(current());

  // The listing's inputs moved.
  db.exec("UPDATE listings SET description = 'Mint' WHERE id = 'L1'");
  // expect_now isn't called after the edit, so the remembered evidence signature is the one from
  // before "Mint".
  EXPECT_FALSE(current());
}

TEST_F(PlanCurrency, WithAutoFillOffOnlyADryRunPlanningWhileDisabledStands) {
  db.exec("UPDATE settings SET value = 'false' WHERE key = 'auto_fill_extraction'");
  // Taken again after the switch is turned off, so that key and fingerprint match and the answers
  // below depend on the options alone.
  expect_now();
  EXPECT_FALSE(current());
  EXPECT_FALSE(current({.dry_run = true}));
  EXPECT_FALSE(current({.plan_when_disabled = true}));
  EXPECT_TRUE(current({.dry_run = true, .plan_when_disabled = true}));
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
