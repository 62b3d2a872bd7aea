#pragma once
// The clear command's steps as database-write diagnostics, under Auto Fill's
// own flow so the page files them with the listing they clear.

#include <string_view>

#include "core/json.hpp"
#include "db/write_tracker.hpp"
#include "settings/db_write_diagnostics.hpp"

namespace kerbonix::auto_fill::inputs {

// One step of a clear ("auto-fill-backend-clear-db-started" or
// "auto-fill-backend-clear-db-phase" as its event), with the details as the
// payload's further members. Emitted only where diagnostics are; never fails.
void emit_auto_fill_clear_diagnostic(platform::AppHandle& app, AppState& state, const db::ActiveDbWrite& write,
                                     std::string_view listing_id, const settings::DbWriteStep& step,
                                     const Json& details);

}  // namespace kerbonix::auto_fill::inputs
