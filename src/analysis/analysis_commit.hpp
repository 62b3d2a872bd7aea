#pragma once
// How a KerboAI run stores what it paid for: under the listing's write lock,
// then the commit lock of its material operation (a run that a later one took
// over writes nothing), one BEGIN IMMEDIATE transaction that writes the
// command's own columns and finalises the listing's KerboAI source result,
// tried again while the database is locked; the announcements go out after
// the commit.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::analysis {

// Where a commit failed: before any write (the token belongs to another
// write), in the command's own writes or the transaction itself, or in the
// finalize of the source result.
enum class MaterialCommitStage { token, save, finalize };

struct MaterialCommitError {
  MaterialCommitStage stage = MaterialCommitStage::save;
  std::string message;
};

struct MaterialCommitOutcome {
  bool superseded = false;  // a later operation took the lane; nothing was written
  sources::pipeline::SourceResultRevisions revisions;
};

// What the command writes besides the source result, in the same transaction.
using PreFinalizeWrite = std::function<db::DbResult<void>(db::Connection&)>;
// Whether the operation is still the one to write, asked inside the
// transaction; false rolls back and answers superseded.
using CurrencyCheck = std::function<db::DbResult<bool>(db::Connection&)>;

struct MaterialCommit {
  const SourceMaterialToken* token = nullptr;
  SourceMaterialLane lane;  // the lane the command claimed
  sources::pipeline::SourceResultSnapshot snapshot;
  sources::pipeline::SourceFinalizeOptions options;
  PreFinalizeWrite pre_finalize;  // may be empty
  CurrencyCheck currency;         // may be empty: always current
};

// For a command's own UPDATE of its listing row: no row changed means the
// listing was deleted while the run waited (for the cloud, say), and the commit
// must fail with `message` so nothing is stored for a listing that is gone.
db::DbResult<void> require_listing_row_changed(std::int64_t changed, std::string_view message);

// "Source material operation token does not match <source> <listing id>."
std::string token_mismatch_message(SourceId source, std::string_view listing_id);

// Runs the whole sequence for the token's listing and source. Each attempt
// writes from a fresh copy of the snapshot.
std::expected<MaterialCommitOutcome, MaterialCommitError> commit_source_material_operation(
    const AppState& state, platform::AppHandle& app, const MaterialCommit& commit);

}  // namespace kerbonix::analysis
