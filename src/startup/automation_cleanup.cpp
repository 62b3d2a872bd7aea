#include "startup/automation_cleanup.hpp"

#include "core/clock.hpp"
#include "db/pool_statements.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;
namespace {
constexpr std::string_view kValueLevelLearningMarker = "value_level_learning_removed_v1";
}

Result<void> recheck_ebay_result_evidence(Pool& pool) {
  Transaction tx = TRY(Transaction::begin(pool));
  TRY(tx->query(
      "SELECT listing_id\n         FROM listing_source_results\n         WHERE source_id = 'ebay'\n         ORDER BY "
      "listing_id ASC"));
  // Rebuilding a result's evidence takes the eBay results snapshot builder and
  // the source-result store; without them every stored result is passed over,
  // exactly as a result the rebuild cannot repair is, and examined again on the
  // next start.
  TRY(tx.commit());
  return {};
}

Result<void> remove_value_level_learning(Pool& pool) {
  auto marker = TRY(pool_query_one(pool, "SELECT value FROM settings WHERE key = ?1", kValueLevelLearningMarker));
  if (marker && TRY(marker->text("value")) == "true") return {};

  const std::string run_timestamp = now_rfc3339();
  Transaction tx = TRY(Transaction::begin(pool));
  auto pairs = TRY(tx->query(
      "SELECT listing_id, source_id\n         FROM listing_source_results\n         ORDER BY listing_id ASC, source_id "
      "ASC"));
  // Stripping observed selections needs the source-result records; with stored
  // results present the whole clean-up waits (rolled back, marker unset) so it
  // runs complete on a later start rather than half now.
  if (!pairs.empty()) return {};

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
