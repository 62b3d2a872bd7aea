#pragma once
// One-time start-up steps remember that they ran in a marker row of the settings
// table. A marker is set only when its value is exactly "true" (case-sensitive,
// no trimming); any other value lets the step run again.

#include <string_view>

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
class Connection;
}  // namespace kerbonix::db

namespace kerbonix::startup {
using db::Pool;
using db::Connection;

Result<bool> settings_marker_is_set(Pool& pool, std::string_view marker_key);
// Writes "true" with the step's timestamp on `conn` (inside the step's
// transaction where it has one).
Result<void> mark_settings_upgrade_done(Connection& conn, std::string_view marker_key, std::string_view timestamp);
Result<void> mark_settings_upgrade_done(Pool& pool, std::string_view marker_key, std::string_view timestamp);

}  // namespace kerbonix::startup
