#pragma once
// The main database's schema: the baseline migration's text and the idempotent
// pass that brings every table, index, trigger and column up to date.

#include <string_view>

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::db::schema {

// The SQL text of migration 1 ("baseline"), exactly as embedded: its bytes are
// what the ledger checksum is computed over, so it must never change.
std::string_view baseline_migration_sql();

// Creates what is missing of the current schema and upgrades older tables.
Result<void> ensure_schema(Pool& pool);

}  // namespace kerbonix::db::schema
