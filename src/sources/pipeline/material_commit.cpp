/*
 * Commits a source write as one transaction, behind the listing's write lock and the commit lock
 * of its tokens, and announces it afterwards. The tokens are compared before any lock is taken, so
 * a mismatch touches neither locks nor database. The transaction reports back through two
 * variables outside it, one for the stage reached and one for whether the operation was still
 * current. Once the locks are released, these and the write's result decide between superseded, an
 * error with its stage, and the stored revisions.
 */
#include "sources/pipeline/material_commit.hpp"

#include <fmt/format.h>
#include <mutex>
#include <optional>

#include "db/write_retry.hpp"
#include "services/not_found.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "sources/pipeline/source_finalize.hpp"

namespace kerbonix::sources::pipeline {

std::string token_mismatch_message(SourceId source, std::string_view listing_id) {
  return fmt::format("Source material operation token does not match {} {}.", source_id_text(source), listing_id);
}

std::string authority_token_mismatch_message(SourceId source, std::string_view listing_id) {
  return fmt::format("Source authority operation token does not match {} {}.", source_id_text(source), listing_id);
}

std::string token_boundary_mismatch_message(SourceId source, std::string_view listing_id) {
  return fmt::format("Source material and authority tokens do not share the {} {} commit boundary.",
                     source_id_text(source), listing_id);
}

db::DbResult<void> require_listing_row_changed(std::int64_t changed, std::string_view message) {
  if (changed == 0) return std::unexpected(db::layer_error(std::string(message)));
  return {};
}

namespace {

db::DbResult<bool> listing_row_exists(db::Connection& conn, const ListingId& listing_id) {
  const auto row = TRY(conn.query_one("SELECT 1 FROM listings WHERE id = ?1", listing_id.str()));
  return row.has_value();
}

}  // namespace

// The check holds its own copy of the id, so it can be stored in a commit that outlives the
// caller's reference.
CurrencyCheck require_listing_row(const ListingId& listing_id) {
  return [listing_id](db::Connection& conn) -> db::DbResult<bool> {
    // A missing row becomes an error here, not false. The commit's `current` flag therefore stays
    // true, and the caller gets a failure of stage `save` instead of a superseded outcome.
    if (!TRY(listing_row_exists(conn, listing_id)))
      return std::unexpected(db::layer_error(std::string(services::kListingNotFound), ErrorKind::not_found));
    return true;
  };
}

CurrencyCheck listing_row_still_there(const ListingId& listing_id) {
  return [listing_id](db::Connection& conn) { return listing_row_exists(conn, listing_id); };
}

namespace {

std::optional<MaterialCommitError> check_tokens(const MaterialCommit& commit) {
  const auto token_error = [&](std::string message) {
    return MaterialCommitError{MaterialCommitStage::token, std::move(message)};
  };
  // The authority token is looked at first: when both tokens belong to another write, its message
  // is the one returned.
  if (commit.authority_token) {
    const SourceAuthorityToken& authority = *commit.authority_token;
    if (authority.listing_id != commit.listing_id || authority.source_id != commit.source)
      return token_error(authority_token_mismatch_message(commit.source, commit.listing_id.view()));
    // Both tokens must guard the same pair: one commit lock serialises the write.
    if (commit.token && commit.token->commit_lock != authority.commit_lock)
      return token_error(token_boundary_mismatch_message(commit.source, commit.listing_id.view()));
  }
  if (commit.token &&
      !source_coordinator::source_material_token_matches(*commit.token, commit.listing_id, commit.source, commit.lane))
    return token_error(token_mismatch_message(commit.source, commit.listing_id.view()));
  return std::nullopt;
}

// The commit lock of the commit's token; nothing when the operation or the
// claim is no longer current. Without tokens the caller holds the boundary.
std::optional<SourceCommitGuard> lock_commit_boundary(const MaterialCommit& commit) {
  // With both tokens, locking through the material token is enough, because check_tokens has
  // already required one shared commit lock. The claim is asked only once that lock is held.
  if (commit.token) {
    auto guard = source_coordinator::lock_source_material_operation(*commit.token);
    // A claim made together with the operation may have been taken over by a
    // later claim (a clear, say) while the operation itself is still current.
    if (guard && commit.authority_token && !commit.authority_token->is_current()) return std::nullopt;
    return guard;
  }
  if (commit.authority_token) return source_coordinator::lock_source_authority_token(*commit.authority_token);
  // The optional must hold a guard here, even a default one: an empty optional would be read by
  // the caller as superseded.
  return SourceCommitGuard{};
}

}  // namespace

std::expected<MaterialCommitOutcome, MaterialCommitError> commit_source_material_operation(
    const AppState& state, platform::AppHandle& app, const MaterialCommit& commit) {
  if (auto mismatch = check_tokens(commit)) return std::unexpected(std::move(*mismatch));
  const bool has_token = commit.token != nullptr || commit.authority_token != nullptr;
  if (!has_token && commit.listing_write_lock == ListingWriteLockHold::take)
    fatal("A source commit without tokens was asked to take the listing write lock its caller must already hold.");
  const ListingId& listing_id = commit.listing_id;

  // The listing's write lock comes before the commit lock (the coordinator's
  // lock order), so a run never waits for the listing while holding the pair.
  std::shared_ptr<FairMutex> write_lock;
  // Declared after `write_lock`, so it is destroyed first: on an early return the mutex is
  // unlocked before the shared pointer to it is let go.
  std::unique_lock<FairMutex> listing_guard;
  if (commit.listing_write_lock == ListingWriteLockHold::take) {
    write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
    listing_guard = std::unique_lock(*write_lock);
  }
  auto commit_guard = lock_commit_boundary(commit);
  if (!commit_guard) return MaterialCommitOutcome{.superseded = true};

  MaterialCommitStage failed_stage = MaterialCommitStage::save;
  bool current = true;
  auto written = db::run_write_with_retry([&]() -> db::DbResult<SourceResultRevisions> {
    // Both variables are reset for each attempt. If attempt one fails in the finalize and attempt
    // two fails before reaching the callback, the error would otherwise still carry `finalize`
    // from the first.
    failed_stage = MaterialCommitStage::save;
    current = true;
    return db::begin_immediate_write(*state.db, [&](db::Connection& conn) -> db::DbResult<SourceResultRevisions> {
      // Asked before the command's own writes, so a stale operation is turned away before
      // `pre_finalize` has done any work.
      if (commit.currency) {
        current = TRY(commit.currency(conn));
        // Rolled back by failing; the marker tells the caller it is no error.
        if (!current) return std::unexpected(db::DbError{0, "superseded"});
      }
      // `pre_finalize` may change the snapshot and the finalize consumes it by move, so working on
      // the commit's own would leave a retry nothing intact to write.
      SourceResultSnapshot snapshot = commit.snapshot;
      if (commit.pre_finalize) TRY_VOID(commit.pre_finalize(conn, snapshot));
      failed_stage = MaterialCommitStage::finalize;
      auto revisions = finalize_source_result_material(conn, listing_id.view(), commit.source, std::move(snapshot),
                                                       commit.options);
      if (revisions) failed_stage = MaterialCommitStage::save;  // only the COMMIT is left
      return revisions;
    });
  });
  // The locks go in reverse order of taking, and before the announcement, so the commit does not
  // hold them while the page is told. With `held_by_caller` the listing guard owns nothing, and
  // unlocking it would throw, hence the test.
  commit_guard->release();
  if (listing_guard.owns_lock()) listing_guard.unlock();
  // Must come before the test of `written`: a superseded run also ends with an error there, the
  // marker, which would otherwise reach the caller as a failed save.
  if (!current) return MaterialCommitOutcome{.superseded = true};
  if (!written) {
    Error error = db::to_error(std::move(written.error()));
    return std::unexpected(MaterialCommitError{failed_stage, std::move(error.message), error.kind, error.code});
  }

  notify_source_finalize_committed(app, listing_id, commit.source, written->projection_revision, commit.options);
  return MaterialCommitOutcome{.superseded = false, .revisions = *written};
}

}  // namespace kerbonix::sources::pipeline
