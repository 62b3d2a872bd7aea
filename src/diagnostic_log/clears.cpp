#include "diagnostic_log/clears.hpp"

#include <array>
#include <string>

#include "db/write_retry.hpp"

namespace kerbonix::diagnostic_log {
namespace {

// Dependants before what they refer to, so the outcome does not depend on the
// connection enforcing foreign keys.
constexpr std::array<std::string_view, 4> kClearSessionStatements{
    "DELETE FROM diagnostic_log_flow_steps WHERE session_id = ?1",
    "DELETE FROM diagnostic_log_event_attributes WHERE session_id = ?1",
    "DELETE FROM diagnostic_log_events WHERE session_id = ?1",
    "DELETE FROM diagnostic_log_sessions WHERE id = ?1",
};

constexpr std::array<std::string_view, 4> kClearAllStatements{
    "DELETE FROM diagnostic_log_flow_steps",
    "DELETE FROM diagnostic_log_event_attributes",
    "DELETE FROM diagnostic_log_events",
    "DELETE FROM diagnostic_log_sessions",
};

}  // namespace

db::DbResult<void> clear_diagnostic_log_session(db::Pool& pool, std::string_view session_id) {
  const std::string id(session_id);
  // An immediate transaction takes the write lock up front, so a writer that
  // committed meanwhile means waiting and trying again, not a lost clear.
  return db::run_write_with_retry([&]() {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      for (std::string_view sql : kClearSessionStatements) TRY(conn.execute(sql, id));
      return {};
    });
  });
}

db::DbResult<void> clear_all_diagnostic_logs(db::Pool& pool) {
  return db::run_write_with_retry([&]() {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      for (std::string_view sql : kClearAllStatements) TRY(conn.exec(sql));
      return {};
    });
  });
}

}  // namespace kerbonix::diagnostic_log
