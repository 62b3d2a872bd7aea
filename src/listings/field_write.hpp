#pragma once
// The one path by which a listing's editable fields change. It runs on the
// caller's connection inside the caller's write transaction: it opens, commits
// and rolls back nothing, takes no lock and emits no event, so the caller keeps
// the listing's write lock around it and announces the change after its commit.

#include <optional>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "db/sqlite.hpp"
#include "listings/field_change.hpp"

namespace kerbonix::listings {

inline constexpr std::string_view kListingChangedSinceLoaded =
    "Listing has changed since it was loaded. Please refresh.";

// Loads the listing, refuses a stale `if_updated_at` (unless forced), applies
// the changes in order to the editable fields, writes the listing row once
// when a column's value differs, records each applied change in the decision
// ledger and then the field resolution run. A bad field path or value fails
// the whole call before anything is written; messages of this path come back
// as layer errors (code 0), a failed statement as SQLite's error with its code.
// `workflow_owner` is recorded with every decision ("auto_fill" for Auto Fill's
// own writes).
db::DbResult<ApplyFieldValuesResult> apply_field_changes_to_listing(db::Connection& conn,
                                                                   std::optional<std::string_view> workflow_owner,
                                                                   const ListingId& listing_id,
                                                                   const std::vector<ApplyFieldChange>& changes,
                                                                   const ApplyFieldOptions& options);

// The same without a workflow owner.
db::DbResult<ApplyFieldValuesResult> apply_field_changes_to_listing_task(db::Connection& conn,
                                                                        const ListingId& listing_id,
                                                                        const std::vector<ApplyFieldChange>& changes,
                                                                        const ApplyFieldOptions& options);

}  // namespace kerbonix::listings
