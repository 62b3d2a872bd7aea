#pragma once
// How the Auto Fill writes carry errors: as database errors, so that the
// command's retry can tell a locked database from a refusal. An error keeps
// SQLite's code (or, without one, its kind) on the way in.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::auto_fill::plan {

// The database error of an error met on the way; only one that SQLite reported
// busy or locked is a lock.
db::DbError auto_fill_write_error(Error error);

template <class T>
db::DbResult<T> as_db_result(Result<T> value) {
  if (!value) return std::unexpected(auto_fill_write_error(std::move(value.error())));
  return std::move(*value);
}

// Whole milliseconds since `start` on the program clock, never negative.
inline std::uint64_t whole_ms_since(SteadyTime start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_steady() - start).count();
  return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

}  // namespace kerbonix::auto_fill::plan
