/*
 * Opens, commits and rolls back a transaction on one pooled connection, which the Transaction
 * holds from its BEGIN until it is destroyed.
 */
#include "db/pool_statements.hpp"

namespace kerbonix::db {

// A failed acquire or BEGIN returns early, so a Transaction exists only once its BEGIN has
// succeeded.
DbResult<Transaction> Transaction::begin(Pool& pool) {
  PooledConnection conn = TRY(pool.acquire());
  TRY(conn->exec("BEGIN"));
  return Transaction(std::move(conn));
}

DbResult<Transaction> Transaction::begin_immediate(Pool& pool) {
  PooledConnection conn = TRY(pool.acquire());
  TRY(conn->exec("BEGIN IMMEDIATE"));
  return Transaction(std::move(conn));
}

// The in_transaction() check is needed because SQLite can end a transaction by itself on some
// errors, and a ROLLBACK would then fail. The result is dropped, as a destructor has no way to
// report it.
Transaction::~Transaction() {
  // A moved-from transaction has no connection left to roll back.
  if (open_ && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
}

// open_ is cleared only after COMMIT succeeds. A failed COMMIT, such as one that finds the
// database busy, can leave the transaction active, and the destructor then rolls it back.
DbResult<void> Transaction::commit() {
  TRY(conn_->exec("COMMIT"));
  open_ = false;
  return {};
}

}  // namespace kerbonix::db
