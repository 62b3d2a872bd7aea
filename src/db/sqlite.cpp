#include "db/sqlite.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "db/row_columns.hpp"

namespace kerbonix::db {

bool DbError::is_transient_lock() const {
  int primary = primary_code();
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool DbError::is_damaged_file() const {
  int primary = primary_code();
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool DbError::is_unique_violation() const { return code == SQLITE_CONSTRAINT_UNIQUE; }

DbError make_error(sqlite3* db, int code) {
  int extended = db ? sqlite3_extended_errcode(db) : code;
  if (extended == 0) extended = code;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return DbError{extended, fmt::format("error returned from database: (code: {}) {}", extended,
                                       msg ? msg : sqlite3_errstr(code))};
}

DbError layer_error(std::string message, ErrorKind kind) { return DbError{0, std::move(message), kind}; }

ErrorKind DbError::kind() const {
  if (code == 0) return layer_kind;
  switch (primary_code()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorKind::busy;
    case SQLITE_INTERRUPT:
      return ErrorKind::cancelled;
    case SQLITE_CONSTRAINT:
      switch (code) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_ROWID:
        case SQLITE_CONSTRAINT_FOREIGNKEY:
          return ErrorKind::conflict;
        default:
          return ErrorKind::internal;
      }
    default:
      return ErrorKind::internal;
  }
}

DbError::operator Error() const& { return to_error(*this); }
DbError::operator Error() && { return to_error(std::move(*this)); }

Error to_error(DbError error) {
  const ErrorKind kind = error.kind();
  return Error(kind, std::move(error.message), error.code == 0 ? std::nullopt : std::optional<int>(error.code));
}

DbError db_error(Error error) {
  if (error.code && error.kind != ErrorKind::remote) return DbError{*error.code, std::move(error.message)};
  return DbError{0, std::move(error.message), error.kind};
}

std::string Row::column_name(std::size_t i) const {
  return names_ && i < names_->size() ? (*names_)[i] : std::to_string(i);
}

int Row::index_of(std::string_view name) const {
  if (!names_) return -1;
  for (std::size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::int64_t> Row::opt_int(std::size_t i) const {
  const Value& v = values_.at(i);
  if (auto p = std::get_if<std::int64_t>(&v)) return *p;
  if (auto p = std::get_if<double>(&v)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<std::string>(&v)) {
    try {
      return std::stoll(*p);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<double> Row::opt_double(std::size_t i) const {
  const Value& v = values_.at(i);
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
  if (auto p = std::get_if<std::string>(&v)) {
    try {
      return std::stod(*p);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> Row::opt_text(std::size_t i) const {
  const Value& v = values_.at(i);
  if (auto p = std::get_if<std::string>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
  if (auto p = std::get_if<double>(&v)) return fmt::format("{}", *p);
  if (auto p = std::get_if<Blob>(&v)) return std::string(p->begin(), p->end());
  return std::nullopt;
}

namespace {

std::string_view storage_class(const Value& value) {
  switch (value.index()) {
    case 0: return "NULL";
    case 1: return "INTEGER";
    case 2: return "REAL";
    case 3: return "TEXT";
    default: return "BLOB";
  }
}

}  // namespace

DbError decoding_error(std::string_view column, std::string_view reason) {
  return layer_error(fmt::format("error occurred while decoding column \"{}\": {}", column, reason));
}

DbResult<std::optional<std::string>> Row::nullable_text(std::size_t i) const {
  const Value& v = values_.at(i);
  if (std::holds_alternative<Null>(v)) return std::optional<std::string>{};
  const auto* p = std::get_if<std::string>(&v);
  if (!p) {
    return std::unexpected(decoding_error(column_name(i), fmt::format("expected TEXT, found {}", storage_class(v))));
  }
  if (!is_valid_utf8(*p)) return std::unexpected(decoding_error(column_name(i), "the text is not valid UTF-8"));
  return std::optional<std::string>{*p};
}

DbResult<std::string> Row::text(std::size_t i) const {
  auto value = nullable_text(i);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::unexpected(decoding_error(column_name(i), "unexpected null value"));
  return std::move(**value);
}

DbResult<std::string> Row::text(std::string_view column) const {
  int i = index_of(column);
  if (i < 0) return std::unexpected(decoding_error(column, "no such column in the row"));
  return text(static_cast<std::size_t>(i));
}

DbResult<std::optional<std::string>> Row::nullable_text(std::string_view column) const {
  int i = index_of(column);
  if (i < 0) return std::unexpected(decoding_error(column, "no such column in the row"));
  return nullable_text(static_cast<std::size_t>(i));
}

std::optional<std::string> Row::opt_text(std::string_view column) const {
  int i = index_of(column);
  return i < 0 ? std::nullopt : opt_text(static_cast<std::size_t>(i));
}
std::optional<std::int64_t> Row::opt_int(std::string_view column) const {
  int i = index_of(column);
  return i < 0 ? std::nullopt : opt_int(static_cast<std::size_t>(i));
}
std::optional<double> Row::opt_double(std::string_view column) const {
  int i = index_of(column);
  return i < 0 ? std::nullopt : opt_double(static_cast<std::size_t>(i));
}

Json Row::to_json() const {
  Json out = Json::object();
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const std::string& key = (*names_)[i];
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Null>) {
            out[key] = nullptr;
          } else if constexpr (std::is_same_v<T, Blob>) {
            out[key] = Json(v);
          } else {
            out[key] = v;
          }
        },
        values_[i]);
  }
  return out;
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      names_(std::move(other.names_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    names_ = std::move(other.names_);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

DbResult<void> Statement::bind(int index, const Value& value) {
  int rc = std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Null>) {
          return sqlite3_bind_null(stmt_, index);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return sqlite3_bind_int64(stmt_, index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return sqlite3_bind_double(stmt_, index, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
          return sqlite3_bind_blob64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT);
        }
      },
      value);
  if (rc != SQLITE_OK) return std::unexpected(make_error(db_, rc));
  return {};
}

DbResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(make_error(db_, rc));
}

Row Statement::row() const {
  int n = sqlite3_column_count(stmt_);
  // A kept statement is prepared again by SQLite after a schema change, and
  // "SELECT *" then has the columns added since.
  if (!names_ || names_->size() != static_cast<std::size_t>(n)) {
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt_, i);
      names->emplace_back(name ? name : "");
    }
    names_ = std::move(names);
  }
  std::vector<Value> values;
  values.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
        values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)));
        break;
      case SQLITE_FLOAT:
        values.emplace_back(sqlite3_column_double(stmt_, i));
        break;
      case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        values.emplace_back(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
        break;
      }
      case SQLITE_BLOB: {
        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
        int len = sqlite3_column_bytes(stmt_, i);
        values.emplace_back(Blob(p, p + len));
        break;
      }
      default:
        values.emplace_back(Null{});
    }
  }
  return Row(names_, std::move(values));
}

DbResult<void> Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return {};
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    statements_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    opened_at_ = other.opened_at_;
    statements_ = std::move(other.statements_);
    statements_on_loan_ = std::exchange(other.statements_on_loan_, 0);
    optimize_on_close_ = other.optimize_on_close_;
  }
  return *this;
}

Connection::~Connection() {
  // Finalised first, so the connection really closes here.
  statements_.clear();
  if (!db_) return;
  if (optimize_on_close_) {
    // Never waits for another writer at close: the statistics can come next
    // time. The limit keeps the sampling short on a large library.
    sqlite3_busy_timeout(db_, 0);
    (void)sqlite3_exec(db_, "PRAGMA analysis_limit = 400; PRAGMA optimize;", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db_);
}

CachedStatement::CachedStatement(Connection* conn, std::string sql, Statement stmt)
    : conn_(conn), sql_(std::move(sql)), stmt_(std::move(stmt)) {
  ++conn_->statements_on_loan_;
}

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), sql_(std::move(other.sql_)), stmt_(std::move(other.stmt_)) {}

CachedStatement::~CachedStatement() {
  if (!conn_) return;
  --conn_->statements_on_loan_;
  (void)stmt_.reset();
  conn_->give_back(std::move(sql_), std::move(stmt_));
}

DbResult<CachedStatement> Connection::prepare_cached(std::string_view sql) {
  std::string key(sql);
  if (Statement* kept = statements_.find(key)) {
    Statement stmt = std::move(*kept);
    statements_.erase(key);
    return CachedStatement(this, std::move(key), std::move(stmt));
  }
  Statement stmt = TRY(prepare(sql));
  return CachedStatement(this, std::move(key), std::move(stmt));
}

void Connection::give_back(std::string sql, Statement stmt) {
  // A statement of a connection that was closed meanwhile has nowhere to go.
  if (!db_ || !stmt.raw()) return;
  statements_.put(std::move(sql), std::move(stmt));
}

DbResult<Connection> Connection::open(const std::filesystem::path& path, const OpenOptions& options) {
  // Only SQLite opens and closes the database file: closing any descriptor of
  // it would drop every lock this process holds on it, SQLite's own included,
  // and another program could then take the database for unused and delete
  // its write-ahead log under our feet. A file SQLite creates here gets its
  // mode by path before anything is written to it; SQLite gives the -wal and
  // -shm files the mode of the database file.
  struct stat before {};
  const bool existed = ::stat(path.c_str(), &before) == 0;
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;
  if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return std::unexpected(make_error(raw, rc));
  if (!existed && options.create_if_missing && ::chmod(path.c_str(), options.file_mode) != 0 && errno != ENOENT) {
    return std::unexpected(layer_error(fmt::format("The database file's access rights couldn't be set: {}.",
                                                   std::strerror(errno))));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));
  if (options.wal) {
    TRY(conn.exec("PRAGMA journal_mode = WAL;"));
  }
  TRY(conn.exec(options.foreign_keys ? "PRAGMA foreign_keys = ON;" : "PRAGMA foreign_keys = OFF;"));
  conn.optimize_on_close_ = options.optimize_on_close;
  return conn;
}

DbResult<Connection> Connection::open_memory() {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return std::unexpected(make_error(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  return conn;
}

DbResult<void> Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (err) sqlite3_free(err);
  if (rc != SQLITE_OK) return std::unexpected(make_error(db_, rc));
  return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(make_error(db_, rc));
  if (!stmt) return std::unexpected(layer_error("The SQL statement is empty."));
  return Statement(db_, stmt);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

PooledConnection::~PooledConnection() {
  if (pool_ && conn_) pool_->release(std::move(conn_));
}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    if (pool_ && conn_) pool_->release(std::move(conn_));
    pool_ = std::exchange(other.pool_, nullptr);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

Pool::Pool(std::filesystem::path path, OpenOptions open_options, PoolOptions pool_options)
    : path_(std::move(path)), open_options_(open_options), pool_options_(pool_options) {}

DbResult<std::shared_ptr<Pool>> Pool::open(std::filesystem::path path, OpenOptions open_options,
                                           PoolOptions pool_options) {
  auto pool = std::make_shared<Pool>(std::move(path), open_options, pool_options);
  pool->idle_.push_back({std::make_unique<Connection>(TRY(Connection::open(pool->path_, open_options))),
                         std::chrono::steady_clock::now()});
  pool->open_count_ = 1;
  return pool;
}

bool Pool::expired(const Connection& conn, std::chrono::steady_clock::time_point now) const {
  return now - conn.opened_at() >= pool_options_.max_lifetime;
}

void Pool::retire_expired(std::vector<std::unique_ptr<Connection>>& closing) {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(idle_, [&](IdleConnection& idle) {
    if (now - idle.since < pool_options_.idle_timeout && !expired(*idle.conn, now)) return false;
    closing.push_back(std::move(idle.conn));
    --open_count_;
    return true;
  });
}

namespace {

DbError pool_closed_error() {
  return layer_error("The database is closed because Kerbonix is stopping. Start Kerbonix again to go on.",
                     ErrorKind::cancelled);
}

}  // namespace

DbResult<PooledConnection> Pool::acquire() {
  std::vector<std::unique_ptr<Connection>> closing;  // closed after the lock is let go
  std::unique_lock lock(mutex_);
  if (closed_) return std::unexpected(pool_closed_error());
  retire_expired(closing);
  // Idle connections and free slots only exist while nobody waits: releases
  // and freed slots go straight to the queue.
  if (waiters_.empty()) {
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back().conn);
      idle_.pop_back();
      lock.unlock();
      closing.clear();
      return PooledConnection(this, std::move(conn));
    }
    if (open_count_ < pool_options_.max_connections) {
      ++open_count_;
      lock.unlock();
      closing.clear();
      return open_connection();
    }
  }
  Waiter me;
  waiters_.push_back(&me);
  const auto deadline = std::chrono::steady_clock::now() + pool_options_.acquire_timeout;
  while (!me.conn && !me.may_open) {
    if (me.refused) return std::unexpected(pool_closed_error());
    if (me.served.wait_until(lock, deadline) == std::cv_status::timeout && !me.conn && !me.may_open &&
        !me.refused) {
      std::erase(waiters_, &me);
      return std::unexpected(layer_error("pool timed out while waiting for an open connection", ErrorKind::timed_out));
    }
  }
  if (closed_) {
    // Served just before the pool closed: what we were given goes too.
    if (me.conn) closing.push_back(std::move(me.conn));
    --open_count_;
    return std::unexpected(pool_closed_error());
  }
  if (me.conn) return PooledConnection(this, std::move(me.conn));
  lock.unlock();  // the slot was counted for us when it was granted
  return open_connection();
}

DbResult<PooledConnection> Pool::open_connection() {
  auto conn = Connection::open(path_, open_options_);
  if (!conn) {
    std::lock_guard lock(mutex_);
    --open_count_;
    grant_free_slot();
    return std::unexpected(conn.error());
  }
  return PooledConnection(this, std::make_unique<Connection>(std::move(*conn)));
}

void Pool::grant_free_slot() {
  if (waiters_.empty() || open_count_ >= pool_options_.max_connections) return;
  ++open_count_;
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  next->may_open = true;
  next->served.notify_one();  // under the lock: the waiter can't leave before this returns
}

void Pool::release(std::unique_ptr<Connection> conn) {
  // A cached statement still on loan would be stepped by its holder while the
  // next borrower uses the connection.
  if (conn->statements_on_loan() != 0) fatal("A database connection went back to its pool with a statement on loan.");
  // Nobody is left to report a failed rollback to.
  if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
  std::vector<std::unique_ptr<Connection>> closing;  // closed after the lock is let go
  std::lock_guard lock(mutex_);
  if (closed_) {
    closing.push_back(std::move(conn));
    --open_count_;
    return;
  }
  if (expired(*conn, std::chrono::steady_clock::now())) {
    // Past its lifetime: closed, and its slot goes to the oldest waiter, who
    // opens a fresh connection.
    closing.push_back(std::move(conn));
    --open_count_;
    grant_free_slot();
    return;
  }
  if (waiters_.empty()) {
    idle_.push_back({std::move(conn), std::chrono::steady_clock::now()});
    retire_expired(closing);
    return;
  }
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  next->conn = std::move(conn);
  next->served.notify_one();  // under the lock: the waiter can't leave before this returns
}

std::size_t Pool::waiting() {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void Pool::close() {
  std::vector<std::unique_ptr<Connection>> closing;  // closed after the lock is let go
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (IdleConnection& idle : idle_) closing.push_back(std::move(idle.conn));
  open_count_ -= idle_.size();
  idle_.clear();
  for (Waiter* waiter : waiters_) {
    waiter->refused = true;
    waiter->served.notify_one();  // under the lock: the waiter can't leave before this returns
  }
  waiters_.clear();
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace kerbonix::db
