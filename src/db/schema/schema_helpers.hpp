#pragma once
// Small building blocks of the schema-ensure pass. Each statement is sent by
// itself on a connection borrowed from the pool just for it; nothing here opens
// a transaction, and a failure is the SQL layer's message unchanged.

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"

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

// One run of schema-ensure steps on one connection.
//
// A pass first runs as a probe: it only reads, and the first statement that
// would change something stops it. Only a probe that stopped so is run again,
// inside one BEGIN IMMEDIATE transaction (run_schema_pass). A current database
// therefore costs reads only and takes no write lock, and an upgrade reaches
// other processes whole: none of them ever sees a search trigger missing or a
// table half upgraded, and a failure leaves the database as it was.
class SchemaPass {
 public:
  enum class Mode { kProbe, kApply };
  SchemaPass(Connection& conn, Mode mode) : conn_(conn), mode_(mode) {}

  // Whether a probe stopped at a statement that would write.
  bool wants_write() const { return wants_write_; }

  // A statement that changes the database.
  template <class... Args>
  Result<void> write(std::string_view sql, const Args&... args) {
    TRY_VOID(begin_write());
    TRY(conn_.execute(sql, args...));
    return {};
  }

  // "CREATE ... IF NOT EXISTS <name> ...": sent only when the database has no
  // object of that name, whatever its definition.
  Result<void> create(std::string_view sql);
  Result<void> create(std::initializer_list<std::string_view> statements);
  // "CREATE TRIGGER IF NOT EXISTS <name> ...": a stored trigger of that name
  // whose text matches (up to white space) is kept, any other is replaced.
  Result<void> ensure_trigger(std::string_view sql);
  // "DROP TABLE IF EXISTS <table>".
  Result<void> drop_table(std::string_view table);
  // Runs `write_sql` only when `needed_sql`, a query of one row and one
  // column, answers non-zero: some row still needs the change.
  Result<void> mend(std::string_view needed_sql, std::string_view write_sql);
  // A one-off mend (repair_markers.hpp): nothing once its repair has
  // finished; otherwise the mend above, and the repair's row written with it.
  Result<void> mend_once(std::string_view repair, std::string_view needed_sql, std::string_view write_sql);
  Result<bool> repair_done(std::string_view repair);
  // Writes the repair's row: the repair's writes of this pass are its last.
  Result<void> finish_repair(std::string_view repair);

  template <class... Args>
  Result<std::vector<Row>> query(std::string_view sql, const Args&... args) {
    return TRY(conn_.query(sql, args...));
  }
  Result<bool> table_exists(std::string_view table);
  Result<std::set<std::string>> table_column_names(std::string_view table);
  // As the pool forms above, on the pass's connection.
  Result<void> add_missing_columns(std::string_view table, std::span<const ColumnDef> columns,
                                   bool skip_if_table_missing);
  Result<void> add_missing_columns(std::string_view table, std::span<const ColumnDef> columns,
                                   const std::set<std::string>& existing);

 private:
  // In a probe, the stop; when applying, nothing to do (the caller's
  // transaction is open).
  Result<void> begin_write();
  // The schema objects by lower-case name, with their stored SQL; read once.
  Result<std::map<std::string, std::string>*> objects();

  Connection& conn_;
  Mode mode_;
  bool wants_write_ = false;
  std::optional<std::map<std::string, std::string>> objects_;
};

using SchemaSteps = std::function<Result<void>(SchemaPass&)>;

// Runs `steps` on one connection of `pool` as a probe and, only when the probe
// wants to write, again inside one BEGIN IMMEDIATE transaction that is
// committed whole or rolled back. Errors are the failing statement's own text.
Result<void> run_schema_pass(Pool& pool, const SchemaSteps& steps);

// The text of a CREATE statement as SQLite keeps it in sqlite_master, with
// white space runs collapsed: "IF NOT EXISTS" is not stored.
std::string stored_schema_sql(std::string_view create_sql);

}  // namespace kerbonix::db::schema
