#pragma once
// One run of a prepared statement with numbered parameters, so that a write of
// many rows prepares each statement once.

#include "db/sqlite.hpp"

namespace kerbonix::decision_ledger {

template <class... Args>
db::DbResult<void> run_prepared(db::Statement& stmt, const Args&... args) {
  TRY(stmt.reset());
  int index = 1;
  db::DbResult<void> bound;
  ((bound = bound ? stmt.bind(index++, args) : bound), ...);
  TRY(bound);
  while (TRY(stmt.step())) {
  }
  return {};
}

}  // namespace kerbonix::decision_ledger
