/*
 * Reads and writes the marker rows that let a start-up step skip itself once it has run. A missing
 * row or a NULL value counts as not set, and marking replaces whatever value the row held.
 */
#include "startup/settings/settings_markers.hpp"

#include "db/sqlite.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;

Result<bool> settings_marker_is_set(Pool& pool, std::string_view marker_key) {
  auto conn = TRY(pool.acquire());
  auto row = TRY(conn->query_one("SELECT value FROM settings WHERE key = ?1", marker_key));
  if (!row) return false;
  const auto value = TRY(row->nullable_text("value"));
  return value && *value == "true";
}

Result<void> mark_settings_upgrade_done(Connection& conn, std::string_view marker_key, std::string_view timestamp) {
  TRY(conn.execute(
      "INSERT INTO settings (key, value, updated_at)\n"
      "       VALUES (?1, 'true', ?2)\n"
      "       ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      marker_key, timestamp));
  return {};
}

// Takes its own connection, so the marker is not part of a transaction the caller holds on another
// one.
Result<void> mark_settings_upgrade_done(Pool& pool, std::string_view marker_key, std::string_view timestamp) {
  auto conn = TRY(pool.acquire());
  return mark_settings_upgrade_done(*conn, marker_key, timestamp);
}

}  // namespace kerbonix::startup
