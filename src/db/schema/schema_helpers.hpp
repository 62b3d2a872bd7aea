#pragma once
// Small building blocks of the schema-ensure pass. Each statement is sent by
// itself on a connection borrowed from the pool just for it; nothing here opens
// a transaction, and a failure is the SQL layer's message unchanged.

#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db

namespace kerbonix::db::schema {

// A column that an older table may lack, with the definition it is added with
// (type, NOT NULL and DEFAULT as in the current table).
struct ColumnDef {
  std::string_view name;
  std::string_view definition;
};

// One statement, run to completion.
Result<void> execute_statement(Pool& pool, std::string_view sql);
// Statements in order; the first failure stops the list.
Result<void> execute_statements(Pool& pool, std::initializer_list<std::string_view> statements);
Result<void> execute_statements(Pool& pool, std::span<const std::string> statements);

// Whether a table (not a view, index or trigger) of exactly this name exists.
Result<bool> table_exists(Pool& pool, std::string_view table);
// The table's column names; empty when the table does not exist.
Result<std::set<std::string>> table_column_names(Pool& pool, std::string_view table);

// "ALTER TABLE <table> ADD COLUMN <name> <definition>".
std::string add_column_sql(std::string_view table, const ColumnDef& column);

// Adds, in list order, every listed column the table lacks. With
// skip_if_table_missing a missing table is left alone; without it the first
// ALTER runs and fails on the missing table.
Result<void> add_missing_columns(Pool& pool, std::string_view table, std::span<const ColumnDef> columns,
                                 bool skip_if_table_missing);
// The same, judged on a column set the caller already read.
Result<void> add_missing_columns(Pool& pool, std::string_view table, std::span<const ColumnDef> columns,
                                 const std::set<std::string>& existing);

}  // namespace kerbonix::db::schema
