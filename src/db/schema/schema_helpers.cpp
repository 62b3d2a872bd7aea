/*
 * Brings a database's schema up to date in at most two runs of the same steps. run_schema_pass
 * first hands the steps a probe SchemaPass; the first write attempted there fails in begin_write
 * and sets wants_write_, and the steps then start over on the same connection inside a
 * transaction. Steps must therefore be repeatable and must pass a failure up at once. create,
 * ensure_trigger and drop_table decide from a map of sqlite_master that a pass reads once and that
 * they update after their own writes. The free functions taking a Pool do the plain statements
 * without probe or transaction.
 */
#include "db/schema/schema_helpers.hpp"

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/schema/repair_markers.hpp"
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

// Names and definition are pasted in unquoted, so they must be plain identifiers and valid SQL.
// SQLite refuses to add a NOT NULL column to a table with rows unless it has a non-null default.
std::string add_column_sql(std::string_view table, const ColumnDef& column) {
  return fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column.name, column.definition);
}

Result<void> add_missing_columns(Pool& pool, std::string_view table, std::span<const ColumnDef> columns,
                                 bool skip_if_table_missing) {
  auto existing = TRY(table_column_names(pool, table));
  // A SQLite table has at least one column, so an empty set can stand for a missing table.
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

namespace {

// What a probe's first write stops it with; never reaches a caller, who sees
// wants_write() instead.
constexpr std::string_view kProbeStopped = "schema pass probe stopped at a write";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Leading white space is dropped because out is still empty, trailing because a pending space is
// written only before another character: "  CREATE\n  TABLE x " becomes "CREATE TABLE x". The
// result is for comparing and name lookup; the statement sent to SQLite keeps the caller's text.
std::string collapse_white_space(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  bool pending = false;
  for (char c : sql) {
    if (is_space(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

constexpr std::string_view kIfNotExists = "IF NOT EXISTS ";

// The name a "CREATE ... IF NOT EXISTS <name> ..." statement creates, lower-cased
// as SQLite compares names.
std::string created_name(std::string_view create_sql) {
  const std::string sql = collapse_white_space(create_sql);
  const std::size_t at = sql.find(kIfNotExists);
  // The search is for exact upper-case keywords. A statement without them is a mistake in the
  // calling code, so it ends in fatal and not in a Result.
  if (!sql.starts_with("CREATE ") || at == std::string::npos) {
    fatal("schema statement without IF NOT EXISTS: " + sql.substr(0, 80));
  }
  const std::size_t begin = at + kIfNotExists.size();
  const std::size_t end = sql.find_first_of(" (", begin);
  // For "CREATE TABLE IF NOT EXISTS settings (key" the name runs up to the space and gives
  // "settings". With no space or parenthesis after it, the name is the rest of the text. Quotes
  // are not stripped, so names must be written bare.
  return ascii_lower(std::string_view(sql).substr(begin, end == std::string::npos ? end : end - begin));
}

}  // namespace

std::string stored_schema_sql(std::string_view create_sql) {
  std::string sql = collapse_white_space(create_sql);
  if (const std::size_t at = sql.find(kIfNotExists); sql.starts_with("CREATE ") && at != std::string::npos) {
    sql.erase(at, kIfNotExists.size());
  }
  return sql;
}

Result<void> SchemaPass::begin_write() {
  if (mode_ == Mode::kApply) return {};
  // Set before failing, because this flag is how run_schema_pass tells a stopped probe from a real
  // error.
  wants_write_ = true;
  return fail(std::string(kProbeStopped));
}

Result<std::map<std::string, std::string>*> SchemaPass::objects() {
  if (!objects_) {
    // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE have a null sql and are left
    // out.
    const auto rows = TRY(conn_.query("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL"));
    std::map<std::string, std::string> found;
    for (const Row& row : rows) {
      found.emplace(ascii_lower(row.get_text("name")), collapse_white_space(row.get_text("sql")));
    }
    // Assigned only after the query succeeded, and once per pass, so the pointers handed out stay
    // valid while the pass lives.
    objects_ = std::move(found);
  }
  return &*objects_;
}

Result<void> SchemaPass::create(std::string_view sql) {
  auto* known = TRY(objects());
  std::string name = created_name(sql);
  if (known->contains(name)) return {};
  TRY_VOID(write(sql));
  // Recorded only after the write succeeded; a second create of the same name in this pass then
  // sends nothing.
  known->emplace(std::move(name), stored_schema_sql(sql));
  return {};
}

Result<void> SchemaPass::create(std::initializer_list<std::string_view> statements) {
  for (std::string_view sql : statements) TRY_VOID(create(sql));
  return {};
}

Result<void> SchemaPass::ensure_trigger(std::string_view sql) {
  auto* known = TRY(objects());
  std::string name = created_name(sql);
  std::string wanted = stored_schema_sql(sql);
  auto it = known->find(name);
  if (it != known->end() && it->second == wanted) return {};
  if (it != known->end()) {
    // The old trigger must go first: CREATE TRIGGER IF NOT EXISTS would quietly keep it.
    TRY_VOID(write("DROP TRIGGER " + quote_identifier(name)));
    known->erase(it);
  }
  TRY_VOID(write(sql));
  known->emplace(std::move(name), std::move(wanted));
  return {};
}

Result<void> SchemaPass::drop_table(std::string_view table) {
  auto* known = TRY(objects());
  if (!known->contains(ascii_lower(table))) return {};
  TRY_VOID(write("DROP TABLE IF EXISTS " + quote_identifier(table)));
  known->erase(ascii_lower(table));
  return {};
}

Result<void> SchemaPass::mend(std::string_view needed_sql, std::string_view write_sql) {
  const auto row = TRY(conn_.query_one(needed_sql));
  // No row counts the same as zero: nothing needs the change.
  if (!row || row->get_int(0) == 0) return {};
  return write(write_sql);
}

Result<void> SchemaPass::mend_once(std::string_view repair, std::string_view needed_sql,
                                   std::string_view write_sql) {
  if (TRY(repair_done(repair))) return {};
  // The repair is marked finished even if mend found nothing to change, so a probe that meets an
  // unmarked repair always stops for a write, and later passes skip the check query.
  TRY_VOID(mend(needed_sql, write_sql));
  return finish_repair(repair);
}

Result<bool> SchemaPass::repair_done(std::string_view repair) { return TRY(repair_is_done(conn_, repair)); }

Result<void> SchemaPass::finish_repair(std::string_view repair) {
  // mark_repair_done writes on the connection directly and not through write, so the probe has to
  // be stopped here.
  TRY_VOID(begin_write());
  TRY_VOID(mark_repair_done(conn_, repair, now_rfc3339()));
  return {};
}

Result<bool> SchemaPass::table_exists(std::string_view table) {
  // Asks the database and not the objects_ map, which does not follow changes sent through write.
  const auto row = TRY(conn_.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", table));
  return row.has_value();
}

Result<std::set<std::string>> SchemaPass::table_column_names(std::string_view table) {
  std::set<std::string> names;
  if (!TRY(table_exists(table))) return names;
  const auto rows = TRY(conn_.query(fmt::format("PRAGMA table_info({})", quote_identifier(table))));
  for (const Row& row : rows) {
    int i = row.index_of("name");
    if (i < 0) continue;
    if (auto name = row.text(static_cast<std::size_t>(i))) names.insert(std::move(*name));
  }
  return names;
}

Result<void> SchemaPass::add_missing_columns(std::string_view table, std::span<const ColumnDef> columns,
                                             bool skip_if_table_missing) {
  auto existing = TRY(table_column_names(table));
  if (skip_if_table_missing && existing.empty()) return {};
  return add_missing_columns(table, columns, existing);
}

Result<void> SchemaPass::add_missing_columns(std::string_view table, std::span<const ColumnDef> columns,
                                             const std::set<std::string>& existing) {
  for (const ColumnDef& column : columns) {
    if (existing.contains(std::string(column.name))) continue;
    TRY_VOID(write(add_column_sql(table, column)));
  }
  return {};
}

Result<void> run_schema_pass(Pool& pool, const SchemaSteps& steps) {
  // One connection is held for both runs, since the transaction belongs to it.
  auto conn = TRY(pool.acquire());
  {
    SchemaPass probe(*conn, SchemaPass::Mode::kProbe);
    Result<void> looked = steps(probe);
    if (looked) return {};
    // Without wants_write the probe failed on a real error, which goes to the caller. Otherwise
    // its failure was only the stop signal and is dropped.
    if (!probe.wants_write()) return looked;
  }
  // Waits (the busy time-out) while another process writes; from here on no
  // other writer can come between the steps.
  TRY(conn->exec("BEGIN IMMEDIATE"));
  // A fresh pass has no object map yet, so it reads the schema again under the lock and sees what
  // another process may have changed since the probe.
  SchemaPass apply(*conn, SchemaPass::Mode::kApply);
  Result<void> applied = steps(apply);
  if (applied) {
    if (auto committed = conn->exec("COMMIT"); !committed) applied = fail(committed.error());
  }
  // SQLite ends the transaction itself on some errors, and a ROLLBACK would then fail. The
  // rollback's own result is ignored so that the caller gets the first error.
  if (!applied && conn->in_transaction()) (void)conn->exec("ROLLBACK");
  return applied;
}

}  // namespace kerbonix::db::schema
