/*
 * Joins the baseline script and the later ones into one list, built once, and hands it to the
 * ledger check, repair and run.
 */
#include <array>

#include "db/migrations.hpp"
#include "db/schema/schema.hpp"

namespace kerbonix::db {

std::span<const EmbeddedMigration> embedded_migrations() {
  static const auto list = [] {
    // One baseline plus eight later scripts; std::copy checks no bounds, so a new script needs a
    // larger size here.
    std::array<EmbeddedMigration, 9> all{};
    all[0] = EmbeddedMigration{1, "baseline", schema::baseline_migration_sql()};
    auto later = later_migrations();
    std::copy(later.begin(), later.end(), all.begin() + 1);
    return all;
  }();
  return list;
}

Result<void> check_migration_ledger(Pool& pool) { return check_migration_ledger(pool, embedded_migrations()); }

Result<void> repair_migration_ledger(Pool& pool) { return repair_migration_ledger(pool, embedded_migrations()); }

Result<void> run_embedded_migrations(Pool& pool) { return run_migrations(pool, embedded_migrations()); }

}  // namespace kerbonix::db
