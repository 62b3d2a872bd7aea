// What start-ups remember of the data folder around the databases.

#include "db/schema/schema_helpers.hpp"
#include "db/schema/schema_steps.hpp"

namespace kerbonix::db::schema {
namespace {

// Entries named like a process's mark (platform/process_mark) that a start
// alone could not remove and named on standard error, by name, so that later
// starts name each once; a start that finds the entry gone drops its row.
constexpr std::string_view kCreateMarkEntriesReported = R"sql(CREATE TABLE IF NOT EXISTS mark_entries_reported (
  name TEXT PRIMARY KEY,
  reported_at TEXT NOT NULL
))sql";

}  // namespace

Result<void> ensure_mark_entries_reported_table(SchemaPass& pass) { return pass.create(kCreateMarkEntriesReported); }

}  // namespace kerbonix::db::schema
