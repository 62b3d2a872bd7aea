#pragma once
// A small SQLite layer: connections, prepared statements, typed rows and a pool.
// Errors keep SQLite's result code so callers can tell a transient lock from
// corruption; their text is "(code: N) message", the form the write diagnostics
// show.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/bounded_cache.hpp"
#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kerbonix::db {

struct DbError {
  int code = 0;  // extended SQLite result code; 0 for errors of this layer
  std::string message;
  // The kind of an error of this layer (code 0); SQLite's errors take theirs
  // from the code.
  ErrorKind layer_kind = ErrorKind::internal;

  // A transient lock: SQLITE_BUSY (and its extended codes) or SQLITE_LOCKED.
  bool is_transient_lock() const;
  // The file is damaged or not a database at all (SQLITE_CORRUPT, SQLITE_NOTADB);
  // unlike a read-only file, a full disk or a lock, waiting or freeing space won't mend it.
  bool is_damaged_file() const;
  // A unique index refused the row (SQLITE_CONSTRAINT_UNIQUE; not the primary key).
  bool is_unique_violation() const;
  int primary_code() const { return code & 0xff; }
  // busy for a lock, conflict for a unique, primary or foreign key refused,
  // cancelled for an interrupt; internal for the rest of SQLite's codes.
  ErrorKind kind() const;

  operator Error() const&;  // NOLINT: a database error passes along as an Error
  operator Error() &&;      // NOLINT
};

// The Error of a database error: its kind, SQLite's code (none for this
// layer's own) and the message unchanged.
Error to_error(DbError error);
// Back into the database layer's form, for a write that must tell a lock from
// the rest: SQLite's code where the error has one, its kind otherwise.
DbError db_error(Error error);

// The message of a read that expected a row and found none.
inline constexpr std::string_view kNoRowsMessage =
    "no rows returned by a query that expected to return at least one row";

inline std::string error_message(DbError error) { return std::move(error.message); }

template <class T>
using DbResult = std::expected<T, DbError>;

using Blob = std::vector<std::uint8_t>;
using Null = std::monostate;
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

class Row {
 public:
  Row() = default;
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  std::size_t size() const { return values_.size(); }
  const Value& at(std::size_t i) const { return values_.at(i); }
  // Index of a column by name, or -1.
  int index_of(std::string_view name) const;
  const std::vector<std::string>& names() const { return *names_; }

  bool is_null(std::size_t i) const { return std::holds_alternative<Null>(values_.at(i)); }

  // Strict text: the value must be TEXT holding valid UTF-8. NULL, INTEGER,
  // REAL, BLOB, invalid UTF-8 and a column the row lacks fail with a decoding
  // error that names the column. For every read that expects text.
  DbResult<std::string> text(std::size_t i) const;
  DbResult<std::string> text(std::string_view column) const;
  // The same where NULL is allowed: NULL reads as none.
  DbResult<std::optional<std::string>> nullable_text(std::size_t i) const;
  DbResult<std::optional<std::string>> nullable_text(std::string_view column) const;

  // Converting reads: they never fail and take whatever the column holds.
  // opt_int/opt_double also parse TEXT and truncate REAL; opt_text renders
  // INTEGER and REAL in decimal and hands BLOB bytes back unchanged. Only NULL
  // (or a column the row lacks) gives none, and the get_ forms turn that into
  // 0, 0.0 or "". Use them where any storage class is acceptable, never where
  // a value of another class must be an error.
  std::optional<std::int64_t> opt_int(std::size_t i) const;
  std::optional<double> opt_double(std::size_t i) const;
  std::optional<std::string> opt_text(std::size_t i) const;
  std::int64_t get_int(std::size_t i) const { return opt_int(i).value_or(0); }
  double get_double(std::size_t i) const { return opt_double(i).value_or(0.0); }
  std::string get_text(std::size_t i) const { return opt_text(i).value_or(std::string()); }

  std::optional<std::string> opt_text(std::string_view column) const;
  std::optional<std::int64_t> opt_int(std::string_view column) const;
  std::optional<double> opt_double(std::string_view column) const;
  std::string get_text(std::string_view column) const { return opt_text(column).value_or(std::string()); }
  std::int64_t get_int(std::string_view column) const { return opt_int(column).value_or(0); }

  // The row as a JSON object keyed by column name (integers, reals, texts, null;
  // blobs become arrays of bytes).
  Json to_json() const;

 private:
  // For messages: the column's name, or its position when the row has none.
  std::string column_name(std::size_t i) const;

  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in "?1".
  DbResult<void> bind(int index, const Value& value);
  DbResult<void> bind(int index, std::nullptr_t) { return bind(index, Value{Null{}}); }
  DbResult<void> bind(int index, std::int64_t v) { return bind(index, Value{v}); }
  DbResult<void> bind(int index, int v) { return bind(index, Value{static_cast<std::int64_t>(v)}); }
  DbResult<void> bind(int index, bool v) { return bind(index, Value{static_cast<std::int64_t>(v ? 1 : 0)}); }
  DbResult<void> bind(int index, double v) { return bind(index, Value{v}); }
  DbResult<void> bind(int index, std::string_view v) { return bind(index, Value{std::string(v)}); }
  DbResult<void> bind(int index, const std::string& v) { return bind(index, Value{v}); }
  DbResult<void> bind(int index, const char* v) { return bind(index, Value{std::string(v)}); }
  DbResult<void> bind(int index, const ListingId& v) { return bind(index, Value{v.str()}); }
  template <class T>
  DbResult<void> bind(int index, const std::optional<T>& v) {
    if (!v) return bind(index, Value{Null{}});
    return bind(index, *v);
  }

  // Advances; true when a row is available.
  DbResult<bool> step();
  Row row() const;
  // Back to its start with every parameter unbound.
  DbResult<void> reset();
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  mutable std::shared_ptr<const std::vector<std::string>> names_;
};

class Connection;

// A statement of a connection's statement cache, on loan for one use: when the
// loan ends the statement is reset, its parameters unbound, and it goes back
// to the cache. A loan never outlives the connection's loan from a pool.
class CachedStatement {
 public:
  CachedStatement(Connection* conn, std::string sql, Statement stmt);
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement& operator*() { return stmt_; }
  Statement* operator->() { return &stmt_; }

 private:
  Connection* conn_ = nullptr;
  std::string sql_;
  Statement stmt_;
};

struct OpenOptions {
  bool create_if_missing = true;
  bool wal = true;
  std::chrono::milliseconds busy_timeout{5000};
  bool foreign_keys = true;
  // New database files get this mode (owner only by default).
  unsigned file_mode = 0600;
  // "PRAGMA optimize" when the connection closes, as SQLite advises: tables
  // whose queries would have planned better with statistics get them (a
  // bounded sample), so plans keep up with a library that grows.
  bool optimize_on_close = true;
};

class Connection {
 public:
  // How many statements a connection keeps prepared; the least recently used
  // one is finalised to make room.
  static constexpr std::size_t kStatementCacheCapacity = 32;

  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db), opened_at_(std::chrono::steady_clock::now()) {}
  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        opened_at_(other.opened_at_),
        statements_(std::move(other.statements_)),
        statements_on_loan_(std::exchange(other.statements_on_loan_, 0)),
        optimize_on_close_(other.optimize_on_close_) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  static DbResult<Connection> open(const std::filesystem::path& path, const OpenOptions& options);
  static DbResult<Connection> open_memory();

  // Runs one or more statements without parameters.
  DbResult<void> exec(std::string_view sql);
  DbResult<Statement> prepare(std::string_view sql);
  // The statement of this SQL text kept prepared on this connection, prepared
  // on first use. For statements run often (in a loop over listings, on every
  // call of a frequent command), whose text is fixed: a text built from values
  // would only fill the cache. A second loan of the same text while the first
  // is out gets a statement of its own.
  DbResult<CachedStatement> prepare_cached(std::string_view sql);

  // One statement with parameters; returns the number of changed rows.
  template <class... Args>
  DbResult<std::int64_t> execute(std::string_view sql, const Args&... args) {
    Statement stmt = TRY(prepare(sql));
    return run(stmt, args...);
  }
  // The same through the statement cache.
  template <class... Args>
  DbResult<std::int64_t> execute_cached(std::string_view sql, const Args&... args) {
    CachedStatement stmt = TRY(prepare_cached(sql));
    return run(*stmt, args...);
  }

  template <class... Args>
  DbResult<std::vector<Row>> query(std::string_view sql, const Args&... args) {
    Statement stmt = TRY(prepare(sql));
    return all_rows(stmt, args...);
  }
  template <class... Args>
  DbResult<std::vector<Row>> query_cached(std::string_view sql, const Args&... args) {
    CachedStatement stmt = TRY(prepare_cached(sql));
    return all_rows(*stmt, args...);
  }

  // The same, handing each row to `on_row` as it is stepped to instead of
  // keeping them all; `on_row` may return false to stop there.
  template <class F, class... Args>
  DbResult<void> for_each_row(std::string_view sql, F&& on_row, const Args&... args) {
    Statement stmt = TRY(prepare(sql));
    return each_row(stmt, on_row, args...);
  }
  template <class F, class... Args>
  DbResult<void> for_each_row_cached(std::string_view sql, F&& on_row, const Args&... args) {
    CachedStatement stmt = TRY(prepare_cached(sql));
    return each_row(*stmt, on_row, args...);
  }

  template <class... Args>
  DbResult<std::optional<Row>> query_one(std::string_view sql, const Args&... args) {
    Statement stmt = TRY(prepare(sql));
    return first_row(stmt, args...);
  }
  template <class... Args>
  DbResult<std::optional<Row>> query_one_cached(std::string_view sql, const Args&... args) {
    CachedStatement stmt = TRY(prepare_cached(sql));
    return first_row(*stmt, args...);
  }

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  sqlite3* raw() const { return db_; }
  std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }

  // The statement cache: how many statements it holds, how many lookups found
  // one prepared, and how many are on loan now.
  std::size_t cached_statements() const { return statements_.size(); }
  std::uint64_t statement_cache_hits() const { return statements_.hits(); }
  std::size_t statements_on_loan() const { return statements_on_loan_; }
  // Finalises every cached statement (those on loan are finalised when they
  // come back).
  void clear_statement_cache() { statements_.clear(); }

 private:
  friend class CachedStatement;
  // A loaned statement comes back, reset and unbound.
  void give_back(std::string sql, Statement stmt);

  template <class... Args>
  DbResult<std::int64_t> run(Statement& stmt, const Args&... args) {
    TRY(bind_all(stmt, 1, args...));
    while (TRY(stmt.step())) {
    }
    return changes();
  }
  template <class... Args>
  static DbResult<std::vector<Row>> all_rows(Statement& stmt, const Args&... args) {
    TRY(bind_all(stmt, 1, args...));
    std::vector<Row> rows;
    while (TRY(stmt.step())) rows.push_back(stmt.row());
    return rows;
  }
  template <class F, class... Args>
  static DbResult<void> each_row(Statement& stmt, F& on_row, const Args&... args) {
    if (auto b = bind_all(stmt, 1, args...); !b) return std::unexpected(b.error());
    while (true) {
      auto r = stmt.step();
      if (!r) return std::unexpected(r.error());
      if (!*r) return {};
      if constexpr (std::is_same_v<std::invoke_result_t<F&, const Row&>, bool>) {
        if (!on_row(stmt.row())) return {};
      } else {
        on_row(stmt.row());
      }
    }
  }
  template <class... Args>
  static DbResult<std::optional<Row>> first_row(Statement& stmt, const Args&... args) {
    TRY(bind_all(stmt, 1, args...));
    if (!TRY(stmt.step())) return std::optional<Row>{};
    return std::optional<Row>{stmt.row()};
  }

  template <class First, class... Rest>
  static DbResult<void> bind_all(Statement& s, int i, const First& first, const Rest&... rest) {
    TRY(s.bind(i, first));
    return bind_all(s, i + 1, rest...);
  }
  static DbResult<void> bind_all(Statement&, int) { return {}; }

  sqlite3* db_ = nullptr;
  std::chrono::steady_clock::time_point opened_at_{};
  BoundedCache<std::string, Statement> statements_{kStatementCacheCapacity};
  std::size_t statements_on_loan_ = 0;
  bool optimize_on_close_ = false;
};

DbError make_error(sqlite3* db, int code);
DbError layer_error(std::string message, ErrorKind kind = ErrorKind::internal);

struct PoolOptions {
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30000};
  // A connection left idle this long is closed; one this old is closed when it
  // comes back instead of being lent again. Both are enforced whenever the
  // pool is used, so an untouched pool keeps what it has open.
  std::chrono::milliseconds idle_timeout{600000};
  std::chrono::milliseconds max_lifetime{1800000};
};

class Pool;

// A connection on loan from a pool; goes back on destruction. A connection left
// inside a transaction is rolled back first so the next borrower starts clean.
class PooledConnection {
 public:
  PooledConnection(Pool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
  PooledConnection(PooledConnection&&) noexcept = default;
  // Gives back the connection held before taking the other's.
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  ~PooledConnection();
  Connection* operator->() const { return conn_.get(); }
  Connection& operator*() const { return *conn_; }

 private:
  Pool* pool_ = nullptr;
  std::unique_ptr<Connection> conn_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(std::filesystem::path path, OpenOptions open_options, PoolOptions pool_options);
  // Opens one connection at once so that a database that can't be opened fails here.
  static DbResult<std::shared_ptr<Pool>> open(std::filesystem::path path, OpenOptions open_options,
                                              PoolOptions pool_options);
  // Callers are served in the order they came: a released connection goes to
  // the oldest waiter, and a new caller queues behind any waiter.
  DbResult<PooledConnection> acquire();
  const std::filesystem::path& path() const { return path_; }
  // Callers queued for a connection. For diagnostics and tests.
  std::size_t waiting();
  // For the end of the process: closes the idle connections now (each runs
  // its "PRAGMA optimize") and each lent one when it comes back; from then on
  // a caller, queued or new, is refused. Once the last connection of the
  // database file is closed, SQLite folds its write-ahead log back in.
  void close();

 private:
  friend class PooledConnection;
  // A queued caller; it is handed either a connection or the right to open one.
  struct Waiter {
    std::unique_ptr<Connection> conn;
    bool may_open = false;
    bool refused = false;  // the pool closed meanwhile
    std::condition_variable served;
  };
  void release(std::unique_ptr<Connection> conn);
  DbResult<PooledConnection> open_connection();
  // Passes a free slot for a new connection to the oldest waiter. Needs mutex_.
  void grant_free_slot();

  std::filesystem::path path_;
  OpenOptions open_options_;
  PoolOptions pool_options_;
  std::mutex mutex_;
  std::deque<Waiter*> waiters_;  // oldest first
  struct IdleConnection {
    std::unique_ptr<Connection> conn;
    std::chrono::steady_clock::time_point since;
  };
  // Moves the idle connections past their idle time or lifetime into `closing`
  // and frees their slots. Needs mutex_; the caller closes them after unlocking.
  void retire_expired(std::vector<std::unique_ptr<Connection>>& closing);
  bool expired(const Connection& conn, std::chrono::steady_clock::time_point now) const;
  std::vector<IdleConnection> idle_;
  std::size_t open_count_ = 0;
  bool closed_ = false;
};

using PoolPtr = std::shared_ptr<Pool>;

// Quotes an SQL identifier (table or column name) for statements that must name
// one that is not known at compile time.
std::string quote_identifier(std::string_view name);

}  // namespace kerbonix::db
