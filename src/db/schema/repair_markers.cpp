/*
 * Keeps one row per finished repair, keyed by the repair's name, so that a row's presence alone
 * says the repair need not run again.
 */
#include "db/schema/repair_markers.hpp"

#include "db/schema/schema_helpers.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::db::schema {

namespace {
constexpr std::string_view kCreateSchemaRepairs = R"sql(CREATE TABLE IF NOT EXISTS schema_repairs (
  repair TEXT PRIMARY KEY,
  finished_at TEXT NOT NULL
))sql";
}  // namespace

Result<void> ensure_schema_repairs_table(SchemaPass& pass) { return pass.create(kCreateSchemaRepairs); }

DbResult<bool> repair_is_done(Connection& conn, std::string_view repair) {
  // Only the row's existence counts; finished_at is not read.
  auto row = TRY(conn.query_one("SELECT 1 FROM schema_repairs WHERE repair = ?1", repair));
  return row.has_value();
}

DbResult<void> mark_repair_done(Connection& conn, std::string_view repair, std::string_view timestamp) {
  // Marking a repair twice moves finished_at forward to the newer call's value instead of failing
  // on the primary key.
  TRY(conn.execute(
      "INSERT INTO schema_repairs (repair, finished_at) VALUES (?1, ?2)\n"
      "  ON CONFLICT(repair) DO UPDATE SET finished_at = excluded.finished_at",
      repair, timestamp));
  return {};
}

DbResult<void> forget_repair(Connection& conn, std::string_view repair) {
  // Deleting a name that has no row changes nothing.
  TRY(conn.execute("DELETE FROM schema_repairs WHERE repair = ?1", repair));
  return {};
}

}  // namespace kerbonix::db::schema
