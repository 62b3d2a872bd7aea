#pragma once
// The diagnostics database "kerbonix-diagnostics.db": opening it with its
// schema, the meta store of background derivations, and a table probe.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::diagnostic_log {

inline constexpr std::string_view kDiagnosticsDatabaseFile = "kerbonix-diagnostics.db";
inline constexpr std::size_t kDiagnosticsPoolConnections = 3;

// Opens (creating when missing) the diagnostics database in `data_dir`, brings
// its tables and indexes up to date and derives missing flow steps.
db::DbResult<db::PoolPtr> open_diagnostics_database(const std::filesystem::path& data_dir);

// As open_diagnostics_database, but a damaged file (SQLite reports corruption
// or no database at all) does not keep the program from starting: it is
// renamed aside with a UTC time suffix (kept for inspection), reported on
// standard error, and a fresh database is started in its place. Any other
// failure (read-only, disk full, locked by another process, a schema
// statement that fails) leaves the file alone and is returned.
Result<db::PoolPtr> open_diagnostics_database_or_start_fresh(const std::filesystem::path& data_dir);

// The 34 schema statements, each on its own.
db::DbResult<void> ensure_diagnostic_schema(db::Pool& pool);

db::DbResult<std::optional<std::string>> read_diagnostic_meta(db::Pool& pool, std::string_view key);
db::DbResult<void> write_diagnostic_meta(db::Pool& pool, std::string_view key, std::string_view value);
// True when the database of `pool` has a table (not a view or index) named `table`.
db::DbResult<bool> diagnostic_table_exists(db::Pool& pool, std::string_view table);

}  // namespace kerbonix::diagnostic_log
