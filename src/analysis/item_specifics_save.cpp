#include "analysis/item_specifics_save.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "analysis/analysis_payload.hpp"
#include "analysis/analysis_snapshot.hpp"
#include "analysis/item_specifics_scope.hpp"
#include "analysis/stored_analysis.hpp"
#include "common/canonical_json.hpp"
#include "db/write_retry.hpp"
#include "kerboai/analysis_values.hpp"
#include "kerboai/prompt.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "sources/pipeline/source_finalize.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "services/not_found.hpp"

namespace kerbonix::analysis {

namespace sp = sources::pipeline;

namespace {

struct Attempt {
  ItemSpecificsSaved saved;
  sp::SourceResultRevisions revisions;
};

sp::SourceFinalizeOptions item_specifics_finalize_options() {
  sp::SourceFinalizeOptions options = sp::new_source_finalize_options();
  // The listing's own column changes too.
  options.announce_listings = true;
  return options;
}

}  // namespace

std::string build_stored_item_specifics_json(const Json& payload, const kerboai::AnalyzeResponse& merged,
                                             const std::string& scope) {
  try {
    Json stored = Json::object();
    stored["request"] = payload;
    stored["response"] = kerboai::analyze_response_to_json_value(merged);
    stored["scope"] = scope;
    return common::canonical_json_string(stored);
  } catch (const std::exception&) {
    return {};
  }
}

Result<ItemSpecificsSaved> save_item_specifics_answer(const AppState& state, platform::AppHandle& app,
                                                      const SourceMaterialToken& token, const ItemSpecificsSave& save) {
  const ListingId& listing_id = save.listing_id;
  const sp::SourceFinalizeOptions options = item_specifics_finalize_options();

  // The listing's write lock before the lane's commit lock, as every KerboAI save.
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);
  auto commit_guard = source_coordinator::lock_source_material_operation(token);
  if (!commit_guard) return ItemSpecificsSaved{};

  Attempt attempt;
  auto written = db::run_write_with_retry([&]() -> db::DbResult<bool> {
    attempt = Attempt{};
    return db::begin_immediate_write(*state.db, [&](db::Connection& conn) -> db::DbResult<bool> {
      auto row = TRY(conn.query_one(
          "SELECT ai_raw_json, ai_specifics_raw_json\n             FROM listings\n             WHERE id = ?1",
          listing_id));
      if (!row) return std::unexpected(db::layer_error(std::string(services::kSourceListingNotFound)));
      const auto primary_text = TRY(row->nullable_text("ai_raw_json"));
      const auto specifics_text = TRY(row->nullable_text("ai_specifics_raw_json"));
      // Nothing has been written yet, so ending here commits an empty transaction.
      if (text_sha256_hex(primary_text) != save.start_fingerprint) return false;

      const auto stored_state = TRY(sp::fetch_source_result_state(conn, listing_id.view(), SourceId::kerboai));
      auto stored_snapshot = decode_stored_source_snapshot(stored_state);
      if (!stored_snapshot) return std::unexpected(db::db_error(std::move(stored_snapshot.error())));

      ItemSpecificsSaved& saved = attempt.saved;
      saved.merged = kerboai::merge_rerun_item_specifics(kerboai::parse_previous_analysis(specifics_text), save.answer);
      auto base = load_item_specifics_base_analysis(primary_text, *stored_snapshot);
      if (!base) return std::unexpected(db::db_error(std::move(base.error())));
      const kerboai::AnalyzeResponse combined = kerboai::combine_primary_and_item_specifics(*base, saved.merged);
      sp::SourceResultSnapshot snapshot = build_kerboai_source_result(
          save.payload, combined, kerboai::analysis_field_values(combined),
          kerboai::analysis_item_specific_values(combined), save.snapshot_key, save.updated_at);
      if (*stored_snapshot) carry_source_selections(**stored_snapshot, snapshot);

      saved.stored_text = save.scope ? build_stored_item_specifics_json(save.payload, saved.merged, *save.scope)
                                     : build_stored_analysis_json(save.payload, saved.merged);
      if (save.skip_unchanged &&
          is_item_specifics_material_unchanged(specifics_text, saved.stored_text, *stored_snapshot, snapshot)) {
        saved.status = ItemSpecificsSaveStatus::unchanged;
        return true;
      }
      TRY(
          conn.execute("UPDATE listings\n         SET ai_specifics_raw_json = ?1,\n             updated_at = ?2\n      "
                       "   WHERE id = ?3",
                       saved.stored_text, save.updated_at, listing_id));
      attempt.revisions =
          TRY(sp::finalize_source_result_material(conn, listing_id.view(), SourceId::kerboai, std::move(snapshot), options));
      saved.status = ItemSpecificsSaveStatus::committed;
      return true;
    });
  });
  commit_guard->release();
  listing_guard.unlock();
  if (!written) return fail(written.error());
  if (!*written) return ItemSpecificsSaved{};

  if (attempt.saved.status == ItemSpecificsSaveStatus::committed) {
    sp::notify_source_finalize_committed(app, listing_id, SourceId::kerboai, attempt.revisions.projection_revision,
                                         options);
  }
  return std::move(attempt.saved);
}

}  // namespace kerbonix::analysis
