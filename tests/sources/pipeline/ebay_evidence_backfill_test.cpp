// The start-up repair of stored eBay source results whose selections lost
// their evidence: which rows it repairs, that it keeps the stored authority,
// that damaged rows are reported and passed over, and that a database with
// nothing to repair costs one query.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "ebay/results/results_snapshot.hpp"
#include "support/ebay_match_fixture.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "startup/automation_cleanup.hpp"
#include "store_db.hpp"

namespace kerbonix::startup {
namespace ebay_evidence_backfill_test {

namespace pipeline = sources::pipeline;
using ebay::api::EbayBrowseItemDetails;
using ebay::api::EbayResultsPayload;

// Compared word for word with the updated_at of a repaired row, so it must keep the spelling the
// writer produces, with three fraction digits and a numeric offset.
constexpr const char* kRunTimestamp = "2026-12-19T09:30:00.250+00:00";

EbayBrowseItemDetails titled(std::string id, std::string title) {
  EbayBrowseItemDetails details;
  details.item_id = std::move(id);
  details.title = std::move(title);
  return details;
}

// A stored eBay result as the fetch would have written it: the details give
// evidence for " ITEM-1 " only; the user selected `selected_ids`.
pipeline::SourceResultSnapshot ebay_snapshot(const std::vector<std::string>& selected_ids) {
  EbayResultsPayload payload = ebay::api::empty_ebay_results_payload("2026-12-18T08:00:00+00:00");
  // The blank title of item-9 leaves that item with details but without evidence, which gives the
  // tests a selection that a repair cannot cover.
  payload.details = std::vector{titled(" ITEM-1 ", "Blue Train"), titled("item-9", " ")};
  std::vector<ebay::api::EbayBrowseItemDetails> selected;
  for (const auto& id : selected_ids) selected.push_back(titled(id, "x"));
  // The last id is passed as the match itself and the whole list as its selections. The caller
  // must give at least one id, since back() needs a non-empty vector.
  payload.match_info = kerbonix::testing::user_match(selected.back(), selected);
  return ebay::results::build_ebay_results_snapshot(payload, pipeline::SourceSelectionUseOrigin::manual);
}

// Takes a copy, so the caller's snapshot keeps its evidence and can serve later as the expected
// result. The evidence has to go before store() runs, because store() copies it into the authority
// row as well as the material row.
pipeline::SourceResultSnapshot without_evidence(pipeline::SourceResultSnapshot snapshot) {
  snapshot.evidence.clear();
  return snapshot;
}

// Joins the columns of both tables that a repair could touch. The JSON is kept as text, so
// comparing two rows also notices a rewrite that leaves the meaning unchanged.
struct StoredRow {
  std::string snapshot_json;
  std::string updated_at;
  std::int64_t material_revision = 0;
  std::int64_t projection_revision = 0;
  std::string authority_json;
  std::int64_t authority_revision = 0;
  friend bool operator==(const StoredRow&, const StoredRow&) = default;
};

class EbayEvidenceBackfill : public ::testing::Test {
 protected:
  EbayEvidenceBackfill() {
    const auto at = parse_timestamp_rfc3339(kRunTimestamp);
    // The parsed time comes in whole seconds and a fraction; both are added so that the .250 of
    // the constant is not lost.
    const SystemTime fixed = std::chrono::sys_seconds(at->seconds) + at->fraction;
    set_clock_override(ClockOverride{.utc = [fixed] { return fixed; }, .steady = {}, .sleep = {}});
  }
  // Removes the override, so the fixed time does not leak into later tests of the same process.
  ~EbayEvidenceBackfill() override { set_clock_override({}); }

  // The material row (without selections) and the authority row of a
  // snapshot; `material_text` or `authority_text` stand in for damaged rows.
  void store(const std::string& listing, const std::string& source, const pipeline::SourceResultSnapshot& snapshot,
             std::optional<std::string> material_text = std::nullopt,
             std::optional<std::string> authority_text = std::nullopt) {
    pipeline::SourceResultSnapshot material = snapshot;
    // Selections are kept in the authority row only. A selection read back later therefore shows
    // that the authority was joined in, not that the material row still held a copy.
    material.selection.reset();
    material.selections.clear();
    pipeline::SourceSelectionAuthority authority{snapshot.selection, snapshot.selections, snapshot.evidence};
    // Replacement text is stored exactly as given and never passes through the encoder, which is
    // how unparsable JSON gets into a row.
    const std::string material_json = material_text.value_or(records::encode_text(material));
    const std::string authority_json = authority_text.value_or(records::encode_text(authority));
    // The fixed revisions are the starting point for the expectations below: material 3,
    // projection 5 and authority 2. Changing them here means changing the numbers in the tests.
    auto written = db_.write([&](db::Connection& conn) -> db::DbResult<bool> {
      TRY(conn.execute("INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, "
                       "created_at, material_revision, projection_revision) VALUES (?1, ?2, 'success', ?3, 't0', "
                       "'t0', 3, 5)",
                       listing, source, material_json));
      TRY(conn.execute("INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, "
                       "authority_revision, based_on_material_revision, created_at, updated_at) VALUES (?1, ?2, "
                       "?3, 2, 3, 't0', 't0')",
                       listing, source, authority_json));
      return true;
    });
    ASSERT_TRUE(written) << written.error().message;
  }

  StoredRow row(const std::string& listing, const std::string& source = "ebay") {
    auto found = db::pool_query_one(
        db_.pool(),
        "SELECT r.snapshot_json, r.updated_at, r.material_revision, r.projection_revision, a.authority_json, "
        "a.authority_revision FROM listing_source_results AS r JOIN listing_source_selection_authority AS a "
        "USING (listing_id, source_id) WHERE r.listing_id = ?1 AND r.source_id = ?2",
        listing, source);
    // A listing without both rows yields a default StoredRow with zero revisions. Checks against a
    // concrete revision such as 5 or 6 fail on it, but comparing two absent rows would succeed.
    if (!found || !*found) return {};
    const db::Row& r = **found;
    return {r.get_text("snapshot_json"),   r.get_text("updated_at"),     r.get_int("material_revision"),
            r.get_int("projection_revision"), r.get_text("authority_json"), r.get_int("authority_revision")};
  }

  // Reads through the store's own loader and decoder instead of the raw columns, so the tests see
  // the snapshot with material and authority put together.
  pipeline::SourceResultSnapshot effective(const std::string& listing) {
    auto state = pipeline::load_source_result_state(db_.pool(), listing, SourceId::ebay);
    EXPECT_TRUE(state && *state);
    auto snapshot = pipeline::decode_state_snapshot(**state);
    EXPECT_TRUE(snapshot) << snapshot.error().message;
    return *snapshot;
  }

  // Runs the pass on a pool of one connection and gives the statements it ran.
  std::vector<std::string> run_traced() {
    // The trace is attached to one SQLite handle. With a single connection in the pool, the pass
    // has to run on that same handle, so none of its statements escape the list.
    auto pool = db::Pool::open(db_.pool().path(), db::OpenOptions{}, db::PoolOptions{.max_connections = 1});
    EXPECT_TRUE(pool);
    std::vector<std::string> statements;
    sqlite3* raw = nullptr;
    {
      // The connection is borrowed only to learn its raw handle, and the inner scope gives it
      // back. If it were still held, the pass could not acquire the pool's one connection.
      auto conn = (*pool)->acquire();
      EXPECT_TRUE(conn);
      raw = (*conn)->raw();
    }
    sqlite3_trace_v2(
        raw, SQLITE_TRACE_STMT,
        [](unsigned, void* out, void*, void* sql) {
          // SQLite passes the statement text for the duration of the callback only, so it is
          // copied. It is the unexpanded text, with placeholders in place of bound values.
          static_cast<std::vector<std::string>*>(out)->emplace_back(static_cast<const char*>(sql));
          return 0;
        },
        &statements);
    auto done = backfill_ebay_source_evidence(**pool);
    // The handle holds a bare pointer to the local list, so tracing ends before the list is
    // returned.
    sqlite3_trace_v2(raw, 0, nullptr, nullptr);
    EXPECT_TRUE(done) << done.error().message;
    return statements;
  }

  // GoogleTest builds a new fixture for each test, so each one starts with its own store.
  // run_traced() opens a second pool on the same path and sees the rows written through this one.
  testing::StoreDb db_;
};

TEST_F(EbayEvidenceBackfill, RepairsCoveredSelectionsKeepsTheAuthorityAndReportsDamagedRows) {
  const auto repairable = ebay_snapshot({"item-1"});  // id in another case and without the blanks
  store("L1", "ebay", without_evidence(repairable));
  store("L2", "ebay", without_evidence(ebay_snapshot({"item-1", "item-9"})));  // item-9 has no evidence
  store("L3", "ebay", without_evidence(repairable), "{\"status\":");
  store("L4", "ebay", ebay_snapshot({"item-9"}));  // evidence present: left as it is
  store("L5", "ebay", without_evidence(repairable), std::nullopt, "[not json");
  store("L6", "EBAY", without_evidence(repairable));  // another spelling is not the eBay row
  // Taken before the pass, to show afterwards that the authority text of the repaired row did not
  // change by a single character.
  const StoredRow l1_before = row("L1");
  std::vector<StoredRow> others_before;
  // L6 is left out because its source is spelled differently and row() looks for "ebay" by
  // default; it is checked separately below.
  for (const char* id : {"L2", "L3", "L4", "L5"}) others_before.push_back(row(id));

  ::testing::internal::CaptureStderr();
  auto done = backfill_ebay_source_evidence(db_.pool());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The pass succeeds although L3 and L5 cannot be read: a damaged row is reported on stderr and
  // does not stop the others from being repaired.
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_NE(err.find("listing L3: Invalid source-result snapshot for listing L3, source ebay"), std::string::npos)
      << err;
  EXPECT_NE(err.find("listing L5: Invalid source-selection authority for listing L5, source ebay"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("L2"), std::string::npos) << "an uncovered selection is no fault: " << err;

  const StoredRow l1 = row("L1");
  // One repair raises the projection from 5 to 6 and the material from 3 to 4, while the authority
  // stays at revision 2 because the user's choice is the same as before.
  EXPECT_EQ(l1.projection_revision, 6);
  EXPECT_EQ(l1.material_revision, 4) << "the evidence is new material";
  EXPECT_EQ(l1.authority_json, l1_before.authority_json);
  EXPECT_EQ(l1.authority_revision, 2);
  const auto repaired = effective("L1");
  ASSERT_EQ(repaired.evidence.size(), 1u);
  EXPECT_TRUE(pipeline::same_evidence(repaired.evidence[0], repairable.evidence[0]));
  // The selection says "item-1", yet the evidence keeps the spelling of the stored details.
  // Matching ignores case and outer blanks without rewriting either id.
  EXPECT_EQ(repaired.evidence[0].result_id, " ITEM-1 ");
  EXPECT_EQ(repaired.updated_at, kRunTimestamp);
  ASSERT_TRUE(repaired.selection);
  EXPECT_EQ(repaired.selection->candidate_id, "item-1");
  EXPECT_EQ(repaired.summary, repairable.summary);

  std::vector<StoredRow> others_after;
  for (const char* id : {"L2", "L3", "L4", "L5"}) others_after.push_back(row(id));
  EXPECT_EQ(others_after, others_before);
  EXPECT_EQ(row("L6", "EBAY").projection_revision, 5);

  // The next start passes the repaired row over.
  ::testing::internal::CaptureStderr();
  // Output is captured again only to keep the second report of the damaged rows out of the test
  // log.
  ASSERT_TRUE(backfill_ebay_source_evidence(db_.pool()));
  (void)::testing::internal::GetCapturedStderr();
  // Comparing the whole row would reveal a second repair, since the projection would then have
  // moved on to 7.
  EXPECT_EQ(row("L1"), l1);
}

// With nothing to repair, the pass still records that it ran; from then on
// a start asks only for that record.
TEST_F(EbayEvidenceBackfill, NothingToRepairIsRecordedAndThenCostsOneLookup) {
  store("L1", "ebay", ebay_snapshot({"item-1"}));                      // has evidence
  store("L2", "EBAY", without_evidence(ebay_snapshot({"item-1"})));   // not the eBay row
  // Neither the missing evidence nor the unreadable material of this row may matter, because it
  // belongs to another source.
  store("L3", "discogs", without_evidence(ebay_snapshot({"item-1"})), "not json");
  const std::vector<std::string> first = run_traced();
  // The five statements are the lookup of the record, the check for repairable rows, and a
  // transaction that does nothing but insert the record.
  ASSERT_EQ(first.size(), 5u) << ::testing::PrintToString(first);
  EXPECT_TRUE(first[1].starts_with("SELECT EXISTS")) << first[1];
  EXPECT_EQ(first[2], "BEGIN IMMEDIATE");
  EXPECT_TRUE(first[3].starts_with("INSERT INTO schema_repairs")) << first[3];
  EXPECT_EQ(first[4], "COMMIT");

  const std::vector<std::string> again = run_traced();
  ASSERT_EQ(again.size(), 1u) << ::testing::PrintToString(again);
  EXPECT_TRUE(again[0].starts_with("SELECT 1 FROM schema_repairs")) << again[0];
}

// The repairs and their record commit together, in one transaction.
TEST_F(EbayEvidenceBackfill, RepairsInOneImmediateTransactionThenPassesOver) {
  store("L1", "ebay", without_evidence(ebay_snapshot({"item-1"})));
  const std::vector<std::string> first = run_traced();
  // Only a lower bound is given, because the repair adds statements of its own between BEGIN and
  // the record. The checks below therefore count from both ends of the list.
  ASSERT_GE(first.size(), 5u);
  EXPECT_TRUE(first[0].starts_with("SELECT 1 FROM schema_repairs")) << first[0];
  EXPECT_TRUE(first[1].starts_with("SELECT EXISTS")) << first[1];
  EXPECT_EQ(first[2], "BEGIN IMMEDIATE");
  // The record comes directly before COMMIT, so it cannot be stored without the repairs that
  // precede it in the same transaction.
  EXPECT_TRUE(first[first.size() - 2].starts_with("INSERT INTO schema_repairs")) << first[first.size() - 2];
  EXPECT_EQ(first.back(), "COMMIT");
  // A single BEGIN IMMEDIATE rules out a separate transaction for each row.
  EXPECT_EQ(std::count(first.begin(), first.end(), "BEGIN IMMEDIATE"), 1);
  EXPECT_EQ(row("L1").projection_revision, 6);

  // Each traced run opens a new pool, so what stops the second pass is the record in the database
  // and not something remembered by the connection.
  EXPECT_EQ(run_traced().size(), 1u) << "a repaired library needs no second pass";
}

}  // namespace ebay_evidence_backfill_test
}  // namespace kerbonix::startup
