// Keeping scored candidates as the listing's score cohort: only the latest
// request persists, one cohort holds authority at a time, newer stored work is
// never overwritten by older, rows about the same thing replace each other,
// and the listing keeps its eight newest cohorts without ever dropping the one
// just written.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "db/sqlite.hpp"
#include "resolution/runs/score_authority.hpp"
#include "resolution/runs/score_persist.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::resolution::runs {
namespace {

using PersistedKeys = std::unordered_set<std::string>;

// Runs persist_score_snapshots against a temporary database and reads the snapshot and cohort
// tables back to see what was kept. The fixture's batch builds a write for listing L1, persist
// registers its signature as the latest request unless told not to and then stores it, and rows,
// count and cohort_signatures read the outcome with plain SQL. The result has three forms the
// tests keep apart: an error, nullopt when the whole batch is refused, and a set of written
// candidate keys, which may be empty. The registry lives in memory beside the database, so both
// must agree with a batch before it is stored.
struct StoredRow {
  std::string candidate_key;
  std::int64_t sequence = 0;
  bool active = false;
  std::string confidence;
  bool operator==(const StoredRow&) const = default;
};

// Lets the test library print readable rows when a comparison fails.
std::ostream& operator<<(std::ostream& out, const StoredRow& row) {
  return out << "{" << row.candidate_key << ", seq " << row.sequence << ", active " << row.active << ", "
             << row.confidence << "}";
}

ScoreSnapshotRow snapshot_row(std::string key, std::string source, std::vector<std::string> persist_keys,
                              std::string confidence) {
  ScoreSnapshotRow row;
  row.candidate_key = std::move(key);
  row.source_id = std::move(source);
  // Reads the key back from the row because the parameter has already been moved from.
  row.candidate_content_hash = "hash-" + row.candidate_key;
  // The JSON text must be made before the next line moves the vector away, or it would be an empty
  // list.
  row.persist_keys_json = Json(persist_keys).dump();
  row.persist_keys = std::move(persist_keys);
  row.confidence_json = std::move(confidence);
  return row;
}

class ScorePersist : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[]', '{}', '', '{}', 'x', 'x', '["discogs","ebay","wikipedia"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', '', 0, '', '{}', 'x', 'x');
    )sql");
  }

  // Defaults to a batch that is accepted: the expected sources are the template's three services
  // plus kerboai. Tests then spoil one property at a time. The content hash is derived from the
  // signature, so "sr3:a" gives "content-sr3:a".
  ScorePersistenceBatch batch(const std::string& signature, std::int64_t sequence,
                              std::vector<ScoreSnapshotRow> rows) {
    ScorePersistenceBatch b;
    b.listing_key = ListingId::trusted("L1");
    b.signature.request_signature = signature;
    b.signature.content_hash = "content-" + signature;
    b.rows = std::move(rows);
    b.request_sequence = sequence;
    b.expected_availability = {SourceId::kerboai, SourceId::discogs, SourceId::ebay, SourceId::wikipedia};
    return b;
  }

  // Overwrites the listing's single entry, so whichever signature was registered last is the only
  // one that counts as latest.
  void make_latest(const std::string& signature) { registry.latest["L1"] = {signature, 0}; }

  // Registers the batch as the listing's latest request, then persists it.
  std::optional<PersistedKeys> persist(const ScorePersistenceBatch& b, bool register_latest = true) {
    // With register_latest false the registry keeps the earlier request, which makes this batch a
    // superseded one.
    if (register_latest) make_latest(b.signature.request_signature);
    auto result = persist_score_snapshots(db.pool(), registry, b);
    if (!result) throw std::runtime_error(result.error().message);
    return *result;
  }

  // Ordered by candidate key, so expected vectors must list their rows in that order whatever the
  // order of writing.
  std::vector<StoredRow> rows(const std::string& signature) {
    auto conn = db.pool().acquire();
    if (!conn) throw std::runtime_error(conn.error().message);
    auto found = (*conn)->query(
        "SELECT candidate_key, request_sequence, score_authority_active, confidence_json FROM "
        "resolver_panel_score_snapshots WHERE listing_id = 'L1' AND request_signature = ?1 ORDER BY candidate_key",
        signature);
    if (!found) throw std::runtime_error(found.error().message);
    std::vector<StoredRow> out;
    for (const auto& row : *found) {
      out.push_back({row.get_text(0), row.get_int(1), row.get_int(2) == 1, row.get_text(3)});
    }
    return out;
  }

  std::int64_t count(std::string_view sql) {
    auto conn = db.pool().acquire();
    if (!conn) throw std::runtime_error(conn.error().message);
    auto row = (*conn)->query_one(sql);
    if (!row) throw std::runtime_error(row.error().message);
    // Meant for aggregate queries such as count(*), which give a row even when nothing matches. A
    // query that can return no row would make this dereference invalid.
    return (*row)->get_int(0);
  }

  // Sorted by signature text, not by age, so the result says which cohorts exist but not which is
  // newest.
  std::vector<std::string> cohort_signatures() {
    auto conn = db.pool().acquire();
    auto found = (*conn)->query(
        "SELECT request_signature FROM resolver_panel_score_cohorts WHERE listing_id = 'L1' ORDER BY "
        "request_signature");
    std::vector<std::string> out;
    for (const auto& row : *found) out.push_back(row.get_text(0));
    return out;
  }

  ScoreRequestRegistry registry;
  testing::TempSchemaDb db{"kerbonix-score-persist"};
};

TEST_F(ScorePersist, StaleRequestsWriteNothingAndLeaveTheCurrentCohortActive) {
  ASSERT_EQ(persist(batch("sr3:a", 1, {snapshot_row("a1", "discogs", {}, "A")})), (PersistedKeys{"a1"}));

  struct Case {
    const char* name;
    bool register_latest;
    std::set<SourceId> expected_availability;
    const char* fixture;
  };
  const std::set<SourceId> available = {SourceId::kerboai, SourceId::discogs, SourceId::ebay, SourceId::wikipedia};
  // The order matters. The first case relies on sr3:a still being the latest request, and the
  // second registers sr3:b. The third deletes the listing for good, so it has to come last.
  const Case cases[] = {
      {"a newer request took the listing", false, available, ""},
      {"scored against other sources", true, {SourceId::kerboai, SourceId::discogs}, ""},
      {"the listing was deleted", true, available, "DELETE FROM listings WHERE id = 'L1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.fixture) db.exec(c.fixture);
    auto b = batch("sr3:b", 5, {snapshot_row("b1", "discogs", {}, "B")});
    // In the second case the batch is the latest request, but it was scored against two sources
    // while the listing now has four, so it is refused.
    b.expected_availability = c.expected_availability;
    EXPECT_EQ(persist(b, c.register_latest), std::nullopt);
    EXPECT_TRUE(rows("sr3:b").empty());
    // Refusal must come before the old cohort is retired: a1 stays active at sequence 1. The row
    // is also expected to outlive the deletion of its listing.
    EXPECT_EQ(rows("sr3:a"), (std::vector<StoredRow>{{"a1", 1, true, "A"}}));
    EXPECT_EQ(cohort_signatures(), std::vector<std::string>{"sr3:a"});
  }
}

TEST_F(ScorePersist, OnlyTheLastPersistedCohortHoldsAuthority) {
  persist(batch("sr3:a", 1, {snapshot_row("a1", "discogs", {}, "A1"), snapshot_row("a2", "ebay", {}, "A2")}));
  EXPECT_EQ(persist(batch("sr3:b", 2, {snapshot_row("b1", "discogs", {}, "B1")})), (PersistedKeys{"b1"}));
  // Losing authority clears only the active flag. Sequence and confidence stay as they were
  // written.
  EXPECT_EQ(rows("sr3:a"), (std::vector<StoredRow>{{"a1", 1, false, "A1"}, {"a2", 1, false, "A2"}}));
  EXPECT_EQ(rows("sr3:b"), (std::vector<StoredRow>{{"b1", 2, true, "B1"}}));

  // Back to the first cohort: what is written again is active again, what is
  // not stays retired.
  EXPECT_EQ(persist(batch("sr3:a", 3, {snapshot_row("a1", "discogs", {}, "A1'")})), (PersistedKeys{"a1"}));
  // Authority is marked on each row: a1 is rewritten at sequence 3 and active, while a2 of the
  // same cohort keeps sequence 1 and stays inactive.
  EXPECT_EQ(rows("sr3:a"), (std::vector<StoredRow>{{"a1", 3, true, "A1'"}, {"a2", 1, false, "A2"}}));
  EXPECT_EQ(rows("sr3:b"), (std::vector<StoredRow>{{"b1", 2, false, "B1"}}));
}

TEST_F(ScorePersist, AnEmptyBatchStillTakesAuthorityAndRecordsItsCohort) {
  persist(batch("sr3:a", 1, {snapshot_row("a1", "discogs", {}, "A")}));
  // An empty set means the batch was accepted with nothing to write, unlike nullopt, which means
  // it was refused.
  EXPECT_EQ(persist(batch("sr3:b", 2, {})), PersistedKeys{});
  EXPECT_EQ(rows("sr3:a"), (std::vector<StoredRow>{{"a1", 1, false, "A"}}));
  EXPECT_EQ(cohort_signatures(), (std::vector<std::string>{"sr3:a", "sr3:b"}));
}

TEST_F(ScorePersist, AStoredRowYieldsOnlyToARequestThatIsNotOlder) {
  struct Case {
    std::int64_t sequence;
    bool written;
  };
  // Brackets the stored sequence 5 with one older, one equal and one newer request. Equal counts
  // as not older, so a repeat of the same request may overwrite.
  for (const Case c : {Case{4, false}, Case{5, true}, Case{6, true}}) {
    SCOPED_TRACE(c.sequence);
    // Both tables are cleared so that each case starts from sequence 5 and not from what the
    // previous case left behind.
    db.exec("DELETE FROM resolver_panel_score_snapshots; DELETE FROM resolver_panel_score_cohorts;");
    persist(batch("sr3:a", 5, {snapshot_row("x", "discogs", {}, "old")}));
    const auto written = persist(batch("sr3:a", c.sequence, {snapshot_row("x", "discogs", {}, "new")}));
    // An older request into the same cohort is still accepted as a batch. Only the row is skipped,
    // so the returned set lacks "x" but is not nullopt.
    ASSERT_TRUE(written);
    EXPECT_EQ(written->contains("x"), c.written);
    // For sequence 4 the stored row must be untouched and still active: {x, 5, true, old}.
    const StoredRow expected = c.written ? StoredRow{"x", c.sequence, true, "new"} : StoredRow{"x", 5, true, "old"};
    EXPECT_EQ(rows("sr3:a"), std::vector<StoredRow>{expected});
  }
}

TEST_F(ScorePersist, RowsSharingAPersistKeyReplaceEachOther) {
  // Keys compare trimmed and without regard to case.
  persist(batch("sr3:a", 2, {snapshot_row("old", "discogs", {"Discogs:R1"}, "old")}));
  // The candidate keys differ, so the shared persist key alone causes the replacement.
  // "Discogs:R1" and " discogs:r1 " compare equal, and sequence 2 is not older than 2.
  EXPECT_EQ(persist(batch("sr3:a", 2, {snapshot_row("new", "discogs", {" discogs:r1 "}, "new")})), (PersistedKeys{"new"}));
  EXPECT_EQ(rows("sr3:a"), (std::vector<StoredRow>{{"new", 2, true, "new"}}));

  // A newer stored row about the same thing wins over an older request.
  EXPECT_EQ(persist(batch("sr3:a", 1, {snapshot_row("other", "discogs", {"DISCOGS:R1"}, "older")})), PersistedKeys{});
  EXPECT_EQ(rows("sr3:a"), (std::vector<StoredRow>{{"new", 2, true, "new"}}));

  // Within one batch the later row replaces the earlier; both count as written.
  EXPECT_EQ(persist(batch("sr3:a", 3,
                          {snapshot_row("p", "ebay", {"ebay:9"}, "P"), snapshot_row("q", "ebay", {"ebay:9"}, "Q")})),
            (PersistedKeys{"p", "q"}));
  // The row "new" shares no persist key with the batch, so it survives. It also stays active at
  // sequence 2, because the batch belongs to the same cohort and does not retire rows there.
  EXPECT_EQ(rows("sr3:a"), (std::vector<StoredRow>{{"new", 2, true, "new"}, {"q", 3, true, "Q"}}));
}

TEST_F(ScorePersist, UnreadableStoredPersistKeysShareNothing) {
  persist(batch("sr3:a", 1, {snapshot_row("old", "discogs", {}, "old")}));
  db.exec("UPDATE resolver_panel_score_snapshots SET persist_keys_json = 'not json'");
  // The incoming key is the very text now stored in the damaged column. If unparsable text were
  // taken as a key, the two would match and only one row would remain.
  EXPECT_EQ(persist(batch("sr3:a", 1, {snapshot_row("new", "discogs", {"not json"}, "new")})), (PersistedKeys{"new"}));
  EXPECT_EQ(rows("sr3:a").size(), 2u);
}

TEST_F(ScorePersist, CohortRowKeepsHighestSequenceAndLastContext) {
  // An empty batch is enough here, since the cohort row is written even without snapshots.
  auto first = batch("sr3:a", 5, {});
  first.request_key_hash = "key-hash";
  persist(first);
  persist(batch("sr3:a", 3, {}));  // no request key: the stored hash stays
  auto conn = db.pool().acquire();
  auto row = (*conn)->query_one(
      "SELECT request_sequence, request_key_hash, context_revision FROM resolver_panel_score_cohorts");
  ASSERT_TRUE(row && *row);
  // The stored sequence is the larger of 5 and 3, so a late request cannot make the cohort look
  // older.
  EXPECT_EQ((*row)->get_int(0), 5);
  EXPECT_EQ((*row)->get_text(1), "key-hash");
  // context_revision takes the batch's content hash.
  EXPECT_EQ((*row)->get_text(2), "content-sr3:a");
}

TEST_F(ScorePersist, TheListingKeepsItsEightNewestCohorts) {
  for (int i = 1; i <= 8; ++i) {
    // Every cohort uses the same candidate key "k". The rows coexist because they are kept apart
    // by request signature.
    persist(batch("sr3:c" + std::to_string(i), i, {snapshot_row("k", "discogs", {}, std::to_string(i))}));
  }
  EXPECT_EQ(cohort_signatures().size(), 8u);

  // The ninth new cohort pushes out the oldest, rows and all.
  EXPECT_EQ(persist(batch("sr3:c9", 9, {snapshot_row("k", "discogs", {}, "9")})), (PersistedKeys{"k"}));
  EXPECT_EQ(cohort_signatures().size(), 8u);
  // Cohorts 1 to 9 now exceed the limit by one, and sequence 1 is the lowest. Its snapshots must
  // go with its cohort row, or they would be left without an owner.
  EXPECT_TRUE(rows("sr3:c1").empty());
  EXPECT_EQ(count("SELECT count(*) FROM resolver_panel_score_cohorts WHERE request_signature = 'sr3:c1'"), 0);

  // Persisting into a cohort that exists drops nothing.
  EXPECT_EQ(persist(batch("sr3:c2", 10, {snapshot_row("k", "discogs", {}, "2'")})), (PersistedKeys{"k"}));
  // Cohorts c2 to c9 already make eight. Writing c2 again raises it from sequence 2 to 10 instead
  // of adding a ninth, so nothing has to be dropped.
  EXPECT_EQ(cohort_signatures().size(), 8u);
  EXPECT_EQ(rows("sr3:c2"), (std::vector<StoredRow>{{"k", 10, true, "2'"}}));
}

TEST_F(ScorePersist, ANewCohortOrderedAfterEightOthersChangesNothing) {
  for (int i = 1; i <= 8; ++i) {
    // Gives the eight cohorts sequences 11 to 18, leaving room below them for a late request.
    persist(batch("sr3:c" + std::to_string(i), 10 + i, {snapshot_row("k", "discogs", {}, std::to_string(i))}));
  }
  const auto before = cohort_signatures();

  // Sequence 1 sorts after all eight: keeping it would have retired the
  // current cohort and then deleted the new one, leaving no active score.
  EXPECT_EQ(persist(batch("sr3:late", 1, {snapshot_row("k", "discogs", {}, "late")})), std::nullopt);
  EXPECT_TRUE(rows("sr3:late").empty());
  EXPECT_EQ(cohort_signatures(), before);
  EXPECT_EQ(rows("sr3:c8"), (std::vector<StoredRow>{{"k", 18, true, "8"}}));
  // Counts over all cohorts, so it would catch both a lost authority (0) and two cohorts holding
  // it at once (2 or more).
  EXPECT_EQ(count("SELECT count(*) FROM resolver_panel_score_snapshots WHERE score_authority_active = 1"), 1);
}

TEST_F(ScorePersist, AutomaticRequestsKeepOnlySourcesWhoseGateSettingsStoodStill) {
  struct Case {
    const char* name;
    const char* change;
    PersistedKeys written;
  };
  // The row x1 has no source and is in none of the expected sets: with gates to compare, it is not
  // kept. The second case changes '1' for 'true' along with the time stamp. Though the meaning is
  // the same, d1 is dropped, so the comparison is on the stored setting and not on what it means.
  const Case cases[] = {
      {"nothing changed", "", {"d1", "e1"}},
      {"a gate row rewritten with an equivalent value",
       "UPDATE settings SET value = '1', updated_at = 't2' WHERE key = 'discogs_auto_score_enabled'", {"e1"}},
      {"a gate turned off",
       "UPDATE settings SET value = 'false', updated_at = 't2' WHERE key = 'ebay_auto_score_enabled'", {"d1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the snapshots makes the final row count cover this case alone. Both gates start out
    // on with stamp 't1'.
    db.exec(R"sql(DELETE FROM settings; DELETE FROM resolver_panel_score_snapshots;
        INSERT INTO settings (key, value, updated_at) VALUES
          ('discogs_auto_score_enabled', 'true', 't1'), ('ebay_auto_score_enabled', 'true', 't1');)sql");
    auto b = batch("sr3:auto", 1,
                   {snapshot_row("d1", "discogs", {}, "D"), snapshot_row("e1", "ebay", {}, "E"),
                    snapshot_row("x1", "", {}, "X")});
    {
      // The inner scope ends the connection's use before the steps below need one of their own.
      auto conn = db.pool().acquire();
      auto gates = load_score_authority_settings(**conn, ListingId::trusted("L1"), {SourceId::discogs, SourceId::ebay});
      ASSERT_TRUE(gates) << gates.error();
      // The gates are recorded before the change is applied, as if scoring had started under them.
      // Reading them afterwards would make every case look unchanged.
      b.expected_gates = *gates;
    }
    if (*c.change) db.exec(c.change);
    // A changed gate drops only its own source's rows. The batch itself is still accepted, and the
    // other source is written.
    EXPECT_EQ(persist(b), c.written);
    EXPECT_EQ(rows("sr3:auto").size(), c.written.size());
  }
}

TEST(ScorePersistLocked, ALockedDatabaseIsReportedAsTransientAndWritesNothing) {
  // No busy wait, so the lock shows at once.
  testing::TempSchemaDb store{"kerbonix-score-persist-locked",
                              db::OpenOptions{.busy_timeout = std::chrono::milliseconds{0}}};
  store.exec(R"sql(
    INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
      updated_at, services_json)
    VALUES ('t1', 'Music', '[]', '{}', '', '{}', 'x', 'x', '["discogs"]');
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
      created_at, updated_at)
    VALUES ('L1', 't1', 'draft', 'Blue Train', '', 0, '', '{}', 'x', 'x');
  )sql");
  ScoreRequestRegistry registry;
  registry.latest["L1"] = {"sr3:a", 0};
  ScorePersistenceBatch b;
  b.listing_key = ListingId::trusted("L1");
  b.signature = {"sr3:a", "content"};
  b.rows = {snapshot_row("k", "discogs", {}, "K")};
  b.expected_availability = {SourceId::kerboai, SourceId::discogs};

  // Keeping this connection checked out makes the persist call below use another one, which is
  // what brings the two into conflict.
  auto holder = store.pool().acquire();
  ASSERT_TRUE(holder);
  // IMMEDIATE takes SQLite's write lock at once, without writing anything. A plain BEGIN would
  // take no lock until the first statement.
  ASSERT_TRUE((*holder)->exec("BEGIN IMMEDIATE"));
  const auto locked = persist_score_snapshots(store.pool(), registry, b);
  ASSERT_FALSE(locked);
  // The lock must be recognisable as transient, so a caller can tell a retry apart from a real
  // failure.
  EXPECT_TRUE(locked.error().is_transient_lock()) << locked.error().message;
  // Releases the lock. Without this the second persist below would fail in the same way.
  ASSERT_TRUE((*holder)->exec("ROLLBACK"));

  auto count = (*holder)->query_one("SELECT count(*) FROM resolver_panel_score_snapshots");
  ASSERT_TRUE(count && *count);
  EXPECT_EQ((*count)->get_int(0), 0);
  // The same batch and registry are used unchanged, which shows that the failed attempt left
  // nothing behind that would block a retry.
  const auto written = persist_score_snapshots(store.pool(), registry, b);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, (PersistedKeys{"k"}));
}

TEST(ScoreRequestRegistryReads, LatestIsExactAndInflightLooksAtEveryEntry) {
  ScoreRequestRegistry registry;
  // A listing with no entry has no latest request, so the answer is false and not an error.
  EXPECT_FALSE(is_latest_score_request(registry, "L1", "sr3:a"));
  registry.latest["L1"] = {"sr3:a", 4};
  EXPECT_TRUE(is_latest_score_request(registry, "L1", "sr3:a"));
  // Signatures are compared exactly, including case, unlike persist keys.
  EXPECT_FALSE(is_latest_score_request(registry, "L1", "SR3:A"));
  EXPECT_FALSE(is_latest_score_request(registry, "L2", "sr3:a"));

  EXPECT_FALSE(has_inflight_scoring_for_listing(registry, "L1"));
  // The entry for another listing makes the lookup go past one that does not match. The two
  // entries also differ in their last flag, and L1 counts as in flight although its flag is false.
  registry.inflight[{"L0", "sr3:z", "k", "h", true}] = {};
  registry.inflight[{"L1", "sr3:a", "k", "h", false}] = {};
  EXPECT_TRUE(has_inflight_scoring_for_listing(registry, "L1"));
  EXPECT_FALSE(has_inflight_scoring_for_listing(registry, "L2"));
}

}  // namespace
}  // namespace kerbonix::resolution::runs
