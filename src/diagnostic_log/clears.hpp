#pragma once
// Clearing recorded diagnostics: one session, or every session. The rows that
// depend on an event go first, the session rows last, all in one write.

#include <string_view>

#include "db/sqlite.hpp"

namespace kerbonix::diagnostic_log {

// Removes the flow steps, attributes, events and the session row of
// `session_id` (taken as given: neither trimmed nor checked to exist). Every
// other session and the meta rows stay as they were.
db::DbResult<void> clear_diagnostic_log_session(db::Pool& pool, std::string_view session_id);

// Removes every row of the four session tables; the meta rows stay.
db::DbResult<void> clear_all_diagnostic_logs(db::Pool& pool);

}  // namespace kerbonix::diagnostic_log
