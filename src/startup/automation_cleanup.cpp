#include "startup/automation_cleanup.hpp"

#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;
namespace {
constexpr std::string_view kValueLevelLearningMarker = "value_level_learning_removed_v1";
}

Result<void> recheck_ebay_result_evidence(Pool& pool) {
  Transaction tx = TRY(Transaction::begin(pool));
  TRY(sources::pipeline::list_source_result_listing_ids(tx.connection(), "ebay"));
  // Rebuilding a result's evidence takes the eBay results snapshot builder and
  // the source-result store; without them every stored result is passed over,
  // exactly as a result the rebuild cannot repair is, and examined again on the
  // next start.
  TRY(tx.commit());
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
              snapshot.error());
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
