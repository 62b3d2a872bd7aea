#include "db/schema/schema_helpers.hpp"

#include <fmt/format.h>

#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::db::schema {

Result<void> execute_statement(Pool& pool, std::string_view sql) {
  TRY(pool_execute(pool, sql));
  return {};
}

Result<void> execute_statements(Pool& pool, std::initializer_list<std::string_view> statements) {
  for (std::string_view sql : statements) TRY_VOID(execute_statement(pool, sql));
  return {};
}

Result<void> execute_statements(Pool& pool, std::span<const std::string> statements) {
  for (const std::string& sql : statements) TRY_VOID(execute_statement(pool, sql));
  return {};
}

Result<bool> table_exists(Pool& pool, std::string_view table) {
  return TRY(pool_query_one(pool, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", table))
      .has_value();
}

Result<std::set<std::string>> table_column_names(Pool& pool, std::string_view table) {
  std::set<std::string> names;
  if (!TRY(table_exists(pool, table))) return names;
  for (const Row& row : TRY(pool_query(pool, fmt::format("PRAGMA table_info({})", quote_identifier(table))))) {
    int i = row.index_of("name");
    if (i < 0) continue;
    if (auto name = row.text(static_cast<std::size_t>(i))) names.insert(std::move(*name));
  }
  return names;
}

std::string add_column_sql(std::string_view table, const ColumnDef& column) {
  return fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column.name, column.definition);
}

Result<void> add_missing_columns(Pool& pool, std::string_view table, std::span<const ColumnDef> columns,
                                 bool skip_if_table_missing) {
  auto existing = TRY(table_column_names(pool, table));
  if (skip_if_table_missing && existing.empty()) return {};
  return add_missing_columns(pool, table, columns, existing);
}

Result<void> add_missing_columns(Pool& pool, std::string_view table, std::span<const ColumnDef> columns,
                                 const std::set<std::string>& existing) {
  for (const ColumnDef& column : columns) {
    if (existing.contains(std::string(column.name))) continue;
    TRY_VOID(execute_statement(pool, add_column_sql(table, column)));
  }
  return {};
}

}  // namespace kerbonix::db::schema
