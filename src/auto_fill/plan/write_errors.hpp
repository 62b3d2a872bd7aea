#pragma once
// How the Auto Fill writes carry errors: as database errors, so that the
// command's retry can tell a locked database from a refusal. Messages of the
// layers that report text only count as a lock when their text names one.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::auto_fill::plan {

// SQLITE_BUSY for a message that names a locked or busy database ("database
// is locked", "database locked", "sqlite_busy", "code: 5", "code: 517", any
// ASCII case); 0 (this layer's own) for anything else.
db::DbError auto_fill_write_error(std::string message);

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
