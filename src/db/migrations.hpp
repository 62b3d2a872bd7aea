#pragma once
// The main database's schema history: the embedded migrations, the ledger that
// records which of them a database has applied, the repair of ledgers written
// by earlier builds, and the migration run.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::db {

// The ledger table. Its name appears in the partially-applied message.
inline constexpr std::string_view kMigrationLedgerTable = "_migrations";

struct EmbeddedMigration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;  // never edited once released: its bytes are checksummed
};

// SHA-384 of the script's bytes as stored in the ledger (48 bytes).
Blob migration_checksum(std::string_view sql);

// The nine embedded migrations in version order (1 is the baseline schema).
std::span<const EmbeddedMigration> embedded_migrations();
// Migrations 2 to 9.
std::span<const EmbeddedMigration> later_migrations();

// Refuses, before anything is changed, a ledger the migration run would stop
// at: a row left partly applied or a version this build does not carry (a
// database of a newer version). The rows of retired versions that the
// start-up deletes before the run are passed over. A missing ledger passes.
// The texts are the migration run's own.
Result<void> check_migration_ledger(Pool& pool, std::span<const EmbeddedMigration> migrations);
Result<void> check_migration_ledger(Pool& pool);

// Brings a ledger written by an earlier build into line with `migrations`:
// drops two abandoned tables, rewrites the checksums of versions 1 and 3,
// records version 4 where its column already exists and deletes two retired
// rows. Each statement commits by itself. Errors are the SQL layer's text.
Result<void> repair_migration_ledger(Pool& pool, std::span<const EmbeddedMigration> migrations);
Result<void> repair_migration_ledger(Pool& pool);

// Applies, in version order, every migration the ledger does not record, each
// in its own transaction, on one connection of `pool`.
Result<void> run_migrations(Pool& pool, std::span<const EmbeddedMigration> migrations);
Result<void> run_embedded_migrations(Pool& pool);

}  // namespace kerbonix::db
