#include "db/pool_statements.hpp"

namespace kerbonix::db {

DbResult<Transaction> Transaction::begin(Pool& pool) {
  auto conn = pool.acquire();
  if (!conn) return std::unexpected(conn.error());
  if (auto r = (*conn)->exec("BEGIN"); !r) return std::unexpected(r.error());
  return Transaction(std::move(*conn));
}

Transaction::~Transaction() {
  // A moved-from transaction has no connection left to roll back.
  if (open_ && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
}

DbResult<void> Transaction::commit() {
  auto r = conn_->exec("COMMIT");
  if (!r) return r;
  open_ = false;
  return {};
}

}  // namespace kerbonix::db
