/*
 * Stores the result of an analysis run in one write transaction and says how that went. The token
 * is checked against the claimed lane first, then the listing lock and the commit lock are taken,
 * the caller's check and writes run ahead of the finalize, and the notification follows once both
 * locks are free. Two variables outside the retried lambda, the stage and the currency flag, carry
 * out what the database error alone does not tell.
 */
#include "analysis/analysis_commit.hpp"

#include <fmt/format.h>
#include <mutex>

#include "db/write_retry.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "sources/pipeline/source_finalize.hpp"

namespace kerbonix::analysis {

std::string token_mismatch_message(SourceId source, std::string_view listing_id) {
  return fmt::format("Source material operation token does not match {} {}.", source_id_text(source), listing_id);
}

db::DbResult<void> require_listing_row_changed(std::int64_t changed, std::string_view message) {
  if (changed == 0) return std::unexpected(db::layer_error(std::string(message)));
  return {};
}

std::expected<MaterialCommitOutcome, MaterialCommitError> commit_source_material_operation(
    const AppState& state, platform::AppHandle& app, const MaterialCommit& commit) {
  const SourceMaterialToken& token = *commit.token;
  const ListingId& listing_id = token.listing_id;
  // Listing and source are passed from the token itself; the lane is the one value that comes from
  // the command.
  if (!source_coordinator::source_material_token_matches(token, listing_id, token.source_id, commit.lane)) {
    return std::unexpected(
        MaterialCommitError{MaterialCommitStage::token, token_mismatch_message(token.source_id, listing_id)});
  }

  // The listing's write lock comes before the commit lock (the coordinator's
  // lock order), so a run never waits for the listing while holding the lane.
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);
  auto commit_guard = source_coordinator::lock_source_material_operation(token);
  // A refused commit lock is an outcome, not an error; the listing lock is freed on return.
  if (!commit_guard) return MaterialCommitOutcome{.superseded = true};

  MaterialCommitStage failed_stage = MaterialCommitStage::save;
  bool current = true;
  auto written = db::run_write_with_retry([&]() -> db::DbResult<sources::pipeline::SourceResultRevisions> {
    // Both are reset on each attempt, or a failed BEGIN on a retry would be reported with the
    // stage the previous attempt had reached.
    failed_stage = MaterialCommitStage::save;
    current = true;
    return db::begin_immediate_write(
        *state.db, [&](db::Connection& conn) -> db::DbResult<sources::pipeline::SourceResultRevisions> {
          if (commit.currency) {
            current = TRY(commit.currency(conn));
            // Rolled back by failing; the marker tells the caller it is no error.
            if (!current) return std::unexpected(db::DbError{0, "superseded"});
          }
          if (commit.pre_finalize) TRY_VOID(commit.pre_finalize(conn));
          failed_stage = MaterialCommitStage::finalize;
          auto revisions = sources::pipeline::finalize_source_result_material(conn, listing_id, token.source_id,
                                                                            commit.snapshot, commit.options);
          if (revisions) failed_stage = MaterialCommitStage::save;  // only the COMMIT is left
          return revisions;
        });
  });
  // The locks go in reverse order of taking, before the notification, so its work does not run
  // under them.
  commit_guard->release();
  listing_guard.unlock();
  // Must precede the check of `written`, which then holds the "superseded" marker as an error and
  // would be reported as a failed save.
  if (!current) return MaterialCommitOutcome{.superseded = true};
  if (!written) return std::unexpected(MaterialCommitError{failed_stage, written.error().message});

  sources::pipeline::notify_source_finalize_committed(app, listing_id, token.source_id, written->projection_revision,
                                                    commit.options);
  return MaterialCommitOutcome{.superseded = false, .revisions = *written};
}

}  // namespace kerbonix::analysis
