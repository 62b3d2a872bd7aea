#pragma once
// Moves the diagnostic log that older builds kept in the main database into the
// diagnostics database, drops the old tables and forgets their migration.

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::diagnostic_log {

// Legacy rows that can't be copied (a required column empty or of another
// type, an event whose session is nowhere) are passed over and counted on
// standard error. When the diagnostics database refuses the copy, the failure
// is reported on standard error and the legacy tables stay for the next start.
// Errors of the main database end start-up with the SQL layer's text; so does a
// legacy table that lacks a column the move reads, and its tables stay.
Result<void> move_legacy_diagnostic_log(db::Pool& main_pool, db::Pool& diagnostics_pool);

// Deletes the ledger row of version 45 'add diagnostic logs' when the main
// database has a migration ledger.
Result<void> forget_legacy_diagnostics_migration(db::Pool& main_pool);

}  // namespace kerbonix::diagnostic_log
