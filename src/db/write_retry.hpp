#pragma once
// The write discipline of the main database: multi-statement writes run as one
// "BEGIN IMMEDIATE" transaction, a write that meets a locked database is tried
// again (after 35 ms, then 70 ms), and the writes of one listing are serialised
// by that listing's write lock.

#include <array>
#include <chrono>
#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/clock.hpp"
#include "core/fair_mutex.hpp"
#include "core/listing_id.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::db {

// Waits before the second and the third attempt.
inline constexpr std::array<std::chrono::milliseconds, 2> kWriteRetryDelays{std::chrono::milliseconds{35},
                                                                            std::chrono::milliseconds{70}};

// A failure worth another attempt: SQLite reported the database busy or locked
// (or an error met on the way was of kind busy). Decided by the kind only; I/O
// errors and corruption never qualify, whatever their message says.
inline bool is_transient_write_error(const DbError& error) { return error.kind() == ErrorKind::busy; }

template <class T>
struct is_db_result : std::false_type {};
template <class T>
struct is_db_result<DbResult<T>> : std::true_type {};

// Calls `attempt` until it succeeds, fails with a non-transient error, or has
// failed three times; the last attempt's error is returned as it is. `attempt`
// must produce a fresh write each call (it owns or copies its inputs). Locks the
// caller holds stay held during the waits.
template <class Attempt>
  requires is_db_result<std::invoke_result_t<Attempt&>>::value
auto run_write_with_retry(Attempt&& attempt) -> std::invoke_result_t<Attempt&> {
  std::size_t retries = 0;
  while (true) {
    auto result = attempt();
    if (result) return result;
    if (retries >= kWriteRetryDelays.size() || !is_transient_write_error(result.error())) return result;
    kerbonix::sleep_for(kWriteRetryDelays[retries]);
    ++retries;
  }
}

// One attempt of a multi-statement write: takes a connection from `pool`, opens
// "BEGIN IMMEDIATE", runs `body(connection)` and commits; when the body fails,
// the transaction is rolled back and the body's error returned. Wrap it in
// run_write_with_retry so a locked database is tried again.
template <class Body>
  requires is_db_result<std::invoke_result_t<Body&, Connection&>>::value
auto begin_immediate_write(Pool& pool, Body&& body) -> std::invoke_result_t<Body&, Connection&> {
  PooledConnection conn = TRY(pool.acquire());
  TRY(conn->exec("BEGIN IMMEDIATE"));
  auto result = body(*conn);
  if (!result) {
    // The body's error is the answer; a failed rollback leaves the connection
    // to the pool, which rolls back again before lending it out.
    (void)conn->exec("ROLLBACK");
    return result;
  }
  if (auto committed = conn->exec("COMMIT"); !committed) {
    if (conn->in_transaction()) (void)conn->exec("ROLLBACK");  // as above
    return std::unexpected(committed.error());
  }
  return result;
}

// The write lock of one listing. The caller keeps the handle, locks it and holds it for the whole
// write, retries included; it is not re-entrant. A listing's entry goes when
// no handle to it is left.
using ListingWriteLocks = KeyedFairMutexes<ListingId>;
std::shared_ptr<FairMutex> listing_write_lock(ListingWriteLocks& locks, const ListingId& listing_id);

// The provenance lock of one listing, built the same way: it keeps the
// provenance refresh, the foreground refresh and Auto Fill plan building of one
// listing from running at once. It is never held together with the write lock.
using ListingProvenanceLocks = KeyedFairMutexes<ListingId>;
std::shared_ptr<FairMutex> listing_provenance_lock(ListingProvenanceLocks& locks, const ListingId& listing_id);

}  // namespace kerbonix::db
