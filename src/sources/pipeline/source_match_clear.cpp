/*
 * Commits the clear of a match in one write transaction and announces it afterwards. A target with
 * a stored result is reduced to its remaining selection authority, while one without has the
 * rebuilt snapshot finalised as material. The caller's write step runs first on the same
 * connection, so its rows and the finalize commit or roll back together.
 */
#include "sources/pipeline/source_match_clear.hpp"

#include <optional>
#include <utility>

#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_finalize.hpp"
#include "sources/pipeline/source_match_mutations.hpp"

namespace kerbonix::sources::pipeline {

Result<SourceResultRevisions> commit_source_match_clear(const AppState& state, platform::AppHandle& app,
                                                        const ListingId& listing_id, SourceId source,
                                                        const SourceMatchClearTarget& target,
                                                        const std::set<std::string>& cleared_keys,
                                                        const SourceResultSnapshot& rebuilt,
                                                        const SourceFinalizeOptions& options,
                                                        const SourceMatchClearWrite& write) {
  // Worked out once, before the transaction: every attempt finalises the same
  // authority or material.
  std::optional<SourceSelectionAuthority> authority;
  if (target.has_stored_result) {
    SourceResultSnapshot remaining;
    remove_cleared_selections(remaining, target, cleared_keys);
    // Only the authority half of the split is kept; the stored material is not written again.
    authority = split_source_selection_authority(std::move(remaining)).second;
  }

  const SourceResultRevisions written = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(*state.db, [&](db::Connection& conn) -> db::DbResult<SourceResultRevisions> {
      // An empty function is skipped, since calling one would throw. An error here returns before
      // either finalize runs.
      if (write) TRY_VOID(write(conn));
      // The finalize takes its authority by value, so a retry after a locked database still finds
      // the original intact.
      if (authority) return finalize_source_selection_authority(conn, listing_id.view(), source, *authority, options);
      return finalize_source_result_material(conn, listing_id.view(), source, rebuilt, options);
    });
  }));
  // Reached only once the retry loop has succeeded, so a failed clear announces nothing.
  notify_source_finalize_committed(app, listing_id, source, written.projection_revision, options);
  return written;
}

}  // namespace kerbonix::sources::pipeline
