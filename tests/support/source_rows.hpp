#pragma once
// The stored source-pipeline rows of one listing, as the source tests write
// and read them directly: a results row with an optional authority row, the
// stored snapshot with its projection revision, and a store step committed
// on a write transaction of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::testing {

// A results row of the source for the listing and, when `authority` is given,
// its selection-authority row (based on `based_on`, else material 1).
inline void insert_source_rows(db::Pool& pool, std::string_view listing_id, std::string_view source,
                               std::int64_t material, std::int64_t projection, std::optional<std::int64_t> authority,
                               std::optional<std::int64_t> based_on) {
  MUST(db::pool_execute(pool,
                        "INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json,"
                        " material_revision, projection_revision, updated_at, created_at)"
                        " VALUES (?1, ?2, 'success', '{}', ?3, ?4, 't0', 't0')",
                        listing_id, source, material, projection));
  if (!authority) return;
  MUST(db::pool_execute(pool,
                        "INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json,"
                        " authority_revision, based_on_material_revision, created_at, updated_at)"
                        " VALUES (?1, ?2, '{}', ?3, COALESCE(?4, 1), 't0', 't0')",
                        listing_id, source, *authority, based_on));
}

// The stored snapshot of (listing, source) and its projection revision; null
// and 0 without a row.
struct StoredSourceRow {
  Json snapshot;
  std::int64_t projection_revision = 0;
};

inline StoredSourceRow stored_source_row(db::Pool& pool, std::string_view listing_id, std::string_view source) {
  auto row = db::pool_query_one(pool,
                                "SELECT snapshot_json, projection_revision FROM listing_source_results "
                                "WHERE listing_id = ?1 AND source_id = ?2",
                                listing_id, source);
  EXPECT_TRUE(row) << row.error().message;
  if (!row || !*row) return {};
  return {Json::parse((*row)->get_text(0)), (*row)->get_int(1)};
}

// The stored source result of (listing, source) as the pipeline reads it
// (material with its selections): its JSON, null without a row.
inline Json stored_source_snapshot_json(db::Pool& pool, std::string_view listing_id, SourceId source) {
  auto row = sources::pipeline::load_source_result_state(pool, listing_id, source);
  EXPECT_TRUE(row) << row.error().message;
  if (!row || !*row) return nullptr;
  return (*row)->snapshot;
}

// The same, decoded; an empty snapshot (and a failed expectation) without one.
inline sources::pipeline::SourceResultSnapshot stored_source_snapshot(db::Pool& pool, std::string_view listing_id,
                                                                      SourceId source) {
  auto row = sources::pipeline::load_source_result_state(pool, listing_id, source);
  EXPECT_TRUE(row && *row);
  if (!row || !*row) return {};
  auto snapshot = sources::pipeline::decode_state_snapshot(**row);
  EXPECT_TRUE(snapshot) << snapshot.error();
  return snapshot ? *snapshot : sources::pipeline::SourceResultSnapshot{};
}

// The listing's match overrides of the source as "<key><between><action>",
// ordered by key, then action.
inline std::vector<std::string> source_override_rows(db::Pool& pool, std::string_view listing_id,
                                                     std::string_view source, std::string_view between = "=") {
  auto rows = db::pool_query(pool,
                             "SELECT candidate_key || ?3 || action FROM listing_source_match_overrides "
                             "WHERE listing_id = ?1 AND source_id = ?2 ORDER BY candidate_key, action",
                             listing_id, source, between);
  EXPECT_TRUE(rows) << rows.error().message;
  std::vector<std::string> out;
  for (const auto& row : rows.value_or(std::vector<db::Row>{})) out.push_back(row.get_text(0));
  return out;
}

// Those rows joined with ","; empty without any.
inline std::string source_override_text(db::Pool& pool, std::string_view listing_id, std::string_view source,
                                        std::string_view between = "=") {
  std::string out;
  for (const auto& row : source_override_rows(pool, listing_id, source, between)) {
    if (!out.empty()) out += ",";
    out += row;
  }
  return out;
}

// Runs a store step on a write transaction, committed when it succeeds.
template <class Store>
void commit_store(db::Pool& pool, Store&& store) {
  auto tx = MUST(db::Transaction::begin_immediate(pool));
  auto done = std::forward<Store>(store)(tx.connection());
  ASSERT_TRUE(done) << done.error().message;
  MUST(tx.commit());
}

}  // namespace kerbonix::testing
