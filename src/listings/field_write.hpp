#pragma once
// The one path by which a listing's editable fields change. It runs on the
// caller's connection inside the caller's write transaction: it opens, commits
// and rolls back nothing, takes no lock and emits no event, so the caller keeps
// the listing's write lock around it and announces the change after its commit.

#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "listings/field_change.hpp"

namespace kerbonix::listings {

inline constexpr std::string_view kListingChangedSinceLoaded =
    "Listing has changed since it was loaded. Please refresh.";

// Loads the listing, refuses a stale `if_updated_at` (unless forced), applies
// the changes in order to the editable fields and, when a column's value
// differs from the stored one, writes the eleven field columns with a new
// `updated_at` in one UPDATE. A bad field path fails the whole call before
// anything is written. Messages come back as layer errors (code 0).
db::DbResult<ApplyFieldValuesResult> apply_field_changes_to_listing(db::Connection& conn,
                                                                   std::string_view listing_id,
                                                                   const std::vector<ApplyFieldChange>& changes,
                                                                   const ApplyFieldOptions& options);

}  // namespace kerbonix::listings
