#pragma once
// Single statements run straight on a pool: each takes a connection for its own
// duration and commits by itself (autocommit).

#include "db/sqlite.hpp"

namespace kerbonix::db {

template <class... Args>
DbResult<std::int64_t> pool_execute(Pool& pool, std::string_view sql, const Args&... args) {
  return TRY(pool.acquire())->execute(sql, args...);
}

template <class... Args>
DbResult<std::vector<Row>> pool_query(Pool& pool, std::string_view sql, const Args&... args) {
  return TRY(pool.acquire())->query(sql, args...);
}

template <class... Args>
DbResult<std::optional<Row>> pool_query_one(Pool& pool, std::string_view sql, const Args&... args) {
  return TRY(pool.acquire())->query_one(sql, args...);
}

// The same through the borrowed connection's statement cache, for statements
// run once per listing in a loop or on every call of a frequent command.
template <class... Args>
DbResult<std::int64_t> pool_execute_cached(Pool& pool, std::string_view sql, const Args&... args) {
  return TRY(pool.acquire())->execute_cached(sql, args...);
}

template <class... Args>
DbResult<std::vector<Row>> pool_query_cached(Pool& pool, std::string_view sql, const Args&... args) {
  return TRY(pool.acquire())->query_cached(sql, args...);
}

template <class... Args>
DbResult<std::optional<Row>> pool_query_one_cached(Pool& pool, std::string_view sql, const Args&... args) {
  return TRY(pool.acquire())->query_one_cached(sql, args...);
}

// A transaction on one pooled connection, deferred ("BEGIN") or immediate
// ("BEGIN IMMEDIATE": the database's write lock from the first statement on);
// rolled back when dropped without commit.
class Transaction {
 public:
  static DbResult<Transaction> begin(Pool& pool);
  static DbResult<Transaction> begin_immediate(Pool& pool);
  Transaction(Transaction&& other) noexcept : conn_(std::move(other.conn_)), open_(std::exchange(other.open_, false)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Connection& connection() const { return *conn_; }
  Connection* operator->() const { return &*conn_; }
  DbResult<void> commit();

 private:
  explicit Transaction(PooledConnection conn) : conn_(std::move(conn)) {}
  PooledConnection conn_;
  bool open_ = true;
};

}  // namespace kerbonix::db
