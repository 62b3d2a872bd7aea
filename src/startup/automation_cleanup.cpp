#include "startup/automation_cleanup.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "db/schema/repair_markers.hpp"
#include "db/write_retry.hpp"
#include "ebay/results/results_snapshot.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;
namespace {
constexpr std::string_view kValueLevelLearningMarker = "value_level_learning_removed_v1";
}

namespace {

// True when some eBay row may need its evidence back: one with no evidence, or
// whose stored text is no JSON (the pass reports such a row). A row with
// evidence never needs the pass, whatever its authority holds.
constexpr std::string_view kEbayEvidenceMayBeMissing =
    "SELECT EXISTS (\n"
    "           SELECT 1\n"
    "           FROM listing_source_results\n"
    "           WHERE source_id = 'ebay'\n"
    "             AND CASE WHEN json_valid(snapshot_json)\n"
    "                      THEN COALESCE(json_array_length(snapshot_json, '$.evidence'), 0) = 0\n"
    "                      ELSE 1 END\n"
    "         ) AS needed";

// Repairs one listing's stored eBay result; true when it was written. A stored
// text the reader refuses is noted in `passed_over` and the row left as it is;
// database errors fail.
DbResult<bool> backfill_listing_ebay_evidence(Connection& conn, const std::string& listing_id,
                                              const std::string& run_timestamp,
                                              std::vector<std::string>& passed_over) {
  auto state = sources::pipeline::fetch_source_result_state(conn, listing_id, SourceId::ebay);
  if (!state) {
    if (state.error().code != 0) return std::unexpected(std::move(state.error()));
    passed_over.push_back(fmt::format("listing {}: {}", listing_id, state.error().message));
    return false;
  }
  if (!*state) return false;
  auto snapshot = sources::pipeline::decode_state_snapshot(**state);
  if (!snapshot) {
    passed_over.push_back(fmt::format("listing {}: {}", listing_id, snapshot.error().message));
    return false;
  }
  auto evidence = ebay::results::rebuild_ebay_results_snapshot_from_payload(*snapshot);
  if (!evidence) return false;
  snapshot->evidence = std::move(*evidence);
  snapshot->updated_at = run_timestamp;
  TRY(sources::pipeline::commit_source_result_material(conn, listing_id, SourceId::ebay, *snapshot,
                                                       /*save_authority=*/false));
  return true;
}

}  // namespace

// Only results that older builds stored can lack their evidence (a result that
// selects one is refused without it), so one pass over them all is enough: it
// ends with its repair row, and later starts only look that up.
Result<void> backfill_ebay_source_evidence(Pool& pool) {
  {
    auto conn = TRY(pool.acquire());
    if (TRY(schema::repair_is_done(*conn, schema::kEbayEvidenceRepair))) return {};
  }
  auto probe = TRY(pool_query_one(pool, kEbayEvidenceMayBeMissing));
  const bool needed = probe && probe->get_int(0) != 0;

  const std::string run_timestamp = now_rfc3339();
  std::vector<std::string> passed_over;
  auto written = run_write_with_retry([&]() -> DbResult<bool> {
    passed_over.clear();  // a retried attempt reads every row again
    return begin_immediate_write(pool, [&](Connection& conn) -> DbResult<bool> {
      bool repaired = false;
      if (needed) {
        const auto listing_ids = TRY(sources::pipeline::list_source_result_listing_ids(conn, "ebay"));
        for (const std::string& listing_id : listing_ids) {
          repaired |= TRY(backfill_listing_ebay_evidence(conn, listing_id, run_timestamp, passed_over));
        }
      }
      // A repaired result keeps its stored authority, whose selected evidence
      // the schema pass completes from the new evidence: at the next start,
      // as before this repair ran once.
      if (repaired) TRY_VOID(schema::forget_repair(conn, schema::kSelectionAuthorityCompletionRepair));
      TRY_VOID(schema::mark_repair_done(conn, schema::kEbayEvidenceRepair, run_timestamp));
      return true;
    });
  });
  for (const std::string& line : passed_over) log_error("eBay evidence repair passed over {}", line);
  if (!written) return fail(written.error());
  return {};
}

namespace {

// Drops the automation's selections from one stored pair. A row that names no
// source, or whose stored state can't be read, is reported and passed over:
// one damaged row must not keep the rest of the clean-up (and its marker) from
// being written. Database errors still fail the run.
Result<void> strip_stored_observed_selections(Connection& conn, const std::string& listing_id,
                                              const std::string& stored_source, const std::string& run_timestamp) {
  const std::optional<SourceId> source = parse_source_id(stored_source);
  if (!source) {
    log_error("value-level clean-up passed over listing {}: Unknown source id in source-result storage: {}",
              listing_id, stored_source);
    return {};
  }
  auto state = sources::pipeline::fetch_source_result_state(conn, listing_id, *source);
  if (!state) {
    if (state.error().code != 0) return fail(state.error());
    log_error("value-level clean-up passed over listing {}, source {}: {}", listing_id, stored_source,
              state.error().message);
    return {};
  }
  if (!*state) return {};  // stored under another spelling of the id
  auto snapshot = sources::pipeline::decode_state_snapshot(**state);
  if (!snapshot) {
    log_error("value-level clean-up passed over listing {}, source {}: {}", listing_id, stored_source,
              snapshot.error().message);
    return {};
  }
  if (!sources::pipeline::strip_observed_selections(*snapshot)) return {};
  auto authority = sources::pipeline::split_source_selection_authority(std::move(*snapshot)).second;
  TRY(sources::pipeline::commit_source_selection_authority(conn, listing_id, *source, authority, run_timestamp));
  return {};
}

}  // namespace

Result<void> remove_value_level_learning(Pool& pool) {
  auto marker = TRY(pool_query_one(pool, "SELECT value FROM settings WHERE key = ?1", kValueLevelLearningMarker));
  if (marker && TRY(marker->text("value")) == "true") return {};

  const std::string run_timestamp = now_rfc3339();
  Transaction tx = TRY(Transaction::begin(pool));
  const auto pairs = TRY(sources::pipeline::list_all_source_result_pairs(tx.connection()));
  for (const auto& [listing_id, source] : pairs) {
    TRY_VOID(strip_stored_observed_selections(tx.connection(), listing_id, source, run_timestamp));
  }

  for (std::string_view sql : {
           std::string_view("DELETE FROM resolver_panel_score_snapshots"),
           std::string_view("DELETE FROM listing_auto_fill_plan_snapshots"),
           std::string_view("UPDATE listings\n         SET field_provenance_json = NULL\n         WHERE "
                            "field_provenance_json IS NOT NULL"),
           std::string_view("UPDATE listings\n         SET ebay_category_suggestion_json = NULL,\n             "
                            "ebay_category_confidence = NULL,\n             ebay_category_suggested_at = NULL\n    "
                            "     WHERE ebay_category_suggestion_json IS NOT NULL\n            OR "
                            "ebay_category_confidence IS NOT NULL\n            OR ebay_category_suggested_at IS NOT "
                            "NULL"),
       }) {
    TRY(tx->execute(sql));
  }
  TRY(tx->execute("INSERT INTO settings (key, value, updated_at)\n         VALUES (?1, 'true', ?2)\n    "
                  "     ON CONFLICT(key) DO UPDATE SET\n           value = excluded.value,\n           "
                  "updated_at = excluded.updated_at",
                  kValueLevelLearningMarker, run_timestamp));
  TRY(tx.commit());
  return {};
}

}  // namespace kerbonix::startup
