#pragma once
// The write transaction of a clear-a-match command, shared by the sources
// whose clears record overrides and rewrite their own listing columns. The
// caller has claimed the selection authority, holds the listing write lock and
// the claim's commit lock, and has worked out which selected keys go. One
// BEGIN IMMEDIATE transaction (tried again while the database is locked) runs
// the command's write step and then either the pair's next selection authority
// (a stored source result keeps its material and loses the cleared
// selections) or, for a listing that never had a source result, the rebuilt
// one as material. The announcements go out after the commit.

#include <functional>
#include <set>
#include <string>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::pipeline {

// The command's own writes (listing columns, override rows) on the
// transaction's connection. Called once per attempt.
using SourceMatchClearWrite = std::function<db::DbResult<void>(db::Connection&)>;

// Commits a clear of `cleared_keys` (match keys as `target` holds them) for
// the listing's `source`. With a stored result in `target` the selections whose
// key is cleared leave its authority and `rebuilt` is not written; without one
// `rebuilt` is finalised as the pair's material. Any failure before the COMMIT
// rolls back everything of the call and is answered as its text. Answers the
// revisions the finalize reported.
Result<SourceResultRevisions> commit_source_match_clear(const AppState& state, platform::AppHandle& app,
                                                        const ListingId& listing_id, SourceId source,
                                                        const SourceMatchClearTarget& target,
                                                        const std::set<std::string>& cleared_keys,
                                                        const SourceResultSnapshot& rebuilt,
                                                        const SourceFinalizeOptions& options,
                                                        const SourceMatchClearWrite& write);

}  // namespace kerbonix::sources::pipeline
