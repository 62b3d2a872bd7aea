#pragma once
// How a source write stores what its lookup brought back: the caller's
// operation tokens are checked against the listing and source it writes, the
// commit lock of a token is taken (an operation or claim that a later one took
// over writes nothing), and one BEGIN IMMEDIATE transaction writes the
// command's own rows and finalises the pair's source result, tried again while
// the database is locked; the announcements go out after the commit.
//
// Locks, outermost first: the listing write lock (taken here or held by the
// caller, who may need it across a read that follows the commit), the token's
// commit lock, the transaction.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "db/sqlite.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::pipeline {

// Where a commit failed: before any lock or write (a token belongs to another
// write), in the command's own writes or the transaction itself, or in the
// finalize of the source result.
enum class MaterialCommitStage { token, save, finalize };

struct MaterialCommitError {
  MaterialCommitStage stage = MaterialCommitStage::save;
  std::string message;
  // Of the failure met: a database still locked after its retries stays busy.
  ErrorKind kind = ErrorKind::internal;
  std::optional<int> code;
};

// The failure as the command answers it, its kind and code kept.
inline Error to_error(MaterialCommitError error) { return Error(error.kind, std::move(error.message), error.code); }

struct MaterialCommitOutcome {
  bool superseded = false;  // a later operation or claim owns the source; nothing was written
  SourceResultRevisions revisions;
};

// What the command writes besides the source result, in the same transaction.
// It gets the attempt's own copy of the snapshot and may replace it with one
// built from what it read inside the transaction.
using PreFinalizeWrite = std::function<db::DbResult<void>(db::Connection&, SourceResultSnapshot&)>;
// Whether the operation is still the one to write, asked inside the
// transaction; false rolls back and answers superseded.
using CurrencyCheck = std::function<db::DbResult<bool>(db::Connection&)>;

// Who holds the listing's write lock during the commit.
enum class ListingWriteLockHold {
  take,            // the commit takes and releases it
  held_by_caller,  // the caller holds it, before and after the commit
};

struct MaterialCommit {
  ListingId listing_id;
  SourceId source = SourceId::kerboai;
  SourceMaterialLane lane;  // the lane a material token must have been begun on
  // Either token, both (they must share one commit lock), or none: then the
  // caller already holds the pair's commit boundary and the listing write lock.
  const SourceMaterialToken* token = nullptr;
  const SourceAuthorityToken* authority_token = nullptr;
  ListingWriteLockHold listing_write_lock = ListingWriteLockHold::take;
  SourceResultSnapshot snapshot;
  SourceFinalizeOptions options;
  PreFinalizeWrite pre_finalize;  // may be empty
  CurrencyCheck currency;         // may be empty: always current
};

// For a command's own UPDATE of its listing row: no row changed means the
// listing was deleted while the run waited (for the cloud, say), and the commit
// must fail with `message` so nothing is stored for a listing that is gone.
db::DbResult<void> require_listing_row_changed(std::int64_t changed, std::string_view message);

// Currency checks for a command that waited, holding no lock, before it
// stores: the listing may have been deleted meanwhile. The first fails the
// commit with "Listing not found. Refresh the list."; under the second the
// commit answers superseded, and the command its stored (gone) state.
CurrencyCheck require_listing_row(const ListingId& listing_id);
CurrencyCheck listing_row_still_there(const ListingId& listing_id);

// "Source material operation token does not match <source> <listing id>."
std::string token_mismatch_message(SourceId source, std::string_view listing_id);
// "Source authority operation token does not match <source> <listing id>."
std::string authority_token_mismatch_message(SourceId source, std::string_view listing_id);
// "Source material and authority tokens do not share the <source> <listing id> commit boundary."
std::string token_boundary_mismatch_message(SourceId source, std::string_view listing_id);

// Runs the whole sequence for the commit's listing and source. Each attempt
// writes from a fresh copy of the snapshot. Without tokens and with
// ListingWriteLockHold::take the lock order would be broken (the caller holds
// a commit lock): that is a programming error and ends the process.
std::expected<MaterialCommitOutcome, MaterialCommitError> commit_source_material_operation(
    const AppState& state, platform::AppHandle& app, const MaterialCommit& commit);

}  // namespace kerbonix::sources::pipeline
